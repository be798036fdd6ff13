// The GUX converter unit ("ZRU-1") and its binary 0x7E frame: reset,
// contact, unit information, address search, the unit's file store (list,
// send and fetch in 960-byte blocks, delete one or all) and the sampling pass
// over the equipment of the GUX configuration model.
//
// The object runs on the channel lent by the operation bracket, on the
// user-interface thread or on the GUX sampling thread (never both at once:
// CommBusy is held for the whole sampling run). Its receive waits are 100 ms
// steps through CommWaitForInput, which end early when bytes arrive and
// dispatch no window events off the user-interface thread.
#pragma once

#include "comm/LineLedger.h"
#include "devices/SampleBase.h"
#include "platform/whole_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The binary frame, requests and answers alike (multi-byte fields
// little-endian): 0x7E, LEN (u16: the bytes after it, 5 + DATA), ADDR (u16),
// CMD (answers: CMD | 0x80), DATA, CHECKSUM (u16: two's complement of the
// 16-bit sum of bytes 0..LEN). A frame is LEN + 3 bytes.
struct ZRUFrame {
    static constexpr std::uint8_t Start = 0x7E;
    static constexpr std::size_t HeaderBytes = 3; // start byte and LEN
    static constexpr std::size_t DataOffset = 6;
    static constexpr std::size_t MaxFrameBytes = 8100;
    static constexpr std::size_t MaxLen = MaxFrameBytes - 3;
    static constexpr std::size_t ShortBytes = 8; // no DATA
    static constexpr std::size_t ByteBytes = 9;  // one DATA byte
    static constexpr std::size_t NameBytes = 20; // a 12-byte name field
    static constexpr std::size_t NameField = 12;
    static constexpr std::size_t BlockFileBytes = 960;
    static constexpr std::size_t BlockBytes = 970; // every block goes out this long
    static constexpr std::size_t ListEntryBytes = 43;
    static constexpr std::size_t ListNameOffset = 30; // name field of a list entry
    static constexpr std::size_t ListNameBytes = 13;
    static constexpr std::size_t ListLengthOffset = 26;

    static std::uint16_t Len(const std::uint8_t* frame) { return Get16(frame + 1); }
    static std::uint16_t Addr(const std::uint8_t* frame) { return Get16(frame + 3); }
    static std::uint8_t Cmd(const std::uint8_t* frame) { return frame[5]; }
    static std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
    static std::uint32_t Get32(const std::uint8_t* p) {
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    static void Put16(std::uint8_t* p, std::uint16_t v) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }

    // The checksum over the first LEN + 1 bytes of frame (which must hold
    // them), and the position of the CHECKSUM field (LEN + 1).
    static std::uint16_t CalcChecksum(const std::uint8_t* frame);
    static std::size_t ChecksumPtr(const std::uint8_t* frame) { return Len(frame) + 1u; }
    // Writes the checksum of a frame whose header and DATA are in place.
    static void Seal(std::uint8_t* frame);

    // Builders: each writes start byte, LEN, ADDR, CMD, DATA and CHECKSUM and
    // returns the frame's size.
    static std::size_t BuildShort(std::uint8_t* buf, std::uint8_t cmd, std::uint16_t address);
    static std::size_t BuildShortAddr(std::uint8_t* buf, std::uint8_t cmd, std::uint8_t unitAddress,
                                      std::uint8_t unitNo);
    static std::size_t BuildWithByte(std::uint8_t* buf, std::uint8_t cmd, std::uint16_t address,
                                     std::uint8_t byte);
    // name: the 12-byte field as it goes out (see NameFieldPadded/NameFieldZero).
    static std::size_t BuildWithName(std::uint8_t* buf, std::uint8_t cmd, std::uint16_t address,
                                     const std::uint8_t (&name)[NameField]);
    // The 962 DATA bytes (toggle, more, 960 file bytes) are already in buf;
    // LEN 967.
    static std::size_t BuildBlock(std::uint8_t* buf, std::uint8_t cmd, std::uint16_t address);

    // The name field of 0x32: the name padded with blanks, cut to 12 bytes.
    static void NameFieldPadded(std::string_view name, std::uint8_t (&field)[NameField]);
    // The name field of 0x31 and 0x72: the name, a zero, zero fill (a name of
    // 12 or more bytes: its first 12).
    static void NameFieldZero(std::string_view name, std::uint8_t (&field)[NameField]);
};

// One row of the unit's file list.
struct ZRUFileEntry {
    std::string name;     // the unit's bytes (GB18030), at most 13
    std::uint32_t length; // bytes
};

