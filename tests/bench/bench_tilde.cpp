// One "~" exchange with a device that answers at once (request out, answer
// in, answer checked) through the frame engine: over a pseudo-terminal and
// over the network branch on loopback, with the receive loop's wait on the
// user-interface thread (socket notifier in a nested event loop) and headless
// (poll(), as on a worker). Reports the median and the 99th percentile round
// trip. ZEB_BENCH_EXCHANGES sets the number of exchanges (default 2000).
#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/QtHooks.h"
#include "devices/DVEquipment.h"
#include "platform/ui_hooks.h"
#include "sim/TildeSim.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Figures {
    double median = 0, p99 = 0, worst = 0;
    int failed = 0;
};

Figures run(win::HANDLE h, int count) {
    DVEquipment dev;
    dev.SetPort(h, 1);
    std::vector<double> ms;
    Figures f;
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        const bool ok =
            dev.SendCommand(0x61) &&
            dev.CheckAnswer(dev.ReceiveFrame(DVEquipment::RecvBufferSize, DVEquipment::DefaultIdleTicks),
                            true);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!ok) ++f.failed;
    }
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    f.worst = ms.back();
    return f;
}

void report(const char* what, const Figures& f) {
    std::printf("  %-34s median %6.3f ms   p99 %6.3f ms   longest %7.3f ms   failed %d\n", what, f.median,
                f.p99, f.worst, f.failed);
}

void installWait(bool qt) {
    ui::resetHooks();
    if (qt) InstallQtHooks();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int count =
        std::getenv("ZEB_BENCH_EXCHANGES") ? std::atoi(std::getenv("ZEB_BENCH_EXCHANGES")) : 2000;
    const auto answer = [](auto&) { return sim::TildeSim::Reply::Text("0140000007640000"); };
    std::printf("\"~\" exchange with an immediate answer, %d exchanges each\n", count);

    {
        zebtest::PtyPair pty;
        sim::TildeSim device(pty.deviceFd());
        device.on(0x61, answer);
        device.start();
        const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        for (bool qt : {true, false}) {
            installWait(qt);
            report(qt ? "pseudo-terminal, UI thread:" : "pseudo-terminal, headless (poll):", run(h, count));
        }
        // A silent device: 50 whole steps on the user-interface thread, and
        // the processor time they cost.
        installWait(true);
        device.misbehave(sim::TildeSim::Fault::Silence);
        DVEquipment dev;
        dev.SetPort(h, 1);
        const auto t0 = Clock::now();
        const double cpu0 = threadCpuSeconds();
        dev.SendCommand(0x61);
        const int length = dev.ReceiveFrame(DVEquipment::RecvBufferSize, DVEquipment::DefaultIdleTicks);
        std::printf("  silent device, UI thread:          %d after %.2f s, processor %.4f s\n", length,
                    std::chrono::duration<double>(Clock::now() - t0).count(), threadCpuSeconds() - cpu0);
        CommCloseHandle(h);
        device.stop();
    }
    {
        NetFramed = 0;
        zebtest::LoopbackPeer peer;
        const win::SOCKET s = NetPortConnect(peer.address());
        if (s == win::INVALID_SOCKET || !peer.accept(std::chrono::seconds(5))) return 1;
        channelHost().setCommHandle(s);
        NetConnected = 1;
        sim::TildeSim device(peer.connectionFd());
        device.on(0x61, answer);
        device.start();
        const win::HANDLE h = OpenCommPort("COM1", "9600,N,8,1", 0);
        for (bool qt : {true, false}) {
            installWait(qt);
            report(qt ? "network on loopback, UI thread:" : "network on loopback, headless:", run(h, count));
        }
        device.stop();
        NetConnected = 0;
        NetPortClose(s);
    }
    ui::resetHooks();
    return 0;
}
