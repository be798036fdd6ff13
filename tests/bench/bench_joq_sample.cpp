// The JOQ sampling loop at full size: option "过滤后所有数据" over 30 devices
// of 20 kept signals each (10 analogue, 10 switch: one data answer of 3000
// INFO characters, data flag 1, so every pass is the flag read, the data
// read and the acknowledge), one pass per 500 ms tick for 30 s
// (ZEB_BENCH_SECONDS overrides) against the simulated concentrator on a
// pseudo-terminal, with real waits and one device's signal list refreshed
// after every pass. Two runs of that length: the first reports the passes
// completed and the user-interface thread's processor time per pass (from
// its first request to the end of the refresh) and between the passes; the
// second, with a 10 ms probe timer on that thread (whose own wakes would
// count between the passes), its longest stall. The stall is given as the
// probe's largest lateness (which also holds the time a busy machine let
// the thread wait for a processor) and as the longest stretch the thread
// spent outside its event loop's waits (the tool's own share).
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/Page.h"
#include "app/RadioGroup.h"
#include "comm/QtHooks.h"
#include "devices/JOQ.h"
#include "pages/JOQPage.h"
#include "platform/ui_hooks.h"
#include "sim/JoqSim.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int Devices = 30;
constexpr int AnalogEach = 10;
constexpr int SwitchEach = 10;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The JOQ.CFG of the table: every device 10 kept analogue, then 10 kept
// switch signals.
std::string TableFile(int period) {
    std::string text = "[JOQ.CFG]\r\n" + std::to_string(Devices) + "\t" + std::to_string(period) + "\r\n";
    for (int d = 0; d < Devices; ++d) {
        text += std::to_string(d + 1) + "\t" + std::to_string(AnalogEach + SwitchEach) + "\tD" +
                std::to_string(d + 1) + "\r\n";
        for (int k = 0; k < AnalogEach + SwitchEach; ++k)
            text += (k < AnalogEach ? "0\t1\t-\r\n" : "1\t1\t-\r\n");
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtHooks();
    const char* env = std::getenv("ZEB_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 30;

    zebtest::TempDir work;
    zebtest::ScopedChdir chdir(work.path());
    zebtest::ScriptedDialogs dialogs;
    zebtest::PtyPair pty;
    sim::JoqSim concentrator(pty.deviceFd());
    concentrator.setAddress(1);
    std::vector<std::pair<std::uint8_t, std::uint16_t>> devices;
    for (int d = 0; d < Devices; ++d)
        devices.emplace_back(static_cast<std::uint8_t>(d + 1), AnalogEach + SwitchEach);
    concentrator.setEquipment(devices);
    for (int s = 0; s < Devices * (AnalogEach + SwitchEach); ++s) {
        const bool isSwitch = s % (AnalogEach + SwitchEach) >= AnalogEach;
        concentrator.setNibble(s, isSwitch ? 0x05 : 0x04);
        concentrator.setAnalog(s, 0.25f * static_cast<float>(s));
        concentrator.setSwitch(s, static_cast<std::uint8_t>(s));
    }
    concentrator.setDataFlag(1);
    concentrator.start();

    JOQDevice = new DVJOQ;
    RegisterPage("TabSheetJOQ", {.place = 8, .shown = false}, [](TMainForm& m) { return new TJOQPage(m); });
    auto* form = new TMainForm;
    form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
    form->CurrCfg->setCurrentText("9600,N,8,1");
    form->UnitNoBox->setValue(1);
    form->DelayBox->setText("500");
    auto* page = form->findChild<TJOQPage*>("TabSheetJOQ");
    form->PageControl1->setTabVisible(form->PageControl1->indexOf(page), true);
    form->ShowPage("TabSheetJOQ");
    form->show();
    dialogs.answerFile(work.write("JOQ.CFG", TableFile(5)));
    page->ItemJOQLoadEquip->trigger();
    page->JOQEquipList->setCurrentItem(page->JOQEquipList->topLevelItem(Devices / 2));
    page->JOQSampleRadioGroup->SetItemIndex(3);

    // A pass runs from its first request to the first time the thread blocks
    // after its outcome was counted.
    double passCpu = 0, passStart = -1;
    int passesTimed = 0;
    auto previousLog = ui::hooks().commViewLog;
    ui::hooks().commViewLog = [&](std::uint32_t length, const std::uint8_t* bytes, char direction) {
        if (direction == 'W' && passStart < 0) passStart = threadCpuSeconds();
        if (previousLog) previousLog(length, bytes, direction);
    };
    auto woke = std::chrono::steady_clock::now();
    double worstBusyMs = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                     [&] { woke = std::chrono::steady_clock::now(); });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (PollCount > 0)
            worstBusyMs = std::max(
                worstBusyMs,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - woke).count());
        if (passStart >= 0 && PollSuccessCount + PollFailCount == PollCount) {
            passCpu += threadCpuSeconds() - passStart;
            passStart = -1;
            ++passesTimed;
        }
    });

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double worstStallMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        worstStallMs =
            std::max(worstStallMs, std::chrono::duration<double, std::milli>(now - last).count() - 10.0);
        last = now;
    });

    // Runs the loop for the length of the run; the timer raises the button.
    auto run = [&] {
        QTimer::singleShot(seconds * 1000, page, [page] { page->JOQSample->click(); });
        page->JOQSample->click();
    };

    QTimer::singleShot(0, [&] {
        // The window's first paint is not the loop's.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        passCpu = 0;
        passesTimed = 0;
        const double cpu0 = threadCpuSeconds();
        const auto wall0 = Clock::now();
        run();
        const double cpu = threadCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        const int passes = PollCount;
        std::printf("JOQ sampling, option 3, %d devices x %d kept signals (3000 INFO characters), "
                    "500 ms period, %.1f s\n",
                    Devices, AnalogEach + SwitchEach, wall);
        std::printf("  passes completed:            %d (%d ok)\n", passes, PollSuccessCount.load());
        std::printf("  processor per pass:          %.2f ms (decode, list refresh, frames)\n",
                    passesTimed ? 1000.0 * passCpu / passesTimed : 0.0);
        std::printf("  processor between passes:    %.1f ms in all, %.3f%% of the wall time\n",
                    1000.0 * (cpu - passCpu), 100.0 * (cpu - passCpu) / wall);
        std::printf(
            "  selected device shows:       %s ... %s\n",
            page->JOQSignalListView->topLevelItem(0)->text(1).toUtf8().constData(),
            page->JOQSignalListView->topLevelItem(AnalogEach + SwitchEach - 1)->text(1).toUtf8().constData());

        last = Clock::now();
        probe.start();
        run();
        probe.stop();
        std::printf("  UI thread longest stall:     %.1f ms timer lateness (second run, %d passes)\n",
                    worstStallMs, PollCount.load());
        std::printf("  UI thread longest stretch outside its event loop's waits: %.1f ms (both runs)\n",
                    worstBusyMs);
        QCoreApplication::quit();
    });
    const int rc = app.exec();
    ui::hooks().commViewLog = previousLog;
    delete form;
    concentrator.stop();
    delete JOQDevice;
    JOQDevice = nullptr;
    return rc;
}
