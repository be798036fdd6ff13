/*
 * Builds and checks the QDL-3 collector's "~" frames on top of DVEquipment's exchange. Each read
 * sends one command, lets ExpectedAnswer fix the INFO length its answer must have, then decodes
 * INFO into the 40 channel and 40 switch records. Writes, the clock set and the output steps
 * format the request text by hand into sendText and send it through ExchangePrepared. Records are
 * written only after the answer has passed its length checks, so a refused answer leaves them as
 * they were.
 */
#include "devices/QDL3.h"

#include <cstdio>
#include <cstring>
#include <string_view>

DVQDL3* QDL3Device = nullptr;

namespace {

// The type byte and the first parameter inside a 0x6D answer's INFO.
constexpr std::size_t ParamsTypeByte = 6;
// The seven leading bytes take two characters each, so the first float starts at character 14; six
// 8-character floats then end at 62, which is ParamsInfoChars.
constexpr std::size_t ParamsFirstFloat = 14;
constexpr int ParamCount = 6;
// The parameters fill record floats 2..7, after the measured value (float 0) and the raw value
// (float 1).
constexpr int FirstParam = 2;

} // namespace

// ---- DVQDL3 -------------------------------------------------------------------

bool DVQDL3::InByteRange(int value) {
    return value >= 0 && value <= 0xFF;
}

std::string DVQDL3::GetTypeName() {
    return "QDL-3";
}

AnswerShape DVQDL3::ExpectedAnswer(int command) const {
    switch (command) {
    case 0x61:
    case 0x62:
        return AnswerShape::Values(static_cast<int>(FloatChars));
    case 0x63:
        // One character a switch channel, as many as the collector has: any
        // count is a switch answer, and more than the records hold is the
        // count's own failure (17).
        return AnswerShape::Any();
    case 0x6B:
        // The six clock bytes arrive as twelve hex characters.
        return AnswerShape::Exactly(static_cast<int>(2 * ClockBytes));
    case 0x6D:
        // The first byte names the channel: another channel's record is no
        // answer to this read, and would be written back to the wrong one.
        return AnswerShape::Exactly(static_cast<int>(ParamsInfoChars)).Echoing(1);
    case 0x65: // both steps of an output command
    case 0x6C:
    case 0x6E:
        // The return code alone: an answer with INFO is some read's.
        return AnswerShape::Exactly(0);
    default:
        return AnswerShape::Any();
    }
}

bool DVQDL3::ExchangePrepared() {
    return Exchange(-1);
}

// The float count is the INFO length divided by 8, rounded down: 20 characters give two values and
// the last four are not stored. Channel records from n on keep their old floats.
bool DVQDL3::StoreValues(int k) {
    const InfoView& answer = Info();
    const std::size_t n = answer.size() / FloatChars;
    if (n > static_cast<std::size_t>(RecordCount)) return SetError(err::LengthOutOfRange);
    for (std::size_t i = 0; i < n; ++i)
        channels[i].SetFloat(k, DecodeFloat(answer.text().substr(i * FloatChars, FloatChars)));
    return true;
}

bool DVQDL3::ReadQuantized() {
    return Exchange(0x61) && StoreValues(0);
}

bool DVQDL3::ReadRaw() {
    return Exchange(0x62) && StoreValues(1);
}

bool DVQDL3::ReadDigital() {
    if (!Exchange(0x63)) return false;
    const std::string_view states = Info().text();
    // The count is checked before any record is written, one character for each switch.
    if (states.size() > static_cast<std::size_t>(RecordCount)) return SetError(err::LengthOutOfRange);
    for (std::size_t k = 0; k < states.size(); ++k)
        switches[k].SetStatus(states[k] == '0' ? 0 : states[k] == '1' ? 1 : 2);
    return true;
}

