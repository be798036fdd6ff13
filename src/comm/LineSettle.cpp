#include "comm/LineSettle.h"

#include "comm/Commovl.h"
#include "platform/ui_hooks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// The one line: every request-answer exchange runs on the one channel the
// bracket lends, opened afresh or not. Guarded, since the GUX thread's
// receive shares the comm layer.
std::mutex settleMutex;
bool marked = false;
Clock::time_point markedAt;
LineAnswer markedAnswer;
SettleCounts counts;

std::atomic<unsigned> stopSerial{0};
std::atomic<int> silenceExpected{0};

constexpr win::DWORD ChunkBytes = 4096;

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// What the settle has dropped so far: whether a whole answer was among it.
struct Dropped {
    std::size_t bytes = 0;
    bool whole = false;
};

// Reads what is waiting on h, logs it as received and drops it. False when h
// can no longer be read (closed under the settle).
bool DropWaiting(win::HANDLE h, const LineAnswer& answer, Dropped& dropped) {
    for (;;) {
        win::DWORD errors = 0;
        win::COMSTAT stat{};
        if (!CommClearCommError(h, &errors, &stat)) return false;
        if (stat.cbInQue == 0) return true;
        char buffer[ChunkBytes];
        const win::DWORD want = std::min(stat.cbInQue, ChunkBytes);
        win::DWORD got = 0;
        if (!CommReadFile(h, buffer, want, &got, nullptr) || got == 0) return true;
        got = std::min(got, want);
        CommViewLog(got, buffer, 'R');
        dropped.bytes += got;
        if (answer.end != '\0' && std::memchr(buffer, answer.end, got) != nullptr) dropped.whole = true;
        if (answer.longest > 0 && dropped.bytes >= answer.longest) dropped.whole = true;
    }
}

} // namespace

void CommMarkUnsettled(win::HANDLE h, LineAnswer answer) {
    if (h == win::INVALID_HANDLE_VALUE || silenceExpected.load() > 0) return;
    std::lock_guard lock(settleMutex);
    marked = true;
    markedAt = Clock::now();
    markedAnswer = answer;
}

bool CommLineUnsettled() {
    std::lock_guard lock(settleMutex);
    return marked;
}

void CommForgetUnsettled() {
    std::lock_guard lock(settleMutex);
    marked = false;
}

void CommStopSettle() {
    ++stopSerial;
}

CommExpectSilence::CommExpectSilence() {
    ++silenceExpected;
}

CommExpectSilence::~CommExpectSilence() {
    --silenceExpected;
}

SettleCounts CommSettleCounts() {
    std::lock_guard lock(settleMutex);
    return counts;
}

void CommResetSettleCounts() {
    std::lock_guard lock(settleMutex);
    counts = SettleCounts{};
}

bool CommSettleLine(win::HANDLE h) {
    Clock::time_point since;
    LineAnswer answer;
    {
        std::lock_guard lock(settleMutex);
        if (!marked) return true;
        since = markedAt;
        answer = markedAnswer;
    }
    if (h == win::INVALID_HANDLE_VALUE) return false;
    const unsigned stopAtStart = stopSerial.load();
    const Clock::time_point start = Clock::now();

    // The settle's own clock (see the header): the time since the mark, then
    // what each input wait counts.
    long long elapsed = MsSince(since);
    long long spent = 0;      // of this settle, on the same clock
    long long quietUntil = 0; // a byte's extension, on the settle's clock
    Dropped dropped;
    std::uint64_t waits = 0;
    bool stopped = !DropWaiting(h, answer, dropped);
    if (dropped.bytes > 0 && !dropped.whole) quietUntil = elapsed + SettleQuietMs;
    while (!stopped) {
        const long long end = std::max<long long>(SettleAfterMarkMs, quietUntil);
        if (elapsed >= end || spent >= SettleLimitMs || MsSince(start) >= SettleLimitMs) break;
        if (stopSerial.load() != stopAtStart) {
            stopped = true;
            break;
        }
        const unsigned step =
            static_cast<unsigned>(std::min<long long>({SettleStepMs, end - elapsed, SettleLimitMs - spent}));
        const Clock::time_point waitStart = Clock::now();
        const bool input = CommWaitForInput(h, step);
        ++waits;
        const long long took = input ? std::min<long long>(step, MsSince(waitStart)) : step;
        elapsed += took;
        spent += took;
        const std::size_t before = dropped.bytes;
        if (!DropWaiting(h, answer, dropped)) stopped = true;
        // A byte of an answer still coming extends the settle; once a whole
        // answer has gone, what follows is no reason to wait longer.
        if (dropped.bytes > before && !dropped.whole) quietUntil = elapsed + SettleQuietMs;
    }
    if (!stopped && stopSerial.load() != stopAtStart) stopped = true;

    std::lock_guard lock(settleMutex);
    ++counts.settles;
    counts.waits += waits;
    counts.dropped += dropped.bytes;
    if (stopped) return false;
    if (markedAt == since) marked = false;
    return true;
}
