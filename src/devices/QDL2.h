// The QDL-2 collector bus: modules at bus addresses, each with 16 analog
// channels (raw values the tool scales) or 16 switch bits, read with the ">"
// frame; and the module file "QDL2.CFG" that says which modules exist and how
// each analog channel is scaled.
//
// Unlike the "~" devices the object keeps no error code of its own: its reads
// return 1 (values converted), 0 (no, short or invalid answer) or -n (the
// module refused with "N" and n). Answers are read one byte at a time, each
// awaited up to the port's own read time-out (on the network link, the link's
// wait) through the dispatching input wait.
//
// The module file's texts stay the file's bytes (GB18030 or ASCII); numbers in
// it are read without regard to the C locale.
#pragma once

#include "comm/LineLedger.h"
#include "devices/CfgLines.h"
#include "devices/SampleBase.h"
#include "platform/whole_file.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The ">" frame: ">" + address ("%02X") + command + 8-bit sum of the address
// and command characters ("%02X") + CR. Answers: "A" + data + sum of the data
// ("%02X") + CR, or "N" + a decimal number + CR.
struct QDL2Frame {
    static constexpr char Start = '>';
    static constexpr char ReadAnalog = 'L';   // 16 raw values
    static constexpr char ReadSwitch = 'M';   // one 16-bit word
    static constexpr char AddressQuery = 'A'; // answered by one character and CR
    static constexpr char Accepted = 'A';
    static constexpr char Refused = 'N';
    static constexpr char End = '\r';

    static constexpr int Channels = 16;
    // "L" data: 16 groups of 4 hex digits, channel 15 first, each raw + 4096.
    static constexpr int AnalogDigits = 64;
    static constexpr int RawBias = 4096;
    // "M" data: 4 hex digits, bit n is channel n.
    static constexpr int SwitchDigits = 4;

    // The 8-bit sum of n characters.
    static std::uint8_t Sum(const char* text, std::size_t n);
};

// One module of the file: bus address and kind ('A' analog, any other
// character switch).
struct QDL2Module {
    std::uint32_t address = 0;
    std::uint8_t kind = 0;
};

// The kind field of a channel line as it stands in the module file (a word
// in the Chinese code page, or in UTF-8 when the whole file is), with the
// encoding the whole file decided. Its first byte is the kind the reader
// acts on.
struct QDL2KindField {
    std::string bytes;
    bool fileIsUtf8 = false;
};

// One channel line of a switch module.
struct QDL2SwitchRecord {
    std::uint32_t address = 0; // its module's
    std::uint8_t kind = 0;     // shown only
    QDL2KindField kindField;   // the whole field, for showing
    std::uint32_t channel = 0; // 0..15
    std::uint8_t invert = 0;   // 1: the bit is reported inverted
};

// One four-number group x1 x2 y1 y2 of an analog channel line: raw values
// xmin..xmax (inclusive) map linearly onto y1..y2.
struct QDL2AnalogSegment {
    std::uint32_t address = 0; // its module's
    std::uint8_t kind = 0;     // 'S': a thresholded switch; else an analog value
    QDL2KindField kindField;   // the whole field, for showing
    std::uint32_t channel = 0; // 0..15
    std::uint8_t invert = 0;   // 1: inverted (kind 'S' only)
    std::int32_t xmin = 0;
    std::int32_t xmax = 0;
    float slope = 0.0f;
    float offset = 0.0f;
    float threshold = 0.0f;
    std::int32_t groups = 0; // full four-number groups on its line
};

