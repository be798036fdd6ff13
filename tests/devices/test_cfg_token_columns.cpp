// Every configuration-file kind against the four ways a hand-edited line goes
// wrong: a stray word line after the header, an extra number on a line, a
// type that is no integer, a type out of range. Each gives a report naming
// the token, or the file is refused; never does a value land in another
// channel's cell.
#include "devices/CollectorCfg.h"
#include "devices/JOQConfigFile.h"
#include "devices/QDL2.h"
#include "devices/SijCfg.h"
#include "devices/WEFBoardCfg.h"
#include "devices/WEFChannelBoards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Fault { StrayWordLine, ExtraNumber, NonIntegerType, TypeOutOfRange };

const char* Name(Fault f) {
    switch (f) {
    case Fault::StrayWordLine:
        return "StrayWordLine";
    case Fault::ExtraNumber:
        return "ExtraNumber";
    case Fault::NonIntegerType:
        return "NonIntegerType";
    case Fault::TypeOutOfRange:
        return "TypeOutOfRange";
    }
    return "";
}

// What a reader made of a file: refused (nothing handed back), or the
// values it took with the tokens it named.
struct Outcome {
    bool refused = true;
    std::vector<std::string> named;
    // Channel i's first value, for the channels the file describes.
    std::vector<float> firstValues;
};

// One kind: a good file whose channel i has first value 10 * i + 1, made
// with the fault on the line of channel 2, and its reader.
struct Kind {
    const char* name;
    std::function<std::string(Fault)> file;
    std::function<Outcome(const std::string&)> read;
    // The token a report names, when the kind reports instead of refusing.
    std::function<std::string(Fault)> token;
};

constexpr const char* Stray = "\xD7\xA2\xCA\xCD"; // "注释" in GB18030

// A value line "type v1 v2 ..." with v1 = 10 * i + 1.
std::string ValueLine(int i, const std::string& type, int values, const std::string& extra) {
    std::string line = type;
    for (int k = 0; k < values; ++k)
        line += " " + std::to_string(k == 0 ? 10 * i + 1 : k);
    return line + extra + "\r\n";
}

std::string Lines(int channels, int values, Fault f) {
    std::string text;
    for (int i = 0; i < channels; ++i) {
        std::string type = "7", extra;
        if (i == 2) {
            if (f == Fault::StrayWordLine) text += std::string(Stray) + "\r\n";
            if (f == Fault::ExtraNumber) extra = " 99";
            if (f == Fault::NonIntegerType) type = "1.5";
            if (f == Fault::TypeOutOfRange) type = "300";
        }
        text += ValueLine(i, type, values, extra);
    }
    return text;
}

std::string FaultToken(Fault f) {
    switch (f) {
    case Fault::StrayWordLine:
        return Stray;
    case Fault::ExtraNumber:
        return "99";
    case Fault::NonIntegerType:
        return "1.5";
    case Fault::TypeOutOfRange:
        return "300";
    }
    return "";
}

Outcome FromCollector(const CollectorCfgReadResult& r) {
    Outcome o;
    o.refused = !r.ok;
    o.named = r.ok ? r.formatErrors : std::vector<std::string>{r.fault.what};
    for (const auto& rec : r.records)
        o.firstValues.push_back(rec.params[0]);
    return o;
}

