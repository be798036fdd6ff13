/*
 * Implements the KEJ-1 "$" ASCII-hex frame on top of the DVEquipment engine. Requests are built
 * into sendText and handed to SealAndWrite; answers come back through ReceiveFrame and CheckFrame
 * and are decoded from Info() into the channel and switch records. Every public read keeps the
 * same order: send, then Await (or AwaitValues for the value reads), then store. A failing step
 * returns false at once, so records change only after a checked answer. sendText is shared state:
 * SendCommandData and SetClock fill it, then call SendCommand(-1) to send it as it stands.
 */
#include "devices/KEJ1.h"

#include <cstdio>
#include <cstring>

DVKEJ1* KEJ1Device = nullptr;

namespace {

constexpr std::size_t FloatChars = 8;
constexpr std::size_t FloatBytes = 4;
constexpr int ParamCount = 6;
// Parameters fill float slots 2 to 7 of a channel record; slots 0 and 1 hold the quantized and raw
// values that StoreValues writes.
constexpr int FirstParam = 2;
// Inside a parameter answer's INFO: the type byte, then the six floats.
constexpr std::size_t ParamsTypeByte = 1;
// A character offset into INFO's text, not a byte index: four hex characters skip the channel byte
// and the type byte.
constexpr std::size_t ParamsFirstFloat = 4;

// The four bytes of an exponent-mantissa float, most significant first.
void PutFloat(float value, std::uint8_t* out) {
    // The shifts take the top byte first: i = 0 shifts by 24, i = 3 by 0.
    const std::uint32_t word = EncodeFloat(value);
    for (std::size_t i = 0; i < FloatBytes; ++i)
        out[i] = static_cast<std::uint8_t>(word >> (8 * (FloatBytes - 1 - i)));
}

} // namespace

std::string DollarFrame::LengthField(int len) {
    const unsigned n = static_cast<unsigned>(len) & 0xFFFu;
    // For 26 bytes, n = 0x01A; its digits 0 + 1 + 10 = 11 give check B, so the field is "B01A".
    const unsigned check = ((n >> 8) + ((n >> 4) & 0xF) + (n & 0xF)) % 16;
    char text[5];
    std::snprintf(text, sizeof text, "%X%03X", check, n);
    return text;
}

DVKEJ1::DVKEJ1() {
    // These positions tell the engine's shared answer check where this frame keeps the address and
    // the return code.
    startChar = DollarFrame::Start;
    channelCount = 37;
    kind = 110;
    addressPos = DollarFrame::AddressPos;
    returnCodePos = DollarFrame::ReturnCodePos;
}

std::string DVKEJ1::GetTypeName() {
    return "KEJ-1";
}

AnswerShape DVKEJ1::ExpectedAnswer(int command) const {
    // INFO characters of an answer of that many characters.
    constexpr auto info = [](int answerLength) {
        // The answer length minus the nine header characters and the four CHKSUM digits plus CR;
        // for example, 66 - 9 - 5 = 52 characters, the 26 parameter bytes.
        return AnswerShape::Exactly(answerLength - DollarFrame::InfoPos - 5);
    };
    switch (command) {
    case DollarFrame::ReadQuantized:
    case DollarFrame::ReadRaw:
        // Whole values, as many as the answer holds: their count is judged
        // by the read (none, or more than the records, is 17). A part value
        // is another read's answer (a status byte, the clock, a channel's
        // parameters), never values.
        return AnswerShape::Values(static_cast<int>(FloatChars));
    case DollarFrame::ReadSampleMode:
    case DollarFrame::ReadFuseState:
        return info(DollarFrame::ByteAnswer);
    case DollarFrame::ReadChannelParams:
        // Byte 0 is the channel: another channel's record is no answer to
        // this read, and would be written back to the wrong channel.
        return info(DollarFrame::ParamsAnswer).Echoing(1);
    case DollarFrame::ReadClock:
        return info(DollarFrame::ClockAnswer);
    case DollarFrame::ReadBoostThreshold:
        return info(DollarFrame::FloatAnswer);
    default:
        return AnswerShape::Any();
    }
}

std::uint16_t DVKEJ1::CalcChecksum(const char* text, int length) {
    unsigned sum = 0;
    // Starting at 1 skips "$". For "$0142" with length 5, the pairs 01 and 42 sum to 0x43; the
    // cast to 16 bits keeps the sum modulo 65536.
    for (int i = 1; i + 1 < length; i += 2)
        sum += HexToByte(text[i], text[i + 1]);
    return static_cast<std::uint16_t>(sum);
}

