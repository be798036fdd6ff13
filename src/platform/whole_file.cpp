#include "platform/whole_file.h"

#include "platform/ui_hooks.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <string_view>
#include <vector>

namespace files {

namespace {

constexpr const char* TempTag = ".zeb2000-";
constexpr const char* TempSuffix = ".tmp";

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link is written through: the file it names is replaced, and the
// link stays a link.
std::string ResolvedTarget(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    char resolved[PATH_MAX];
    if (!::realpath(target.c_str(), resolved)) return target;
    return resolved;
}

bool WriteAll(int fd, const char* data, std::size_t count, int& error) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The rename is done; a folder that cannot be synced changes nothing the
    // user could act on.
    ::fsync(fd);
    ::close(fd);
}

std::string SystemText(int error) {
    char buf[256];
    // The GNU form returns the text (which may not be buf).
    return ::strerror_r(error, buf, sizeof buf);
}

} // namespace

std::string FileFailure::Reason() const {
    if (step == FileStep::TooLarge) return "文件太大，不是这种文件";
    if (step == FileStep::NotRegular) return "这不是普通文件（管道或设备）";
    const char* own = nullptr;
    switch (error) {
    case ENOSPC:
        own = "磁盘空间不足";
        break;
    case EDQUOT:
        own = "超出磁盘配额";
        break;
    case EFBIG:
        own = "文件超过允许的大小";
        break;
    case EIO:
        own = "磁盘读写错误";
        break;
    case EACCES:
    case EPERM:
        own = "没有权限";
        break;
    case EROFS:
        own = "磁盘是只读的";
        break;
    case EISDIR:
        own = "这是一个文件夹";
        break;
    case ENOENT:
        own = "文件或文件夹不存在";
        break;
    default:
        break;
    }
    const std::string system = SystemText(error);
    return own ? std::string(own) + " (" + system + ")" : system;
}

std::string TempNameFor(const std::string& target) {
    static std::atomic<unsigned> serial{0};
    // Beside the target: the same folder part, the target's name in front.
    return target + TempTag + std::to_string(::getpid()) + "-" + std::to_string(serial++) + TempSuffix;
}

namespace {

bool AllDigits(std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id of one of our temporary names ("<target>.zeb2000-<pid>-<n>.tmp"),
// or 0 when name is none.
long TempFileOwner(const std::string& name) {
    const std::size_t suffix = std::strlen(TempSuffix);
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, TempSuffix) != 0) return 0;
    const std::size_t tag = name.rfind(TempTag);
    if (tag == std::string::npos || tag == 0) return 0;
    const std::string_view ids = std::string_view(name).substr(
        tag + std::strlen(TempTag), name.size() - suffix - tag - std::strlen(TempTag));
    const std::size_t dash = ids.find('-');
    if (dash == std::string_view::npos || !AllDigits(ids.substr(0, dash)) || !AllDigits(ids.substr(dash + 1)))
        return 0;
    return std::strtol(std::string(ids.substr(0, dash)).c_str(), nullptr, 10);
}

std::string CommandOf(long pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[64] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    std::string comm(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

// A process that may still be writing: alive and a run of this tool (the
// same program as this one, or one named after the tool).
bool WriterMayLive(long pid) {
    if (pid <= 0) return false;
    if (pid == ::getpid()) return true;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    const std::string comm = CommandOf(pid);
    return comm.empty() || comm == "zeb2000" || comm == CommandOf(::getpid());
}

// Removes folder/name when no writer holds it: a running writer keeps a lock
// on its temporary file for as long as it writes.
void RemoveIfUnheld(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(path.c_str());
    ::close(fd);
}

} // namespace

void RemoveStaleTempFilesIn(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const long pid = TempFileOwner(name);
        if (pid > 0 && !WriterMayLive(pid)) stale.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
        RemoveIfUnheld(folder, name);
}

void RemoveStaleTempFiles(const std::string& target) {
    const std::string folder = FolderOf(target);
    RemoveStaleTempFilesIn(folder);
    // Earlier versions fetched the GUX unit's files into a hidden
    // ".<name>.part-<process>-<n>" that a killed fetch left behind.
    const std::string hidden = "." + NameOf(target) + ".part-";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > hidden.size() && name.compare(0, hidden.size(), hidden) == 0) stale.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
        RemoveIfUnheld(folder, name);
}

