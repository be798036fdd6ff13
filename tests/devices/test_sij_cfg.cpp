// The SIJ-1 configuration file as text: the layout written, what is read
// back (CR LF or LF, any locale), and every refusal changing nothing.
#include "devices/SijCfg.h"
#include "devices/VOT13.h"

#include "support/CommaLocale.h"
#include "support/CrLfLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A configuration whose every value differs from the next.
SijCfg Sample() {
    SijCfg cfg;
    for (int i = 0; i < SijCfg::AnalogChannels; ++i) {
        auto& a = cfg.analog[static_cast<std::size_t>(i)];
        a.state = static_cast<std::uint8_t>(i == 3 ? 0x20 : 1);
        a.params = {0.5f * i, -1.25f, 4.0f + i, 100.0f, 1234.5f, -0.125f * i};
    }
    for (int i = 0; i < SijCfg::SwitchInputs; ++i)
        cfg.levels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 2 ? 0x10 : 0x11);
    cfg.levels[9] = 0x20;
    for (int i = 0; i < SijCfg::Masks; ++i)
        cfg.masks[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(1u << (i % 8) | (i == 5 ? 0x81 : 0));
    cfg.relationBits = 0xA5;
    return cfg;
}

void ExpectSame(const SijCfg& a, const SijCfg& b) {
    EXPECT_EQ(WriteSijCfg(a), WriteSijCfg(b));
    EXPECT_EQ(a.levels, b.levels);
    EXPECT_EQ(a.masks, b.masks);
    EXPECT_EQ(a.relationBits, b.relationBits);
}

TEST(SijCfgText, TwelveCrLfLinesInTheFieldsLayout) {
    SijCfg cfg;
    for (auto& a : cfg.analog)
        a.state = 1;
    cfg.analog[1] = {0x20, {1.5f, -2, 1000000, 0, 12345678, -0.001f}};
    cfg.levels[0] = 16;
    cfg.masks[4] = 4;
    cfg.relationBits = 0x81;
    const auto lines = zebtest::CrLfLines(WriteSijCfg(cfg));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "[SIJ.CFG]");
    const std::string zero = std::string(10, ' ') + "0.000";
    EXPECT_EQ(lines[1], "1" + zero + zero + zero + zero + zero + zero);
    EXPECT_EQ(lines[1].size(), 91u);
    EXPECT_EQ(lines[2],
              "32          1.500         -2.000    1000000.000          0.000   12345678.000         -0.001");
    EXPECT_EQ(lines[10], "16  0  0  0  0  0  0  0  0  0  ");
    EXPECT_EQ(lines[11], "0  0  0  0  4  0  0  0  0  0  0  0  0  0  0  0  0  0  0  129  ");
}

TEST(SijCfgText, ReadsWhatItWroteWithCrLfOrLfInAnyLocale) {
    zebtest::CommaDecimalNumeric comma;
    ASSERT_TRUE(comma.active()) << comma.error();
    const SijCfg cfg = Sample();
    std::string text = WriteSijCfg(cfg);
    for (bool lf : {false, true}) {
        SCOPED_TRACE(lf ? "LF" : "CR LF");
        if (lf) std::erase(text, '\r');
        const SijCfgReadResult r = ReadSijCfg(text);
        ASSERT_TRUE(r.ok);
        ExpectSame(r.cfg, cfg);
        EXPECT_FLOAT_EQ(r.cfg.analog[8].params[5], -1.0f);
    }
}

TEST(SijCfgText, ValuesAsWideAsTheirFieldStillReadBackApart) {
    SijCfg cfg = Sample();
    cfg.analog[2].params = {-5.67684212e10f, -3.4e38f, 1.0f, -1.0e9f, -9.99999e8f, -3.4e38f};
    const std::string text = WriteSijCfg(cfg);
    const SijCfgReadResult r = ReadSijCfg(text);
    ASSERT_TRUE(r.ok) << text;
    ExpectSame(r.cfg, cfg);
    for (std::size_t k = 0; k < cfg.analog[2].params.size(); ++k)
        EXPECT_FLOAT_EQ(r.cfg.analog[2].params[k], cfg.analog[2].params[k]) << k;
    // Ordinary values keep the line at its 91 characters.
    EXPECT_EQ(SijCfgAnalogLine(cfg.analog[0]).size(), 91u);
}