bool DVKEJ1::SendCommand(int cmd) {
    if (cmd != -1) {
        char header[16];
        // "0000" is the LENGTH field of an empty INFO.
        std::snprintf(header, sizeof header, "$%02X%02X0000", unsigned(address) & 0xFFu,
                      unsigned(cmd) & 0xFFu);
        sendText = header;
    }
    return SealAndWrite();
}

bool DVKEJ1::SendCommandData(int cmd, const std::uint8_t* bytes, int n) {
    // The length is checked before anything is formatted, so a refused call leaves no request on
    // the port.
    if (n < 0 || n > MaxInfoBytes || (n > 0 && bytes == nullptr)) return SetError(err::LengthOutOfRange);
    char header[8];
    std::snprintf(header, sizeof header, "$%02X%02X", unsigned(address) & 0xFFu, unsigned(cmd) & 0xFFu);
    sendText = header;
    sendText += DollarFrame::LengthField(n);
    sendText += BytesToHex(bytes, static_cast<std::size_t>(n));
    return SendCommand(-1);
}

bool DVKEJ1::Await(int answerLength, bool checkRtn, bool readsInfo) {
    const int maxLen = answerLength > 0 ? answerLength : static_cast<int>(sendText.size());
    return CheckFrame(ReceiveFrame(maxLen, DefaultIdleTicks), checkRtn, readsInfo);
}

bool DVKEJ1::MissingInfo() {
    // RTN is the two hex characters at position 3 of the answer.
    const int rtn = HexToByte(recvBuffer[returnCodePos], recvBuffer[returnCodePos + 1]);
    return SetError(rtn != 0 ? rtn : err::LengthOutOfRange);
}

bool DVKEJ1::StoreValues(int k, bool emptyIsError) {
    const InfoView& answer = Info();
    // Each value is four bytes, eight hex characters. For example, a LEN of 148 gives 37 values,
    // stored in records 0 to 36.
    const std::size_t count = answer.byteCount() / FloatBytes;
    if (count > static_cast<std::size_t>(RecordCount) || (emptyIsError && count == 0))
        return SetError(err::LengthOutOfRange);
    for (std::size_t i = 0; i < count; ++i)
        channels[i].SetFloat(k, DecodeFloat(answer.text().substr(i * FloatChars, FloatChars)));
    return true;
}

bool DVKEJ1::AwaitValues() {
    int length = ReceiveFrame(DollarFrame::ValuesAnswer, DefaultIdleTicks);
    // A monitor that leaves out the CR ends its answer where its LEN says:
    // once all of it came it is whole, whatever its count (the receive can
    // tell only the longest answer by its length alone).
    const int received = -length;
    if (received > DollarFrame::InfoPos + 4 && recvBuffer[0] == startChar &&
        received == DollarFrame::InfoPos + 2 * HexToInt(recvBuffer + LengthPos() + 1, 3) + 4)
        length = received + 1;
    if (CheckFrame(length, false, true)) return true;
    // Received up to where 40 values end, and its LEN (or what came after)
    // says more: too many values, not a garbled answer.
    if (length == DollarFrame::ValuesAnswer && recvBuffer[0] == startChar &&
        (overLong ||
         HexToInt(recvBuffer + LengthPos() + 1, 3) > DollarFrame::MostValues * static_cast<int>(FloatBytes)))
        return SetError(err::LengthOutOfRange);
    return false;
}

bool DVKEJ1::ReadQuantized() {
    return SendCommand(DollarFrame::ReadQuantized) && AwaitValues() && StoreValues(0, true);
}

bool DVKEJ1::ReadRaw() {
    return SendCommand(DollarFrame::ReadRaw) && AwaitValues() && StoreValues(1, false);
}

bool DVKEJ1::ReadChannelParams(int channel) {
    if (channel < 0 || channel >= RecordCount) return NotSupported();
    const std::uint8_t ch = static_cast<std::uint8_t>(channel);
    if (!SendCommandData(DollarFrame::ReadChannelParams, &ch, 1) || !Await(DollarFrame::ParamsAnswer, true))
        return false;
    const InfoView& answer = Info();
    // Checked before the record is touched, so the byte and substring reads below stay inside INFO
    // and a short answer changes nothing.
    if (answer.byteCount() < ParamsInfoBytes) return SetError(err::LengthOutOfRange);
    ChannelRecord& record = channels[channel];
    // Byte 0 echoes the channel; ExpectedAnswer's Echoing(1) has already matched it.
    record.type = *answer.byteAt(ParamsTypeByte);
    for (int k = 0; k < ParamCount; ++k)
        record.SetFloat(FirstParam + k,
                        DecodeFloat(answer.text().substr(ParamsFirstFloat + k * FloatChars, FloatChars)));
    return true;
}

