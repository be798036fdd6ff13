// The GUX sampling worker on its own: one pass per tick, hand-over of pass
// numbers, outcomes and logged frames to the user-interface thread, and the
// signal table shared under its lock. These run under ThreadSanitizer in CI.
#include "app/DllTestMain.h"
#include "pages/ZRUSampleThread.h"
#include "platform/ui_hooks.h"
#include "support/QtApp.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "devices/Config_ZRU.h"

namespace {

const char* const TwoEquipConfig = "[GUXID]\n12\n[COM]\n1 S 9600 N 8 1\n[EQUIP]\n"
                                   "1 3 1 4 5.0 泵房\n1 4 2 3 5.0 Room2\n";

class GuxSamplingThread : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(ZRUConfig.LoadText(TwoEquipConfig));
        ASSERT_EQ(ZRUConfig.SignalTotal(), 7);
        PollTick = 0;
        PollCount = 0;
        PollSuccessCount = 0;
        PollFailCount = 0;
    }
    void TearDown() override {
        ZRUConfig.Clear();
        ui::resetHooks();
    }
    QObject context;
};

TEST_F(GuxSamplingThread, OnePassPerTickWithOutcomesHandedToTheUiThread) {
    std::vector<int> started;
    std::vector<std::pair<bool, int>> ended;
    std::vector<std::string> texts;
    bool finished = false;
    bool allOnUiThread = true;
    const QThread* ui = QThread::currentThread();
    int passNo = 0;
    ZRUSampleThread worker(&context,
                           {[&](int n) {
                                allOnUiThread &= QThread::currentThread() == ui;
                                started.push_back(n);
                            },
                            [&](bool ok, int count, const std::string& text) {
                                allOnUiThread &= QThread::currentThread() == ui;
                                ended.emplace_back(ok, count);
                                texts.push_back(text);
                            },
                            {},
                            [&] { finished = true; }},
                           [&](std::string& error) {
                               // Every other pass fails, as a silent piece of equipment would.
                               if (++passNo % 2 == 0) {
                                   error = "no answer";
                                   return false;
                               }
                               return true;
                           });
    PollTick = 1;
    worker.start();
    EXPECT_EQ(ZRUSampleRunning.load(), 1);
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }));
    // No further pass without a tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    QCoreApplication::processEvents();
    EXPECT_EQ(PollCount.load(), 1);
    for (int k = 0; k < 3; ++k) {
        PollTick = 1;
        worker.notifyTick();
        ASSERT_TRUE(waitUntil([&] { return ended.size() == static_cast<size_t>(k + 2); }));
    }
    worker.withdraw();
    ASSERT_TRUE(waitUntil([&] { return ZRUSampleRunning.load() == 0; }));
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(allOnUiThread);
    EXPECT_EQ(started, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ended, (std::vector<std::pair<bool, int>>{{true, 1}, {false, 1}, {true, 2}, {false, 2}}));
    EXPECT_EQ(texts[1], "no answer");
    EXPECT_EQ(PollSuccessCount.load(), 2);
    EXPECT_EQ(PollFailCount.load(), 2);
}

TEST_F(GuxSamplingThread, WithdrawDuringAPassLetsThePassFinish) {
    std::atomic<bool> inPass{false}, release{false};
    bool ended = false;
    ZRUSampleThread worker(&context, {{}, [&](bool, int, const std::string&) { ended = true; }, {}, {}},
                           [&](std::string&) {
                               inPass = true;
                               while (!release)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               return true;
                           });
    PollTick = 1;
    worker.start();
    ASSERT_TRUE(waitUntil([&] { return inPass.load(); }));
    worker.withdraw();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ZRUSampleRunning.load(), 1) << "the worker must not end inside a pass";
    // A tick taken now must not start a second pass after the withdrawal.
    PollTick = 1;
    release = true;
    ASSERT_TRUE(waitUntil([&] { return ZRUSampleRunning.load() == 0; }));
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(PollCount.load(), 1);
}

namespace {

// What the worker below writes for signal s in round r: an analogue value
// written(r, s), then, into the same record, a switch value 0xAB000000 |
// written(r, s). Kind and value bytes of one record must always belong to
// the same write; a read that took the kind of one write and the bytes of
// another (a record read or written outside the table lock) breaks this.
// The number written for signal s in round r. A worker left alone by a
// starved reader can run through hundreds of thousands of rounds: the count
// wraps, so that it stays an exact float and below the switch value's 0xAB.
std::uint32_t written(int round, int s) {
    return static_cast<std::uint32_t>(round % 100000) * 100u + static_cast<std::uint32_t>(s);
}

bool consistent(const ZRUSignalSnapshot& snap, int s) {
    if (snap.state == 0) return true; // not written yet
    if (snap.kind == 0) {
        float f;
        std::memcpy(&f, snap.value, 4);
        const auto n = static_cast<long>(f);
        return f >= 0 && static_cast<float>(n) == f && n % 100 == s;
    }
    std::uint32_t u;
    std::memcpy(&u, snap.value, 4);
    return snap.kind == 1 && (u >> 24) == 0xABu && (u & 0xFFFFFFu) % 100 == static_cast<unsigned>(s);
}

} // namespace

