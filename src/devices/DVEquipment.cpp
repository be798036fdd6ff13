#include "devices/DVEquipment.h"

#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "platform/ui_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// CHKSUM and CR after INFO.
constexpr int TrailerChars = 5;
constexpr int LengthCheckDigits = 4;

} // namespace

bool AnswerShape::Carries(std::string_view info, std::string_view requestInfo) const {
    const auto byteOf = [](std::string_view text, int i) {
        const std::size_t at = 2 * static_cast<std::size_t>(i);
        return at + 2 <= text.size() ? HexToByte(text[at], text[at + 1]) : -1;
    };
    for (int i = 0; i < echoBytes; ++i)
        if (byteOf(info, i) < 0 || byteOf(info, i) != byteOf(requestInfo, i)) return false;
    if (countAt >= 0) {
        const int count = byteOf(info, countAt);
        if (count < 0) return false;
        const std::size_t chars = 2 * (static_cast<std::size_t>(headBytes) +
                                       static_cast<std::size_t>(count) * static_cast<std::size_t>(itemBytes));
        if (info.size() != chars) return false;
    }
    return true;
}

DVEquipment::DVEquipment() {
    recvBuffer[0] = '\0';
}

std::string DVEquipment::GetTypeName() {
    return "DVEquipment";
}

std::string DVEquipment::LengthField(int lenid) {
    const unsigned id = static_cast<unsigned>(lenid) & 0xFFFu;
    const unsigned digitSum = (id >> 8) + ((id >> 4) & 0xF) + (id & 0xF);
    const unsigned check = (16 - digitSum % 16) % 16;
    char text[5];
    std::snprintf(text, sizeof text, "%X%03X", check, id);
    return text;
}

int DVEquipment::FinishFrame(char* buffer, int received, char start) {
    const void* lastCr = nullptr;
    for (int i = received - 1; i >= 0; --i)
        if (buffer[i] == '\r') {
            lastCr = buffer + i;
            break;
        }
    if (lastCr == nullptr) return received;
    received = static_cast<int>(static_cast<const char*>(lastCr) - buffer) + 1;
    buffer[received] = '\0';
    if (received >= 2 && buffer[0] != start && buffer[1] == start) {
        std::memmove(buffer, buffer + 1, static_cast<std::size_t>(received)); // with the NUL
        return received - 1;
    }
    return received;
}

// ---- slot 6 -------------------------------------------------------------------