bool DVKEJ1::WriteChannelParams(int channel) {
    if (channel < 0 || channel >= RecordCount) return NotSupported();
    const ChannelRecord& record = channels[channel];
    std::uint8_t bytes[ParamsInfoBytes];
    // The layout mirrors the read answer: channel, type, then six four-byte floats, 2 + 6 x 4 = 26
    // bytes.
    bytes[0] = static_cast<std::uint8_t>(channel);
    bytes[1] = record.type;
    for (int k = 0; k < ParamCount; ++k)
        PutFloat(record.FloatAt(FirstParam + k), bytes + 2 + k * FloatBytes);
    return SendCommandData(DollarFrame::WriteChannelParams, bytes, ParamsInfoBytes) &&
           Await(DollarFrame::ParamsAnswer, true, false);
}

bool DVKEJ1::ReadClock(void* buffer, std::size_t size) {
    // The buffer needs room for the NUL written after the 12 characters.
    if (buffer == nullptr || size < ClockTextChars + 1) return SetError(err::LengthOutOfRange);
    if (!SendCommand(DollarFrame::ReadClock) || !Await(DollarFrame::ClockAnswer, true)) return false;
    const auto text = Info().chars(0, ClockTextChars);
    if (!text) return SetError(err::LengthOutOfRange);
    std::memcpy(buffer, text->data(), ClockTextChars);
    static_cast<char*>(buffer)[ClockTextChars] = '\0';
    return true;
}

bool DVKEJ1::SetClock(const void* data, std::size_t size) {
    if (data == nullptr || size != ClockTextChars) return SetError(err::DataFormat);
    const std::string_view text(static_cast<const char*>(data), size);
    if (!IsHexText(text)) return SetError(err::DataFormat);
    // "C00C": the collector expects the clock's LEN in characters here.
    char header[16];
    std::snprintf(header, sizeof header, "$%02X%02XC00C", unsigned(address) & 0xFFu,
                  unsigned(DollarFrame::SetClock));
    sendText = header;
    sendText += text;
    return SendCommand(-1) && Await(0, true, false);
}

ChannelRecord* DVKEJ1::GetChannelRecord(int i) {
    // Out-of-range indices give nullptr rather than a record.
    return (i >= 0 && i < RecordCount) ? &channels[i] : nullptr;
}

SwitchRecord* DVKEJ1::GetSwitchRecord(int i) {
    return (i >= 0 && i < SwitchCount) ? &switches[i] : nullptr;
}

bool DVKEJ1::ReadFuseState() {
    // checkRtn false: any return code is accepted, and only a missing byte fails.
    if (!SendCommand(DollarFrame::ReadFuseState) || !Await(DollarFrame::ByteAnswer, false)) return false;
    const auto state = Info().byteAt(0);
    if (!state) return MissingInfo();
    switches[FuseSwitch].SetStatus(*state);
    return true;
}

bool DVKEJ1::ReadSampleMode() {
    if (!SendCommand(DollarFrame::ReadSampleMode) || !Await(DollarFrame::ByteAnswer, false)) return false;
    const auto mode = Info().byteAt(0);
    if (!mode) return MissingInfo();
    switches[SampleModeSwitch].SetStatus(*mode);
    return true;
}

bool DVKEJ1::ReadBoostThreshold() {
    if (!SendCommand(DollarFrame::ReadBoostThreshold) || !Await(DollarFrame::FloatAnswer, false))
        return false;
    // The float is eight hex characters, decoded the same way as the value reads.
    const auto value = Info().floatAt(0, [this](std::string_view h) { return DecodeFloat(h); });
    if (!value) return MissingInfo();
    channels[BoostRecord].SetValue(*value);
    return true;
}

bool DVKEJ1::SetSampleMode(std::uint8_t mode) {
    return SendCommandData(DollarFrame::SetSampleMode, &mode, 1) && Await(0, true, false);
}

bool DVKEJ1::SetBoostThreshold(float value) {
    std::uint8_t bytes[FloatBytes];
    // The four bytes become eight hex characters in SendCommandData, the form ReadBoostThreshold
    // decodes.
    PutFloat(value, bytes);
    return SendCommandData(DollarFrame::SetBoostThreshold, bytes, FloatBytes) && Await(0, true, false);
}
