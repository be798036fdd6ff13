#include "devices/CfgLines.h"

#include <charconv>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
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

std::vector<CfgLine> CfgLinesOf(std::string_view text) {
    std::vector<CfgLine> lines;
    CfgLine line;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        if (pos == text.size() || text[pos] == '\n') {
            if (!line.tokens.empty()) lines.push_back(std::move(line));
            line = CfgLine{};
            ++pos;
            continue;
        }
        if (IsSpace(text[pos])) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != '\n' && !IsSpace(text[pos]))
            ++pos;
        line.tokens.push_back(text.substr(start, pos - start));
    }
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
