// Processor time used while DelayWithMessages(100) waits, on the
// user-interface thread with the program's Qt hooks: a live wait should cost
// next to nothing.
#include "platform/ui_hooks.h"
#include "support/QtApp.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main() {
    ensureQtApp();
    const int steps = 50; // 50 x 100 ms = 5 s
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    for (int i = 0; i < steps; ++i)
        DelayWithMessages(100);
    const double cpu = cpuSeconds() - cpu0;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    std::printf("DelayWithMessages(100) x %d: wall %.3f s, processor %.4f s (%.3f%%)\n", steps, seconds, cpu,
                100.0 * cpu / seconds);
    return 0;
}
