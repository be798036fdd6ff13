// The configuration files of the QDL-3 and KEJ-1 collectors, as pure
// functions between file text and channel records (no windows, no files).
//
// Format: a header line ("[QDL-3.CFG]" or "[KEJ-1.CFG]"), then one line per
// channel record 0 to 39: the type byte as a decimal integer immediately
// followed by floats 2 to 7 (upper limit, lower limit, X1, Y1, X2, Y2), each
// as " %12.3f". Lines end with CR LF, as the files already in the field.
//
// Reading, through the one record reader (CfgLines.h): the QDL-3 header must
// stand in the first 199 characters of the first line; the KEJ-1 header
// anywhere in the first white-space-delimited token (blank lines before it
// are skipped), alone on its line. Then exactly the 40 record lines the
// writer writes (blank lines skipped; CR, LF and CR LF alike): a type (a
// decimal integer 0 to 255) and exactly six values. The QDL-3 takes records
// 0 to 38 and the KEJ-1 all 40. A value that is no plain number is reported
// and read as its leading number; one beyond the single range does not fit.
// The whole file is parsed before anything is handed back: a missing header,
// a line too many or too few, a token of more than 199 characters, or a
// record line that does not fit refuses the file as a whole, naming the
// line, so a value never lands in another channel's cell.
#pragma once

#include "devices/CfgLines.h"
#include "devices/SampleBase.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class CollectorCfgKind { QDL3, KEJ1 };

struct CollectorCfg {
    static constexpr int RecordsWritten = 40;
    static constexpr std::size_t MaxToken = 199;
    static constexpr int ParamCount = 6;
    static constexpr int FirstParam = 2; // floats 2..7
    // A file of 41 lines of 80 characters; anything far larger is none.
    static constexpr std::size_t MaxFileBytes = 64u << 10;

    static const char* Header(CollectorCfgKind kind);
    // "QDL3.CFG" / "KEJ1.CFG"
    static const char* DefaultName(CollectorCfgKind kind);
    // 39 for the QDL-3, 40 for the KEJ-1.
    static int RecordsRead(CollectorCfgKind kind);
};

// One record as the file holds it.
struct CollectorCfgRecord {
    std::uint8_t type = 0;
    float params[CollectorCfg::ParamCount] = {}; // floats 2..7
};

struct CollectorCfgReadResult {
    bool ok = false; // false: refused, records empty
    std::vector<CollectorCfgRecord> records;
    // ok: the parameter tokens that are no plain number, in file order (at
    // most 199 characters each); each gave its leading number, or 0.
    std::vector<std::string> formatErrors;
    // Refused: the line that does not fit.
    CfgFault fault;
};

// The whole file text for records[0..39].
std::string WriteCollectorCfg(CollectorCfgKind kind,
                              const ChannelRecord (&records)[CollectorCfg::RecordsWritten]);
// One record line without its line end (80 characters for ordinary values).
std::string CollectorCfgLine(std::uint8_t type, const float (&params)[CollectorCfg::ParamCount]);

CollectorCfgReadResult ReadCollectorCfg(CollectorCfgKind kind, std::string_view text);
