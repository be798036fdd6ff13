#include "devices/ZRU1.h"

#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/Config_ZRU.h"
#include "devices/TextBytes.h"
#include "platform/ui_hooks.h"
#include "platform/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

DVZRU1* ZRU1Device = nullptr;

namespace {

namespace fs = std::filesystem;

// The file part of a local path: what the unit knows the file by.
std::string FilePart(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path that names a file: absolute form, or "" when it cannot be resolved.
std::string ResolvePath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    if (ec || !full.has_filename()) return {};
    return full.string();
}

// Reads exactly count bytes at the current position (short only at the end).
bool ReadSome(int fd, std::uint8_t* out, std::size_t count, std::size_t& got) {
    got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, out + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// ---- ZRUFrame ----------------------------------------------------------------

std::uint16_t ZRUFrame::CalcChecksum(const std::uint8_t* frame) {
    std::uint16_t sum = 0;
    const std::size_t n = Len(frame) + 1u;
    for (std::size_t i = 0; i < n; ++i)
        sum = static_cast<std::uint16_t>(sum + frame[i]);
    return static_cast<std::uint16_t>(-sum);
}

void ZRUFrame::Seal(std::uint8_t* frame) {
    Put16(frame + ChecksumPtr(frame), CalcChecksum(frame));
}

namespace {
std::size_t BuildHeader(std::uint8_t* buf, std::uint8_t cmd, std::uint16_t address, std::size_t dataBytes) {
    buf[0] = ZRUFrame::Start;
    ZRUFrame::Put16(buf + 1, static_cast<std::uint16_t>(5 + dataBytes));
    ZRUFrame::Put16(buf + 3, address);
    buf[5] = cmd;
    return dataBytes + 8;
}
} // namespace

std::size_t ZRUFrame::BuildShort(std::uint8_t* buf, std::uint8_t cmd, std::uint16_t address) {
    std::size_t n = BuildHeader(buf, cmd, address, 0);
    Seal(buf);
    return n;
}

std::size_t ZRUFrame::BuildShortAddr(std::uint8_t* buf, std::uint8_t cmd, std::uint8_t unitAddress,
                                     std::uint8_t unitNo) {
    return BuildShort(buf, cmd, static_cast<std::uint16_t>(unitNo << 8 | unitAddress));
}

std::size_t ZRUFrame::BuildWithByte(std::uint8_t* buf, std::uint8_t cmd, std::uint16_t address,
                                    std::uint8_t byte) {
    std::size_t n = BuildHeader(buf, cmd, address, 1);
    buf[DataOffset] = byte;
    Seal(buf);
    return n;
}

std::size_t ZRUFrame::BuildWithName(std::uint8_t* buf, std::uint8_t cmd, std::uint16_t address,
                                    const std::uint8_t (&name)[NameField]) {
    std::size_t n = BuildHeader(buf, cmd, address, NameField);
    std::memcpy(buf + DataOffset, name, NameField);
    Seal(buf);
    return n;
}

std::size_t ZRUFrame::BuildBlock(std::uint8_t* buf, std::uint8_t cmd, std::uint16_t address) {
    std::size_t n = BuildHeader(buf, cmd, address, BlockFileBytes + 2);
    Seal(buf);
    return n;
}

void ZRUFrame::NameFieldPadded(std::string_view name, std::uint8_t (&field)[NameField]) {
    std::memset(field, ' ', NameField);
    std::memcpy(field, name.data(), std::min(name.size(), NameField));
}

void ZRUFrame::NameFieldZero(std::string_view name, std::uint8_t (&field)[NameField]) {
    std::memset(field, 0, NameField);
    std::memcpy(field, name.data(), std::min(name.size(), NameField));
}

// ---- DVZRU1: sending and receiving -------------------------------------------

DVZRU1::DVZRU1() : frame_(new std::uint8_t[FrameBufferBytes]()) {}
DVZRU1::~DVZRU1() = default;

std::string DVZRU1::GetErrorText() {
    if (errorCode >= 0 && errorCode < ErrorTextCount) return ErrorTexts[errorCode];
    return OtherErrorText;
}

std::string DVZRU1::GetTypeName() {
    return "ZRU-1";
}

bool DVZRU1::SendRaw(const std::uint8_t* bytes, std::uint32_t count) {
    win::DWORD written = 0;
    if (!CommWriteRequest(port, bytes, count, &written, win::PURGE_TXCLEAR | win::PURGE_RXCLEAR) ||
        written != count)
        return SetError(err::SendFailed);
    CommViewLog(written, bytes, 'W');
    return true;
}

namespace {

// A ZRU-1 frame owed to the line: from its start byte, as long as its LEN
// says (noise ahead of the start byte goes with it).
std::size_t ZruOwedFrame(const std::uint8_t* bytes, std::size_t held) {
    const void* at = std::memchr(bytes, ZRUFrame::Start, held);
    if (at == nullptr) return 0;
    const std::size_t k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - bytes);
    if (held < k + ZRUFrame::HeaderBytes) return 0;
    const std::size_t len = ZRUFrame::Len(bytes + k);
    // No frame is that long: the start byte was noise.
    if (len > ZRUFrame::MaxLen) return k + 1;
    return k + ZRUFrame::HeaderBytes + len;
}

constexpr LineAnswer ZruLineAnswer{'\0', DVZRU1::FrameBufferBytes - 1, ZruOwedFrame};

} // namespace

LineAnswer DVZRU1::OwedAnswer() {
    return ZruLineAnswer;
}

void DVZRU1::EndReceive(int result, int idleTicks, bool stopped) {
    if (result > 0) {
        CommNoteAnswerTaken();
        return;
    }
    // No whole answer came: the unit may still send it.
    CommOweAnswer(port != win::INVALID_HANDLE_VALUE ? port : lastPort_, ZruLineAnswer,
                  static_cast<unsigned>(std::max(idleTicks, 1)) * WaitStepMs, stopped);
}

// The body phase: reads what is queued behind the bytes held until at least
// total bytes are held (returns the number held) or idleTicks steps pass
// without a byte (returns -received), or the receive's time-out counted from
// the request has passed, whatever the line carries. Never stores past the
// buffer, keeping one byte for the terminating zero. payOwed: the bytes held
// are not yet known to be this request's, and owed frames come first.
int DVZRU1::ReceiveBody(int received, int total, int& idle, int idleTicks, const ReceiveDeadline& deadline,
                        bool payOwed) {
    std::uint8_t* buf = frame_.get();
    const int room = static_cast<int>(FrameBufferBytes) - 1;
    if (received >= total) {
        CommViewLog(static_cast<std::uint32_t>(received), buf, 'R');
        return received;
    }
    while (true) {
        // Detached by the reset item, or the link went down: nothing more
        // can come.
        if (port == win::INVALID_HANDLE_VALUE || CommChannelGone(port)) {
            stopped_ = true;
            return -received;
        }
        win::COMSTAT stat;
        win::DWORD errors = 0;
        win::DWORD queued = CommClearCommError(port, &errors, &stat) ? stat.cbInQue : 0;
        win::DWORD want = std::min<win::DWORD>(queued, static_cast<win::DWORD>(room - received));
        win::DWORD got = 0;
        if (want > 0 && CommReadFile(port, buf + received, want, &got, nullptr) && got > 0) {
            const int before = received;
            received += static_cast<int>(got);
            buf[received] = 0;
            if (payOwed) received = static_cast<int>(CommPayOwed(buf, static_cast<std::size_t>(received)));
            if (received > before) idle = 0;
            if (received >= total) {
                CommViewLog(static_cast<std::uint32_t>(received), buf, 'R');
                return received;
            }
        } else {
            CommWaitForInput(port, WaitStepMs);
        }
        if (++idle >= idleTicks || deadline.Passed(static_cast<std::size_t>(received))) {
            if (received > 0) CommViewLog(static_cast<std::uint32_t>(received), buf, 'R');
            return -received;
        }
    }
}

int DVZRU1::ReceiveFrame(int idleTicks) {
    std::uint8_t* buf = frame_.get();
    buf[0] = 0;
    int idle = 0;
    stopped_ = false;
    lastPort_ = port;
    const ReceiveDeadline deadline(port, static_cast<unsigned>(std::max(idleTicks, 1)) * WaitStepMs);
    // Header phase: a start byte and the two LEN bytes; anything before the
    // start byte is line noise and dropped, and frames the line still owes
    // are paid and dropped first. What is queued is taken at once, so each
    // wait is for bytes still to come.
    const int room = static_cast<int>(FrameBufferBytes) - 1;
    int held = 0;
    bool header = false;
    while (idle < idleTicks && !deadline.Passed(0)) {
        // Detached by the reset item, or the link went down: nothing more can come.
        if (port == win::INVALID_HANDLE_VALUE || CommChannelGone(port)) {
            stopped_ = true;
            break;
        }
        win::COMSTAT stat;
        win::DWORD errors = 0;
        const win::DWORD queued = CommClearCommError(port, &errors, &stat) ? stat.cbInQue : 0;
        // With nothing owed only the header is taken here, so the body
        // phase reads the frame and nothing behind it.
        const int need = CommOwedAnswers() > 0 ? room - held : static_cast<int>(ZRUFrame::HeaderBytes) - held;
        const win::DWORD want = std::min<win::DWORD>(queued, static_cast<win::DWORD>(std::max(need, 0)));
        win::DWORD got = 0;
        if (want > 0 && CommReadFile(port, buf + held, want, &got, nullptr) && got > 0) {
            held += static_cast<int>(std::min(got, want));
            buf[held] = 0;
            held = static_cast<int>(CommPayOwed(buf, static_cast<std::size_t>(held)));
            const void* start = std::memchr(buf, ZRUFrame::Start, static_cast<std::size_t>(held));
            const int noise =
                start == nullptr ? held : static_cast<int>(static_cast<const std::uint8_t*>(start) - buf);
            if (noise > 0) {
                std::memmove(buf, buf + noise, static_cast<std::size_t>(held - noise));
                held -= noise;
                buf[held] = 0;
            }
            if (held >= static_cast<int>(ZRUFrame::HeaderBytes)) {
                if (ZRUFrame::Len(buf) > ZRUFrame::MaxLen) {
                    CommViewLog(3, buf, 'R');
                    return -3;
                }
                header = true;
                break;
            }
        }
        CommWaitForInput(port, WaitStepMs);
        ++idle;
    }
    if (!header) {
        EndReceive(0, idleTicks, stopped_);
        return 0;
    }
    const int total = ZRUFrame::Len(buf) + 3;
    if (total <= 3) {
        CommViewLog(3, buf, 'R');
        EndReceive(total, idleTicks, false);
        return total;
    }
    int r = ReceiveBody(std::min(held, total), total, idle, idleTicks, deadline, false);
    EndReceive(r, idleTicks, stopped_);
    return r > 0 ? total : r; // bytes after the frame are not part of it
}

int DVZRU1::ReceiveCount(int count, int idleTicks) {
    frame_[0] = 0;
    int idle = 0;
    stopped_ = false;
    lastPort_ = port;
    count = std::clamp(count, 1, static_cast<int>(FrameBufferBytes) - 1);
    const ReceiveDeadline deadline(port, static_cast<unsigned>(std::max(idleTicks, 1)) * WaitStepMs);
    const int r = ReceiveBody(0, count, idle, idleTicks, deadline, true);
    EndReceive(r, idleTicks, stopped_);
    return r;
}

// ---- answer checks -------------------------------------------------------------

bool DVZRU1::CheckFrame(int length, std::uint8_t expectedCmd, int mode, bool sampling) {
    const std::uint8_t* buf = frame_.get();
    if (length == 0) return SetError(err::NoAnswer);
    if (length < static_cast<int>(ZRUFrame::ShortBytes)) return SetError(err::NoEnd);
    if (buf[0] != ZRUFrame::Start) return SetError(err::BadHeader);
    if (!sampling && mode != CheckResultOnly && ZRUFrame::Addr(buf) != Address16())
        return SetError(err::BadAddress);
    if (sampling && ZRUFrame::Cmd(buf) == SampleFailed) return SetError(err::GuxSampleFailed);
    if (ZRUFrame::Cmd(buf) != expectedCmd) return SetError(err::BadReplyCommand);
    // The frame must lie within what arrived, and hold the result byte it is
    // checked for, before its checksum or DATA is read.
    const int len = ZRUFrame::Len(buf);
    const bool needsResult = mode != CheckAddressOnly;
    if (len < (needsResult ? 6 : 5) || len + 3 > length) return SetError(err::NoEnd);
    if (ZRUFrame::Get16(buf + ZRUFrame::ChecksumPtr(buf)) != ZRUFrame::CalcChecksum(buf))
        return SetError(err::BadChecksum);
    if (needsResult && buf[ZRUFrame::DataOffset] == 0) return SetError(err::ZruRefused);
    return true;
}

bool DVZRU1::CheckAnswer(int length, std::uint8_t expectedCmd, int mode) {
    return CheckFrame(length, expectedCmd, mode, false);
}

bool DVZRU1::CheckSampleAnswer(int length, std::uint8_t expectedCmd, int mode) {
    return CheckFrame(length, expectedCmd, mode, true);
}

// ---- simple commands -------------------------------------------------------------

bool DVZRU1::SendShortCommand(std::uint8_t cmd) {
    ZRUFrame::BuildShort(frame_.get(), cmd, Address16());
    return SendRaw(frame_.get(), ZRUFrame::ShortBytes);
}

bool DVZRU1::SendEquipCommand(std::uint8_t cmd, int equipment) {
    const auto& eq = ZRUConfig.equipments.at(static_cast<std::size_t>(equipment));
    ZRUFrame::BuildShortAddr(frame_.get(), cmd, static_cast<std::uint8_t>(address),
                             static_cast<std::uint8_t>(eq.unitNo));
    return SendRaw(frame_.get(), ZRUFrame::ShortBytes);
}

bool DVZRU1::SimpleCommand(std::uint8_t cmd, int mode) {
    // A failed write is reported at once (23), not as a missing answer.
    if (!SendShortCommand(cmd)) return false;
    int length = ReceiveCount(static_cast<int>(ZRUFrame::ByteBytes), CountIdleTicks);
    return CheckAnswer(length, cmd | AnswerBit, mode);
}

bool DVZRU1::Reset() {
    return SimpleCommand(CmdReset, CheckAddressAndResult);
}
bool DVZRU1::Connect() {
    return SimpleCommand(CmdContact, CheckAddressAndResult);
}
bool DVZRU1::ClearFiles() {
    return SimpleCommand(CmdDeleteAll, CheckAddressAndResult);
}

bool DVZRU1::ReadInfo(std::uint32_t& version, std::uint32_t& freeBytes, std::uint32_t& seconds,
                      std::uint16_t& id) {
    constexpr int InfoAnswerBytes = 22;
    if (!SendShortCommand(CmdInfo)) return false;
    int length = ReceiveCount(InfoAnswerBytes, CountIdleTicks);
    // The information answer has no result byte: its first DATA byte is the
    // low byte of the version, which may well be 0.
    if (!CheckAnswer(length, CmdInfo | AnswerBit, CheckAddressOnly)) return false;
    const std::uint8_t* d = frame_.get() + ZRUFrame::DataOffset;
    if (ZRUFrame::Len(frame_.get()) < 5 + 14) return SetError(err::NoEnd);
    version = ZRUFrame::Get32(d);
    freeBytes = ZRUFrame::Get32(d + 4);
    seconds = ZRUFrame::Get32(d + 8);
    id = ZRUFrame::Get16(d + 12);
    return true;
}

int DVZRU1::SearchAddress(int first, int end) {
    constexpr int AddressLimit = 512;
    if (first > AddressLimit) return -1;
    end = std::min(end, AddressLimit);
    first = std::max(first, 0);
    CommPayAndPurge(port, win::PURGE_TXCLEAR | win::PURGE_RXCLEAR);
    for (int a = first; a < end; ++a) {
        ZRUFrame::BuildShort(frame_.get(), CmdContact, static_cast<std::uint16_t>(a));
        // Let the previous frame leave the port before the next one, but
        // never wait on a port that does not drain.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DrainLimitMs);
        while (true) {
            win::COMSTAT stat;
            win::DWORD errors = 0;
            if (!CommClearCommError(port, &errors, &stat) || stat.cbOutQue == 0) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                SetError(err::SendFailed);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        win::DWORD written = 0;
        if (!CommWriteRequest(port, frame_.get(), ZRUFrame::ShortBytes, &written, 0) ||
            written != ZRUFrame::ShortBytes) {
            SetError(err::SendFailed);
            return -1;
        }
        CommViewLog(written, frame_.get(), 'W');
    }
    int length = ReceiveCount(static_cast<int>(ZRUFrame::ByteBytes), CountIdleTicks);
    if (!CheckAnswer(length, CmdContact | AnswerBit, CheckResultOnly)) return -1;
    return ZRUFrame::Addr(frame_.get());
}

bool DVZRU1::DeleteFile(const std::string& name) {
    if (ResolvePath(name).empty()) return SetError(err::PathNotFound);
    std::uint8_t field[ZRUFrame::NameField];
    ZRUFrame::NameFieldZero(FilePart(name), field);
    ZRUFrame::BuildWithName(frame_.get(), CmdDeleteOne, Address16(), field);
    if (!SendRaw(frame_.get(), ZRUFrame::NameBytes)) return false;
    // The unit answers only after it has removed the file; the window stays
    // live meanwhile.
    DelayWithMessages(DeletePauseMs);
    int length = ReceiveCount(static_cast<int>(ZRUFrame::ByteBytes), CountIdleTicks);
    return CheckAnswer(length, CmdDeleteOne | AnswerBit, CheckAddressAndResult);
}

// ---- file list -------------------------------------------------------------------

const std::uint8_t* DVZRU1::ListFiles() {
    if (!SendShortCommand(CmdList)) return nullptr;
    int length = ReceiveFrame(FrameIdleTicks);
    if (!CheckAnswer(length, CmdList | AnswerBit, CheckAddressOnly)) return nullptr;
    if (ZRUFrame::Len(frame_.get()) < 6) {
        SetError(err::NoEnd); // not even the count byte
        return nullptr;
    }
    return frame_.get() + ZRUFrame::DataOffset;
}

bool DVZRU1::ListFiles(ZRUFileList& list) {
    const std::uint8_t* data = ListFiles();
    if (data == nullptr) return false;
    list.count = static_cast<std::int8_t>(data[0]);
    list.entries.clear();
    const std::size_t held = (ZRUFrame::Len(frame_.get()) - 6u) / ZRUFrame::ListEntryBytes;
    const std::size_t rows = std::min<std::size_t>(held, static_cast<std::size_t>(std::max(list.count, 0)));
    for (std::size_t i = 0; i < rows; ++i) {
        const std::uint8_t* e = data + 1 + i * ZRUFrame::ListEntryBytes;
        const char* name = reinterpret_cast<const char*>(e + ZRUFrame::ListNameOffset);
        std::size_t n = 0;
        while (n < ZRUFrame::ListNameBytes && name[n] != 0)
            ++n;
        list.entries.push_back({std::string(name, n), ZRUFrame::Get32(e + ZRUFrame::ListLengthOffset)});
    }
    return true;
}

// ---- file transfer ---------------------------------------------------------------

bool DVZRU1::SendFile(const std::string& path, std::string_view unitName) {
    fileFailure_ = {};
    const std::string full = ResolvePath(path);
    if (full.empty()) return SetError(err::PathNotFound);
    // Opened without blocking: a named pipe with no writer (or a device)
    // would hold the window until something wrote into it. Only an ordinary
    // file is sent; anything else is refused before the first frame, with
    // its cause.
    fileFailure_.path = path;
    int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fileFailure_.step = files::FileStep::Open;
        fileFailure_.error = errno;
        return SetError(err::PathNotFound);
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fileFailure_.step = S_ISDIR(st.st_mode) ? files::FileStep::Open : files::FileStep::NotRegular;
        fileFailure_.error = S_ISDIR(st.st_mode) ? EISDIR : 0;
        return SetError(err::PathNotFound);
    }
    fileFailure_ = {};
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t blocks = (size + ZRUFrame::BlockFileBytes - 1) / ZRUFrame::BlockFileBytes;

    std::uint8_t field[ZRUFrame::NameField];
    ZRUFrame::NameFieldZero(unitName, field);
    ZRUFrame::BuildWithName(frame_.get(), CmdSendBegin, Address16(), field);
    if (!SendRaw(frame_.get(), ZRUFrame::NameBytes)) return false;
    int length = ReceiveCount(static_cast<int>(ZRUFrame::ByteBytes), CountIdleTicks);
    if (!CheckAnswer(length, CmdSendBegin | AnswerBit, CheckAddressAndResult)) return false;

    std::uint8_t toggle = 0;
    int failures = 0;
    std::uint64_t offset = 0;
    std::uint8_t* buf = frame_.get();
    while (blocks > 0 && failures < 2) {
        --blocks;
        const std::uint8_t more = blocks > 0 ? 1 : 0;
        std::memset(buf, 0, ZRUFrame::BlockBytes); // the last block's filler is zero
        buf[ZRUFrame::DataOffset] = toggle;
        buf[ZRUFrame::DataOffset + 1] = more;
        std::size_t got = 0;
        if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ||
            !ReadSome(fd, buf + ZRUFrame::DataOffset + 2, ZRUFrame::BlockFileBytes, got))
            return SetError(err::PathNotFound);
        ZRUFrame::BuildBlock(buf, CmdBlockToUnit, Address16());
        // A short block carries only the bytes read; the frame still goes out 970 bytes long.
        ZRUFrame::Put16(buf + 1, static_cast<std::uint16_t>(7 + got));
        std::memset(buf + 8 + got, 0, ZRUFrame::BlockBytes - 8 - got);
        ZRUFrame::Seal(buf);
        if (!SendRaw(buf, ZRUFrame::BlockBytes)) return false;
        length = ReceiveCount(10, CountIdleTicks);
        bool accepted = false;
        if (CheckAnswer(length, CmdBlockToUnit | AnswerBit, CheckAddressOnly)) {
            if (ZRUFrame::Len(buf) < 7) {
                SetError(err::NoEnd); // no toggle echo and accepted byte
            } else if (buf[ZRUFrame::DataOffset] == toggle && buf[ZRUFrame::DataOffset + 1] != 0) {
                accepted = true;
            } else {
                SetError(err::ZruRefused); // refused, or the answer is for another block
            }
        }
        if (accepted) {
            toggle = static_cast<std::uint8_t>(1 - toggle);
            failures = 0;
            offset += got;
        } else {
            // The same block goes out again with the same toggle.
            ++blocks;
            ++failures;
        }
    }
    return failures < 2;
}

