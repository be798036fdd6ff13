#include "devices/VOT13.h"

#include <bit>

DVVOT13* VOT13Device = nullptr;

namespace {

// CID2 of the collector's commands.
constexpr int CidQuantized = 0x41;
constexpr int CidDigital = 0x43;
constexpr int CidRelay = 0x45;
constexpr int CidReadParams = 0x46;
constexpr int CidWriteParams = 0x48;
constexpr int CidWriteRelayMap = 0xEA;
constexpr int CidReadRelayMap = 0xEB;
constexpr int CidSetRelayMode = 0xEC;
constexpr int CidReadRelayMode = 0xED;
constexpr int CidFastCall = 0xEE;

// The parameter block of an analog channel: the state byte, six IEEE
// floats, and a last byte sent as 0 and ignored when read.
constexpr int ParamFloats = 6;
constexpr std::size_t ParamBlockBytes = 1 + 4 * ParamFloats + 1;
constexpr int FirstParamFloat = 1;

// The relay map answer: a (mask, relation flag) pair per input channel.
constexpr std::size_t RelayMapBytes = 2 * DVVOT13::MaskCount;

// The quick read: a byte not interpreted, nine analog values of three
// bytes (bits 8..31 of an IEEE single), ten switch statuses, the relay
// bits and the switching state.
constexpr std::size_t FastCallBytes = 40;
constexpr std::size_t FastAnalogFirst = 1;
constexpr std::size_t FastSwitchFirst = FastAnalogFirst + 3 * DVVOT13::AnalogChannels;
constexpr std::size_t FastRelayByte = FastSwitchFirst + DVVOT13::SwitchInputs;
constexpr std::size_t FastAirStateByte = FastRelayByte + 1;
static_assert(FastAirStateByte + 1 == FastCallBytes);

// ReadDigital: the count at INFO byte 1, statuses from byte 2, and at most
// the statuses of the inputs and relays are kept.
constexpr std::size_t DigitalFirst = 2;
// Byte 1 of the answers to 0x41 and 0x43 counts the values (statuses) after
// their two leading bytes.
constexpr int DigitalCountByte = 1;
constexpr int DigitalKept = DVVOT13::SwitchInputs + DVVOT13::Relays;

constexpr std::size_t QuantizedFirst = 2;
constexpr std::size_t RelayModeBytes = 2;

// A relay's channel byte and an action's byte on the wire.
constexpr int RelayWireOffset = 18;
constexpr int ActionWireOffset = 16;

} // namespace

DVVOT13::DVVOT13() = default;

AnswerShape DVVOT13::ExpectedAnswer(int command) const {
    switch (command) {
    case CidFastCall:
        return AnswerShape::Exactly(2 * static_cast<int>(FastCallBytes));
    case CidReadRelayMap:
        return AnswerShape::Exactly(2 * static_cast<int>(RelayMapBytes));
    case CidReadRelayMode:
        return AnswerShape::Exactly(2 * static_cast<int>(RelayModeBytes));
    case CidQuantized:
        // Byte 1 counts the values that follow: an answer whose length
        // disagrees is another read's (the alarm codes, say).
        return AnswerShape::Counted(DigitalCountByte, static_cast<int>(QuantizedFirst), 4);
    case CidDigital:
        // Byte 1 counts the statuses that follow.
        return AnswerShape::Counted(DigitalCountByte, static_cast<int>(DigitalFirst), 1);
    case CidReadParams: {
        // The channel is the request's first INFO byte: a switch channel's
        // answer carries its alarm level alone.
        constexpr std::size_t requestInfo = 13;
        if (sendText.size() < requestInfo + 2) return AnswerShape::Any();
        const int channel = HexToByte(sendText[requestInfo], sendText[requestInfo + 1]);
        if (channel < FirstSwitchChannel) return AnswerShape::Exactly(2 * static_cast<int>(ParamBlockBytes));
        return AnswerShape::Any();
    }
    default:
        return WEF_AIBoard::ExpectedAnswer(command);
    }
}

// ---- reads ------------------------------------------------------------------------

bool DVVOT13::ReadQuantized() {
    if (!Exchange(CidQuantized)) return false;
    const std::size_t bytes = Info().byteCount();
    const std::size_t held = bytes > QuantizedFirst ? (bytes - QuantizedFirst) / 4 : 0;
    const int count = static_cast<int>(std::min<std::size_t>(held, static_cast<std::size_t>(channelCount)));
    for (int i = 0; i < count && i < RecordCount; ++i)
        records[static_cast<std::size_t>(i)].SetValue(
            FloatAtByte(QuantizedFirst + 4 * static_cast<std::size_t>(i)).value_or(0.0f));
    return true;
}

bool DVVOT13::ReadDigital() {
    if (!Exchange(CidDigital)) return false;
    const auto n = Info().byteAt(DigitalCountByte);
    if (!n) return SetError(err::LengthOutOfRange);
    const std::size_t kept = std::min<std::size_t>(*n, DigitalKept);
    std::uint8_t statuses[DigitalKept];
    if (kept > 0 && !Info().copyBytes(DigitalFirst, kept, statuses)) return SetError(err::LengthOutOfRange);
    for (std::size_t i = 0; i < kept; ++i)
        switchRecords[i].SetStatus(statuses[i]);
    return true;
}

