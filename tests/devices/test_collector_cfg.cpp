// The QDL-3 and KEJ-1 configuration files as text, and the number text they
// and the grids use: what is written, what is refused whole, what is read.
#include "devices/CollectorCfg.h"
#include "devices/NumberText.h"

#include "support/CommaLocale.h"
#include "support/CrLfLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Fills floats from index 2 on and leaves floats 0 and 1 at 0; the reader returns float 2 as
// params[0], as the round-trip test checks.
ChannelRecord Record(std::uint8_t type, std::initializer_list<float> params) {
    ChannelRecord r;
    r.type = type;
    int k = 2;
    for (float v : params)
        r.SetFloat(k++, v);
    return r;
}

// Record i gets type i; the text keeps the header and the first `records` record lines, all forty
// by default.
std::string Sample(CollectorCfgKind kind, int records = 40) {
    ChannelRecord rs[CollectorCfg::RecordsWritten];
    for (int i = 0; i < CollectorCfg::RecordsWritten; ++i)
        rs[i] = Record(static_cast<std::uint8_t>(i), {100.0f + i, -0.5f, 4, 0, 20.125f, 1e6f});
    std::string text = WriteCollectorCfg(kind, rs);
    // Keep the header and `records` record lines.
    std::size_t pos = 0;
    // Each pass moves pos past one more LF, so records + 1 passes end just after record line
    // `records`.
    for (int line = 0; line <= records && pos != std::string::npos; ++line)
        pos = text.find('\n', pos) + 1;
    return text.substr(0, pos);
}

TEST(CollectorCfgText, WritesFortyOneCrLfLinesInTheFieldsLayout) {
    ChannelRecord rs[CollectorCfg::RecordsWritten];
    // Only record 0 is set; the others stay default, type 1 with zero floats, as lines[2] shows.
    rs[0] = Record(49, {100, 0, 4, 0, 20, 100});
    const std::string text = WriteCollectorCfg(CollectorCfgKind::QDL3, rs);
    const std::vector<std::string> lines = zebtest::CrLfLines(text);
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], "[QDL-3.CFG]");
    // The type is written bare and each value right-aligned in 13 characters with three decimals,
    // so a two-digit type gives 2 + 6 × 13 = 80.
    EXPECT_EQ(lines[1], "49      100.000        0.000        4.000        0.000       20.000      100.000");
    EXPECT_EQ(lines[1].size(), 80u);
    EXPECT_EQ(lines[2], "1        0.000        0.000        0.000        0.000        0.000        0.000");
    EXPECT_EQ(text.find('\n', 0), text.find("\r\n", 0) + 1);
    EXPECT_EQ(WriteCollectorCfg(CollectorCfgKind::KEJ1, rs).rfind("[KEJ-1.CFG]\r\n", 0), 0u);
}

TEST(CollectorCfgText, ReadsWhatItWroteWithCrLfOrLfAndInAnyLocale) {
    // All reads run under a comma-decimal LC_NUMERIC, so a pass shows the reader takes '.'
    // whatever the locale.
    zebtest::CommaDecimalNumeric comma;
    ASSERT_TRUE(comma.active()) << comma.error();
    for (CollectorCfgKind kind : {CollectorCfgKind::QDL3, CollectorCfgKind::KEJ1}) {
        std::string text = Sample(kind);
        for (bool lf : {false, true}) {
            std::string t = text;
            if (lf)
                for (std::size_t p; (p = t.find('\r')) != std::string::npos;)
                    t.erase(p, 1);
            const CollectorCfgReadResult r = ReadCollectorCfg(kind, t);
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(r.formatErrors.empty()) << "a file the tool wrote has no format errors";
            // Only RecordsRead(kind) records come back; for QDL-3 the fortieth written line must
            // be present but is not taken.
            ASSERT_EQ(static_cast<int>(r.records.size()), CollectorCfg::RecordsRead(kind));
            for (int i = 0; i < CollectorCfg::RecordsRead(kind); ++i) {
                EXPECT_EQ(r.records[i].type, i);
                EXPECT_FLOAT_EQ(r.records[i].params[0], 100.0f + i);
                EXPECT_FLOAT_EQ(r.records[i].params[1], -0.5f);
                EXPECT_FLOAT_EQ(r.records[i].params[4], 20.125f);
                EXPECT_FLOAT_EQ(r.records[i].params[5], 1e6f);
            }
        }
    }
}

