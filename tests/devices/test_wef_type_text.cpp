// The type and subtype texts of the board classes: what each code shows,
// what each chosen text stores, compared byte for byte.
#include "devices/WEFChannelBoards.h"
#include "devices/WEFTypeTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A text or "(null)", so that a table can hold both.
std::string Shown(const char* text) {
    return text != nullptr ? std::string(text) : std::string("(null)");
}
// A cell text: empty for no text.
std::string Shown(const std::string& text) {
    return text.empty() ? std::string("(null)") : text;
}

// One board of each class, default-constructed. Each test builds its own set, so the stored codes
// start from the constructors' values.
struct Boards {
    WEF_CPUABoard cpua;
    WEF_AIBoard ai;
    WEF_BATBoard bat;
    WEF_IOBoard io;
    WEF_DIBoard di;
    WEF_DOBoard dob;
};

} // namespace

// Each case reads a text for a channel and a code, with "(null)" standing for a null pointer. The
// getters return null for a channel beyond the board (AI 13, IO 16, DO subtype on an output) and
// for a code without an entry. Some codes outside the list still map to a text: AI type 10 shows
// the 0x20 text.
TEST(WEFTypeTexts, TextsOfCodes) {
    Boards b;
    const struct {
        const char* name;
        // std::function lets lambdas for different board classes share one table. They capture b
        // by reference, so each reads the board only when the loop calls it.
        std::function<const char*()> text;
        const char* expected;
    } cases[] = {
        {"AI type 0x20", [&] { return b.ai.GetTypeText(0, 0x20); }, "无效或不测"},
        {"AI type 3", [&] { return b.ai.GetTypeText(12, 3); }, "交流量"},
        {"AI type 10 shows as not used", [&] { return b.ai.GetTypeText(0, 10); }, "无效或不测"},
        {"AI channel 13", [&] { return b.ai.GetTypeText(13, 1); }, "(null)"},
        {"AI subtype 3", [&] { return b.ai.GetSubtypeText(0, 3); }, "交流量信号"},
        {"AI subtype 0", [&] { return b.ai.GetSubtypeText(0, 0); }, " "},
        {"AI subtype 0x20", [&] { return b.ai.GetSubtypeText(0, 0x20); }, "无效"},
        {"AI subtype 7", [&] { return b.ai.GetSubtypeText(0, 7); }, "(null)"},
        {"IO type 14, 18", [&] { return b.io.GetTypeText(14, 18); }, "开关量输出"},
        {"IO type 14, 3", [&] { return b.io.GetTypeText(14, 3); }, "无效"},
        {"IO type 13, 16", [&] { return b.io.GetTypeText(13, 16); }, "低电平告警"},
        {"IO type 2, 15", [&] { return b.io.GetTypeText(2, 15); },
         "直流电压量，低电平可保持，直到读模拟量量化数据命令读出"},
        {"IO subtype 7", [&] { return b.io.GetSubtypeText(0, 7); }, "保留"},
        {"IO subtype 12", [&] { return b.io.GetSubtypeText(0, 12); }, "直流电压量，低电平可保持60S"},
        {"IO channel 16", [&] { return b.io.GetTypeText(16, 1); }, "(null)"},
        {"BAT channel 26, code 2", [&] { return b.bat.GetCodeText(1, 26, 2); }, "电流信号输入"},
        {"BAT channel 26, code 3", [&] { return b.bat.GetCodeText(1, 26, 3); }, "(null)"},
        {"BAT channel 29, code 2", [&] { return b.bat.GetCodeText(0, 29, 2); }, "测量大电压"},
        {"BAT channel 3, code 0", [&] { return b.bat.GetCodeText(1, 3, 0); }, "不测"},
        {"BAT type 12, 1 in one group", [&] { return b.bat.GetTypeText(12, 1); }, "测量"},
        {"BAT type 27, 0x20", [&] { return b.bat.GetTypeText(27, 0x20); }, "不测"},
        {"BAT type 29, 1", [&] { return b.bat.GetTypeText(29, 1); }, "测量小电压"},
        {"BAT type 25, 3", [&] { return b.bat.GetTypeText(25, 3); }, "(null)"},
        {"DI type 1", [&] { return b.di.GetTypeText(0, 1); }, " "},
        {"DI type 19", [&] { return b.di.GetTypeText(0, 19); }, "开关量输入DI"},
        {"DI type 25 (a pulse width)", [&] { return b.di.GetTypeText(12, 25); }, "(null)"},
        {"DI code text 0x20", [&] { return b.di.GetCodeText(1, 0, 0x20); }, "不测"},
        {"DI code text 3", [&] { return b.di.GetCodeText(1, 0, 3); }, "开关量输出DO"},
        {"DI subtype text by code text", [&] { return b.di.GetCodeText(2, 0, 15); },
         "红外,告警可保持到开关量读出为止"},
        {"DI subtype 12 on channel 12", [&] { return b.di.GetSubtypeText(12, 1); }, "(null)"},
        {"DI subtype 5", [&] { return b.di.GetSubtypeText(3, 5); }, "保留"},
        {"DI subtype 11", [&] { return b.di.GetSubtypeText(3, 11); }, "红外,保持30S"},
        {"DI subtype 16", [&] { return b.di.GetSubtypeText(3, 16); }, "(null)"},
        {"DO subtype of an output", [&] { return b.dob.GetSubtypeText(0, 1); }, "(null)"},
        {"CPUA code text, switch", [&] { return b.cpua.GetCodeText(1, 13, 32); }, "无效"},
        {"CPUA code text, analog", [&] { return b.cpua.GetCodeText(1, 12, 11); },
         "直流电压量，低电平可保持30S"},
        {"CPUA code text 16", [&] { return b.cpua.GetCodeText(1, 2, 16); }, "(null)"},
        {"IO keeps the CPUA code text", [&] { return b.io.GetCodeText(1, 14, 4); }, "开关量输入"},
        {"CPUA type text", [&] { return b.cpua.GetTypeText(0, 1); }, "(null)"},
    };
    // Shown turns a null result into "(null)" before comparing. Without it, EXPECT_EQ on two const
    // char* would compare addresses instead of contents.
    for (const auto& c : cases)
        EXPECT_EQ(Shown(c.text()), c.expected) << c.name;
}

