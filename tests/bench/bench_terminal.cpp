// The raw terminal window (offscreen) on a pseudo-terminal, fed numbered
// lines of 64 bytes by a device-end writer: paced at 11 520 B/s (a continuous
// 115 200-baud stream), at 46 080 B/s (460 800 baud), then flat out. Reports
// per phase the bytes per second the terminal took while the writer wrote
// (shown at the 500 ms pace, so a brief run reads a little low), the lines
// lost or garbled (must be 0), how long the writer was held up (waiting for
// the line to take more), and the window's longest stall and late ticks (a
// 10 ms timer on its thread), beside the same figures of an idle control
// process running the same 10 ms tick.
// Brief by default (3 s per phase); --full feeds 30 s per phase.
// ZEB_BENCH_GRAB=file.png saves a picture of the terminal at the end.
#include "app/DllTerminal.h"
#include "comm/QtHooks.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t LineBytes = 64;
constexpr double PacedRate = 11520.0;

std::string numberedLine(unsigned n) {
    char head[16];
    std::snprintf(head, sizeof head, "%08u ", n);
    std::string line(head);
    for (std::size_t i = line.size(); i < LineBytes - 2; ++i)
        line += static_cast<char>('A' + (n + i) % 26);
    return line + "\r\n";
}

// What the text memo shows for a received line (CR and LF as ".").
std::string shownLine(unsigned n) {
    std::string s = numberedLine(n);
    s.replace(s.size() - 2, 2, "..");
    return s;
}

struct Stalls {
    double worstMs = 0;
    int late = 0; // ticks more than 20 ms late
};

// The idle control: a process beside the benchmark that only keeps a 10 ms
// tick, so the machine's own hiccups can be told from the window's.
// It runs until `done` reads end of file.
Stalls controlTicks(int done) {
    Stalls s;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        pollfd p{done, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) break;
        next.tv_nsec += 10'000'000;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double late = static_cast<double>(now.tv_sec - next.tv_sec) * 1000.0 +
                            static_cast<double>(now.tv_nsec - next.tv_nsec) / 1e6;
        s.worstMs = std::max(s.worstMs, late);
        if (late > 20.0) {
            ++s.late;
            clock_gettime(CLOCK_MONOTONIC, &next); // a late tick restarts the schedule
        }
    }
    return s;
}

struct Feed {
    unsigned first = 0, count = 0; // lines written
    double heldUpS = 0;            // waiting for the line to take more
    double behindS = 0;            // paced: how far behind its schedule at the end
};

