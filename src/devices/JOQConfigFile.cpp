#include "devices/JOQConfigFile.h"

#include "devices/CfgLines.h"
#include "devices/JOQ.h"

#include <iterator>
#include <span>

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

std::optional<JOQCfgTable> ParseJOQCfg(std::string_view text, CfgFault* fault) {
    CfgRecordReader reader(text, CfgNumberRule::Strict);
    const auto refused = [&reader, fault]() -> std::optional<JOQCfgTable> {
        if (fault) *fault = reader.Fault();
        return std::nullopt;
    };
    // Words before the header that begin with "/" are notes.
    const CfgLine* headerLine = nullptr;
    std::size_t word = 0;
    while (!headerLine) {
        const CfgLine* line = reader.Next();
        if (!line) {
            reader.RefuseHeader(nullptr);
            return refused();
        }
        for (word = 0; word < line->tokens.size(); ++word) {
            const std::string_view w = line->tokens[word];
            if (w.find(Header) != std::string_view::npos) {
                headerLine = line;
                break;
            }
            if (w.front() != '/') {
                reader.RefuseHeader(line);
                return refused();
            }
        }
    }
    // The count and the period follow on the header's line or on the next.
    // Every line holds exactly its fields and the file exactly the lines its
    // counts give: a line or a field too many or too few would move the
    // later values into other entries and signals.
    const CfgColumn headColumns[] = {CfgInt(0, 1LL << 40), CfgInt(0, DVJOQ::MaxPeriodSeconds)};
    std::vector<CfgValue> values;
    const std::span<const std::string_view> head(
        headerLine->tokens.begin() + static_cast<std::ptrdiff_t>(word) + 1, headerLine->tokens.end());
    if (!(head.empty() ? reader.Record(headColumns, values)
                       : reader.Fields(*headerLine, head, headColumns, values)))
        return refused();
    const long long count = values[0].integer;
    JOQCfgTable table;
    table.period = static_cast<std::uint16_t>(values[1].integer);

    static constexpr CfgColumn EntryColumns[] = {CfgByte, CfgInt(0, JOQCfgMaxSignals), CfgWord};
    // Two flags, 0 or 1; the rest of a signal line is a remark.
    static constexpr CfgColumn SignalColumns[] = {CfgInt(0, 1), CfgInt(0, 1)};
    for (long long i = 0; i < count; ++i) {
        if (!reader.Record(EntryColumns, values)) return refused();
        JOQCfgEntry entry;
        entry.address = static_cast<std::uint8_t>(values[0].integer);
        entry.name = std::string(values[2].token);
        const long long signals = values[1].integer;
        entry.flags.reserve(static_cast<std::size_t>(signals));
        for (long long k = 0; k < signals; ++k) {
            if (!reader.Record(SignalColumns, values, true)) return refused();
            std::uint8_t f = 0;
            if (values[0].integer) f |= EquipSignal::SwitchBit;
            if (values[1].integer) f |= EquipSignal::KeptBit;
            entry.flags.push_back(f);
        }
        if (table.entries.size() < static_cast<std::size_t>(DVJOQ::MaxEquip))
            table.entries.push_back(std::move(entry));
    }
    if (!reader.End()) return refused();
    return table;
}
