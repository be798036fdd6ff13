// The "~" engine takes an answer the moment it arrives, over a pseudo-terminal
// and over the network link alike: its wait steps end with the first bytes,
// while a silent device is still given up after its full count of steps.
#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "devices/DVEquipment.h"
#include "platform/ui_hooks.h"
#include "sim/TildeSim.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using sim::TildeSim;

namespace {

// One way to the device: a pseudo-terminal, or a loopback socket as the
// network serial port.
struct Line {
    virtual ~Line() = default;
    virtual win::HANDLE open() = 0;
    virtual TildeSim& device() = 0;
};

struct PtyLine final : Line {
    zebtest::PtyPair pty;
    TildeSim sim{pty.deviceFd()};
    win::HANDLE h = win::INVALID_HANDLE_VALUE;
    PtyLine() { sim.start(); }
    ~PtyLine() override {
        if (h != win::INVALID_HANDLE_VALUE) CommCloseHandle(h);
        sim.stop();
    }
    win::HANDLE open() override { return h = OpenCommPort(pty.comName(), "9600,N,8,1", 0); }
    TildeSim& device() override { return sim; }
};

struct NetLine final : Line {
    zebtest::LoopbackPeer peer;
    std::unique_ptr<TildeSim> sim;
    win::SOCKET socket = win::INVALID_SOCKET;
    NetLine() {
        NetFramed = 0;
        socket = NetPortConnect(peer.address());
        if (socket == win::INVALID_SOCKET || !peer.accept(std::chrono::seconds(5))) return;
        channelHost().setCommHandle(socket);
        NetConnected = 1;
        sim = std::make_unique<TildeSim>(peer.connectionFd());
        sim->start();
    }
    ~NetLine() override {
        if (sim) sim->stop();
        NetConnected = 0;
        channelHost().setCommHandle(0);
        NetPortClose(socket);
        NetFramed = 1;
    }
    win::HANDLE open() override {
        return sim ? OpenCommPort("COM1", "9600,N,8,1", 0) : win::INVALID_HANDLE_VALUE;
    }
    TildeSim& device() override { return *sim; }
};

std::unique_ptr<Line> makeLine(bool network) {
    if (network) return std::make_unique<NetLine>();
    return std::make_unique<PtyLine>();
}

// Counts the engine's waits and how many of them ran to the end of their step.
// Each wait lasts stepMs on the real clock, whatever the engine asks for.
struct WaitRecorder {
    unsigned stepMs;
    int waits = 0;
    int wholeSteps = 0;
    explicit WaitRecorder(unsigned step) : stepMs(step) {
        ui::hooks().waitForInput = [this](int fd, unsigned) {
            ++waits;
            const bool input = ui::WaitForInputOn(fd, stepMs);
            if (!input) ++wholeSteps;
            return input;
        };
    }
    ~WaitRecorder() { ui::resetHooks(); }
};

constexpr const char* Answer = "0140000007640000"; // 1.0 and 100.0

class InputWait : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(InputWait, AnAnswerIsTakenTheMomentItArrives) {
    auto line = makeLine(GetParam());
    const win::HANDLE h = line->open();
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    DVEquipment dev;
    ASSERT_TRUE(dev.SetPort(h, 1));

    struct Case {
        const char* what;
        std::size_t chunk; // 0: the whole answer at once
        int gapMs;
    };
    const Case cases[] = {
        {"an immediate answer", 0, 0},
        {"an answer in slow pieces", 3, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        line->device().on(0x61, [](auto&) { return TildeSim::Reply::Text(Answer); });
        if (c.chunk) {
            line->device().setChunking(c.chunk, std::chrono::milliseconds(c.gapMs));
            line->device().misbehave(TildeSim::Fault::SlowChunks);
        }
        // Steps of 20 s: one wait that ran to its end would be unmistakable.
        WaitRecorder rec(20000);
        ASSERT_TRUE(dev.SendCommand(0x61));
        const int length = dev.ReceiveFrame(DVEquipment::RecvBufferSize, DVEquipment::DefaultIdleTicks);
        EXPECT_EQ(length, 34);
        EXPECT_TRUE(dev.CheckAnswer(length, true));
        EXPECT_EQ(rec.wholeSteps, 0) << "every wait ended with bytes";
        if (c.chunk) {
            EXPECT_GT(rec.waits, 1) << "the pieces were awaited one by one";
        }
    }
}

TEST_P(InputWait, ASilentDeviceStillTakesItsFullCountOfSteps) {
    auto line = makeLine(GetParam());
    const win::HANDLE h = line->open();
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    DVEquipment dev;
    ASSERT_TRUE(dev.SetPort(h, 1));
    line->device().misbehave(TildeSim::Fault::Silence);
    WaitRecorder rec(2);
    ASSERT_TRUE(dev.SendCommand(0x61));
    const int length = dev.ReceiveFrame(DVEquipment::RecvBufferSize, DVEquipment::DefaultIdleTicks);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(dev.CheckAnswer(length, true));
    EXPECT_EQ(dev.GetError(), err::NoAnswer);
    EXPECT_EQ(rec.waits, 50);
    EXPECT_EQ(rec.wholeSteps, 50);
}

INSTANTIATE_TEST_SUITE_P(PtyAndNetwork, InputWait, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Network" : "Pty"; });
