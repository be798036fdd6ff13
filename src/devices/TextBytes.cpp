#include "devices/TextBytes.h"

namespace {

unsigned char At(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Width of the UTF-8 sequence at i, or 0 when it is not well formed.
std::size_t Utf8Width(std::string_view s, std::size_t i) {
    const unsigned char c = At(s, i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;  // overlong
        if (c == 0xED) high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;  // overlong
        if (c == 0xF4) high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (At(s, i + 1) < low || At(s, i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((At(s, i + k) & 0xC0) != 0x80) return 0;
    return n;
}

// Width of the GB18030 character at i: a byte from 0x81 opens a two-byte
// character, or a four-byte one when the next byte is a digit. A character
// cut off by the end counts as its full width.
std::size_t Gb18030Width(std::string_view s, std::size_t i) {
    if (At(s, i) < 0x81 || At(s, i) == 0xFF) return 1;
    if (i + 1 < s.size() && At(s, i + 1) >= '0' && At(s, i + 1) <= '9') return 4;
    return 2;
}

} // namespace

bool IsWholeUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8Width(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t Gb18030CompleteLength(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = Gb18030Width(bytes, i);
        if (i + n > bytes.size()) break;
        i += n;
    }
    return i;
}

std::size_t WholeCharacterPrefix(std::string_view bytes, std::size_t limit, bool utf8) {
    if (bytes.size() <= limit) return bytes.size();
    std::size_t i = 0;
    while (i < limit) {
        std::size_t n = utf8 ? Utf8Width(bytes, i) : Gb18030Width(bytes, i);
        if (n == 0) n = 1; // a stray byte stands alone
        if (i + n > limit) break;
        i += n;
    }
    return i;
}

std::string PrintableBytes(std::string_view bytes) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = At(bytes, i);
        if ((c >= 0x20 && c < 0x7F && c != '\\') || c == '\r') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += Digits[c >> 4];
            out += Digits[c & 0xF];
        }
    }
    return out;
}
