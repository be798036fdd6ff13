// Shared bits of the GUX page tests.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace guxtest {

// The one application object of the test executable (offscreen platform).
inline void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_pages";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

// Dispatches events until pred holds or the deadline passes.
template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs step every few milliseconds (on a timer owned by owner) while a
// handler's own loop runs; step returns false when it is done.
inline void drive(QObject* owner, std::function<bool()> step) {
    auto* t = new QTimer(owner);
    t->setInterval(3);
    QObject::connect(t, &QTimer::timeout, t, [t, step] {
        if (!step()) t->stop();
    });
    t->start();
}

} // namespace guxtest
