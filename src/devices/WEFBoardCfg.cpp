#include "devices/WEFBoardCfg.h"

#include "devices/CfgLines.h"
#include "devices/NumberText.h"
#include "devices/TextBytes.h"
#include "devices/VOT13.h"
#include "devices/WEFChannelBoards.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

constexpr const char* LineEnd = "\r\n";
constexpr int ParamCount = 6;
constexpr std::string_view Board = "板";         // the one non-ASCII word of a type name
constexpr std::string_view BoardGb = "\xB0\xE5"; // and its GB18030 bytes

// Where a board keeps what the file holds. The file describes the board's
// channels, not its classes' storage, so the SIJ-1 collector (parameters one
// float earlier) writes and reads the same file as an AI board.
struct Layout {
    ChannelRecord* analog = nullptr;
    SwitchRecord* switches = nullptr;
    int channels = 0;
    int firstParam = 2;
};

template <typename Records> int ChannelsIn(WEF_CPUABoard& board, Records& records) {
    return std::clamp(board.GetChannelCount(), 0, static_cast<int>(records.size()));
}

Layout LayoutOf(WEF_CPUABoard& board) {
    Layout l;
    if (auto* io = dynamic_cast<WEF_IOBoard*>(&board)) {
        l.analog = io->Records().data();
        l.channels = ChannelsIn(board, io->Records());
    } else if (auto* ai = dynamic_cast<WEF_AIBoard*>(&board)) {
        l.analog = ai->Records().data();
        l.channels = ChannelsIn(board, ai->Records());
        if (dynamic_cast<DVVOT13*>(&board)) l.firstParam = 1;
    } else if (auto* di = dynamic_cast<WEF_DIBoard*>(&board)) {
        l.switches = di->Records().data();
        l.channels = ChannelsIn(board, di->Records());
    }
    return l;
}

// The board accessors are not const; writing the file only reads them.
WEF_CPUABoard& Readable(const WEF_CPUABoard& board) {
    return const_cast<WEF_CPUABoard&>(board);
}

// The type name in GB18030: ASCII letters and "板".
std::string Gb18030TypeName(std::string utf8) {
    for (std::size_t at = utf8.find(Board); at != std::string::npos; at = utf8.find(Board, at))
        utf8.replace(at, Board.size(), BoardGb);
    return utf8;
}

// Bytes of the GB18030 character that starts at bytes[i].
std::size_t Gb18030CharLength(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x81 || lead == 0xFF || i + 1 >= bytes.size()) return 1;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return (second >= '0' && second <= '9') ? std::min<std::size_t>(4, bytes.size() - i) : 2;
}

// Whether the token holds name as text: in a UTF-8 file any byte match is a
// character match; in GB18030 only a match that starts on a character does
// (an ASCII letter can be the second byte of a double-byte character).
bool HoldsName(std::string_view token, std::string_view utf8Name, bool utf8) {
    if (utf8Name.empty()) return false;
    if (utf8) return token.find(utf8Name) != std::string_view::npos;
    const std::string name = Gb18030TypeName(std::string(utf8Name));
    for (std::size_t i = 0; i < token.size(); i += Gb18030CharLength(token, i))
        if (token.substr(i, name.size()) == name) return true;
    return false;
}

struct AnalogLine {
    std::uint8_t type = 0;
    float params[ParamCount] = {};
};
struct SwitchLine {
    std::uint8_t type = 0, subtype = 0;
};

} // namespace

std::string WEFBoardCfgName(const WEF_CPUABoard& board) {
    const std::string name = Readable(board).GetTypeName();
    return name.empty() ? std::string() : Gb18030TypeName(name) + ".CFG";
}

std::string WEFBoardCfgBytes(const WEF_CPUABoard& board) {
    WEF_CPUABoard& b = Readable(board);
    const Layout l = LayoutOf(b);
    std::string text = "[" + WEFBoardCfgName(board) + "]" + LineEnd;
    for (int i = 0; i < l.channels; ++i) {
        if (l.analog) {
            const ChannelRecord& r = l.analog[i];
            text += std::to_string(r.type) + "  ";
            for (int k = 0; k < ParamCount; ++k)
                text += " " + FormatFixed3(r.FloatAt(l.firstParam + k), 12);
        } else {
            const SwitchRecord& r = l.switches[i];
            text += std::to_string(r.type) + " " + std::to_string(r.subtype);
        }
        text += LineEnd;
    }
    return text;
}

WEFBoardCfgLoad LoadWEFBoardCfg(const std::string& bytes, WEF_CPUABoard& board) {
    WEFBoardCfgLoad result;
    result.utf8 = IsWholeFileUtf8(bytes);
    CfgRecordReader reader(bytes, CfgNumberRule::Reported);
    const auto refused = [&result, &reader] {
        result.fault = reader.Fault();
        return result;
    };
    const CfgLine* first = reader.Next();
    if (!first || !HoldsName(first->tokens[0], board.GetTypeName(), result.utf8)) {
        reader.RefuseHeader(first);
        return refused();
    }
    if (first->tokens.size() > 1) {
        reader.Refuse(*first, first->tokens[1]);
        return refused();
    }

    // Everything is parsed before any record changes, one channel per line
    // and exactly the lines the writer writes: a line too many or too few, a
    // token too many or too few, or a type that is no integer 0 to 255
    // refuses the file, so a value never lands in another channel's cell.
    static constexpr CfgColumn AnalogColumns[] = {CfgByte,   CfgNumber, CfgNumber, CfgNumber,
                                                  CfgNumber, CfgNumber, CfgNumber};
    static_assert(std::size(AnalogColumns) == 1 + ParamCount);
    static constexpr CfgColumn SwitchColumns[] = {CfgByte, CfgByte};
    const Layout l = LayoutOf(board);
    std::vector<AnalogLine> analog;
    std::vector<SwitchLine> switches;
    std::vector<CfgValue> values;
    for (int i = 0; i < l.channels; ++i) {
        if (l.analog) {
            if (!reader.Record(AnalogColumns, values)) return refused();
            AnalogLine& a = analog.emplace_back();
            a.type = static_cast<std::uint8_t>(values[0].integer);
            // A value that is no plain number ("1,5" from a comma locale) is
            // reported and read as its leading number, in its own cell.
            for (int k = 0; k < ParamCount; ++k)
                a.params[k] = values[static_cast<std::size_t>(k) + 1].number;
        } else {
            if (!reader.Record(SwitchColumns, values)) return refused();
            switches.push_back(
                {static_cast<std::uint8_t>(values[0].integer), static_cast<std::uint8_t>(values[1].integer)});
        }
    }
    if (!reader.End()) return refused();
    result.badTokens = reader.Reported();

    for (std::size_t i = 0; i < analog.size(); ++i) {
        ChannelRecord& r = l.analog[i];
        r.type = analog[i].type;
        for (int k = 0; k < ParamCount; ++k)
            r.SetFloat(l.firstParam + k, analog[i].params[k]);
    }
    for (std::size_t i = 0; i < switches.size(); ++i) {
        SwitchRecord& r = l.switches[i];
        r.type = switches[i].type;
        r.subtype = switches[i].subtype;
    }
    result.ok = true;
    return result;
}
