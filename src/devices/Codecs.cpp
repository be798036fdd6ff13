/*
 * Converts between hex text, raw bytes and floats. Two float forms are handled: a packed form with
 * an 8-bit exponent above a 24-bit two's-complement mantissa (EncodeFloat, DecodeExpMantissa), and
 * IEEE bits stored low byte first, either as hex text or as four bytes. The hex readers build on
 * HexDigit.
 */
#include "devices/Codecs.h"

#include <bit>
#include <cmath>
#include <cstdio>

// Anything below ':' has '0' subtracted, so characters below '0' go negative. Letters are lowered
// and offset so 'a' gives 10 (97 − 87). Any other character lands outside 0..15, which IsHexText
// refuses.
int HexDigit(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < ':') return static_cast<int>(u) - '0';
    const unsigned char lower = (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
    return static_cast<int>(lower) - 87;
}

bool IsHexText(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (HexDigit(c) < 0 || HexDigit(c) > 15) return false;
    return true;
}

std::uint8_t HexToByte(char high, char low) {
    return static_cast<std::uint8_t>(HexDigit(high) * 16 + HexDigit(low));
}

int HexToInt(const char* text, int n) {
    // Unsigned arithmetic: garbage digits must wrap, not overflow.
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = value * 16u + static_cast<std::uint32_t>(HexDigit(text[i]));
    return static_cast<int>(value);
}

// The mantissa gets its hidden bit and is halved, then negated within 24 bits for negative values.
// The exponent is the IEEE exponent less 126, kept to 8 bits. Example: 1.0f (0x3F800000) gives
// mantissa 0x400000 and exponent 1, so 0x01400000.
std::uint32_t EncodeFloat(float value) {
    if (value == 0.0f) return 0;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    std::uint32_t mantissa = ((bits & 0x7FFFFFu) | 0x800000u) >> 1;
    if (bits & 0x80000000u) mantissa = (0u - mantissa) & 0xFFFFFFu;
    const std::uint32_t exponent = (((bits >> 23) & 0xFFu) - 126u) & 0xFFu;
    return (exponent << 24) | mantissa;
}

bool ExpMantissaHolds(float value) {
    return std::isfinite(value) && std::fabs(value) < ExpMantissaLimit;
}

// Exponent bytes above 0x80 and mantissas above 0x800000 read as negative, and exponents outside
// −30..32 give 0. The value is mantissa × 2^(exponent − 23), so 0x01400000 gives 1.0.
float DecodeExpMantissa(std::string_view hex8) {
    if (hex8.size() < 8) return 0.0f;
    int exponent = HexToInt(hex8.data(), 2);
    int mantissa = HexToInt(hex8.data() + 2, 6);
    if (exponent > 0x80) exponent -= 256;
    if (mantissa > 0x800000) mantissa -= 0x1000000;
    if (exponent < -30 || exponent > 32) return 0.0f;
    return static_cast<float>(std::ldexp(static_cast<double>(mantissa), exponent - 23));
}

std::string EncodeFloatHex(float value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(EncodeFloat(value)));
    return text;
}

// Bytes are written low byte first, so 1.0f gives "0000803F"; DecodeIeeeHex reads that order back.
std::string EncodeIeeeHex(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", static_cast<unsigned>(bits & 0xFF),
                  static_cast<unsigned>((bits >> 8) & 0xFF), static_cast<unsigned>((bits >> 16) & 0xFF),
                  static_cast<unsigned>(bits >> 24));
    return text;
}

float DecodeIeeeHex(std::string_view hex8) {
    if (hex8.size() < 8) return 0.0f;
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | HexToByte(hex8[2 * i], hex8[2 * i + 1]);
    return std::bit_cast<float>(bits);
}

void PutIeeeBytes(float value, std::uint8_t* out4) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out4[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

float GetIeeeBytes(const std::uint8_t* in4) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | in4[i];
    return std::bit_cast<float>(bits);
}

std::string BytesToHex(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xF]);
    }
    return text;
}
