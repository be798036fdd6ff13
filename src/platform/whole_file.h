// The one home for the files the tool writes and the user's files it reads.
//
// Writing: a file is written whole or not at all. The bytes go to a
// temporary file beside the target, named after it and after this tool
// ("KEJ1.CFG.zeb2000-4711.tmp", visible, so a user who finds one knows whose
// it is), are flushed and synced, and only then renamed over the target. Any
// failing step (open, write, sync, rename; a full disk, a file-size limit, a
// disk error) removes the temporary file, leaves the old file exactly as it
// was and returns the failure with its reason. A temporary file that a killed
// run left is removed the next time any file in its folder is written (and
// at start-up in the working directory); one whose writer still runs stays.
//
// Plain POSIX on purpose: Qt 6.4's QSaveFile keeps up to 16 KiB in its buffer
// and its commit() renames even when writing that buffer failed, which puts an
// empty or cut file in place of the old one on a full disk.
//
// Reading: a user's file is read whole up to a size limit, so a wrong choice
// (a disk image, a device) is refused instead of filling memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace files {

// The step a write or read failed at.
// NotRegular: the name is a named pipe, a socket or a device, refused
// before anything was read from it.
enum class FileStep { None, Open, Write, Sync, Rename, Read, TooLarge, NotRegular };

// What went wrong with which file: the step and the system's error number.
struct FileFailure {
    FileStep step = FileStep::None;
    int error = 0;    // errno of the failing call (0 for TooLarge)
    std::string path; // the target as the caller named it

    bool failed() const { return step != FileStep::None; }
    // The reason in the user's words: "磁盘空间不足" for ENOSPC, "文件超过
    // 允许的大小" for EFBIG, the system's own text for the rest (UTF-8).
    std::string Reason() const;
};

// A whole-file write that arrives in pieces (a file fetched block by block).
// Open at construction; Write any number of times; Commit once. Destroyed
// without a successful Commit, it removes its temporary file and the target
// stays as it was.
class WholeFileWriter {
public:
    explicit WholeFileWriter(std::string target);
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // False once any step has failed (failure() says which).
    bool ok() const { return !failure_.failed(); }
    // The most the file may hold (0: no limit): a Write past it fails as
    // TooLarge, and the target stays as it was.
    void SetLimit(std::size_t maxBytes) { limit_ = maxBytes; }
    bool Write(const void* data, std::size_t count);
    // Sync, close, rename over the target, sync the folder. False (and the
    // temporary file gone) when any of it failed.
    bool Commit();
    const FileFailure& failure() const { return failure_; }
    const std::string& TempPath() const { return temp_; }

private:
    void fail(FileStep step, int error);
    void discard();

    std::string target_, temp_;
    int fd_ = -1;
    std::size_t limit_ = 0;
    std::size_t written_ = 0;
    FileFailure failure_;
};

// Writes bytes as the whole content of path. The result's failed() is false
// on success.
FileFailure WriteFileWhole(const std::string& path, std::string_view bytes);

// The temporary name a write of target uses while it runs (this process).
std::string TempNameFor(const std::string& target);
// Removes the temporary files that runs no longer alive left in target's
// folder.
void RemoveStaleTempFiles(const std::string& target);

// The files users pick (configuration files, channel-name lists) are a few
// kilobytes; a megabyte is far beyond any of them. Each kind has its own
// limit beside its format.
inline constexpr std::size_t MaxUserFileBytes = 1u << 20;

// Reads the whole of path into bytes. Only an ordinary file is read, opened
// without blocking: a folder (Open, EISDIR), a named pipe or a device
// (NotRegular) is refused at once, a file larger than limit (TooLarge)
// without reading it; bytes stay untouched on every failure.
FileFailure ReadUserFile(const std::string& path, std::string& bytes, std::size_t limit = MaxUserFileBytes);

// A name that is a folder (for a save that must not ask to overwrite it).
bool IsFolder(const std::string& path);

// Removes the temporary files that runs no longer alive left in folder
// (every target's), as at start-up in the working directory.
void RemoveStaleTempFilesIn(const std::string& folder);

// The one box for a failed write or read: captioned "操作失败", naming the
// file and the reason, shown through the dialog service. Nothing is shown
// when nothing failed.
// A failed read has one wording for every page: the page's own first line
// for a file it cannot use (readFirstLine; "打不开文件！" when it has none),
// the file, then the cause: "文件或文件夹不存在" (not found), "没有权限",
// "这是一个文件夹", "这不是普通文件（管道或设备）" or the system's text
// (unreadable), "文件太大，不是这种文件" (too large). A file that reads but
// is not of its kind is the page's own format message, not this box.
void ShowFileFailure(const FileFailure& failure, const std::string& readFirstLine = {});
// The box's text.
std::string FileFailureText(const FileFailure& failure, const std::string& readFirstLine = {});

} // namespace files
