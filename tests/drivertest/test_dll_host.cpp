// The window-free host pieces: result-line formats, the description split,
// the channel-name file and the library holder, against the real sample
// library.
#include "drivertest/DllHost.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdint>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// RTLD_NOLOAD returns a handle only if the library is already mapped, and it never loads the
// library. The reference it takes is dropped at once, so the check itself does not keep the
// library loaded.
bool IsLoaded(const char* path) {
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

// Passed as the text pointer of a card-number result. The expected line shows high and low as two
// eight-digit hex words: 1 and 255 give 00000001000000FF. The two leading words do not appear in
// the output.
struct CardRecord {
    uint32_t reserved[2];
    uint32_t high;
    uint32_t low;
};

// Fills the shared channel-name table with ten names and sets the count back to zero afterwards,
// so other tests see no names.
class ResultLines : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i)
            ChannelNames[i] = QStringLiteral("名称%1").arg(i);
        ChannelNameCount = 10;
    }
    void TearDown() override { ChannelNameCount = 0; }
};

// Channels 12, 700 and -1 fall outside the ten names and get no suffix. 0x8000 + 3 is listed under
// channel 3 with a fixed text instead of a value. 0x4000000 + 2 gives the card-number line, named
// after channel 2.
TEST_F(ResultLines, FormatsEveryBranchWithItsChannelName) {
    CardRecord card{{0, 0}, 1, 255};
    struct Case {
        int32_t channel;
        int32_t kind;
        float value;
        const char* text;
        const char* line;
    } cases[] = {
        {5, 0, 12.5f, nullptr, "[ 5]       12.500  名称5"},
        {12, 0, -3.25f, nullptr, "[12]       -3.250  "},
        {0x8000 + 3, 0, 0, nullptr, "[ 3]  无效数据名称3"},
        {7, 2, 0, "abc", "[ 7]        abc名称7"},
        {7, 2, 0, nullptr, "[ 7]        名称7"},
        {0x4000000 + 2, 0, 0, reinterpret_cast<const char*>(&card), "[卡号]   00000001000000FF  名称2"},
        {700, 0, 1.0f, nullptr, "[700]        1.000  "},
        {-1, 0, 1.0f, nullptr, "[-1]        1.000  "},
    };
    for (const Case& c : cases) {
        // The name is looked up by the channel that FormatDllResult returns, not the raw input.
        // That is why 0x8000 + 3 ends with the name for 3.
        DllResultLine line = FormatDllResult(c.channel, c.kind, c.value, c.text);
        EXPECT_EQ(AppendChannelName(line.text, line.channel).toStdString(), c.line) << c.channel;
    }
}

TEST_F(ResultLines, LibraryTextsAreGb18030EvenWhereTheBytesAreAlsoUtf8) {
    // 状态, 停止, 水位 and 漏水 are valid UTF-8 byte sequences as well; a
    // library's text is GB18030 all the same.
    QStringEncoder gb("GB18030");
    for (const char* word : {"状态", "停止", "水位", "漏水", "电压", "温度", "Pump-1"}) {
        SCOPED_TRACE(word);
        const QString text = QString::fromUtf8(word);
        const QByteArray bytes = gb.encode(text);
        // A text result is the bracketed channel and eight spaces, followed by the decoded text.
        // The formatter, the decoder and the split must all decode the same bytes the same way.
        EXPECT_EQ(FormatDllResult(1, 2, 0, bytes.constData()).text, QStringLiteral("[ 1]        ") + text);
        EXPECT_EQ(DecodeLibraryText(bytes.constData()), text);
        // Both CRLF and a bare LF end a line, and each line decodes back to the input word.
        EXPECT_EQ(SplitDllInfo((bytes + "\r\n" + bytes + "\n").constData()), QStringList({text, text}));
    }
}

