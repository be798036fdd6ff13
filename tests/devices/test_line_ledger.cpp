// The ledger of owed answers as a rule of the line: a late answer pays its
// debt and is never another request's answer, however late; a whole answer
// refused with nothing owed costs no wait; debts end at their bound; every
// receive ends within its time-out whatever the line carries; the plain write
// owes and waits for nothing. A pseudo-terminal with a simulated collector;
// where a test shortens the clock, every input wait of the receive is a tenth
// of its step, and the device's lateness is counted in the same time-outs.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/QDL3.h"
#include "platform/ui_hooks.h"
#include "sim/TildeSim.h"
#include "support/PtyPair.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The "~" time-out on the shortened clock: 50 steps of 10 ms.
constexpr auto ShortTimeOut = 500ms;

class LineLedger : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<sim::TildeSim>(pty.deviceFd());
        sim->installCollector();
        sim->editCollector([](sim::TildeSim::Collector& m) {
            for (int i = 0; i < m.Channels; ++i) {
                m.values[i] = 7.0f;
                m.raw[i] = 111.0f;
            }
        });
        sim->start();
        handle = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
        ASSERT_TRUE(qdl3.SetPort(handle, 1));
        ui::hooks().commViewLog = [this](std::uint32_t n, const std::uint8_t* b, char d) {
            std::lock_guard lock(logMutex);
            log.emplace_back(d, std::string(reinterpret_cast<const char*>(b), n));
            if (d == 'W') waitsBeforeWrite.push_back(waits);
        };
    }
    void TearDown() override {
        stopNoise();
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        sim->stop();
        CommForgetOwed();
        ui::resetHooks();
    }

    // Every input wait a tenth of its step, counted.
    void ShortenTheClock() {
        ui::hooks().waitForInput = [this](int fd, unsigned ms) {
            ++waits;
            return ui::WaitForInputOn(fd, ms / 10);
        };
    }
    // Counted, at their real length.
    void CountWaits() {
        ui::hooks().waitForInput = [this](int fd, unsigned ms) {
            ++waits;
            return ui::WaitForInputOn(fd, ms);
        };
    }

    // Another talker: `bytes` every 0.2 to 0.4 s.
    void StartNoise(std::string bytes) {
        noise = std::thread([this, bytes] {
            std::mt19937 random(55);
            std::uniform_int_distribution<int> gap(200, 400);
            while (!noiseStop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
                if (!noiseStop) sim->sendRaw(bytes);
            }
        });
    }
    void stopNoise() {
        noiseStop = true;
        if (noise.joinable()) noise.join();
    }

    // The measured value of channel 1 after a quantized read, the raw value
    // after a raw read: each command's own.
    float measured() { return qdl3.GetChannelRecord(0)->FloatAt(0); }
    float raw() { return qdl3.GetChannelRecord(0)->FloatAt(1); }

    zebtest::PtyPair pty;
    std::unique_ptr<sim::TildeSim> sim;
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    DVQDL3 qdl3;
    std::thread noise;
    std::atomic<bool> noiseStop{false};
    std::atomic<int> waits{0};
    std::mutex logMutex;
    std::vector<std::pair<char, std::string>> log;
    std::vector<int> waitsBeforeWrite; // the input waits so far at each request
};

// ---- late answers ------------------------------------------------------------------

class LateBy : public LineLedger, public ::testing::WithParamInterface<double> {};

