// Every read whose answer has one length or layout refuses a frame of
// another command's shape (code 34, its own text), takes no value from it,
// and the next request is answered as usual. A late answer is dropped before
// the next request goes out, and logged to the monitor as received.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/JOQ.h"
#include "devices/KEJ1.h"
#include "devices/QDL3.h"
#include "devices/VOT1.h"
#include "devices/VOT13.h"
#include "devices/WEFChannelBoards.h"
#include "platform/ui_hooks.h"
#include "sim/DollarSim.h"
#include "sim/JoqSim.h"
#include "sim/LineSim.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

template <typename T> std::string BytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// One device on one line: the objects of every family, and the simulator the
// case puts behind the pseudo-terminal.
struct Rig {
    zebtest::PtyPair pty;
    std::unique_ptr<sim::TildeSim> tilde;
    std::unique_ptr<sim::WEFBoardSim> boards;
    std::unique_ptr<sim::DollarSim> dollar;
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    std::vector<std::pair<char, std::string>> log;

    DVQDL3 qdl3;
    DVVOT1 vot1;
    DVKEJ1 kej;
    DVVOT13 sij;
    WEF_AIBoard ai;
    DVJOQ joq;
    std::uint8_t clock[16] = {};
    char kejClock[13] = {};
    ShiftConfig shift;
    std::string block;
    JOQConfig config;
    std::uint8_t result[50] = {}; // a JOQ bitmap read's, zeroed by the read itself
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;

    void open(DVEquipment& device) {
        ui::hooks().commViewLog = [this](std::uint32_t n, const std::uint8_t* b, char d) {
            log.emplace_back(d, std::string(reinterpret_cast<const char*>(b), n));
        };
        handle = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
        ASSERT_TRUE(device.SetPort(handle, 1));
    }
    // The port first, then the simulators.
    void close() {
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        handle = win::INVALID_HANDLE_VALUE;
        boards.reset();
        if (tilde) tilde->stop();
        if (dollar) dollar->stop();
    }
    ~Rig() { close(); }
};

// A collector that measures 7.0 and reads 111.0 raw on every channel.
void StartCollector(Rig& r) {
    r.tilde = std::make_unique<sim::TildeSim>(r.pty.deviceFd());
    r.tilde->installCollector();
    r.tilde->editCollector([](sim::TildeSim::Collector& m) {
        for (int i = 0; i < m.Channels; ++i) {
            m.values[i] = 7.0f;
            m.raw[i] = 111.0f;
        }
    });
    r.tilde->start();
}

// The line a case needs.
enum class Line { Collector, Board, Dollar, Joq };