std::vector<Kind> Kinds() {
    return {
        {"KEJ1", [](Fault f) { return "[KEJ-1.CFG]\r\n" + Lines(40, 6, f); },
         [](const std::string& t) { return FromCollector(ReadCollectorCfg(CollectorCfgKind::KEJ1, t)); },
         FaultToken},
        {"QDL3", [](Fault f) { return "[QDL-3.CFG]\r\n" + Lines(40, 6, f); },
         [](const std::string& t) { return FromCollector(ReadCollectorCfg(CollectorCfgKind::QDL3, t)); },
         FaultToken},
        {"WEFBoard", [](Fault f) { return "[AI\xB0\xE5.CFG]\r\n" + Lines(13, 6, f); },
         [](const std::string& t) {
             WEF_AIBoard board;
             const std::string before = WEFBoardCfgBytes(board);
             const WEFBoardCfgLoad load = LoadWEFBoardCfg(t, board);
             Outcome o;
             o.refused = !load.ok;
             o.named = load.ok ? load.badTokens : std::vector<std::string>{load.fault.what};
             if (o.refused) {
                 EXPECT_EQ(WEFBoardCfgBytes(board), before) << "a refused file changes nothing";
             }
             for (int i = 0; i < 13 && !o.refused; ++i)
                 o.firstValues.push_back(board.Records()[static_cast<std::size_t>(i)].FloatAt(2));
             return o;
         },
         FaultToken},
        {"SIJ",
         [](Fault f) {
             return "[SIJ.CFG]\r\n" + Lines(9, 6, f) + "16  16  16  16  16  16  16  16  16  16  \r\n" +
                    "1  1  1  1  1  1  1  1  1  1  1  1  1  1  1  1  1  1  1  1  \r\n";
         },
         [](const std::string& t) {
             const SijCfgReadResult r = ReadSijCfg(t);
             Outcome o;
             o.refused = !r.ok;
             for (const auto& a : r.cfg.analog)
                 if (r.ok) o.firstValues.push_back(a.params[0]);
             return o;
         },
         nullptr},
        // JOQ.CFG: an entry line per device (address, signal count, name),
        // then a line per signal whose two flags are its type columns.
        {"JOQ",
         [](Fault f) {
             std::string text = "[JOQ.CFG]\r\n";
             if (f == Fault::StrayWordLine) text += std::string(Stray) + "\r\n";
             text += "4\t60\r\n";
             for (int i = 0; i < 4; ++i) {
                 std::string entry = std::to_string(10 * i + 1) + "\t1\tE" + std::to_string(i);
                 std::string flag = "1";
                 if (i == 2 && f == Fault::ExtraNumber) entry += "\t99";
                 if (i == 2 && f == Fault::NonIntegerType) flag = "1.5";
                 if (i == 2 && f == Fault::TypeOutOfRange) flag = "300";
                 text += entry + "\r\n" + flag + "\t0\t-\r\n";
             }
             return text;
         },
         [](const std::string& t) {
             const auto table = ParseJOQCfg(t);
             Outcome o;
             o.refused = !table;
             if (table)
                 for (const auto& e : table->entries)
                     o.firstValues.push_back(e.address);
             return o;
         },
         nullptr},
        // QDL2.CFG: an analog module; the channel number is the column that
        // says which cell a line fills, so it stands for the type.
        {"QDL2",
         [](Fault f) {
             std::string text = "1:A\t";
             for (int i = 0; i < 4; ++i) {
                 std::string channel = std::to_string(i), extra;
                 if (i == 2) {
                     if (f == Fault::StrayWordLine) text += std::string(Stray) + "\n";
                     // A switch line takes at most its invert flag: the
                     // analog line's numbers come in groups of any count.
                     if (f == Fault::ExtraNumber) extra = " 0 100 0 10 0 100 0 10 0 100 0 10 0 100 0 10 99";
                     if (f == Fault::NonIntegerType) channel = "1.5";
                     if (f == Fault::TypeOutOfRange) channel = "300";
                 }
                 text += channel + " A 0 100 0 " + std::to_string(10 * i + 1) + extra + "\n";
             }
             return text;
         },
         [](const std::string& t) {
             DVQDL2 device;
             std::istringstream in(t);
             Outcome o;
             o.refused = !device.ReadConfigStream(in);
             if (!o.refused)
                 for (const auto& s : device.Segments())
                     o.firstValues.push_back(s.slope * 100.0f);
             return o;
         },
         nullptr},
    };
}

struct Case {
    Kind kind;
    Fault fault;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.kind.name << "/" << Name(c.fault);
}

std::vector<Case> Cases() {
    std::vector<Case> out;
    for (const Kind& k : Kinds())
        for (Fault f :
             {Fault::StrayWordLine, Fault::ExtraNumber, Fault::NonIntegerType, Fault::TypeOutOfRange})
            out.push_back({k, f});
    return out;
}

class CfgTokenColumns : public ::testing::TestWithParam<Case> {};

TEST_P(CfgTokenColumns, ALineThatDoesNotFitIsNamedOrRefusedAndMovesNothing) {
    const Case& c = GetParam();
    const Outcome o = c.kind.read(c.kind.file(c.fault));
    if (!o.refused) {
        // Read on: the token must be named, and every channel keeps its own
        // value.
        ASSERT_TRUE(c.kind.token) << "a kind without a report must refuse";
        EXPECT_NE(std::find(o.named.begin(), o.named.end(), c.kind.token(c.fault)), o.named.end());
        for (std::size_t i = 0; i < o.firstValues.size(); ++i)
            EXPECT_NEAR(o.firstValues[i], 10.0f * static_cast<float>(i) + 1.0f, 1e-3) << "channel " << i;
    } else if (c.kind.token) {
        // Refused where the kind reports: the report names the token.
        EXPECT_EQ(o.named, std::vector<std::string>{c.kind.token(c.fault)});
    }
}

// The same files without their fault read whole, each channel its own value.
TEST(CfgTokenColumns, TheFilesWithoutTheFaultReadEveryChannelInItsPlace) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        std::string good = k.file(Fault::StrayWordLine);
        good.erase(good.find(Stray), std::string(Stray).size() + (k.name == std::string("QDL2") ? 1 : 2));
        const Outcome o = k.read(good);
        ASSERT_FALSE(o.refused);
        EXPECT_TRUE(o.named.empty());
        ASSERT_FALSE(o.firstValues.empty());
        for (std::size_t i = 0; i < o.firstValues.size(); ++i)
            EXPECT_NEAR(o.firstValues[i], 10.0f * static_cast<float>(i) + 1.0f, 1e-3) << "channel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CfgTokenColumns, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.kind.name) + "_" + Name(info.param.fault);
                         });

} // namespace
