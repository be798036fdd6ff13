#include "devices/NumberText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the plain decimal number at the start of s (no sign): digits,
// an optional "." with digits, an optional exponent; 0 when none.
std::size_t DecimalPrefix(std::string_view s) {
    std::size_t i = 0, digits = 0;
    while (i < s.size() && IsDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && IsDigit(s[j])) {
            while (j < s.size() && IsDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

// The number s[0..n) (a DecimalPrefix) as a single, clamped to the range.
float ToSingle(std::string_view s, std::size_t n, bool negative, bool* inRange) {
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + n, d, std::chars_format::general);
    bool ok = r.ec == std::errc();
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: decide by the exponent's sign.
        const std::size_t e = s.substr(0, n).find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < n && s[e + 1] == '-';
        d = tiny ? 0.0 : std::numeric_limits<double>::max();
    }
    // A number rounds to the largest single up to half its last step past it
    // ("3.40282347E+38", as the files write that single, is the single
    // itself); from the halfway point on it would round to an infinity.
    constexpr double maxSingle = std::numeric_limits<float>::max();
    const double halfStep = std::ldexp(1.0, std::numeric_limits<float>::max_exponent - 25);
    if (d >= maxSingle + halfStep) {
        d = maxSingle;
        ok = false;
    } else if (d > maxSingle) {
        d = maxSingle;
    }
    if (inRange) *inRange = ok;
    const float f = static_cast<float>(d);
    return negative ? -f : f;
}

} // namespace

std::int32_t LenientInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    while (i < text.size() && IsDigit(text[i])) {
        v = v * 10 + (text[i++] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    return static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

float LeadingFloat(std::string_view text, bool& found, bool& inRange) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::string_view rest = text.substr(i);
    const std::size_t n = DecimalPrefix(rest);
    found = n != 0;
    inRange = true;
    if (n == 0) return 0.0f;
    return ToSingle(rest, n, negative, &inRange);
}

float LenientFloat(std::string_view text) {
    bool found = false, inRange = false;
    return LeadingFloat(text, found, inRange);
}

bool StrictFloat(std::string_view text, float& value) {
    std::size_t i = 0, end = text.size();
    while (i < end && IsBlank(text[i]))
        ++i;
    while (end > i && IsBlank(text[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::string_view rest = text.substr(i, end - i);
    const std::size_t n = DecimalPrefix(rest);
    if (n == 0 || n != rest.size()) return false;
    bool inRange = true;
    const float v = ToSingle(rest, n, negative, &inRange);
    if (!inRange) return false;
    value = v;
    return true;
}

std::string FormatFixed3(float value) {
    char buf[64];
    const double d = value;
    std::to_chars_result r;
    if (std::isfinite(d) && std::fabs(d) < 1e9)
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 3);
    else
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 8);
    std::string s(buf, r.ptr);
    // The exponent in upper case, signed and at least two digits ("E+09").
    const std::size_t e = s.find('e');
    if (e != std::string::npos) s[e] = 'E';
    return s;
}

std::string FormatFixed3(float value, int width) {
    std::string s = FormatFixed3(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}