class DVQDL2 : public SampleBase {
public:
    static constexpr int MaxModules = 10;
    static constexpr int MaxSwitchRecords = 100;
    static constexpr int MaxSegments = 100;
    static constexpr int MaxLineNumbers = 20;
    // A file field, its delimiter or line end included, holds at most this
    // many characters.
    static constexpr std::size_t TokenChars = 120;
    // A line this long (its line end counted as one) or longer is a channel
    // line.
    static constexpr std::size_t ChannelLineChars = 4;
    // The request, then the answer as received, NUL-terminated.
    static constexpr std::size_t FrameBufferChars = 1024;
    static constexpr std::size_t MaxAnswerChars = FrameBufferChars - 1;
    // What the bus's answers are, for the line's ledger of owed answers.
    static LineAnswer QDL2LineAnswer() { return LineAnswer{QDL2Frame::End, MaxAnswerChars}; }

    // States.
    static constexpr int StateNew = 0;
    static constexpr int StateNoFile = 2; // opening the module file failed
    static constexpr int StateLoaded = 3; // a module file has been read

    DVQDL2();
    ~DVQDL2() override;

    int GetState() const { return state_; }

    // The module file is a few kilobytes at most.
    static constexpr std::size_t MaxFileBytes = 64u << 10;

    // Reads the module file at path (the file system's bytes) through the
    // one reader of user files, then its lines through the one record reader
    // (CfgLines.h: CR, LF and CR LF end a line alike). A file that cannot be
    // read (missing, a folder, a pipe or a device, larger than MaxFileBytes):
    // state 2, false, failure says why. A file that yields no module, holds
    // more modules, switch records or segments than the tables (together
    // with what an earlier file left in them), gives a module address or a
    // channel of a module twice, or has a line that does not fit (an address
    // that is no integer 0 to 255, a channel that is no integer 0 to 15, a
    // number field that is no number or beyond the single range, a field too
    // many or too few, a line over 119 characters): false, tables and state
    // unchanged, ConfigFault() names the line. Otherwise its records are
    // appended to the tables, state 3, true.
    bool ReadConfigFile(const std::string& path, files::FileFailure& failure);
    bool ReadConfigFile(const std::string& path);
    // The same on an open stream (the file's bytes); never sets state 2.
    bool ReadConfigStream(std::istream& file);
    // Why the last file read was refused (no fault after a file that was
    // read, or one that could not be).
    const CfgFault& ConfigFault() const { return configFault_; }
    // Whether the last file read was UTF-8 as a whole (else GB18030).
    bool ConfigFileIsUtf8() const { return configFileUtf8_; }

    // ">" address "L": 1 with the channels that have segments converted
    // (values of channels without one untouched); 0 for no answer, a wrong
    // sum, anything but exactly 64 hex data digits; -n for "N" n.
    int ReadAnalog(win::HANDLE handle, std::uint32_t address, float (&values)[QDL2Frame::Channels]);
    // ">" address "M": 1 with values[n] = bit n (0 or 1), inverted where a
    // switch record of the module says so; 0 and -n as ReadAnalog (exactly 4
    // hex data digits).
    int ReadSwitch(win::HANDLE handle, std::uint32_t address, std::uint32_t (&values)[QDL2Frame::Channels]);

    // Writes the sum of frame buffer characters 1..length-1 as "%02X" and a CR
    // at position length (then a NUL) and returns the sum. A length that
    // leaves no room (outside 1..FrameBufferChars-4) writes nothing, gives 0.
    std::uint8_t AppendChecksum(int length);

    // ---- the address query of the page's bus search -----------------------
    // Puts ">" + "%02X" of address + command + sum + CR into the frame buffer;
    // returns its length (7, or more for an address above 255).
    int BuildRequest(std::uint32_t address, char command);
    // Purges the receive queue and writes the first length frame buffer
    // characters, a request write (owed answers already on the line are
    // paid first, LineLedger.h); logs them ("W"). False when the write failed
    // (the reset item closed the port).
    bool SendRequest(win::HANDLE handle, int length);
    // Reads whatever is waiting now (no wait) and logs it ("R"). Returns the
    // answering character when exactly one character and CR came, else -1.
    // More than the frame buffer holds: reads what it holds, purges the rest,
    // -1. Silence is the common case of a search, so it never owes.
    int ReadQueryAnswer(win::HANDLE handle);

