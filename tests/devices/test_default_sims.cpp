// Against each simulator with its default settings, every command of the
// device classes whose answers are checked succeeds once: a check that
// refuses what a device in its ordinary state answers would show here.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "devices/JOQ.h"
#include "devices/KEJ1.h"
#include "devices/QDL3.h"
#include "devices/VOT1.h"
#include "devices/VOT13.h"
#include "platform/ui_hooks.h"
#include "sim/DollarSim.h"
#include "sim/JoqSim.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Call = std::pair<const char*, std::function<bool()>>;

// Fixture for every test below. Each test starts only the simulators it needs on the device end of
// the pseudo-terminal and then binds a device to the other end through open(). TearDown stops
// whichever simulators were created and ignores the ones that were not.
class DefaultSimulators : public ::testing::Test {
protected:
    // The port handle is closed before any simulator stops. boards is reset before tilde stops,
    // because the board simulator is constructed from *tilde in the Sij1 test. The UI hooks are
    // reset last, so no test's replacement reaches the next test.
    void TearDown() override {
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        boards.reset();
        if (tilde) tilde->stop();
        if (dollar) dollar->stop();
        ui::resetHooks();
    }
    // Opens the pseudo-terminal's port side at 9600 baud, no parity, 8 data bits and 1 stop bit,
    // and binds the device at address 1. An ASSERT inside this void helper returns only from the
    // helper: the test is marked failed, but the caller goes on running.
    void open(DVEquipment& device) {
        handle = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
        ASSERT_TRUE(device.SetPort(handle, 1));
    }
    // Runs the calls once each, in list order, and names any call that fails together with the
    // device's error text. A failure does not stop the remaining calls, and every call sees the
    // device state that the earlier calls left.
    static void EveryCallSucceeds(SampleBase& device, const std::vector<Call>& calls) {
        for (const auto& [name, call] : calls)
            EXPECT_TRUE(call()) << name << ": " << device.GetErrorText();
    }

    // Declared first, so it is built before any simulator or device is made and destroyed after
    // all of them.
    zebtest::FastSleep fast{10};
    zebtest::PtyPair pty;
    std::unique_ptr<sim::TildeSim> tilde;
    std::unique_ptr<sim::WEFBoardSim> boards;
    std::unique_ptr<sim::DollarSim> dollar;
    // Stays INVALID_HANDLE_VALUE until open() succeeds, and TearDown closes the handle only in
    // that case.
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
};

// Calls shared by the DVQDL3 test and the VOT1 test, which passes its DVVOT1 here. The list reads
// four channels and writes two, reads the clock, sets it from a 12-character string, and drives
// output 1.
std::vector<Call> CollectorCalls(DVQDL3& d) {
    // Made static because the ReadClock lambda captures only d, and the buffer must outlive this
    // function's return. Every list built here shares the same six bytes.
    static std::uint8_t clock[6];
    return {
        {"ReadQuantized", [&d] { return d.ReadQuantized(); }},
        {"ReadRaw", [&d] { return d.ReadRaw(); }},
        {"ReadDigital", [&d] { return d.ReadDigital(); }},
        {"ReadChannelParams(0)", [&d] { return d.ReadChannelParams(0); }},
        {"ReadChannelParams(38)", [&d] { return d.ReadChannelParams(38); }},
        {"ReadChannelParams(39)", [&d] { return d.ReadChannelParams(39); }},
        {"ReadChannelParams(78)", [&d] { return d.ReadChannelParams(78); }},
        {"WriteChannelParams(0)", [&d] { return d.WriteChannelParams(0); }},
        {"WriteChannelParams(39)", [&d] { return d.WriteChannelParams(39); }},
        {"ReadClock", [&d] { return d.ReadClock(clock, sizeof clock); }},
        {"SetClock", [&d] { return d.SetClock("240102030405", 12); }},
        {"ControlOutput", [&d] { return d.ControlOutput(1, 1, 0); }},
    };
}

// Runs the shared list against the default collector. It then changes only the switch states and
// reads them back.
TEST_F(DefaultSimulators, EveryQdl3CommandSucceedsOnce) {
    tilde = std::make_unique<sim::TildeSim>(pty.deviceFd());
    tilde->installCollector();
    tilde->start();
    DVQDL3 d;
    open(d);
    EveryCallSucceeds(d, CollectorCalls(d));
    // A collector with eight switch channels answers eight states.
    tilde->editCollector([](sim::TildeSim::Collector& c) { c.switchStates = "01010101"; });
    // Reads the switches again after the edit. Index 7 of "01010101" is '1', so the eighth switch
    // must report status 1.
    ASSERT_TRUE(d.ReadDigital()) << d.GetErrorText();
    EXPECT_EQ(d.GetSwitchRecord(7)->status, 1);
}

