// The handle table, plain files and the small helpers of the stand-in.
#include "platform/handle_table.h"
#include "platform/ui_hooks.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace win {
namespace {

// Each thread keeps its own last error, so a failure on a worker thread never shows up in
// GetLastError on another.
thread_local DWORD lastError = 0;

// Descriptors 0 to 2 must stay taken, or the first port opened by a program
// started with a closed stdin would land on descriptor 0.
void ReserveStandardDescriptors() {
    // Descriptors are checked from 0 upward because open returns the lowest free number. With 0
    // closed, /dev/null lands on 0 itself and is kept as is. Only when a lower one was free does
    // dup2 move it to fd and the extra copy get closed.
    for (int fd = 0; fd <= 2; ++fd) {
        // fcntl fails with EBADF only for a closed descriptor. An open one, or any other failure,
        // leaves that slot alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", O_RDWR);
        if (null < 0) return;
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

// The table is built on first use, so constructing it is what reserves descriptors 0 to 2.
// Anything that must open a descriptor touches table() first.
struct Table {
    Table() { ReserveStandardDescriptors(); }
    std::mutex mutex;
    std::map<HANDLE, detail::EntryPtr> entries;
    HANDLE next = 1; // ids count up from 1 and are never handed out twice
};

// A function-local static, so the table and its reservation exist before the first handle is
// added, whatever the order of static initialisation.
Table& table() {
    static Table t;
    return t;
}

std::mutex comMapMutex;
// Port overrides set by MapComPort, read by ComDevicePath. Both take comMapMutex.
std::map<int, std::string>& comMap() {
    static std::map<int, std::string> m;
    return m;
}

// Maps the access and disposition pair to open flags. For example, GENERIC_READ|GENERIC_WRITE with
// CREATE_ALWAYS gives O_RDWR|O_CREAT|O_TRUNC|O_CLOEXEC, and access 0 gives O_RDONLY. *ok is false
// for an unknown disposition and for truncation without write access, and CreateFile then fails
// with EINVAL.
int OpenFlags(DWORD access, DWORD disposition, bool* ok) {
    *ok = true;
    int flags = O_CLOEXEC;
    bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
    flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS:
        return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING:
        return flags;
    case OPEN_ALWAYS:
        return flags | O_CREAT;
    case TRUNCATE_EXISTING:
        if (!write) *ok = false; // truncating needs write access
        return flags | O_TRUNC;
    default:
        *ok = false;
        return flags;
    }
}

} // namespace

namespace detail {

// Entries are shared, so the descriptor closes only when the last holder drops the entry: the
// table, a Lookup copy or a DescriptorHold. Removal from the table alone does not close it.
HandleEntry::~HandleEntry() {
    if (fd >= 0) ::close(fd);
}

// The id comes from a counter bumped under the lock, so two threads never get the same id, and a
// closed id is never given to a new entry.
HANDLE AddHandle(int fd, HandleKind kind, const DCB* dcb) {
    auto entry = std::make_shared<HandleEntry>(fd, kind);
    if (dcb) entry->dcb = *dcb;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    HANDLE id = t.next++;
    t.entries.emplace(id, std::move(entry));
    return id;
}

// Returns a shared copy, which keeps the descriptor open for as long as the caller keeps it. A
// miss sets EBADF. A hit leaves the last error for the caller to set.
EntryPtr Lookup(HANDLE h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(h);
    if (it == t.entries.end()) {
        SetLastError(EBADF);
        return nullptr;
    }
    return it->second;
}

// Takes the entry out of the table, so later lookups of the id fail with EBADF. The descriptor
// lives on until the returned pointer and any other copies are gone.
EntryPtr Remove(HANDLE h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(h);
    if (it == t.entries.end()) {
        SetLastError(EBADF);
        return nullptr;
    }
    EntryPtr e = std::move(it->second);
    t.entries.erase(it);
    return e;
}

// Accepts "\\.\COM" in any letter case, then 1 to 255 with no leading zero. "\\.\com3" gives 3,
// while "COM0", "COM256" and "COM3x" give 0. Checking n > 255 before each multiply keeps n below
// 2560, so a long digit string cannot overflow.
int ComPortNumber(const char* name) {
    if (!name || std::strncmp(name, "\\\\.\\", 4) != 0) return 0;
    const char* p = name + 4;
    if ((p[0] != 'C' && p[0] != 'c') || (p[1] != 'O' && p[1] != 'o') || (p[2] != 'M' && p[2] != 'm'))
        return 0;
    p += 3;
    if (*p < '1' || *p > '9') return 0;
    int n = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9' || n > 255) return 0;
        n = n * 10 + (*p - '0');
    }
    return n <= 255 ? n : 0;
}

} // namespace detail

using namespace detail;

DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD error) {
    lastError = error;
}

