// Every channel-file kind, written by its own writer into a real file, then
// mutated the ways a hand edit or another editor changes a file: each line
// deleted, each line written twice, each line moved to the end, the line
// ends made CR only, LF only or CR LF, each value made 1e999, a UTF-8 byte
// order mark put in front, a DOS end-of-file byte (0x1A) put at the end, and
// the line end taken off the last line. Each
// mutated file is read back through its reader from a real file: it is
// refused naming a line of the file (and hands back nothing), or it loads
// exactly the values of the file it came from, record by record, each from
// the line where it now stands.
#include "devices/CollectorCfg.h"
#include "devices/JOQ.h"
#include "devices/JOQConfigFile.h"
#include "devices/NumberText.h"
#include "devices/QDL2.h"
#include "devices/SijCfg.h"
#include "devices/WEFBoardCfg.h"
#include "devices/WEFChannelBoards.h"
#include "platform/whole_file.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// What a reader made of a file.
struct Loaded {
    bool refused = true;
    CfgFault fault;
    // Each record the file gave, in file order, as its writer writes it (or,
    // for the module file, as its tables hold it).
    std::vector<std::string> records;
};

// One kind: the file its writer writes, and its reader on a real file.
struct Kind {
    std::string name;
    std::function<std::string()> write;
    std::function<Loaded(const std::string& path)> read;
    // The lines of the written file that hold no record (the header).
    int headerLines = 1;
    // Records of the file that the reader leaves unread (the QDL-3 takes 39
    // of its 40).
    int unread = 0;
    // The module file names each module on its first line: a line moved to
    // the end belongs to the last module.
    std::function<std::string(const std::string& record, const std::string& lastRecord)> movedToEnd;
};

std::vector<std::string> Split(const std::string& text, const std::string& end) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t at = text.find(end, pos);
        if (at == std::string::npos) at = text.size();
        out.push_back(text.substr(pos, at - pos));
        pos = at + end.size();
    }
    return out;
}

// The record lines of a writer's text (CR LF ended), after skip header lines.
std::vector<std::string> RecordLines(const std::string& text, int skip) {
    std::vector<std::string> lines = Split(text, "\r\n");
    lines.erase(lines.begin(), lines.begin() + std::min<std::ptrdiff_t>(skip, std::ssize(lines)));
    return lines;
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    EXPECT_FALSE(files::ReadUserFile(path, bytes).failed());
    return bytes;
}

// ---- the kinds --------------------------------------------------------------------

Kind Collector(CollectorCfgKind kind) {
    Kind k;
    k.name = kind == CollectorCfgKind::KEJ1 ? "KEJ1" : "QDL3";
    k.unread = CollectorCfg::RecordsWritten - CollectorCfg::RecordsRead(kind);
    k.write = [kind] {
        ChannelRecord rs[CollectorCfg::RecordsWritten];
        for (int i = 0; i < CollectorCfg::RecordsWritten; ++i) {
            rs[i].type = static_cast<std::uint8_t>(i * 7 % 256);
            for (int f = 2; f < 8; ++f)
                rs[i].SetFloat(f, static_cast<float>(i) * 10.0f + static_cast<float>(f) * 0.125f - 20.0f);
        }
        return WriteCollectorCfg(kind, rs);
    };
    k.read = [kind](const std::string& path) {
        const CollectorCfgReadResult r = ReadCollectorCfg(kind, ReadBytes(path));
        Loaded l;
        l.refused = !r.ok;
        l.fault = r.fault;
        if (!r.ok) {
            EXPECT_TRUE(r.records.empty()) << "a refused file hands back nothing";
        }
        for (const CollectorCfgRecord& rec : r.records)
            l.records.push_back(CollectorCfgLine(rec.type, rec.params));
        EXPECT_TRUE(r.formatErrors.empty()) << "the writer writes plain numbers only";
        return l;
    };
    return k;
}