bool DVZRU1::FetchInto(const std::string& target, const std::uint8_t (&name)[ZRUFrame::NameField],
                       std::size_t maxBytes) {
    ZRUFrame::BuildWithName(frame_.get(), CmdFetchBegin, Address16(), name);
    if (!SendRaw(frame_.get(), ZRUFrame::NameBytes)) return false;
    int length = ReceiveCount(static_cast<int>(ZRUFrame::ByteBytes), CountIdleTicks);
    if (!CheckAnswer(length, CmdFetchBegin | AnswerBit, CheckAddressAndResult)) return false;

    // Written whole: a failed fetch leaves an existing file as it was.
    files::WholeFileWriter out(target);
    out.SetLimit(maxBytes);
    if (!out.ok()) {
        fileFailure_ = out.failure();
        return SetError(err::CannotCreateFile);
    }
    std::uint8_t toggle = 0, more = 1;
    int failures = 0;
    std::uint8_t* buf = frame_.get();
    while (more == 1 && failures < 2) {
        ZRUFrame::BuildWithByte(buf, CmdBlockFromUnit, Address16(), toggle);
        if (!SendRaw(buf, ZRUFrame::ByteBytes)) return false;
        length = ReceiveFrame(FrameIdleTicks);
        bool good = CheckAnswer(length, CmdBlockFromUnit | AnswerBit, CheckAddressOnly);
        // A block without its toggle echo and more byte is a failed exchange.
        if (good && ZRUFrame::Len(buf) < 7) good = SetError(err::NoEnd);
        if (good && buf[ZRUFrame::DataOffset] != toggle) good = SetError(err::ZruRefused); // another block
        if (!good) {
            ++failures; // ask for the same block again
            continue;
        }
        more = buf[ZRUFrame::DataOffset + 1];
        const std::size_t bytes = ZRUFrame::Len(buf) - 7u;
        if (!out.Write(buf + ZRUFrame::DataOffset + 2, bytes)) {
            fileFailure_ = out.failure();
            return SetError(err::CannotCreateFile);
        }
        toggle = static_cast<std::uint8_t>(1 - toggle);
        failures = 0;
    }
    if (failures >= 2) return false;
    if (!out.Commit()) {
        fileFailure_ = out.failure();
        return SetError(err::CannotCreateFile);
    }
    return true;
}

