// The GUX configuration reader against real files in a temporary folder.
#include "devices/Config_ZRU.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A private temporary folder, removed with its content.
class ScratchDir {
public:
    // mkdtemp replaces the XXXXXX of the pattern in place and creates the folder, so path_ is
    // taken from the changed string; a failure throws before any test uses the folder.
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "zeb-cfg-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Each call replaces a file of the same name, so the tests reuse "c.txt" case after case.
    fs::path write(const std::string& name, const std::string& bytes) const {
        fs::path p = path_ / name;
        // Binary mode keeps CR and LF bytes as given; the temporary stream is flushed and closed
        // at the end of the statement, before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    fs::path path_;
};

// Runs a block with the working directory set to dir.
class InDir {
public:
    // Load looks in the working directory; the destructor puts the old one back even when an
    // assertion leaves the test early.
    explicit InDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~InDir() { fs::current_path(old_); }

private:
    fs::path old_;
};

class ConfigZru : public ::testing::Test {
protected:
    bool load(const std::string& text) { return cfg.LoadFrom(dir.write("config.txt", text).string()); }
    ScratchDir dir;
    CConfig_ZRU cfg;
};

const std::string kGbkName = "\xB5\xE7\xD1\xB9"; // 电压 in GBK

// Ports 1 and 2 are both S; unit 3 has four signals and unit 7 three, so records 0 to 3 belong to
// unit 3 and 4 to 6 to unit 7, and "7 1" lands on record 5, "3 0" on record 0.
const std::string kFull = "// GUX configuration\n"
                          "[GUXID]\n"
                          "  17   // unit id\n"
                          "[COM]\n"
                          "1 S 4800 N 8 1\n"
                          "2 S 9600 N 8 1\n"
                          "[EQUIP]\n"
                          "1 3 1 4 2.5 PowerMeter\n"
                          "2 7 2 3 10 Battery\n"
                          "[SIGNAL]\n"
                          "7 1 " +
                          kGbkName +
                          "\n"
                          "3 0 a b Voltage\n";

} // namespace

