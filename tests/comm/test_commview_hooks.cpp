// The Qt hooks behind ProcessMessages and DelayWithMessages.
#include "comm/QtHooks.h"
#include "platform/ui_hooks.h"
#include "support/QtApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(QtHooks, DelayKeepsDispatchingOnTheUiThread) {
    ensureQtApp();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QElapsedTimer clock;
    clock.start();
    DelayWithMessages(300);
    const auto elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 295);
    // Not a sleep followed by one dispatch: the timer ran during the wait.
    EXPECT_GE(ticks, 2);
}

TEST(QtHooks, ProcessMessagesDeliversPostedEventsAndReturns) {
    ensureQtApp();
    bool delivered = false;
    QTimer::singleShot(0, [&] { delivered = true; });
    ProcessMessages();
    EXPECT_TRUE(delivered);
    // Nothing is pending now: a dispatch that waited for events would never
    // return.
    ProcessMessages();
}

TEST(QtHooks, WorkersOnlySleep) {
    ensureQtApp();
    std::atomic<bool> delivered{false};
    QTimer::singleShot(0, qApp, [&] { delivered = true; });
    std::atomic<long long> slept{0};
    std::thread worker([&] {
        ProcessMessages(); // must not dispatch the user-interface thread's events
        QElapsedTimer clock;
        clock.start();
        DelayWithMessages(50);
        slept = clock.elapsed();
    });
    worker.join();
    EXPECT_FALSE(delivered);
    EXPECT_GE(slept.load(), 49);
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered);
}

} // namespace