    // The frame buffer (FrameBufferChars, NUL-terminated): the last request
    // built, then the last answer received.
    char* FrameBuffer() { return frame_.get(); }
    const char* FrameBuffer() const { return frame_.get(); }

    // The tables, in file order.
    std::span<const QDL2Module> Modules() const {
        return {tables_.modules, std::size_t(tables_.moduleCount)};
    }
    std::span<const QDL2SwitchRecord> SwitchRecords() const {
        return {tables_.switches, std::size_t(tables_.switchCount)};
    }
    std::span<const QDL2AnalogSegment> Segments() const {
        return {tables_.segments, std::size_t(tables_.segmentCount)};
    }

    // ---- internal steps (public for the tests and the fuzz targets) -------
    // The leading decimal integer of text (leading white space skipped, a
    // sign allowed, a fractional part ignored, saturated to 32 bits; no digits
    // give 0).
    static std::int32_t LeadingInt(std::string_view text);
    // Sends the request of length characters in the frame buffer and reads the
    // answer: 1 an "A" answer with a right sum, 0 none, short, wrong or cut,
    // -n an "N" answer with n > 0. Each byte is awaited through the input
    // wait, in steps of WaitStepMs, up to the handle's read time-out
    // (CommReadWaitMs), so the window stays live meanwhile, and never longer
    // than that time-out from the request (with the line time of what came).
    // Answers the line owes come first and are dropped. An answer that never
    // came whole is owed: the module may still be sending, and its answer
    // carries no address. A whole answer, refused or not, owes nothing.
    int Transact(win::HANDLE handle, int length);
    static constexpr unsigned WaitStepMs = 100;
    // Characters received by the last Transact (the answer's length).
    int AnswerLength() const { return answerLength_; }
    // Decode the data of the answer in the frame buffer; false when it is not
    // exactly the digits the command returns (values then untouched).
    bool ConvertAnalog(std::uint32_t address, float (&values)[QDL2Frame::Channels]) const;
    bool ConvertSwitch(std::uint32_t address, std::uint32_t (&values)[QDL2Frame::Channels]) const;

private:
    struct Tables {
        int moduleCount = 0, segmentCount = 0, switchCount = 0;
        bool fileIsUtf8 = false; // of the file being read
        QDL2Module modules[MaxModules];
        QDL2SwitchRecord switches[MaxSwitchRecords];
        QDL2AnalogSegment segments[MaxSegments];
    };
    // The modules of the whole file text appended to tables; false with the
    // fault when a line does not fit.
    static bool ReadModules(std::string_view text, Tables& tables, CfgFault& fault);
    // One channel line; channel: the channel it describes.
    static bool ParseSwitchLine(std::string_view line, const QDL2Module& module, Tables& tables,
                                std::uint32_t& channel);
    static bool ParseAnalogLine(std::string_view line, const QDL2Module& module, Tables& tables,
                                std::uint32_t& channel);
    // The data digits of an accepted answer when there are exactly `digits`
    // hex digits, else nothing.
    std::string_view AnswerData(int digits) const;
    // Transact's result for the answer of answerLength_ characters in the
    // frame buffer; ended: it came with its CR.
    int JudgeAnswer(bool ended) const;
    // Waits until a byte is waiting on handle (true) or limitMs have passed
    // without one (false).
    static bool AwaitByte(win::HANDLE handle, unsigned limitMs);

    int state_ = StateNew;
    CfgFault configFault_;
    bool configFileUtf8_ = false;
    int answerLength_ = 0;
    std::unique_ptr<char[]> frame_; // on the heap, so a read past it is caught
    Tables tables_;
};

// The one DVQDL2 object, created by the main window at start-up and deleted at
// shut-down (null until then).
extern DVQDL2* QDL2Device;