TEST(SijCfgText, HeaderTokensAndValueTokens) {
    const std::string body = WriteSijCfg(Sample()).substr(std::string("[SIJ.CFG]").size());
    struct Case {
        const char* header;
        bool ok;
    };
    const Case headers[] = {
        {"[SIJ.CFG]", true}, {"x[SIJ.CFG]y", true}, {"\r\n\r\n  [SIJ.CFG]", true},
        {"[SIJ.CFG", false}, {"[SIJ. CFG]", false}, {"[sij.cfg]", false},
        {"", false},
    };
    for (const Case& c : headers) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(ReadSijCfg(c.header + body).ok, c.ok);
    }

    // The values one by one: a float may be a number with other characters
    // after it, as files in the field hold; a byte is an integer 0 to 255.
    const auto fileWith = [](const std::string& channel0, const std::string& levels,
                             const std::string& masks) {
        std::string text = "[SIJ.CFG]\n" + channel0 + "\n";
        for (int i = 1; i < SijCfg::AnalogChannels; ++i)
            text += "1 0 0 0 0 0 0\n";
        return text + levels + "\n" + masks + "\n";
    };
    std::string masks;
    for (int i = 0; i < SijCfg::Masks; ++i)
        masks += "4 ";
    const std::string levels = "16 17 32 0 0 0 0 0 0 255";
    const SijCfgReadResult r = ReadSijCfg(fileWith("44 1.5abc -2 0 1e3 .5 7,5", levels, masks + "1"));
    ASSERT_TRUE(r.ok);
    // A line after the last is one too many, named.
    const SijCfgReadResult more =
        ReadSijCfg(fileWith("44 1.5abc -2 0 1e3 .5 7,5", levels, masks + "1") + "more lines\n");
    EXPECT_FALSE(more.ok);
    EXPECT_EQ(more.fault.line, 13);
    EXPECT_EQ(more.fault.what, "more lines");
    EXPECT_EQ(r.cfg.analog[0].state, 44);
    const float expected[] = {1.5f, -2, 0, 1000, 0.5f, 7};
    for (int k = 0; k < SijCfg::ParamCount; ++k)
        EXPECT_FLOAT_EQ(r.cfg.analog[0].params[static_cast<std::size_t>(k)], expected[k]) << k;
    EXPECT_EQ(r.cfg.levels[2], 32);
    EXPECT_EQ(r.cfg.levels[9], 255);
    EXPECT_EQ(r.cfg.masks[18], 4);
    EXPECT_EQ(r.cfg.relationBits, 1);

    // A value that does not fit its column, or a line with a value too many
    // or too few, refuses the file: the format has no report of a single
    // value, and reading on would move every later value to another place.
    const struct {
        std::string channel0, levels, masks;
    } refused[] = {
        {"300 0 0 0 0 0 0", levels, masks + "1"},
        {"-1 0 0 0 0 0 0", levels, masks + "1"},
        {"1.5 0 0 0 0 0 0", levels, masks + "1"},
        {"abc 0 0 0 0 0 0", levels, masks + "1"},
        {"1 0 0 x 0 0 0", levels, masks + "1"},
        {"1 0 0 1e999 0 0 0", levels, masks + "1"},
        {"1 0 0 -1e39abc 0 0 0", levels, masks + "1"},
        {"1 0 0 0 0 0 0 9", levels, masks + "1"},
        {"1 0 0 0 0 0", levels, masks + "1"},
        {"1 0 0 0 0 0 0", levels + " 3", masks + "1"},
        {"1 0 0 0 0 0 0", "16 17 32 abc 0 0 0 0 0 1", masks + "1"},
        {"1 0 0 0 0 0 0", levels, masks + "257"},
        {"1 0 0 0 0 0 0", levels, masks},
    };
    for (const auto& c : refused) {
        const SijCfgReadResult bad = ReadSijCfg(fileWith(c.channel0, c.levels, c.masks));
        EXPECT_FALSE(bad.ok) << c.channel0 << " | " << c.levels << " | " << c.masks;
        ExpectSame(bad.cfg, SijCfg{});
    }
    // A stray word line after the header.
    EXPECT_FALSE(ReadSijCfg("[SIJ.CFG]\n注释\n" + body.substr(body.find('\n') + 1)).ok);
}

TEST(SijCfgText, ShortFilesAndLongTokensAreRefusedWhole) {
    const std::string text = WriteSijCfg(Sample());
    // Cut after each of the 93 values but the last: every one refused.
    std::size_t pos = text.find('\n') + 1;
    int values = 0;
    for (std::size_t i = pos; i < text.size(); ++i) {
        const bool endOfToken = text[i] != ' ' && text[i] != '\r' && text[i] != '\n' &&
                                (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\r');
        if (!endOfToken) continue;
        ++values;
        const SijCfgReadResult r = ReadSijCfg(text.substr(0, i + 1));
        EXPECT_EQ(r.ok, values == SijCfg::ValueCount) << "after value " << values;
        if (!r.ok) ExpectSame(r.cfg, SijCfg{});
    }
    EXPECT_EQ(values, SijCfg::ValueCount);

    // A token of 199 characters is a value; one of 200 refuses the file.
    for (std::size_t length : {std::size_t{199}, std::size_t{200}}) {
        std::string t = text;
        const std::size_t at = t.rfind("165"); // the relation bits
        t.replace(at, 3, std::string(length - 3, '0') + "165");
        EXPECT_EQ(ReadSijCfg(t).ok, length == 199) << length;
    }
    std::string longHeader = std::string(191, 'x') + text; // 200 characters with the header
    EXPECT_FALSE(ReadSijCfg(longHeader).ok);
    EXPECT_TRUE(ReadSijCfg(longHeader.substr(1)).ok);
}

TEST(SijCfgText, DeviceRecordsRoundTrip) {
    DVVOT13 a;
    const SijCfg cfg = Sample();
    ApplySijCfg(a, cfg);
    EXPECT_EQ(a.GetChannelRecord(3)->type, 0x20);
    EXPECT_FLOAT_EQ(a.GetChannelRecord(2)->FloatAt(1), 1.0f);
    EXPECT_FLOAT_EQ(a.GetChannelRecord(2)->FloatAt(6), -0.25f);
    EXPECT_EQ(a.GetSwitchRecord(9)->type, 0x20);
    EXPECT_EQ(a.RelayMasks[5], 0xA1);
    EXPECT_EQ(a.RelayRelationBits, 0xA5);
    // Values not in the file are left alone.
    EXPECT_EQ(a.GetSwitchRecord(10)->type, 1);
    const std::string text = WriteSijCfg(SijCfgFrom(a));
    DVVOT13 b;
    const SijCfgReadResult r = ReadSijCfg(text);
    ASSERT_TRUE(r.ok);
    ApplySijCfg(b, r.cfg);
    EXPECT_EQ(WriteSijCfg(SijCfgFrom(b)), text);
}

} // namespace