// The collector answers a quantized read `factor` time-outs after it came
// (just past the give-up, however long a loaded machine made the time-out,
// then the rest), and every later request in its turn. Raw and quantized
// reads alternate at once after it: every read that succeeds shows its own
// command's values, and both succeed again within a few requests.
TEST_P(LateBy, ALateAnswerIsNeverAnotherCommandsAnswer) {
    ShortenTheClock();
    const double factor = GetParam();
    const auto pastGiveUp =
        std::chrono::milliseconds(static_cast<int>((factor - 1.0) * ShortTimeOut.count()));
    sim->answerOnceGivenUp([] { return static_cast<long>(CommLedgerCounts().owed); }, pastGiveUp);
    EXPECT_FALSE(qdl3.ReadQuantized());
    EXPECT_EQ(qdl3.GetError(), err::NoAnswer);
    sim->answerOnceGivenUp({});
    EXPECT_EQ(CommOwedAnswers(), 1u);

    int rawOk = 0, measuredOk = 0, requests = 0;
    for (; requests < 12 && (rawOk == 0 || measuredOk < 2); ++requests) {
        if (requests % 2 == 0) {
            if (qdl3.ReadRaw()) {
                ++rawOk;
                EXPECT_EQ(raw(), 111.0f) << "request " << requests << ": a raw read showed another answer";
            }
        } else if (qdl3.ReadQuantized()) {
            ++measuredOk;
            EXPECT_EQ(measured(), 7.0f)
                << "request " << requests << ": a quantized read showed another answer";
        }
    }
    EXPECT_GE(rawOk, 1);
    EXPECT_GE(measuredOk, 2);
    EXPECT_LE(requests, 8) << "the reads answer again within a few requests";
    const LedgerCounts counts = CommLedgerCounts();
    EXPECT_EQ(counts.paid, 1u) << "the late answer paid its debt";
}

INSTANTIATE_TEST_SUITE_P(TimeOuts, LateBy, ::testing::Values(1.2, 2.0, 3.0), [](const auto& info) {
    return "x" + std::to_string(static_cast<int>(info.param * 10));
});

// A collector silent for two reads, then back: the next read goes out once
// the answers owed for the silent ones have expired, and takes its own; the
// reads after it go out at once.
TEST_F(LineLedger, ADeviceDeadThenBackShowsValuesAgainWithinAFewRequests) {
    ShortenTheClock();
    sim->misbehave(sim::TildeSim::Fault::Silence, 2);
    EXPECT_FALSE(qdl3.ReadQuantized());
    EXPECT_FALSE(qdl3.ReadQuantized());
    EXPECT_EQ(CommLedgerCounts().owed, 2u);
    ASSERT_TRUE(qdl3.ReadRaw()) << qdl3.GetErrorText();
    EXPECT_EQ(raw(), 111.0f);
    EXPECT_EQ(CommLedgerCounts().expired, 2u);
    EXPECT_EQ(CommLedgerCounts().paid, 0u);
    const int before = waits;
    ASSERT_TRUE(qdl3.ReadQuantized()) << qdl3.GetErrorText();
    EXPECT_EQ(measured(), 7.0f);
    std::lock_guard lock(logMutex);
    EXPECT_EQ(waitsBeforeWrite.back(), before) << "nothing owed: the request went out at once";
}

// ---- refused answers and noise -------------------------------------------------------

// An answer that came whole and was refused was the request's own: nothing
// is owed, and the next request goes out before any wait.
TEST_F(LineLedger, AWholeRefusedAnswerWithNothingOwedCostsNoWait) {
    CountWaits();
    for (const auto fault : {sim::TildeSim::Fault::BadChecksum, sim::TildeSim::Fault::TwoStrayBytes,
                             sim::TildeSim::Fault::OtherAddress}) {
        sim->misbehave(fault);
        EXPECT_FALSE(qdl3.ReadQuantized());
        EXPECT_EQ(CommOwedAnswers(), 0u);
        const int before = waits;
        {
            std::lock_guard lock(logMutex);
            waitsBeforeWrite.clear();
        }
        ASSERT_TRUE(qdl3.ReadQuantized()) << qdl3.GetErrorText();
        std::lock_guard lock(logMutex);
        ASSERT_EQ(waitsBeforeWrite.size(), 1u);
        EXPECT_EQ(waitsBeforeWrite[0], before) << "nothing waited before the request";
    }
}

