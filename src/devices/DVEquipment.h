// The "~" ASCII-hex frame engine (TildeFrame) shared by the device classes:
// building and sending requests, the polled receive that keeps the window
// live, the answer check, and slots 6..32 of the operations the pages call.
// A family derives from it and overrides the slots it supports; every other
// slot reports error 28 without touching the port.
//
// TildeFrame: "~" VER ADR CID1 CID2/RTN LENGTH INFO CHKSUM CR, every field
// two hex characters but LENGTH (check digit, then LENID: the number of INFO
// characters in three digits) and CHKSUM (four digits).
#pragma once

#include "devices/Codecs.h"
#include "devices/InfoView.h"
#include "devices/SampleBase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct HisDataRecord; // the battery board's history record

// The INFO an answer to one command must carry, in characters: a length from
// minChars up to maxChars (no limit at -1) in steps of stepChars, or none at
// all when emptyToo. Besides its length an answer may carry what was asked:
// its first echoBytes bytes repeat the request's first INFO bytes (the
// channel asked for), and a count byte at countAt (-1: none) gives how many
// items of itemBytes follow its headBytes leading bytes. A frame of another
// shape, or one that names another channel or count, is no answer to the
// request.
struct AnswerShape {
    int minChars = 0;
    int maxChars = -1;
    int stepChars = 1;
    bool emptyToo = false;
    int echoBytes = 0;
    int countAt = -1;
    int headBytes = 0;
    int itemBytes = 0;

    static constexpr AnswerShape Any() { return {}; }
    static constexpr AnswerShape Exactly(int chars) { return {chars, chars, 1, false}; }
    // Whole values of valueChars each, any number of them.
    static constexpr AnswerShape Values(int valueChars) { return {0, -1, valueChars, false}; }
    static constexpr AnswerShape AtLeast(int chars) { return {chars, -1, 1, false}; }
    constexpr AnswerShape OrEmpty() const {
        AnswerShape s = *this;
        s.emptyToo = true;
        return s;
    }
    constexpr AnswerShape Echoing(int bytes) const {
        AnswerShape s = *this;
        s.echoBytes = bytes;
        return s;
    }
    // headBytes leading bytes, byte countAt among them the count n, then n
    // items of itemBytes each, and nothing else.
    static constexpr AnswerShape Counted(int countAt, int headBytes, int itemBytes) {
        AnswerShape s{2 * headBytes, -1, 2 * itemBytes, false};
        s.countAt = countAt;
        s.headBytes = headBytes;
        s.itemBytes = itemBytes;
        return s;
    }

    constexpr bool Fits(int chars) const {
        if (chars == 0 && emptyToo) return true;
        if (chars < minChars || (maxChars >= 0 && chars > maxChars)) return false;
        return stepChars <= 1 || (chars - minChars) % stepChars == 0;
    }
    // What the INFO carries besides its length, against the request's INFO
    // (both as hex characters; either case counts alike).
    bool Carries(std::string_view info, std::string_view requestInfo) const;
    constexpr bool operator==(const AnswerShape&) const = default;
};

class DVEquipment : public SampleBase {
public:
    // Frame and wait constants of the engine.
    static constexpr int RecvBufferSize = 8192; // always NUL-terminated
    static constexpr int SendTextSize = 2400;   // the request as sent, with CR and NUL
    static constexpr int MaxInfoBytes = 1190;   // what fits into the send text
    static constexpr int DefaultIdleTicks = 50; // 100 ms wait steps before a silent device is given up
    static constexpr unsigned WaitStepMs = 100;

    DVEquipment();

    // 3: "DVEquipment" (each family names itself).
    std::string GetTypeName() override;

