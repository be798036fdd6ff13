#include "devices/QDL3.h"

#include <cstdio>
#include <cstring>
#include <string_view>

DVQDL3* QDL3Device = nullptr;
DVVOT1* VOT1Device = nullptr;

namespace {

constexpr std::size_t FloatChars = 8;
// The type byte and the first parameter inside a 0x6D answer's INFO.
constexpr std::size_t ParamsTypeByte = 6;
constexpr std::size_t ParamsFirstFloat = 14;
constexpr int ParamCount = 6;
constexpr int FirstParam = 2;

bool InByteRange(int value) {
    return value >= 0 && value <= 0xFF;
}

} // namespace

// ---- DVQDL3 -------------------------------------------------------------------

std::string DVQDL3::GetTypeName() {
    return "QDL-3";
}

AnswerShape DVQDL3::ExpectedAnswer(int command) const {
    switch (command) {
    case 0x61:
    case 0x62:
        return AnswerShape::Values(static_cast<int>(FloatChars));
    case 0x6B:
        return AnswerShape::Exactly(static_cast<int>(2 * ClockBytes));
    case 0x6D:
        return AnswerShape::Exactly(static_cast<int>(ParamsInfoChars));
    default:
        return AnswerShape::Any();
    }
}

bool DVQDL3::ExchangePrepared() {
    return Exchange(-1);
}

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
    if (answer.size() < ParamsInfoChars) return SetError(err::LengthOutOfRange);
    const std::uint8_t type = *answer.byteAt(ParamsTypeByte);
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
    if (channel >= AnalogChannels) {
        std::snprintf(header, sizeof header, "~%02X%02X00%02X200E%02X0000000000%02X", unsigned(ver),
                      unsigned(address) & 0xFFu, 0x6Eu, unsigned(channel),
                      unsigned(switches[channel - AnalogChannels].type));
        sendText = header;
        return ExchangePrepared();
    }
    const ChannelRecord& record = channels[channel];
    std::snprintf(header, sizeof header, "~%02X%02X00%02XF03E%02X0000000000%02X", unsigned(ver),
                  unsigned(address) & 0xFFu, 0x6Eu, unsigned(channel), unsigned(record.type));
    sendText = header;
    for (int k = 0; k < ParamCount; ++k)
        sendText += EncodeFloatHex(record.FloatAt(FirstParam + k));
    return ExchangePrepared();
}

bool DVQDL3::ReadClock(void* buffer, std::size_t size) {
    if (buffer == nullptr || size < ClockBytes) return SetError(err::LengthOutOfRange);
    if (!Exchange(0x6B)) return false;
    if (!Info().copyBytes(0, ClockBytes, static_cast<std::uint8_t*>(buffer)))
        return SetError(err::LengthOutOfRange);
    return true;
}

