/*
 * Converts between the 26-character air-conditioner switching block and VOT1ShiftFields.
 * ParseVOT1ShiftBlock reads five two-digit hex bytes and two exponent-mantissa floats, putting a
 * default in place of any field that is not hex or out of range, and fails only on a wrong length.
 * BuildVOT1ShiftBlock formats the fields back in the same order, clamping the byte fields and
 * returning an empty text for a mode out of range.
 */
#include "devices/VOT1Shift.h"

#include "devices/Codecs.h"
#include "devices/VOT1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Five bytes at offsets 0, 2, 4, 6 and 8, then two 8-character floats at 10 and 18: 26 characters
// in all.
constexpr std::size_t ModePos = 0;
constexpr std::size_t TimePos = 2;
constexpr std::size_t TemperaturePos = 4;
constexpr std::size_t Air1ChannelPos = 6;
constexpr std::size_t Air2ChannelPos = 8;
constexpr std::size_t Air1CurrentPos = 10;
constexpr std::size_t Air2CurrentPos = 18;
constexpr std::size_t FloatChars = 8;

// Two hex digits at pos, -1 when they are not.
int hexByte(std::string_view block, std::size_t pos) {
    const std::string_view pair = block.substr(pos, 2);
    if (!IsHexText(pair)) return -1;
    // "1A" gives 1 * 16 + 10 = 26.
    return HexDigit(pair[0]) * 16 + HexDigit(pair[1]);
}

float current(std::string_view block, std::size_t pos) {
    const std::string_view text = block.substr(pos, FloatChars);
    if (!IsHexText(text)) return 0;
    const float v = DecodeExpMantissa(text);
    // A non-hex text and a non-finite decoded value both become 0.
    return std::isfinite(v) ? v : 0;
}

int byteField(int value) {
    return std::clamp(value, 0, VOT1ShiftFields::MaxByte);
}

} // namespace

bool ParseVOT1ShiftBlock(std::string_view block, VOT1ShiftFields& fields) {
    if (block.size() != VOT1ShiftBlock::Chars) return false;
    // Built in a local copy, so fields is written in one step at the end.
    VOT1ShiftFields f;
    const int mode = hexByte(block, ModePos);
    // An unknown mode becomes -1, which BuildVOT1ShiftBlock then refuses.
    f.mode = mode >= 0 && mode < VOT1ShiftFields::Modes ? mode : -1;
    // A non-hex pair (-1) becomes 0; a valid pair is at most 255, so no upper bound is needed.
    f.time = std::max(hexByte(block, TimePos), 0);
    f.temperatureChannel = std::max(hexByte(block, TemperaturePos), 0);
    f.air1Channel = std::clamp(hexByte(block, Air1ChannelPos), 0, VOT1ShiftFields::MaxAir1Channel);
    f.air2Channel = std::clamp(hexByte(block, Air2ChannelPos), 0, VOT1ShiftFields::MaxAir2Channel);
    f.air1Current = current(block, Air1CurrentPos);
    f.air2Current = current(block, Air2CurrentPos);
    fields = f;
    return true;
}

std::string BuildVOT1ShiftBlock(const VOT1ShiftFields& f) {
    // The empty result fails WriteShiftBlock's length test with 27, so nothing is sent.
    if (f.mode < 0 || f.mode >= VOT1ShiftFields::Modes) return {};
    char bytes[16];
    std::snprintf(
        bytes, sizeof bytes, "%02X%02X%02X%02X%02X", static_cast<unsigned>(f.mode),
        static_cast<unsigned>(byteField(f.time)), static_cast<unsigned>(byteField(f.temperatureChannel)),
        static_cast<unsigned>(byteField(f.air1Channel)), static_cast<unsigned>(byteField(f.air2Channel)));
    // The ten byte digits and the two floats of eight characters each make the 26 characters
    // WriteShiftBlock requires.
    return bytes + EncodeFloatHex(f.air1Current) + EncodeFloatHex(f.air2Current);
}
