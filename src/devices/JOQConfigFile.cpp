#include "devices/JOQConfigFile.h"

#include "devices/CfgLines.h"
#include "devices/JOQ.h"

namespace {

const char* const Header = "[JOQ.CFG]";
static_assert(JOQCfgMaxSignals == DVJOQ::MaxSignalsV2, "an entry holds what a version-2 table sends");

} // namespace

std::string WriteJOQCfg(const JOQCfgTable& table) {
    std::string out = std::string(Header) + "\r\n";
    out += std::to_string(table.entries.size()) + "\t" + std::to_string(table.period) + "\r\n";
    for (const auto& e : table.entries) {
        out += std::to_string(e.address) + "\t" + std::to_string(e.flags.size()) + "\t" + e.name + "\r\n";
        for (std::uint8_t f : e.flags) {
            out += (f & EquipSignal::SwitchBit) ? "1\t" : "0\t";
            out += (f & EquipSignal::KeptBit) ? "1\t-\r\n" : "0\t-\r\n";
        }
    }
    return out;
}

std::optional<JOQCfgTable> ParseJOQCfg(std::string_view text) {
    const std::vector<CfgLine> lines = CfgLinesOf(text);
    // Words before the header that begin with "/" are notes.
    std::size_t row = 0, word = 0;
    for (;; ++word) {
        if (row < lines.size() && word == lines[row].tokens.size()) {
            ++row;
            word = 0;
        }
        if (row >= lines.size()) return std::nullopt;
        const std::string_view w = lines[row].tokens[word];
        if (w.find(Header) != std::string_view::npos) break;
        if (w.front() != '/') return std::nullopt;
    }
    // The count and the period follow on the header's line or on the next.
    std::vector<std::string_view> head(lines[row].tokens.begin() + static_cast<std::ptrdiff_t>(word) + 1,
                                       lines[row].tokens.end());
    ++row;
    if (head.empty() && row < lines.size()) head = lines[row++].tokens;
    long long count = 0, period = 0;
    // Every line holds exactly its fields: one too many or too few would move
    // the later values into other entries and signals.
    if (head.size() != 2 || !CfgIntIn(head[0], 0, 1LL << 40, count) ||
        !CfgIntIn(head[1], 0, DVJOQ::MaxPeriodSeconds, period))
        return std::nullopt;

    JOQCfgTable table;
    table.period = static_cast<std::uint16_t>(period);
    for (long long i = 0; i < count; ++i) {
        if (row >= lines.size()) return std::nullopt;
        const CfgLine& entryLine = lines[row++];
        long long address = 0, signals = 0;
        if (entryLine.tokens.size() != 3 || !CfgIntIn(entryLine.tokens[0], 0, 255, address) ||
            !CfgIntIn(entryLine.tokens[1], 0, JOQCfgMaxSignals, signals))
            return std::nullopt;
        JOQCfgEntry entry;
        entry.address = static_cast<std::uint8_t>(address);
        entry.name = std::string(entryLine.tokens[2]);
        entry.flags.reserve(static_cast<std::size_t>(signals));
        for (long long k = 0; k < signals; ++k) {
            if (row >= lines.size()) return std::nullopt;
            // Two flags, 0 or 1; the rest of a signal line is a remark.
            const CfgLine& signal = lines[row++];
            long long type = 0, kept = 0;
            if (signal.tokens.size() < 2 || !CfgIntIn(signal.tokens[0], 0, 1, type) ||
                !CfgIntIn(signal.tokens[1], 0, 1, kept))
                return std::nullopt;
            std::uint8_t f = 0;
            if (type) f |= EquipSignal::SwitchBit;
            if (kept) f |= EquipSignal::KeptBit;
            entry.flags.push_back(f);
        }
        if (table.entries.size() < static_cast<std::size_t>(DVJOQ::MaxEquip))
            table.entries.push_back(std::move(entry));
    }
    return table;
}