int DVEquipment::ReceiveFrame(int maxLen, int idleTicks) {
    // Nothing of an earlier answer may be taken for this one.
    std::memset(recvBuffer, 0, sizeof recvBuffer);
    info = InfoView();
    overLong = false;
    int received = 0;
    int idle = 0;
    const win::HANDLE line = port;
    const unsigned timeoutMs = static_cast<unsigned>(std::max(idleTicks, 1)) * WaitStepMs;
    const ReceiveDeadline deadline(line, timeoutMs);
    bool stopped = false;
    for (;;) {
        // A device whose operation the reset item ended has no port left: it
        // fails at once rather than waiting out its steps on nothing, and so
        // does one whose network link went down (or whose port was closed
        // under it). The device may still answer the request, on the line if
        // not on this handle: the answer stays owed.
        if (port == win::INVALID_HANDLE_VALUE || CommChannelGone(port)) {
            stopped = true;
            break;
        }
        win::DWORD errors = 0;
        win::COMSTAT stat{};
        if (!CommClearCommError(port, &errors, &stat)) stat.cbInQue = 0;
        win::DWORD waiting = stat.cbInQue;
        if (waiting >= static_cast<win::DWORD>(RecvBufferSize - received)) {
            waiting = static_cast<win::DWORD>(RecvBufferSize - 1 - received); // room for the NUL
            if (waiting == 0) break;                                          // full: ends as a time-out
        }
        if (waiting == 0) {
            // Ends with the first bytes: an answer is taken the moment it
            // arrives, while silence still costs whole steps.
            CommWaitForInput(port, WaitStepMs);
            ++idle;
        } else {
            const int before = received;
            win::DWORD got = 0;
            if (!CommReadFile(port, recvBuffer + received, waiting, &got, nullptr)) got = 0;
            if (got > waiting) got = waiting;
            received += static_cast<int>(got);
            recvBuffer[received] = '\0';
            // Answers the line still owes come first, in order: each whole
            // one pays its debt and is dropped.
            received = static_cast<int>(CommPayOwed(recvBuffer, static_cast<std::size_t>(received)));
            // A line end that starts the answer is the tail of the one before
            // it (a "$" answer is taken one character short of its CR, so its
            // CR can arrive after the next purge) or line noise: it is no
            // answer, and would end this one before its first character.
            int stale = 0;
            while (stale < received && (recvBuffer[stale] == '\r' || recvBuffer[stale] == '\n'))
                ++stale;
            if (stale > 0) {
                CommViewLog(static_cast<std::uint32_t>(stale), recvBuffer, 'R');
                std::memmove(recvBuffer, recvBuffer + stale, static_cast<std::size_t>(received - stale) + 1);
                received -= stale;
            }
            // An answer is cut where the command's longest answer ends, however
            // its bytes came: one read may bring more than a step-by-step
            // receive would have taken, and the two must judge it alike.
            // (One stray character ahead of the start is no part of it.)
            const int window = maxLen + (recvBuffer[0] != startChar ? 1 : 0);
            if (maxLen > 1 && received > window &&
                std::memchr(recvBuffer, '\r', static_cast<std::size_t>(window)) == nullptr) {
                CommViewLog(static_cast<std::uint32_t>(received), recvBuffer, 'R');
                received = startChar == '$' ? maxLen - 1 : maxLen;
                recvBuffer[received] = '\0';
                overLong = true;
                CommNoteAnswerTaken();
                return maxLen;
            }
            if (std::memchr(recvBuffer, '\r', static_cast<std::size_t>(received)) != nullptr) {
                CommViewLog(static_cast<std::uint32_t>(received), recvBuffer, 'R');
                CommNoteAnswerTaken();
                return FinishFrame(recvBuffer, received, startChar);
            }
            if (received >= maxLen || (startChar == '$' && received == maxLen - 1)) {
                CommViewLog(static_cast<std::uint32_t>(received), recvBuffer, 'R');
                // More than the answer's end already waiting: it is longer
                // than any answer of this command.
                win::COMSTAT more{};
                if (CommClearCommError(port, nullptr, &more) &&
                    more.cbInQue > (startChar == '$' && received == maxLen - 1 ? 1u : 0u))
                    overLong = true;
                CommNoteAnswerTaken();
                return maxLen;
            }
            // Only characters this answer keeps restart the idle count: paid
            // debts and dropped line ends are not its answer coming.
            if (received > before) idle = 0;
            ++idle;
        }
        if (idle >= idleTicks || deadline.Passed(static_cast<std::size_t>(received))) break;
    }
    CommViewLog(static_cast<std::uint32_t>(received), recvBuffer, 'R');
    // No whole answer came: the device may still send it.
    CommOweAnswer(line, TextLineAnswer, timeoutMs, stopped);
    return -received;
}

// ---- slot 7 -------------------------------------------------------------------

std::uint16_t DVEquipment::CalcChecksum(const char* text, int length) {
    if (length <= 1) return 0;
    unsigned sum = 0;
    for (int i = 1; i < length; ++i)
        sum += static_cast<unsigned char>(text[i]);
    return static_cast<std::uint16_t>(0u - sum);
}

// ---- slots 8, 9 ---------------------------------------------------------------

bool DVEquipment::SendCommand(int cid2) {
    char header[32];
    if (cid2 == 0x33) {
        std::snprintf(header, sizeof header, "~%02X%02X%02X%02XE00201", unsigned(ver),
                      unsigned(address) & 0xFFu, unsigned(cid1), 0x33u);
        sendText = header;
    } else if (cid2 != -1) {
        std::snprintf(header, sizeof header, "~%02X%02X%02X%02X0000", unsigned(ver),
                      unsigned(address) & 0xFFu, unsigned(cid1), unsigned(cid2) & 0xFFu);
        sendText = header;
    }
    return SealAndWrite();
}