template <typename Board> Kind WefBoard(const char* name) {
    Kind k;
    k.name = std::string("WEF") + name;
    k.write = [] {
        Board board;
        if constexpr (std::is_base_of_v<WEF_DIBoard, Board>) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(board.GetChannelCount()); ++i) {
                board.Records()[i].type = static_cast<std::uint8_t>(i + 1);
                board.Records()[i].subtype = static_cast<std::uint8_t>(200 - i);
            }
        } else if constexpr (!std::is_same_v<WEF_CPUABoard, Board>) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(board.GetChannelCount()); ++i) {
                board.Records()[i].type = static_cast<std::uint8_t>(i + 1);
                for (int f = 2; f < 8; ++f)
                    board.Records()[i].SetFloat(f, static_cast<float>(i) * 3.5f - static_cast<float>(f));
            }
        }
        return WEFBoardCfgBytes(board);
    };
    k.read = [](const std::string& path) {
        Board board;
        const std::string before = WEFBoardCfgBytes(board);
        const WEFBoardCfgLoad load = LoadWEFBoardCfg(ReadBytes(path), board);
        Loaded l;
        l.refused = !load.ok;
        l.fault = load.fault;
        EXPECT_TRUE(load.badTokens.empty());
        if (!load.ok) {
            EXPECT_EQ(WEFBoardCfgBytes(board), before) << "a refused file changes no record";
            return l;
        }
        l.records = RecordLines(WEFBoardCfgBytes(board), 1);
        return l;
    };
    return k;
}

Kind Sij() {
    Kind k;
    k.name = "SIJ";
    k.write = [] {
        SijCfg cfg;
        for (std::size_t i = 0; i < cfg.analog.size(); ++i) {
            cfg.analog[i].state = i % 2 ? 0x20 : 1;
            for (std::size_t p = 0; p < cfg.analog[i].params.size(); ++p)
                cfg.analog[i].params[p] = static_cast<float>(i * 10 + p) * 1.25f - 7.0f;
        }
        for (std::size_t i = 0; i < cfg.levels.size(); ++i)
            cfg.levels[i] = i % 3 ? 0x10 : 0x11;
        for (std::size_t i = 0; i < cfg.masks.size(); ++i)
            cfg.masks[i] = static_cast<std::uint8_t>(1u << (i % 8));
        cfg.relationBits = 0x05;
        return WriteSijCfg(cfg);
    };
    k.read = [](const std::string& path) {
        const SijCfgReadResult r = ReadSijCfg(ReadBytes(path));
        Loaded l;
        l.refused = !r.ok;
        l.fault = r.fault;
        if (r.ok) l.records = RecordLines(WriteSijCfg(r.cfg), 1);
        return l;
    };
    return k;
}

Kind Joq() {
    Kind k;
    k.name = "JOQ";
    k.write = [] {
        JOQCfgTable table;
        table.period = 60;
        // Addresses above 1 and words as names: an entry line is never a
        // signal line, whose flags are 0 or 1.
        table.entries.push_back({5, "UPS", {0x05, 0x04}});
        table.entries.push_back({9, "AC1", {0x01}});
        table.entries.push_back({12, "MTR", {0x00, 0x04, 0x05}});
        return WriteJOQCfg(table);
    };
    k.read = [](const std::string& path) {
        CfgFault fault;
        const auto table = ParseJOQCfg(ReadBytes(path), &fault);
        Loaded l;
        l.refused = !table;
        l.fault = fault;
        if (table) l.records = RecordLines(WriteJOQCfg(*table), 1);
        return l;
    };
    return k;
}

