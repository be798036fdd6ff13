// The QDL-3 power monitoring collector and the VOT-1 collector built on it.
//
// DVQDL3 speaks the "~" frame: measured and raw values (0x61, 0x62), switch
// states (0x63), one channel's parameters (0x6D read, 0x6E write; channels
// 0..38 analogue, 39..78 switch), the clock (0x6B read, 0x6C set) and a
// two-step output command (0x65). Its writes and the clock set go out with
// the fixed CID1 "00" and fixed LENGTH fields, as the collectors expect.
//
// DVVOT1 adds a protocol version that picks its CID1, its own output frames
// (VER "00", one-digit action) and the "~M" block frames of its configuration
// block and air-conditioner switching block.
#pragma once

#include "devices/DVEquipment.h"

#include <cstddef>
#include <cstdint>
#include <string>

class DVQDL3 : public DVEquipment {
public:
    static constexpr int RecordCount = 40;
    // Channels 0..38 are analogue; device channel 39 + j is switch record j.
    static constexpr int AnalogChannels = 39;
    static constexpr int LastChannel = AnalogChannels + RecordCount - 1;
    static constexpr std::size_t ClockBytes = 6;      // YY MM DD hh mm ss
    static constexpr std::size_t ClockTextChars = 12; // the same as hex digits
    // INFO of a 0x6D answer: six bytes (channel, five zeros), the type byte,
    // then the six parameters.
    static constexpr std::size_t ParamsInfoChars = 62;

    // "QDL-3" (kept by DVVOT1).
    std::string GetTypeName() override;
    // Values of 0x61 and 0x62 come in whole floats, the clock of 0x6B in 12
    // characters and the parameters of 0x6D in 62.
    AnswerShape ExpectedAnswer(int command) const override;

    // 16..18: floats 0 / 1 of channel records 0..n-1 from n values; the
    // status of switch records 0..n-1 from n characters ("0" 0, "1" 1, any
    // other 2). More than 40: error 17, records unchanged.
    bool ReadQuantized() override;
    bool ReadDigital() override;
    bool ReadRaw() override;
    // 20, 21: channel 0..38 type and floats 2..7 of channel record channel;
    // 39..78 the type of switch record channel - 39. Another channel: 28,
    // nothing sent. A parameter answer shorter than 62 characters: 17,
    // records unchanged.
    bool ReadChannelParams(int channel) override;
    bool WriteChannelParams(int channel) override;
    // 22: six bytes into buffer (size at least 6, else 17 and nothing sent);
    // a clock answer shorter than 12 characters: 17, buffer unchanged.
    bool ReadClock(void* buffer, std::size_t size) override;
    // 23: data holds 12 hex digits (size 12); anything else: 27, nothing sent.
    bool SetClock(const void* data, std::size_t size) override;
    // 24, 25: record i (0..39), null for any other i.
    ChannelRecord* GetChannelRecord(int i) override;
    SwitchRecord* GetSwitchRecord(int i) override;
    // 29: output channel to value (both 0..255, else 28 and nothing sent),
    // in two steps; the second goes out only when the first was accepted.
    // The parameter is not used.
    bool ControlOutput(int channel, int value, int parameter) override;

protected:
    // Sends the prepared send text and checks the answer's return code.
    bool ExchangePrepared();
    // Float k of channel records 0..n-1 from the n values of the last answer.
    bool StoreValues(int k);

    ChannelRecord channels[RecordCount];
    SwitchRecord switches[RecordCount];
};

// The "~M" block frames of the VOT-1: "~M", a command digit, the block as
// text, CHKSUM (the "~" checksum over every character after the "~") and CR.
// The two read requests go out as "~M1\r" and "~M6\r" without CHKSUM, as
// the collector expects. Neither side carries an address: the link must be
// point to point.
struct VOT1BlockFrame {
    static constexpr char ReadConfig = '1';
    static constexpr char WriteConfig = '0';
    static constexpr char ReadShift = '6';
    static constexpr char WriteShift = '5';
    // A read answer: "~" and two characters not looked at, then the block.
    static constexpr int BlockPos = 3;
    static constexpr int ChecksumChars = 4;

    // "~M4" accepted, "~M3" refused, anything else another form.
    static constexpr const char* Accepted = "~M4";
    static constexpr const char* Refused = "~M3";
};

// The air-conditioner switching block of the VOT-1 as it travels: five
// bytes as "%02X", then two exponent-mantissa floats as "%08X". The parameter
// window builds and parses it; the device class carries it unchanged.
struct VOT1ShiftBlock {
    static constexpr std::size_t Chars = 26;
};

class DVVOT1 : public DVQDL3 {
public:
    static constexpr int ConfigFloatCount = 20;
    static constexpr int ConfigByteCount = 19;
    static constexpr int Version1Floats = 12;

    DVVOT1();

    // The protocol version (1, 2 or 3); CID1 0x90 from version 3 on, else 0x41.
    bool SetVersion(int version);
    int GetVersion() const { return version; }

    // 29: output channel (0..255) to action (0..9: LENGTH "D003" holds one
    // digit); anything else 28 with nothing sent. Two steps as on the QDL-3.
    bool ControlOutput(int channel, int action, int parameter) override;

    // The configuration block: version 1 the first 12 floats; otherwise all
    // 20 floats, then the 19 bytes (stored on a read only at version 2).
    // Reads: 11 nothing, 14 no CR, 12 an echo, 17 too short for the block,
    // 13 bad CHKSUM; nothing is stored unless the whole answer is good.
    // Writes: 4 refused ("~M3"), 6 another answer, 11 nothing; a "~M4"
    // without CR counts as accepted. A failed port write: 23 at once.
    bool ReadConfigBlock();
    bool WriteConfigBlock();
    // The 26 characters of the switching block, copied to block only when
    // the whole answer is good; a block to write must be 26 hex digits, else
    // 27 and nothing sent.
    bool ReadShiftBlock(std::string& block);
    bool WriteShiftBlock(const std::string& block);

    // The configuration values the parameter windows edit.
    float configFloats[ConfigFloatCount] = {};
    std::uint8_t configBytes[ConfigByteCount] = {};

private:
    // Characters of the configuration block at the current version.
    std::size_t ConfigBlockChars() const;
    // Sends a block request and takes the answer; the read's block is then
    // at recvBuffer + BlockPos.
    bool ReadBlock(char command, std::size_t blockChars);
    bool WriteBlock(char command, const std::string& block);
    // Puts the request for command digit `command` with `block` into the send
    // text and writes it (the reads carry neither block nor CHKSUM).
    bool SendBlockRequest(char command, const std::string& block);

    // Until the page picks one: version 3, which goes with the CID1 0x90 the
    // object is constructed with.
    int version = 3;
};

// The global objects of the QDL-3 and VOT-1 pages, created by the main window
// at start-up and deleted when it closes.
extern DVQDL3* QDL3Device;
extern DVVOT1* VOT1Device;