// The unit's file list: the count byte as the unit sent it (negative shows
// as such) and the entries the answer really holds (never more than the
// count, never past the answer's end).
struct ZRUFileList {
    int count = 0;
    std::vector<ZRUFileEntry> entries;
};

// The sampling callback: (signal index, the 4 value bytes, the caller's
// context) -> bool (not looked at). An index below 16384 is an analogue value
// of that signal, from 16384 a switch value of index - 16384; the sampling
// pass passes analogue indexes only.
using ZRUSampleCallback =
    std::function<bool(std::int32_t index, const std::uint8_t* value, std::uint32_t context)>;

class DVZRU1 : public SampleBase {
public:
    static constexpr std::size_t FrameBufferBytes = 8192;
    // Idle 100 ms steps: answers read by their length field, and fixed-size answers.
    static constexpr int FrameIdleTicks = 30;
    static constexpr int CountIdleTicks = 50;
    static constexpr unsigned WaitStepMs = 100;
    static constexpr unsigned DeletePauseMs = 2000;
    // How long the address search waits for the output queue to drain per frame.
    static constexpr unsigned DrainLimitMs = 2000;
    static constexpr int SwitchIndexBase = 16384;
    // The longest file name the local file system takes.
    static constexpr std::size_t LocalNameMax = 255;

    // Commands.
    static constexpr std::uint8_t CmdSample = 0x01, CmdInfo = 0x06, CmdReset = 0x22, CmdContact = 0x23,
                                  CmdSendBegin = 0x31, CmdFetchBegin = 0x32, CmdBlockToUnit = 0x33,
                                  CmdBlockFromUnit = 0x34, CmdList = 0x70, CmdDeleteAll = 0x71,
                                  CmdDeleteOne = 0x72;
    static constexpr std::uint8_t AnswerBit = 0x80, SampleFailed = 0x88;

    // Check modes of CheckAnswer.
    enum : int {
        CheckAddressAndResult = 0, // address and result byte compared
        CheckResultOnly = 1,       // any address accepted
        CheckAddressOnly = 2,      // result byte not looked at
    };

    DVZRU1();
    ~DVZRU1() override;

    // slot 2: ErrorTexts[code] for 0..33, else "R:其它错误".
    std::string GetErrorText() override;
    // slot 3: "ZRU-1".
    std::string GetTypeName() override;

    // slot 6: one frame by its LEN field. Returns LEN + 3; 0 when no complete
    // header came within idleTicks idle steps; -3 for a LEN above 8097; -n
    // when n bytes came and the rest did not. Logs what it received ("R").
    virtual int ReceiveFrame(int idleTicks);
    // slot 7: at least count bytes (the frame's LEN not looked at): the
    // number received, or -n after idleTicks idle steps. Logs them ("R").
    virtual int ReceiveCount(int count, int idleTicks);
    // slot 8: purges both queues and writes the bytes; false with 23 when the
    // write fails. Logs them ("W").
    virtual bool SendRaw(const std::uint8_t* bytes, std::uint32_t count);
    // How a frame the line owes is told from what follows it (by its LEN).
    static LineAnswer OwedAnswer();

    // ---- operations: false (or -1, or null) on failure, the code left in
    // the object (11 no answer, 13 checksum, 14 short or cut answer, 16 no
    // 0x7E, 20 another address, 21 another command, 23 write failed, 24 file
    // or path not found, 25 local file not creatable or unsafe unit name, 26
    // the unit refused, 33 sampling failed).
    bool Reset();      // 0x22
    bool Connect();    // 0x23
    bool ClearFiles(); // 0x71: deletes every file on the unit
    // 0x06: version x 1000, free bytes, running seconds, unit ID.
    bool ReadInfo(std::uint32_t& version, std::uint32_t& freeBytes, std::uint32_t& seconds,
                  std::uint16_t& id);
    // Contacts every address first..end-1 (end at most 512) in one burst and
    // returns the ADDR of the first unit that answered, or -1.
    int SearchAddress(int first, int end);
    // 0x72 for the file part of name, after a 2000 ms pause (no dispatch).
    bool DeleteFile(const std::string& name);
    // 0x70: the answer's DATA (count byte, then 43-byte entries) inside the
    // frame buffer, valid until the next operation; null on failure.
    const std::uint8_t* ListFiles();
    // The same, decoded and bounded by what the answer holds.
    bool ListFiles(ZRUFileList& list);
    // Sends the local file at path to the unit under unitName, the unit's
    // bytes for the name (GB18030; 0x31, then 0x33 blocks). The name field
    // holds 12 bytes: a longer name is cut, so a caller that must not cut
    // refuses it first.
    bool SendFile(const std::string& path, std::string_view unitName);
    // Fetches the unit's file named by the file part of path into path
    // (0x32, then 0x34 blocks). The file is written whole: a failed fetch
    // leaves an existing file as it was and no partial file behind.
    bool ReceiveFile(const std::string& path);
    // Fetches the unit's file unitName (its own bytes, as listed; cut to the
    // 12-byte name field) into folder/localName, localName being the name
    // converted to the local file system's UTF-8 by the caller. A local name
    // that is not safe (IsSafeLocalName) is refused with 25 before anything
    // is sent.
    bool ReceiveFile(const std::string& folder, const std::string& localName, std::string_view unitName);
    // True when name (UTF-8) is a plain file name that stays inside the
    // folder it is put in: not empty, not "." or "..", no "/" or "\\", no
    // control character, valid UTF-8 and at most 255 bytes. Dots elsewhere
    // are fine ("A..B.TXT").
    static bool IsSafeLocalName(std::string_view name);
    // Fetches the unit's file unitName into the local path, written whole.
    // With maxBytes, a file that grows past it is no file of its kind: the
    // fetch stops there and fails (25, LastFileFailure TooLarge) and the
    // local file stays as it was.
    bool ReceiveFileAs(const std::string& path, std::string_view unitName, std::size_t maxBytes = 0);
    // Why the last fetch could not write its file, or the last send could not
    // read its own (the step and the system's reason; failed() false when the
    // file was not what failed). The fetch itself gives 25, the send 24; the
    // page shows this failure in its box.
    const files::FileFailure& LastFileFailure() const { return fileFailure_; }

