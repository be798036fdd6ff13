// The type and subtype texts, and the text operations of every board class.
#include "devices/WEFTypeTexts.h"
#include "devices/WEFChannelBoards.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <string_view>

// Indexed by the analog type code. Entries 10..15 also serve as the IO board's subtype texts.
const char* const AnalogTypeTexts[AnalogTypeTextCount] = {
    "无效或不测",
    "直流电压量",
    "直流电流量",
    "交流量",
    "04H保留",
    "05H保留",
    "06H保留",
    "07H保留",
    "08H保留",
    "09H保留",
    "直流电压量，低电平可保持10S",
    "直流电压量，低电平可保持30S",
    "直流电压量，低电平可保持60S",
    "直流电压量，低电平可保持90S",
    "直流电压量，低电平可保持2分钟",
    "直流电压量，低电平可保持，直到读模拟量量化数据命令读出",
};

// Entry 0 is the text for no type. The CPUA board indexes this table with codes 0..4 directly, and
// the IO outputs index it with code minus 15.
const char* const SwitchTypeTexts[SwitchTypeTextCount] = {
    weftext::Invalid, weftext::LowAlarm, weftext::HighAlarm, weftext::SwitchOutput, "开关量输入",
};

// Setting a DI type matches all five entries. Entry 0 clears the type, and entries 1..4 are stored
// as codes 16..19.
const char* const DIDOTypeTexts[SwitchTypeTextCount] = {
    weftext::Invalid, weftext::LowAlarm, weftext::HighAlarm, "开关量输出DO", "开关量输入DI",
};

