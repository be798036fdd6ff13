// The private-profile reader.
#include "platform/ini.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Lines end in CR LF up to Gbk and in bare LF after it, and the last line has no newline; the text
// holds duplicate keys, a section name padded with spaces, a commented-out key, values that are
// not numbers or overflow, non-ASCII bytes, a line without '=', and quoted values.
const char* kIni = "; multi-device list\r\n"
                   "[Other]\r\n"
                   "TotalEquips=99\r\n"
                   "[ equip ]\r\n"
                   "  TotalEquips = 3  \r\n"
                   ";SignalsOfAEquip=5\r\n"
                   "signalsofaequip=40\r\n"
                   "Equip1=12abc\r\n"
                   "Equip2=-1\r\n"
                   "Equip3=abc\r\n"
                   "Equip4=\r\n"
                   "Equip5=+7\r\n"
                   "Equip6=99999999999\r\n"
                   "TotalEquips=8\r\n"
                   "Name=\xe6\xb5\x8b\xe8\xaf\x95 a=b\r\n"
                   "Gbk=\xb2\xe2\xca\xd4\n"
                   "NoEquals\n"
                   "Quoted=\"  spaced \"\n"
                   "Half=\"open\n"
                   "[Last]\n"
                   "k=v";

TEST(Ini, IntegerValues) {
    zebtest::TempDir dir;
    std::string path = dir.write("zeb2000.ini", kIni);
    struct Case {
        const char* section;
        const char* key;
        int defaultValue;
        int expected;
    };
    // Each row gives section, key, default and expected result; the default comes back only when
    // section, key or value is missing, so k=v in Last gives 0 rather than its default 1, because
    // a value is present but is not a number.
    const Case cases[] = {
        {"Equip", "TotalEquips", 0, 3},      // first match wins, trimmed
        {"EQUIP", "totalequips", 0, 3},      // names without case
        {"Other", "TotalEquips", 0, 99},     // sections kept apart
        {"Equip", "SignalsOfAEquip", 0, 40}, // comment line skipped
        {"Equip", "Equip1", -1, 12},         // leading integer
        {"Equip", "Equip2", 0, -1},
        {"Equip", "Equip3", -1, 0},  // present, not a number
        {"Equip", "Equip4", -1, -1}, // present, empty: as if missing
        {"Equip", "Equip5", 0, 7},
        {"Equip", "Equip6", 0, 2147483647}, // saturates, never wraps
        {"Equip", "Equip9", -1, -1},        // missing key
        {"Nope", "TotalEquips", 5, 5},      // missing section
        {"Last", "k", 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::GetPrivateProfileInt(c.section, c.key, c.defaultValue, path), c.expected)
            << c.section << "/" << c.key;
}

TEST(Ini, StringValuesKeepTheirBytes) {
    zebtest::TempDir dir;
    std::string path = dir.write("zeb2000.ini", kIni);
    // The value is everything after the first '=', so the later "a=b" stays part of it, and the
    // bytes come back as stored with no re-encoding.
    EXPECT_EQ(win::GetPrivateProfileString("equip", "name", "", path), "\xe6\xb5\x8b\xe8\xaf\x95 a=b");
    EXPECT_EQ(win::GetPrivateProfileString("equip", "gbk", "", path), "\xb2\xe2\xca\xd4");
    EXPECT_EQ(win::GetPrivateProfileString("Last", "K", "", path), "v"); // last line without newline
    // A line without '=' defines no key, so the default is returned.
    EXPECT_EQ(win::GetPrivateProfileString("equip", "NoEquals", "dflt", path), "dflt");
    EXPECT_EQ(win::GetPrivateProfileString("equip", "missing", "dflt", path), "dflt");
    // Surrounding double quotes are removed and the spaces inside them kept.
    EXPECT_EQ(win::GetPrivateProfileString("equip", "quoted", "", path), "  spaced ");
    // An unmatched opening quote stays part of the value.
    EXPECT_EQ(win::GetPrivateProfileString("equip", "half", "", path), "\"open");
}

TEST(Ini, MissingFileGivesDefaults) {
    zebtest::TempDir dir;
    // With no file, every lookup returns its default.
    EXPECT_EQ(win::GetPrivateProfileInt("Equip", "TotalEquips", 0, dir.file("zeb2000.ini")), 0);
    EXPECT_EQ(win::GetPrivateProfileInt("Equip", "Equip1", -1, dir.file("zeb2000.ini")), -1);
    EXPECT_EQ(win::GetPrivateProfileString("Equip", "x", "d", dir.file("zeb2000.ini")), "d");
}

TEST(Ini, ByteOrderMarkAndWorkingDirectory) {
    zebtest::TempDir dir;
    // The UTF-8 byte order mark is skipped, so the first line still reads as a section header.
    dir.write("zeb2000.ini", "\xEF\xBB\xBF[Equip]\nTotalEquips=2\n");
    zebtest::ScopedChdir cd(dir.path());
    // The relative path resolves against the working directory ScopedChdir set.
    EXPECT_EQ(win::GetPrivateProfileInt("Equip", "TotalEquips", 0, "zeb2000.ini"), 2);
}

} // namespace
