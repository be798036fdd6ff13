// The E1 module's settings write and the decoders of its answers: exact
// bytes of the write, one byte a field, every answer length, any bytes.
#include "devices/WEFNyb.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Turns a test literal into its raw bytes, one per char and with no terminator, so a 20-character
// literal gives exactly 20 bytes.
std::vector<std::uint8_t> bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Each expected write is "$QHFA0C", then six fields as two lowercase hex digits each, then "\r": 7
// + 12 + 1 = 20 characters, the CommandSize checked below. The fields, in order, are the flag
// byte, two slot bytes, the video index, the divisor and a fixed 03. For example, {0x01, 7, 2, 3}
// gives 01 07 08 02 0c 03. With video index 2 the second slot is the first plus one, capped at 31
// (30 gives 1e 1f). With index 0 or 1 both slot bytes repeat the first slot.
TEST(WefNybWrite, FieldsAsLowerCaseHexPairsOneByteEach) {
    struct Case {
        const char* what;
        WefNybSettings settings;
        const char* sent;
    } cases[] = {
        {"two slots from 7, 112k, 9600", {0x01, 7, 2, 3}, "$QHFA0C010708020c03\r"},
        {"one slot 31", {0x00, 31, 0, 3}, "$QHFA0C001f1f000c03\r"},
        {"two slots from 30", {0x01, 30, 2, 3}, "$QHFA0C011e1f020c03\r"},
        {"no slot, both ports closed", {0x18, 1, 0, 3}, "$QHFA0C180101000c03\r"},
        {"every flag, 1200", {0xFF, 5, 2, 0}, "$QHFA0Cff0506026003\r"},
        {"19200",
         {0x00, 1, 1, 4},
         "$QHFA0C0001010106"
         "03\r"},
        {"no data rate: 9600's divisor", {0x00, 1, 0, -1}, "$QHFA0C000101000c03\r"},
        {"index beyond the rates: 9600's divisor", {0x00, 1, 0, 7}, "$QHFA0C000101000c03\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sent = WefNybWriteCommand(c.settings);
        // ASSERT ends this case before *sent is read when no command was built.
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(*sent, c.sent);
        EXPECT_EQ(sent->size(), wefnyb::CommandSize);
    }
}

// A video index outside 0..2 builds no command at all. An out-of-range data index is different: it
// still sends, with the 0x0C divisor.
TEST(WefNybWrite, NoVideoRateSendsNothing) {
    for (int video : {-1, 3, 255}) {
        SCOPED_TRACE(video);
        EXPECT_FALSE(WefNybWriteCommand({0, 1, video, 3}).has_value());
    }
}

// Only the five fields at characters 7..16 are decoded. The first seven characters and the last
// three are ignored, so a junk prefix, a blank or a missing "\r" still decode, and hex may be
// upper case. For example, "0a" gives slot 10, divisor "18" gives data index 2, and video 03 or
// divisor 40 give -1.
TEST(WefNybRead, FieldsOfATwentyByteAnswer) {
    struct Case {
        const char* answer;
        WefNybSettings expected;
    } cases[] = {
        {"$QHFB0C250a0b0218 3\r", {0x25, 10, 2, 2}},   {"xxxxxxx250a0b020c03\r", {0x25, 10, 2, 3}},
        {"$QHFB0C00ff00034003\r", {0x00, 31, -1, -1}}, // slot & 1F, video 3: none, 0x40: none
        {"$QHFB0C80000001600 3", {0x80, 0, 1, 0}},     {"$QHFB0CFF1F1F020603\r", {0xFF, 31, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto a = bytes(c.answer);
        // Guards the literal itself: a case of another length would exercise the length check
        // instead of the fields.
        ASSERT_EQ(a.size(), 20u);
        const auto s = WefNybDecodeReadAnswer(a.data(), a.size());
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(*s, c.expected);
    }
}

// Every length from 0 to 25 is tried with random contents. Only 20 bytes decode as a read answer
// and only 8 as a write answer, and whatever the bytes, the decoded fields stay inside their
// ranges.
TEST(WefNybRead, EveryOtherLengthIsNoAnswerAndNothingBeyondIsRead) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(29);
    for (std::size_t n = 0; n <= 25; ++n) {
        SCOPED_TRACE(n);
        // Exactly n bytes on the heap: reading past them shows under ASan.
        std::vector<std::uint8_t> answer(n);
        for (auto& b : answer)
            b = static_cast<std::uint8_t>(random());
        const auto read = WefNybDecodeReadAnswer(answer.data(), answer.size());
        EXPECT_EQ(read.has_value(), n == 20);
        if (read) {
            // These bounds hold for any bytes: the first slot is masked into 0..31, and video or
            // divisor bytes that match no entry become -1, as the table cases above show.
            EXPECT_GE(read->firstSlot, 0);
            EXPECT_LE(read->firstSlot, 31);
            EXPECT_GE(read->videoIndex, -1);
            EXPECT_LE(read->videoIndex, 2);
            EXPECT_GE(read->dataIndex, -1);
            EXPECT_LE(read->dataIndex, 4);
        }
        const auto rtn = WefNybWriteReturnCode(answer.data(), answer.size());
        EXPECT_EQ(rtn.has_value(), n == 8);
    }
    // A null pointer is refused even with the accepted length of 20.
    EXPECT_FALSE(WefNybDecodeReadAnswer(nullptr, 20).has_value());
}

// The return code is the two hex digits at positions 5 and 6 of the 8-byte answer. The first five
// characters are not checked, as the "xxxxx" case shows.
TEST(WefNybWriteAnswer, ReturnCodeAtBytesFiveAndSix) {
    struct Case {
        const char* answer;
        int rtn;
    } cases[] = {{"$QHFA00\r", 0}, {"$QHFA01\r", 1}, {"$QHFAff\r", 0xFF}, {"xxxxx0A\r", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto a = bytes(c.answer);
        const auto rtn = WefNybWriteReturnCode(a.data(), a.size());
        ASSERT_TRUE(rtn.has_value());
        EXPECT_EQ(*rtn, c.rtn);
    }
    // Digits that are no hex digits never read as "accepted".
    const auto junk = bytes("$QHFAzz\r");
    EXPECT_NE(*WefNybWriteReturnCode(junk.data(), junk.size()), 0);
}

// The five divisors map to indices 0..4 and back again. 0x40 and 0 are not in the list and give
// -1, and index -1 gives 0x0C, the same fallback the write command uses.
TEST(WefNybDivisors, IndexAndDivisorBothWays) {
    const std::uint8_t divisors[] = {0x60, 0x30, 0x18, 0x0C, 0x06};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(WefNybDivisor(i), divisors[i]);
        EXPECT_EQ(WefNybDataIndex(divisors[i]), i);
    }
    EXPECT_EQ(WefNybDataIndex(0x40), -1);
    EXPECT_EQ(WefNybDataIndex(0), -1);
    EXPECT_EQ(WefNybDivisor(-1), 0x0C);
}

} // namespace
