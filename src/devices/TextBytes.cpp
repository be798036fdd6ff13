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

namespace {

// The code point of the well-formed UTF-8 sequence of width n at i.
char32_t Utf8CodePoint(std::string_view s, std::size_t i, std::size_t n) {
    if (n == 1) return At(s, i);
    char32_t c = At(s, i) & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
        c = (c << 6) | (At(s, i + k) & 0x3F);
    return c;
}

bool UsedInChineseText(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range Ranges[] = {
        {0x00B7, 0x00B7},   // middle dot (GB18030 maps its A1A4 here)
        {0x2000, 0x206F},   // general punctuation
        {0x2100, 0x218F},   // letterlike symbols (℃, №), number forms (Ⅻ)
        {0x2190, 0x22FF},   // arrows, mathematical operators
        {0x2460, 0x24FF},   // enclosed alphanumerics (①)
        {0x2500, 0x26FF},   // box drawing, blocks, geometric shapes, symbols (★)
        {0x2E80, 0x2FDF},   // CJK and Kangxi radicals
        {0x2FF0, 0x303F},   // ideographic description, CJK symbols and punctuation
        {0x3100, 0x312F},   // bopomofo
        {0x31C0, 0x31EF},   // CJK strokes
        {0x3200, 0x33FF},   // enclosed CJK letters, CJK compatibility
        {0x3400, 0x4DBF},   // extension A
        {0x4E00, 0x9FFF},   // CJK unified ideographs
        {0xF900, 0xFAFF},   // compatibility ideographs
        {0xFE10, 0xFE1F},   // vertical forms
        {0xFE30, 0xFE6F},   // compatibility and small forms
        {0xFEFF, 0xFEFF},   // a mark left in the text
        {0xFF00, 0xFFEF},   // full-width and half-width forms
        {0x20000, 0x3FFFF}, // extensions B and beyond, compatibility supplement
    };
    for (const Range& r : Ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

} // namespace

bool IsWholeFileUtf8(std::string_view bytes) {
    // The mark says UTF-8 only of bytes that are UTF-8: an editor also puts
    // it in front of a GB18030 file it did not convert.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return IsWholeUtf8(bytes.substr(3));
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8Width(bytes, i);
        if (n == 0) return false;
        if (n > 1 && !UsedInChineseText(Utf8CodePoint(bytes, i, n))) return false;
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