// One device and one simulator serve all three versions. For each version, the test changes the
// device's version, the simulator's CID1 and the collector's block, then reruns the full list.
TEST_F(DefaultSimulators, EveryVot1CommandSucceedsOnceAtEveryVersion) {
    tilde = std::make_unique<sim::TildeSim>(pty.deviceFd());
    tilde->installCollector();
    tilde->start();
    DVVOT1 d;
    open(d);
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        d.SetVersion(version);
        // Versions 1 and 2 get CID1 0x41, and version 3 gets 0x90.
        tilde->setCid1(version >= 3 ? 0x90 : 0x41);
        // Version 1 gets block version 1, and versions 2 and 3 get block version 2. Each gets the
        // default config block for that block version, so the config calls below meet that layout.
        tilde->editCollector([version](sim::TildeSim::Collector& c) {
            c.blockVersion = version == 1 ? 1 : 2;
            c.configBlock = sim::TildeSim::Collector::DefaultConfig(c.blockVersion);
        });
        // A fresh list is built on each pass; only this class gets the config and shift block
        // calls appended.
        std::vector<Call> calls = CollectorCalls(d);
        // WriteShiftBlock is given the same string that ReadShiftBlock was given just before it in
        // the list.
        std::string block;
        calls.push_back({"ReadConfigBlock", [&d] { return d.ReadConfigBlock(); }});
        calls.push_back({"WriteConfigBlock", [&d] { return d.WriteConfigBlock(); }});
        calls.push_back({"ReadShiftBlock", [&d, &block] { return d.ReadShiftBlock(block); }});
        calls.push_back({"WriteShiftBlock", [&d, &block] { return d.WriteShiftBlock(block); }});
        EveryCallSucceeds(d, calls);
    }
}

// Uses the DollarSim, constructed with the device fd and 1, instead of the tilde simulator.
// TearDown stops it through the dollar member.
TEST_F(DefaultSimulators, EveryKej1CommandSucceedsOnce) {
    dollar = std::make_unique<sim::DollarSim>(pty.deviceFd(), 1);
    dollar->start();
    DVKEJ1 d;
    open(d);
    // Thirteen zeroed bytes, and ReadClock is told the full size with sizeof clock. SetClock below
    // is given a 12-character string with length 12.
    char clock[13] = {};
    EveryCallSucceeds(d, {
                             {"ReadQuantized", [&] { return d.ReadQuantized(); }},
                             {"ReadRaw", [&] { return d.ReadRaw(); }},
                             {"ReadSampleMode", [&] { return d.ReadSampleMode(); }},
                             {"ReadFuseState", [&] { return d.ReadFuseState(); }},
                             {"ReadBoostThreshold", [&] { return d.ReadBoostThreshold(); }},
                             {"ReadChannelParams(0)", [&] { return d.ReadChannelParams(0); }},
                             {"ReadChannelParams(36)", [&] { return d.ReadChannelParams(36); }},
                             {"WriteChannelParams(0)", [&] { return d.WriteChannelParams(0); }},
                             {"ReadClock", [&] { return d.ReadClock(clock, sizeof clock); }},
                             {"SetClock", [&] { return d.SetClock("000000010124", 12); }},
                             {"SetSampleMode", [&] { return d.SetSampleMode(1); }},
                             {"SetBoostThreshold", [&] { return d.SetBoostThreshold(2.25f); }},
                         });
}

