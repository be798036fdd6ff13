// The JOQ equipment concentrator: the equipment table that mirrors its
// configuration (the device addresses it polls, each device's signals with
// their attribute nibbles, one sample period) and every "~" command of the
// concentrator (VER 0x20, CID1 0xD0), with the INFO layouts of request and
// answer. Numbers inside INFO are big-endian unless a field says otherwise;
// floats are IEEE singles, least significant byte first.
//
// The JOQ page edits the table while an operation waits for its answer (the
// waits dispatch window events), so no operation keeps a reference into the
// table across a wait: each read walks the table as it stands when its answer
// has arrived.
#pragma once

#include "devices/DVEquipment.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One signal of a device on the concentrator's bus.
struct EquipSignal {
    // Attribute bits. Bits 1 and 3 are carried unchanged and mean nothing
    // to the tool; bits 4..7 are 0 after an attribute read.
    static constexpr std::uint8_t SwitchBit = 0x01; // 1 switch, 0 analogue
    static constexpr std::uint8_t KeptBit = 0x04;   // 1 passes the filter

    std::uint16_t reserved = 0; // neither written nor read by any operation
    std::uint8_t flags = 0;
    // 0: value is a number; otherwise the value's 32 bits are a word shown in
    // hexadecimal.
    std::uint32_t valueKind = 0;
    float value = 0.0f; // a switch value is stored as its byte 0..255

    bool IsSwitch() const { return (flags & SwitchBit) != 0; }
    bool IsKept() const { return (flags & KeptBit) != 0; }
    bool IsKeptAnalog() const { return IsKept() && !IsSwitch(); }
    bool IsKeptSwitch() const { return IsKept() && IsSwitch(); }
};

// One device on the concentrator's bus: its bus address and its signals.
class EquipInfo {
public:
    static constexpr long long MaxSignalCount = 65535;

    std::uint8_t address = 0;

    // Stores the address and the signal count together; a count outside
    // 0..65535 changes nothing and gives false.
    bool Set(std::uint8_t newAddress, long long count);
    // Resizes the signal records: the first min(old, new) keep their
    // contents, new ones are default records (flags 0). A count outside
    // 0..65535 changes nothing and gives false.
    bool SetSignalCount(long long count);

    std::uint16_t GetSignalCount() const { return static_cast<std::uint16_t>(signals_.size()); }
    // Signal i of this device, or null when i is out of range.
    EquipSignal* Signal(int i);
    const EquipSignal* Signal(int i) const;
    std::vector<EquipSignal>& Signals() { return signals_; }
    const std::vector<EquipSignal>& Signals() const { return signals_; }

private:
    std::vector<EquipSignal> signals_;
};

// The concentrator's communication set-up, as its configuration answer
// carries it (554 bytes).
struct JOQConfig {
    static constexpr std::size_t AnswerBytes = 554;

    std::uint32_t upstreamBaud = 0; // its reporting port
    std::uint32_t deviceBaud = 0;   // its device-side bus
    std::uint8_t address = 0;       // its own address
    std::uint8_t lineControl = 0;   // device-side framing, see DVJOQ::LineControl
    // Bit (0x80 >> (a % 8)) of byte a / 8 set: device address a configured.
    std::uint8_t addressBitmap[32] = {};
    std::uint16_t signalCounts[256] = {}; // by device address

    bool HasAddress(int a) const {
        return a >= 0 && a < 256 && (addressBitmap[a / 8] & (0x80 >> (a % 8))) != 0;
    }
};

// The INFO of one driver-download request: the block number, then 128 bytes
// of the driver file.
struct JOQDriverBlock {
    static constexpr std::size_t DataBytes = 128;
    static constexpr std::size_t InfoBytes = 2 + DataBytes;

    std::uint16_t blockNo = 0; // sent high byte first
    std::uint8_t data[DataBytes] = {};
};

class DVJOQ : public DVEquipment {
public:
    static constexpr int MaxEquip = 30;
    static constexpr int BlockSignals = 100;    // signals per block read
    static constexpr int MaxBlockGroup = 5;     // block groups 0..5
    static constexpr int MaxSignalsV1 = 599;    // version-1 attribute table
    static constexpr int MaxSignalsV2 = 1800;   // version-2 attribute table
    static constexpr int MaxPeriodSeconds = 65; // the period travels as u16 milliseconds
    static constexpr int TableIdleTicks = 300;  // table and version-1 attribute downloads
    static constexpr int LongIdleTicks = 1000;  // version-2 attribute download
    static constexpr int ShortAnswerChars = 20; // receive limit of the downloads
    static constexpr unsigned DriverPauseMs = 200;
    static constexpr std::size_t ControlStringBytes = 100;
    static constexpr std::size_t ProductNoBytes = 30;
    static constexpr std::size_t ClockBytes = 7;
    static constexpr std::size_t ControlResultBytes = 32;
    // The communication state: the driver flag, then the address bitmap.
    static constexpr std::size_t EquipStateBytes = 1 + 32;
    static constexpr std::size_t MaxDriverInfoBytes = 1000;