TEST_F(GuxSamplingThread, SignalTableSharedUnderItsLock) {
    constexpr int Passes = 5;
    // The worker writes every record over and over, each pass until the
    // user-interface thread has read the table a good many times meanwhile,
    // as the list refresh reads and marks it.
    std::atomic<int> reads{0};
    std::atomic<int> lastRound{-1};
    ZRUSampleThread worker(&context, {}, [&](std::string&) {
        const int readsBefore = reads.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int round = lastRound.load() + 1;
        for (; reads.load() < readsBefore + 200 && std::chrono::steady_clock::now() < deadline; ++round)
            for (std::int32_t s = 0; s < ZRUConfig.SignalTotal(); ++s) {
                const float v = static_cast<float>(written(round, s));
                ZRUSignalCallback(s, &v, 0);
                const std::uint32_t sw = 0xAB000000u | written(round, s);
                ZRUSignalCallback(16384 + s, &sw, 0);
            }
        lastRound = round - 1;
        return true;
    });
    int torn = 0, freshSeen = 0;
    for (int k = 0; k < Passes; ++k) {
        PollTick = 1;
        if (k == 0)
            worker.start();
        else
            worker.notifyTick();
        while (PollSuccessCount.load() < k + 1) {
            for (int s = 0; s < ZRUConfig.SignalTotal(); ++s) {
                ZRUSignalSnapshot snap;
                ASSERT_TRUE(ZRUTakeSignal(s, snap, true));
                ++reads;
                if (!consistent(snap, s)) ++torn;
                if (snap.state == 2) ++freshSeen;
            }
            QCoreApplication::processEvents();
        }
    }
    worker.withdraw();
    ASSERT_TRUE(waitUntil([&] { return ZRUSampleRunning.load() == 0; }));
    worker.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "a record read mixed two writes";
    EXPECT_GT(freshSeen, 0) << "the reads ran while the worker wrote";
    // Every record ends with the last write of the last round, marked fresh
    // (nothing read it since) and then shown by the read that marks it.
    const int last = lastRound.load();
    for (int s = 0; s < ZRUConfig.SignalTotal(); ++s) {
        ZRUSignalSnapshot snap;
        ASSERT_TRUE(ZRUTakeSignal(s, snap, true));
        EXPECT_EQ(snap.kind, 1u);
        std::uint32_t u;
        std::memcpy(&u, snap.value, 4);
        EXPECT_EQ(u, 0xAB000000u | written(last, s));
        ASSERT_TRUE(ZRUTakeSignal(s, snap, false));
        EXPECT_EQ(snap.state, 1) << "the marking read keeps the value as shown";
    }
    // Indexes outside the table are refused on read and ignored on write.
    ZRUSignalSnapshot snap;
    EXPECT_FALSE(ZRUTakeSignal(7, snap, false));
    EXPECT_FALSE(ZRUTakeSignal(-1, snap, false));
    const float v = 1.0f;
    EXPECT_TRUE(ZRUSignalCallback(7, &v, 0));
    EXPECT_TRUE(ZRUSignalCallback(16384 + 99, &v, 0));
    EXPECT_FALSE(ZRUTakeSignal(7, snap, false));
}

TEST_F(GuxSamplingThread, FramesLoggedByTheWorkerReachTheMonitorOnTheUiThread) {
    std::vector<std::pair<std::string, char>> logged;
    bool allOnUiThread = true;
    const QThread* ui = QThread::currentThread();
    ui::hooks().commViewLog = [&](std::uint32_t n, const std::uint8_t* b, char d) {
        allOnUiThread &= QThread::currentThread() == ui;
        logged.emplace_back(std::string(reinterpret_cast<const char*>(b), n), d);
    };
    ZRUSampleThread worker(&context, {}, [&](std::string&) {
        CommViewLog(3, "\x7e\x05\x00", 'W');
        CommViewLog(2, "ok", 'R');
        return true;
    });
    PollTick = 1;
    worker.start();
    // The user-interface thread's own frames still go straight through.
    CommViewLog(1, "u", 'W');
    ASSERT_TRUE(waitUntil([&] { return PollSuccessCount.load() == 1; }));
    worker.withdraw();
    ASSERT_TRUE(waitUntil([&] { return ZRUSampleRunning.load() == 0; }));
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(allOnUiThread);
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], (std::pair<std::string, char>{"u", 'W'}));
    EXPECT_EQ(logged[1], (std::pair<std::string, char>{std::string("\x7e\x05\x00", 3), 'W'}));
    EXPECT_EQ(logged[2], (std::pair<std::string, char>{"ok", 'R'}));
    // After the join the original hook is back in place.
    logged.clear();
    CommViewLog(1, "x", 'R');
    EXPECT_EQ(logged.size(), 1u);
}

} // namespace