WholeFileWriter::WholeFileWriter(std::string target) : target_(ResolvedTarget(target)) {
    failure_.path = std::move(target);
    RemoveStaleTempFiles(target_);
    // The new file keeps the permissions of the one it replaces.
    mode_t mode = 0666;
    struct stat st {};
    const bool replacing = ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (replacing) mode = st.st_mode & 07777;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = TempNameFor(target_);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int error = errno;
        temp_.clear();
        fail(FileStep::Open, error);
        return;
    }
    ::flock(fd_, LOCK_EX | LOCK_NB);
    if (replacing) ::fchmod(fd_, mode); // the umask does not narrow it
}

WholeFileWriter::~WholeFileWriter() {
    discard();
}

void WholeFileWriter::fail(FileStep step, int error) {
    if (failure_.failed()) return;
    failure_.step = step;
    failure_.error = error;
    discard();
}

void WholeFileWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool WholeFileWriter::Write(const void* data, std::size_t count) {
    if (!ok()) return false;
    if (limit_ != 0 && count > limit_ - written_) {
        fail(FileStep::TooLarge, 0);
        return false;
    }
    written_ += count;
    int error = 0;
    if (!WriteAll(fd_, static_cast<const char*>(data), count, error)) fail(FileStep::Write, error);
    return ok();
}

bool WholeFileWriter::Commit() {
    if (!ok()) return false;
    if (::fsync(fd_) != 0) {
        fail(FileStep::Sync, errno);
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(FileStep::Sync, errno);
        return false;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        fail(FileStep::Rename, errno);
        return false;
    }
    temp_.clear();
    SyncFolder(FolderOf(target_));
    return true;
}

FileFailure WriteFileWhole(const std::string& path, std::string_view bytes) {
    WholeFileWriter out(path);
    if (out.Write(bytes.data(), bytes.size())) out.Commit();
    return out.failure();
}

FileFailure ReadUserFile(const std::string& path, std::string& bytes, std::size_t limit) {
    FileFailure result;
    result.path = path;
    // Not blocking: a pipe or a device chosen by mistake is a failed read,
    // never a window that waits for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.step = FileStep::Open;
        result.error = errno;
        return result;
    }
    // Only an ordinary file is read: a folder, a named pipe, a socket or a
    // device is refused before the first read, and one larger than the limit
    // is refused without reading it.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.step = FileStep::Open;
        result.error = errno;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.step = S_ISDIR(st.st_mode) ? FileStep::Open : FileStep::NotRegular;
        result.error = S_ISDIR(st.st_mode) ? EISDIR : 0;
        ::close(fd);
        return result;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        result.step = FileStep::TooLarge;
        ::close(fd);
        return result;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.step = FileStep::Read;
            result.error = errno;
            break;
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > limit) {
            result.step = FileStep::TooLarge;
            break;
        }
    }
    ::close(fd);
    if (!result.failed()) bytes = std::move(data);
    return result;
}

std::string FileFailureText(const FileFailure& f, const std::string& readFirstLine) {
    // The first line says what failed, then the file and the reason, each on
    // its own line (a long path stays readable).
    const std::string cannotRead = readFirstLine.empty() ? "打不开文件！" : readFirstLine;
    switch (f.step) {
    case FileStep::None:
        return {};
    case FileStep::Open:
    case FileStep::Read:
    case FileStep::TooLarge:
    case FileStep::NotRegular:
        return cannotRead + "\r" + f.path + "\r" + f.Reason();
    case FileStep::Write:
    case FileStep::Sync:
    case FileStep::Rename:
        break;
    }
    return "写入文件失败！\r" + f.path + "\r" + f.Reason() + "\r原文件未改动。";
}

void ShowFileFailure(const FileFailure& failure, const std::string& readFirstLine) {
    if (!failure.failed()) return;
    ui::dialogs().messageBox(FileFailureText(failure, readFirstLine), "操作失败",
                             ui::MB_OK | ui::MB_ICONERROR);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace files