// The "\\.\" prefix sends the name to the serial side. A prefixed name that is not a valid COM
// port fails with ENOENT and is never tried as a file path.
HANDLE CreateFile(const char* name, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                  HANDLE templateFile) {
    if (!name || !*name) return Fail(ENOENT, INVALID_HANDLE_VALUE);
    if (std::strncmp(name, "\\\\.\\", 4) == 0) {
        int port = ComPortNumber(name);
        if (port == 0) return Fail(ENOENT, INVALID_HANDLE_VALUE);
        return SerialOpen(port);
    }
    table(); // standard descriptors first
    bool ok = false;
    int oflags = OpenFlags(access, disposition, &ok);
    if (!ok) return Fail(EINVAL, INVALID_HANDLE_VALUE);
    int fd = ::open(name, oflags, 0644);
    if (fd < 0) return Fail(errno, INVALID_HANDLE_VALUE);
    struct stat st {};
    // open succeeds on a folder opened read-only, so fstat is what refuses it, and the descriptor
    // is closed first.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Fail(EISDIR, INVALID_HANDLE_VALUE);
    }
    return Ok(AddHandle(fd, HandleKind::File));
}

// *countRead is zeroed before any check, so a caller that reads it after a failure sees 0, or the
// bytes already read for a file.
BOOL ReadFile(HANDLE h, void* buffer, DWORD count, DWORD* countRead, void* overlapped) {
    if (countRead) *countRead = 0;
    EntryPtr e = Lookup(h);
    if (!e) return FALSE;
    if (count > 0 && !buffer) return Fail(EFAULT, FALSE);
    switch (e->kind) {
    case HandleKind::Serial:
        return SerialRead(*e, buffer, count, countRead);
    // A socket read is one recv and may return fewer bytes than asked. A count of 0 means the peer
    // has closed.
    case HandleKind::Socket: {
        if (count == 0) return Ok(TRUE);
        ssize_t n;
        do
            n = ::recv(e->fd, buffer, count, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0) return Fail(errno, FALSE);
        if (countRead) *countRead = static_cast<DWORD>(n);
        return Ok(TRUE);
    }
    // A plain file is read in a loop until count bytes or end of file. Interrupted reads are
    // retried, and an error still reports the bytes read before it.
    default: {
        DWORD got = 0;
        auto* p = static_cast<char*>(buffer);
        while (got < count) {
            ssize_t n = ::read(e->fd, p + got, count - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                if (countRead) *countRead = got;
                return Fail(errno, FALSE);
            }
            if (n == 0) break; // end of file
            got += static_cast<DWORD>(n);
        }
        if (countRead) *countRead = got;
        return Ok(TRUE);
    }
    }
}

BOOL WriteFile(HANDLE h, const void* data, DWORD count, DWORD* countWritten, void* overlapped) {
    if (countWritten) *countWritten = 0;
    EntryPtr e = Lookup(h);
    if (!e) return FALSE;
    if (count > 0 && !data) return Fail(EFAULT, FALSE);
    // The witness runs for serial and socket handles only, before any byte is sent, so a test sees
    // every request on the line.
    if (e->kind != HandleKind::File) WitnessLineWrite();
    if (e->kind == HandleKind::Serial) return SerialWrite(*e, data, count, countWritten);
    DWORD done = 0;
    const auto* p = static_cast<const char*>(data);
    while (done < count) {
        ssize_t n = e->kind == HandleKind::Socket ? ::send(e->fd, p + done, count - done, MSG_NOSIGNAL)
                                                  : ::write(e->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 bytes would loop forever, so it is reported as EIO along with the
        // count already written.
        if (n <= 0) {
            if (countWritten) *countWritten = done;
            return Fail(n < 0 ? errno : EIO, FALSE);
        }
        done += static_cast<DWORD>(n);
    }
    if (countWritten) *countWritten = done;
    return Ok(TRUE);
}

namespace {
std::mutex witnessMutex;
std::function<void()> lineWriteWitness;
} // namespace

void SetLineWriteWitness(std::function<void()> witness) {
    std::lock_guard lock(witnessMutex);
    lineWriteWitness = std::move(witness);
}

// The witness is copied under the lock and called outside it, so a witness that itself calls
// SetLineWriteWitness or writes to a line does not deadlock on witnessMutex.
void WitnessLineWrite() {
    std::function<void()> witness;
    {
        std::lock_guard lock(witnessMutex);
        witness = lineWriteWitness;
    }
    if (witness) witness();
}

// use_count above 1 means another thread still holds the entry through Lookup or HoldDescriptor.
// The descriptor itself closes when that holder lets go.
BOOL CloseHandle(HANDLE h) {
    EntryPtr e = Remove(h);
    if (!e) return FALSE;
    if (e->kind == HandleKind::Serial) SerialRelease(*e);
    // A call blocked in recv on another thread would keep the socket alive
    // until its time-out; shutting it down wakes that call now.
    if (e->kind == HandleKind::Socket && e.use_count() > 1) ::shutdown(e->fd, SHUT_RDWR);
    return Ok(TRUE);
}

// Returns the low 32 bits and puts the high ones in *high. A 5 GiB file (0x140000000) gives high 1
// and low 0x40000000. With high null, only the low part is returned.
DWORD GetFileSize(HANDLE h, DWORD* high) {
    EntryPtr e = Lookup(h);
    if (!e) return INVALID_FILE_SIZE;
    struct stat st {};
    if (fstat(e->fd, &st) != 0) return Fail(errno, INVALID_FILE_SIZE);
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (high) *high = static_cast<DWORD>(size >> 32);
    return Ok(static_cast<DWORD>(size));
}

DWORD SetFilePointer(HANDLE h, std::int32_t distance, std::int32_t* distanceHigh, DWORD method) {
    EntryPtr e = Lookup(h);
    if (!e) return INVALID_SET_FILE_POINTER;
    if (e->kind != HandleKind::File) return Fail(ESPIPE, INVALID_SET_FILE_POINTER);
    // With distanceHigh, the two halves form one 64-bit offset: high -1 and distance -10 give -10.
    // Without it, the 32-bit distance is sign-extended.
    std::int64_t offset =
        distanceHigh ? static_cast<std::int64_t>(
                           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                           static_cast<std::uint32_t>(distance))
                     : distance;
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) return Fail(EINVAL, INVALID_SET_FILE_POINTER);
    off_t pos = ::lseek(e->fd, static_cast<off_t>(offset), whence);
    if (pos < 0) return Fail(errno, INVALID_SET_FILE_POINTER);
    auto upos = static_cast<std::uint64_t>(pos);
    if (distanceHigh) *distanceHigh = static_cast<std::int32_t>(upos >> 32);
    return Ok(static_cast<DWORD>(upos));
}