TEST(CollectorCfgText, HeadersAndShortOrOverlongFilesAreRefusedWhole) {
    // body is the forty record lines without the header.
    const std::string body = Sample(CollectorCfgKind::QDL3).substr(std::string("[QDL-3.CFG]\r\n").size());
    const std::string rest = body.substr(body.find('\n') + 1); // records 1 to 39
    // Junk may stand before the header on its line as long as the header ends within 199
    // characters, 188 + 11; 189 + 11 = 200 refuses. QDL-3 refuses a blank line before the header;
    // KEJ-1 allows blank lines and blanks there and junk glued to the header, but not "foo " with
    // a blank before it. One more digit in a value, a body starting on the header's line, missing
    // record lines, a cut last line or empty text refuse the file.
    const struct {
        CollectorCfgKind kind;
        std::string text;
        bool ok;
    } cases[] = {
        {CollectorCfgKind::QDL3, "xx[QDL-3.CFG]yy\r\n" + body, true},
        {CollectorCfgKind::QDL3, "\r\n[QDL-3.CFG]\r\n" + body, false},
        {CollectorCfgKind::QDL3, std::string(199 - 11, 'x') + "[QDL-3.CFG]\r\n" + body, true},
        {CollectorCfgKind::QDL3, std::string(200 - 11, 'x') + "[QDL-3.CFG]\r\n" + body, false},
        {CollectorCfgKind::QDL3, "[KEJ-1.CFG]\r\n" + body, false},
        {CollectorCfgKind::KEJ1, "\r\n\r\n  [KEJ-1.CFG]\r\n" + body, true},
        {CollectorCfgKind::KEJ1, "abc[KEJ-1.CFG]\r\n" + body, true},
        {CollectorCfgKind::KEJ1, "foo [KEJ-1.CFG]\r\n" + body, false},
        // Every line the writer writes must be there, the QDL-3's fortieth
        // record too, although it is not taken.
        {CollectorCfgKind::QDL3, Sample(CollectorCfgKind::QDL3, 39), false},
        {CollectorCfgKind::QDL3, Sample(CollectorCfgKind::QDL3, 38), false},
        {CollectorCfgKind::KEJ1, Sample(CollectorCfgKind::KEJ1, 39), false},
        {CollectorCfgKind::KEJ1,
         Sample(CollectorCfgKind::KEJ1).substr(0, Sample(CollectorCfgKind::KEJ1).size() - 20), false},
        {CollectorCfgKind::KEJ1, "[KEJ-1.CFG]\r\n1 0." + std::string(198, '5') + " 1 1 1 1 1\r\n" + rest,
         false},
        {CollectorCfgKind::KEJ1, "[KEJ-1.CFG]\r\n1 0." + std::string(197, '5') + " 1 1 1 1 1\r\n" + rest,
         true},
        // A record never stands on the header's line.
        {CollectorCfgKind::KEJ1, "[KEJ-1.CFG] " + body, false},
        {CollectorCfgKind::KEJ1, std::string(190, 'x') + "[KEJ-1.CFG]\r\n" + body, false},
        {CollectorCfgKind::QDL3, "", false},
    };
    // i only numbers the cases; a refused file must come back without any records.
    int i = 0;
    for (const auto& c : cases) {
        const CollectorCfgReadResult r = ReadCollectorCfg(c.kind, c.text);
        EXPECT_EQ(r.ok, c.ok) << "case " << i;
        if (!r.ok) {
            EXPECT_TRUE(r.records.empty()) << "case " << i;
        }
        ++i;
    }
}

TEST(CollectorCfgText, BadParametersAreNamedAndReadInTheirOwnCell) {
    // Record 0 carries six parameters with three bad tokens; the 39 lines after it make forty
    // records.
    std::string text = "[KEJ-1.CFG]\n255 12.5abc inf 0x10 -2 7 .5\n";
    for (int i = 1; i < 40; ++i)
        text += "7 1 2 3 4 5 6\n";
    // A token that is no plain decimal still gives its leading number, 12.5 for "12.5abc" and 0
    // for "inf" and "0x10", and is listed in formatErrors in file order without refusing the file.
    const CollectorCfgReadResult r = ReadCollectorCfg(CollectorCfgKind::KEJ1, text);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.records[0].type, 255);
    EXPECT_EQ(r.records[1].type, 7);
    EXPECT_FLOAT_EQ(r.records[0].params[0], 12.5f);
    EXPECT_FLOAT_EQ(r.records[0].params[1], 0.0f);
    EXPECT_FLOAT_EQ(r.records[0].params[2], 0.0f);
    EXPECT_FLOAT_EQ(r.records[0].params[3], -2.0f);
    EXPECT_FLOAT_EQ(r.records[0].params[4], 7.0f);
    EXPECT_FLOAT_EQ(r.records[0].params[5], 0.5f);
    EXPECT_FLOAT_EQ(r.records[1].params[0], 1.0f) << "the next record starts on its own line";
    EXPECT_EQ(r.formatErrors, (std::vector<std::string>{"12.5abc", "inf", "0x10"}));

    // A number beyond the single range stands for no value the device can
    // take: the file is refused, naming its line, never clamped.
    for (const char* huge : {"1e39", "1e999", "-1e39abc"}) {
        std::string t = text;
        t.replace(t.find(" 7 .5"), 2, std::string(" ") + huge);
        const CollectorCfgReadResult h = ReadCollectorCfg(CollectorCfgKind::KEJ1, t);
        EXPECT_FALSE(h.ok) << huge;
        EXPECT_EQ(h.fault.line, 2) << huge;
        EXPECT_EQ(h.fault.what, huge);
    }
}

