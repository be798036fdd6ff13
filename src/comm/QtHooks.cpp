#include "comm/QtHooks.h"

#include "comm/Commview1.h"
#include "platform/ui_hooks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <thread>

bool IsUiThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void QtDelayWithMessages(unsigned ms) {
    if (!IsUiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QCoreApplication::processEvents();
    if (ms == 0) return;
    // A nested loop rather than a sleep: the window repaints and the user's
    // clicks (the stop button, the reset item) are handled during the wait.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(ms));
    loop.exec();
}

void InstallQtHooks() {
    auto& h = ui::hooks();
    h.processMessages = [] {
        // A worker never dispatches window events.
        if (IsUiThread()) QCoreApplication::processEvents();
    };
    h.delayWithMessages = [](unsigned ms) { QtDelayWithMessages(ms); };
    h.commViewLog = [](std::uint32_t length, const std::uint8_t* bytes, char direction) {
        CommViewFeed(length, bytes, direction);
    };
}
