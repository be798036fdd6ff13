// The VOT-1 collector, built on the QDL-3 (devices/QDL3.h).
//
// DVVOT1 adds a protocol version that picks its CID1, its own output frames
// (VER "00", one-digit action) and the "~M" block frames of its configuration
// block and air-conditioner switching block.
#pragma once

#include "devices/QDL3.h"

#include <cstddef>
#include <cstdint>
#include <string>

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

// The global object of the VOT-1 page, created by the main window at start-up
// and deleted when it closes.
extern DVVOT1* VOT1Device;
