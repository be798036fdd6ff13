// One "~" exchange with a device that answers at once (request out, answer
// in, answer checked) through the frame engine: over a pseudo-terminal and
// over the network branch on loopback, with the receive loop's wait on the
// user-interface thread (socket notifier in a nested event loop) and headless
// (poll(), as on a worker). Reports the median and the 99th percentile round
// trip. ZEB_BENCH_EXCHANGES sets the number of exchanges (default 2000).
//
// Then the collectors' reads whose answers have a fixed shape (QDL-3 and
// KEJ-1 passes answered in time): the time from the call to the request's
// last byte reaching the device shows that a line which answered in time
// gets no quiet time before its next request, against the one request that
// follows a refused answer.
#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "comm/QtHooks.h"
#include "devices/DVEquipment.h"
#include "devices/KEJ1.h"
#include "devices/QDL3.h"
#include "platform/ui_hooks.h"
#include "sim/DollarSim.h"
#include "sim/TildeSim.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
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

// Reads of one sampling pass, each timed from the call to the moment its
// request was whole at the device (the sim's frame times) and to its end.
struct PassFigures {
    Figures toRequest, whole;
    int leftUnsettled = 0; // reads after which the line owed an answer
};

PassFigures runPasses(const sim::LineSim& device, const std::vector<std::function<bool()>>& reads,
                      int passes) {
    std::vector<double> toRequest, whole;
    PassFigures f;
    for (int i = 0; i < passes; ++i)
        for (const auto& read : reads) {
            const std::size_t before = device.frameTimes().size();
            const auto t0 = Clock::now();
            const bool ok = read();
            whole.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            const auto times = device.frameTimes();
            if (times.size() > before)
                toRequest.push_back(std::chrono::duration<double, std::milli>(times[before] - t0).count());
            if (!ok) ++f.toRequest.failed;
            if (CommOwedAnswers() > 0) ++f.leftUnsettled;
        }
    const auto figures = [](std::vector<double>& ms) {
        Figures out;
        if (ms.empty()) return out;
        std::sort(ms.begin(), ms.end());
        out.median = ms[ms.size() / 2];
        out.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        out.worst = ms.back();
        return out;
    };
    const int failed = f.toRequest.failed;
    f.toRequest = figures(toRequest);
    f.toRequest.failed = failed;
    f.whole = figures(whole);
    return f;
}

void reportPasses(const char* what, const PassFigures& f) {
    std::printf("  %s\n", what);
    report("    call to request at the device:", f.toRequest);
    report("    whole read:", f.whole);
    std::printf("    reads that left an answer owed: %d\n", f.leftUnsettled);
}

// The next read after one answer was refused (another command's frame): the
// time until its request reaches the device (nothing owed: no wait).
void reportAfterRefusal(const sim::LineSim& device, const std::function<void()>& refuseNext,
                        const std::function<bool()>& read) {
    refuseNext();
    read(); // refused
    const std::size_t before = device.frameTimes().size();
    const auto t0 = Clock::now();
    const bool ok = read();
    const auto times = device.frameTimes();
    const double ms =
        times.size() > before ? std::chrono::duration<double, std::milli>(times[before] - t0).count() : -1.0;
    std::printf("    after a refused answer: request at the device %.1f ms after the call (%s)\n", ms,
                ok ? "answered" : "failed");
    CommForgetOwed();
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
        // The silent device's answer is owed on its line, not on the next.
        CommForgetOwed();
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
    {
        const int passes = std::max(1, count / 10);
        std::printf("Collector reads answered in time, on the UI thread, %d passes each\n", passes);
        installWait(true);
        CommForgetOwed();
        {
            zebtest::PtyPair pty;
            sim::TildeSim device(pty.deviceFd());
            device.installCollector();
            device.start();
            const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
            DVQDL3 qdl3;
            qdl3.SetPort(h, 1);
            std::uint8_t clock[16] = {};
            reportPasses("QDL-3 (0x61, 0x62, 0x6B):",
                         runPasses(device,
                                   {[&] { return qdl3.ReadQuantized(); }, [&] { return qdl3.ReadRaw(); },
                                    [&] { return qdl3.ReadClock(clock, sizeof clock); }},
                                   passes));
            reportAfterRefusal(
                device, [&] { device.answerAs(0x61, 0x6B); }, [&] { return qdl3.ReadQuantized(); });
            CommCloseHandle(h);
            device.stop();
        }
        {
            zebtest::PtyPair pty;
            sim::DollarSim device(pty.deviceFd(), 1);
            device.start();
            const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
            DVKEJ1 kej;
            kej.SetPort(h, 1);
            char clock[13] = {};
            reportPasses("KEJ-1 (0x42, 0x43, 0x49, 0x4A):",
                         runPasses(device,
                                   {[&] { return kej.ReadQuantized(); }, [&] { return kej.ReadRaw(); },
                                    [&] { return kej.ReadClock(clock, sizeof clock); },
                                    [&] { return kej.ReadBoostThreshold(); }},
                                   passes));
            reportAfterRefusal(
                device, [&] { device.answerAs(0x4A, 0x42); }, [&] { return kej.ReadBoostThreshold(); });
            CommCloseHandle(h);
            device.stop();
        }
    }
    ui::resetHooks();
    return 0;
}
