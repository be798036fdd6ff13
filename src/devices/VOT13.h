// The SIJ-1 collector: nine analog inputs (channels 0..8), ten switch inputs
// (9..18) and eight relays (19..26), with the relay linkage of its
// dry-contact mode, the relay action mode, the air-conditioner switching
// block and a quick read of all live data. It speaks the "~" frame and is
// built on the AI board, so it also answers every common board command; the
// one object of the class is also a fixed board of the WEF unit.
//
// Its six channel parameters stand one float earlier than on the WEF boards:
// X1, Y1, X2, Y2, upper and lower limit in floats 1..6.
#pragma once

#include "devices/WEFChannelBoards.h"
#include "devices/WEFGuardCodes.h"

#include <array>
#include <cstdint>

class DVVOT13 : public WEF_AIBoard {
public:
    static constexpr int AnalogChannels = 9;
    static constexpr int SwitchInputs = 10;
    static constexpr int Relays = 8;
    // Channel numbers: analog 0..8, switch inputs 9..18, relays 19..26.
    static constexpr int FirstSwitchChannel = AnalogChannels;
    static constexpr int FirstRelayChannel = FirstSwitchChannel + SwitchInputs;
    // Switch records: the ten inputs, the eight relays, then the
    // air-conditioner switching state of the quick read.
    static constexpr int SwitchRecordCount = SwitchInputs + Relays + 1;
    static constexpr int AirStateRecord = SwitchRecordCount - 1;
    // The input channels whose relay mask the collector keeps.
    static constexpr int MaskCount = SwitchInputs + AnalogChannels;
    // The highest channel each parameter command takes: a read of 19..27
    // reads the whole relay map, a write of 19..37 writes mask c - 19.
    static constexpr int LastReadChannel = 27;
    static constexpr int LastWriteChannel = FirstRelayChannel + MaskCount - 1;

    // The relay modes are the boards' control-mode codes (wefguard: the
    // remote one is control by the host, the automatic one the collector's
    // own dry-contact control), two bytes each in the order they go on the
    // wire both ways. SetRelayMode takes a code
    // high byte first; ReadRelayMode gives it low byte first.
    static constexpr std::uint16_t SetFormOf(const wefguard::Code& code) {
        return static_cast<std::uint16_t>(code[0] << 8 | code[1]);
    }
    static constexpr std::uint16_t ReadFormOf(const wefguard::Code& code) {
        return static_cast<std::uint16_t>(code[1] << 8 | code[0]);
    }

    DVVOT13();

    // Every command fails with 17 "数据长度越界" when the answer's INFO is
    // shorter than what it decodes, and then changes no record, mask or
    // block; a channel or relay out of range fails with 28 and sends
    // nothing.

    // 16: CID2 0x41; values from INFO byte 2 into float 0 of records 0, 1,
    // ..., as many as the INFO holds and at most the channel count.
    // The collector's fixed answers: the quick read (40 bytes), the relay
    // map (19 pairs), the relay mode (2 bytes), an analog channel's
    // parameter block (26 bytes); the values of 0x41 and the statuses of
    // 0x43 as many as their count byte (byte 1) says, after their two
    // leading bytes; the board reads as the boards.
    AnswerShape ExpectedAnswer(int command) const override;
    bool ReadQuantized() override;
    // 17: CID2 0x43; INFO byte 1 is the count n, then n statuses, of which
    // the first 18 go to switch records 0..17.
    bool ReadDigital() override;
    // 20: channels 0..8 CID2 0x46 with [c, 0]: the 26-byte parameter block;
    // 9..18 the same request: the alarm level into switch record c - 9;
    // 19..27 CID2 0xEB: the whole relay map (19 masks and relation flags).
    bool ReadChannelParams(int channel) override;
    // 21: channels 0..8 CID2 0x48 with [c, 0] and the parameter block;
    // 9..18 CID2 0x48 with [c, 0, level, 0]; 19..37 CID2 0xEA with
    // [c - 19, mask, relation flag].
    bool WriteChannelParams(int channel) override;
    // 24, 25: record i, or null outside the records.
    ChannelRecord* GetChannelRecord(int i) override;
    SwitchRecord* GetSwitchRecord(int i) override;
    // 29: CID2 0x45 with [relay + 18, action + 16, parameter]; relay 1..8,
    // action 0 open, 1 close, 2 pulse. Return code 10: the collector works
    // in its own mode and refuses remote relay control.
    bool ControlOutput(int relay, int action, int parameter) override;
    // 49, 50: CID2 0xE8 / 0xE9 with the switching block, as on the IO board.
    bool WriteShiftConfig(const ShiftConfig& config) override;
    bool ReadShiftConfig(ShiftConfig& config) override;

    // CID2 0xEE: the 40-byte quick read of analog values, switch statuses,
    // relay states and the switching state.
    bool FastCall();
    // CID2 0xED: code := INFO byte 1 x 256 + INFO byte 0.
    bool ReadRelayMode(std::uint16_t& code);
    // CID2 0xEC with [code high byte, code low byte].
    bool SetRelayMode(std::uint16_t code);

    std::array<SwitchRecord, SwitchRecordCount>& SwitchRecords() { return switchRecords; }

    // Bit r of RelayMasks[i]: input channel i drives relay r + 1 in the
    // dry-contact mode. Bit r of RelayRelationBits: the action relation of
    // relay r + 1, one for every channel that drives it. Both 0 until read
    // from the collector or loaded from a file.
    std::array<std::uint8_t, MaskCount> RelayMasks{};
    std::uint8_t RelayRelationBits = 0;

private:
    bool ReadRelayMap();
    // The relation flag sent with mask m: set when the relay bits share a
    // bit with it.
    std::uint8_t RelationFlag(int m) const;

    std::array<SwitchRecord, SwitchRecordCount> switchRecords{};
};

// The SIJ-1 collector of the tool; also fixed board 5 of WEF1Device.
extern DVVOT13* VOT13Device;
