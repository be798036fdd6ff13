// The WEF board configuration file as bytes: what each board writes, which
// files a board refuses (whole, with nothing changed), how bad numbers read,
// and that a board's file reads back into the same records.
#include "devices/VOT13.h"
#include "devices/WEFBoardCfg.h"
#include "devices/WEFChannelBoards.h"

#include "support/CommaLocale.h"
#include "support/CrLfLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The raw bytes go straight into the expected headers, so the writer is held to GB18030 output;
// the UTF-8 read cases spell the character in source instead.
const std::string Ban = "\xB0\xE5"; // "板" in GB18030

// Gives a fresh board for a wefkind value; wefkind::CPUA and any value not listed fall to the base
// WEF_CPUABoard, which the write test expects to write no channel lines.
std::unique_ptr<WEF_CPUABoard> MakeBoard(int kind) {
    switch (kind) {
    case wefkind::AI:
        return std::make_unique<WEF_AIBoard>();
    case wefkind::DI:
        return std::make_unique<WEF_DIBoard>();
    case wefkind::DO:
        return std::make_unique<WEF_DOBoard>();
    case wefkind::BAT:
        return std::make_unique<WEF_BATBoard>();
    case wefkind::IO:
        return std::make_unique<WEF_IOBoard>();
    default:
        return std::make_unique<WEF_CPUABoard>();
    }
}

// Sets the type and writes the values into consecutive float slots starting at first, so the
// default 2 puts six values in slots 2..7, the slots the AI expectations read as parameters; the
// collector test passes 1 to fill slots 1..6. Slots outside that run keep what they held.
void SetParams(ChannelRecord& r, std::uint8_t type, std::initializer_list<float> params, int first = 2) {
    r.type = type;
    for (float v : params)
        r.SetFloat(first++, v);
}

// An AI file whose channel 0 line is line0 and whose other lines are plain.
std::string AiFile(const std::string& line0, int lines = 13) {
    // The header uses the GB18030 bytes, so a load of this text reports utf8 false; every line,
    // the last included, ends in CR LF, and the default of 13 lines matches the AI board's channel
    // count.
    std::string text = "[AI" + Ban + ".CFG]\r\n";
    // Only the first channel line is replaced; the others carry type 2 and six zeros, which the
    // read test checks in record 1 to show that the rest of the file was taken.
    for (int i = 0; i < lines; ++i)
        text += (i == 0 ? line0 : "2  0 0 0 0 0 0") + std::string("\r\n");
    return text;
}

