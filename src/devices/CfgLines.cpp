#include "devices/CfgLines.h"

#include "devices/NumberText.h"

#include <algorithm>
#include <charconv>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::vector<std::string_view> TokensOf(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (pos < line.size()) {
        if (IsBlank(line[pos])) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        while (pos < line.size() && !IsBlank(line[pos]))
            ++pos;
        tokens.push_back(line.substr(start, pos - start));
    }
    return tokens;
}

} // namespace

std::string CfgLine::Text() const {
    std::string text;
    for (std::string_view t : tokens) {
        if (!text.empty()) text += ' ';
        text += t;
    }
    return text;
}

std::vector<CfgLine> CfgAllLines(std::string_view text) {
    std::vector<CfgLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        CfgLine line;
        line.number = static_cast<int>(lines.size()) + 1;
        line.text = text.substr(pos, end - pos);
        line.ended = end < text.size();
        line.tokens = TokensOf(line.text);
        lines.push_back(std::move(line));
        // CR LF is one line end; a CR alone or an LF alone is one too.
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    return lines;
}

std::vector<CfgLine> CfgLinesOf(std::string_view text) {
    std::vector<CfgLine> lines;
    for (CfgLine& line : CfgAllLines(text))
        if (!line.tokens.empty()) lines.push_back(std::move(line));
    return lines;
}

bool CfgIntIn(std::string_view token, long long min, long long max, long long& value) {
    bool negative = false;
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    if (token.empty()) return false;
    // Leading zeros say nothing about the size of the number.
    while (token.size() > 1 && token.front() == '0')
        token.remove_prefix(1);
    if (token.size() > 18) return false;
    long long v = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (negative) v = -v;
    if (ec != std::errc{} || end != token.data() + token.size() || v < min || v > max) return false;
    value = v;
    return true;
}

// ---- the record reader ------------------------------------------------------------

std::string_view CfgFileBody(std::string_view text) {
    // An editor that saves as UTF-8 may put the mark in front, whatever the
    // file's encoding; a DOS-era tool ends a file with the end-of-file byte.
    // Neither is text of the file: a token made of them would refuse a file
    // for bytes nobody can see.
    if (text.starts_with(Utf8Mark)) text.remove_prefix(Utf8Mark.size());
    while (!text.empty() && text.back() == DosEndOfFile)
        text.remove_suffix(1);
    return text;
}

CfgRecordReader::CfgRecordReader(std::string_view text, CfgNumberRule numbers, std::size_t maxToken)
    : lines_(CfgAllLines(CfgFileBody(text))), numbers_(numbers), maxToken_(maxToken) {}

int CfgRecordReader::EndLine() const {
    if (lines_.empty()) return 1;
    // A last line with its end leaves the next line open.
    return lines_.back().number + (lines_.back().ended ? 1 : 0);
}

const CfgLine* CfgRecordReader::NextLine() {
    return next_ < lines_.size() ? &lines_[next_++] : nullptr;
}

const CfgLine* CfgRecordReader::Next() {
    while (const CfgLine* line = NextLine())
        if (!line->tokens.empty()) return line;
    if (!fault_) fault_.line = EndLine();
    return nullptr;
}

bool CfgRecordReader::Refuse(const CfgLine& line, std::string_view what) {
    if (!fault_) {
        fault_.line = line.number;
        fault_.what = std::string(maxToken_ ? what.substr(0, maxToken_) : what);
    }
    return false;
}

bool CfgRecordReader::RefuseHeader(const CfgLine* line) {
    // Whatever the search for the header met, the file is no file of this
    // kind.
    fault_ = {};
    fault_.line = line ? line->number : EndLine();
    if (line) fault_.what = line->Text();
    fault_.header = true;
    return false;
}

bool CfgRecordReader::TokensFit(const CfgLine& line) {
    if (maxToken_)
        for (std::string_view token : line.tokens)
            if (token.size() > maxToken_) return Refuse(line, token);
    return true;
}

bool CfgRecordReader::Number(const CfgLine& line, std::string_view token, float& value) {
    if (StrictFloat(token, value)) return true;
    bool found = false, inRange = false;
    const float leading = LeadingFloat(token, found, inRange);
    if (!inRange) return Refuse(line, token);
    switch (numbers_) {
    case CfgNumberRule::Strict:
        return Refuse(line, token);
    case CfgNumberRule::LeadingNumber:
        if (!found) return Refuse(line, token);
        break;
    case CfgNumberRule::Reported:
        reported_.emplace_back(maxToken_ ? token.substr(0, maxToken_) : token);
        break;
    }
    value = leading;
    return true;
}

bool CfgRecordReader::Fields(const CfgLine& line, std::span<const std::string_view> fields,
                             std::span<const CfgColumn> columns, std::vector<CfgValue>& values, bool remark) {
    values.assign(columns.size(), CfgValue{});
    // A line with fewer fields than columns names itself; one with more names
    // the first field too many. The columns are checked in order, so the
    // first token that does not fit is the one named.
    for (std::size_t k = 0; k < columns.size() && k < fields.size(); ++k) {
        const std::string_view token = fields[k];
        CfgValue& v = values[k];
        v.token = token;
        switch (columns[k].kind) {
        case CfgColumn::Kind::Int:
            if (!CfgIntIn(token, columns[k].min, columns[k].max, v.integer)) return Refuse(line, token);
            break;
        case CfgColumn::Kind::Number:
            if (!Number(line, token, v.number)) return false;
            break;
        case CfgColumn::Kind::Word:
            break;
        }
    }
    if (fields.size() > columns.size() && !remark) return Refuse(line, fields[columns.size()]);
    if (fields.size() < columns.size()) return Refuse(line, line.Text());
    return true;
}

bool CfgRecordReader::Record(std::span<const CfgColumn> columns, std::vector<CfgValue>& values, bool remark) {
    const CfgLine* line = Next();
    if (!line) return false;
    return TokensFit(*line) && Fields(*line, line->tokens, columns, values, remark);
}

bool CfgRecordReader::End() {
    while (const CfgLine* line = NextLine())
        if (!line->tokens.empty()) return Refuse(*line, line->Text());
    return true;
}