bool DVEquipment::SealAndWrite(bool purge) {
    // The send text holds the request with its CHKSUM, CR and a NUL.
    if (sendText.size() + TrailerChars + 1 > static_cast<std::size_t>(SendTextSize))
        return SetError(err::LengthOutOfRange);
    char trailer[8];
    std::snprintf(trailer, sizeof trailer, "%04X\r",
                  unsigned(CalcChecksum(sendText.data(), static_cast<int>(sendText.size()))));
    sendText += trailer;
    return WriteRequest(purge);
}

bool DVEquipment::WriteRequest(bool purge) {
    win::DWORD written = 0;
    const win::DWORD length = static_cast<win::DWORD>(sendText.size());
    const bool ok = CommWriteRequest(port, sendText.data(), length, &written,
                                     purge ? win::PURGE_TXCLEAR | win::PURGE_RXCLEAR : 0) != 0;
    // A frame cut short is as lost as one never sent.
    if (!ok || written != length) return SetError(err::SendFailed);
    CommViewLog(written, sendText.data(), 'W');
    return true;
}

bool DVEquipment::SendCommandData(int cid2, const std::uint8_t* bytes, int count) {
    if (count < 0 || count > MaxInfoBytes || (count > 0 && bytes == nullptr))
        return SetError(err::LengthOutOfRange);
    char header[16];
    std::snprintf(header, sizeof header, "~%02X%02X%02X%02X", unsigned(ver), unsigned(address) & 0xFFu,
                  unsigned(cid1), unsigned(cid2) & 0xFFu);
    sendText = header;
    sendText += LengthField(2 * count);
    sendText += BytesToHex(bytes, static_cast<std::size_t>(count));
    return SendCommand(-1);
}

// ---- slot 10 ------------------------------------------------------------------

bool DVEquipment::CheckAnswer(int length, bool checkRtn) {
    return CheckFrame(length, checkRtn, true, address);
}

bool DVEquipment::CheckAnswerFrom(int length, bool checkRtn, int expectedAddress) {
    return CheckFrame(length, checkRtn, true, expectedAddress);
}

bool DVEquipment::CheckFrame(int length, bool checkRtn, bool lengthFieldChecked, int expectedAddress) {
    if (expectedAddress < 0) expectedAddress = address;
    info = InfoView();
    if (length < 0) return RefuseAnswer(err::NoEnd);
    if (length == 0) return RefuseAnswer(err::NoAnswer);
    if (length > RecvBufferSize - 1) length = RecvBufferSize - 1;
    if (sendText == recvBuffer) return RefuseAnswer(err::ModemEcho);
    if (recvBuffer[0] != startChar) return RefuseAnswer(err::BadHeader);
    // Cut where this command's longest answer ends, and longer still: the
    // answer of another command.
    if (overLong) return RefuseAnswer(err::AnswerMismatch);

    // Integrity: the answer must hold its header and checksum before
    // anything in it is read, and as much INFO as its length field claims.
    const int infoPos = InfoPos();
    if (length < infoPos + TrailerChars) return RefuseAnswer(err::BadChecksum);
    const int sum = HexToInt(recvBuffer + length - 5, 4);
    if (sum != CalcChecksum(recvBuffer, length - 5)) return RefuseAnswer(err::BadChecksum);
    const int lengthValue = HexToInt(recvBuffer + LengthPos() + 1, LengthCheckDigits - 1);
    const int infoChars = !lengthFieldChecked ? length - infoPos - TrailerChars
                          : startChar == '$'  ? 2 * lengthValue
                                              : lengthValue;
    InfoView answer = InfoView::Of(recvBuffer, length, infoPos, infoChars, TrailerChars);
    if (!answer.valid()) return RefuseAnswer(err::BadChecksum);

    if (HexToByte(recvBuffer[addressPos], recvBuffer[addressPos + 1]) != expectedAddress)
        return RefuseAnswer(err::BadAddress);
    const int rtn = HexToByte(recvBuffer[returnCodePos], recvBuffer[returnCodePos + 1]);
    if (checkRtn && rtn != 0) return SetError(rtn);
    // Shape: the INFO must be that of an answer to this request's command,
    // and name the channel and count it asked for. A refusal carries no
    // values, whether or not its code is judged.
    const AnswerShape shape = ExpectedAnswer(RequestCommand());
    if (!shape.Fits(static_cast<int>(answer.size())) || !shape.Carries(answer.text(), RequestInfo()))
        return rtn != 0 ? SetError(rtn) : RefuseAnswer(err::AnswerMismatch);
    info = answer;
    return true;
}

