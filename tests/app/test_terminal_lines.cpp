// The terminal's pure pieces: line assembly, the two line forms and the
// hex-block parser.
#include "app/DllTerminal.h"

#include <gtest/gtest.h>

namespace {

// Each int is narrowed to a char, so tests can write control bytes and high bytes such as 0x0D or
// 0xFF.
std::string bytesOf(std::initializer_list<int> v) {
    std::string s;
    for (int b : v)
        s.push_back(static_cast<char>(b));
    return s;
}

// Feeds bytes in the given chunks and returns the views' lines as the window
// would build them (a new line appended, an open line replaced).
std::vector<std::string> assemble(const std::vector<std::string>& chunks, RxLineAssembler& a) {
    std::vector<std::string> lines;
    for (const auto& chunk : chunks)
        for (const RxLineUpdate& u : a.feed(chunk)) {
            // An update flagged newLine, or the first update of all, starts a new entry. Any other
            // update replaces the last entry, which is the line that is still open.
            if (u.newLine || lines.empty())
                lines.push_back(u.bytes);
            else
                lines.back() = u.bytes;
        }
    return lines;
}

// CR LF ends the line and both bytes belong to it, so "AB\r\n" is followed by the open line "CD".
TEST(RxLineAssemblerTest, CrLfStaysOnItsLine) {
    RxLineAssembler a;
    const auto lines = assemble({bytesOf({0x41, 0x42, 0x0D, 0x0A, 0x43, 0x44})}, a);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "AB\r\n");
    EXPECT_EQ(lines[1], "CD");
}

TEST(RxLineAssemblerTest, ChunkingDoesNotChangeTheLines) {
    // The stream holds a lone CR, a lone LF, an empty line and a 91 byte line that crosses the 81
    // byte limit. At chunk size 1, CR and LF arrive in separate feeds.
    const std::string stream = "AB\r\nCD\rEF\n\nG" + std::string(90, 'x') + "\r\nend";
    RxLineAssembler whole;
    const auto expected = assemble({stream}, whole);
    for (std::size_t size : {1u, 2u, 3u, 7u, 81u}) {
        std::vector<std::string> chunks;
        for (std::size_t i = 0; i < stream.size(); i += size)
            chunks.push_back(stream.substr(i, size));
        RxLineAssembler a;
        EXPECT_EQ(assemble(chunks, a), expected) << "chunk size " << size;
    }
}

// 100 bytes with no line end give a full line of 81 and an open line of 19.
TEST(RxLineAssemblerTest, LongStreamSplitsAt81) {
    RxLineAssembler a;
    const auto lines = assemble({std::string(100, 'z')}, a);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 81u);
    EXPECT_EQ(lines[1].size(), 19u);
}

struct OverrunCase {
    const char* name;
    std::string stream;
    std::vector<std::size_t> lengths;
};

TEST(RxLineAssemblerTest, ALineNeverOverruns81Bytes) {
    // A byte that would make a line longer than 81 starts a new line. 81 'a' then LF gives 81, 1,
    // 1, and 80 'a' with CR fill 81, so LF stands alone. Runs of LF share a line: 1 + 200 bytes
    // split into 81, 81 and 39. Each CR starts its own line, so 100 CR give 100 lines of 1.
    const std::vector<OverrunCase> cases = {
        {"81 then LF", std::string(81, 'a') + "\n" + "b", {81, 1, 1}},
        {"80, CR, LF", std::string(80, 'a') + "\r\n", {81, 1}},
        {"LF run", "a" + std::string(200, '\n'), {81, 81, 39}},
        {"CR run", std::string(100, '\r'), std::vector<std::size_t>(100, 1)},
    };
    for (const auto& c : cases) {
        RxLineAssembler a;
        const auto lines = assemble({c.stream}, a);
        std::vector<std::size_t> lengths;
        std::size_t total = 0;
        for (const auto& l : lines) {
            EXPECT_LE(l.size(), RxLineAssembler::MaxLine) << c.name;
            lengths.push_back(l.size());
            total += l.size();
        }
        EXPECT_EQ(total, c.stream.size()) << c.name << ": no byte may be lost";
        EXPECT_EQ(lengths, c.lengths) << c.name;
    }
}

TEST(RxLineAssemblerTest, ClearStartsAFreshLine) {
    RxLineAssembler a;
    a.feed("abc");
    a.clear();
    // After clear, the next byte starts a flagged new line holding only "d", not "abcd".
    const auto updates = a.feed("d");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].newLine);
    EXPECT_EQ(updates[0].bytes, "d");
}

TEST(RxLineFormsTest, TextAndHex) {
    const std::string line = bytesOf({0x41, 0x42, 0x0D, 0x0A});
    EXPECT_EQ(RxLineText(line), "AB..");
    EXPECT_EQ(RxLineHex(line), "41 42 0D 0A ");
    // Bytes below 0x20 show as '.', and 0x20 to 0x7E show as themselves. Hex is two upper-case
    // digits and a space per byte.
    EXPECT_EQ(RxLineText(bytesOf({0x00, 0x1F, 0x20, 0x7E})), ".. ~");
    EXPECT_EQ(RxLineHex(bytesOf({0x00, 0xFF})), "00 FF ");
    EXPECT_EQ(RxLineHex(""), "");
}

struct HexCase {
    const char* text;
    HexBlock::Result result;
    std::vector<std::uint8_t> bytes;
};

class HexBlockParse : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexBlockParse, Parses) {
    const HexCase& c = GetParam();
    const HexBlock b = ParseHexBlock(c.text);
    EXPECT_EQ(b.result, c.result) << c.text;
    // Bytes are compared only for Ok; the failing cases list none.
    if (c.result == HexBlock::Result::Ok) {
        EXPECT_EQ(b.bytes, c.bytes) << c.text;
    }
}

using R = HexBlock::Result;
INSTANTIATE_TEST_SUITE_P(
    Table, HexBlockParse,
    ::testing::Values(HexCase{"1 2 FF", R::Ok, {0x01, 0x02, 0xFF}}, HexCase{"0102", R::Ok, {0x01, 0x02}},
                      HexCase{"010", R::Ok, {0x01, 0x00}}, HexCase{"  7E   31  ", R::Ok, {0x7E, 0x31}},
                      HexCase{"A", R::Ok, {0x0A}}, HexCase{"", R::Empty, {}}, HexCase{"    ", R::Empty, {}},
                      HexCase{"1g", R::BadCharacter, {}}, HexCase{"ff", R::BadCharacter, {}},
                      HexCase{"1,2", R::BadCharacter, {}}, HexCase{"1\t2", R::BadCharacter, {}}));

TEST(HexBlockTest, BadCharacterPosition) {
    // The position is the zero-based index of the bad character: 'g' is at 4 in "12 3g".
    EXPECT_EQ(ParseHexBlock("12 3g").position, 4u);
}

// 150 pairs make 300 digits and 150 bytes, which are accepted; one more digit makes 151 bytes and
// TooLong.
TEST(HexBlockTest, AtMost150Bytes) {
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "AB";
    const HexBlock full = ParseHexBlock(text);
    EXPECT_EQ(full.result, HexBlock::Result::Ok);
    EXPECT_EQ(full.bytes.size(), 150u);
    EXPECT_EQ(ParseHexBlock(text + "C").result, HexBlock::Result::TooLong);
    // The box's own limit of 450 characters still allows 225 bytes: refused.
    EXPECT_EQ(ParseHexBlock(std::string(450, '1')).result, HexBlock::Result::TooLong);
}

} // namespace