// Codes are written straight into Records(), and a code argument of -1 makes the getters use the
// stored code. AI record 2 with type 2 and subtype 3 therefore reads back as the type-2 and
// subtype-3 texts.
TEST(WEFTypeTexts, StoredCodesAndCellTexts) {
    Boards b;
    b.ai.Records()[2].type = 2;
    b.ai.Records()[2].subtype = 3;
    EXPECT_EQ(Shown(b.ai.GetTypeText(2, -1)), "直流电流量");
    // The first argument of GetCellText picks the column: 3 gives the subtype text and, on the AI
    // board, 2 gives the type text. A code other than -1 is used in place of the stored one, as
    // the IO call with 7 shows.
    EXPECT_EQ(Shown(b.ai.GetCellText(3, 2, -1)), "交流量信号");
    EXPECT_EQ(Shown(b.ai.GetCellText(2, 2, -1)), "直流电流量");
    EXPECT_EQ(Shown(b.io.GetCellText(3, 0, 7)), "保留");
    // GetSubtype hands back the stored subtype code as written.
    EXPECT_EQ(b.ai.GetSubtype(2), 3);
    b.di.Records()[4].subtype = 13;
    EXPECT_EQ(Shown(b.di.GetCellText(3, 4, -1)), "红外,保持90S");
    EXPECT_EQ(b.di.GetSubtype(4), 13);
    // The board base keeps no records and refuses what needs them.
    EXPECT_EQ(b.cpua.GetSubtype(0), 0);
    // The refused GetSubtype call leaves error 28 behind on the board base. The two Set calls
    // after it also fail, since there is no record to store into.
    EXPECT_EQ(b.cpua.GetError(), 28);
    EXPECT_FALSE(b.cpua.SetTypeText(0, "直流电压量"));
    EXPECT_FALSE(b.cpua.SetSubtypeText(0, "直流电压量"));
}

