// The configuration files as lines of tokens, so that every reader checks a
// record where it stands: a record is one line, a line with a token too many
// or too few, or a token that does not fit its column, is that line's fault
// and never moves the following values into another channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line that holds tokens (blank lines are not kept): its white-space-
// delimited tokens (CR, LF, blanks and tabs alike inside a line).
struct CfgLine {
    std::vector<std::string_view> tokens;
    // The tokens as one text, single blanks between (for a report).
    std::string Text() const;
};

// The lines of text that hold any token, in file order.
std::vector<CfgLine> CfgLinesOf(std::string_view text);

// A whole token as a decimal integer (an optional sign, digits only) within
// [min, max]; false for anything else ("1.5", "12abc", "", out of range).
bool CfgIntIn(std::string_view token, long long min, long long max, long long& value);
