// The WEF board configuration file ("AI板.CFG", ...): one board's channel
// configuration on the PC, as pure functions between the file's bytes and
// the board's records (no windows, no files, no device I/O).
//
// Format (GB18030 text, lines ended by CR LF):
//   [<type name>.CFG]
//   one line per channel of the board, channel 0 first:
//     AI, BAT and IO boards: the type byte, two blanks, then floats 2..7
//       (X1, Y1, X2, Y2, upper and lower limit), each " %12.3f";
//     DI and DO boards: "type subtype" in decimal.
//   A CPUA board has no channels: the header alone.
//
// Reading, through the one record reader (CfgLines.h): the first white-
// space-delimited token must contain the board's type name, compared as
// text (the file is UTF-8 or GB18030 as IsWholeFileUtf8 decides), alone on
// its line. Then exactly one line per channel of the board and no more
// (blank lines skipped; CR, LF and CR LF alike): a type that is a decimal
// integer 0 to 255, then six values (analog boards) or a subtype 0 to 255
// (switch boards). A value that is no plain number is listed in badTokens
// and gives its leading number (0 when there is none), in its own cell; one
// beyond the single range does not fit. A line too many or too few, or one
// that does not fit (a stray word, a token too many or too few, a type or
// subtype that is no integer in range), refuses the file, naming the line.
#pragma once

#include "devices/CfgLines.h"
#include "devices/WEFBoard.h"

#include <string>
#include <string_view>
#include <vector>

// A board file is at most 31 lines of 90 characters; anything far larger is
// none.
inline constexpr std::size_t WEFBoardCfgMaxBytes = 64u << 10;

// The file's default name and header stem: the type name + ".CFG", as GB18030
// bytes ("AI\xB0\xE5.CFG"); empty for a board without a type name.
std::string WEFBoardCfgName(const WEF_CPUABoard& board);

// The whole file for the board's present records.
std::string WEFBoardCfgBytes(const WEF_CPUABoard& board);

struct WEFBoardCfgLoad {
    bool ok = false;
    std::vector<std::string> badTokens; // ok: the file's bytes
    bool utf8 = false;                  // the file was UTF-8 (else GB18030)
    CfgFault fault;                     // refused: the line that does not fit
};

// Parses the whole file first; on a wrong header, a line too many or too few
// or a line that does not fit returns ok=false with the fault and changes
// nothing; else stores every channel's values into the board's records;
// badTokens lists the tokens that were not valid numbers (the caller shows
// "格式错误:"+token), in file order.
WEFBoardCfgLoad LoadWEFBoardCfg(const std::string& bytes, WEF_CPUABoard& board);