struct Case {
    const char* name;
    Line line;
    std::uint8_t board; // the board code on a Board line
    std::uint8_t command;
    std::uint8_t answeredAs; // the command whose frame comes back instead
    std::function<DVEquipment&(Rig&)> device;
    std::function<bool(Rig&)> read;
    std::function<std::string(Rig&)> state; // everything the read may change
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

void Prepare(Rig& r, const Case& c) {
    switch (c.line) {
    case Line::Collector:
        StartCollector(r);
        break;
    case Line::Board: {
        r.tilde = std::make_unique<sim::TildeSim>(r.pty.deviceFd());
        r.boards = std::make_unique<sim::WEFBoardSim>(*r.tilde);
        sim::WEFBoardSim::Board b;
        b.code = c.board;
        b.ver = c.board == 0x31 ? 0x00 : 0x20;
        if (c.board == 0x31) {
            // The collector's alarm answer: nine analog codes, ten switch codes.
            b.alarmCodes = std::vector<std::uint8_t>(21, 0);
            b.alarmCodes[0] = 9;
            b.alarmCodes[10] = 10;
        }
        r.boards->add(b);
        r.tilde->start();
        WEF_CPUABoard& board = c.board == 0x31 ? static_cast<WEF_CPUABoard&>(r.sij) : r.ai;
        board.SetVer(b.ver);
        board.SetCid1(0x90);
        break;
    }
    case Line::Dollar:
        r.dollar = std::make_unique<sim::DollarSim>(r.pty.deviceFd(), 1);
        r.dollar->editModel([](sim::DollarSim::Model& m) {
            m.boost = 2.35f;
            for (float& v : m.values)
                v = 5.0f;
            m.clock = "563412280199";
        });
        r.dollar->start();
        break;
    case Line::Joq: {
        auto joq = std::make_unique<sim::JoqSim>(r.pty.deviceFd());
        joq->setProductNo(std::string("JOQ-2026-000123") + std::string(15, '\0'));
        joq->setDriverText("JOQ-DRV UPS/485 V1.02 2026-03-01 bus driver");
        r.tilde = std::move(joq);
        r.tilde->start();
        break;
    }
    }
}

void AnswerAs(Rig& r, const Case& c) {
    if (r.dollar)
        r.dollar->answerAs(c.command, c.answeredAs);
    else
        r.tilde->answerAs(c.command, c.answeredAs);
}

std::string Records(DVEquipment& d) {
    std::string s;
    for (int i = 0; i < 40; ++i) {
        if (const ChannelRecord* r = d.GetChannelRecord(i)) s += BytesOf(*r);
        if (const SwitchRecord* r = d.GetSwitchRecord(i)) s += BytesOf(*r);
    }
    return s;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"QDL3_0x61_gets_the_clock", Line::Collector, 0, 0x61, 0x6B,
         [](Rig& r) -> DVEquipment& { return r.qdl3; }, [](Rig& r) { return r.qdl3.ReadQuantized(); },
         [](Rig& r) { return Records(r.qdl3); }},
        {"QDL3_0x62_gets_the_clock", Line::Collector, 0, 0x62, 0x6B,
         [](Rig& r) -> DVEquipment& { return r.qdl3; }, [](Rig& r) { return r.qdl3.ReadRaw(); },
         [](Rig& r) { return Records(r.qdl3); }},
        {"QDL3_0x6B_gets_values", Line::Collector, 0, 0x6B, 0x61,
         [](Rig& r) -> DVEquipment& { return r.qdl3; },
         [](Rig& r) { return r.qdl3.ReadClock(r.clock, sizeof r.clock); },
         [](Rig& r) { return BytesOf(r.clock); }},
        {"QDL3_0x6D_gets_the_clock", Line::Collector, 0, 0x6D, 0x6B,
         [](Rig& r) -> DVEquipment& { return r.qdl3; }, [](Rig& r) { return r.qdl3.ReadChannelParams(3); },
         [](Rig& r) { return Records(r.qdl3); }},
        {"VOT1_0x61_gets_the_clock", Line::Collector, 0, 0x61, 0x6B,
         [](Rig& r) -> DVEquipment& { return r.vot1; }, [](Rig& r) { return r.vot1.ReadQuantized(); },
         [](Rig& r) { return Records(r.vot1); }},
        {"KEJ1_0x42_gets_the_clock", Line::Dollar, 0, 0x42, 0x49,
         [](Rig& r) -> DVEquipment& { return r.kej; }, [](Rig& r) { return r.kej.ReadQuantized(); },
         [](Rig& r) { return Records(r.kej); }},
        {"KEJ1_0x4A_gets_values", Line::Dollar, 0, 0x4A, 0x42, [](Rig& r) -> DVEquipment& { return r.kej; },
         [](Rig& r) { return r.kej.ReadBoostThreshold(); }, [](Rig& r) { return Records(r.kej); }},
        {"KEJ1_0x4A_gets_the_sampling_mode", Line::Dollar, 0, 0x4A, 0x47,
         [](Rig& r) -> DVEquipment& { return r.kej; }, [](Rig& r) { return r.kej.ReadBoostThreshold(); },
         [](Rig& r) { return Records(r.kej); }},
        {"KEJ1_0x49_gets_the_threshold", Line::Dollar, 0, 0x49, 0x4A,
         [](Rig& r) -> DVEquipment& { return r.kej; },
         [](Rig& r) { return r.kej.ReadClock(r.kejClock, sizeof r.kejClock); },
         [](Rig& r) { return BytesOf(r.kejClock); }},
        {"KEJ1_0x48_gets_the_clock", Line::Dollar, 0, 0x48, 0x49,
         [](Rig& r) -> DVEquipment& { return r.kej; }, [](Rig& r) { return r.kej.ReadChannelParams(2); },
         [](Rig& r) { return Records(r.kej); }},
        {"SIJ1_quick_read_gets_the_relay_mode", Line::Board, 0x31, 0xEE, 0xED,
         [](Rig& r) -> DVEquipment& { return r.sij; }, [](Rig& r) { return r.sij.FastCall(); },
         [](Rig& r) { return BytesOf(r.sij.Records()) + BytesOf(r.sij.SwitchRecords()); }},
        // The loop's three reads: the alarm codes are no values, and the
        // values no switch statuses, whatever their count bytes say.
        {"SIJ1_values_get_the_alarm_codes", Line::Board, 0x31, 0x41, 0x44,
         [](Rig& r) -> DVEquipment& { return r.sij; }, [](Rig& r) { return r.sij.ReadQuantized(); },
         [](Rig& r) { return BytesOf(r.sij.Records()) + BytesOf(r.sij.SwitchRecords()); }},
        {"SIJ1_switches_get_the_values", Line::Board, 0x31, 0x43, 0x41,
         [](Rig& r) -> DVEquipment& { return r.sij; }, [](Rig& r) { return r.sij.ReadDigital(); },
         [](Rig& r) { return BytesOf(r.sij.Records()) + BytesOf(r.sij.SwitchRecords()); }},
        {"SIJ1_switches_get_the_alarm_codes", Line::Board, 0x31, 0x43, 0x44,
         [](Rig& r) -> DVEquipment& { return r.sij; }, [](Rig& r) { return r.sij.ReadDigital(); },
         [](Rig& r) { return BytesOf(r.sij.Records()) + BytesOf(r.sij.SwitchRecords()); }},
        // JOQ: the bitmaps are never the production number or the driver
        // text, nor one another.
        {"JOQ_control_results_get_the_communication_state", Line::Joq, 0, 0x28, 0x54,
         [](Rig& r) -> DVEquipment& { return r.joq; },
         [](Rig& r) { return r.joq.ReadControlResult(r.result, 32); },
         [](Rig& r) { return BytesOf(r.result); }},
        {"JOQ_communication_state_gets_the_control_results", Line::Joq, 0, 0x54, 0x28,
         [](Rig& r) -> DVEquipment& { return r.joq; },
         [](Rig& r) { return r.joq.ReadEquipState(r.result, sizeof r.result); },
         [](Rig& r) { return BytesOf(r.result); }},
        {"JOQ_communication_state_gets_the_production_number", Line::Joq, 0, 0x54, 0x2A,
         [](Rig& r) -> DVEquipment& { return r.joq; },
         [](Rig& r) { return r.joq.ReadEquipState(r.result, sizeof r.result); },
         [](Rig& r) { return BytesOf(r.result); }},
        {"JOQ_control_results_get_the_driver_text", Line::Joq, 0, 0x28, 0x29,
         [](Rig& r) -> DVEquipment& { return r.joq; },
         [](Rig& r) { return r.joq.ReadControlResult(r.result, 32); },
         [](Rig& r) { return BytesOf(r.result); }},
        {"SIJ1_relay_map_gets_the_quick_read", Line::Board, 0x31, 0xEB, 0xEE,
         [](Rig& r) -> DVEquipment& { return r.sij; }, [](Rig& r) { return r.sij.ReadChannelParams(20); },
         [](Rig& r) { return BytesOf(r.sij.RelayMasks) + char(r.sij.RelayRelationBits); }},
        {"WEF_board_date_and_time_gets_the_switching_block", Line::Board, 0x34, 0x4D, 0xE9,
         [](Rig& r) -> DVEquipment& { return r.ai; },
         [](Rig& r) { return r.ai.ReadDateTime(r.year, r.month, r.day, r.hour, r.minute, r.second); },
         [](Rig& r) {
             return std::to_string(r.year) + "-" + std::to_string(r.month) + "-" + std::to_string(r.second);
         }},
        {"WEF_board_switching_block_gets_the_date_and_time", Line::Board, 0x34, 0xE9, 0x4D,
         [](Rig& r) -> DVEquipment& { return r.ai; }, [](Rig& r) { return r.ai.ReadShiftConfig(r.shift); },
         [](Rig& r) { return BytesOf(r.shift); }},
        {"JOQ_configuration_gets_the_data_flag", Line::Joq, 0, 0x53, 0x2C,
         [](Rig& r) -> DVEquipment& { return r.joq; }, [](Rig& r) { return r.joq.ReadConfig(r.config); },
         [](Rig& r) { return std::to_string(r.config.address) + "/" + std::to_string(r.config.deviceBaud); }},
    };
    return cases;
}

