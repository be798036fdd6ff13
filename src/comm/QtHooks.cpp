#include "comm/QtHooks.h"

#include "comm/Commview1.h"
#include "platform/ui_hooks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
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

bool QtWaitForInput(int fd, unsigned ms) {
    if (!IsUiThread()) return ui::WaitForInputOn(fd, ms);
    QCoreApplication::processEvents();
    if (ui::BytesWaitingOn(fd) > 0) return true;
    if (ms == 0) return false;
    // The window is served while the port is watched: the loop ends with the
    // first bytes or with the step.
    QEventLoop loop;
    bool input = false;
    QSocketNotifier notifier(static_cast<qintptr>(fd), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        if (ui::BytesWaitingOn(fd) > 0) {
            input = true;
            loop.quit();
        } else {
            // Readable without bytes: a hang-up stays readable, and watching
            // on would wake this loop without end. The step is waited out.
            notifier.setEnabled(false);
        }
    });
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(ms));
    loop.exec();
    return input || ui::BytesWaitingOn(fd) > 0;
}

void InstallQtHooks() {
    auto& h = ui::hooks();
    h.processMessages = [] {
        // A worker never dispatches window events.
        if (IsUiThread()) QCoreApplication::processEvents();
    };
    h.delayWithMessages = [](unsigned ms) { QtDelayWithMessages(ms); };
    h.waitForInput = [](int fd, unsigned ms) { return QtWaitForInput(fd, ms); };
    h.commViewLog = [](std::uint32_t length, const std::uint8_t* bytes, char direction) {
        CommViewFeed(length, bytes, direction);
    };
}
