// Start-up to a shown main window (application object, hooks, forms, show,
// first paint) and resident memory at rest, on the offscreen platform.
#include "app/DllTestMain.h"
#include "app/Startup.h"
#include "comm/QtHooks.h"

#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
long residentKb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return std::atol(line.mid(6).trimmed().constData());
    return -1;
}
} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer clock;
    clock.start();
    ZebApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    InstallQtHooks();
    CreateForms();
    MainForm->show();
    MainForm->FormShow();
    QCoreApplication::processEvents();
    const double startMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const long startKb = residentKb();
    // At rest: a second of the event loop with nothing to do.
    QElapsedTimer rest;
    rest.start();
    while (rest.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    std::printf("start-up to shown main window: %.1f ms\n", startMs);
    std::printf("resident memory after start-up: %.1f MB, at rest: %.1f MB\n", startKb / 1024.0,
                residentKb() / 1024.0);
    DestroyForms();
    return 0;
}