// A relative name is joined to the working directory first, and "." and ".." are then removed by
// text, with ".." above the root dropped. From /home/u, "a/../b/c.cfg" gives "/home/u/b/c.cfg"
// with filePart at "c.cfg". "b/" gives "/home/u/b/" with filePart at its end.
DWORD GetFullPathName(const char* name, std::string& fullPath, std::size_t* filePart) {
    if (!name || !*name) return Fail(EINVAL, DWORD{0});
    std::string path;
    if (name[0] != '/') {
        std::vector<char> cwd(PATH_MAX);
        if (!::getcwd(cwd.data(), cwd.size())) return Fail(errno, DWORD{0});
        path = cwd.data();
        path += '/';
    }
    path += name;
    // Resolve "." and ".." by the text alone, as the name need not exist.
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Using <= keeps the last piece after the final slash. That piece is empty when the path ends
    // in '/'.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string result;
    for (const auto& p : parts)
        result += "/" + p;
    // A path ending in a slash, ".", ".." or resolving to the root names a folder. It gets a
    // trailing '/' and an empty file part.
    bool endsInFolder = path.back() == '/' || parts.empty() || path.ends_with("/.") || path.ends_with("/..");
    if (result.empty() || endsInFolder) result += "/";
    fullPath = result;
    if (filePart) *filePart = endsInFolder ? result.size() : result.rfind('/') + 1;
    return Ok(static_cast<DWORD>(result.size()));
}

// A UI hook, when installed, takes the text instead of standard error.
void OutputDebugString(const char* text) {
    SetLastError(0);
    if (!text) return;
    if (ui::hooks().debugOutput) {
        ui::hooks().debugOutput(text);
        return;
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// Lookup order: a non-empty environment variable, then the map, then the default. With neither
// set, port 1 gives /dev/ttyS0.
std::string ComDevicePath(int n) {
    std::string var = "ZEB2000_COM" + std::to_string(n);
    if (const char* env = std::getenv(var.c_str()); env && *env) return env;
    {
        std::lock_guard lock(comMapMutex);
        auto it = comMap().find(n);
        if (it != comMap().end()) return it->second;
    }
    return "/dev/ttyS" + std::to_string(n - 1);
}

void MapComPort(int n, const std::string& devicePath) {
    std::lock_guard lock(comMapMutex);
    if (devicePath.empty())
        comMap().erase(n);
    else
        comMap()[n] = devicePath;
}

// Unlike HoldDescriptor, the entry is dropped on return. The number stays valid only while the
// handle stays open.
int HandleDescriptor(HANDLE h) {
    EntryPtr e = Lookup(h);
    if (!e) return -1;
    return Ok(e->fd);
}

HandleKind KindOf(HANDLE h) {
    EntryPtr e = Lookup(h);
    if (!e) return HandleKind::None;
    return Ok(e->kind);
}

// Only serial and socket handles are held. Files and unknown handles give an empty hold whose fd()
// is -1.
DescriptorHold HoldDescriptor(HANDLE h) {
    DescriptorHold hold;
    EntryPtr e = Lookup(h);
    if (!e || (e->kind != HandleKind::Serial && e->kind != HandleKind::Socket)) return hold;
    hold.fd_ = e->fd;
    hold.entry_ = std::move(e);
    SetLastError(0);
    return hold;
}

// Being the first call to table() also reserves descriptors 0 to 2, which socket_tcp relies on.
std::size_t OpenHandleCount() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.entries.size();
}

// The UI hook, when set, replaces the real sleep.
void Sleep(DWORD ms) {
    SetLastError(0);
    if (ui::hooks().sleep)
        ui::hooks().sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// SIG_IGN makes a write to a closed peer fail with EPIPE. Setting it again has no further effect.
void IgnoreBrokenPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace win