// Each board is written with channel 0 set to known values and its bytes split at CR LF. The
// first-line strings show the form: the type, then six parameters with three decimals, each padded
// with spaces in front.
TEST(WEFBoardCfgWrite, EachBoardWritesItsHeaderAndOneLinePerChannel) {
    struct Case {
        int kind;
        std::string header;
        std::size_t lines;
        std::string firstLine;
    } cases[] = {
        {wefkind::AI, "[AI" + Ban + ".CFG]", 13,
         "1          0.000       10.000      100.000     1000.000       50.000       -5.000"},
        {wefkind::BAT, "[BAT" + Ban + ".CFG]", 30,
         "1          0.000       10.000      100.000     1000.000       50.000       -5.000"},
        {wefkind::IO, "[IO" + Ban + ".CFG]", 16,
         "1          0.000       10.000      100.000     1000.000       50.000       -5.000"},
        {wefkind::DI, "[DI" + Ban + ".CFG]", 14, "16 2"},
        {wefkind::DO, "[DO" + Ban + ".CFG]", 12, "16 2"},
        {wefkind::CPUA, "[CPUA" + Ban + ".CFG]", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Only AI, IO and DI boards are given values by name; the BAT and DO expectations, which
        // equal the AI and DI first lines, count on these casts also matching those boards.
        auto board = MakeBoard(c.kind);
        if (auto* ai = dynamic_cast<WEF_AIBoard*>(board.get()))
            SetParams(ai->Records()[0], 1, {0, 10, 100, 1000, 50, -5});
        if (auto* io = dynamic_cast<WEF_IOBoard*>(board.get()))
            SetParams(io->Records()[0], 1, {0, 10, 100, 1000, 50, -5});
        if (auto* di = dynamic_cast<WEF_DIBoard*>(board.get())) {
            di->Records()[0].type = 16;
            di->Records()[0].subtype = 2;
        }
        // The header counts as one of the split lines, hence the channel count plus one in the
        // size check.
        const auto lines = zebtest::CrLfLines(WEFBoardCfgBytes(*board));
        ASSERT_EQ(lines.size(), c.lines + 1);
        EXPECT_EQ(lines[0], c.header);
        // The name is the header without its brackets: "[AI" + Ban + ".CFG]" gives "AI" + Ban +
        // ".CFG".
        EXPECT_EQ(WEFBoardCfgName(*board), c.header.substr(1, c.header.size() - 2));
        // A CPUA board writes its header alone, so there is no channel line to compare.
        if (c.lines == 0) continue;
        EXPECT_EQ(lines[1], c.firstLine);
        // The rest keep the records' defaults: type 1, subtype 1, floats 0.
        EXPECT_EQ(lines[2],
                  c.kind == wefkind::DI || c.kind == wefkind::DO
                      ? "1 1"
                      : "1          0.000        0.000        0.000        0.000        0.000        0.000");
    }
}

TEST(WEFBoardCfgRead, HeaderMustNameTheBoardAsTextInEitherEncoding) {
    // The body starts with CR LF, so each case's header string is the whole first line, and it
    // holds 14 "1 1" lines, the DI board's channel count.
    const std::string body =
        "\r\n1 1\r\n1 1\r\n1 1\r\n1 1\r\n1 1\r\n1 1\r\n1 1\r\n1 1\r\n1 1\r\n1 1\r\n1 1\r\n1 1\r\n"
        "1 1\r\n1 1\r\n";
    struct Case {
        const char* what;
        int kind;
        std::string header;
        bool ok;
    } cases[] = {
        {"GB18030", wefkind::DI, "[DI" + Ban + ".CFG]", true},
        {"UTF-8", wefkind::DI, "[DI板.CFG]", true},
        {"UTF-8 with a byte-order mark", wefkind::DI, "\xEF\xBB\xBF[DI板.CFG]", true},
        {"the name anywhere in the first token", wefkind::DI, "xDI" + Ban + "y", true},
        {"another board's header", wefkind::DI, "[DO" + Ban + ".CFG]", false},
        {"the name in the second token only", wefkind::DI, "[ DI" + Ban + ".CFG]", false},
        {"the name without its word", wefkind::DI, "[DI.CFG]", false},
        // 0x81 'D' is one GB18030 character: the bytes hold "DI板" but the
        // text does not.
        {"a match inside a character", wefkind::DI,
         "[\x81"
         "DI" +
             Ban + ".CFG]",
         false},
        {"a UTF-8 header in a GB18030 file", wefkind::DI, "[DI板.CFG] " + Ban, false},
        // A CPUA board has no channels: a channel line is one too many.
        {"CPUA header with channel lines", wefkind::CPUA, "[CPUA" + Ban + ".CFG]", false},
        {"empty file", wefkind::CPUA, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto board = MakeBoard(c.kind);
        auto* di = dynamic_cast<WEF_DIBoard*>(board.get());
        // An accepted file sets this type to 1 from its first line, while a refused one leaves 99,
        // which shows a refusal changes nothing.
        if (di) di->Records()[0].type = 99;
        const auto load = LoadWEFBoardCfg(c.header + body, *board);
        EXPECT_EQ(load.ok, c.ok);
        // Header refusals are not bad numbers, so no case lists a token.
        EXPECT_TRUE(load.badTokens.empty());
        if (di) {
            EXPECT_EQ(di->Records()[0].type, c.ok ? 1 : 99);
        }
    }
    WEF_CPUABoard cpua;
    // The same CPUA header that is refused with channel lines after it is accepted on its own.
    EXPECT_TRUE(LoadWEFBoardCfg("[CPUA" + Ban + ".CFG]\r\n", cpua).ok) << "the header alone";
}

TEST(WEFBoardCfgRead, RefusedFilesChangeNothing) {
    WEF_AIBoard ai;
    SetParams(ai.Records()[0], 3, {1, 2, 3, 4, 5, 6});
    const std::string aiFile = WEFBoardCfgBytes(ai);

    // Each BAT channel gets its own first parameter, so any record a refused load touched would
    // change the written bytes.
    WEF_BATBoard bat;
    for (int i = 0; i < 30; ++i)
        SetParams(bat.Records()[i], 2, {i + 0.5f, 1, 2, 3, 40, -4});
    const std::string batBefore = WEFBoardCfgBytes(bat);

    // The cases: an AI board's whole file under the BAT board; the BAT header over the 13 AI
    // lines; the BAT file cut after its 29th channel line, found by searching for the CR LF before
    // the final one; and the BAT file cut at its last space, so the last line lacks a value and
    // the file its final CR LF.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"an AI board's file", aiFile},
        {"BAT header with the AI board's 13 lines",
         "[BAT" + Ban + ".CFG]" + aiFile.substr(aiFile.find("\r\n"))},
        {"29 of 30 lines", batBefore.substr(0, batBefore.rfind("\r\n", batBefore.size() - 3) + 2)},
        {"the last value missing", batBefore.substr(0, batBefore.rfind(' '))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case loads into the same board, so a change left by one case would also show in the
        // next.
        const auto load = LoadWEFBoardCfg(c.file, bat);
        EXPECT_FALSE(load.ok);
        // At most the line that does not fit is named.
        EXPECT_LE(load.badTokens.size(), 1u);
        // Comparing the written bytes checks all 30 records at once, types and parameters alike.
        EXPECT_EQ(WEFBoardCfgBytes(bat), batBefore);
    }
}

// A bad token is listed and read as far as it is a number: "12.5kV" gives 12.5, "1,5" gives 1,
// "abc" gives 0, and "inf" and "nan" also give 0; the load still succeeds.
TEST(WEFBoardCfgRead, BadNumbersAreListedAndReadLeniently) {
    // Five thousand zeros ahead of the 7 check that no length limit cuts the token before its
    // digit; the long word starts with letters, so it reads as 0.
    const std::string longToken = std::string(5000, '0') + "7x";
    const std::string longWord = std::string(3000, 'x') + "9";
    struct Case {
        const char* what;
        std::string line0;
        std::vector<std::string> bad;
        std::uint8_t type;
        float x1, y1;
    } cases[] = {
        {"a decimal comma", "1  1,5 2 0 0 0 0", {"1,5"}, 1, 1.0f, 2.0f},
        {"no number at all", "1  abc 2 0 0 0 0", {"abc"}, 1, 0.0f, 2.0f},
        {"a number with a tail", "1  12.5kV -3 0 0 0 0", {"12.5kV"}, 1, 12.5f, -3.0f},
        {"no infinity", "1  inf nan 0 0 0 0", {"inf", "nan"}, 1, 0.0f, 0.0f},
        {"a token of any length",
         "1  " + longToken + " " + longWord + " 0 0 0 0",
         {longToken, longWord},
         1,
         7.0f,
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WEF_AIBoard ai;
        const auto load = LoadWEFBoardCfg(AiFile(c.line0), ai);
        ASSERT_TRUE(load.ok);
        // AiFile writes the GB18030 header, so the load reports utf8 false.
        EXPECT_FALSE(load.utf8);
        EXPECT_EQ(load.badTokens, c.bad);
        EXPECT_EQ(ai.Records()[0].type, c.type);
        EXPECT_FLOAT_EQ(ai.Records()[0].FloatAt(2), c.x1);
        EXPECT_FLOAT_EQ(ai.Records()[0].FloatAt(3), c.y1);
        // Record 1 takes type 2 from its plain line, so a bad token does not stop the rest of the
        // file.
        EXPECT_EQ(ai.Records()[1].type, 2);
    }
    // A number beyond the single range is no value the board can take: the
    // file is refused, naming its line.
    WEF_AIBoard ai;
    const std::string before = WEFBoardCfgBytes(ai);
    // 1e39 is larger than the largest float, about 3.4e38.
    const auto huge = LoadWEFBoardCfg(AiFile("1  1e39 0 0 0 0 0"), ai);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.fault.line, 2);
    EXPECT_EQ(huge.fault.what, "1e39");
    // The refusal leaves the board writing exactly what it wrote before.
    EXPECT_EQ(WEFBoardCfgBytes(ai), before);
}

// Each file is 12 lines for a DO board with only the first varying. Refused files are checked by
// their fault's token, accepted ones by the bad-token list; "x y" names only "x", so the read
// stops at the first token it refuses.
TEST(WEFBoardCfgRead, SwitchLinesTakeIntegersInRangeOrAreRefused) {
    struct Case {
        const char* what;
        std::string line0;
        std::vector<std::string> bad;
        bool ok;
    } cases[] = {
        {"plain", "17 12", {}, true},
        {"a type out of range", "273 1", {"273"}, false},
        {"a subtype out of range", "17 -1", {"-1"}, false},
        {"a type that is no integer", "1,5 12", {"1,5"}, false},
        {"a subtype that is no integer", "17 2.0", {"2.0"}, false},
        {"neither", "x y", {"x"}, false},
        {"a number too many", "17 12 5", {"5"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WEF_DOBoard board;
        // Nine appears in no file here, so finding it after a load shows record 0 was left alone.
        board.Records()[0].type = 9;
        board.Records()[0].subtype = 9;
        std::string file = "[DO" + Ban + ".CFG]\r\n" + c.line0 + "\r\n";
        // Eleven lines of "18 1" complete the 12 a DO board takes.
        for (int i = 1; i < 12; ++i)
            file += "18 1\r\n";
        // Record 12 lies past the DO board's channels; it is compared with its own earlier value
        // since no file line can reach it.
        const std::uint8_t before11 = board.Records()[11].type, before12 = board.Records()[12].type;
        const auto load = LoadWEFBoardCfg(file, board);
        EXPECT_EQ(load.ok, c.ok);
        EXPECT_EQ(load.ok ? load.badTokens : std::vector<std::string>{load.fault.what}, c.bad);
        EXPECT_EQ(board.Records()[0].type, c.ok ? 17 : 9);
        EXPECT_EQ(board.Records()[0].subtype, c.ok ? 12 : 9);
        // Record 11 takes 18 from the twelfth line only when the file is accepted; a refusal keeps
        // it too, not just the record whose line was bad.
        EXPECT_EQ(board.Records()[11].type, c.ok ? 18 : before11);
        EXPECT_EQ(board.Records()[12].type, before12) << "a DO board has 12 channels";
    }
}

// A board's file reads back into its records to 3 decimals, in any locale,
// and what it writes then is the same file.
TEST(WEFBoardCfgRoundTrip, BatteryBoardKeepsThirtyChannelsToThreeDecimals) {
    // The comma-decimal numeric locale stays active for the whole test; the exact byte comparison
    // at the end shows the writer and reader keep a point decimal under it.
    zebtest::CommaDecimalNumeric comma;
    ASSERT_TRUE(comma.active()) << comma.error();
    WEF_BATBoard bat;
    // Types cycle through 0x20, 2 and 1; values such as 0.0125 * i and i * 1.2345 - 7 carry more
    // than three decimals, so the write has to round them.
    for (int i = 0; i < 30; ++i)
        SetParams(bat.Records()[i], static_cast<std::uint8_t>(i % 3 == 0 ? 0x20 : 1 + i % 2),
                  {i * 1.2345f - 7, 0.0125f * i, -1000.5f + i, 2.0004f, 55.5555f + i, -i * 0.3333f});
    const std::string file = WEFBoardCfgBytes(bat);

    WEF_BATBoard back;
    const auto load = LoadWEFBoardCfg(file, back);
    ASSERT_TRUE(load.ok);
    EXPECT_TRUE(load.badTokens.empty());
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.Records()[i].type, bat.Records()[i].type);
        for (int k = 2; k < 8; ++k)
            EXPECT_NEAR(back.Records()[i].FloatAt(k), bat.Records()[i].FloatAt(k), 0.0005 + 1e-6);
        // Slot 0 holds the measured value; the fresh board keeps it at 0 because the file never
        // sets it.
        EXPECT_EQ(back.Records()[i].FloatAt(0), 0.0f) << "the measured value is not in the file";
    }
    // Rounded values print back to the same text, so the second write matches the first byte for
    // byte.
    EXPECT_EQ(WEFBoardCfgBytes(back), file);
}

// The SIJ-1 collector keeps the parameters one float earlier; its file is
// still the same text as an AI board's with the same parameters.
TEST(WEFBoardCfgRoundTrip, CollectorParametersMapToTheSameFile) {
    WEF_AIBoard ai;
    DVVOT13 vot;
    SetParams(ai.Records()[4], 1, {1, 2, 3, 4, 5, 6});
    // The collector's parameters go into slots 1..6, one lower than the AI board's 2..7, yet both
    // boards must write the same bytes.
    SetParams(vot.Records()[4], 1, {1, 2, 3, 4, 5, 6}, 1);
    // Slot 7 lies past the collector's six parameters; 77 there must neither reach the file nor be
    // overwritten by a load.
    vot.Records()[4].SetFloat(7, 77);
    EXPECT_EQ(WEFBoardCfgBytes(vot), WEFBoardCfgBytes(ai));

    DVVOT13 loaded;
    loaded.Records()[4].SetFloat(7, 77);
    ASSERT_TRUE(LoadWEFBoardCfg(WEFBoardCfgBytes(ai), loaded).ok);
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(loaded.Records()[4].FloatAt(k), static_cast<float>(k));
    // Slot 7 still holding 77 shows the load wrote only slots 1..6.
    EXPECT_EQ(loaded.Records()[4].FloatAt(7), 77.0f);
}

} // namespace