bool DVQDL3::SetClock(const void* data, std::size_t size) {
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

bool DVQDL3::ControlOutput(int channel, int value, int) {
    if (!InByteRange(channel) || !InByteRange(value)) return NotSupported();
    char text[32];
    std::snprintf(text, sizeof text, "~%02X%02X%02X65C004%02X%02X", unsigned(ver), unsigned(address) & 0xFFu,
                  unsigned(cid1), unsigned(channel), unsigned(value));
    sendText = text;
    if (!ExchangePrepared()) return false;
    std::snprintf(text, sizeof text, "~%02X%02X%02X65E0024F", unsigned(ver), unsigned(address) & 0xFFu,
                  unsigned(cid1));
    sendText = text;
    return ExchangePrepared();
}

// ---- DVVOT1 -------------------------------------------------------------------

DVVOT1::DVVOT1() {
    cid1 = 0x90;
}

bool DVVOT1::SetVersion(int value) {
    version = value;
    cid1 = value >= 3 ? 0x90 : 0x41;
    return true;
}

bool DVVOT1::ControlOutput(int channel, int action, int) {
    if (!InByteRange(channel) || action < 0 || action > 9) return NotSupported();
    char text[32];
    std::snprintf(text, sizeof text, "~00%02X%02X65D003%02X%d", unsigned(address) & 0xFFu, unsigned(cid1),
                  unsigned(channel), action);
    sendText = text;
    if (!ExchangePrepared()) return false;
    std::snprintf(text, sizeof text, "~00%02X%02X65F001O", unsigned(address) & 0xFFu, unsigned(cid1));
    sendText = text;
    return ExchangePrepared();
}

std::size_t DVVOT1::ConfigBlockChars() const {
    if (version == 1) return Version1Floats * FloatChars;
    return ConfigFloatCount * FloatChars + 2 * ConfigByteCount;
}

bool DVVOT1::SendBlockRequest(char command, const std::string& block) {
    sendText = "~M";
    sendText += command;
    if (!block.empty()) {
        sendText += block;
        char sum[8];
        std::snprintf(sum, sizeof sum, "%04X",
                      unsigned(CalcChecksum(sendText.data(), static_cast<int>(sendText.size()))));
        sendText += sum;
    }
    sendText += '\r';
    return WriteRequest();
}

bool DVVOT1::ReadBlock(char command, std::size_t blockChars) {
    if (!SendBlockRequest(command, {})) return false;
    const int length = ReceiveFrame(RecvBufferSize, DefaultIdleTicks);
    if (length < 0) return RefuseAnswer(err::NoEnd);
    if (length == 0) return RefuseAnswer(err::NoAnswer);
    if (sendText == recvBuffer) return RefuseAnswer(err::ModemEcho);
    // The block, its CHKSUM and the CR must all have arrived.
    const std::size_t sumPos = VOT1BlockFrame::BlockPos + blockChars;
    const std::size_t frameChars = sumPos + VOT1BlockFrame::ChecksumChars + 1;
    if (static_cast<std::size_t>(length) < frameChars) return RefuseAnswer(err::LengthOutOfRange);
    if (HexToInt(recvBuffer + sumPos, VOT1BlockFrame::ChecksumChars) !=
        CalcChecksum(recvBuffer, static_cast<int>(sumPos)))
        return RefuseAnswer(err::BadChecksum);
    // A frame that is longer is another block's (or another request's).
    if (static_cast<std::size_t>(length) != frameChars) return RefuseAnswer(err::AnswerMismatch);
    return true;
}

bool DVVOT1::WriteBlock(char command, const std::string& block) {
    if (!SendBlockRequest(command, block)) return false;
    const int length = ReceiveFrame(RecvBufferSize, DefaultIdleTicks);
    if (length == 0) return RefuseAnswer(err::NoAnswer);
    if (sendText == recvBuffer) return RefuseAnswer(err::ModemEcho);
    // Only the first three characters count; an acceptance without its CR
    // is still an acceptance.
    const std::string_view answer(recvBuffer, static_cast<std::size_t>(length < 0 ? -length : length));
    if (answer.substr(0, 3) == VOT1BlockFrame::Accepted) return true;
    if (answer.substr(0, 3) == VOT1BlockFrame::Refused) return SetError(err::DeviceInvalidData);
    return RefuseAnswer(err::DeviceOther);
}

bool DVVOT1::ReadConfigBlock() {
    if (!ReadBlock(VOT1BlockFrame::ReadConfig, ConfigBlockChars())) return false;
    const std::string_view block(recvBuffer + VOT1BlockFrame::BlockPos, ConfigBlockChars());
    const int floats = version == 1 ? Version1Floats : ConfigFloatCount;
    for (int k = 0; k < floats; ++k)
        configFloats[k] = DecodeFloat(block.substr(k * FloatChars, FloatChars));
    if (version == 2) {
        const std::size_t first = ConfigFloatCount * FloatChars;
        for (int j = 0; j < ConfigByteCount; ++j)
            configBytes[j] = HexToByte(block[first + 2 * j], block[first + 2 * j + 1]);
    }
    return true;
}

bool DVVOT1::WriteConfigBlock() {
    std::string block;
    const int floats = version == 1 ? Version1Floats : ConfigFloatCount;
    for (int k = 0; k < floats; ++k)
        block += EncodeFloatHex(configFloats[k]);
    if (version != 1) block += BytesToHex(configBytes, ConfigByteCount);
    return WriteBlock(VOT1BlockFrame::WriteConfig, block);
}

bool DVVOT1::ReadShiftBlock(std::string& block) {
    if (!ReadBlock(VOT1BlockFrame::ReadShift, VOT1ShiftBlock::Chars)) return false;
    block.assign(recvBuffer + VOT1BlockFrame::BlockPos, VOT1ShiftBlock::Chars);
    return true;
}

bool DVVOT1::WriteShiftBlock(const std::string& block) {
    if (block.size() != VOT1ShiftBlock::Chars || !IsHexText(block)) return SetError(err::DataFormat);
    return WriteBlock(VOT1BlockFrame::WriteShift, block);
}