// The cases run in order on one set of boards, so a refused text must leave whatever the previous
// case stored. For example, "AI subtype unknown" expects the 3 stored by "AI subtype AC", and "DO
// 5 ms" expects the 25 from "DO 250 ms".
TEST(WEFTypeTexts, ChosenTextsStoreTheirCodes) {
    Boards b;
    // Texts outside the list are accepted as 0x20 on AI types, IO, BAT cells and BAT 29, but
    // refused on BAT 26 and AI subtypes. A DO width in ms is stored as ms / 10, cut down: "250"
    // gives 25, "159" gives 15 and "  +2550ms" gives 255. Widths under 10 or over 2550, negative
    // or overflowing widths, and those whose code is a list entry (170 → 17, 325 → 32 = 0x20) are
    // refused. Input channels refuse widths, and output channels take them.
    const struct {
        const char* name;
        std::function<bool(const char*)> set;
        std::function<int()> stored;
        const char* text;
        bool accepted;
        int code; // what is stored afterwards
    } cases[] = {
        {"AI not used", [&](auto t) { return b.ai.SetTypeText(0, t); },
         [&] { return b.ai.Records()[0].type; }, "无效或不测", true, 0x20},
        {"AI DC current", [&](auto t) { return b.ai.SetTypeText(0, t); },
         [&] { return b.ai.Records()[0].type; }, "直流电流量", true, 2},
        {"AI reserved type", [&](auto t) { return b.ai.SetTypeText(0, t); },
         [&] { return b.ai.Records()[0].type; }, "04H保留", true, 0x20},
        {"AI channel 13", [&](auto t) { return b.ai.SetTypeText(13, t); },
         [&] { return b.ai.Records()[13].type; }, "交流量", false, 1},
        {"AI subtype AC", [&](auto t) { return b.ai.SetSubtypeText(1, t); },
         [&] { return b.ai.Records()[1].subtype; }, "交流量信号", true, 3},
        {"AI subtype unknown", [&](auto t) { return b.ai.SetSubtypeText(1, t); },
         [&] { return b.ai.Records()[1].subtype; }, "交流量", false, 3},
        {"IO output low alarm", [&](auto t) { return b.io.SetTypeText(13, t); },
         [&] { return b.io.Records()[13].type; }, "低电平告警", true, 16},
        {"IO output switch input", [&](auto t) { return b.io.SetTypeText(15, t); },
         [&] { return b.io.Records()[15].type; }, "开关量输入", true, 19},
        {"IO analog 60 s", [&](auto t) { return b.io.SetTypeText(0, t); },
         [&] { return b.io.Records()[0].type; }, "直流电压量，低电平可保持60S", true, 12},
        {"IO analog switch text", [&](auto t) { return b.io.SetTypeText(0, t); },
         [&] { return b.io.Records()[0].type; }, "低电平告警", true, 0x20},
        {"IO subtype 90 s", [&](auto t) { return b.io.SetSubtypeText(0, t); },
         [&] { return b.io.Records()[0].subtype; }, "直流电压量，低电平可保持90S", true, 13},
        {"BAT cell measured", [&](auto t) { return b.bat.SetTypeText(3, t); },
         [&] { return b.bat.Records()[3].type; }, "测量", true, 1},
        {"BAT cell other text", [&](auto t) { return b.bat.SetTypeText(3, t); },
         [&] { return b.bat.Records()[3].type; }, "测量小电压", true, 0x20},
        {"BAT 26 current", [&](auto t) { return b.bat.SetTypeText(26, t); },
         [&] { return b.bat.Records()[26].type; }, "电流信号输入", true, 2},
        {"BAT 26 other text", [&](auto t) { return b.bat.SetTypeText(26, t); },
         [&] { return b.bat.Records()[26].type; }, "测量", false, 2},
        {"BAT 29 not measured", [&](auto t) { return b.bat.SetTypeText(29, t); },
         [&] { return b.bat.Records()[29].type; }, "不测", true, 0x20},
        {"BAT 29 large", [&](auto t) { return b.bat.SetTypeText(29, t); },
         [&] { return b.bat.Records()[29].type; }, "测量大电压", true, 2},
        {"DO 250 ms", [&](auto t) { return b.dob.SetTypeText(0, t); },
         [&] { return b.dob.Records()[0].type; }, "250", true, 25},
        {"DO 5 ms", [&](auto t) { return b.dob.SetTypeText(0, t); }, [&] { return b.dob.Records()[0].type; },
         "5", false, 25},
        {"DO 2600 ms", [&](auto t) { return b.dob.SetTypeText(0, t); },
         [&] { return b.dob.Records()[0].type; }, "2600", false, 25},
        {"DO 2550ms with blanks", [&](auto t) { return b.dob.SetTypeText(0, t); },
         [&] { return b.dob.Records()[0].type; }, "  +2550ms", true, 255},
        {"DO huge width", [&](auto t) { return b.dob.SetTypeText(0, t); },
         [&] { return b.dob.Records()[0].type; }, "99999999999999999999", false, 255},
        {"DO negative width", [&](auto t) { return b.dob.SetTypeText(0, t); },
         [&] { return b.dob.Records()[0].type; }, "-250", false, 255},
        // A width whose code is a list entry's would reach the board as that
        // entry: refused, the type kept.
        {"DO 170 ms is no width", [&](auto t) { return b.dob.SetTypeText(1, t); },
         [&] { return b.dob.Records()[1].type; }, "170", false, 1},
        {"DO 325 ms is no width", [&](auto t) { return b.dob.SetTypeText(1, t); },
         [&] { return b.dob.Records()[1].type; }, "325", false, 1},
        {"DO 159 ms", [&](auto t) { return b.dob.SetTypeText(1, t); },
         [&] { return b.dob.Records()[1].type; }, "159", true, 15},
        {"DO 200 ms", [&](auto t) { return b.dob.SetTypeText(1, t); },
         [&] { return b.dob.Records()[1].type; }, "200", true, 20},
        {"DO 10 ms, the least", [&](auto t) { return b.dob.SetTypeText(1, t); },
         [&] { return b.dob.Records()[1].type; }, "10", true, 1},
        {"DO invalid", [&](auto t) { return b.dob.SetTypeText(1, t); },
         [&] { return b.dob.Records()[1].type; }, "无效", true, 0x20},
        {"DI input high alarm", [&](auto t) { return b.di.SetTypeText(3, t); },
         [&] { return b.di.Records()[3].type; }, "高电平告警", true, 17},
        {"DI input width", [&](auto t) { return b.di.SetTypeText(3, t); },
         [&] { return b.di.Records()[3].type; }, "250", false, 17},
        {"DI output width", [&](auto t) { return b.di.SetTypeText(12, t); },
         [&] { return b.di.Records()[12].type; }, "1000", true, 100},
        {"DI input subtype infrared 2 min", [&](auto t) { return b.di.SetSubtypeText(3, t); },
         [&] { return b.di.Records()[3].subtype; }, "红外,保持2分钟", true, 14},
        {"DI input subtype unknown", [&](auto t) { return b.di.SetSubtypeText(3, t); },
         [&] { return b.di.Records()[3].subtype; }, "保留", true, 0},
        {"DI output pulse", [&](auto t) { return b.di.SetSubtypeText(13, t); },
         [&] { return b.di.Records()[13].subtype; }, "脉冲输出", true, 2},
        {"DI output unknown kept as 3", [&](auto t) { return b.di.SetSubtypeText(13, t); },
         [&] { return b.di.Records()[13].subtype; }, "xyz", true, 3},
        {"DO output switch", [&](auto t) { return b.dob.SetSubtypeText(11, t); },
         [&] { return b.dob.Records()[11].subtype; }, "开关量输出", true, 1},
        {"DO channel 12", [&](auto t) { return b.dob.SetSubtypeText(12, t); },
         [&] { return b.dob.Records()[12].subtype; }, "开关量输出", false, 1},
    };
    // Each case is checked twice, on the value returned and on what stayed in the record, so a
    // refusal that still overwrote the record shows.
    for (const auto& c : cases) {
        EXPECT_EQ(c.set(c.text), c.accepted) << c.name;
        EXPECT_EQ(c.stored(), c.code) << c.name;
    }
}