bool DVZRU1::ReceiveFile(const std::string& path) {
    fileFailure_ = {};
    const std::string full = ResolvePath(path);
    if (full.empty()) return SetError(err::PathNotFound);
    std::uint8_t field[ZRUFrame::NameField];
    ZRUFrame::NameFieldPadded(FilePart(full), field);
    return FetchInto(full, field);
}

bool DVZRU1::ReceiveFileAs(const std::string& path, std::string_view unitName, std::size_t maxBytes) {
    fileFailure_ = {};
    const std::string full = ResolvePath(path);
    if (full.empty()) return SetError(err::PathNotFound);
    std::uint8_t field[ZRUFrame::NameField];
    ZRUFrame::NameFieldPadded(unitName, field);
    return FetchInto(full, field, maxBytes);
}

bool DVZRU1::IsSafeLocalName(std::string_view name) {
    if (name.empty() || name.size() > LocalNameMax || name == "." || name == "..") return false;
    if (!IsWholeUtf8(name)) return false; // never raw device bytes
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
        // U+0080..U+009F, the second set of control characters.
        if (c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) return false;
    }
    return true;
}

bool DVZRU1::ReceiveFile(const std::string& folder, const std::string& localName, std::string_view unitName) {
    fileFailure_ = {};
    if (!IsSafeLocalName(localName)) return SetError(err::CannotCreateFile);
    const std::string dir = ResolvePath(folder.empty() ? std::string(".") : folder);
    if (dir.empty()) return SetError(err::PathNotFound);
    std::uint8_t field[ZRUFrame::NameField];
    ZRUFrame::NameFieldPadded(unitName, field);
    return FetchInto((fs::path(dir) / localName).string(), field);
}