// Two noise bytes every 0.2 to 0.4 s and a collector answering in 0.2 s:
// a read that catches noise is refused and costs nothing more; every request
// goes out before any wait, and the reads that miss the noise succeed.
TEST_F(LineLedger, NoiseCostsNoWaitAndTheOtherReadsSucceed) {
    CountWaits();
    sim->setLateBy(200ms);
    StartNoise("\xA5Z");
    int ok = 0;
    constexpr int Reads = 15;
    for (int i = 0; i < Reads; ++i) {
        {
            std::lock_guard lock(logMutex);
            waitsBeforeWrite.clear();
        }
        const int before = waits;
        if (qdl3.ReadQuantized()) {
            ++ok;
            EXPECT_EQ(measured(), 7.0f);
        }
        std::lock_guard lock(logMutex);
        ASSERT_EQ(waitsBeforeWrite.size(), 1u);
        EXPECT_EQ(waitsBeforeWrite[0], before) << "read " << i << ": something waited before the request";
    }
    stopNoise();
    EXPECT_GE(ok, Reads / 3) << "the reads that missed the noise succeed";
}

// ---- every receive ends ---------------------------------------------------------------

struct LineCarries {
    const char* name;
    std::string bytes;
};

void PrintTo(const LineCarries& c, std::ostream* os) {
    *os << c.name;
}

class WhatTheLineCarries : public LineLedger, public ::testing::WithParamInterface<LineCarries> {};

// A silent collector on a line that carries bare line ends, noise bytes or
// a trickle every 0.2 to 0.4 s: every read ends at its time-out.
TEST_P(WhatTheLineCarries, EveryReadEndsAtItsTimeOut) {
    ShortenTheClock();
    sim->misbehave(sim::TildeSim::Fault::Silence, 100);
    StartNoise(GetParam().bytes);
    for (int i = 0; i < 3; ++i) {
        auto read = std::async(std::launch::async, [this] { return qdl3.ReadQuantized(); });
        // The time-out is 5 s at the most (a trickle's bytes at the line's
        // pace on top); generous for a loaded machine.
        if (read.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "read " << i << " did not end at its time-out";
            stopNoise();
        }
        EXPECT_FALSE(read.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, WhatTheLineCarries,
                         ::testing::Values(LineCarries{"CrLf", "\r\n"}, LineCarries{"LineFeeds", "\n\n"},
                                           LineCarries{"Trickle", "7"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the ledger itself ----------------------------------------------------------------

TEST_F(LineLedger, DebtsExpireAtTheirBoundAndNoMoreThanFourAreKept) {
    const auto start = Clock::now();
    for (int i = 0; i < 6; ++i)
        CommOweAnswer(handle, TextLineAnswer, 1000);
    EXPECT_EQ(CommOwedAnswers(), MaxOwed);
    EXPECT_EQ(CommLedgerCounts().expired, 2u) << "the oldest beyond the count went";
    while (CommOwedAnswers() > 0 && Clock::now() - start < 30s)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(CommOwedAnswers(), 0u);
    EXPECT_GE(Clock::now() - start, 1000ms * OwedLifeTimeouts) << "no debt ends before its bound";
}

// The terminal's write: at once, in order, nothing read or dropped, the
// debts left as they were.
TEST_F(LineLedger, ThePlainWriteOwesAndWaitsForNothing) {
    CountWaits();
    CommOweAnswer(handle, TextLineAnswer, 5000);
    sim->sendRaw("~late\r");
    std::this_thread::sleep_for(100ms);
    for (const char* key : {"a", "b", "c"}) {
        win::DWORD written = 0;
        ASSERT_TRUE(CommWriteFile(handle, key, 1, &written, nullptr));
        EXPECT_EQ(written, 1u);
    }
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(CommOwedAnswers(), 1u);
    win::COMSTAT stat{};
    ASSERT_TRUE(CommClearCommError(handle, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 6u) << "nothing of what came was read";
}

// The test builds' check: a receive that takes an answer while the line
// still owes one (here a debt that arose under it, which no frame can pay)
// fails the running test.
TEST_F(LineLedger, AnAnswerTakenWhileOneIsOwedFailsTheTest) {
    ui::hooks().commViewLog = [this](std::uint32_t, const std::uint8_t*, char d) {
        if (d == 'W') CommOweAnswer(handle, LineAnswer{'\0', 100000, nullptr}, 5000);
    };
    EXPECT_NONFATAL_FAILURE(qdl3.ReadQuantized(), "still owed");
    CommForgetOwed();
}

} // namespace
