// The number encodings the devices use in their ASCII-hex frames: the hex
// digit rule, the exponent-mantissa float of the collectors and the IEEE-hex
// float of the boards. Pure functions, locale-independent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One hex digit by the devices' lenient rule: a character below ':' counts
// as its value minus '0', any other as its lower-case form minus 87. Hex
// digits of either case give 0..15; other characters give values outside
// that range (a blank gives -16), which the checks that follow then reject.
int HexDigit(char c);

// True when text is made of hex digits only (either case); false for an
// empty text.
bool IsHexText(std::string_view text);

// Two digits, high first, cut to 8 bits. No validation.
std::uint8_t HexToByte(char high, char low);

// n digits (at most 8 are meaningful), most significant first, with 32-bit
// wrap-around; text must hold n characters.
int HexToInt(const char* text, int n);

// Exponent-mantissa float: a signed exponent byte E and a signed 24-bit
// mantissa M, value M x 2^(E - 23). Encoding gives the 32-bit word that the
// frames print as "%08X".
std::uint32_t EncodeFloat(float value);
// Decodes 8 hex characters; E outside -30..32 (and a text shorter than 8
// characters) give 0.
float DecodeExpMantissa(std::string_view hex8);
// "%08X" of EncodeFloat.
std::string EncodeFloatHex(float value);
// The largest magnitude the exponent-mantissa float carries: an exponent
// above 32 reads back as 0, so 2^32 and beyond (and infinities) would be
// kept by the device as a value nobody typed.
inline constexpr float ExpMantissaLimit = 4294967296.0f; // 2^32, itself out
// Whether value travels as the exponent-mantissa float and reads back as
// itself (a magnitude below 2^-31 reads back as 0, as close as it gets).
bool ExpMantissaHolds(float value);

// IEEE-hex float: the four bytes of an IEEE single, least significant byte
// first, two upper-case hex characters each.
std::string EncodeIeeeHex(float value);
// Decodes 8 hex characters; a text shorter than 8 characters gives 0.
float DecodeIeeeHex(std::string_view hex8);
// The same float as the four bytes that follow each other in a block
// (least significant first), for records sent and read field by field.
void PutIeeeBytes(float value, std::uint8_t* out4);
float GetIeeeBytes(const std::uint8_t* in4);

// n bytes as upper-case hex pairs.
std::string BytesToHex(const std::uint8_t* bytes, std::size_t n);
