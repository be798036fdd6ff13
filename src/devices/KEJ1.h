// The KEJ-1 battery monitor and its "$" frame. The class reuses the engine's
// receive loop and answer check (address at character 1, return code at 3,
// LEN counted in bytes); only the frame's sending and its checksum are its own.
#pragma once

#include "devices/DVEquipment.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The "$" ASCII-hex frame, requests and answers alike: "$", ADR, CMD (RTN in
// an answer), LENGTH (a check nibble, then LEN: the number of INFO bytes in
// three digits), INFO (two hex digits a byte), CHKSUM (four digits), CR.
// The check nibble is the sum of LEN's digits modulo 16, not negated, and
// answers' nibbles are not checked. CHKSUM is the plain 16-bit sum of the
// bytes from ADR to the end of INFO, not negated.
struct DollarFrame {
    static constexpr char Start = '$';
    static constexpr int AddressPos = 1;
    static constexpr int ReturnCodePos = 3;
    static constexpr int InfoPos = 9;

    // LENGTH of a LEN: "1001" for 1 byte, "B01A" for 26, "0000" for none.
    static std::string LengthField(int len);

    // Commands and the answer length each receive waits for (characters,
    // CR included: 9 + 2 x LEN + 5).
    static constexpr int ReadQuantized = 0x42;
    static constexpr int ReadRaw = 0x43;
    static constexpr int ReadSampleMode = 0x47;
    static constexpr int ReadChannelParams = 0x48;
    static constexpr int ReadClock = 0x49;
    static constexpr int ReadBoostThreshold = 0x4A;
    static constexpr int ReadFuseState = 0x4B;
    static constexpr int SetSampleMode = 0x57;
    static constexpr int WriteChannelParams = 0x58;
    static constexpr int SetClock = 0x59;
    static constexpr int SetBoostThreshold = 0x5A;
    // 0x42 and 0x43 answer LEN / 4 values, one a channel record: the monitor
    // sends its 37, and up to the 40 records are stored. The receive waits
    // for the longest of these answers.
    static constexpr int MostValues = 40;
    static constexpr int ValuesAnswer = 9 + MostValues * 8 + 5; // 334
    static constexpr int ByteAnswer = 16;
    static constexpr int FloatAnswer = 22;
    static constexpr int ClockAnswer = 26;
    static constexpr int ParamsAnswer = 66;
};

class DVKEJ1 : public DVEquipment {
public:
    static constexpr int RecordCount = 40;
    static constexpr int SwitchCount = 5;
    static constexpr int BoostRecord = 37;
    static constexpr int FuseSwitch = 0;
    static constexpr int SampleModeSwitch = 1;
    static constexpr std::size_t ParamsInfoBytes = 26;
    static constexpr std::size_t ClockTextChars = 12;

    DVKEJ1();

    // 3
    std::string GetTypeName() override;
    // Each read fixes its answer's length (DollarFrame's answer lengths):
    // whole values for 0x42 and 0x43 (their count has its own rule), one
    // byte for 0x47 and 0x4B, 26 for 0x48 led by the channel asked for, the
    // 6-byte clock of 0x49, one float for 0x4A.
    AnswerShape ExpectedAnswer(int command) const override;
    // 7: the sum of the bytes of the hex pairs after the start character
    // among the first length characters (a last half pair is not counted).
    std::uint16_t CalcChecksum(const char* text, int length) override;
    // 8: cmd -1 sends the prepared send text; any other prepares "$" ADR CMD
    // "0000". CHKSUM and CR appended; 23 when the port took less.
    bool SendCommand(int cmd) override;
    // 9: "$" ADR CMD LENGTH and n INFO bytes; more than 1190: 17, nothing sent.
    bool SendCommandData(int cmd, const std::uint8_t* bytes, int n) override;

    // 16, 18: n = LEN / 4 values into float 0 (float 1) of channel records
    // 0..n-1, whatever the return code. n above 40: 17 (an answer longer
    // than 40 values is cut where they end, and fails so too); ReadQuantized
    // also fails with 17 on n = 0, where ReadRaw succeeds and stores nothing.
    bool ReadQuantized() override;
    bool ReadRaw() override;
    // 20, 21: channel 0..39 (else 28, nothing sent): type byte and floats
    // 2..7. A parameter answer shorter than 26 bytes: 17, record unchanged.
    bool ReadChannelParams(int channel) override;
    bool WriteChannelParams(int channel) override;
    // 22: the 12 clock characters and a NUL into buffer (size at least 13,
    // else 17 and nothing sent); a shorter clock answer: 17.
    bool ReadClock(void* buffer, std::size_t size) override;
    // 23: data holds 12 hex digits (size 12): seconds, minutes, hours, day,
    // month, year. Anything else: 27, nothing sent.
    bool SetClock(const void* data, std::size_t size) override;
    ChannelRecord* GetChannelRecord(int i) override;
    SwitchRecord* GetSwitchRecord(int i) override;

    // The three status reads take any return code; an answer without the
    // byte (or float) they read fails with its return code, or 17 when that
    // is 0, and changes nothing.
    bool ReadFuseState();
    bool ReadSampleMode();
    bool ReadBoostThreshold();
    // mode 1 fast, 0 slow.
    bool SetSampleMode(std::uint8_t mode);
    bool SetBoostThreshold(float value);

private:
    // The answer to the request just sent: received up to answerLength
    // characters (0: the request's own length) and checked. A set command
    // reads no INFO, so its answer's LEN is not held against what arrived (a
    // device may mirror the clock set's "C00C"); checksum, address and
    // return code still count.
    bool Await(int answerLength, bool checkRtn, bool readsInfo = true);
    // The answer to 0x42 or 0x43: an answer cut where 40 values end holds
    // more values than the records (17).
    bool AwaitValues();
    bool StoreValues(int k, bool emptyIsError);
    // A status read's failure: the answer's return code, or 17 when it is 0.
    bool MissingInfo();

    ChannelRecord channels[RecordCount];
    SwitchRecord switches[SwitchCount];
};

// The global object of the KEJ-1 page, created by the main window at
// start-up and deleted when it closes.
extern DVKEJ1* KEJ1Device;
