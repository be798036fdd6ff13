// The plug-in boards of the WEF unit: the board kinds, the CID1 rule, and the
// board base WEF_CPUABoard with the commands every board shares (reset,
// date and time, alarm status and relations, protocol version, maker and
// modem information, control mode, the switching block) and the boards'
// error-text rule. Every board speaks the "~" frame of DVEquipment with its
// own VER, address and CID1; the channel boards derive from this class.
#pragma once

#include "devices/DVEquipment.h"
#include "devices/WEFRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// ---- board kinds ---------------------------------------------------------------

// Kind codes: the value of GetKind and the index of the page's board-kind
// radio group.
namespace wefkind {
inline constexpr int CPUA = 0;
inline constexpr int AI = 1;
inline constexpr int DI = 2;
inline constexpr int DO = 3;
inline constexpr int BAT = 4;
inline constexpr int VOT = 5; // the SIJ-1 collector, a fixed board of the unit
inline constexpr int IO = 6;
inline constexpr int NYB = 7; // the E1 module: a page panel, no board class
inline constexpr int Count = 8;
} // namespace wefkind

// The VER cases the board commands tell apart (any other VER is a third).
inline constexpr std::uint8_t WEFVer20 = 0x20;
inline constexpr std::uint8_t WEFVer0 = 0; // boards addressed with CID1 0x41

// The type (or subtype) code of a channel that is not used or not measured.
inline constexpr std::uint8_t WEFUnusedCode = 0x20;

struct WEFBoardKind {
    int kind;
    const char* radioItem;      // the radio group's item
    const char* typeName;       // null where no class of its own is made
    int channels;               // -1 where no class of its own is made
    std::uint8_t boardCodes[2]; // codes of a scan answer (0: none)
};
extern const WEFBoardKind WEFBoardKinds[wefkind::Count];

// The type name of a kind ("AI板", ...), or null.
const char* WEFBoardTypeName(int kind);
// The kind of a board code from a scan answer, or -1 for an unknown code.
int WEFKindOfBoardCode(std::uint8_t code);

// The CID1 rule: the CID1 for a board of `kind` on a unit whose VER is
// unitVer: 0x41 when that VER is 0, else 0x46 for a BAT board, 0x90 for any
// other.
std::uint8_t WEFCid1For(std::uint8_t unitVer, int kind);

// ---- the board base ------------------------------------------------------------

class WEF_CPUABoard : public DVEquipment {
public:
    static constexpr int AlarmInputs = 13;
    static constexpr int MaxModemText = 98; // characters of the modem text

    WEF_CPUABoard();

    // Applies the CID1 rule before a command: VER := the unit's, CID1 by
    // the rule for `kind` (the kind the calling page tests).
    void ApplyCid1Rule(std::uint8_t unitVer, int kind);

    // ---- slots of DVEquipment --------------------------------------------------
    // 2: 0..7 the return-code texts, 8..31 the error table, 160 the custom
    // text, 239 "其它错误", any other "R:其它错误".
    std::string GetErrorText() override;
    // The reads whose answers every board gives in one length: the date and
    // time (7 bytes) and the switching block (18 bytes).
    AnswerShape ExpectedAnswer(int command) const override;
    // 3: the type name of the board's kind.
    std::string GetTypeName() override;
    // 19: CID2 0x44; the INFO bytes after the first into buffer, at most
    // size of them (an empty INFO copies nothing).
    bool ReadAlarmStatus(std::uint8_t* buffer, std::size_t size) override;
    // 23: CID2 0x4E with 7 bytes: year high, year low, month, day, hour,
    // minute, second. Any other size: 17, nothing sent.
    bool SetClock(const void* data, std::size_t size) override;
    // 30: CID2 0x4F; the board's VER := the answer's VER.
    bool ReadProtocolVersion() override;

