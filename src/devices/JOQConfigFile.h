// The JOQ configuration file "JOQ.CFG": the equipment table of the JOQ page
// on the PC. Text, tab-separated, decimal numbers:
//
//   [JOQ.CFG]
//   <count> TAB <sample period in seconds>
//   per entry:  <address> TAB <signal count> TAB <name>
//   per signal: <flags bit 0> TAB <flags bit 2> TAB -
//
// Words before the header that begin with "/" are notes. Names and the file
// text stay bytes here (the page decides their encoding); a name is one
// blank-separated word.
//
// The reader parses the whole file before anyone changes a table: it gives a
// complete description or nothing.
#pragma once

#include "devices/CfgLines.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct JOQCfgEntry {
    std::uint8_t address = 0;
    std::string name;                // bytes, one word
    std::vector<std::uint8_t> flags; // one per signal: bits 0 and 2 only
};

struct JOQCfgTable {
    std::uint16_t period = 0; // seconds
    std::vector<JOQCfgEntry> entries;
};

// The most signals one entry of the file holds (the version-2 attribute
// table); the page refuses a device with more before it enters the table.
inline constexpr int JOQCfgMaxSignals = 1800;

// Thirty entries of 1800 signal lines at most: far below this.
inline constexpr std::size_t JOQCfgMaxBytes = 1u << 20;

// The file's text, lines ended by CR LF.
std::string WriteJOQCfg(const JOQCfgTable& table);

// The table of a whole file, or nothing when it is not one, read through the
// one record reader (CfgLines.h): no header (or a word before it that is no
// note), a line with a field too many or too few (the count line, an entry
// line), a field that is no integer in its range (an address above 255, a
// signal count above 1800, a period above 65 s, a signal flag other than 0
// or 1), or a line too many or too few for the counts the file's own lines
// give. Each entry and each signal is one line, so nothing moves into
// another entry; a signal line's words after its two flags are a remark.
// Entries beyond the table's 30 are dropped. Refused: fault, when given,
// names the line that does not fit.
std::optional<JOQCfgTable> ParseJOQCfg(std::string_view text, CfgFault* fault = nullptr);
