// The WEF page polling an AI board (13 channels) at a 500 ms period for 30 s (ZEB_BENCH_SECONDS
// overrides) against the simulated board on a pseudo-terminal, through the real page
// and its loop button. Measured on the user-interface thread (the simulator
// runs on its own): processor time of each pass (from the request written
// to the next request, the grid written included) split into the exchange
// and the rest, processor time between ticks, and the longest stall of the
// event loop (a 10 ms probe timer's largest lateness).
#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/RadioGroup.h"
#include "devices/WEF1.h"
#include "pages/WEFPage.h"
#include "platform/ui_hooks.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main() {
    ensureQtApp();
    zebtest::ScriptedDialogs dialogs;
    zebtest::PtyPair pty;
    sim::TildeSim line(pty.deviceFd());
    sim::WEFBoardSim boards(line);
    sim::WEFBoardSim::Board ai;
    ai.address = 1;
    ai.code = 0x34;
    for (int i = 0; i < 13; ++i)
        ai.analog[static_cast<std::size_t>(i)].value = 1.5f * static_cast<float>(i);
    boards.add(ai);
    line.start();

    RegisterWEFPage();
    TMainForm form;
    auto* page = form.findChild<TWEFPage*>("TabSheetWEF");
    if (!page) return 1;
    form.PageControl1->setTabVisible(form.PageControl1->indexOf(page), true);
    form.show();
    form.ShowPage("TabSheetWEF");
    form.CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
    page->WEFBoardType->SetItemIndex(wefkind::AI);
    form.UnitNoBox->setValue(1);
    form.DelayBox->setText("500");

    // Each request written ('W') and answer read ('R'), with the thread's
    // processor time then; the pass ends at the dispatch that follows the
    // read (the grid written by then).
    double exchangeCpu = 0, passCpu = 0, atW = -1;
    int exchanges = 0, passesMeasured = 0;
    auto previous = ui::hooks().commViewLog;
    ui::hooks().commViewLog = [&](std::uint32_t n, const std::uint8_t* b, char d) {
        const double now = cpuSeconds();
        if (d == 'W') atW = now;
        if (d == 'R' && atW >= 0) {
            exchangeCpu += now - atW;
            ++exchanges;
            const double start = atW;
            QTimer::singleShot(0, page, [&, start] {
                passCpu += cpuSeconds() - start;
                ++passesMeasured;
            });
        }
        if (previous) previous(n, b, d);
    };

    // The event loop's longest stall while the loop runs.
    QElapsedTimer probeClock;
    qint64 lastProbe = 0, longestStall = 0, longestAt = 0, longestAfterFirstSecond = 0;
    int stallsOver20 = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.elapsed();
        const qint64 late = now - lastProbe - 10;
        if (late > 20) ++stallsOver20;
        if (now > 1000) longestAfterFirstSecond = std::max(longestAfterFirstSecond, late);
        if (late > longestStall) {
            longestStall = late;
            longestAt = now;
        }
        lastProbe = now;
    });

    const int seconds = qEnvironmentVariableIntValue("ZEB_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("ZEB_BENCH_SECONDS")
                            : 30;
    QTimer::singleShot(seconds * 1000, page, [&] { page->WEFSample->click(); });
    QTimer::singleShot(0, page, [&] {
        probeClock.start();
        probe.start();
    });
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    page->WEFSample->click(); // runs the whole loop
    const double total = cpuSeconds() - cpu0;
    probe.stop();
    const double w = static_cast<double>(wall.elapsed()) / 1000.0;
    const int passes = PollCount.load();
    // Between ticks: what the thread spent outside the passes (the probe
    // timer's own wakes included, so this is an upper bound).
    const double between = total - passCpu;
    std::printf("WEF page polling an AI board, 500 ms period, %.1f s: %d passes (%d ok)\n", w, passes,
                PollSuccessCount.load());
    std::printf("  processor per pass: %.3f ms (of it the exchange %.3f ms)\n",
                1000.0 * passCpu / std::max(1, passesMeasured),
                1000.0 * exchangeCpu / std::max(1, exchanges));
    std::printf("  processor between ticks: %.3f s in all (%.3f%% of the wall time, 10 ms probe included)\n",
                between, 100.0 * between / w);
    std::printf(
        "  longest stall of the event loop: %lld ms (%.1f s after the start); stalls over 20 ms: %d\n",
        static_cast<long long>(longestStall), static_cast<double>(longestAt) / 1000.0, stallsOver20);
    std::printf("  longest stall after the first second: %lld ms\n",
                static_cast<long long>(longestAfterFirstSecond));
    line.stop();
    return 0;
}