// ---- factory reset -------------------------------------------------------------------

DVZRU1::FactoryProbe DVZRU1::WaitForFactoryStart(const std::function<bool(int left)>& probing,
                                                 const std::function<bool()>& stillWanted) {
    static const char probe[] = "~~~~~";
    constexpr win::DWORD ProbeBytes = 5;
    CommPayAndPurge(port, win::PURGE_TXCLEAR | win::PURGE_RXCLEAR);
    // The unit restarts at its factory rate.
    win::DCB dcb;
    CommGetCommState(port, &dcb);
    dcb.BaudRate = 9600;
    CommSetCommState(port, &dcb);
    int counter = FactoryProbeCount;
    while (--counter != 0) {
        if (probing && !probing(counter)) return FactoryProbe::Stopped;
        win::DWORD written = 0;
        CommWriteRequest(port, probe, ProbeBytes, &written, 0);
        CommViewLog(ProbeBytes, probe, 'W');
        CommWaitForInput(port, FactoryProbeStepMs);
        if (stillWanted && !stillWanted()) return FactoryProbe::Stopped;
        win::DWORD errors = 0;
        win::COMSTAT stat{};
        if (CommClearCommError(port, &errors, &stat) && stat.cbInQue >= ProbeBytes) {
            std::uint8_t answer[ProbeBytes] = {};
            win::DWORD got = 0;
            CommReadFile(port, answer, ProbeBytes, &got, nullptr);
            got = std::min(got, ProbeBytes);
            CommViewLog(got, answer, 'R');
            if (std::count(answer, answer + got, FactoryReadyByte) >= 4) return FactoryProbe::Ready;
        }
        DelayWithMessages(FactoryProbeStepMs);
    }
    return FactoryProbe::NoAnswer;
}

