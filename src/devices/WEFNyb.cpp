/*
 * Turns WefNybSettings into the module's ASCII write command and decodes its read and write
 * answers. Every field is one byte carried as two hex characters at a fixed offset. The data rate
 * travels as a divisor, which the two helpers map to and from an index.
 */
#include "devices/WEFNyb.h"

#include "devices/Codecs.h"

namespace {

void appendHexByte(std::string& out, int value) {
    static const char digits[] = "0123456789abcdef";
    // Only the low byte is printed, so 12 gives "0c" and -1 gives "ff".
    const auto b = static_cast<std::uint8_t>(value & 0xFF);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
}

std::uint8_t byteAt(const std::uint8_t* answer, std::size_t pos) {
    // Each byte takes two characters, so after the 7-character header the fields of a read answer
    // start at 7, 9, 11, 13 and 15.
    return HexToByte(static_cast<char>(answer[pos]), static_cast<char>(answer[pos + 1]));
}

} // namespace

std::uint8_t WefNybDivisor(int dataIndex) {
    if (dataIndex < 0 || dataIndex >= wefnyb::DataRates)
        return wefnyb::DataDivisors[wefnyb::DefaultDataIndex];
    return wefnyb::DataDivisors[dataIndex];
}

int WefNybDataIndex(std::uint8_t divisor) {
    for (int i = 0; i < wefnyb::DataRates; ++i)
        if (wefnyb::DataDivisors[i] == divisor) return i;
    return -1;
}

std::optional<std::string> WefNybWriteCommand(const WefNybSettings& s) {
    if (s.videoIndex < 0 || s.videoIndex >= wefnyb::VideoRates) return std::nullopt;
    std::string out = wefnyb::WriteHeader;
    appendHexByte(out, s.flags);
    appendHexByte(out, s.firstSlot);
    appendHexByte(out, (s.flags & wefnyb::TwoSlots) ? s.firstSlot + 1 : s.firstSlot);
    appendHexByte(out, s.videoIndex);
    appendHexByte(out, WefNybDivisor(s.dataIndex));
    appendHexByte(out, wefnyb::Trailer);
    out.push_back('\r');
    return out;
}

std::optional<WefNybSettings> WefNybDecodeReadAnswer(const std::uint8_t* answer, std::size_t count) {
    if (!answer || count != wefnyb::ReadAnswerSize) return std::nullopt;
    WefNybSettings s;
    s.flags = byteAt(answer, 7);
    s.firstSlot = byteAt(answer, 9) & wefnyb::SlotMask;
    s.videoIndex = byteAt(answer, 13) & wefnyb::VideoMask;
    // Two mask bits allow 3, which names no rate, so it becomes -1 and a later write of these
    // settings is refused.
    if (s.videoIndex >= wefnyb::VideoRates) s.videoIndex = -1;
    s.dataIndex = WefNybDataIndex(byteAt(answer, 15));
    return s;
}

std::optional<std::uint8_t> WefNybWriteReturnCode(const std::uint8_t* answer, std::size_t count) {
    if (!answer || count != wefnyb::WriteAnswerSize) return std::nullopt;
    return byteAt(answer, 5);
}