AnswerShape DVEquipment::ExpectedAnswer(int) const {
    return AnswerShape::Any();
}

int DVEquipment::RequestCommand() const {
    const std::size_t at = static_cast<std::size_t>(returnCodePos);
    if (sendText.size() < at + 2 || sendText[0] != startChar ||
        !IsHexText(std::string_view(sendText).substr(at, 2)))
        return -1;
    return HexToByte(sendText[at], sendText[at + 1]);
}

std::string_view DVEquipment::RequestInfo() const {
    const std::size_t at = static_cast<std::size_t>(InfoPos());
    if (sendText.size() < at + TrailerChars) return {};
    return std::string_view(sendText).substr(at, sendText.size() - at - TrailerChars);
}

bool DVEquipment::RefuseAnswer(int code) {
    // A whole answer refused with nothing owed was this request's own: it
    // owes nothing (an answer that never came whole is owed by the receive).
    return SetError(code);
}

bool DVEquipment::SendUnanswered(int cid2, const std::uint8_t* bytes, int count) {
    if (!SendCommandData(cid2, bytes, count)) return false;
    // The device answers it all the same: that answer is owed.
    CommOweAnswer(port, TextLineAnswer, DefaultIdleTicks * WaitStepMs);
    return true;
}

// ---- slots 11..32 ---------------------------------------------------------------

float DVEquipment::DecodeFloat(std::string_view hex8) {
    return DecodeExpMantissa(hex8);
}
std::uint8_t DVEquipment::GetKind() {
    return kind;
}
bool DVEquipment::ReadSamples() {
    return NotSupported();
}
int DVEquipment::GetChannelCount() {
    return channelCount;
}
int DVEquipment::GetCurrentIndex() {
    return currentIndex;
}
bool DVEquipment::ReadQuantized() {
    return NotSupported();
}
bool DVEquipment::ReadDigital() {
    return NotSupported();
}
bool DVEquipment::ReadRaw() {
    return NotSupported();
}
bool DVEquipment::ReadAlarmStatus(std::uint8_t*, std::size_t) {
    return NotSupported();
}
bool DVEquipment::ReadChannelParams(int) {
    return NotSupported();
}
bool DVEquipment::WriteChannelParams(int) {
    return NotSupported();
}
bool DVEquipment::ReadClock(void*, std::size_t) {
    return NotSupported();
}
bool DVEquipment::SetClock(const void*, std::size_t) {
    return NotSupported();
}
ChannelRecord* DVEquipment::GetChannelRecord(int) {
    return nullptr;
}
SwitchRecord* DVEquipment::GetSwitchRecord(int) {
    return nullptr;
}

bool DVEquipment::ReadAllParams() {
    for (currentIndex = 0; currentIndex < channelCount; ++currentIndex)
        if (!ReadChannelParams(currentIndex) && !ReadChannelParams(currentIndex)) return false;
    return true;
}

bool DVEquipment::WriteAllParams() {
    for (currentIndex = 0; currentIndex < channelCount; ++currentIndex)
        if (!WriteChannelParams(currentIndex) && !WriteChannelParams(currentIndex)) return false;
    return true;
}

int DVEquipment::ReadHistory(int, int, int, HisDataRecord*, int) {
    NotSupported();
    return 0;
}

bool DVEquipment::ControlOutput(int, int, int) {
    return false;
}
bool DVEquipment::ReadProtocolVersion() {
    return NotSupported();
}
std::uint8_t DVEquipment::GetVer() {
    return ver;
}
void DVEquipment::SetVer(std::uint8_t value) {
    ver = value;
}

// ---- helpers ------------------------------------------------------------------

bool DVEquipment::Exchange(int cid2, bool checkRtn, int idleTicks) {
    if (!SendCommand(cid2)) return false;
    return CheckAnswer(ReceiveFrame(RecvBufferSize, idleTicks), checkRtn);
}

bool DVEquipment::ExchangeData(int cid2, const std::uint8_t* bytes, int count, bool checkRtn, int idleTicks) {
    if (!SendCommandData(cid2, bytes, count)) return false;
    return CheckAnswer(ReceiveFrame(RecvBufferSize, idleTicks), checkRtn);
}