// Writes numbered lines to fd (non-blocking) for `seconds`, paced at `rate`
// bytes per second, or as fast as the line takes them when rate is 0.
Feed feed(int fd, unsigned first, double seconds, double rate) {
    Feed f;
    f.first = first;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    std::string pending;
    unsigned n = first;
    double written = 0;
    while (Clock::now() < end) {
        if (pending.empty()) {
            if (rate > 0) {
                const auto due = start + std::chrono::duration<double>(written / rate);
                if (due >= end) break;
                std::this_thread::sleep_until(due);
                pending = numberedLine(n++);
            } else {
                for (int k = 0; k < 64; ++k)
                    pending += numberedLine(n++);
            }
        }
        const ssize_t w = ::write(fd, pending.data(), pending.size());
        if (w > 0) {
            pending.erase(0, static_cast<std::size_t>(w));
            written += static_cast<double>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) break;
        const auto t0 = Clock::now();
        pollfd p{fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - t0).count();
        ::poll(&p, 1, static_cast<int>(std::max<long long>(1, left)));
        f.heldUpS += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    // Whole lines only: finish the one begun (the terminal must see it).
    while (!pending.empty()) {
        const ssize_t w = ::write(fd, pending.data(), pending.size());
        if (w > 0) {
            pending.erase(0, static_cast<std::size_t>(w));
            written += static_cast<double>(w);
        } else {
            const auto t0 = Clock::now();
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            f.heldUpS += std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    f.count = n - first;
    if (rate > 0)
        f.behindS =
            std::max(0.0, std::chrono::duration<double>(Clock::now() - start).count() - written / rate);
    return f;
}

// Follows the text memo: every complete line must be the next number, whole.
class LineCheck {
public:
    explicit LineCheck(QPlainTextEdit* memo) : memo_(memo) {
        QObject::connect(memo->document(), &QTextDocument::contentsChanged, [this] { scan(); });
    }
    void expectFrom(unsigned first) {
        next_ = first;
        lost_ = garbled_ = 0;
        seen_ = 0;
    }
    unsigned seen() const { return seen_; }
    unsigned lost() const { return lost_; }
    unsigned garbled() const { return garbled_; }
    unsigned next() const { return next_; }

private:
    void scan() {
        // Walk back from the last line to the first one not yet checked, then
        // check forward; the open last line is checked once it is whole.
        QTextBlock b = memo_->document()->lastBlock();
        std::vector<QTextBlock> fresh;
        for (; b.isValid(); b = b.previous()) {
            const QString t = b.text();
            if (t.size() < static_cast<int>(LineBytes)) {
                if (fresh.empty() && b == memo_->document()->lastBlock()) continue; // still open
                if (t.isEmpty()) break;
            }
            bool ok = false;
            const unsigned n = t.left(8).toUInt(&ok);
            if (ok && n < next_) break;
            fresh.push_back(b);
        }
        for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
            const std::string t = it->text().toStdString();
            const unsigned n = static_cast<unsigned>(std::strtoul(t.substr(0, 8).c_str(), nullptr, 10));
            if (t.size() < LineBytes) continue;
            if (n > next_) lost_ += n - next_;
            if (t != shownLine(n)) ++garbled_;
            next_ = n + 1;
            ++seen_;
        }
    }
    QPlainTextEdit* memo_;
    unsigned next_ = 0, lost_ = 0, garbled_ = 0, seen_ = 0;
};

struct PhaseFigures {
    Feed fed;
    double takenBytesPerS = 0;
    double drainS = 0; // after the feed ended, until the last line showed
    unsigned lost = 0, garbled = 0, missing = 0;
    Stalls window;
};

PhaseFigures runPhase(LineCheck& check, int fd, unsigned first, double seconds, double rate) {
    PhaseFigures r;
    check.expectFrom(first);
    auto last = Clock::now();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double late = std::chrono::duration<double, std::milli>(now - last).count() - 10.0;
        r.window.worstMs = std::max(r.window.worstMs, late);
        if (late > 20.0) ++r.window.late;
        last = now;
    });
    probe.start();
    std::atomic<bool> fed{false};
    const auto start = Clock::now();
    unsigned seenAtFeedEnd = 0;
    Clock::time_point feedEnd;
    std::thread writer([&] {
        r.fed = feed(fd, first, seconds, rate);
        fed = true;
    });
    QEventLoop loop;
    QTimer watch;
    watch.setInterval(20);
    bool ended = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (fed && !ended) {
            ended = true;
            feedEnd = Clock::now();
            seenAtFeedEnd = check.seen();
        }
        if (!ended) return;
        const bool all = check.next() >= first + r.fed.count;
        if (all || Clock::now() - feedEnd > std::chrono::seconds(30)) loop.quit();
    });
    watch.start();
    loop.exec();
    writer.join();
    probe.stop();
    r.drainS = std::chrono::duration<double>(Clock::now() - feedEnd).count();
    r.takenBytesPerS = static_cast<double>(seenAtFeedEnd) * LineBytes /
                       std::chrono::duration<double>(feedEnd - start).count();
    r.lost = check.lost();
    r.garbled = check.garbled();
    r.missing = first + r.fed.count > check.next() ? first + r.fed.count - check.next() : 0;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    bool full = false;
    for (int i = 1; i < argc; ++i)
        full |= std::string(argv[i]) == "--full";
    const double seconds = full ? 30.0 : 3.0;

    // The control process runs beside both phases (and their drains).
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0) return 1;
    const pid_t control = fork();
    if (control == 0) {
        close(toParent[0]);
        close(toChild[1]);
        const Stalls s = controlTicks(toChild[0]);
        [[maybe_unused]] const ssize_t w = ::write(toParent[1], &s, sizeof s);
        _exit(0);
    }
    close(toParent[1]);
    close(toChild[0]);

    // Offscreen unless a platform is chosen (under Xvfb: QT_QPA_PLATFORM=xcb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtHooks();
    zebtest::PtyPair pty;
    const int fd = pty.deviceFd();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    TerminalBtnClick(pty.comName(), "115200,N,8,1");
    if (!Terminal || !Terminal->Running()) {
        std::fprintf(stderr, "the terminal did not open\n");
        return 1;
    }
    {
        // The window's first paint (fonts, backing store) is not traffic.
        QEventLoop warmUp;
        QTimer::singleShot(500, &warmUp, &QEventLoop::quit);
        warmUp.exec();
    }
    LineCheck check(Terminal->Memo3);
    std::printf("Raw terminal on a pseudo-terminal, %d-byte numbered lines, %.0f s per phase\n",
                static_cast<int>(LineBytes), seconds);
    PhaseFigures paced = runPhase(check, fd, 0, seconds, PacedRate);
    PhaseFigures fast = runPhase(check, fd, paced.fed.count, seconds, 4 * PacedRate);
    PhaseFigures flat = runPhase(check, fd, paced.fed.count + fast.fed.count, seconds, 0);
    // ZEB_BENCH_GRAB=file.png keeps a picture of the terminal as it was left.
    if (!qEnvironmentVariableIsEmpty("ZEB_BENCH_GRAB"))
        Terminal->grab().save(qEnvironmentVariable("ZEB_BENCH_GRAB"));
    Terminal->EndBtnClick();

    const std::pair<const char*, const PhaseFigures*> phases[] = {
        {"paced at 11 520 B/s (115 200 baud)", &paced},
        {"paced at 46 080 B/s (460 800 baud)", &fast},
        {"flat out", &flat},
    };
    for (const auto& [name, r] : phases) {
        std::printf("%s:\n", name);
        std::printf(
            "  written %.0f B/s, taken %.0f B/s while feeding; last line shown %.2f s after the feed\n",
            r->fed.count * LineBytes / seconds, r->takenBytesPerS, r->drainS);
        std::printf("  lost %u, garbled %u, never shown %u\n", r->lost, r->garbled, r->missing);
        std::printf("  writer held up %.3f s of %.0f s", r->fed.heldUpS, seconds);
        if (r != &flat) std::printf(", %.3f s behind its pace at the end", r->fed.behindS);
        std::printf("\n  window: longest stall %.1f ms, %d ticks more than 20 ms late\n", r->window.worstMs,
                    r->window.late);
    }

    close(toChild[1]);
    Stalls c;
    if (::read(toParent[0], &c, sizeof c) != sizeof c) c = {};
    int status = 0;
    waitpid(control, &status, 0);
    std::printf("idle control process: longest stall %.1f ms, %d ticks more than 20 ms late\n", c.worstMs,
                c.late);
    delete Terminal;
    return 0;
}
