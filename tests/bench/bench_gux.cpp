// Continuous GUX sampling at full size: 20 pieces of equipment of 50 signals
// each, one pass per 500 ms tick for 5 s (--full: 30 s; ZEB_BENCH_SECONDS
// overrides both), against the GUX unit simulator on a pseudo-terminal, with
// real waits and the list of one piece of equipment refreshed after every
// pass. Reports the passes completed, the user-interface thread's longest
// stall (the largest lateness of a 10 ms timer on that thread), the processor
// time per pass, and how often the sampling worker wakes up (its voluntary
// context switches per second while sampling).
#include "app/DllTestMain.h"
#include "app/Page.h"
#include "comm/QtHooks.h"
#include "pages/GUXPage.h"
#include "sim/GuxSim.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "devices/Config_ZRU.h"
#include "devices/ZRU1.h"

namespace {

constexpr int Equipment = 20;
constexpr int SignalsEach = 50;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The threads of this process: id -> (name, voluntary context switches).
std::map<std::string, std::pair<std::string, long>> threadSwitches() {
    std::map<std::string, std::pair<std::string, long>> out;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(t.path() / "status");
        std::string line, name;
        long voluntary = -1;
        while (std::getline(in, line)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) voluntary = std::stol(line.substr(24));
        }
        out[t.path().filename().string()] = {name, voluntary};
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtHooks();
    bool full = false;
    for (int i = 1; i < argc; ++i)
        full |= std::string(argv[i]) == "--full";
    const int seconds =
        std::getenv("ZEB_BENCH_SECONDS") ? std::atoi(std::getenv("ZEB_BENCH_SECONDS")) : (full ? 30 : 5);

    zebtest::TempDir work;
    zebtest::ScopedChdir chdir(work.path());
    zebtest::ScriptedDialogs dialogs;
    std::string cfg = "[GUXID]\n1\n[COM]\n1 R 9600 N 8 1\n2 S 9600 N 8 1\n[EQUIP]\n";
    for (int e = 0; e < Equipment; ++e)
        cfg += "2 " + std::to_string(e + 1) + " " + std::to_string(e + 1) + " " +
               std::to_string(SignalsEach) + " 5.0 EQ" + std::to_string(e + 1) + "\n";
    work.write("Config.TXT", cfg);

    zebtest::PtyPair pty;
    GuxSim sim(pty.deviceFd(), 1);
    for (int e = 0; e < Equipment; ++e) {
        std::vector<float> values;
        for (int s = 0; s < SignalsEach; ++s)
            values.push_back(static_cast<float>(e * 100 + s) + 0.5f);
        sim.setSampleFloats(static_cast<std::uint8_t>(e + 1), values);
    }
    sim.start();

    ZRU1Device = new DVZRU1;
    RegisterGUXPage();
    auto* form = new TMainForm;
    form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
    form->UnitNoBox->setValue(1);
    form->DelayBox->setText("500");
    form->DelayBoxChange();
    auto* page = form->findChild<TGUXPage*>("TabSheet2");