// An output's type cell shows a pulse width as the number typing it gives,
// so the text shown, typed again, stores the same code: for every code.
TEST(WEFTypeTexts, OutputsShowAPulseWidthAsItsTypedNumber) {
    Boards b;
    // The DO board is reached through its WEF_DIBoard base, so one loop covers both boards.
    // Channel 12 is the DI board output tested here, and channel 0 the DO board's.
    for (WEF_DIBoard* board : {static_cast<WEF_DIBoard*>(&b.di), static_cast<WEF_DIBoard*>(&b.dob)}) {
        const int output = board == &b.di ? 12 : 0;
        for (int code = 0; code <= 255; ++code) {
            SCOPED_TRACE(code);
            // Every code from 0 to 255 is written straight into the record, bypassing the checks
            // in SetTypeText.
            board->Records()[static_cast<std::size_t>(output)].type = static_cast<std::uint8_t>(code);
            const std::string shown = board->GetCellText(1, output, -1);
            // Width codes are 1..255 except 16..19 and 0x20, which the list uses. So 15 shows as
            // "150", while 17 and 0x20 show their list texts.
            const bool width = code >= 1 && code <= 255 && !(code >= 16 && code <= 19) && code != 0x20;
            EXPECT_EQ(WEF_DIBoard::IsPulseWidthCode(code), width);
            if (width) {
                EXPECT_EQ(shown, std::to_string(code * 10));
            } else {
                // A non-width code shows its list text, or "" when GetTypeText has none and
                // returns null, which is why the call is guarded before it is converted.
                EXPECT_EQ(shown, board->GetTypeText(output, code) ? board->GetTypeText(output, code) : "");
            }
            if (shown.empty()) continue; // a code no cell text stands for (0)
            // The type is overwritten first so that, for every code but 0x21 itself, the check
            // below sees what SetTypeText wrote rather than the value left for the display step.
            board->Records()[static_cast<std::size_t>(output)].type = 0x21;
            EXPECT_TRUE(board->SetTypeText(output, shown)) << shown;
            // Round trip: code 25 shows "250", and typing "250" stores 25 again; code 0x20 shows
            // its list text, and typing that text stores 0x20.
            EXPECT_EQ(board->Records()[static_cast<std::size_t>(output)].type, code) << shown;
        }
    }
    // Inputs keep the list's texts only.
    b.di.Records()[3].type = 25;
    // Code 25 has no list entry, so the input cell is empty rather than showing "250".
    EXPECT_EQ(b.di.GetCellText(1, 3, -1), "");
}

// These checks compare pointers, not contents: the tables and getters must hand out the same
// address for a text they share.
TEST(WEFTypeTexts, EachTextIsHeldOnce) {
    // The tables point at one copy of the texts they share.
    EXPECT_EQ(SwitchTypeTexts[0], DIDOTypeTexts[0]);
    EXPECT_EQ(SwitchTypeTexts[1], DIDOTypeTexts[1]);
    EXPECT_EQ(SwitchTypeTexts[3], weftext::SwitchOutput);
    // Fresh boards of two classes reach the same shared strings: the AI subtype 0x20 text and the
    // DI type 0x20 text are one pointer.
    WEF_AIBoard ai;
    WEF_DIBoard di;
    EXPECT_EQ(ai.GetSubtypeText(0, 1), AnalogTypeTexts[1]);
    EXPECT_EQ(di.GetTypeText(0, 0x20), ai.GetSubtypeText(0, 0x20));
}
