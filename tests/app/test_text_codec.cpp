// The one GB18030 rule at the device boundary: short fields are GB18030
// whatever bytes they share with UTF-8, only a whole file may be UTF-8, and
// bad bytes show as replacement characters without crashing.
#include "app/TextCodec.h"
#include "devices/TextBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

QByteArray Gb(const char* utf8) {
    return TextToGb18030(QString::fromUtf8(utf8));
}

// Words from the field; the first four are also valid two-byte UTF-8.
const char* const kWords[] = {"状态", "停止", "水位", "漏水", "电压", "温度", "泵房.TXT", "Pump-1"};

TEST(TextCodec, FieldsAreGb18030BothWays) {
    const struct {
        const char* text;
        const char* bytes;
    } known[] = {{"状态", "\xD7\xB4\xCC\xAC"}, {"泵房.TXT", "\xB1\xC3\xB7\xBF.TXT"}, {"", ""}};
    for (const auto& k : known) {
        EXPECT_EQ(Gb(k.text), QByteArray(k.bytes)) << k.text;
    }
    for (const char* word : kWords) {
        SCOPED_TRACE(word);
        const QString text = QString::fromUtf8(word);
        bool clean = false;
        const QByteArray bytes = TextToGb18030(text, &clean);
        EXPECT_TRUE(clean);
        clean = false;
        EXPECT_EQ(Gb18030ToText(bytes, &clean), text);
        EXPECT_TRUE(clean);
    }
    // The file name of a file sent to the unit fits its 12-byte field with
    // the extension.
    EXPECT_EQ(Gb("配置文件.txt").size(), 12);
    // Beyond the two-byte range: a four-byte GB18030 character.
    EXPECT_EQ(Gb18030ToText(QByteArray("\x95\x32\x82\x36")), QString::fromUtf8("𠀀"));
}

TEST(TextCodec, BrokenBytesShowReplacementCharactersAndAreReportedUnclean) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"lone lead byte at the end", QByteArray("AB\xB1")},
        {"broken double byte", QByteArray("\xB1\x0A"
                                          "C")},
        {"lead byte alone", QByteArray("\xFF")},
        {"four-byte character cut off", QByteArray("A\x95\x32")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool clean = true;
        const QString text = Gb18030ToText(c.bytes, &clean);
        EXPECT_FALSE(clean);
        EXPECT_TRUE(text.contains(QChar::ReplacementCharacter)) << text.toStdString();
    }
    // A garbled text has no clean way back.
    bool clean = true;
    TextToGb18030(QString("A") + QChar(QChar::ReplacementCharacter), &clean);
    EXPECT_FALSE(clean);
    TextToGb18030(QString(QChar(0xD800)), &clean); // a lone surrogate
    EXPECT_FALSE(clean);
}