class AnswerShapes : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { CommForgetOwed(); }
    void TearDown() override {
        CommForgetOwed();
        ui::resetHooks();
    }
};

TEST_P(AnswerShapes, AnotherCommandsFrameIsRefusedAndTheNextRequestWorks) {
    const Case& c = GetParam();
    zebtest::FastSleep fast(10);
    Rig rig;
    Prepare(rig, c);
    DVEquipment& device = c.device(rig);
    rig.open(device);

    const std::string before = c.state(rig);
    AnswerAs(rig, c);
    EXPECT_FALSE(c.read(rig));
    EXPECT_EQ(device.GetError(), err::AnswerMismatch);
    EXPECT_EQ(device.GetErrorText(), "应答长度与命令不符");
    EXPECT_EQ(c.state(rig), before) << "no value of the refused frame is taken";
    EXPECT_EQ(CommOwedAnswers(), 0u) << "the refused frame was this request's own answer";

    ASSERT_TRUE(c.read(rig)) << device.GetErrorText();
    EXPECT_EQ(CommOwedAnswers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(FixedAnswers, AnswerShapes, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A collector whose answer comes after the receive gave up: the answer is
// owed; the next request waits for it, the late answer pays the debt and is
// dropped (shown in the monitor as received), and the request then goes out
// and takes its own answer.
class LateAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        CommForgetOwed();
        StartCollector(rig);
        rig.open(qdl3);
    }
    void TearDown() override {
        rig.close();
        CommForgetOwed();
        ui::resetHooks();
    }

    Rig rig;
    std::unique_ptr<sim::TildeSim>& sim = rig.tilde;
    DVQDL3& qdl3 = rig.qdl3;
    std::vector<std::pair<char, std::string>>& log = rig.log;
};

TEST_F(LateAnswer, PaysItsDebtInTheNextRequestsWaitAndIsLoggedAsReceived) {
    // Real 100 ms steps: the time-out is 5 s; the collector answers 5.5 s
    // after the request.
    sim->setLateBy(std::chrono::milliseconds(5500));
    EXPECT_FALSE(qdl3.ReadQuantized());
    EXPECT_EQ(qdl3.GetError(), err::NoAnswer);
    EXPECT_EQ(qdl3.GetChannelRecord(0)->FloatAt(0), 0.0f);
    EXPECT_EQ(CommOwedAnswers(), 1u);

    // The collector is on time again; the next request is the raw read.
    sim->setLateBy(std::chrono::milliseconds(0));
    log.clear();
    ASSERT_TRUE(qdl3.ReadRaw()) << qdl3.GetErrorText();
    EXPECT_EQ(qdl3.GetChannelRecord(0)->FloatAt(1), 111.0f) << "the raw column holds the raw value";
    EXPECT_EQ(qdl3.GetChannelRecord(0)->FloatAt(0), 0.0f) << "the late measured answer went nowhere";
    EXPECT_EQ(CommOwedAnswers(), 0u);
    EXPECT_EQ(CommLedgerCounts().paid, 1u);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].first, 'R') << "the late answer is shown as received before the request";
    EXPECT_EQ(log[0].second.substr(0, 9), "~00019000");
    EXPECT_NE(log[0].second.find(sim::SimFloatHex(7.0f)), std::string::npos) << "the measured values";
    EXPECT_EQ(log[1].first, 'W');
    EXPECT_EQ(log[2].first, 'R');
}

