// Splitting the settings text into the dialog's boxes and building it back.
#include "app/PortSet.h"

#include <gtest/gtest.h>

namespace {

// A nullopt field means the text ends or is empty before that field is reached.
struct SplitCase {
    const char* text;
    std::optional<std::string> baud;
    std::optional<char> parity, data, stop;
};

class SplitSettings : public ::testing::TestWithParam<SplitCase> {};

// All four fields are checked together, so a split that reads too far or too little shows in the
// field where it happens.
TEST_P(SplitSettings, ReadsOnlyWhatTheTextHolds) {
    const SplitCase& c = GetParam();
    const SettingsParts p = SplitSettingsText(c.text);
    EXPECT_EQ(p.baud, c.baud);
    EXPECT_EQ(p.parityLetter, c.parity);
    EXPECT_EQ(p.dataBits, c.data);
    EXPECT_EQ(p.stopBits, c.stop);
}

// Fields are separated by commas and an empty field reads as nullopt. "9600,E," gives baud 9600
// and parity E, with data bits nullopt because nothing follows the second comma. ",N,8,1" has an
// empty baud but still reads the rest.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitSettings,
    ::testing::Values(SplitCase{"9600,N,8,1", "9600", 'N', '8', '1'},
                      SplitCase{"9600,E,7,1", "9600", 'E', '7', '1'},
                      SplitCase{"115200,S,8,2", "115200", 'S', '8', '2'},
                      SplitCase{"9600,M,8,1", "9600", 'M', '8', '1'},
                      // Short and malformed texts: never read past the end.
                      SplitCase{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                      SplitCase{"9600", "9600", std::nullopt, std::nullopt, std::nullopt},
                      SplitCase{"9600,", "9600", std::nullopt, std::nullopt, std::nullopt},
                      SplitCase{"9600,E", "9600", 'E', std::nullopt, std::nullopt},
                      SplitCase{"9600,E,", "9600", 'E', std::nullopt, std::nullopt},
                      SplitCase{"9600,E,7", "9600", 'E', '7', std::nullopt},
                      SplitCase{",", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                      SplitCase{",N,8,1", std::nullopt, 'N', '8', '1'}));

// Only the uppercase letters N, O, E and S map to indexes 0 to 3. Any other letter, lowercase
// included, and the NUL character give -1.
TEST(ParityIndexTest, LettersOfNOES) {
    EXPECT_EQ(ParityIndex('N'), 0);
    EXPECT_EQ(ParityIndex('O'), 1);
    EXPECT_EQ(ParityIndex('E'), 2);
    EXPECT_EQ(ParityIndex('S'), 3);
    EXPECT_EQ(ParityIndex('M'), -1);
    EXPECT_EQ(ParityIndex('n'), -1);
    EXPECT_EQ(ParityIndex('\0'), -1);
}

// The parity field is a button index, and the previous text's letter is used only when that index
// is -1.
struct RebuildCase {
    const char* baud;
    int parity;
    const char* data;
    const char* stop;
    const char* previous;
    const char* expected;
};

class RebuildSettings : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(RebuildSettings, Builds) {
    const RebuildCase& c = GetParam();
    EXPECT_EQ(RebuildSettingsText(c.baud, c.parity, c.data, c.stop, c.previous), c.expected);
}

// With a parity chosen, its letter wins whatever the previous text holds. For example, index 3
// turns E into S, and "x" is ignored. With -1 and a previous text that has no letter ("9600" or
// ""), the parity field comes out empty: "4800,,8,1".
INSTANTIATE_TEST_SUITE_P(Table, RebuildSettings,
                         ::testing::Values(RebuildCase{"9600", 3, "7", "1", "9600,E,7,1", "9600,S,7,1"},
                                           RebuildCase{"19200", 0, "8", "2", "", "19200,N,8,2"},
                                           RebuildCase{"9600", 1, "8", "1", "x", "9600,O,8,1"},
                                           // No parity chosen: the text keeps its own letter.
                                           RebuildCase{"4800", -1, "8", "1", "9600,M,8,1", "4800,M,8,1"},
                                           RebuildCase{"4800", -1, "8", "1", "9600", "4800,,8,1"},
                                           RebuildCase{"4800", -1, "8", "1", "", "4800,,8,1"}));

} // namespace