    // The user-interface thread's stalls: how late a 10 ms timer fires.
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double worstStallMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double late = std::chrono::duration<double, std::milli>(now - last).count() - 10.0;
        if (late > worstStallMs) worstStallMs = late;
        last = now;
    });

    bool selected = false;
    QTimer select;
    select.setInterval(50);
    QObject::connect(&select, &QTimer::timeout, [&] {
        QTreeWidgetItem* root = page->ZRUTreeView->topLevelItem(0);
        if (selected || !root || !root->child(1)) return;
        page->ZRUTreeView->setCurrentItem(root->child(1)->child(0));
        selected = true;
    });

    double cpuStart = 0;
    // The probes' own cost on the user-interface thread, measured for 2 s
    // before sampling starts, is taken off the per-pass figure.
    const int BaselineMs = full ? 2000 : 1000;
    double baselineUiPerPass = 0;
    bool sampling = false;
    QTimer::singleShot(0, [&] {
        probe.start();
        const double t0 = threadCpuSeconds();
        QTimer::singleShot(BaselineMs, [&, t0] {
            if (sampling) return; // a loaded machine ran the timers late
            baselineUiPerPass = (threadCpuSeconds() - t0) * 500.0 / BaselineMs;
            probe.stop();
        });
    });
    // The sampling worker is the thread that appears once sampling starts;
    // its voluntary context switches are counted from 1 s into the run (the
    // start-up settled) to just before the end.
    std::map<std::string, std::pair<std::string, long>> before, first, final;
    Clock::time_point firstAt, finalAt;
    QTimer::singleShot(BaselineMs + 100 + 1000, [&] {
        first = threadSwitches();
        firstAt = Clock::now();
    });
    QTimer::singleShot(BaselineMs + 100 + seconds * 1000 - 50, [&] {
        final = threadSwitches();
        finalAt = Clock::now();
    });
    QTimer::singleShot(BaselineMs + 100 + seconds * 1000, [&] { page->ZRU1SampleBtn->click(); });
    QTimer::singleShot(BaselineMs + 100, [&] {
        sampling = true;
        before = threadSwitches();
        last = Clock::now();
        worstStallMs = 0;
        probe.start();
        select.start();
        cpuStart = cpuSeconds();
        const double uiStart = threadCpuSeconds();
        page->ZRU1SampleBtn->click(); // runs until the timer above releases it
        const double cpu = cpuSeconds() - cpuStart;
        const double ui = threadCpuSeconds() - uiStart;
        probe.stop();
        const int passes = PollSuccessCount + PollFailCount;
        std::printf("GUX sampling: %d pieces of equipment x %d signals, period 500 ms, %d s\n", Equipment,
                    SignalsEach, seconds);
        std::printf("  passes completed:        %d (%d failed)\n", passes, PollFailCount.load());
        const auto requests = sim.requestsOf(0x01);
        std::printf("  sampling requests:       %zu\n", requests.size());
        // A pass asks every piece of equipment once: from its first request
        // to its last (the last answer's few milliseconds not included).
        std::vector<double> passMs;
        for (std::size_t k = 0; k + Equipment <= requests.size(); k += Equipment)
            passMs.push_back(
                std::chrono::duration<double, std::milli>(requests[k + Equipment - 1].at - requests[k].at)
                    .count());
        std::sort(passMs.begin(), passMs.end());
        if (!passMs.empty())
            std::printf(
                "  time per pass:           median %.1f ms, longest %.1f ms (first to last request)\n",
                passMs[passMs.size() / 2], passMs.back());
        std::printf("  UI thread longest stall: %.1f ms\n", worstStallMs);
        std::printf("  processor time per pass: %.2f ms (whole process, simulator included)\n",
                    passes ? cpu * 1000.0 / passes : 0.0);
        std::printf("    of which the UI thread: %.2f ms (list refresh, hand-overs, the stall probe)\n",
                    passes ? ui * 1000.0 / passes : 0.0);
        std::printf("    UI thread without the probes' own %.2f ms: %.2f ms\n", baselineUiPerPass * 1000.0,
                    passes ? ui * 1000.0 / passes - baselineUiPerPass * 1000.0 : 0.0);
        const double span = std::chrono::duration<double>(finalAt - firstAt).count();
        for (const auto& [tid, now] : final) {
            if (before.count(tid) || !first.count(tid)) continue;
            std::printf("  worker wake-ups:         %.1f per second (thread %s %s, voluntary switches %ld)\n",
                        (now.second - first.at(tid).second) / span, tid.c_str(), now.first.c_str(),
                        now.second - first.at(tid).second);
        }
        // Processor time by thread (utime + stime in clock ticks).
        if (std::getenv("ZEB_BENCH_THREADS")) {
            for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
                std::ifstream in(t.path() / "stat");
                std::string line;
                std::getline(in, line);
                const auto close = line.rfind(')');
                std::istringstream rest(line.substr(close + 2));
                std::string f;
                long ut = 0, st = 0;
                for (int k = 3; k <= 15 && rest >> f; ++k) {
                    if (k == 14) ut = std::stol(f);
                    if (k == 15) st = std::stol(f);
                }
                std::printf("    thread %s %s: %ld ticks\n", t.path().filename().c_str(),
                            line.substr(line.find('('), close - line.find('(') + 1).c_str(), ut + st);
            }
        }
        QCoreApplication::quit();
    });
    const int rc = app.exec();
    delete form;
    sim.stop();
    delete ZRU1Device;
    ZRU1Device = nullptr;
    return rc;
}
