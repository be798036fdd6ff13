// The handle table: ids, stale handles, last error.
#include "platform/ui_hooks.h"
#include "platform/win.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>

using namespace win;

namespace {

// Opens or creates the named file in the temporary directory for reading and writing with no
// sharing; the disposition defaults to CREATE_ALWAYS, so each call empties any file already there.
HANDLE OpenTemp(const zebtest::TempDir& dir, const char* name, DWORD disposition = CREATE_ALWAYS) {
    return CreateFile(dir.file(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                      FILE_ATTRIBUTE_NORMAL, 0);
}

TEST(HandleTable, IdsAreNeverZeroMinusOneOrReused) {
    zebtest::TempDir dir;
    std::set<HANDLE> seen;
    // Each handle is closed before the next open, so the descriptor number can come back on every
    // round while the id must still be new each time.
    for (int i = 0; i < 50; ++i) {
        HANDLE h = OpenTemp(dir, "a.bin");
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_NE(h, 0);
        // std::set::insert reports false in .second when the value is already present, which is
        // how an id given out twice shows up.
        EXPECT_TRUE(seen.insert(h).second) << "id " << h << " handed out twice";
        EXPECT_TRUE(CloseHandle(h));
    }
}

TEST(HandleTable, StaleHandleTouchesNoOtherDescriptor) {
    zebtest::TempDir dir;
    // Counted before any open, so the final check proves that both handles opened here left the
    // table.
    std::size_t before = OpenHandleCount();
    HANDLE first = OpenTemp(dir, "first.bin");
    int firstFd = HandleDescriptor(first);
    ASSERT_TRUE(CloseHandle(first));
    // The descriptor number is now free and the next open takes it; the old
    // id must not reach the new file.
    HANDLE second = OpenTemp(dir, "second.bin");
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // The kernel gives out the lowest free descriptor, so the second file lands on the number the
    // first one freed; if it did not, the stale-handle checks below would test nothing.
    EXPECT_EQ(HandleDescriptor(second), firstFd);

    // Seeded with 99 so the check below proves a failed write sets the byte count to zero instead
    // of leaving it alone.
    DWORD n = 99;
    EXPECT_FALSE(WriteFile(first, "xyz", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    EXPECT_EQ(n, 0u);
    char buf[4];
    EXPECT_FALSE(ReadFile(first, buf, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    // A second close of the stale id fails too, instead of closing the descriptor the second file
    // now owns.
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));

    // The second file is still open and empty: nothing of "xyz" reached it.
    EXPECT_EQ(KindOf(second), HandleKind::File);
    EXPECT_EQ(GetFileSize(second, nullptr), 0u);
    // A successful call must clear the EBADF left by the failed calls above.
    EXPECT_TRUE(WriteFile(second, "ok", 2, &n, nullptr));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(dir.read("second.bin"), "ok");
    EXPECT_EQ(OpenHandleCount(), before);
}

TEST(HandleTable, NeverIssuedIdsFail) {
    // Zero, INVALID_HANDLE_VALUE and a large number never given out must each be refused without
    // touching any descriptor.
    for (HANDLE h : {HANDLE(0), INVALID_HANDLE_VALUE, HANDLE(123456789)}) {
        DWORD n = 7;
        char buf[2];
        EXPECT_FALSE(ReadFile(h, buf, 2, &n, nullptr)) << h;
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(WriteFile(h, "a", 1, &n, nullptr)) << h;
        EXPECT_FALSE(CloseHandle(h)) << h;
        EXPECT_EQ(GetLastError(), DWORD(EBADF));
        EXPECT_EQ(HandleDescriptor(h), -1);
        EXPECT_EQ(KindOf(h), HandleKind::None);
    }
}

TEST(HandleTable, DescriptorsAreCloseOnExecAndNeverStandardOnes) {
    zebtest::TempDir dir;
    HANDLE h = OpenTemp(dir, "x");
    int fd = HandleDescriptor(h);
    // Descriptors 0 to 2 are standard input, output and error, so a handle above 2 never mixes its
    // traffic with console I/O.
    EXPECT_GT(fd, 2);
    // FD_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    CloseHandle(h);
}

TEST(HandleTable, ConcurrentOpensGetDistinctIds) {
    zebtest::TempDir dir;
    std::vector<std::vector<HANDLE>> got(4);
    std::vector<std::thread> threads;
    // Four threads open and close at the same time; each writes only its own vector in got, and
    // the join below makes their contents visible to this thread.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Each thread uses its own file name, so the threads share the handle table but no
                // file.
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
            // Ids must differ across all threads and all rounds, even though every handle was
            // closed right after use.
            EXPECT_TRUE(all.insert(h).second);
        }
}

TEST(LastError, IsPerThreadAndClearedOnSuccess) {
    zebtest::TempDir dir;
    // An id never given out, so the close fails and sets EBADF on this thread.
    EXPECT_FALSE(CloseHandle(HANDLE(987654321)));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    DWORD other = 12345;
    // A new thread starts with last error zero, not with this thread's EBADF.
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    // Setting the error in another thread leaves this thread's value unchanged.
    std::thread([] { SetLastError(EIO); }).join();
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    HANDLE h = OpenTemp(dir, "ok");
    // The successful open clears the EBADF left by the failed close.
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(h);
}

TEST(Sleep, GoesThroughTheHook) {
    unsigned asked = 0;
    // The previous hook is saved and put back right after the call, so later tests see the hook
    // they expect.
    auto saved = ui::hooks().sleep;
    ui::hooks().sleep = [&](unsigned ms) { asked += ms; };
    // The installed hook only adds up the requested time, so the check shows the milliseconds
    // reach it unchanged.
    win::Sleep(8000);
    ui::hooks().sleep = saved;
    EXPECT_EQ(asked, 8000u);
}

TEST(DebugOutput, GoesToTheHookOrStandardError) {
    std::string seen;
    // While a debugOutput hook is set, the text goes to it; setting it back to nullptr sends
    // output to standard error, as checked below.
    ui::hooks().debugOutput = [&](const std::string& t) { seen += t; };
    OutputDebugString("<CE-4>");
    ui::hooks().debugOutput = nullptr;
    EXPECT_EQ(seen, "<CE-4>");
    testing::internal::CaptureStderr();
    OutputDebugString("<CE-8>");
    // Exactly the text passed, with no newline or prefix added.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "<CE-8>");
}

TEST(ComPorts, PathRule) {
    // With no mapping, COM n is /dev/ttyS with n minus one: COM1 is ttyS0 and COM16 is ttyS15.
    EXPECT_EQ(ComDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(ComDevicePath(16), "/dev/ttyS15");
    // An explicit mapping replaces the default rule.
    MapComPort(16, "/dev/pts/99");
    EXPECT_EQ(ComDevicePath(16), "/dev/pts/99");
    // The environment variable wins even over an explicit mapping; once it is unset and the
    // mapping cleared with an empty string, the default rule applies again.
    setenv("ZEB2000_COM16", "/dev/ttyUSB0", 1);
    EXPECT_EQ(ComDevicePath(16), "/dev/ttyUSB0");
    unsetenv("ZEB2000_COM16");
    MapComPort(16, "");
    EXPECT_EQ(ComDevicePath(16), "/dev/ttyS15");
}

TEST(ComPorts, BadPortNamesFail) {
    // Refused names: no number, COM0, a device other than COM, text after the number, and COM999.
    for (const char* name : {"\\\\.\\COM", "\\\\.\\COM0", "\\\\.\\LPT1", "\\\\.\\COM1x", "\\\\.\\COM999"}) {
        EXPECT_EQ(CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0),
                  INVALID_HANDLE_VALUE)
            << name;
        // Each failure must leave some nonzero last error; the exact code is not fixed here.
        EXPECT_NE(GetLastError(), 0u);
    }
}

} // namespace