    // ---- slots 33..52 -------------------------------------------------------------
    // 33: CID2 0xEF with the reset confirmation code; true when the answer
    // checks.
    virtual bool Reset();
    // 34: board information byte i (0..5), else -1.
    virtual int GetInfoByte(int i);
    // 35: CID2 0x4D; year from INFO bytes 0-1, then month, day, hour,
    // minute, second (binary). An INFO shorter than 7 bytes: 17, nothing set.
    virtual bool ReadDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second);
    // 36..41: the type and subtype texts (UTF-8, null for no text); code -1
    // stands for the code stored in channel c's record.
    virtual const char* GetTypeText(int c, int code);
    virtual const char* GetCodeText(int what, int c, int code);
    virtual bool SetTypeText(int c, std::string_view text);
    // 39: the subtype byte of channel c's record; none: 28 and 0.
    virtual std::uint8_t GetSubtype(int c);
    virtual const char* GetSubtypeText(int c, int code);
    virtual bool SetSubtypeText(int c, std::string_view text);
    // 42: CID2 0x51; INFO bytes 0..n-1 into buffer. A shorter INFO: 17 and
    // nothing copied.
    virtual bool ReadMakerInfo(std::uint8_t* buffer, std::size_t n);
    // 43: CID2 0xE1; the INFO (flag byte, then the modem text) into buffer
    // of size bytes, NUL-terminated. An INFO of size bytes or more: 17 and
    // nothing copied. A board that answers "CID2无效" (4): 28.
    virtual bool ReadModemInfo(char* buffer, std::size_t size);
    // 44: CID2 0xE0 with the flag byte and the text (device bytes, at most
    // 98). A longer text: 17, nothing sent. Return code 4: 28.
    virtual bool WriteModemInfo(std::uint8_t flag, std::string_view text);
    // 45: CID2 0xEB with [input + 1]; relation[input] := INFO byte 0, and an
    // output 1..3 whose OR flag (INFO byte 1) is not 0 sets its bit in the
    // OR mask. Input 0 clears the mask first, once its answer has arrived,
    // so a read of the 13 inputs leaves the board's present state. An input
    // outside 0..12: 28. A failed read changes nothing.
    virtual bool ReadAlarmRelation(int input);
    // The relation read of every input, 0 to 12, in order: each answer is
    // stored as it arrives (ReadAlarmRelation), so the page can show each
    // input as the board answered it, and a read that stops keeps the inputs
    // already done; the OR mask is cleared only once input 0 has answered.
    // answered(i) runs after input i's answer is stored; false from it ends
    // the read. failedInput is the input whose read failed (its code in the
    // error), or -1. True when all 13 answered.
    bool ReadAlarmRelations(const std::function<bool(int input)>& answered, int& failedInput);
    // 46: CID2 0xEA with [input + 1, output, OR flag]; an input outside
    // 0..12: 28, nothing sent.
    virtual bool SetAlarmRelation(int input, std::uint8_t output, std::uint8_t orFlag);
    // 47: CID2 0xED; 1 remote control, 0 automatic control, -1 on failure
    // (an unknown mode byte: 27).
    virtual int ReadControlMode();
    // 48: CID2 0xEC with the mode's code (0 automatic, 1 remote); 1 when the
    // answer checks, else -1. Any other mode: -1 with 28 at once.
    virtual int SetControlMode(int mode);
    // 49, 50: CID2 0xE8 / 0xE9 with the 18-byte switching block; a read
    // with a shorter INFO: 17, block unchanged.
    virtual bool WriteShiftConfig(const ShiftConfig& config);
    virtual bool ReadShiftConfig(ShiftConfig& config);
    // 51: CID2 0xEF with the reset confirmation code; no answer is read.
    virtual bool ResetNoWait();
    // 52 SetCid1: the one of DVEquipment (stores the byte).

    // The page's cell text of channel c: column 3 the subtype text, any
    // other column TypeCellText; empty for no text.
    std::string GetCellText(int column, int c, int code);
    // The type cell's text: the type text, or (an output's pulse width on
    // the DI and DO boards) the text that typing it gives.
    virtual std::string TypeCellText(int c, int code);

    // ---- state --------------------------------------------------------------------
    WEFBoardInfo& BoardInfo() { return boardInfo; }
    const std::array<std::uint8_t, AlarmInputs>& AlarmRelation() const { return alarmRelation; }
    std::uint8_t OrMask() const { return orMask; }
    // The page's edits of the relation state, sent by the next relation
    // write: the output input drives (0 none, 1..3 CH14..CH16), and the OR
    // mask. An input outside 0..12 changes nothing.
    void SetRelationOutput(int input, std::uint8_t output) {
        if (input >= 0 && input < AlarmInputs) alarmRelation[static_cast<std::size_t>(input)] = output;
    }
    void SetOrMask(std::uint8_t mask) { orMask = mask; }

protected:
    // The type (or subtype) byte stored for channel c, or -1 where the
    // class keeps no record for it.
    virtual int StoredCode(int c, bool subtype);
    template <typename Records> int CodeIn(const Records& records, int c, bool subtype) const {
        if (!ValidChannel(c) || c >= static_cast<int>(records.size())) return -1;
        const auto& r = records[static_cast<std::size_t>(c)];
        return subtype ? r.subtype : r.type;
    }
    // code, or the stored one for -1.
    int CodeOf(int c, int code, bool subtype) { return code == -1 ? StoredCode(c, subtype) : code; }
    bool ValidChannel(int c) const { return c >= 0 && c < channelCount; }
    // Return code 4 (the board does not know the command) as "not supported".
    bool UnknownCommandAsUnsupported();

    // The float at INFO byte `byte`, by the class's DecodeFloat; nothing when
    // the INFO ends before it.
    std::optional<float> FloatAtByte(std::size_t byte);
    // Shared by the analog channels of the AI, BAT and IO boards: the six
    // parameters X1, Y1, X2, Y2, upper and lower limit (floats 2..7) from
    // INFO byte `first` on, and the write of a channel's type and six
    // parameters (CID2 0xE4, 27 bytes; refused with 29 when a used channel's
    // upper limit is not above its lower limit). The caller has checked the
    // channel.
    void TakeSixParams(std::size_t first, ChannelRecord& record);
    bool WriteAnalogParams(int c, std::uint8_t boardCode, const ChannelRecord& record);

    // One relation read into the given map and mask.
    bool ReadRelationInto(int input, std::array<std::uint8_t, AlarmInputs>& relation, std::uint8_t& mask);

    WEFBoardInfo boardInfo;
    std::array<std::uint8_t, AlarmInputs> alarmRelation{};
    std::uint8_t orMask = 0;
};

// A board addressed as the unit addresses it for one command: VER := the
// unit's and CID1 by the rule for kind while the object lives; the board's
// own VER and CID1 come back when it ends, whatever the command's outcome.
// The SIJ-1 collector is such a board for its modem commands: its own VER
// may differ from the unit's, and every later command needs its own again.
class WEFUnitAddressing {
public:
    WEFUnitAddressing(WEF_CPUABoard& board, std::uint8_t unitVer, int kind)
        : board_(board), ver_(board.GetVer()), cid1_(board.GetCid1()) {
        board_.ApplyCid1Rule(unitVer, kind);
    }
    ~WEFUnitAddressing() {
        board_.SetVer(ver_);
        board_.SetCid1(cid1_);
    }
    WEFUnitAddressing(const WEFUnitAddressing&) = delete;
    WEFUnitAddressing& operator=(const WEFUnitAddressing&) = delete;

private:
    WEF_CPUABoard& board_;
    std::uint8_t ver_;
    std::uint8_t cid1_;
};