bool DVQDL3::ReadChannelParams(int channel) {
    if (channel < 0 || channel > LastChannel) return NotSupported();
    const std::uint8_t ch = static_cast<std::uint8_t>(channel);
    if (!ExchangeData(0x6D, &ch, 1)) return false;
    const InfoView& answer = Info();
    // This check keeps every substr below inside INFO: the sixth float, k = 5, spans characters
    // 54..61.
    if (answer.size() < ParamsInfoChars) return SetError(err::LengthOutOfRange);
    const std::uint8_t type = *answer.byteAt(ParamsTypeByte);
    // Channel 45, for example, goes to switch record 6 and takes only the type byte; the floats
    // are not read.
    if (channel >= AnalogChannels) {
        switches[channel - AnalogChannels].type = type;
        return true;
    }
    ChannelRecord& record = channels[channel];
    record.type = type;
    for (int k = 0; k < ParamCount; ++k)
        record.SetFloat(FirstParam + k,
                        DecodeFloat(answer.text().substr(ParamsFirstFloat + k * FloatChars, FloatChars)));
    return true;
}

bool DVQDL3::WriteChannelParams(int channel) {
    if (channel < 0 || channel > LastChannel) return NotSupported();
    char header[48];
    // A switch channel's request carries only its type byte and no parameters.
    if (channel >= AnalogChannels) {
        std::snprintf(header, sizeof header, "~%02X%02X00%02X200E%02X0000000000%02X", unsigned(ver),
                      unsigned(address) & 0xFFu, 0x6Eu, unsigned(channel),
                      unsigned(switches[channel - AnalogChannels].type));
        sendText = header;
        return ExchangePrepared();
    }
    const ChannelRecord& record = channels[channel];
    // The analog header is then extended by six 8-character hex floats taken from record floats
    // 2..7.
    std::snprintf(header, sizeof header, "~%02X%02X00%02XF03E%02X0000000000%02X", unsigned(ver),
                  unsigned(address) & 0xFFu, 0x6Eu, unsigned(channel), unsigned(record.type));
    sendText = header;
    for (int k = 0; k < ParamCount; ++k)
        sendText += EncodeFloatHex(record.FloatAt(FirstParam + k));
    return ExchangePrepared();
}

bool DVQDL3::ReadClock(void* buffer, std::size_t size) {
    // The buffer is checked before the exchange, so a short buffer sends nothing.
    if (buffer == nullptr || size < ClockBytes) return SetError(err::LengthOutOfRange);
    if (!Exchange(0x6B)) return false;
    if (!Info().copyBytes(0, ClockBytes, static_cast<std::uint8_t*>(buffer)))
        return SetError(err::LengthOutOfRange);
    return true;
}

bool DVQDL3::SetClock(const void* data, std::size_t size) {
    // Exactly 12 characters, all hex digits, are appended to the header unchanged.
    if (data == nullptr || size != ClockTextChars) return SetError(err::DataFormat);
    const std::string_view text(static_cast<const char*>(data), size);
    if (!IsHexText(text)) return SetError(err::DataFormat);
    char header[24];
    std::snprintf(header, sizeof header, "~%02X%02X006C400C", unsigned(ver), unsigned(address) & 0xFFu);
    sendText = header;
    sendText += text;
    return ExchangePrepared();
}

ChannelRecord* DVQDL3::GetChannelRecord(int i) {
    return (i >= 0 && i < RecordCount) ? &channels[i] : nullptr;
}

SwitchRecord* DVQDL3::GetSwitchRecord(int i) {
    return (i >= 0 && i < RecordCount) ? &switches[i] : nullptr;
}

// Unlike the writes, both steps carry the object's cid1 rather than a fixed 00. For example,
// channel 3 with value 1 ends the first frame with 0301.
bool DVQDL3::ControlOutput(int channel, int value, int) {
    if (!InByteRange(channel) || !InByteRange(value)) return NotSupported();
    char text[32];
    std::snprintf(text, sizeof text, "~%02X%02X%02X65C004%02X%02X", unsigned(ver), unsigned(address) & 0xFFu,
                  unsigned(cid1), unsigned(channel), unsigned(value));
    sendText = text;
    // A refused first step returns here, so the second step is never sent.
    if (!ExchangePrepared()) return false;
    std::snprintf(text, sizeof text, "~%02X%02X%02X65E0024F", unsigned(ver), unsigned(address) & 0xFFu,
                  unsigned(cid1));
    sendText = text;
    return ExchangePrepared();
}
