// Numbers typed by the user or read from the tool's text files, and their
// fixed-point text: always "." as the decimal mark, whatever the locale, and
// only plain decimal notation (no "inf", "nan" or hexadecimal floats, which
// would become garbage in a device's float encoding).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Leading blanks, an optional sign, decimal digits; stops at the first other
// character. No digits: 0. Beyond the 32-bit range: saturates.
std::int32_t LenientInt(std::string_view text);

// Leading blanks, an optional sign, then the longest plain decimal number
// ("12", "12.5", ".5", "1e3"); no number: 0. A value beyond the single range
// is clamped to the largest single of its sign, never an infinity.
float LenientFloat(std::string_view text);

// LenientFloat, and what it found: found, whether the text begins with a
// number at all; inRange, whether that number lies within the single range
// (were it not, the value is clamped and stands for no number of the text).
float LeadingFloat(std::string_view text, bool& found, bool& inRange);

// The whole text (leading and trailing blanks allowed) as a plain decimal
// number in the single range; false for anything else ("12.5abc", "1,5",
// "inf", "0x10", "1e39", "").
bool StrictFloat(std::string_view text, float& value);

// Fixed notation with three decimals ("12.500", "-0.125"); a magnitude of a
// thousand million or more in exponent form ("1.00000000E+09"), as the grids
// have always shown it.
std::string FormatFixed3(float value);

// FormatFixed3 right-aligned in at least width characters ("%12.3f").
std::string FormatFixed3(float value, int width);
