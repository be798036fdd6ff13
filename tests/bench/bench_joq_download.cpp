// A driver download of 510 blocks (ZEB_BENCH_SECONDS ends it after that many
// seconds with the reset item) against the simulated concentrator on a
// pseudo-terminal with real waits (the 200 ms pause after every block
// included). Reports the total time, the time per block beyond the pause
// and the user-interface thread's longest stall, in two ways: the largest
// lateness of a 10 ms timer on that thread, which also holds the time the
// machine let the thread wait for a processor after its wait had ended, and
// the longest stretch the thread spent outside its event loop's waits (from
// waking to waiting again: the tool's own work, and anything it blocked in),
// which is the part the tool decides.
#include "app/DllTestMain.h"
#include "app/Page.h"
#include "comm/QtHooks.h"
#include "devices/JOQ.h"
#include "pages/JOQPage.h"
#include "sim/JoqSim.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtHooks();

    zebtest::TempDir work;
    zebtest::ScopedChdir chdir(work.path());
    zebtest::ScriptedDialogs dialogs;
    zebtest::PtyPair pty;
    sim::JoqSim concentrator(pty.deviceFd());
    concentrator.setAddress(1);
    concentrator.start();

    JOQDevice = new DVJOQ;
    RegisterPage("TabSheetJOQ", {.place = 8, .shown = false}, [](TMainForm& m) { return new TJOQPage(m); });
    auto* form = new TMainForm;
    form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
    form->CurrCfg->setCurrentText("9600,N,8,1");
    form->UnitNoBox->setValue(1);
    auto* page = form->findChild<TJOQPage*>("TabSheetJOQ");
    dialogs.answerFile(work.write("DRIVER.BIN", std::string(30000, 'd')));
    // A short run ends the download with the reset item (its question answered
    // Yes) and reports on the blocks stored so far.
    const int shortRun = qEnvironmentVariableIntValue("ZEB_BENCH_SECONDS");
    std::chrono::steady_clock::time_point resetAt{};
    if (shortRun > 0)
        QTimer::singleShot(shortRun * 1000, form, [form, &resetAt] {
            resetAt = std::chrono::steady_clock::now();
            form->ItemReset->trigger();
        });

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double worstStallMs = 0;
    Clock::time_point worstAt{}, start{};
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double late = std::chrono::duration<double, std::milli>(now - last).count() - 10.0;
        if (late > worstStallMs) {
            worstStallMs = late;
            worstAt = now;
        }
        last = now;
    });

    // Stretches outside the event loop's waits, while the download runs.
    bool measuring = false;
    Clock::time_point woke{};
    double worstBusyMs = 0;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { woke = Clock::now(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (measuring)
            worstBusyMs =
                std::max(worstBusyMs, std::chrono::duration<double, std::milli>(Clock::now() - woke).count());
    });

    QTimer::singleShot(0, [&] {
        last = Clock::now();
        probe.start();
        start = Clock::now();
        woke = start;
        measuring = true;
        page->JOQDownLoadFileBtn->click();
        const auto end = shortRun > 0 && resetAt != Clock::time_point{} ? resetAt : Clock::now();
        const double totalMs = std::chrono::duration<double, std::milli>(end - start).count();
        measuring = false;
        probe.stop();
        const auto blocks = concentrator.driverBlocks().size();
        std::printf("JOQ driver download: 30000-byte file, %zu blocks stored%s\n", blocks,
                    shortRun > 0 ? " (ended early by the reset item)" : "");
        std::printf("  total time:                %.1f s\n", totalMs / 1000.0);
        if (shortRun > 0)
            std::printf("  the handler returned %.1f s after the reset item\n",
                        std::chrono::duration<double>(Clock::now() - end).count());
        else
            std::printf("  per block beyond 200 ms:   %.1f ms\n",
                        blocks ? totalMs / static_cast<double>(blocks) - DVJOQ::DriverPauseMs : 0.0);
        std::printf("  UI thread longest stall:   %.1f ms, ending %.1f s after the click (timer lateness)\n",
                    worstStallMs, std::chrono::duration<double>(worstAt - start).count());
        std::printf("  UI thread longest stretch outside its event loop's waits: %.1f ms\n", worstBusyMs);
        QCoreApplication::quit();
    });
    const int rc = app.exec();
    delete form;
    concentrator.stop();
    delete JOQDevice;
    JOQDevice = nullptr;
    return rc;
}