// Empty lines are dropped. Trailing text with no terminator is not a line. Null and empty input
// both give no lines. A bare CR also ends a line.
TEST(DllInfoSplit, LinesCutAndTail) {
    struct Case {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"V1.0\r\n\nABC\n", {"V1.0", "ABC"}}, {"NOEOL", {}}, {nullptr, {}}, {"", {}},
        {"x\ry\rtail", {"x", "y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitDllInfo(c.text), c.lines) << (c.text ? c.text : "null");

    // A 200-character line comes back cut to its first 128 characters. The rest, up to the CR, is
    // dropped, and the next line is still found.
    std::string longLine = std::string(200, 'L') + "\rnext\n";
    QStringList lines = SplitDllInfo(longLine.c_str());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString(128, QLatin1Char('L')));
    EXPECT_EQ(lines[1], QStringLiteral("next"));
}

TEST(ChannelNameFile, PathAndLimit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString lib = dir.filePath("libx.so");
    // With no file beside the library, the path is the library's name with the extension replaced
    // by an upper-case .TXT. Once a lower-case .txt exists, that file is chosen instead.
    EXPECT_EQ(ChannelNameFilePath(lib), dir.filePath("libx.TXT"));
    QFile lower(dir.filePath("libx.txt"));
    ASSERT_TRUE(lower.open(QIODevice::WriteOnly));
    for (int i = 0; i < 700; ++i)
        lower.write(QStringLiteral("通道%1\r\n").arg(i).toUtf8());
    lower.close();
    EXPECT_EQ(ChannelNameFilePath(lib), dir.filePath("libx.txt"));
    QStringList names;
    ASSERT_TRUE(ReadChannelNameFile(ChannelNameFilePath(lib), names));
    // Of the 700 lines written, only the first 600 are read.
    ASSERT_EQ(names.size(), 600);
    EXPECT_EQ(names[599], QStringLiteral("通道599"));
    // A failed read still leaves the list empty rather than keeping the 600 names.
    EXPECT_FALSE(ReadChannelNameFile(dir.filePath("none.TXT"), names));
    EXPECT_TRUE(names.isEmpty());
}

TEST(ControlValue, TrackBarTimesPowerOfTen) {
    struct Case {
        int track, upDown;
        const char* text;
    } cases[] = {{1250, 2, "12.500"},
                 {10000, 6, "1000000.000"},
                 {0, 4, "0.000"},
                 {1, 1, "0.001"},
                 // 0.001 rounded to single precision before the product
                 // shows 4067.001; the single-precision steps of ten still
                 // show 5227.001 where double would give 5227.000.
                 {4067, 4, "4067.000"},
                 {5227, 4, "5227.001"},
                 {9999, 1, "9.999"}};
    // Each case is track × 10^(upDown − 4), printed with three decimals. For example, 1250 and 2
    // give 1250 × 0.01 = 12.500, and 10000 and 6 give 10000 × 100 = 1000000.000.
    for (const Case& c : cases)
        EXPECT_EQ(ControlValueText(c.track, c.upDown).toStdString(), c.text);
}

// The holder unloads the library on destruction. The inner scope checks that the library is mapped
// while held and unmapped once the scope ends.
TEST(DriverLibraryHolder, LoadsLooksUpAndFrees) {
    {
        DriverLibrary lib;
        ASSERT_TRUE(lib.load(ZEB_SAMPLE_DRIVER)) << lib.error().toStdString();
        EXPECT_TRUE(IsLoaded(ZEB_SAMPLE_DRIVER));
        EXPECT_NE(lib.entry("Query"), nullptr);
        EXPECT_NE(lib.entry("DLLInfo"), nullptr);
        // Only the five entry points are visible.
        EXPECT_EQ(lib.entry("exchange"), nullptr);
        auto info = lib.entryAs<ZebDLLInfoProc>("DLLInfo");
        // The sample's information splits into three lines.
        EXPECT_EQ(SplitDllInfo(info()).size(), 3);
    }
    EXPECT_FALSE(IsLoaded(ZEB_SAMPLE_DRIVER));

    DriverLibrary noQuery;
    ASSERT_TRUE(noQuery.load(ZEB_SAMPLE_DRIVER_NOQUERY));
    EXPECT_EQ(noQuery.entry("Query"), nullptr);
    EXPECT_NE(noQuery.entry("Control"), nullptr);
    // free() unloads the library without waiting for the holder's destruction.
    noQuery.free();
    EXPECT_FALSE(IsLoaded(ZEB_SAMPLE_DRIVER_NOQUERY));

    QTemporaryDir dir;
    QFile text(dir.filePath("notalib.so"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just text\n");
    text.close();
    DriverLibrary bad;
    // A file that is not a shared object fails with an error text, and so does a path that does
    // not exist.
    EXPECT_FALSE(bad.load(text.fileName()));
    EXPECT_FALSE(bad.error().isEmpty());
    EXPECT_FALSE(bad.load(dir.filePath("missing.so")));
}

} // namespace

namespace {

// The result callback for the query calls; it accepts every result, since only query's own return
// value is checked.
std::uint8_t IgnoreResult(std::int32_t, std::int32_t, float, std::int32_t, const char*, const void*) {
    return 1;
}

} // namespace

// A library handed the socket of a converter that has gone writes to it with
// its own plain write: each call fails, and the process lives on to say so.
TEST(DriverLibraryHolder, CallsOnASocketWhosePeerWentFailWithoutEndingTheProcess) {
    // How long the sample waits, in real time, for an answer. It is set here because no fixture
    // sets it for this test.
    setenv("ZEB_SAMPLE_TIMEOUT_MS", "2000", 1);
    int pair[2];
    // Closing pair[1] before any call leaves pair[0] with no peer, so every write the library
    // makes to it fails.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]); // the converter goes
    {
        DriverLibrary lib;
        ASSERT_TRUE(lib.load(ZEB_SAMPLE_DRIVER)) << lib.error().toStdString();
        const auto query = lib.entryAs<ZebQueryProc>(ZEB_ENTRY_QUERY);
        ASSERT_NE(query, nullptr);
        for (int call = 0; call < 3; ++call) {
            // The tag is reset before each call, because the library writes over it.
            ResetDllCallerTag();
            // Three calls in a row show that one failed call leaves the library and the process
            // usable for the next.
            EXPECT_NE(query(pair[0], 1, ZEB_MODE_NETWORK, DllCallerTag, &IgnoreResult, 0), ZEB_QUERY_SUCCESS);
        }
    }
    ::close(pair[0]);
}