namespace {

using namespace weftext;

// DI input subtypes 10..15: infrared detectors holding their alarm.
const char* const InfraredHold[6] = {
    "红外,保持10S", "红外,保持30S",   "红外,保持60S",
    "红外,保持90S", "红外,保持2分钟", "红外,告警可保持到开关量读出为止",
};

// Type codes 16..19 of the IO outputs and the DI/DO boards.
constexpr int FirstSwitchCode = 16;
// Codes 16..19 are also kept out of the DO pulse widths.
constexpr int LastSwitchCode = 19;

// Compares the bytes of both texts exactly, so a text that differs only by a blank does not match.
bool Is(std::string_view text, const char* fixed) {
    return text == std::string_view(fixed);
}

// The index of text in table[first..last], or -1.
int IndexIn(std::string_view text, const char* const* table, int first, int last) {
    // Returns the first match. Every caller starts at 1, except the DI setter, which starts at 0
    // and treats 0 as clearing.
    for (int k = first; k <= last; ++k)
        if (Is(text, table[k])) return k;
    return -1;
}

// The analog subtypes the AI, BAT and IO boards share (0..3, 0x20).
const char* AnalogSubtypeText(int code) {
    // Returns null for codes that have no text; the AI board passes that on, while the IO board
    // shows the reserved text instead.
    switch (code) {
    case 0:
        return SubtypeBlank;
    case 1:
        return AnalogTypeTexts[1];
    case 2:
        return AnalogTypeTexts[2];
    case 3:
        return SubtypeAC;
    case WEFUnusedCode:
        return Invalid;
    default:
        return nullptr;
    }
}

// The subtype code of an analog subtype text (1..3), or -1.
int AnalogSubtypeCode(std::string_view text) {
    // Only codes 1..3 can be chosen by text, so the blank and invalid subtypes can be shown but
    // never set.
    if (Is(text, AnalogTypeTexts[1])) return 1;
    if (Is(text, AnalogTypeTexts[2])) return 2;
    if (Is(text, SubtypeAC)) return 3;
    return -1;
}

// The DI input subtype texts 0..15 (3..9 reserved).
const char* DIInputSubtypeText(int code) {
    switch (code) {
    case 0:
        return Invalid;
    case 1:
        return DCSwitch;
    case 2:
        return ACSwitch;
    default:
        break;
    }
    // Codes 10..15 pick InfraredHold[code - 10], so 12 gives its third entry; 16 and above give
    // null.
    if (code >= 3 && code <= 9) return weftext::Reserved;
    if (code >= 10 && code <= 15) return InfraredHold[code - 10];
    return nullptr;
}

// The leading decimal integer of a text (blanks and a sign first, digits up
// to the first other character; 0 when there are none), held within int.
long long LeadingInteger(std::string_view text) {
    // For "  -250ms" the result is -250. Digits stop being added once the value reaches INT_MAX,
    // so the long long cannot overflow.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < INT_MAX) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

} // namespace

// ---- WEF_CPUABoard -------------------------------------------------------------------

const char* WEF_CPUABoard::GetCodeText(int what, int c, int code) {
    // Type requests (what == 1) call CodeOf with false and subtype requests call it with true,
    // which matches every other getter here.
    code = CodeOf(c, code, what != 1);
    if (what != 1) return GetSubtypeText(c, code);
    // Channels 13 and up carry switch codes 0..4; lower channels carry analog codes 0..15.
    // WEFUnusedCode reads as entry 0, and any other code gives null.
    if (c >= 13) {
        if (code >= 0 && code < SwitchTypeTextCount) return SwitchTypeTexts[code];
        return code == WEFUnusedCode ? SwitchTypeTexts[0] : nullptr;
    }
    if (code >= 0 && code < AnalogTypeTextCount) return AnalogTypeTexts[code];
    return code == WEFUnusedCode ? AnalogTypeTexts[0] : nullptr;
}

// ---- WEF_AIBoard (also the BAT board's subtypes) ---------------------------------------

const char* WEF_AIBoard::GetTypeText(int c, int code) {
    if (!ValidChannel(c)) return nullptr;
    code = CodeOf(c, code, false);
    // Codes outside 0..3 show entry 0 rather than null.
    return code >= 0 && code <= 3 ? AnalogTypeTexts[code] : AnalogTypeTexts[0];
}

bool WEF_AIBoard::SetTypeText(int c, std::string_view text) {
    if (!ValidChannel(c)) return false;
    const int k = IndexIn(text, AnalogTypeTexts, 1, 3);
    // Any text other than entries 1..3 clears the channel to WEFUnusedCode, and the call still
    // succeeds.
    records[static_cast<std::size_t>(c)].type = k > 0 ? static_cast<std::uint8_t>(k) : WEFUnusedCode;
    return true;
}

const char* WEF_AIBoard::GetSubtypeText(int c, int code) {
    if (!ValidChannel(c)) return nullptr;
    return AnalogSubtypeText(CodeOf(c, code, true));
}

bool WEF_AIBoard::SetSubtypeText(int c, std::string_view text) {
    if (!ValidChannel(c)) return false;
    const int code = AnalogSubtypeCode(text);
    // An unknown text is refused and leaves the stored subtype as it was.
    if (code < 0) return false;
    records[static_cast<std::size_t>(c)].subtype = static_cast<std::uint8_t>(code);
    return true;
}

// ---- WEF_BATBoard ------------------------------------------------------------------

const char* WEF_BATBoard::GetTypeText(int c, int code) {
    if (!ValidChannel(c)) return nullptr;
    code = CodeOf(c, code, false);
    // Channels 0..24 are cells, 25..28 are voltage or current inputs, and 29 and up measure small
    // or large voltage. Both 0 and WEFUnusedCode read as not measured.
    if (code == 0 || code == WEFUnusedCode) return NotMeasured;
    // With two groups channel 12 holds no cell.
    if (groupCount == 2 && c == 12) return code == 1 ? NotMeasured : nullptr;
    if (c <= 24) return code == 1 ? Measured : nullptr;
    if (c <= 28) return code == 1 ? VoltageInput : code == 2 ? CurrentInput : nullptr;
    return code == 1 ? SmallVoltage : code == 2 ? LargeVoltage : nullptr;
}

// Ignores both the what argument and groupCount, and checks no channel range. Channels past 29
// give null. For example, channel 26 with code 2 gives CurrentInput.
const char* WEF_BATBoard::GetCodeText(int, int c, int code) {
    code = CodeOf(c, code, false);
    if (code == 0) return NotMeasured;
    if (code < 0 || code > 2) return nullptr;
    if (c >= 0 && c <= 24) return code == 1 ? Measured : nullptr;
    if (c >= 25 && c <= 28) return code == 1 ? VoltageInput : CurrentInput;
    if (c == 29) return code == 1 ? SmallVoltage : LargeVoltage;
    return nullptr;
}

bool WEF_BATBoard::SetTypeText(int c, std::string_view text) {
    if (!ValidChannel(c)) return false;
    std::uint8_t& type = records[static_cast<std::size_t>(c)].type;
    if (Is(text, NotMeasured)) {
        // Stores WEFUnusedCode rather than 0, although both read back as not measured.
        type = WEFUnusedCode;
        return true;
    }
    if (c <= 24) {
        // A cell channel cannot refuse: any text other than Measured clears it. Channels 25 and up
        // refuse an unknown text and keep their type.
        type = Is(text, Measured) ? 1 : WEFUnusedCode;
        return true;
    }
    // Channels 25..28 choose between voltage and current input, and 29 and up choose between small
    // and large voltage; the first text of each pair is code 1.
    const char* one = c <= 28 ? VoltageInput : SmallVoltage;
    const char* two = c <= 28 ? CurrentInput : LargeVoltage;
    if (Is(text, one))
        type = 1;
    else if (Is(text, two))
        type = 2;
    else
        return false;
    return true;
}

// ---- WEF_IOBoard -------------------------------------------------------------------

const char* WEF_IOBoard::GetTypeText(int c, int code) {
    if (!ValidChannel(c)) return nullptr;
    code = CodeOf(c, code, false);
    if (c < FirstOutput)
        return code >= 0 && code < AnalogTypeTextCount ? AnalogTypeTexts[code] : AnalogTypeTexts[0];
    // Output codes 16..19 map to SwitchTypeTexts entries 1..4, so 18 shows entry 3. Any other code
    // shows entry 0.
    return code >= FirstSwitchCode && code <= LastSwitchCode ? SwitchTypeTexts[code - 15]
                                                             : SwitchTypeTexts[0];
}

bool WEF_IOBoard::SetTypeText(int c, std::string_view text) {
    if (!ValidChannel(c)) return false;
    std::uint8_t& type = records[static_cast<std::size_t>(c)].type;
    if (c >= FirstOutput) {
        const int k = IndexIn(text, SwitchTypeTexts, 1, 4);
        // Switch entry k is stored as k + 15, so entry 3 becomes 18. Analog entries are stored as
        // their own index, and unknown text clears the channel.
        type = k > 0 ? static_cast<std::uint8_t>(k + 15) : WEFUnusedCode;
    } else {
        const int k = IndexIn(text, AnalogTypeTexts, 1, 15);
        type = k > 0 ? static_cast<std::uint8_t>(k) : WEFUnusedCode;
    }
    return true;
}

const char* WEF_IOBoard::GetSubtypeText(int c, int code) {
    if (!ValidChannel(c)) return nullptr;
    code = CodeOf(c, code, true);
    // Subtypes 10..15 reuse the holding texts of the analog types. Codes that neither table covers
    // show the reserved text.
    if (code >= 10 && code <= 15) return AnalogTypeTexts[code];
    const char* text = AnalogSubtypeText(code);
    return text != nullptr ? text : weftext::Reserved;
}

bool WEF_IOBoard::SetSubtypeText(int c, std::string_view text) {
    if (!ValidChannel(c)) return false;
    int code = AnalogSubtypeCode(text);
    // Accepts only subtypes 1..3 and 10..15; 0 and 0x20 cannot be set by text.
    if (code < 0) code = IndexIn(text, AnalogTypeTexts, 10, 15);
    if (code < 0) return false;
    records[static_cast<std::size_t>(c)].subtype = static_cast<std::uint8_t>(code);
    return true;
}

// ---- WEF_DIBoard (also the DO board) -----------------------------------------------------

const char* WEF_DIBoard::GetTypeText(int c, int code) {
    if (!ValidChannel(c)) return nullptr;
    code = CodeOf(c, code, false);
    // Code 0 and pulse widths return null here; TypeCellText prints the widths of output channels.
    if (code == 1) return SubtypeBlank;
    if (code == WEFUnusedCode) return Invalid;
    if (code >= FirstSwitchCode && code <= LastSwitchCode) return DIDOTypeTexts[code - 15];
    return nullptr;
}

const char* WEF_DIBoard::GetCodeText(int what, int c, int code) {
    if (what != 1) return GetSubtypeText(c, code);
    code = CodeOf(c, code, false);
    // Unlike GetTypeText, this indexes DIDOTypeTexts by codes 0..4 directly, not by 16..19.
    if (code >= 0 && code < SwitchTypeTextCount) return DIDOTypeTexts[code];
    return code == WEFUnusedCode ? NotMeasured : nullptr;
}

bool WEF_DIBoard::SetTypeText(int c, std::string_view text) {
    if (!ValidChannel(c)) return false;
    std::uint8_t& type = records[static_cast<std::size_t>(c)].type;
    const int k = IndexIn(text, DIDOTypeTexts, 0, 4);
    if (k == 0) {
        type = WEFUnusedCode;
        return true;
    }
    if (k > 0) {
        type = static_cast<std::uint8_t>(k + 15);
        return true;
    }
    // When no table text matches, only an output channel can take a text, and then only as a pulse
    // width.
    if (!IsOutputChannel(c)) return false;
    // A pulse width in ms, kept in units of 10 ms.
    const long long n = LeadingInteger(text) / 10;
    // Clamping keeps the int conversion in range, and any width over 2559 ms falls to 256 and is
    // refused.
    if (!IsPulseWidthCode(static_cast<int>(std::clamp<long long>(n, -1, 256)))) return false;
    type = static_cast<std::uint8_t>(n);
    return true;
}

bool WEF_DIBoard::IsPulseWidthCode(int code) {
    // The widths 160..190 ms collide with the switch codes, and one more width collides with
    // WEFUnusedCode, so none of these can be stored.
    return code >= 1 && code <= 255 && !(code >= FirstSwitchCode && code <= LastSwitchCode) &&
           code != WEFUnusedCode;
}

std::string WEF_DIBoard::TypeCellText(int c, int code) {
    if (IsOutput(c)) {
        code = CodeOf(c, code, false);
        // A pulse code is shown in milliseconds, so 25 shows "250". Every other code falls back to
        // the base board's text.
        if (IsPulseWidthCode(code)) return std::to_string(code * 10);
    }
    return WEF_CPUABoard::TypeCellText(c, code);
}

const char* WEF_DIBoard::GetSubtypeText(int c, int code) {
    // Output channels never report a subtype text, even though SetSubtypeText stores one for them.
    if (!ValidChannel(c) || IsOutputChannel(c)) return nullptr;
    return DIInputSubtypeText(CodeOf(c, code, true));
}

bool WEF_DIBoard::SetSubtypeText(int c, std::string_view text) {
    if (!ValidChannel(c)) return false;
    std::uint8_t& subtype = records[static_cast<std::size_t>(c)].subtype;
    if (IsOutputChannel(c)) {
        // Any other text is kept as 3, as the boards take it.
        subtype = Is(text, SwitchOutput) ? 1 : Is(text, PulseOutput) ? 2 : 3;
        return true;
    }
    // An input subtype is reset first, so any unmatched text, the reserved text included, leaves
    // 0. Codes 3..9 are not in the list and cannot be chosen.
    subtype = 0;
    for (int code : {1, 2, 10, 11, 12, 13, 14, 15})
        if (Is(text, DIInputSubtypeText(code))) subtype = static_cast<std::uint8_t>(code);
    return true;
}
