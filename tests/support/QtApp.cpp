/*
 * Starts one offscreen application per test process and lets tests run its event loop. ensureQtApp
 * builds the application once but installs the hooks on every call. waitUntil dispatches events in
 * 10 ms slices. driveModalLoop hands steps to a repeating timer that fires inside whatever loop is
 * running.
 */
#include "support/QtApp.h"

#include "app/Startup.h"
#include "comm/QtHooks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <clocale>
#include <cstdlib>

QApplication& ensureQtApp() {
    static QApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "zeb2000-test";
        static char* argv[] = {name, nullptr};
        auto* a = new ZebApplication(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        return a;
    }();
    InstallQtHooks();
    return *app;
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // pred is asked once more, so a condition met during the last slice still counts.
        if (timer.elapsed() > deadline.count()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void driveModalLoop(QObject* owner, std::function<bool()> step) {
    auto* t = new QTimer(owner);
    t->setInterval(3);
    QObject::connect(t, &QTimer::timeout, t, [t, step = std::move(step)] {
        if (!step()) t->stop();
    });
    t->start();
}