TEST(TextCodec, DeviceFieldsEndAtTheirFirstNulOrFillTheirWidth) {
    // A 10-byte name field as devices fill it: padded with NULs, filled to
    // the last byte, or with bytes after the NUL that are not text.
    const struct {
        const char* what;
        QByteArray field;
        const char* shown;
    } cases[] = {
        {"padded",
         QByteArray("\xB1\xC3\xB7\xBF"
                    "AB\0\0\0\0",
                    10),
         "泵房AB"},
        {"filled",
         QByteArray("\xD7\xB4\xCC\xAC"
                    "123456",
                    10),
         "状态123456"},
        {"rubbish after the NUL", QByteArray("OK\0\xFF\xB1XYZ\xD7\xB4", 10), "OK"},
        {"empty", QByteArray(10, '\0'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.field.size(), 10);
        EXPECT_EQ(DeviceFieldToText(c.field.constData(), 10), QString::fromUtf8(c.shown));
    }
    // The width is the end even without a NUL: nothing beyond it is read.
    const QByteArray longer("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(DeviceFieldToText(longer.constData(), 10), QString("ABCDEFGHIJ"));
}

TEST(TextCodec, OnlyTheWholeFileDecides) {
    // A GB18030 file: 状态 alone would pass for UTF-8, the file does not.
    QByteArray gbFile;
    for (const char* word : kWords)
        gbFile += Gb(word) + "\r\n";
    QString expected;
    for (const char* word : kWords)
        expected += QString::fromUtf8(word) + "\r\n";
    EXPECT_EQ(WholeTextFileToText(gbFile), expected);
    EXPECT_EQ(TextFileFieldToText(Gb("状态"), false), QString::fromUtf8("状态"));

    // The same file written on a newer system, with and without a UTF-8 mark.
    const QByteArray utf8File = expected.toUtf8();
    EXPECT_EQ(WholeTextFileToText(utf8File), expected);
    EXPECT_EQ(WholeTextFileToText("\xEF\xBB\xBF" + utf8File), expected);
    EXPECT_EQ(TextFileFieldToText(QByteArray("\xE7\x8A\xB6\xE6\x80\x81"), true), QString::fromUtf8("状态"));
}

TEST(TextBytes, WholeUtf8IsStrict) {
    const struct {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", true},
        {"ascii only", true},
        {"\xD7\xB4\xCC\xAC", true},         // 状态 in GB18030: valid UTF-8 by chance
        {"\xB5\xE7\xD1\xB9", false},        // 电压 in GB18030
        {"\xE7\x8A\xB6\xE6\x80\x81", true}, // 状态 in UTF-8
        {"\xF0\x9F\x98\x80", true},         // U+1F600
        {"\xC0\xAF", false},                // overlong "/"
        {"\xE0\x80\xAF", false},            // overlong "/"
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"\xE7\x8A", false},                // cut at the end
        {"\x80", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWholeUtf8(c.bytes), c.utf8) << QByteArray::fromStdString(c.bytes).toHex().toStdString();
}

TEST(TextBytes, AWholeFileIsUtf8OnlyWithTheMarkOrChineseTextInIt) {
    const struct {
        const char* what;
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"empty", "", true},
        {"ascii", "[GUXID]\r\n1\r\n", true},
        {"状态 in GB18030, valid UTF-8 by chance", "1 0 \xD7\xB4\xCC\xAC\r\n", false},
        {"停止 in GB18030", "\xCD\xA3\xD6\xB9", false},
        {"状态 in UTF-8", "1 0 \xE7\x8A\xB6\xE6\x80\x81\r\n", true},
        {"the mark decides",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9",
         true},
        {"Latin text without the mark", "caf\xC3\xA9", false},
        // An editor's mark in front of a GB18030 file it did not convert.
        {"the mark before GB18030 bytes",
         "\xEF\xBB\xBF"
         "\xB5\xE7\xD1\xB9",
         false},
        {"full-width and CJK punctuation", "\xEF\xBC\x88\xE3\x80\x81\xE3\x80\x82", true},
        {"general punctuation and the middle dot",
         "A\xC2\xB7"
         "B\xE2\x80\x94"
         "C\xE2\x80\xA6",
         true},
        {"extension B ideograph", "\xF0\xA0\x80\x80", true},
        {"degree Celsius", "\xE2\x84\x83", true},
        {"an emoji", "\xF0\x9F\x98\x80", false},
        {"invalid UTF-8", "\xB5\xE7\xD1\xB9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWholeFileUtf8(c.bytes), c.utf8) << c.what;
    // The window's side follows the same rule.
    EXPECT_EQ(WholeTextFileToText(QByteArray("\xD7\xB4\xCC\xAC")), QString::fromUtf8("状态"));
    EXPECT_EQ(WholeTextFileToText(QByteArray("\xEF\xBB\xBF\xE7\x8A\xB6\xE6\x80\x81")),
              QString::fromUtf8("状态"));
    EXPECT_EQ(WholeTextFileToText(QByteArray("\xEF\xBB\xBF\xB5\xE7\xD1\xB9")), QString::fromUtf8("电压"));
}

TEST(TextBytes, PrefixesNeverEndInsideACharacter) {
    const struct {
        std::string bytes;
        std::size_t limit;
        bool utf8;
        std::size_t kept;
    } cases[] = {
        {"\xD7\xB4\xCC\xAC", 3, false, 2},  // 状 of 状态
        {"x\x95\x32\x82\x36", 3, false, 1}, // a four-byte character is not split in pairs
        {"x\x95\x32\x82\x36", 5, false, 5},
        {"\xE7\x8A\xB6\xE6\x80\x81", 5, true, 3}, // 状 of 状态 in UTF-8
        {"abc", 2, true, 2},
        {"abc", 9, false, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WholeCharacterPrefix(c.bytes, c.limit, c.utf8), c.kept)
            << QByteArray::fromStdString(c.bytes).toHex().toStdString() << " limit " << c.limit;
}

} // namespace