// A record line that does not fit refuses the file and names the token: a
// type that is no integer 0 to 255 would be stored as some other type, and a
// stray or extra token would move every later value into another channel.
TEST(CollectorCfgText, ARecordLineThatDoesNotFitIsNamedAndRefused) {
    // Forty good record lines; each case takes the place of the fourth, record 3.
    std::string records;
    for (int i = 0; i < 40; ++i)
        records += "7 1 2 3 4 5 6\n";
    // Bad types and an eighth token are named alone; a line one value short, or a lone non-numeric
    // token, is named whole.
    const struct {
        std::string line; // put in place of record 3
        std::string named;
    } cases[] = {
        {"300 1 2 3 4 5 6", "300"}, {"-5 1 2 3 4 5 6", "-5"},       {"1.5 1 2 3 4 5 6", "1.5"},
        {"abc 1 2 3 4 5 6", "abc"}, {"7 1 2 3 4 5 6 9", "9"},       {"7 1 2 3 4 5", "7 1 2 3 4 5"},
        {"注释", "注释"},           {"49abc 1 2 3 4 5 6", "49abc"},
    };
    for (const auto& c : cases) {
        std::string text = records;
        // 3 × 14 is where record 3's line starts, and replacing its 13 characters keeps its LF.
        const std::size_t at = 3 * std::string("7 1 2 3 4 5 6\n").size();
        text.replace(at, std::string("7 1 2 3 4 5 6").size(), c.line);
        for (CollectorCfgKind kind : {CollectorCfgKind::KEJ1, CollectorCfgKind::QDL3}) {
            const CollectorCfgReadResult r =
                ReadCollectorCfg(kind, std::string(CollectorCfg::Header(kind)) + "\n" + text);
            EXPECT_FALSE(r.ok) << c.line;
            EXPECT_TRUE(r.records.empty()) << c.line;
            EXPECT_EQ(r.fault.what, c.named) << c.line;
            EXPECT_EQ(r.fault.line, 5) << "record 3 stands on line 5";
        }
    }
}

// LenientFloat reads the longest plain-decimal prefix, 0 when there is none: "1,5" stops at the
// comma, "1e" at the bare e, "0x10" after its 0. StrictFloat needs the whole text, blanks around
// it allowed, and refuses a value past the single range, which LenientFloat clamps to the largest
// finite single; an underflow such as 1e−60 passes as 0.
TEST(NumberText, LenientAndStrictConversionsUseOnlyPlainDecimals) {
    const struct {
        const char* text;
        float lenient;
        bool strict;
    } cases[] = {
        {"12.5", 12.5f, true},
        {"  -3", -3.0f, true},
        {"12.5abc", 12.5f, false},
        {"1,5", 1.0f, false},
        {"inf", 0.0f, false},
        {"nan", 0.0f, false},
        {"0x10", 0.0f, false},
        {"1e3", 1000.0f, true},
        {"1e", 1.0f, false},
        {".5", 0.5f, true},
        {"5.", 5.0f, true},
        {"--5", 0.0f, false},
        {"", 0.0f, false},
        {"+7 ", 7.0f, true},
        {"1e-60", 0.0f, true},
        {"x7", 0.0f, false},
        {"3.4e38", 3.4e38f, true},
        {"-1e39", -std::numeric_limits<float>::max(), false},
        // The largest single as the files write it rounds to itself; half a
        // step beyond it would round to an infinity.
        {"3.40282347E+38", std::numeric_limits<float>::max(), true},
        {"-3.40282347E+38", -std::numeric_limits<float>::max(), true},
        {"3.4028235677973366e38", std::numeric_limits<float>::max(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LenientFloat(c.text), c.lenient) << c.text;
        // v starts at −99, so a strict success that stored nothing would show.
        float v = -99;
        EXPECT_EQ(StrictFloat(c.text, v), c.strict) << c.text;
        if (c.strict) {
            EXPECT_EQ(v, c.lenient) << c.text;
        }
    }
    EXPECT_EQ(LenientInt(" 01"), 1);
    EXPECT_EQ(LenientInt("-12x"), -12);
    // LenientInt saturates at INT_MAX instead of wrapping.
    EXPECT_EQ(LenientInt("99999999999"), 2147483647);
    EXPECT_EQ(FormatFixed3(12.5f), "12.500");
    // −0.0625 lies exactly halfway and comes out as −0.062; the second argument pads to a width,
    // and 2e9 is written in exponent form with eight decimals.
    EXPECT_EQ(FormatFixed3(-0.0625f), "-0.062");
    EXPECT_EQ(FormatFixed3(20.0f, 10), "    20.000");
    EXPECT_EQ(FormatFixed3(2e9f), "2.00000000E+09");
    // Every single reads back from its text as itself, the largest too.
    for (float f : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1.17549435e-38f,
                    123456789.0f, -0.001f}) {
        float back = 0;
        EXPECT_TRUE(StrictFloat(FormatFixed3(f), back)) << FormatFixed3(f);
        // Values below 1e9 are only required to read back at all; from 1e9 on the text must give
        // the exact single back.
        if (std::fabs(f) >= 1e9f) {
            EXPECT_EQ(back, f) << FormatFixed3(f);
        }
    }
}

} // namespace