// The module file is never written by the tool: it is made here as the
// files in the field are, one module after another, each closed by a blank
// line, from a table of modules.
Kind Qdl2() {
    Kind k;
    k.name = "QDL2";
    k.headerLines = 0;
    k.write = [] {
        struct Module {
            int address;
            char kind;
            std::vector<std::string> channels;
        };
        const Module modules[] = {
            {1, 'A', {"0 A 0 4095 0 100", "1 S 0 4095 0 100 50 1", "2 A 100 200 -5 5", "9 A 0 10 0 1 7"}},
            {3, 'M', {"0 K", "1 K 1", "5 K 0"}},
            {7, 'A', {"4 A 0 1000 0 10 3", "15,A,0,50,1,2"}},
        };
        std::string text;
        for (const Module& m : modules) {
            text += std::to_string(m.address) + ":" + m.kind + "\t";
            for (const std::string& c : m.channels)
                text += c + "\r\n";
            text += "\r\n";
        }
        return text;
    };
    k.read = [](const std::string& path) {
        DVQDL2 device;
        Loaded l;
        l.refused = !device.ReadConfigFile(path);
        l.fault = device.ConfigFault();
        if (l.refused) {
            EXPECT_TRUE(device.Modules().empty() && device.Segments().empty() &&
                        device.SwitchRecords().empty())
                << "a refused file changes no table";
            EXPECT_EQ(device.GetState(), DVQDL2::StateNew);
            return l;
        }
        // One record a channel line (every analog line of the file gives one
        // segment), module by module as the file lists them.
        char buf[200];
        for (const QDL2Module& m : device.Modules()) {
            for (const QDL2SwitchRecord& r : device.SwitchRecords()) {
                if (r.address != m.address) continue;
                std::snprintf(buf, sizeof buf, "module %u channel %u kind %c invert %u", r.address, r.channel,
                              r.kind, r.invert);
                l.records.push_back(buf);
            }
            for (const QDL2AnalogSegment& s : device.Segments()) {
                if (s.address != m.address) continue;
                std::snprintf(buf, sizeof buf, "module %u channel %u kind %c [%d,%d] k%.6f b%.6f t%.3f i%u",
                              s.address, s.channel, s.kind, s.xmin, s.xmax, static_cast<double>(s.slope),
                              static_cast<double>(s.offset), static_cast<double>(s.threshold), s.invert);
                l.records.push_back(buf);
            }
        }
        return l;
    };
    k.movedToEnd = [](const std::string& record, const std::string& last) {
        const auto module = [](const std::string& r) { return r.substr(0, r.find(" channel")); };
        return module(last) + record.substr(module(record).size());
    };
    return k;
}

std::vector<Kind> Kinds() {
    return {Collector(CollectorCfgKind::KEJ1),
            Collector(CollectorCfgKind::QDL3),
            WefBoard<WEF_CPUABoard>("CPUA"),
            WefBoard<WEF_AIBoard>("AI"),
            WefBoard<WEF_BATBoard>("BAT"),
            WefBoard<WEF_IOBoard>("IO"),
            WefBoard<WEF_DIBoard>("DI"),
            WefBoard<WEF_DOBoard>("DO"),
            Sij(),
            Joq(),
            Qdl2()};
}

// ---- the mutations ----------------------------------------------------------------

enum class Mutation {
    EachLineDeleted,
    EachLineWrittenTwice,
    EachLineMovedToEnd,
    CrOnly,
    LfOnly,
    CrLf,
    Value1e999,
    ByteOrderMark,
    EndOfFileByte,
    NoLastLineEnd
};

const char* Name(Mutation m) {
    switch (m) {
    case Mutation::EachLineDeleted:
        return "EachLineDeleted";
    case Mutation::EachLineWrittenTwice:
        return "EachLineWrittenTwice";
    case Mutation::EachLineMovedToEnd:
        return "EachLineMovedToEnd";
    case Mutation::CrOnly:
        return "CrOnly";
    case Mutation::LfOnly:
        return "LfOnly";
    case Mutation::CrLf:
        return "CrLf";
    case Mutation::Value1e999:
        return "Value1e999";
    case Mutation::ByteOrderMark:
        return "ByteOrderMark";
    case Mutation::EndOfFileByte:
        return "EndOfFileByte";
    case Mutation::NoLastLineEnd:
        return "NoLastLineEnd";
    }
    return "";
}

// A mutated file and, when it may load, the records it must give; which
// line it changed, for the trace.
struct Mutant {
    std::string text;
    std::string what;
    // The records of the original in the order the mutated lines stand;
    // nullopt: the file must be refused.
    std::optional<std::vector<std::string>> records;
    // The same file as the original in every way a reader may see: it loads.
    bool mustLoad = false;
};

std::string Join(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& l : lines)
        text += l + end;
    return text;
}

bool IsNumber(const std::string& token) {
    std::size_t i = token[0] == '-' || token[0] == '+' ? 1 : 0;
    if (i < token.size() && token[i] == '.') ++i;
    return i < token.size() && token[i] >= '0' && token[i] <= '9';
}

// The original's lines (CR LF ended) and, for each, the index of the record
// it holds (-1: none).
struct Original {
    std::vector<std::string> lines;
    std::vector<int> recordOf;
    std::vector<std::string> records; // as loaded, the unread ones as placeholders
};