    // ---- the factory reset's wait for the restarted unit -------------------
    enum class FactoryProbe { Ready, Stopped, NoAnswer };
    static constexpr int FactoryProbeCount = 200; // at most 199 probes
    static constexpr unsigned FactoryProbeStepMs = 500;
    static constexpr std::uint8_t FactoryReadyByte = 0x7F;
    // Run after the unit was reset (or reset by hand): purges both queues,
    // sets the line to 9600 baud, then probes until the unit, restarted
    // without its configuration, answers "ready" (at least 4 of 5 bytes
    // 0x7F). Each probe: probing(probes left) first (it shows the progress;
    // false stops), the probe "~~~~~" (logged "W"), a 500 ms wait for the
    // answer, stillWanted() (false stops), then, when 5 bytes are queued,
    // the answer (logged "R"), and another 500 ms. Every pause keeps the
    // window live. NoAnswer when the probes ran out.
    FactoryProbe WaitForFactoryStart(const std::function<bool(int left)>& probing,
                                     const std::function<bool()>& stillWanted);

    // One sampling pass over ZRUConfig's equipment; true when none failed.
    bool SampleAll(const ZRUSampleCallback& callback, std::uint32_t context);
    bool SampleEquipments(const ZRUSampleCallback& callback, std::uint32_t context);

    // The frame buffer: the last request built or answer received.
    const std::uint8_t* FrameBuffer() const { return frame_.get(); }

    // ---- internal steps (public for the tests) -------------------------------
    bool SendShortCommand(std::uint8_t cmd);
    bool SendEquipCommand(std::uint8_t cmd, int equipment);
    // Checks the received answer (length from a receive) in a fixed order:
    // 11 nothing, 14 short, 16 start byte, 20 address (modes 0 and 2),
    // 21 command, 14 LEN beyond the bytes received, 13 checksum, 26 result
    // byte 0 (modes 0 and 1).
    bool CheckAnswer(int length, std::uint8_t expectedCmd, int mode);
    // The same without the address check, and 33 for a 0x88 answer.
    bool CheckSampleAnswer(int length, std::uint8_t expectedCmd, int mode);

private:
    bool SimpleCommand(std::uint8_t cmd, int mode);
    bool CheckFrame(int length, std::uint8_t expectedCmd, int mode, bool sampling);
    bool FetchInto(const std::string& target, const std::uint8_t (&name)[ZRUFrame::NameField],
                   std::size_t maxBytes = 0);
    int ReceiveBody(int received, int total, int& idle, int idleTicks, const ReceiveDeadline& deadline,
                    bool payOwed);
    // Takes note of a receive's end in the line's ledger (comm/LineLedger.h).
    void EndReceive(int result, int idleTicks, bool stopped);
    std::uint16_t Address16() const { return static_cast<std::uint16_t>(address); }

    std::unique_ptr<std::uint8_t[]> frame_;
    files::FileFailure fileFailure_;
    bool stopped_ = false;
    win::HANDLE lastPort_ = win::INVALID_HANDLE_VALUE;
};

// The one DVZRU1 object, created by the main window at start-up and deleted
// at shut-down (a pointer, as the other device objects; null until then).
extern DVZRU1* ZRU1Device;
