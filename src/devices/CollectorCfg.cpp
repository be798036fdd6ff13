#include "devices/CollectorCfg.h"

#include "devices/CfgLines.h"
#include "devices/NumberText.h"

namespace {

constexpr const char* LineEnd = "\r\n";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

bool NextCfgToken(std::string_view text, std::size_t& pos, std::string_view& token) {
    while (pos < text.size() && IsSpace(text[pos]))
        ++pos;
    if (pos >= text.size()) return false;
    const std::size_t start = pos;
    while (pos < text.size() && !IsSpace(text[pos]))
        ++pos;
    token = text.substr(start, pos - start);
    return true;
}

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
    const auto refused = [&result](std::string_view token) {
        result.formatErrors.clear();
        if (!token.empty()) result.formatErrors.emplace_back(token.substr(0, CollectorCfg::MaxToken));
        result.records.clear();
        return result;
    };
    const std::string_view header = CollectorCfg::Header(kind);
    std::vector<CfgLine> lines;
    std::size_t next = 0; // the first record line
    if (kind == CollectorCfgKind::QDL3) {
        // The first line; the header within its first 199 characters.
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(0, end);
        if (line.size() > CollectorCfg::MaxToken) line = line.substr(0, CollectorCfg::MaxToken);
        if (line.find(header) == std::string_view::npos) return result;
        lines = CfgLinesOf(text.substr(end));
    } else {
        lines = CfgLinesOf(text);
        if (lines.empty() || lines[0].tokens[0].size() > CollectorCfg::MaxToken ||
            lines[0].tokens[0].find(header) == std::string_view::npos)
            return result;
        // Anything after the header on its line is no record.
        if (lines[0].tokens.size() > 1) return refused(lines[0].tokens[1]);
        next = 1;
    }

    // One record per line: a line that does not fit refuses the file, so no
    // value ever lands in another channel's cell.
    const int count = CollectorCfg::RecordsRead(kind);
    result.records.resize(static_cast<std::size_t>(count));
    for (CollectorCfgRecord& r : result.records) {
        if (next >= lines.size()) return refused({}); // the file ends early
        const CfgLine& line = lines[next++];
        for (std::string_view token : line.tokens)
            if (token.size() > CollectorCfg::MaxToken) return refused(token);
        long long type = 0;
        if (!CfgIntIn(line.tokens[0], 0, 255, type)) return refused(line.tokens[0]);
        if (line.tokens.size() > 1 + CollectorCfg::ParamCount)
            return refused(line.tokens[1 + CollectorCfg::ParamCount]);
        if (line.tokens.size() < 1 + CollectorCfg::ParamCount) return refused(line.Text());
        r.type = static_cast<std::uint8_t>(type);
        for (int k = 0; k < CollectorCfg::ParamCount; ++k) {
            const std::string_view token = line.tokens[static_cast<std::size_t>(1 + k)];
            float& v = r.params[k];
            if (!StrictFloat(token, v)) {
                result.formatErrors.emplace_back(token);
                v = LenientFloat(token);
            }
        }
    }
    result.ok = true;
    return result;
}