std::vector<Mutant> Mutate(const Kind& kind, const Original& o, Mutation m) {
    std::vector<Mutant> out;
    const int n = static_cast<int>(o.lines.size());
    // The records the loaded mutant must give when its lines stand as
    // `order` (indices into the original's lines).
    const auto recordsFor = [&](const std::vector<int>& order) {
        std::vector<std::string> records;
        for (int line : order)
            if (o.recordOf[static_cast<std::size_t>(line)] >= 0)
                records.push_back(
                    o.records[static_cast<std::size_t>(o.recordOf[static_cast<std::size_t>(line)])]);
        return records;
    };
    std::vector<int> identity(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        identity[static_cast<std::size_t>(i)] = i;
    const auto linesOf = [&](const std::vector<int>& order) {
        std::vector<std::string> lines;
        for (int i : order)
            lines.push_back(o.lines[static_cast<std::size_t>(i)]);
        return lines;
    };
    switch (m) {
    case Mutation::EachLineDeleted:
    case Mutation::EachLineWrittenTwice:
    case Mutation::EachLineMovedToEnd:
        for (int i = 0; i < n; ++i) {
            std::vector<int> order = identity;
            if (m == Mutation::EachLineDeleted) order.erase(order.begin() + i);
            if (m == Mutation::EachLineWrittenTwice) order.insert(order.begin() + i, i);
            if (m == Mutation::EachLineMovedToEnd) {
                order.erase(order.begin() + i);
                order.push_back(i);
            }
            Mutant mutant{Join(linesOf(order), "\r\n"), "line " + std::to_string(i + 1), recordsFor(order)};
            // A record written twice is one record too many, wherever it stands.
            if (m == Mutation::EachLineWrittenTwice && o.recordOf[static_cast<std::size_t>(i)] >= 0)
                mutant.records.reset();
            if (mutant.records && m == Mutation::EachLineMovedToEnd && kind.movedToEnd &&
                o.recordOf[static_cast<std::size_t>(i)] >= 0 && mutant.records->size() > 1) {
                // The line now stands in the last module.
                std::vector<std::string>& r = *mutant.records;
                r.back() = kind.movedToEnd(r.back(), r[r.size() - 2]);
            }
            out.push_back(std::move(mutant));
        }
        break;
    case Mutation::CrOnly:
        out.push_back({Join(o.lines, "\r"), "CR", recordsFor(identity)});
        break;
    case Mutation::LfOnly:
        out.push_back({Join(o.lines, "\n"), "LF", recordsFor(identity)});
        break;
    case Mutation::CrLf:
        out.push_back({Join(o.lines, "\r\n"), "CR LF", recordsFor(identity)});
        break;
    case Mutation::ByteOrderMark:
    case Mutation::EndOfFileByte:
    case Mutation::NoLastLineEnd: {
        // Neither is text of the file: each loads the same records, exactly.
        std::string text = Join(o.lines, "\r\n");
        if (m == Mutation::ByteOrderMark) text.insert(0, "\xEF\xBB\xBF");
        if (m == Mutation::EndOfFileByte) text += '\x1A';
        if (m == Mutation::NoLastLineEnd)
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
                text.pop_back();
        out.push_back({text, Name(m), recordsFor(identity), true});
        break;
    }
    case Mutation::Value1e999:
        // Every number of every record line in turn.
        for (int i = 0; i < n; ++i) {
            const std::string& line = o.lines[static_cast<std::size_t>(i)];
            std::size_t pos = 0;
            while ((pos = line.find_first_not_of(" \t,:", pos)) != std::string::npos) {
                const std::size_t end = std::min(line.find_first_of(" \t,:", pos), line.size());
                if (IsNumber(line.substr(pos, end - pos)) && o.recordOf[static_cast<std::size_t>(i)] >= 0) {
                    std::vector<std::string> lines = o.lines;
                    lines[static_cast<std::size_t>(i)] = line.substr(0, pos) + "1e999" + line.substr(end);
                    out.push_back({Join(lines, "\r\n"),
                                   "line " + std::to_string(i + 1) + " column at " + std::to_string(pos),
                                   std::nullopt});
                }
                pos = end;
            }
        }
        break;
    }
    return out;
}

struct Case {
    Kind kind;
    Mutation mutation;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.kind.name << "/" << Name(c.mutation);
}

std::vector<Case> Cases() {
    std::vector<Case> out;
    for (const Kind& k : Kinds())
        for (Mutation m :
             {Mutation::EachLineDeleted, Mutation::EachLineWrittenTwice, Mutation::EachLineMovedToEnd,
              Mutation::CrOnly, Mutation::LfOnly, Mutation::CrLf, Mutation::Value1e999,
              Mutation::ByteOrderMark, Mutation::EndOfFileByte, Mutation::NoLastLineEnd})
            out.push_back({k, m});
    return out;
}

class CfgLineMutations : public ::testing::TestWithParam<Case> {};

TEST_P(CfgLineMutations, EveryMutantIsRefusedNamingALineOrLoadsTheOriginalsRecords) {
    const Kind& kind = GetParam().kind;
    zebtest::TempDir dir;
    // The file the tool writes, through the one writer of files.
    const std::string path = dir.file("written.cfg");
    ASSERT_FALSE(files::WriteFileWhole(path, kind.write()).failed());
    const std::string written = dir.read("written.cfg");
    ASSERT_EQ(written.substr(written.size() - 2), "\r\n");

    Original o;
    o.lines = Split(written, "\r\n");
    const Loaded original = kind.read(path);
    ASSERT_FALSE(original.refused) << "line " << original.fault.line << ": " << original.fault.what;
    o.records = original.records;
    int record = 0;
    for (std::size_t i = 0; i < o.lines.size(); ++i) {
        const bool holds = static_cast<int>(i) >= kind.headerLines && !o.lines[i].empty();
        o.recordOf.push_back(holds ? record++ : -1);
    }
    ASSERT_EQ(record, static_cast<int>(o.records.size()) + kind.unread) << "one record a line";
    // A record the reader leaves unread stands as its writer wrote it.
    for (std::size_t i = 0; i < o.lines.size(); ++i)
        if (o.recordOf[i] >= static_cast<int>(original.records.size())) o.records.push_back(o.lines[i]);

    const std::vector<Mutant> mutants = Mutate(kind, o, GetParam().mutation);
    if (!o.records.empty()) {
        ASSERT_FALSE(mutants.empty());
    }
    for (const Mutant& mutant : mutants) {
        SCOPED_TRACE(mutant.what);
        const std::string mutated = dir.write("mutated.cfg", mutant.text);
        const Loaded l = kind.read(mutated);
        if (mutant.mustLoad) {
            ASSERT_FALSE(l.refused) << "refused at line " << l.fault.line << ": [" << l.fault.what << "]";
        }
        if (l.refused) {
            // Named: a line of the mutated file (or the one after its last,
            // where a record was still due), and what stands there.
            std::vector<std::string> lines =
                Split(mutant.text, mutant.text.find('\n') == std::string::npos
                                       ? "\r"
                                       : (mutant.text.find('\r') == std::string::npos ? "\n" : "\r\n"));
            ASSERT_GE(l.fault.line, 1);
            ASSERT_LE(l.fault.line, static_cast<int>(lines.size()) + 1);
            if (l.fault.line <= static_cast<int>(lines.size()) && !l.fault.what.empty()) {
                std::string line = lines[static_cast<std::size_t>(l.fault.line - 1)];
                std::replace(line.begin(), line.end(), '\t', ' ');
                std::string what = l.fault.what;
                std::replace(what.begin(), what.end(), '\t', ' ');
                // The line's tokens with single blanks, or a token of it.
                std::string single;
                for (char c : line)
                    if (!(c == ' ' && (single.empty() || single.back() == ' '))) single += c;
                while (!single.empty() && single.back() == ' ')
                    single.pop_back();
                EXPECT_TRUE(line.find(what) != std::string::npos || single.find(what) != std::string::npos)
                    << "line " << l.fault.line << " is [" << line << "], named [" << what << "]";
            }
            continue;
        }
        ASSERT_TRUE(mutant.records.has_value()) << "loaded a file that must be refused";
        std::vector<std::string> expected = *mutant.records;
        expected.resize(expected.size() - std::min<std::size_t>(expected.size(), kind.unread));
        std::vector<std::string> got = l.records;
        if (kind.movedToEnd) {
            std::sort(expected.begin(), expected.end());
            std::sort(got.begin(), got.end());
        }
        EXPECT_EQ(got, expected) << "loaded records differ from the lines they stand on";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CfgLineMutations, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.kind.name + "_" + Name(info.param.mutation);
                         });

} // namespace
