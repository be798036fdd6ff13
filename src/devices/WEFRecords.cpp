/*
 * Packs and unpacks ShiftConfig and HisDataRecord at fixed byte offsets, one byte for each small
 * field and four for each float; FromBytes reads the same offsets that ToBytes writes.
 */
#include "devices/WEFRecords.h"

#include "devices/Codecs.h"

void ShiftConfig::ToBytes(std::uint8_t* out) const {
    out[0] = mode;
    out[1] = shiftTime;
    out[2] = pulseTime;
    out[3] = temperatureChannel;
    out[4] = air1CurrentChannel;
    out[5] = air2CurrentChannel;
    // The floats take bytes 6..9, 10..13 and 14..17, so the block ends exactly at the 18 bytes of
    // Size.
    PutIeeeBytes(temperatureLimit, out + 6);
    PutIeeeBytes(air1Current, out + 10);
    PutIeeeBytes(air2Current, out + 14);
}

ShiftConfig ShiftConfig::FromBytes(const std::uint8_t* in) {
    ShiftConfig c;
    c.mode = in[0];
    c.shiftTime = in[1];
    c.pulseTime = in[2];
    c.temperatureChannel = in[3];
    c.air1CurrentChannel = in[4];
    c.air2CurrentChannel = in[5];
    c.temperatureLimit = GetIeeeBytes(in + 6);
    c.air1Current = GetIeeeBytes(in + 10);
    c.air2Current = GetIeeeBytes(in + 14);
    return c;
}

void HisDataRecord::ToBytes(std::uint8_t* out) const {
    out[0] = month;
    out[1] = day;
    out[2] = hour;
    out[3] = minute;
    out[4] = second;
    // The value takes bytes 5..8, so a record fills the 9 bytes of Size.
    PutIeeeBytes(value, out + 5);
}

HisDataRecord HisDataRecord::FromBytes(const std::uint8_t* in) {
    HisDataRecord r;
    r.month = in[0];
    r.day = in[1];
    r.hour = in[2];
    r.minute = in[3];
    r.second = in[4];
    r.value = GetIeeeBytes(in + 5);
    return r;
}
