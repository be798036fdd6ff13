#include "devices/CollectorCfg.h"

#include "devices/CfgLines.h"
#include "devices/NumberText.h"

#include <iterator>

namespace {

constexpr const char* LineEnd = "\r\n";

} // namespace

const char* CollectorCfg::Header(CollectorCfgKind kind) {
    return kind == CollectorCfgKind::QDL3 ? "[QDL-3.CFG]" : "[KEJ-1.CFG]";
}

const char* CollectorCfg::DefaultName(CollectorCfgKind kind) {
    return kind == CollectorCfgKind::QDL3 ? "QDL3.CFG" : "KEJ1.CFG";
}

int CollectorCfg::RecordsRead(CollectorCfgKind kind) {
    return kind == CollectorCfgKind::QDL3 ? 39 : 40;
}

std::string CollectorCfgLine(std::uint8_t type, const float (&params)[CollectorCfg::ParamCount]) {
    std::string line = std::to_string(type);
    for (float v : params)
        line += " " + FormatFixed3(v, 12);
    return line;
}

std::string WriteCollectorCfg(CollectorCfgKind kind,
                              const ChannelRecord (&records)[CollectorCfg::RecordsWritten]) {
    std::string text = std::string(CollectorCfg::Header(kind)) + LineEnd;
    for (const ChannelRecord& r : records) {
        float params[CollectorCfg::ParamCount];
        for (int k = 0; k < CollectorCfg::ParamCount; ++k)
            params[k] = r.FloatAt(CollectorCfg::FirstParam + k);
        text += CollectorCfgLine(r.type, params) + LineEnd;
    }
    return text;
}

CollectorCfgReadResult ReadCollectorCfg(CollectorCfgKind kind, std::string_view text) {
    CollectorCfgReadResult result;
    CfgRecordReader reader(text, CfgNumberRule::Reported, CollectorCfg::MaxToken);
    const auto refused = [&result, &reader] {
        result.records.clear();
        result.fault = reader.Fault();
        return result;
    };
    const std::string_view header = CollectorCfg::Header(kind);
    if (kind == CollectorCfgKind::QDL3) {
        // The first line, blank or not; the header within its first 199
        // characters.
        const CfgLine* first = reader.NextLine();
        if (!first || first->text.substr(0, CollectorCfg::MaxToken).find(header) == std::string_view::npos) {
            reader.RefuseHeader(first);
            return refused();
        }
    } else {
        const CfgLine* first = reader.Next();
        if (!first || first->tokens[0].size() > CollectorCfg::MaxToken ||
            first->tokens[0].find(header) == std::string_view::npos) {
            reader.RefuseHeader(first);
            return refused();
        }
        // Anything after the header on its line is no record.
        if (first->tokens.size() > 1) {
            reader.Refuse(*first, first->tokens[1]);
            return refused();
        }
    }

    // Every record line the writer writes, each exactly a type and six
    // values: a line too many or too few, or one that does not fit, refuses
    // the file, so no value ever lands in another channel's cell. The QDL-3
    // takes its first 39 records; its fortieth line must still be there.
    static constexpr CfgColumn Columns[] = {CfgByte,   CfgNumber, CfgNumber, CfgNumber,
                                            CfgNumber, CfgNumber, CfgNumber};
    static_assert(std::size(Columns) == 1 + CollectorCfg::ParamCount);
    std::vector<CfgValue> values;
    for (int i = 0; i < CollectorCfg::RecordsWritten; ++i) {
        if (!reader.Record(Columns, values)) return refused();
        if (i >= CollectorCfg::RecordsRead(kind)) continue;
        CollectorCfgRecord& r = result.records.emplace_back();
        r.type = static_cast<std::uint8_t>(values[0].integer);
        for (int k = 0; k < CollectorCfg::ParamCount; ++k)
            r.params[k] = values[static_cast<std::size_t>(1 + k)].number;
    }
    if (!reader.End()) return refused();
    result.formatErrors = reader.Reported();
    result.ok = true;
    return result;
}
