// The SIJ-1 configuration file ("SIJ.CFG") as pure functions between the
// file text and the collector's configuration (no windows, no files).
//
// Format, lines ended with CR LF as the files already in the field:
//   1      "[SIJ.CFG]"
//   2..10  analog channel 0..8: the state byte as a decimal integer, then
//          X1, Y1, X2, Y2, upper and lower limit, each in fixed notation with
//          three decimals right-aligned in 15 characters (a value as wide as
//          the field, in exponent form, gets one blank before it)
//   11     the alarm level byte of switch inputs 0..9, each followed by two
//          blanks
//   12     the 19 relay masks, then the relay relation bits, each followed by
//          two blanks
//
// Reading, through the one record reader (CfgLines.h): the header
// "[SIJ.CFG]" is the first white-space-delimited token (anything joined to it
// is allowed) and stands alone on its line; then exactly the eleven lines
// above, each holding exactly its values (blank lines skipped; CR, LF and
// CR LF alike). A byte is a decimal integer 0 to 255; a float is a plain
// number or one followed by other characters ("1.5abc" is 1.5), never one
// beyond the single range. The whole file is parsed before anything is
// handed back: a wrong header, a line too many or too few, a value too many
// or too few on a line, a value that does not fit its column, or a token of
// more than 199 characters refuses the file as a whole, naming the line, so
// no value ever lands in another channel.
#pragma once

#include "devices/CfgLines.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class DVVOT13;

struct SijCfg {
    static constexpr const char* Header = "[SIJ.CFG]";
    static constexpr const char* DefaultName = "SIJ.CFG";
    static constexpr int AnalogChannels = 9;
    static constexpr int SwitchInputs = 10;
    static constexpr int Masks = 19;
    static constexpr int ParamCount = 6; // floats 1..6 of a channel record
    static constexpr int ValueCount = AnalogChannels * (1 + ParamCount) + SwitchInputs + Masks + 1;
    static_assert(ValueCount == 93);
    static constexpr std::size_t MaxToken = 199;
    static constexpr int FieldWidth = 15;
    // A file of 12 short lines; anything far larger is none.
    static constexpr std::size_t MaxFileBytes = 64u << 10;

    struct Analog {
        std::uint8_t state = 0;
        std::array<float, ParamCount> params{}; // X1, Y1, X2, Y2, upper, lower
    };

    std::array<Analog, AnalogChannels> analog{};
    std::array<std::uint8_t, SwitchInputs> levels{};
    std::array<std::uint8_t, Masks> masks{};
    std::uint8_t relationBits = 0;
};

struct SijCfgReadResult {
    bool ok = false; // false: refused, cfg untouched (all zero)
    SijCfg cfg;
    CfgFault fault; // refused: the line that does not fit
};

// The whole file text (12 lines).
std::string WriteSijCfg(const SijCfg& cfg);
// One analog line without its line end (91 characters for ordinary values).
std::string SijCfgAnalogLine(const SijCfg::Analog& analog);
SijCfgReadResult ReadSijCfg(std::string_view text);

// What the file holds of device, and the file's values put into device.
SijCfg SijCfgFrom(DVVOT13& device);
void ApplySijCfg(DVVOT13& device, const SijCfg& cfg);
