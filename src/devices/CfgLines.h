// The one reader of the channel files: a file is read as its writer writes
// it, line for line. A kind's reader gives its layout (its header, then each
// record line with exactly its columns and their ranges) and the reader walks
// the file's lines against it: a line too many or too few anywhere, a token
// too many or too few on a line, or a token that does not fit its column is
// that line's fault, refuses the file, and is named with the line's number.
// So no value ever lands in another channel's place. CR, LF and CR LF end a
// line alike; lines that hold no token are no records and are passed over; a
// UTF-8 byte order mark in front and 0x1A bytes at the end (CfgFileBody) are
// no part of the file; a last line without its line end is a line like any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One line of the file.
struct CfgLine {
    int number = 0;        // from 1, counting every line of the file
    std::string_view text; // without its line end
    bool ended = true;     // false: the file's last line, which lacks a line end
    // The white-space-delimited tokens (blanks and tabs).
    std::vector<std::string_view> tokens;
    // The tokens as one text, single blanks between (for a report).
    std::string Text() const;
};

inline constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
inline constexpr char DosEndOfFile = '\x1A';

// The file's text without a leading UTF-8 byte order mark and without the
// DOS end-of-file bytes (0x1A) that end it. Line numbers do not change.
std::string_view CfgFileBody(std::string_view text);

// Every line of text, blank ones included.
std::vector<CfgLine> CfgAllLines(std::string_view text);
// The lines of text that hold any token, in file order.
std::vector<CfgLine> CfgLinesOf(std::string_view text);

// A whole token as a decimal integer (an optional sign, digits only) within
// [min, max]; false for anything else ("1.5", "12abc", "", out of range).
bool CfgIntIn(std::string_view token, long long min, long long max, long long& value);

// Why a file is not read as its kind: the line that does not fit, and what
// on it does not.
struct CfgFault {
    int line = 0; // from 1; 0: no fault
    // The file's bytes: the token that does not fit, or the line's text;
    // empty when the file ends at this line although a record must follow.
    std::string what;
    // The file does not begin as its kind at all (no header, another
    // kind's file): the kind's own words say it, without a line.
    bool header = false;
    explicit operator bool() const { return line != 0; }
};

// What one column of a record line holds.
struct CfgColumn {
    enum class Kind { Int, Number, Word };
    Kind kind = Kind::Word;
    long long min = 0, max = 0; // Int only
};
constexpr CfgColumn CfgInt(long long min, long long max) {
    return {CfgColumn::Kind::Int, min, max};
}
inline constexpr CfgColumn CfgByte = CfgInt(0, 255);
inline constexpr CfgColumn CfgNumber{CfgColumn::Kind::Number};
inline constexpr CfgColumn CfgWord{CfgColumn::Kind::Word};

// The value of one column.
struct CfgValue {
    long long integer = 0;  // Int
    float number = 0;       // Number
    std::string_view token; // every kind: the token itself
};

// How a Number column takes a token that is no plain decimal number. Under
// every rule a number beyond the single range ("1e999") is no value at all:
// the line does not fit, for it would reach a device as an infinity or as a
// value the engineer never wrote.
enum class CfgNumberRule {
    Strict,        // the line does not fit
    LeadingNumber, // its leading number when it begins with one, silently; else the line does not fit
    Reported,      // its leading number (0 when there is none), the token listed in Reported()
};

class CfgRecordReader {
public:
    // maxToken: the longest token a record line may hold (0: any).
    CfgRecordReader(std::string_view text, CfgNumberRule numbers, std::size_t maxToken = 0);

    // The next line that holds a token; null at the end of the file, the
    // fault then naming the line where a record was still due.
    const CfgLine* Next();
    // The very next line, blank or not; null at the end of the file (no fault).
    const CfgLine* NextLine();
    // The next line that holds a token, as exactly these columns (remark:
    // any words after them are a remark). False with the fault set.
    bool Record(std::span<const CfgColumn> columns, std::vector<CfgValue>& values, bool remark = false);
    // Fields of line (its tokens, or as the kind splits it) as exactly these
    // columns.
    bool Fields(const CfgLine& line, std::span<const std::string_view> fields,
                std::span<const CfgColumn> columns, std::vector<CfgValue>& values, bool remark = false);
    // Whether every token of line is within the longest a token may be; else
    // the fault names the first that is not.
    bool TokensFit(const CfgLine& line);
    // True when no line that holds a token follows; else the fault names it.
    bool End();
    // The line does not fit: what (a token, or the line) names why. False.
    bool Refuse(const CfgLine& line, std::string_view what);
    // The file does not begin as its kind: at line, or (null) the end of the
    // file. False.
    bool RefuseHeader(const CfgLine* line);

    const CfgFault& Fault() const { return fault_; }
    // The Number tokens that were no plain number, in file order (rule Reported).
    const std::vector<std::string>& Reported() const { return reported_; }

private:
    // The number of the line after the last one.
    int EndLine() const;
    bool Number(const CfgLine& line, std::string_view token, float& value);

    std::vector<CfgLine> lines_;
    std::size_t next_ = 0;
    CfgNumberRule numbers_;
    std::size_t maxToken_;
    CfgFault fault_;
    std::vector<std::string> reported_;
};
