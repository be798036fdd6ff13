// Plain files through CreateFile and friends.
#include "platform/win.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace win;

namespace {

// Read-write access by default with FILE_SHARE_READ; read-only callers pass GENERIC_READ as the
// third argument.
HANDLE Open(const std::string& path, DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFile(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, 0);
}

TEST(Files, Dispositions) {
    // One row per disposition and starting state; exists and opens together decide whether the
    // file should be there afterwards.
    struct Case {
        DWORD disposition;
        bool exists; // the file is there before the open
        bool opens;
        std::string after; // content after open (the old content is "old")
    };
    // CREATE_NEW fails on an existing file, OPEN_EXISTING and TRUNCATE_EXISTING fail on a missing
    // one, CREATE_ALWAYS and TRUNCATE_EXISTING empty an existing file, and OPEN_EXISTING and
    // OPEN_ALWAYS keep its content.
    const Case cases[] = {
        {CREATE_NEW, false, true, ""},         {CREATE_NEW, true, false, "old"},
        {CREATE_ALWAYS, false, true, ""},      {CREATE_ALWAYS, true, true, ""},
        {OPEN_EXISTING, false, false, ""},     {OPEN_EXISTING, true, true, "old"},
        {OPEN_ALWAYS, false, true, ""},        {OPEN_ALWAYS, true, true, "old"},
        {TRUNCATE_EXISTING, false, false, ""}, {TRUNCATE_EXISTING, true, true, ""},
    };
    for (const auto& c : cases) {
        // A fresh directory per row, so no row sees a file left by an earlier one.
        zebtest::TempDir dir;
        if (c.exists) dir.write("f.txt", "old");
        HANDLE h = Open(dir.file("f.txt"), c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " exists=" << c.exists;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), 0u);
            EXPECT_TRUE(CloseHandle(h));
        } else {
            EXPECT_NE(GetLastError(), 0u);
        }
        // The file is there afterwards if it existed before or the open created it; a failed open
        // must create nothing.
        EXPECT_EQ(dir.exists("f.txt"), c.exists || c.opens);
        EXPECT_EQ(dir.read("f.txt"), c.after) << c.disposition << " exists=" << c.exists;
    }
}

TEST(Files, NewFilesAreMode0644AndFoldersRefused) {
    zebtest::TempDir dir;
    // The umask is forced to 022 only around the open, so the mode check does not depend on the
    // mask the test runner inherited; 0644 passes a 022 mask unchanged.
    mode_t old = umask(022);
    HANDLE h = Open(dir.file("m"), CREATE_NEW);
    umask(old);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // Masking with perms::all drops the set-user, set-group and sticky bits before comparing.
    EXPECT_EQ(std::filesystem::status(dir.file("m")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    // Opening a directory must fail with EISDIR instead of giving a handle.
    EXPECT_EQ(Open(dir.str(), OPEN_EXISTING, GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(EISDIR));
    // 77 is not a disposition the open accepts, so it is refused with EINVAL.
    EXPECT_EQ(Open(dir.file("x"), 77), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
}

TEST(Files, ReadWriteSizeAndPointer) {
    zebtest::TempDir dir;
    HANDLE h = Open(dir.file("data.bin"), CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The explicit length 14 keeps the embedded NUL byte; construction from a plain char pointer
    // would stop at it.
    std::string data("0123456789\0abc", 14);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, data.data(), DWORD(data.size()), &n, nullptr));
    EXPECT_EQ(n, 14u);
    DWORD high = 99;
    // The high part is seeded with 99 so the check proves GetFileSize writes zero there for a
    // 14-byte file.
    EXPECT_EQ(GetFileSize(h, &high), 14u);
    EXPECT_EQ(high, 0u);

    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    char buf[32];
    ASSERT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "456");
    // Reading 3 bytes from offset 4 left the pointer at 7; moving 2 from there gives 9.
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_CURRENT), 9u);
    // Three bytes before the 14-byte end is offset 11, leaving "abc" to read.
    EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 11u);
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr)); // short at end of file
    EXPECT_EQ(std::string(buf, n), "abc");
    // At end of file a read succeeds with zero bytes instead of failing.
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);

    // A move to a negative offset is refused with INVALID_SET_FILE_POINTER and EINVAL.
    EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
    // With hi at 1 the target is 1 × 2^32 + 5; the low 32 bits come back as the result and the
    // high part is written back into hi.
    std::int32_t hi = 1; // 4 GiB + 5
    EXPECT_EQ(SetFilePointer(h, 5, &hi, FILE_BEGIN), 5u);
    EXPECT_EQ(hi, 1);
    EXPECT_TRUE(CloseHandle(h));
    // All 14 bytes, NUL included, must be on disk after the close.
    EXPECT_EQ(dir.read("data.bin"), data);
}

TEST(Files, ReadOnlyHandleRefusesWrites) {
    zebtest::TempDir dir;
    dir.write("r", "abc");
    HANDLE h = Open(dir.file("r"), OPEN_EXISTING, GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    // Writing through a GENERIC_READ handle fails with EBADF and leaves the file as it was.
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    CloseHandle(h);
    EXPECT_EQ(dir.read("r"), "abc");
}

TEST(Files, FullPathName) {
    zebtest::TempDir dir;
    // Relative names resolve against the working directory, so the test moves into the temporary
    // directory while it runs.
    zebtest::ScopedChdir cd(dir.path());
    std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string name, full, file;
    };
    // Dot and dot-dot segments are folded, doubled slashes collapse, dot-dot at the root stays at
    // the root, and a trailing slash gives an empty file part.
    const Case cases[] = {
        {"zeb2000.ini", cwd + "/zeb2000.ini", "zeb2000.ini"},
        {"sub/../a.cfg", cwd + "/a.cfg", "a.cfg"},
        {"./b", cwd + "/b", "b"},
        {"/etc//passwd", "/etc/passwd", "passwd"},
        {"/a/b/", "/a/b/", ""},
        {"/", "/", ""},
        {"/../x", "/x", "x"},
    };
    for (const auto& c : cases) {
        std::string full;
        // Seeded so the check proves the file-part offset is written; substr from it must give
        // exactly the file name.
        std::size_t filePart = 12345;
        DWORD len = GetFullPathName(c.name.c_str(), full, &filePart);
        EXPECT_EQ(full, c.full) << c.name;
        // The return value is the length of the full path.
        EXPECT_EQ(len, full.size()) << c.name;
        EXPECT_EQ(full.substr(filePart), c.file) << c.name;
    }
    std::string full;
    // An empty name gives zero.
    EXPECT_EQ(GetFullPathName("", full, nullptr), 0u);
}

} // namespace
