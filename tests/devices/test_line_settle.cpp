// The line settle as a rule of the line: whatever the line carries after a
// failed answer, the settle ends within its bound, drops a slow late answer
// whole, and costs nothing once the device answers again. Real 100 ms steps
// on a pseudo-terminal with a simulated collector.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineSettle.h"
#include "devices/QDL3.h"
#include "platform/ui_hooks.h"
#include "sim/TildeSim.h"
#include "support/PtyPair.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class LineSettle : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<sim::TildeSim>(pty.deviceFd());
        sim->installCollector();
        sim->editCollector([](sim::TildeSim::Collector& m) {
            for (int i = 0; i < m.Channels; ++i)
                m.values[i] = 7.0f;
        });
        sim->start();
        handle = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
        ASSERT_TRUE(qdl3.SetPort(handle, 1));
    }
    void TearDown() override {
        stopNoise();
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        sim->stop();
        CommForgetUnsettled();
        ui::resetHooks();
    }

    // A refused answer marks the line at once (no 5 s time-out to wait).
    void FailOneRead() {
        sim->misbehave(sim::TildeSim::Fault::BadChecksum);
        ASSERT_FALSE(qdl3.ReadQuantized());
        ASSERT_EQ(qdl3.GetError(), err::BadChecksum);
        ASSERT_TRUE(CommLineUnsettled());
    }

    // Two bytes every `period` from another talker on the line. Line feeds:
    // no answer's end, and harmless ahead of an answer.
    void StartNoise(std::chrono::milliseconds period) {
        noise = std::thread([this, period] {
            while (!noiseStop)
                if (std::this_thread::sleep_for(period); !noiseStop) sim->sendRaw("\n\n");
        });
    }
    void stopNoise() {
        noiseStop = true;
        if (noise.joinable()) noise.join();
    }

    zebtest::PtyPair pty;
    std::unique_ptr<sim::TildeSim> sim;
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    DVQDL3 qdl3;
    std::thread noise;
    std::atomic<bool> noiseStop{false};
};

TEST_F(LineSettle, OnANoisyLineTheSettleEndsWithinItsBoundAndReadsKeepTheirPace) {
    StartNoise(200ms);
    FailOneRead();
    CommResetSettleCounts();
    const auto start = Clock::now();
    ASSERT_TRUE(qdl3.ReadQuantized()) << qdl3.GetErrorText();
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 3500ms) << "the noise must not stretch the settle past its bound";
    EXPECT_EQ(CommSettleCounts().settles, 1u);
    EXPECT_GT(CommSettleCounts().dropped, 0u) << "the noise heard meanwhile was dropped";
    EXPECT_FALSE(CommLineUnsettled());

    // The device answers again: every read goes out at once, no more settles.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(qdl3.ReadQuantized()) << qdl3.GetErrorText();
        EXPECT_EQ(qdl3.GetChannelRecord(0)->FloatAt(0), 7.0f);
    }
    EXPECT_EQ(CommSettleCounts().settles, 1u);
}

TEST_F(LineSettle, ASlowLateAnswerIsDroppedWholeBeforeTheNextRequest) {
    FailOneRead();
    // 310 bytes, one a millisecond, a CR last: the answer the device still
    // owed, arriving slower than any step.
    const std::string late = "~" + std::string(308, '7') + "\r";
    CommResetSettleCounts();
    sim->clearLog();
    // It starts once the next request is asked for (after its purge).
    std::thread slow([&] {
        const auto begin = Clock::now() + 100ms;
        for (std::size_t i = 0; i < late.size(); ++i) {
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(i));
            sim->sendRaw(late.substr(i, 1));
        }
    });
    const bool ok = qdl3.ReadRaw();
    slow.join();
    ASSERT_TRUE(ok) << qdl3.GetErrorText();
    EXPECT_EQ(CommSettleCounts().dropped, late.size()) << "nothing of the late answer is left";
    EXPECT_EQ(sim->requestCount(), 1u);
    // Nothing of it reached this read or waits for the next one.
    win::COMSTAT stat{};
    ASSERT_TRUE(CommClearCommError(handle, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
}

TEST_F(LineSettle, ASilentLineSettlesOnceAndAProbeExpectingSilenceNeverMarks) {
    {
        const CommExpectSilence probe;
        sim->misbehave(sim::TildeSim::Fault::BadChecksum);
        EXPECT_FALSE(qdl3.ReadQuantized());
    }
    EXPECT_FALSE(CommLineUnsettled()) << "a probe leaves the line as it was";
    FailOneRead();
    CommResetSettleCounts();
    const auto start = Clock::now();
    ASSERT_TRUE(qdl3.ReadQuantized());
    // The settle listened its time since the mark, and no longer.
    EXPECT_GE(Clock::now() - start, 1000ms);
    EXPECT_EQ(CommSettleCounts().settles, 1u);
    EXPECT_EQ(CommSettleCounts().dropped, 0u);
}

TEST_F(LineSettle, TheResetItemEndsTheSettleAndNothingIsSent) {
    FailOneRead();
    sim->clearLog();
    // The reset item, chosen while the settle listens.
    ui::hooks().waitForInput = [](int, unsigned) {
        CommStopSettle();
        return false;
    };
    EXPECT_FALSE(qdl3.ReadRaw());
    EXPECT_EQ(qdl3.GetError(), err::SendFailed);
    EXPECT_EQ(sim->requestCount(), 0u);
    EXPECT_TRUE(CommLineUnsettled()) << "the next request settles in its turn";
}

// The test builds' check at the lowest write: bytes written on a marked line
// past the channel functions fail the test that wrote them.
TEST_F(LineSettle, ARequestWrittenPastTheSettleFailsTheTest) {
    FailOneRead();
    const char request[] = "~000190610000FDB1\r";
    win::DWORD written = 0;
    EXPECT_NONFATAL_FAILURE(win::WriteFile(handle, request, sizeof request - 1, &written, nullptr),
                            "before it settled");
    CommForgetUnsettled();
}

} // namespace