    // ---- slots 6..32 ---------------------------------------------------------
    // 6: receives one answer into the receive buffer. Result > 0: a frame
    // (its length including the CR, or maxLen when that many characters came
    // first); 0: nothing received; < 0: that many characters without a CR.
    // Gives up after idleTicks wait steps without a new character of the
    // answer, and in any case once idleTicks steps have passed since the
    // request (with the line time of what came), whatever the line carries.
    // Answers the line owes come first and are dropped; line ends ahead of
    // the answer are no answer. An answer that never came whole is owed
    // (LineLedger.h).
    virtual int ReceiveFrame(int maxLen, int idleTicks);
    // 7: the "~" checksum of text[1..length): the sum of the character codes
    // after the start character, negated, modulo 65536.
    virtual std::uint16_t CalcChecksum(const char* text, int length);
    // 8: sends a request without INFO (cid2 0x33 always with INFO 01), or,
    // for cid2 -1, the request prepared in the send text. Error 23 when the
    // port took fewer bytes than the frame; 17 when the prepared text is too
    // long for the send text.
    virtual bool SendCommand(int cid2);
    // 9: sends a request with count INFO bytes; more than 1190: error 17,
    // nothing sent.
    virtual bool SendCommandData(int cid2, const std::uint8_t* bytes, int count);
    // 10: checks the answer ReceiveFrame returned, in this order: 14 no CR,
    // 11 nothing, 12 an echo of the request, 16 start character, 13 too short
    // or bad checksum or INFO shorter than its length field, 20 another
    // address, then (checkRtn) the device's return code, then 34 an INFO
    // that does not fit ExpectedAnswer of the request's command, or carries
    // another channel or count than it asked (an answer to another request;
    // a refusal's return code, checked or not, is named before it). On
    // success Info() gives the answer's INFO. A whole answer refused was this
    // request's own: it owes nothing (the receive owes an answer that never
    // came whole).
    virtual bool CheckAnswer(int length, bool checkRtn);
    // 11: 8 hex characters of an exponent-mantissa float (boards and the JOQ
    // override it with the IEEE-hex float).
    virtual float DecodeFloat(std::string_view hex8);
    // 12
    virtual std::uint8_t GetKind();
    // 13
    virtual bool ReadSamples();
    // 14
    virtual int GetChannelCount();
    // 15: the channel of the running (or last) ReadAllParams/WriteAllParams.
    virtual int GetCurrentIndex();
    // 16..18
    virtual bool ReadQuantized();
    virtual bool ReadDigital();
    virtual bool ReadRaw();
    // 19: alarm codes into buffer (never more than size bytes).
    virtual bool ReadAlarmStatus(std::uint8_t* buffer, std::size_t size);
    // 20, 21
    virtual bool ReadChannelParams(int channel);
    virtual bool WriteChannelParams(int channel);
    // 22: the device clock into buffer (size bytes: 6 bytes, or a 12-character
    // text and NUL, depending on the family).
    virtual bool ReadClock(void* buffer, std::size_t size);
    // 23: sets the device clock from size bytes of clock data (a 12-character
    // text or 7 bytes, depending on the family).
    virtual bool SetClock(const void* data, std::size_t size);
    // 24, 25: record i, or null when the class keeps none.
    virtual ChannelRecord* GetChannelRecord(int i);
    virtual SwitchRecord* GetSwitchRecord(int i);
    // 26, 27: every channel, each retried once; a second failure ends the
    // loop (GetCurrentIndex names the channel).
    virtual bool ReadAllParams();
    virtual bool WriteAllParams();
    // 28: battery history into at most capacity records; 0 when not supported.
    virtual int ReadHistory(int ignored, int channel, int group, HisDataRecord* destination, int capacity);
    // 29: false when the class has no outputs.
    virtual bool ControlOutput(int channel, int action, int parameter);
    // 30
    virtual bool ReadProtocolVersion();
    // 31, 32
    virtual std::uint8_t GetVer();
    virtual void SetVer(std::uint8_t value);

    // The INFO the answer to the request's command (CID2 or CMD) must carry;
    // any INFO unless the family fixes it. command is -1 for a request that
    // carries no command code.
    virtual AnswerShape ExpectedAnswer(int command) const;

    // ---- accessors ---------------------------------------------------------
    // The last answer as received (NUL-terminated).
    const char* GetRecvBuffer() const { return recvBuffer; }
    // The last request as sent.
    const std::string& GetSendText() const { return sendText; }
    // The INFO of the last answer that passed CheckAnswer; invalid otherwise.
    const InfoView& Info() const { return info; }
    std::uint8_t GetCid1() const { return cid1; }
    void SetCid1(std::uint8_t value) { cid1 = value; }
    float GetFirmwareVersion() const { return firmwareVersion; }
    void SetFirmwareVersion(float value) { firmwareVersion = value; }

