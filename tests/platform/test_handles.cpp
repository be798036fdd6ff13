// The handle table: ids, stale handles, last error.
#include "platform/ui_hooks.h"
#include "platform/win.h"
#include "support/FastSleep.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>

using namespace win;

namespace {

// Creates or opens a file in the temporary directory for read and write without sharing; the
// default CREATE_ALWAYS truncates it on every call.
HANDLE OpenTemp(const zebtest::TempDir& dir, const char* name, DWORD disposition = CREATE_ALWAYS) {
    return CreateFile(dir.file(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                      FILE_ATTRIBUTE_NORMAL, 0);
}

TEST(HandleTable, IdsAreNeverZeroMinusOneOrReused) {
    zebtest::TempDir dir;
    std::set<HANDLE> seen;
    // Each open follows a close that freed the descriptor, yet every round must yield a different
    // id.
    for (int i = 0; i < 50; ++i) {
        HANDLE h = OpenTemp(dir, "a.bin");
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_NE(h, 0);
        // .second is false when the id is already in the set.
        EXPECT_TRUE(seen.insert(h).second) << "id " << h << " handed out twice";
        EXPECT_TRUE(CloseHandle(h));
    }
}

TEST(HandleTable, StaleHandleTouchesNoOtherDescriptor) {
    zebtest::TempDir dir;
    // Counted first; the last check proves both handles opened here were removed from the table.
    std::size_t before = OpenHandleCount();
    HANDLE first = OpenTemp(dir, "first.bin");
    int firstFd = HandleDescriptor(first);
    ASSERT_TRUE(CloseHandle(first));
    // The descriptor number is now free and the next open takes it; the old
    // id must not reach the new file.
    HANDLE second = OpenTemp(dir, "second.bin");
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // The freed descriptor number really went to the second file, so a stale id that still led to
    // that number would hit it.
    EXPECT_EQ(HandleDescriptor(second), firstFd);

    // 99 lets the check show that a failed write sets the count to zero.
    DWORD n = 99;
    EXPECT_FALSE(WriteFile(first, "xyz", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    EXPECT_EQ(n, 0u);
    char buf[4];
    EXPECT_FALSE(ReadFile(first, buf, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    // Closing the stale id again must not close the descriptor now held by the second file.
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));

    // The second file is still open and empty: nothing of "xyz" reached it.
    EXPECT_EQ(KindOf(second), HandleKind::File);
    // Size zero proves the stale write never reached the file that shares its descriptor number.
    EXPECT_EQ(GetFileSize(second, nullptr), 0u);
    EXPECT_TRUE(WriteFile(second, "ok", 2, &n, nullptr));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(dir.read("second.bin"), "ok");
    EXPECT_EQ(OpenHandleCount(), before);
}

TEST(HandleTable, NeverIssuedIdsFail) {
    // Three ids never given out: zero, the invalid value, and a large arbitrary number.
    for (HANDLE h : {HANDLE(0), INVALID_HANDLE_VALUE, HANDLE(123456789)}) {
        DWORD n = 7;
        char buf[2];
        EXPECT_FALSE(ReadFile(h, buf, 2, &n, nullptr)) << h;
        // The byte count is zeroed even for an unknown handle.
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(WriteFile(h, "a", 1, &n, nullptr)) << h;
        EXPECT_FALSE(CloseHandle(h)) << h;
        EXPECT_EQ(GetLastError(), DWORD(EBADF));
        // Unknown ids report descriptor -1 and kind None, values callers can test for.
        EXPECT_EQ(HandleDescriptor(h), -1);
        EXPECT_EQ(KindOf(h), HandleKind::None);
    }
}

TEST(HandleTable, DescriptorsAreCloseOnExecAndNeverStandardOnes) {
    zebtest::TempDir dir;
    HANDLE h = OpenTemp(dir, "x");
    int fd = HandleDescriptor(h);
    // Greater than 2 means none of standard input, output or error.
    EXPECT_GT(fd, 2);
    // Close-on-exec keeps child programs from inheriting the descriptor.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    CloseHandle(h);
}

// A program started with standard input closed must not open a port on
// descriptor 0. Runs in a fresh process, where the table is not yet made.
TEST(HandleTableDeathTest, ClosedStandardDescriptorsAreTakenFirst) {
    // The threadsafe style re-executes the test binary to run only this test in the child, so no
    // table built by earlier tests carries over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zebtest::TempDir dir;
    std::string path = dir.file("f");
    // The child exits 0 only if the open worked, its descriptor is above 2, and descriptor 0 is
    // open again, so the freed standard slot was filled before the file got its descriptor.
    EXPECT_EXIT(
        {
            ::close(0);
            HANDLE h = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
            std::exit(h != INVALID_HANDLE_VALUE && HandleDescriptor(h) > 2 && fcntl(0, F_GETFD) != -1 ? 0
                                                                                                      : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(HandleTable, ConcurrentOpensGetDistinctIds) {
    zebtest::TempDir dir;
    std::vector<std::vector<HANDLE>> got(4);
    std::vector<std::thread> threads;
    // Four threads of fifty opens each; every thread pushes only into its own vector, and the
    // joins make the results visible here.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Per-thread file names, so only the handle table is shared between threads.
                HANDLE h = OpenTemp(dir, ("t" + std::to_string(t)).c_str());
                got[t].push_back(h);
                CloseHandle(h);
            }
        });
    for (auto& th : threads)
        th.join();
    std::set<HANDLE> all;
    for (auto& v : got)
        for (HANDLE h : v) {
            EXPECT_NE(h, INVALID_HANDLE_VALUE);
            // Every id from all 200 opens must be unique.
            EXPECT_TRUE(all.insert(h).second);
        }
}

TEST(LastError, IsPerThreadAndClearedOnSuccess) {
    zebtest::TempDir dir;
    // An id never given out: the failed close sets EBADF on this thread.
    EXPECT_FALSE(CloseHandle(HANDLE(987654321)));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    DWORD other = 12345;
    // A fresh thread reads zero, so the error is not shared between threads.
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    // Another thread's SetLastError does not reach this thread.
    std::thread([] { SetLastError(EIO); }).join();
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    HANDLE h = OpenTemp(dir, "ok");
    // The successful open resets the error to zero.
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(h);
}

TEST(Sleep, GoesThroughTheHookScaledDown) {
    {
        // FastSleep lives only in this block, so its destructor has run before the checks after
        // the block.
        zebtest::FastSleep fast;
        win::Sleep(8000);
        win::Sleep(500);
        DelayWithMessages(100);
        EXPECT_EQ(fast.sleepCalls(), 2u);
        // The two sleeps add to 8000 + 500 = 8500 ms; the delay adds 100 more, giving the 8600
        // total.
        EXPECT_EQ(fast.sleepMs(), 8500u);
        EXPECT_EQ(fast.delayCalls(), 1u);
        EXPECT_EQ(fast.totalMs(), 8600u);
    }
    // An empty std::function converts to false, which is what these two checks test.
    EXPECT_FALSE(ui::hooks().sleep); // restored
    EXPECT_FALSE(ui::hooks().delayWithMessages);
}

TEST(Dialogs, ScriptedAnswersAndRecords) {
    {
        // ScriptedDialogs lives only in this block, so it is removed before the headless check
        // below.
        zebtest::ScriptedDialogs dialogs;
        // Answers are queued and used in order; only one is queued, so only the first box gets
        // IDNO.
        dialogs.answerBox(ui::IDNO);
        EXPECT_EQ(MessageBox("确认?", "提示", ui::MB_YESNO | ui::MB_ICONQUESTION), ui::IDNO);
        EXPECT_EQ(MessageBox("再确认?", "提示", ui::MB_YESNO), ui::IDYES); // queue empty: default
        std::string value = "1";
        dialogs.answerInput("42");
        // The queued input replaces value and the call returns true; the next query, with nothing
        // queued, returns false.
        EXPECT_TRUE(ui::dialogs().inputQuery("地址", "输入地址", value));
        EXPECT_EQ(value, "42");
        EXPECT_FALSE(ui::dialogs().inputQuery("地址", "输入地址", value));
        std::string path;
        dialogs.answerFile("/tmp/x.log");
        // The queued file answers the save dialog; the open-file call after it finds nothing
        // queued and returns false.
        EXPECT_TRUE(ui::dialogs().saveFileName("保存", "日志 (*.log)", path));
        EXPECT_EQ(path, "/tmp/x.log");
        EXPECT_FALSE(ui::dialogs().openFileName("打开", "*.so", path));
        // Six calls in all, two boxes, two input queries, one save and one open, each recorded
        // whether it got an answer or not.
        EXPECT_EQ(dialogs.count(), 6u);
        EXPECT_EQ(dialogs.count(zebtest::DialogCall::Kind::MessageBox), 2u);
        // sawBox matches both text and caption; the same text under another caption is no match.
        EXPECT_TRUE(dialogs.sawBox("确认?", std::string("提示")));
        EXPECT_FALSE(dialogs.sawBox("确认?", std::string("错误")));
        // The recorded type keeps the icon flag together with the button flags.
        EXPECT_EQ(dialogs.boxes()[0].type, ui::MB_YESNO | ui::MB_ICONQUESTION);
        EXPECT_EQ(dialogs.last().kind, zebtest::DialogCall::Kind::OpenFile);
        EXPECT_EQ(dialogs.last().filter, "*.so");
    }
    // Uninstalled: the headless default answers again.
    testing::internal::CaptureStderr();
    // An OK/CANCEL box gets IDOK from the default; standard error is captured around it and the
    // captured text thrown away.
    EXPECT_EQ(MessageBox("x", "y", ui::MB_OKCANCEL), ui::IDOK);
    testing::internal::GetCapturedStderr();
}

TEST(DebugOutput, GoesToTheHookOrStandardError) {
    std::string seen;
    // While set, the hook gets the text; nullptr sends output back to standard error.
    ui::hooks().debugOutput = [&](const std::string& t) { seen += t; };
    OutputDebugString("<CE-4>");
    ui::hooks().debugOutput = nullptr;
    EXPECT_EQ(seen, "<CE-4>");
    testing::internal::CaptureStderr();
    OutputDebugString("<CE-8>");
    // The exact text, with nothing added.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "<CE-8>");
}

TEST(ComPorts, PathRule) {
    // Default rule: COM n is /dev/ttyS with n minus one.
    EXPECT_EQ(ComDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(ComDevicePath(16), "/dev/ttyS15");
    // A mapping replaces the default.
    MapComPort(16, "/dev/pts/99");
    EXPECT_EQ(ComDevicePath(16), "/dev/pts/99");
    // The environment variable overrides even an explicit mapping; clearing both brings back the
    // default rule.
    setenv("ZEB2000_COM16", "/dev/ttyUSB0", 1);
    EXPECT_EQ(ComDevicePath(16), "/dev/ttyUSB0");
    unsetenv("ZEB2000_COM16");
    MapComPort(16, "");
    EXPECT_EQ(ComDevicePath(16), "/dev/ttyS15");
}

TEST(ComPorts, BadPortNamesFail) {
    // Five malformed or unsupported port names.
    for (const char* name : {"\\\\.\\COM", "\\\\.\\COM0", "\\\\.\\LPT1", "\\\\.\\COM1x", "\\\\.\\COM999"}) {
        EXPECT_EQ(CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0),
                  INVALID_HANDLE_VALUE)
            << name;
        // Only a nonzero error is required, not a particular code.
        EXPECT_NE(GetLastError(), 0u);
    }
}

} // namespace
