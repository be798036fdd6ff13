// Writing a file whole and reading a user's file: real files in a temporary
// folder, a failing disk through a file-size limit.
#include "platform/whole_file.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const zebtest::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body in a child process and hands back what it wrote to the pipe.
template <typename Body> std::string InChild(Body body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string out = body();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

TEST(WholeFile, FileSizeLimitLeavesTheOldFileAndNoTemporaryFile) {
    // The small cases are the ones a 16 KiB write buffer would hide until
    // the final flush.
    struct Case {
        std::size_t newBytes;
        rlim_t limit;
    };
    const Case cases[] = {{5000, 1000}, {12000, 4096}, {200000, 65536}, {1, 0}};
    for (const auto& c : cases) {
        zebtest::TempDir dir;
        const std::string old = "[KEJ-1.CFG]\r\nthe old content\r\n";
        const std::string target = dir.write("KEJ1.CFG", old);
        const std::string result = InChild([&] {
            zebtest::FileSizeLimit limit(c.limit);
            const files::FileFailure f = files::WriteFileWhole(target, std::string(c.newBytes, 'x'));
            return std::to_string(static_cast<int>(f.step)) + " " + std::to_string(f.error);
        });
        EXPECT_EQ(result,
                  std::to_string(static_cast<int>(files::FileStep::Write)) + " " + std::to_string(EFBIG))
            << c.newBytes;
        EXPECT_EQ(dir.read("KEJ1.CFG"), old) << c.newBytes;
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"KEJ1.CFG"}) << c.newBytes;
    }
}

TEST(WholeFile, FileSizeLimitInThisProcessIsRestoredAfterwards) {
    zebtest::TempDir dir;
    const std::string target = dir.write("Out.Txt", "old");
    {
        zebtest::FileSizeLimit limit(100);
        const files::FileFailure f = files::WriteFileWhole(target, std::string(20000, 'y'));
        EXPECT_EQ(f.step, files::FileStep::Write);
        EXPECT_EQ(f.error, EFBIG);
        EXPECT_EQ(f.path, target);
        EXPECT_NE(files::FileFailureText(f).find(target), std::string::npos);
        EXPECT_NE(files::FileFailureText(f).find("文件超过允许的大小"), std::string::npos);
    }
    EXPECT_EQ(dir.read("Out.Txt"), "old");
    EXPECT_FALSE(files::WriteFileWhole(target, std::string(20000, 'y')).failed());
    EXPECT_EQ(dir.read("Out.Txt"), std::string(20000, 'y'));
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"Out.Txt"});
}

TEST(WholeFile, EveryFailingStepSaysWhichAndLeavesNothingBehind) {
    zebtest::TempDir dir;
    fs::create_directory(dir.path() / "folder");
    dir.write("folder/inside", "kept");

    // A name that is a folder: the rename is refused, the folder stays.
    const files::FileFailure rename = files::WriteFileWhole(dir.file("folder"), "bytes");
    EXPECT_EQ(rename.step, files::FileStep::Rename);
    EXPECT_NE(rename.error, 0);
    EXPECT_EQ(dir.read("folder/inside"), "kept");

    // A folder that does not exist: the open fails.
    const files::FileFailure open = files::WriteFileWhole(dir.file("missing/x.CFG"), "bytes");
    EXPECT_EQ(open.step, files::FileStep::Open);
    EXPECT_EQ(open.error, ENOENT);
    EXPECT_EQ(files::FileFailureText(open).rfind("打不开文件！", 0), 0u);

    EXPECT_EQ(Entries(dir), std::vector<std::string>{"folder"});
}

TEST(WholeFile, ReplacesTheFileKeepingItsModeAndLinks) {
    zebtest::TempDir dir;
    const std::string real = dir.write("real.CFG", "old");
    ::chmod(real.c_str(), 0600);
    fs::create_symlink(real, dir.path() / "link.CFG");
    EXPECT_FALSE(files::WriteFileWhole(dir.file("link.CFG"), "new").failed());
    EXPECT_EQ(dir.read("real.CFG"), "new");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.CFG"));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"link.CFG", "real.CFG"}));
}

TEST(WholeFile, PiecesAreWrittenOnlyOnCommit) {
    zebtest::TempDir dir;
    const std::string target = dir.write("big.bin", "old");
    {
        files::WholeFileWriter out(target);
        ASSERT_TRUE(out.ok());
        EXPECT_NE(out.TempPath().find("big.bin.zeb2000-"), std::string::npos);
        EXPECT_TRUE(out.Write("abc", 3));
        EXPECT_EQ(dir.read("big.bin"), "old"); // not before the commit
        // Dropped without a commit: the old file stays, no temporary file.
    }
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(dir.read("big.bin"), "old");
    files::WholeFileWriter out(target);
    EXPECT_TRUE(out.Write("abc", 3));
    EXPECT_TRUE(out.Write("def", 3));
    EXPECT_TRUE(out.Commit());
    EXPECT_EQ(dir.read("big.bin"), "abcdef");
}