    // ---- shared helpers ------------------------------------------------------
    static std::uint8_t HexToByte(char high, char low) { return ::HexToByte(high, low); }
    static int HexToInt(const char* text, int n) { return ::HexToInt(text, n); }
    static std::uint32_t EncodeFloat(float value) { return ::EncodeFloat(value); }
    // LENGTH of a LENID: the check digit LCHKSUM, then LENID in three digits.
    static std::string LengthField(int lenid);

    // What ReceiveFrame does with a buffer that holds a CR: cut it after its
    // last CR and drop one stray character before the start character.
    // Returns the frame's length; buffer stays NUL-terminated.
    static int FinishFrame(char* buffer, int received, char start);

protected:
    // One "~" exchange: SendCommand (or SendCommandData), ReceiveFrame
    // (8192, idleTicks) and CheckAnswer. A failed send ends it with error 23
    // at once instead of waiting for an answer that cannot come.
    bool Exchange(int cid2, bool checkRtn = true, int idleTicks = DefaultIdleTicks);
    bool ExchangeData(int cid2, const std::uint8_t* bytes, int count, bool checkRtn = true,
                      int idleTicks = DefaultIdleTicks);
    // CheckAnswer against expectedAddress instead of the object's address,
    // for the few commands that take an answer from another address; every
    // other check, the return code included, stays.
    bool CheckAnswerFrom(int length, bool checkRtn, int expectedAddress);
    // ADR of the answer in the receive buffer (the buffer is always
    // NUL-terminated, so a short answer reads harmless characters).
    int AnswerAddress() const { return HexToByte(recvBuffer[addressPos], recvBuffer[addressPos + 1]); }
    // The same for an answer of `length` characters (ReceiveFrame's result),
    // or -1 when the answer ends before its ADR field.
    int AnswerAddress(int length) const { return length >= addressPos + 2 ? AnswerAddress() : -1; }

    // Appends CHKSUM (slot 7, over the send text) and CR to the prepared
    // request and writes it. 17 when it would not fit the send text.
    bool SealAndWrite(bool purge = true);
    // Purges both queues (unless told not to: the board scan's probe) and
    // writes the send text as it stands, logging it as sent. Error 23 when
    // the port took fewer bytes than the text. A request write
    // (CommWriteRequest, LineLedger.h): owed answers already on the line pay
    // their debts before the purge.
    bool WriteRequest(bool purge = true);
    // The command code of the request in the send text (the field the
    // answer's RTN takes), or -1 when it has none.
    int RequestCommand() const;
    // The INFO characters of the request in the send text (empty when it
    // has none).
    std::string_view RequestInfo() const;
    // Refuses the answer with code. The answer came whole: it was this
    // request's own, and nothing is owed for it.
    bool RefuseAnswer(int code);
    // A request whose answer is not read (a reset that does not wait, a
    // clock set): SendCommandData, then, once sent, its answer is owed, so
    // the answer still on its way pays that debt instead of being taken for
    // the next request's.
    bool SendUnanswered(int cid2, const std::uint8_t* bytes, int count);
    // CheckAnswer, with the choice to leave the answer's length field
    // unchecked: an answer whose INFO nobody reads may carry a length field
    // that disagrees with what arrived. Info() then holds what did arrive
    // between the header and the checksum. expectedAddress < 0: the object's.
    bool CheckFrame(int length, bool checkRtn, bool lengthFieldChecked, int expectedAddress = -1);

    // Where the LENGTH and INFO fields of an answer stand: after RTN; the
    // "$" frame counts INFO in bytes, the "~" frame in characters.
    int LengthPos() const { return returnCodePos + 2; }
    int InfoPos() const { return returnCodePos + 6; }

    std::uint8_t kind = 100;
    int currentIndex = 0;
    std::int8_t addressPos = 3;
    std::int8_t returnCodePos = 7;
    char startChar = '~';
    std::uint8_t ver = 0;
    std::uint8_t cid1 = 0x90;
    char recvBuffer[RecvBufferSize] = {};
    // The request, prepared by the senders (or by a family for SendCommand
    // (-1)); CHKSUM and CR are appended when it is sent.
    std::string sendText;
    int channelCount = 39;
    // major x 100 + minor, from the maker information; 0 until read, which
    // selects the older commands.
    float firmwareVersion = 0.0f;
    // The INFO of the last answer that passed the check.
    InfoView info;
    // The last receive cut an answer longer than its command's longest.
    bool overLong = false;
};