// The device class here is DVVOT13, driven through the board simulator. That simulator is layered
// on the tilde simulator and holds one board with code 0x31 and ver 0x00.
TEST_F(DefaultSimulators, EverySij1CommandSucceedsOnce) {
    tilde = std::make_unique<sim::TildeSim>(pty.deviceFd());
    // The board is added before tilde starts, so it is present when the first request arrives.
    boards = std::make_unique<sim::WEFBoardSim>(*tilde);
    sim::WEFBoardSim::Board b;
    b.code = 0x31;
    b.ver = 0x00;
    boards->add(b);
    tilde->start();
    DVVOT13 d;
    // The device's ver 0x00 matches the board's ver, and its CID1 is set before open().
    d.SetVer(0x00);
    d.SetCid1(0x90);
    open(d);
    // These locals outlive EveryCallSucceeds. WriteShiftConfig is handed the same shift that
    // ReadShiftConfig filled just before it.
    std::uint16_t mode = 0;
    ShiftConfig shift;
    // 100 zeroed bytes, passed to ReadAlarmStatus with sizeof alarms.
    std::uint8_t alarms[100] = {};
    EveryCallSucceeds(
        d,
        {
            {"ReadQuantized", [&] { return d.ReadQuantized(); }},
            {"ReadDigital", [&] { return d.ReadDigital(); }},
            {"FastCall", [&] { return d.FastCall(); }},
            {"ReadAlarmStatus", [&] { return d.ReadAlarmStatus(alarms, sizeof alarms); }},
            {"ReadChannelParams(0)", [&] { return d.ReadChannelParams(0); }},
            {"ReadChannelParams(9)", [&] { return d.ReadChannelParams(9); }},
            {"ReadChannelParams(19)", [&] { return d.ReadChannelParams(19); }},
            {"WriteChannelParams(0)", [&] { return d.WriteChannelParams(0); }},
            {"WriteChannelParams(9)", [&] { return d.WriteChannelParams(9); }},
            {"WriteChannelParams(19)", [&] { return d.WriteChannelParams(19); }},
            {"ReadRelayMode", [&] { return d.ReadRelayMode(mode); }},
            {"SetRelayMode", [&] { return d.SetRelayMode(DVVOT13::SetFormOf(wefguard::RemoteControlMode)); }},
            {"ReadShiftConfig", [&] { return d.ReadShiftConfig(shift); }},
            {"WriteShiftConfig", [&] { return d.WriteShiftConfig(shift); }},
            {"ControlOutput", [&] { return d.ControlOutput(1, 1, 100); }},
        });
}

// tilde holds a JoqSim here, so TearDown's tilde->stop() covers it. No collector is installed for
// this device.
TEST_F(DefaultSimulators, EveryJoqCommandSucceedsOnceAtEitherVersion) {
    tilde = std::make_unique<sim::JoqSim>(pty.deviceFd());
    tilde->start();
    DVJOQ d;
    open(d);
    // Both protocol versions run against the same simulator. The buffers are declared inside the
    // loop, so each version starts from zeroed ones.
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        d.SetProtocolVersion(version);
        float block[100] = {};
        JOQConfig config;
        // ReadControlResult is given 32 of these 50 bytes, and ReadEquipState is given all 50.
        std::uint8_t result[50] = {};
        // ReadDriverInfo and ReadProductNo both write into this one string.
        std::string text;
        EveryCallSucceeds(
            d, {
                   {"ReadConfig", [&] { return d.ReadConfig(config); }},
                   {"ReadAnalogBlock", [&] { return d.ReadAnalogBlock(block, 0); }},
                   {"ReadAllAnalog", [&] { return d.ReadAllAnalog(); }},
                   {"ReadAllSwitch", [&] { return d.ReadAllSwitch(); }},
                   {"ReadAllData", [&] { return d.ReadAllData(); }},
                   {"ReadSignalAttributes", [&] { return d.ReadSignalAttributes(); }},
                   {"DownloadSignalAttributes", [&] { return d.DownloadSignalAttributes(); }},
                   {"DownloadEquipTable", [&] { return d.DownloadEquipTable(); }},
                   {"ReadControlResult", [&] { return d.ReadControlResult(result, 32); }},
                   {"ReadEquipState", [&] { return d.ReadEquipState(result, sizeof result); }},
                   {"ReadDriverInfo", [&] { return d.ReadDriverInfo(text); }},
                   {"ReadProductNo", [&] { return d.ReadProductNo(text); }},
                   {"WriteProductNo", [&] { return d.WriteProductNo("SN-1"); }},
                   {"SendControlString", [&] { return d.SendControlString("ON"); }},
                   {"ClearDriver", [&] { return d.ClearDriver(); }},
                   {"DownloadDriverBlock", [&] { return d.DownloadDriverBlock(JOQDriverBlock{}); }},
                   {"Reset", [&] { return d.Reset(DVJOQ::StartMultitask); }},
               });
    }
}

} // namespace