bool DVVOT13::FastCall() {
    if (!Exchange(CidFastCall)) return false;
    std::uint8_t b[FastCallBytes];
    if (!Info().copyBytes(0, FastCallBytes, b)) return SetError(err::LengthOutOfRange);
    for (std::size_t i = 0; i < AnalogChannels; ++i) {
        const std::uint8_t* v = b + FastAnalogFirst + 3 * i;
        const std::uint32_t bits =
            std::uint32_t(v[0]) << 8 | std::uint32_t(v[1]) << 16 | std::uint32_t(v[2]) << 24;
        records[i].SetValue(std::bit_cast<float>(bits));
    }
    for (std::size_t i = 0; i < SwitchInputs; ++i)
        switchRecords[i].SetStatus(b[FastSwitchFirst + i]);
    for (std::size_t j = 0; j < Relays; ++j)
        switchRecords[SwitchInputs + j].SetStatus((b[FastRelayByte] >> j) & 1u);
    switchRecords[AirStateRecord].SetStatus(b[FastAirStateByte]);
    return true;
}

bool DVVOT13::ReadChannelParams(int channel) {
    if (channel < 0 || channel > LastReadChannel) return NotSupported();
    if (channel >= FirstRelayChannel) return ReadRelayMap();
    const std::uint8_t request[] = {static_cast<std::uint8_t>(channel), 0};
    if (!ExchangeData(CidReadParams, request, sizeof request)) return false;
    if (channel >= FirstSwitchChannel) {
        const auto level = Info().byteAt(0);
        if (!level) return SetError(err::LengthOutOfRange);
        switchRecords[static_cast<std::size_t>(channel - FirstSwitchChannel)].type = *level;
        return true;
    }
    if (!Info().has(0, 2 * ParamBlockBytes)) return SetError(err::LengthOutOfRange);
    ChannelRecord& record = records[static_cast<std::size_t>(channel)];
    record.type = *Info().byteAt(0);
    for (int k = 0; k < ParamFloats; ++k)
        record.SetFloat(FirstParamFloat + k, *FloatAtByte(1 + 4 * static_cast<std::size_t>(k)));
    return true;
}

bool DVVOT13::ReadRelayMap() {
    if (!Exchange(CidReadRelayMap)) return false;
    std::uint8_t pairs[RelayMapBytes];
    if (!Info().copyBytes(0, RelayMapBytes, pairs)) return SetError(err::LengthOutOfRange);
    // One bit per relay against one flag per channel: a relay driven by
    // several channels ends with the flag of the highest of them.
    for (std::size_t i = 0; i < MaskCount; ++i) {
        const std::uint8_t mask = pairs[2 * i];
        RelayMasks[i] = mask;
        if (pairs[2 * i + 1] != 0)
            RelayRelationBits = static_cast<std::uint8_t>(RelayRelationBits | mask);
        else
            RelayRelationBits = static_cast<std::uint8_t>(RelayRelationBits & ~mask);
    }
    return true;
}

bool DVVOT13::ReadRelayMode(std::uint16_t& code) {
    if (!Exchange(CidReadRelayMode)) return false;
    std::uint8_t b[RelayModeBytes];
    if (!Info().copyBytes(0, RelayModeBytes, b)) return SetError(err::LengthOutOfRange);
    code = static_cast<std::uint16_t>(b[1] << 8 | b[0]);
    return true;
}

bool DVVOT13::ReadShiftConfig(ShiftConfig& config) {
    return WEF_CPUABoard::ReadShiftConfig(config);
}

// ---- writes -----------------------------------------------------------------------

std::uint8_t DVVOT13::RelationFlag(int m) const {
    return (RelayRelationBits & RelayMasks[static_cast<std::size_t>(m)]) != 0 ? 1 : 0;
}

bool DVVOT13::WriteChannelParams(int channel) {
    if (channel < 0 || channel > LastWriteChannel) return NotSupported();
    if (channel >= FirstRelayChannel) {
        const int m = channel - FirstRelayChannel;
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(m), RelayMasks[static_cast<std::size_t>(m)],
                                      RelationFlag(m)};
        return ExchangeData(CidWriteRelayMap, bytes, sizeof bytes);
    }
    if (channel >= FirstSwitchChannel) {
        const std::uint8_t bytes[] = {
            static_cast<std::uint8_t>(channel), 0,
            switchRecords[static_cast<std::size_t>(channel - FirstSwitchChannel)].type, 0};
        return ExchangeData(CidWriteParams, bytes, sizeof bytes);
    }
    const ChannelRecord& record = records[static_cast<std::size_t>(channel)];
    std::uint8_t bytes[2 + ParamBlockBytes] = {static_cast<std::uint8_t>(channel), 0, record.type};
    for (int k = 0; k < ParamFloats; ++k)
        PutIeeeBytes(record.FloatAt(FirstParamFloat + k), bytes + 3 + 4 * k);
    bytes[sizeof bytes - 1] = 0;
    return ExchangeData(CidWriteParams, bytes, sizeof bytes);
}

bool DVVOT13::ControlOutput(int relay, int action, int parameter) {
    if (relay < 1 || relay > Relays) return NotSupported();
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(relay + RelayWireOffset),
                                  static_cast<std::uint8_t>(action + ActionWireOffset),
                                  static_cast<std::uint8_t>(parameter)};
    return ExchangeData(CidRelay, bytes, sizeof bytes);
}

bool DVVOT13::SetRelayMode(std::uint16_t code) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(code >> 8),
                                  static_cast<std::uint8_t>(code & 0xFF)};
    return ExchangeData(CidSetRelayMode, bytes, sizeof bytes);
}

bool DVVOT13::WriteShiftConfig(const ShiftConfig& config) {
    return WEF_CPUABoard::WriteShiftConfig(config);
}

// ---- records ----------------------------------------------------------------------

ChannelRecord* DVVOT13::GetChannelRecord(int i) {
    return i >= 0 && i < RecordCount ? &records[static_cast<std::size_t>(i)] : nullptr;
}

SwitchRecord* DVVOT13::GetSwitchRecord(int i) {
    return i >= 0 && i < SwitchRecordCount ? &switchRecords[static_cast<std::size_t>(i)] : nullptr;
}