// Without a reporting port an existing port 1 becomes 'R' with baud 9600 but keeps its settings
// text, otherwise port 1 'R' "9600,N,8,1" is appended. Settings join the baud and the next three
// tokens with commas, always three: 35 P's would make 5 + 35 = 40 characters and are left out,
// while 30 P's make 35, ",88" 38, the next comma 39, and "1" no longer fits. Lines with port 11 or
// kind X take no slot.
TEST_F(ConfigZru, PortRules) {
    struct Case {
        const char* what;
        std::string com;
        int count;
        std::vector<std::tuple<int, char, unsigned, std::string>> entries; // port, kind, baud, settings
    };
    const Case cases[] = {
        {"two sampling ports: port 1 becomes the reporting port, keeping its text",
         "1 S 4800 N 8 1\n2 S 9600 N 8 1\n",
         2,
         {{1, 'R', 9600, "4800,N,8,1"}, {2, 'S', 9600, "9600,N,8,1"}}},
        {"only sampling port 2: a reporting port 1 is added",
         "2 S 9600 N 8 1\n",
         2,
         {{2, 'S', 9600, "9600,N,8,1"}, {1, 'R', 9600, "9600,N,8,1"}}},
        {"port 11 and kind X are skipped and the next line takes the slot",
         "11 S 1200 N 8 1\n3 X 2400 N 8 1\n3 R 19200 E 7 2\n",
         1,
         {{3, 'R', 19200, "19200,E,7,2"}}},
        {"a reporting port in the file: no default",
         "0 R 1200 N 8 1\n1 S 2400 N 8 1\n",
         2,
         {{0, 'R', 1200, "1200,N,8,1"}, {1, 'S', 2400, "2400,N,8,1"}}},
        {"missing tokens read empty", "3 R 9600\n", 1, {{3, 'R', 9600, "9600,,,"}}},
        {"a token that would pass 39 characters is left out",
         "3 R 9600 " + std::string(35, 'P') + " 8 1\n",
         1,
         {{3, 'R', 9600, "9600,,8,1"}}},
        {"the text stops at 39 characters",
         "3 R 9600 " + std::string(30, 'P') + " 88 1\n",
         1,
         {{3, 'R', 9600, "9600," + std::string(30, 'P') + ",88,"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CConfig_ZRU m;
        ASSERT_TRUE(m.LoadFrom(dir.write("c.txt", "[COM]\n" + c.com).string()));
        ASSERT_EQ(m.portCount, c.count);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            auto [port, kind, baud, settings] = c.entries[i];
            EXPECT_EQ(m.ports[i].port, port) << i;
            EXPECT_EQ(m.ports[i].kind, kind) << i;
            EXPECT_EQ(m.ports[i].baud, baud) << i;
            EXPECT_EQ(std::string(m.ports[i].settings), settings) << i;
            EXPECT_LE(std::strlen(m.ports[i].settings), 39u);
        }
    }
}

TEST_F(ConfigZru, PortFieldsAndDefaultCharacters) {
    ASSERT_TRUE(load("[COM]\n1 S 4800 N 8 1\n2 S 9600 0 7 2\n"));
    // The converted entry takes the characters N, 8, 1; read lines keep decimal values.
    EXPECT_EQ(cfg.ports[0].parity, 0x4E);
    EXPECT_EQ(cfg.ports[0].dataBits, 0x38);
    EXPECT_EQ(cfg.ports[0].stopBits, 0x31);
    EXPECT_EQ(cfg.ports[1].parity, 0);
    EXPECT_EQ(cfg.ports[1].dataBits, 7);
    EXPECT_EQ(cfg.ports[1].stopBits, 2);
}

TEST_F(ConfigZru, PortTableNeverPassesTenEntries) {
    std::string com = "[COM]\n";
    for (int p = 0; p < 12; ++p)
        com += std::to_string(p == 1 ? 0 : p % 11) + " S 9600 N 8 1\n"; // no port 1, no R
    // The lines are ports 0, 0, 2 to 10 and 0: the first ten fill the table, the last two are
    // dropped, and no reporting port 1 is added, so every kind stays 'S'.
    ASSERT_TRUE(load(com));
    EXPECT_EQ(cfg.portCount, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(cfg.ports[i].kind, 'S') << i;
}

// firstSignal is the sum of the earlier counts, 0 then 4, and SignalTotal adds the last, 4 + 3 =
// 7; the comment after 17 does not disturb the unit id.
TEST_F(ConfigZru, EquipmentOffsetsAndTotals) {
    ASSERT_TRUE(load(kFull));
    ASSERT_EQ(cfg.EquipCount(), 2);
    EXPECT_EQ(cfg.equipments[0].firstSignal, 0);
    EXPECT_EQ(cfg.equipments[1].firstSignal, 4);
    EXPECT_EQ(cfg.SignalTotal(), 7);
    EXPECT_EQ(cfg.equipments[0].port, 1);
    EXPECT_EQ(cfg.equipments[0].unitNo, 3);
    EXPECT_EQ(cfg.equipments[0].address, 1);
    EXPECT_FLOAT_EQ(cfg.equipments[0].period, 2.5f);
    EXPECT_STREQ(cfg.equipments[1].name, "Battery");
    EXPECT_EQ(cfg.unitId, 17);
    // Loading sets neither state nor kind of any signal.
    for (const auto& s : cfg.signalTable) {
        EXPECT_EQ(s.state, 0);
        EXPECT_EQ(s.kind, 0u);
    }
}

TEST_F(ConfigZru, SignalCountsAreBounded) {
    struct Case {
        const char* what;
        std::string equip;
        std::vector<int> counts, firsts;
        int total;
    };
    // Counts below 0 read 0, and the running total stops at 16384: 16000 + 1000 would make 17000,
    // so the second keeps 384 and the third none, starting at 16384; 99999999999 is capped the
    // same way.
    const Case cases[] = {
        {"negative count reads 0", "1 1 1 -5 1 A\n1 2 1 3 1 B\n", {0, 3}, {0, 0}, 3},
        {"total capped at 16384",
         "1 1 1 16000 1 A\n1 2 1 1000 1 B\n1 3 1 9 1 C\n",
         {16000, 384, 0},
         {0, 16000, 16384},
         16384},
        {"huge count", "1 1 1 99999999999 1 A\n", {16384}, {0}, 16384},
        {"empty section", "", {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CConfig_ZRU m;
        ASSERT_TRUE(m.LoadFrom(dir.write("c.txt", "[EQUIP]\n" + c.equip + "[SIGNAL]\n").string()));
        ASSERT_EQ(m.EquipCount(), static_cast<int>(c.counts.size()));
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            EXPECT_EQ(m.equipments[i].signalCount, c.counts[i]) << i;
            EXPECT_EQ(m.equipments[i].firstSignal, c.firsts[i]) << i;
        }
        EXPECT_EQ(m.SignalTotal(), c.total);
    }
}

TEST_F(ConfigZru, SignalLineForms) {
    // Unit 3 owns records 0 to 3 and unit 7 records 4 to 6, so "7 1" is record 5 and "3 2" record
    // 2.
    const std::string equip = "[EQUIP]\n1 3 1 4 1 A\n2 7 2 3 1 B\n[SIGNAL]\n";
    struct Case {
        const char* what;
        std::string lines;
        int record;
        std::string name;
    };
    // In these cases the name is token 3 when it holds a byte of 0x80 or more within its first
    // four characters, else token 5; every other record keeps an empty name.
    const Case cases[] = {
        {"double-byte name as token 3", "7 1 " + kGbkName + "\n", 5, kGbkName},
        {"two tokens before the name", "7 1 x y " + kGbkName + "\n", 5, kGbkName},
        {"ASCII form", "3 2 a b Volts trailing\n", 2, "Volts"},
        {"double-byte byte in the fourth character", "3 0 abc\xB5\xE7\n", 0, "abc\xB5\xE7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CConfig_ZRU m;
        ASSERT_TRUE(m.LoadFrom(dir.write("c.txt", equip + c.lines).string()));
        ASSERT_EQ(m.SignalTotal(), 7);
        EXPECT_EQ(std::string(m.signalTable[c.record].name), c.name);
        for (int i = 0; i < 7; ++i)
            if (i != c.record) {
                EXPECT_STREQ(m.signalTable[i].name, "") << i;
            }
    }
}

TEST_F(ConfigZru, SignalLinesOutOfRangeAndUnknownUnits) {
    ASSERT_TRUE(load("[EQUIP]\n1 3 1 4 1 A\n2 7 2 3 1 B\n[SIGNAL]\n"
                     "7 3 a b OutOfRange\n" // index 3 of a 3-signal equipment: skipped
                     "7 -1 a b Negative\n"  // skipped
                     "7 2 a b Last\n"       // record 6
                     "9 0 a b Unknown\n"    // unknown unit: the section ends here
                     "3 0 a b NeverRead\n"));
    // Record 6 is unit 7's index 2, 4 + 2; nothing before it got a name.
    EXPECT_STREQ(cfg.signalTable[6].name, "Last");
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(cfg.signalTable[i].name, "") << i;
}

// Comment lines, blank lines, CRLF, tabs between tokens and comments after headers or values are
// all taken; "[com]" is not the port header, so its line never becomes a port, and only the first
// section of each name counts, later ones being ignored.
TEST_F(ConfigZru, Grammar) {
    const std::string longLine = std::string(250, ' ') + "12345678\n"; // keeps 250 blanks + "123456"
    const std::string text = "\t// header comment\r\n"
                             "\r\n"
                             "[SIGNAL]\r\n"
                             "7 0 a b Sig0 // trailing comment\r\n"
                             "[com]\r\n" // wrong case: not the port section
                             "5 R 300 N 8 1\r\n"
                             "[EQUIP]  // equipment\r\n"
                             "  2 7 2 3 1 B\r\n"
                             "[COM]\r\n"
                             "   3\tR\t1200 N 8 1\r\n"
                             "[GUXID]\r\n" +
                             longLine +
                             "[COM]\n" // a second header is never read
                             "4 R 600 N 8 1\n"
                             "[EQUIP]\n"
                             "9 9 9 9 9 Second\n"
                             "[SIGNAL]\n"
                             "7 1 a b NotLast\n"
                             "[GUXID]\n"
                             "99"; // last line without LF
    ASSERT_TRUE(load(text));
    EXPECT_EQ(cfg.unitId, 123456);
    ASSERT_EQ(cfg.portCount, 1);
    EXPECT_EQ(cfg.ports[0].port, 3);
    EXPECT_EQ(cfg.ports[0].baud, 1200u);
    ASSERT_EQ(cfg.EquipCount(), 1);
    EXPECT_STREQ(cfg.equipments[0].name, "B");
    EXPECT_STREQ(cfg.signalTable[0].name, "Sig0");
    EXPECT_STREQ(cfg.signalTable[1].name, "");

    // A last line without LF is read like any other.
    CConfig_ZRU m;
    ASSERT_TRUE(m.LoadFrom(dir.write("c.txt", "[GUXID]\n42").string()));
    EXPECT_EQ(m.unitId, 42);
}

TEST_F(ConfigZru, LineRoutines) {
    std::string bytes = std::string(300, 'x') + "\nab\r\r\ncd";
    CConfig_ZRU::TextFile f{bytes, 0};
    std::string line;
    // An over-long line yields its first 256 characters and the rest up to its LF is dropped, so
    // the next read gives "ab"; every CR before an LF goes, and "cd" counts without one.
    ASSERT_TRUE(CConfig_ZRU::ReadLine(f, line));
    EXPECT_EQ(line, std::string(256, 'x'));
    ASSERT_TRUE(CConfig_ZRU::ReadLine(f, line));
    EXPECT_EQ(line, "ab");
    ASSERT_TRUE(CConfig_ZRU::ReadLine(f, line));
    EXPECT_EQ(line, "cd");
    EXPECT_FALSE(CConfig_ZRU::ReadLine(f, line));

    // NextToken skips blanks and tabs, takes characters up to the next one, and leaves the text
    // from that separator on, so after "two" a third call finds only " " and gives an empty token.
    std::string text = " \t one\ttwo ", token;
    CConfig_ZRU::NextToken(text, token);
    EXPECT_EQ(token, "one");
    EXPECT_EQ(text, "\ttwo ");
    CConfig_ZRU::NextToken(text, token);
    CConfig_ZRU::NextToken(text, token);
    EXPECT_EQ(token, "");
}

// ParseInt stops at '.' or 'e' where ParseFloat goes on, text without a leading number gives 0,
// and ParseInt saturates at the int limits instead of wrapping.
TEST_F(ConfigZru, NumbersAreLenient) {
    struct Case {
        const char* text;
        int i;
        float f;
    };
    const Case cases[] = {{"12abc", 12, 12.0f}, {"-7", -7, -7.0f},  {"+3", 3, 3.0f}, {"abc", 0, 0.0f},
                          {"2.5", 2, 2.5f},     {"1e2", 1, 100.0f}, {"", 0, 0.0f},   {"0.125x", 0, 0.125f}};
    for (const auto& c : cases) {
        EXPECT_EQ(CConfig_ZRU::ParseInt(c.text), c.i) << c.text;
        EXPECT_FLOAT_EQ(CConfig_ZRU::ParseFloat(c.text), c.f) << c.text;
    }
    EXPECT_EQ(CConfig_ZRU::ParseInt("99999999999"), 2147483647);
    EXPECT_EQ(CConfig_ZRU::ParseInt("-99999999999"), -2147483647 - 1);
}

TEST_F(ConfigZru, PeriodUnderCommaDecimalLocale) {
    // A German desktop: strtod would read "2.5" as 2.
    bool ok = false;
    {
        // CommaDecimalNumeric changes LC_NUMERIC only for this block, which ends before the
        // checks; "-0.75e1" gives −7.5 only if the exponent is read as well.
        zebtest::CommaDecimalNumeric comma;
        ASSERT_TRUE(comma.active()) << comma.error();
        ok = load("[EQUIP]\n1 3 1 4 2.5 A\n1 4 1 1 -0.75e1 B\n");
    }
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(cfg.equipments[0].period, 2.5f);
    EXPECT_FLOAT_EQ(cfg.equipments[1].period, -7.5f);
}

// A name keeps at most 39 bytes, cut at the last whole character of the file's encoding: forty
// bytes of GB18030 pairs keep 38, "x" and ten four-byte characters keep 1 + 9 × 4 = 37, and "A"
// and thirteen three-byte UTF-8 characters keep 1 + 12 × 3 = 37. gbLine's bytes are no UTF-8, so a
// file holding it counts as GB18030 throughout.
TEST_F(ConfigZru, NamesKeepTheirBytesAndAreCutOnlyBetweenCharactersOfTheWholeFilesEncoding) {
    // 状态 (D7 B4 CC AC) is valid UTF-8 on its own; in a GB18030 file it must
    // still be cut as GB18030, and a UTF-8 file is cut as UTF-8.
    const std::string zhuangtai = "\xD7\xB4\xCC\xAC";
    const std::string gbFour = "\x95\x32\x82\x36"; // U+20000, a four-byte GB18030 character
    const std::string dian = "\xE7\x94\xB5";       // 电 in UTF-8
    struct Case {
        const char* what;
        std::string name, kept;
        std::string rest; // other lines that decide the file's encoding
        bool utf8;
    };
    std::string gb20, gbOdd, utf13 = "A";
    for (int i = 0; i < 10; ++i)
        gb20 += zhuangtai; // 40 bytes
    gbOdd = "x";
    for (int i = 0; i < 10; ++i)
        gbOdd += gbFour; // 41 bytes: half of the tenth character would fit in 39
    for (int i = 0; i < 13; ++i)
        utf13 += dian;                                         // 40 bytes
    const std::string gbLine = "1 9 1 1 1 \xB5\xE7\xD1\xB9\n"; // 电压: not UTF-8
    const Case cases[] = {
        {"GB18030 pairs", gb20, gb20.substr(0, 38), gbLine, false},
        {"GB18030 four-byte", gbOdd, gbOdd.substr(0, 37), gbLine, false},
        {"UTF-8", utf13, utf13.substr(0, 37), "", true},
        {"short names stay whole", zhuangtai, zhuangtai, gbLine, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each name goes into an equipment line and a signal line, and both must be cut alike.
        ASSERT_TRUE(load("[EQUIP]\n1 3 1 1 1 " + c.name + "\n" + c.rest + "[SIGNAL]\n3 0 " + c.name + "\n"));
        EXPECT_EQ(cfg.utf8Text, c.utf8);
        EXPECT_EQ(std::string(cfg.equipments[0].name), c.kept);
        EXPECT_EQ(std::string(cfg.signalTable[0].name), c.kept);
    }
    // A UTF-8 mark in front of a UTF-8 file is no part of its first line.
    ASSERT_TRUE(load("\xEF\xBB\xBF[GUXID]\n9\n"));
    EXPECT_TRUE(cfg.utf8Text);
    EXPECT_EQ(cfg.unitId, 9);
}

// No config.txt exists in this folder, so Load must find "Config.TXT" by a search that ignores
// case.
TEST_F(ConfigZru, FindsTheFetchedCopyWhateverItsCase) {
    dir.write("Config.TXT", "[GUXID]\n5\n[COM]\n1 R 9600 N 8 1\n");
    InDir in(dir.path());
    ASSERT_TRUE(cfg.Load()) << cfg.LoadError();
    EXPECT_EQ(cfg.unitId, 5);
    EXPECT_EQ(cfg.portCount, 1);

    // The fetched copy wins over an older spelling.
    dir.write("CONFIG.txt", "[GUXID]\n6\n");
    EXPECT_EQ(fs::path(CConfig_ZRU::FindConfigFile(".")).filename(), "Config.TXT");
    fs::remove(dir.path() / "Config.TXT");
    // Once Config.TXT is removed, the other spelling is found.
    EXPECT_EQ(fs::path(CConfig_ZRU::FindConfigFile(".")).filename(), "CONFIG.txt");
}

// A failed Load sets a LoadError text and keeps every value of the earlier load, down to signal
// names.
TEST_F(ConfigZru, NoFileLeavesTheModelUnchanged) {
    ASSERT_TRUE(load(kFull));
    fs::remove(dir.path() / "config.txt");
    fs::create_directory(dir.path() / "config.TXT"); // a folder of that name is no file
    InDir in(dir.path());
    EXPECT_FALSE(cfg.Load());
    EXPECT_FALSE(cfg.LoadError().empty());
    EXPECT_EQ(cfg.unitId, 17);
    EXPECT_EQ(cfg.portCount, 2);
    EXPECT_EQ(cfg.EquipCount(), 2);
    EXPECT_EQ(cfg.SignalTotal(), 7);
    EXPECT_EQ(std::string(cfg.signalTable[5].name), kGbkName);
}

TEST_F(ConfigZru, OversizedFileChangesNothing) {
    ASSERT_TRUE(load(kFull));
    // The ten header bytes put MaxFileBytes newlines over the limit, and the refused file changes
    // nothing loaded before.
    std::string big = "[GUXID]\n1\n" + std::string(CConfig_ZRU::MaxFileBytes, '\n');
    EXPECT_FALSE(cfg.LoadFrom(dir.write("big.txt", big).string()));
    EXPECT_EQ(cfg.unitId, 17);
    EXPECT_EQ(cfg.SignalTotal(), 7);
}

// A load replaces only the sections its file has: a file with just [GUXID] keeps the earlier
// ports, equipment and signals, while Clear empties all three.
TEST_F(ConfigZru, MissingSectionsKeepTheirPartAndClearEmpties) {
    ASSERT_TRUE(load(kFull));
    ASSERT_TRUE(load("[GUXID]\n21\n"));
    EXPECT_EQ(cfg.unitId, 21);
    EXPECT_EQ(cfg.portCount, 2);
    EXPECT_EQ(cfg.EquipCount(), 2);
    EXPECT_EQ(cfg.SignalTotal(), 7);

    EXPECT_TRUE(cfg.Clear());
    EXPECT_EQ(cfg.portCount, 0);
    EXPECT_EQ(cfg.EquipCount(), 0);
    EXPECT_EQ(cfg.SignalTotal(), 0);

    ASSERT_TRUE(load("[EQUIP]\n1 1 1 2 1 Only\n"));
    EXPECT_EQ(cfg.portCount, 0); // no [COM]: the page treats the model as not loaded
    // The [EQUIP]-only file sets one equipment of two signals and leaves the cleared ports at 0.
    EXPECT_EQ(cfg.EquipCount(), 1);
    EXPECT_EQ(cfg.SignalTotal(), 2);
}
