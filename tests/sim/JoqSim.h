// A simulated JOQ concentrator on the "~" simulator (VER 0x20, CID1 0xD0):
// its equipment table (address bitmap and signal counts), the attribute
// nibbles and sample period of both protocol versions, a value per signal
// ordinal (a float for analogue, a byte for switch signals), the data flag,
// the stores of what it was sent (driver blocks, attribute and equipment
// tables, production number, control strings, clock, resets) and what it
// answers with (driver text, production number, control result and state
// bitmaps, a result byte per command). It answers only while the line runs
// at the chosen speed, and misbehaves on demand on top of TildeSim's faults.
#pragma once

#include "sim/TildeSim.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class JoqSim : public TildeSim {
public:
    static constexpr int MaxSignals = 1800;

    // Result-byte commands: the CID2, and for 0x52 its sub-command.
    static constexpr int ResultDriverBlock = 0x41;
    static constexpr int ResultClearDriver = 0x42;
    static constexpr int ResultWriteProductNo = 0x55;
    static constexpr int ResultSetAddress = 0x5210;
    static constexpr int ResultSetBaudRate = 0x5211;
    static constexpr int ResultEquipTable = 0x5212;
    static constexpr int ResultEquipComm = 0x5213;

    enum class JoqFault {
        OtherGroup,   // a block answer echoes the next group
        ExtraFloat,   // a block answer carries 101 floats
        ShortConfig,  // the configuration answer is 553 bytes long
        NoResultByte, // a result-byte command answered without INFO
    };

    // Serves fd at address 1.
    explicit JoqSim(int fd);

    // ---- the concentrator's state ---------------------------------------------
    // Its own address (hides TildeSim's, which it also sets).
    void setAddress(std::uint8_t a);
    std::uint8_t ownAddress() const;
    // Devices (address, signal count) in address order: sets the bitmap and
    // the counts; the signal total is the sum of the counts.
    void setEquipment(const std::vector<std::pair<std::uint8_t, std::uint16_t>>& devices);
    int signalTotal() const;
    // The attribute nibble of ordinal s.
    void setNibble(int ordinal, std::uint8_t nibble);
    std::uint8_t nibble(int ordinal) const;
    // Values by ordinal.
    void setAnalog(int ordinal, float value);
    void setSwitch(int ordinal, std::uint8_t value);
    // 1 or 2: the layout of the attribute answer (0x27).
    void setProtocolVersion(int version);
    void setPeriodMs(std::uint16_t ms);
    std::uint16_t periodMs() const;
    void setDataFlag(std::uint8_t flag);
    void setBauds(std::uint32_t upstream, std::uint32_t device, std::uint8_t lineControl);
    void setDriverText(const std::string& bytes);
    void setProductNo(const std::string& bytes);
    void setControlResult(const std::vector<std::uint8_t>& bytes);
    void setEquipState(const std::vector<std::uint8_t>& bytes);
    // The result byte of a command (see the Result constants): value for the
    // next `times` answers (-1: every answer), then 0 again.
    void setResult(int command, std::uint8_t value, int times = -1);
    // The return code of a CID2 for the next `times` answers (-1: every).
    void setReturnCode(std::uint8_t cid2, std::uint8_t rtn, int times = -1);
    // Answers only while the line runs at baud (0: at any speed).
    void requireBaud(unsigned baud);
    // The concentrator also answers requests sent to address 255.
    void answerBroadcast(bool on);
    void misbehaveJoq(JoqFault fault, int times = 1);
    // Block reads of that group are refused with return code 4 (off: answered).
    void refuseGroup(int group, bool on = true);
    // Numbers the value reads (blocks, all analogue, all data) from 1 on: with
    // a step, each analogue value they answer is the signal's plus step times
    // the read's number, so an answer taken for a later read shows. 0 ends it.
    void numberValueReads(float step);
    // The value reads received so far.
    int valueReads() const;

    // ---- what it received -------------------------------------------------------
    std::vector<std::vector<std::uint8_t>> driverBlocks() const;
    int clearDriverCount() const;
    std::vector<std::uint8_t> lastAttributeTable() const;
    std::vector<std::uint8_t> lastEquipTable() const;
    std::vector<std::uint8_t> writtenProductNo() const;
    std::vector<std::vector<std::uint8_t>> controlStrings() const;
    std::vector<std::uint8_t> clock() const;
    std::vector<std::uint8_t> resets() const;
    int acknowledgeCount() const;
    std::uint32_t equipBaud() const;
    std::uint8_t equipLineControl() const;
    std::uint32_t upstreamBaud() const;
    // The line speed each request arrived at (read on this end of the
    // pseudo-terminal), with its CID2, in order.
    std::vector<std::pair<std::uint8_t, unsigned>> requestBauds() const;

    // The IEEE-hex text of a float, least significant byte first.
    static std::string FloatHex(float value);