// ---- sampling ----------------------------------------------------------------------

bool DVZRU1::SampleEquipments(const ZRUSampleCallback& callback, std::uint32_t context) {
    int failed = 0;
    const int count = ZRUConfig.EquipCount();
    const int total = ZRUConfig.SignalTotal();
    for (int e = 0; e < count; ++e) {
        const ZRUEquipRecord& eq = ZRUConfig.equipments[static_cast<std::size_t>(e)];
        bool good = SendEquipCommand(CmdSample, e);
        int length = 0;
        if (good) {
            length = ReceiveFrame(FrameIdleTicks);
            good = CheckSampleAnswer(length, CmdSample | AnswerBit, CheckAddressOnly);
        }
        if (!good) {
            ++failed;
            for (int s = eq.firstSignal; s < eq.firstSignal + eq.signalCount && s < total; ++s) {
                std::lock_guard<std::mutex> lock(ZRUConfig.SignalMutex);
                ZRUConfig.signalTable[static_cast<std::size_t>(s)].state = 0;
            }
            continue;
        }
        const int values = (static_cast<int>(ZRUFrame::Len(frame_.get())) - 5) / 4;
        const int n = std::min(values, eq.signalCount);
        for (int k = 0; k < n && eq.firstSignal + k < total; ++k)
            if (callback) callback(eq.firstSignal + k, frame_.get() + ZRUFrame::DataOffset + 4 * k, context);
    }
    return failed == 0;
}

bool DVZRU1::SampleAll(const ZRUSampleCallback& callback, std::uint32_t context) {
    return SampleEquipments(callback, context);
}