TEST(WholeFile, TemporaryFileOfAKilledRunGoesWithTheNextWrite) {
    zebtest::TempDir dir;
    const std::string target = dir.write("KEJ1.CFG", "old");
    // A run killed in the middle of its save.
    const pid_t pid = ::fork();
    if (pid == 0) {
        files::WholeFileWriter out(target);
        out.Write("half", 4);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto left = Entries(dir);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].rfind("KEJ1.CFG.zeb2000-" + std::to_string(pid) + "-", 0), 0u) << left[1];
    EXPECT_EQ(dir.read("KEJ1.CFG"), "old");

    // One that a live writer still holds stays, and so does one of a run
    // that is still alive; a stale one of another target in the same folder
    // goes too; names that are not ours stay.
    const std::string live = dir.write("KEJ1.CFG.zeb2000-1-0.tmp", "live");
    const int fd = ::open(live.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    dir.write("QDL3.CFG.zeb2000-2-0.tmp", "other");
    const pid_t running = ::fork();
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string runningName = "AI.CFG.zeb2000-" + std::to_string(running) + "-0.tmp";
    dir.write(runningName, "running");
    dir.write("notes.zeb2000-x-0.tmp", "not ours");
    // The hidden form an earlier version's fetch left.
    dir.write(".KEJ1.CFG.part-18075-0", "earlier");

    EXPECT_FALSE(files::WriteFileWhole(target, "new").failed());
    ::close(fd);
    EXPECT_EQ(dir.read("KEJ1.CFG"), "new");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{runningName, "KEJ1.CFG", "KEJ1.CFG.zeb2000-1-0.tmp",
                                                      "notes.zeb2000-x-0.tmp"}));

    // Once that run has ended, the next sweep of the folder takes its file.
    ::kill(running, SIGKILL);
    ::waitpid(running, &status, 0);
    files::RemoveStaleTempFilesIn(dir.str());
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"KEJ1.CFG", "notes.zeb2000-x-0.tmp"}));
}

TEST(WholeFile, UserFilesAreReadWholeWithinTheirLimit) {
    zebtest::TempDir dir;
    fs::create_directory(dir.path() / "folder");
    dir.write("exact", std::string(1000, 'a'));
    dir.write("over", std::string(1001, 'a'));
    struct Case {
        const char* name;
        files::FileStep step;
        std::size_t size;
    };
    const Case cases[] = {{"exact", files::FileStep::None, 1000},
                          {"over", files::FileStep::TooLarge, 0},
                          {"missing", files::FileStep::Open, 0},
                          {"folder", files::FileStep::Open, 0},
                          {"pipe", files::FileStep::NotRegular, 0}};
    // A named pipe with no writer: refused without waiting for one (the test
    // would hang here otherwise).
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    for (const auto& c : cases) {
        std::string bytes = "untouched";
        const files::FileFailure f = files::ReadUserFile(dir.file(c.name), bytes, 1000);
        EXPECT_EQ(f.step, c.step) << c.name;
        EXPECT_EQ(bytes.size(), c.step == files::FileStep::None ? c.size : std::string("untouched").size())
            << c.name;
    }
    // The default limit is the megabyte every user file has.
    dir.write("mega", std::string(files::MaxUserFileBytes + 1, 'b'));
    std::string bytes;
    EXPECT_EQ(files::ReadUserFile(dir.file("mega"), bytes).step, files::FileStep::TooLarge);
}

TEST(WholeFile, OneBoxCaptionedOperationFailed) {
    zebtest::ScriptedDialogs dialogs;
    files::ShowFileFailure(files::FileFailure{});
    EXPECT_EQ(dialogs.count(), 0u);
    files::FileFailure f;
    f.step = files::FileStep::Sync;
    f.error = ENOSPC;
    f.path = "/tmp/x/JOQ.CFG";
    files::ShowFileFailure(f);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.last().caption, "操作失败");
    EXPECT_NE(dialogs.last().text.find("/tmp/x/JOQ.CFG"), std::string::npos);
    EXPECT_NE(dialogs.last().text.find("磁盘空间不足"), std::string::npos);
}

} // namespace

namespace {

// Every file the tool writes goes through the one writer: no other place in
// the sources renames files or opens them for writing by other means.
TEST(WholeFile, NoOtherWriterInTheSources) {
    const char* const forbidden[] = {
        "QSaveFile", "rename(", "std::ofstream", "fopen(", "QIODevice::WriteOnly", "QIODevice::Append"};
    const fs::path src = fs::path(ZEB_SOURCE_DIR) / "src";
    int scanned = 0;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        if (e.path().filename().string().rfind("whole_file", 0) == 0) continue;
        ++scanned;
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* word : forbidden)
            EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << e.path();
    }
    EXPECT_GT(scanned, 50);
}

} // namespace
