// Processor time of a polling loop with a 500 ms period against the
// simulated "~" device on a pseudo-terminal, over 20 s (ZEB_BENCH_SECONDS overrides), on the user-interface
// thread (the simulator thread not counted): the passes should
// cost their exchange and nothing should be spent between ticks.
#include "app/DllTestMain.h"
#include "devices/DVEquipment.h"
#include "sim/TildeSim.h"
#include "support/BlankPages.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>

#include <cstdio>

namespace {
class ProbeDevice final : public DVEquipment {
public:
    bool Probe() { return Exchange(0x4F); }
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u); // the user-interface thread only: the simulator runs on its own
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main() {
    ensureQtApp();
    zebtest::ScriptedDialogs dialogs;
    zebtest::PtyPair pty;
    sim::TildeSim sim(pty.deviceFd());
    sim.on(0x4F, [](const sim::TildeSim::Request&) { return sim::TildeSim::Reply::Ok({0x12, 0x34}); });
    sim.start();
    ProbeDevice device;

    zebtest::RegisterBlankPages();
    TMainForm form;
    form.show();
    form.CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
    form.UnitNoBox->setValue(1);
    form.DelayBox->setText("500");

    QToolButton button;
    button.setCheckable(true);
    button.setChecked(true);
    const int seconds = qEnvironmentVariableIntValue("ZEB_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("ZEB_BENCH_SECONDS")
                            : 20;
    QElapsedTimer wall;
    double passCpu = 0;
    QTimer::singleShot(seconds * 1000, &button, [&] { button.setChecked(false); });
    const double cpu0 = cpuSeconds();
    wall.start();
    form.RunPollingLoop(
        &button, [&](CommBracket& b) { return b.Begin(&button, &device); },
        [&] {
            const double c = cpuSeconds();
            form.PollRead(
                "poll", [&] { return device.Probe(); }, {},
                [&] { return QString::fromStdString(device.GetErrorText()); });
            passCpu += cpuSeconds() - c;
        });
    const double total = cpuSeconds() - cpu0;
    const double w = static_cast<double>(wall.elapsed()) / 1000.0;
    std::printf(
        "polling loop, 500 ms period, %.1f s: %d passes (%d ok), processor %.3f s total, %.3f s in passes, "
        "%.3f s between ticks (%.3f%% of the wall time)\n",
        w, PollCount.load(), PollSuccessCount.load(), total, passCpu, total - passCpu,
        100.0 * (total - passCpu) / w);
    sim.stop();
    return 0;
}
