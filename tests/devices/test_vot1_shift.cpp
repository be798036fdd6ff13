// The VOT-1 switching block fields: built and parsed by table, any 26
// characters read without leaving the controls' ranges, no block without a
// mode.
#include "devices/VOT1Shift.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each of the five byte fields takes two hex digits, then the two currents take eight characters
// each, 26 in all. Bytes are held to 0 to 255 (300 gives FF, -1 gives 00), and a mode outside 0 to
// 4 gives an empty string.
TEST(VOT1Shift, BuildsTwoHexDigitsPerByteFieldAndTwoFloats) {
    struct Case {
        VOT1ShiftFields fields;
        std::string block;
    };
    auto f = [](int mode, int time, int temp, int a1, int a2, float c1, float c2) {
        VOT1ShiftFields x;
        x.mode = mode;
        x.time = time;
        x.temperatureChannel = temp;
        x.air1Channel = a1;
        x.air2Channel = a2;
        x.air1Current = c1;
        x.air2Current = c2;
        return x;
    };
    const Case cases[] = {
        {f(1, 6, 2, 3, 4, 0, 0), "01060203040000000000000000"},
        {f(4, 255, 255, 14, 15, 100, 0.5f), "04FFFF0E0F0764000000400000"},
        // Held to one byte each: the block keeps its layout.
        {f(0, 300, -1, 3, 4, 0, 0), "00FF0003040000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildVOT1ShiftBlock(c.fields), c.block);
    EXPECT_EQ(BuildVOT1ShiftBlock(f(-1, 6, 2, 3, 4, 0, 0)), "") << "no mode, no block";
    EXPECT_EQ(BuildVOT1ShiftBlock(f(5, 6, 2, 3, 4, 0, 0)), "");
}

TEST(VOT1Shift, ParsesAnyTwentySixCharacters) {
    struct Case {
        const char* block;
        int mode, time, temp, a1, a2;
        float c1, c2;
    };
    // Values the controls can't hold come back in range: mode 05, or non-hex digits, give mode -1,
    // the air channels 0x20 give 14 and 15, and other bad digits give 0.
    const Case cases[] = {
        {"01060203040764000000400000", 1, 6, 2, 3, 4, 100.0f, 0.5f},
        {"05FFFF20200000000000000000", -1, 255, 255, 14, 15, 0, 0},
        {"zz0x0G0-0+GGGGGGGG!!!!!!!!", -1, 0, 0, 0, 0, 0, 0},
        {"04000000000764000007640000", 4, 0, 0, 0, 0, 100.0f, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        VOT1ShiftFields f;
        ASSERT_TRUE(ParseVOT1ShiftBlock(c.block, f));
        EXPECT_EQ(f.mode, c.mode);
        EXPECT_EQ(f.time, c.time);
        EXPECT_EQ(f.temperatureChannel, c.temp);
        EXPECT_EQ(f.air1Channel, c.a1);
        EXPECT_EQ(f.air2Channel, c.a2);
        EXPECT_FLOAT_EQ(f.air1Current, c.c1);
        EXPECT_FLOAT_EQ(f.air2Current, c.c2);
    }
    // Only exactly 26 characters parse, and a refused block leaves the fields as they were, time 9
    // here.
    VOT1ShiftFields kept;
    kept.time = 9;
    EXPECT_FALSE(ParseVOT1ShiftBlock("0106", kept));
    EXPECT_FALSE(ParseVOT1ShiftBlock(std::string(27, '0'), kept));
    EXPECT_EQ(kept.time, 9);
}

} // namespace