TEST_F(LateAnswer, AnAnswerInTimeOwesNothing) {
    zebtest::FastSleep fast(10);
    ASSERT_TRUE(qdl3.ReadQuantized());
    EXPECT_EQ(CommOwedAnswers(), 0u);
    fast.reset();
    ASSERT_TRUE(qdl3.ReadRaw());
    // Only the receive's own waits: nothing waited before the request.
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].first, 'W');
}

TEST_F(LateAnswer, AReadStoppedByTheResetItemOwesItsAnswer) {
    zebtest::FastSleep fast(10);
    // The reset item takes the port while the read waits: the request is
    // out, and the device may still answer it.
    ui::hooks().waitForInput = [this](int, unsigned) {
        qdl3.DetachPort();
        return false;
    };
    // Silent for both reads: an answer that reached the port before the
    // receive's first wait would be taken without a wait to stop.
    sim->misbehave(sim::TildeSim::Fault::Silence, 2);
    EXPECT_FALSE(qdl3.ReadQuantized());
    EXPECT_EQ(CommOwedAnswers(), 1u);
    // Inside a probe that expects silence, too.
    CommForgetOwed();
    ASSERT_TRUE(qdl3.SetPort(rig.handle, 1));
    {
        const CommExpectSilence probe;
        EXPECT_FALSE(qdl3.ReadQuantized());
    }
    EXPECT_EQ(CommOwedAnswers(), 1u);
}

} // namespace