    // Reset commands of DVJOQ::Reset.
    static constexpr std::uint8_t StartMultitask = 16;
    static constexpr std::uint8_t StopMultitask = 17;
    static constexpr std::uint8_t ResetCommand = 18;

    DVJOQ();

    // ---- overridden slots ----------------------------------------------------
    // 2: 239 "其它错误", 160 CustomErrorText, 0..7 the return-code texts,
    // 8..33 the tool's texts, anything else "R:其它错误".
    std::string GetErrorText() override;
    // The configuration read (0x53) is answered with its 554 bytes, the
    // control results (0x28) with the 32-byte address bitmap, the
    // communication state (0x54) with the driver flag and that bitmap; the
    // data flag (0x2C) and every command answered by a result byte (0x32,
    // 0x41, 0x42, 0x52, 0x55) with that one byte.
    AnswerShape ExpectedAnswer(int command) const override;
    // 3: "JOQ".
    std::string GetTypeName() override;
    // 11: IEEE single, least significant byte first.
    float DecodeFloat(std::string_view hex8) override;
    // 23 (CID2 0x31): sends the first 7 bytes of data and reads no answer
    // (the next request lets the line settle); true once sent. Fewer than 7
    // bytes: error 17, nothing sent.
    bool SetClock(const void* data, std::size_t size) override;

    // ---- the equipment table (no device traffic) -------------------------
    // Appends a device with count default signals; false (nothing changes)
    // when 30 devices exist or the count is outside 0..65535.
    bool AddEquip(std::uint8_t equipAddress, long long signalCount);
    // Removes device index; later devices move down one place.
    bool DeleteEquip(int index);
    int GetEquipCount() const { return static_cast<int>(equips_.size()); }
    // Device index, or null when index is not below the count.
    EquipInfo* GetEquip(int index);
    const EquipInfo* GetEquip(int index) const;
    std::uint16_t GetSamplePeriod() const { return samplePeriod_; }
    void SetSamplePeriod(std::uint16_t seconds) { samplePeriod_ = seconds; }
    // 1 or 2 (any other value selects 2, as the page's version choice does
    // for everything but "1.0版本"); decides the attribute layout.
    int GetProtocolVersion() const { return protocolVersion_; }
    void SetProtocolVersion(int version) { protocolVersion_ = version == 1 ? 1 : 2; }

    // The signal ordinal numbers the table's signals from 0 across the
    // devices in table order.
    int GetSignalTotal() const;
    // Ordinal of device index's first signal (the total for index = count).
    int FirstOrdinal(int index) const;
    // The signal with that ordinal, or null.
    EquipSignal* SignalAt(int ordinal);

    // ---- device operations ------------------------------------------------
    // Each returns true, or false with the reason in the error code: the
    // answer check's code (11, 12, 13, 14, 16, 20, the concentrator's return
    // code) or the operation's own. A failed operation leaves the table as it
    // was before its failing step.

