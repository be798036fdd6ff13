// "~" exchanges with a device that answers at once, over a pseudo-terminal on
// the user-interface thread, with the port monitor hidden and shown in turns:
// blocks of exchanges in pairs (hidden then shown, the order swapped every
// other pair), so that drift of the machine falls on both alike. Reports per
// state the median and 99th percentile exchange, and the processor time per
// exchange (whole process and user-interface thread), the monitor's deferred
// drawing after each block included. Brief by default (5 pairs of 200
// exchanges); --full runs 30 pairs of 500 (some 30 s with the monitor shown).
// ZEB_BENCH_GRAB=file.png saves a picture of the monitor at the end.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/Commview1.h"
#include "comm/QtHooks.h"
#include "devices/DVEquipment.h"
#include "platform/ui_hooks.h"
#include "sim/TildeSim.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct State {
    std::vector<double> ms;
    double processCpu = 0, uiCpu = 0;
    int exchanges = 0, failed = 0;
    std::vector<double> blockMedians;
};

double percentile(std::vector<double> v, int p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

// Lets the window finish what it deferred (drawing, scrolling) so that its
// cost is counted with the block that caused it.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
}

void runBlock(DVEquipment& dev, int count, State& s) {
    std::vector<double> block;
    const double p0 = processCpuSeconds(), u0 = threadCpuSeconds();
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        const bool ok =
            dev.SendCommand(0x61) &&
            dev.CheckAnswer(dev.ReceiveFrame(DVEquipment::RecvBufferSize, DVEquipment::DefaultIdleTicks),
                            true);
        block.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!ok) ++s.failed;
    }
    settle();
    s.processCpu += processCpuSeconds() - p0;
    s.uiCpu += threadCpuSeconds() - u0;
    s.exchanges += count;
    s.blockMedians.push_back(percentile(block, 50));
    s.ms.insert(s.ms.end(), block.begin(), block.end());
}

void report(const char* what, const State& s) {
    std::printf("  %-16s median %6.3f ms   p99 %6.3f ms   longest %7.3f ms   processor %6.3f ms/exchange "
                "(UI thread %6.3f)   failed %d\n",
                what, percentile(s.ms, 50), percentile(s.ms, 99), percentile(s.ms, 100),
                s.processCpu * 1000.0 / s.exchanges, s.uiCpu * 1000.0 / s.exchanges, s.failed);
}

} // namespace

int main(int argc, char** argv) {
    // Offscreen unless a platform is chosen (under Xvfb: QT_QPA_PLATFORM=xcb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool full = false;
    for (int i = 1; i < argc; ++i)
        full |= std::string(argv[i]) == "--full";
    const int pairs = full ? 30 : 5;
    const int perBlock = full ? 500 : 200;

    InstallQtHooks();
    auto* view = new TCommView;
    CommView = view;

    zebtest::PtyPair pty;
    sim::TildeSim device(pty.deviceFd());
    device.on(0x61, [](auto&) { return sim::TildeSim::Reply::Text("0140000007640000"); });
    device.start();
    const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    DVEquipment dev;
    dev.SetPort(h, 1);

    std::printf("\"~\" exchanges with the port monitor hidden and shown: %d pairs of %d exchanges\n", pairs,
                perBlock);
    State hidden, shown;
    for (int p = 0; p < pairs; ++p) {
        for (int k = 0; k < 2; ++k) {
            const bool show = (k == 0) == (p % 2 == 1);
            view->setVisible(show);
            settle();
            runBlock(dev, perBlock, show ? shown : hidden);
        }
    }
    report("monitor hidden:", hidden);
    report("monitor shown:", shown);
    std::printf("  shown adds %.3f ms of processor time per exchange (UI thread %.3f ms)\n",
                (shown.processCpu / shown.exchanges - hidden.processCpu / hidden.exchanges) * 1000.0,
                (shown.uiCpu / shown.exchanges - hidden.uiCpu / hidden.exchanges) * 1000.0);
    std::printf("  shown, median of each block in turn (the memos fill up):");
    for (double m : shown.blockMedians)
        std::printf(" %.2f", m);
    std::printf(" ms\n  lines in the memos at the end: %d sent, %d received\n",
                view->Memo1->document()->blockCount(), view->Memo2->document()->blockCount());

    // ZEB_BENCH_GRAB=file.png keeps a picture of the monitor as it was left.
    if (!qEnvironmentVariableIsEmpty("ZEB_BENCH_GRAB")) {
        view->show();
        settle();
        view->grab().save(qEnvironmentVariable("ZEB_BENCH_GRAB"));
    }
    CommCloseHandle(h);
    device.stop();
    delete view;
    CommView = nullptr;
    ui::resetHooks();
    return 0;
}