private:
    Reply answer(const Request& request, Reply (JoqSim::*body)(const Request&));
    unsigned lineBaud() const;
    std::uint8_t resultOf(int command);
    bool takeJoqFault(JoqFault fault);
    Reply withResult(int command);

    Reply block(const Request& r);
    Reply allAnalog(const Request& r);
    Reply allSwitch(const Request& r);
    Reply dataFlag(const Request& r);
    Reply allData(const Request& r);
    Reply acknowledge(const Request& r);
    Reply attributes(const Request& r);
    Reply controlResult(const Request& r);
    Reply driverInfo(const Request& r);
    Reply productNo(const Request& r);
    Reply controlString(const Request& r);
    Reply setClock(const Request& r);
    Reply downloadAttributes(const Request& r);
    Reply driverBlock(const Request& r);
    Reply clearDriver(const Request& r);
    Reply reset(const Request& r);
    Reply parameter(const Request& r);
    Reply config(const Request& r);
    Reply equipState(const Request& r);
    Reply writeProductNo(const Request& r);

    std::string keptAnalogHex() const; // callers hold m_
    std::string keptSwitchHex() const;
    int totalLocked() const;

    int fd_;
    mutable std::mutex m_;
    std::uint8_t own_ = 1;
    std::array<std::uint8_t, 32> bitmap_{};
    std::array<std::uint16_t, 256> counts_{};
    std::array<std::uint8_t, MaxSignals> nibbles_{};
    std::array<float, MaxSignals> analog_{};
    std::array<std::uint8_t, MaxSignals> switch_{};
    int version_ = 1;
    std::uint16_t periodMs_ = 0;
    std::uint8_t dataFlag_ = 0;
    std::uint32_t upBaud_ = 9600, devBaud_ = 9600;
    std::uint8_t lineControl_ = 0x03;
    std::string driverText_, productNo_;
    // The 32-byte address bitmap of the control results; the communication
    // state: the driver flag (running), then that bitmap.
    std::vector<std::uint8_t> controlResult_ = std::vector<std::uint8_t>(32, 0);
    std::vector<std::uint8_t> equipState_ = [] {
        std::vector<std::uint8_t> state(33, 0);
        state[0] = 1;
        return state;
    }();
    std::map<int, std::pair<std::uint8_t, int>> results_;
    std::map<std::uint8_t, std::pair<std::uint8_t, int>> returnCodes_;
    std::map<JoqFault, int> joqFaults_;
    std::vector<int> refusedGroups_;
    std::vector<std::pair<std::uint8_t, unsigned>> requestBauds_;
    unsigned requiredBaud_ = 0;
    bool broadcast_ = false;
    std::vector<std::vector<std::uint8_t>> driverBlocks_;
    int clears_ = 0;
    std::vector<std::uint8_t> attributeTable_, equipTable_, productNoWritten_, clock_, resets_;
    std::vector<std::vector<std::uint8_t>> controlStrings_;
    int acks_ = 0;
    float readStep_ = 0, shift_ = 0;
    int valueReads_ = 0;
};

} // namespace sim