    // 0x22: the block of 100 signals `group` (0..5), before filtering, into
    // values (at most its size) and into the signals with ordinal
    // group x 100 + i that exist; their value kind becomes 0. Group out of
    // range: 27, nothing sent; more than 100 floats or another group echoed: 7.
    bool ReadAnalogBlock(std::span<float> values, int group);
    // 0x23: the floats of the kept analogue signals, in ordinal order, while
    // the answer lasts.
    bool ReadAllAnalog();
    // 0x24: the bytes of the kept switch signals, in ordinal order.
    bool ReadAllSwitch();
    // 0x2C for the data flag, then 0x2B (flag 1) or 0x25: the floats of the
    // kept analogue signals, then the bytes of the kept switch signals; with
    // flag 1 the second and third signal of a device get value kind 1, and
    // the read is acknowledged with 0x33.
    bool ReadAllData();
    // 0x27: the attribute nibbles of the signals and the sample period (at
    // bytes 300/301 in version 1, 998/999 in version 2, u16 milliseconds,
    // low byte first).
    bool ReadSignalAttributes();
    // 0x32: the attribute table built from the equipment table. Version 1
    // with 600 or more signals: 32; version 2 with more than 1800: 17; a
    // period above 65 s: 27; each with nothing sent.
    bool DownloadSignalAttributes();
    // The checks of DownloadSignalAttributes alone, with its error codes and
    // no traffic. A writer of the whole configuration asks this before its
    // first request, so a table the concentrator would get only half of is
    // refused whole.
    bool CheckSignalAttributes();
    // 0x52/0x12: the address bitmap and the signal count of each address.
    // Result byte not 0: 30.
    bool DownloadEquipTable();
    // 0x53: the configuration into config. An answer from another address is
    // taken only when acceptForeignAddress (the address search asks at 255);
    // its return code is checked all the same. An answer shorter than 554
    // bytes: 8; config is left unchanged on failure.
    bool ReadConfig(JOQConfig& config, bool acceptForeignAddress = false);
    // 0x52/0x10: the concentrator's new address. The answer may come from the
    // old or the new address, no other. Result byte not 0: 30.
    // (The base class's SetAddress, which sets the object's address, is
    // reached as SampleBase::SetAddress.)
    bool SetAddress(int newAddress);
    // 0x52/0x11: the upstream baud rate. Result byte not 0: 30.
    bool SetBaudRate(std::uint32_t baud);
    // 0x52/0x13: the device-side bus rate and framing (see LineControl).
    // Result byte not 0: 30.
    bool SetEquipComm(std::uint32_t baud, int dataCode, int parityEnable, int parityKind, int stopCode);
    // 0x41 after which the concentrator is given 200 ms before the answer is
    // read. Result byte not 0: 31.
    bool DownloadDriverBlock(const JOQDriverBlock& block);
    // 0x42, with the same pause. Result byte not 0: 30.
    bool ClearDriver();
    // 0x51: a reset command (18 reset, 16/17 start/stop multitasking).
    bool Reset(std::uint8_t command);
    // 0x28: the control-result bitmap into result (zero-filled first, at most
    // size bytes; the page's result is 32 bytes).
    bool ReadControlResult(std::uint8_t* result, std::size_t size);
    // 0x54: the driver flag and the communication bitmap into result
    // (zero-filled first, at most size bytes).
    bool ReadEquipState(std::uint8_t* result, std::size_t size);
    // 0x29: the driver information, at most 1000 bytes, up to its first zero
    // byte; bytes as the concentrator sent them (GB18030).
    bool ReadDriverInfo(std::string& text);
    // 0x2A: the production number, up to its first zero byte.
    bool ReadProductNo(std::string& text);
    // 0x55: the production number as 30 bytes (cut, or zero-filled). Result
    // byte not 0: 30.
    bool WriteProductNo(std::string_view productNo);
    // 0x30: the control string as 100 bytes (cut, or zero-filled).
    bool SendControlString(std::string_view control);

    // Line control byte of the device-side bus: data code (bits - 5) in bits
    // 0-1, stop code (0 one, 1 two) in bit 2, parity enable in bit 3, parity
    // kind (0 odd, 1 even, 2 mark, 3 space) in bits 4-5.
    static std::uint8_t LineControl(int dataCode, int parityEnable, int parityKind, int stopCode);

private:
    // Receives and checks an answer. A foreign address is taken only when it
    // equals acceptedAddress (>= 0) or, with anyAddress, whatever it is; the
    // return code is checked in every case.
    bool ReceiveChecked(int maxLen, int idleTicks, int acceptedAddress = -1, bool anyAddress = false);
    // The result byte of the last answer: missing gives 8, not 0 gives
    // failCode.
    bool ResultByteOk(int failCode);
    // One 0x52 sub-command with a result byte judged with error 30.
    bool SetParameter(const std::uint8_t* info, int count, int maxLen = RecvBufferSize,
                      int idleTicks = DefaultIdleTicks);
    // Copies up to max INFO bytes of the last answer.
    std::vector<std::uint8_t> InfoBytes(std::size_t max) const;
    // Stores the walk of a kept-signal read: floats to the kept analogue
    // signals from character offset `chars`, returning the offset after them.
    std::size_t StoreKeptAnalog(std::size_t chars, bool dataFlagOne);
    void StoreKeptSwitch(std::size_t chars);

    std::vector<EquipInfo> equips_;  // at most MaxEquip
    std::uint16_t samplePeriod_ = 0; // seconds
    int protocolVersion_ = 1;
};

// The one concentrator object, created by the main window at start-up.
extern DVJOQ* JOQDevice;
