// The QDL-3 power monitoring collector (the VOT-1 collector built on it is in
// devices/VOT1.h).
//
// DVQDL3 speaks the "~" frame: measured and raw values (0x61, 0x62), switch
// states (0x63), one channel's parameters (0x6D read, 0x6E write; channels
// 0..38 analogue, 39..78 switch), the clock (0x6B read, 0x6C set) and a
// two-step output command (0x65). Its writes and the clock set go out with
// the fixed CID1 "00" and fixed LENGTH fields, as the collectors expect.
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
    // Values of 0x61 and 0x62 come in whole floats, the switch states of
    // 0x63 one a switch channel (any number: more than 40 fail as too many),
    // the clock of 0x6B in 12 characters and the parameters of 0x6D in 62,
    // led by the channel asked for; the writes, the clock set and the output
    // steps are answered by their return code alone.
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
    // Characters of one float of an answer or a request.
    static constexpr std::size_t FloatChars = 8;
    // A channel, value or action that fits in one byte.
    static bool InByteRange(int value);

    // Sends the prepared send text and checks the answer's return code.
    bool ExchangePrepared();
    // Float k of channel records 0..n-1 from the n values of the last answer.
    bool StoreValues(int k);

    ChannelRecord channels[RecordCount];
    SwitchRecord switches[RecordCount];
};

// The global object of the QDL-3 page, created by the main window at start-up
// and deleted when it closes.
extern DVQDL3* QDL3Device;
