#include "comm/LineSettle.h"

#include "comm/Commovl.h"
#include "platform/ui_hooks.h"

#include <chrono>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// The one line: every request-answer exchange runs on the one channel the
// bracket lends, opened afresh or not. Guarded, since the GUX thread's
// receive shares the comm layer.
std::mutex settleMutex;
bool marked = false;
Clock::time_point markedAt;

constexpr win::DWORD ChunkBytes = 4096;

// Reads what is waiting on h, logs it as received and drops it; the count.
std::size_t DropWaiting(win::HANDLE h) {
    std::size_t dropped = 0;
    for (;;) {
        win::DWORD errors = 0;
        win::COMSTAT stat{};
        if (!CommClearCommError(h, &errors, &stat) || stat.cbInQue == 0) return dropped;
        char buffer[ChunkBytes];
        const win::DWORD want = stat.cbInQue < ChunkBytes ? stat.cbInQue : ChunkBytes;
        win::DWORD got = 0;
        if (!CommReadFile(h, buffer, want, &got, nullptr) || got == 0) return dropped;
        if (got > want) got = want;
        CommViewLog(got, buffer, 'R');
        dropped += got;
    }
}

} // namespace

void CommMarkUnsettled(win::HANDLE h) {
    if (h == win::INVALID_HANDLE_VALUE) return;
    std::lock_guard lock(settleMutex);
    marked = true;
    markedAt = Clock::now();
}

bool CommLineUnsettled() {
    std::lock_guard lock(settleMutex);
    return marked;
}

void CommForgetUnsettled() {
    std::lock_guard lock(settleMutex);
    marked = false;
}

std::size_t CommSettleLine(win::HANDLE h, unsigned stepMs, const std::function<bool()>& stillWanted) {
    Clock::time_point since;
    {
        std::lock_guard lock(settleMutex);
        if (h == win::INVALID_HANDLE_VALUE || !marked) return 0;
        since = markedAt;
    }
    // The steps already gone since the failure count: an operation started
    // long after it only drops what is waiting.
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    int left = SettleSteps - (stepMs > 0 ? static_cast<int>(age / stepMs) : SettleSteps);
    std::size_t dropped = DropWaiting(h);
    if (dropped > 0 && left < SettleQuietSteps) left = SettleQuietSteps;
    for (int steps = 0; left > 0 && steps < SettleMaxSteps; ++steps) {
        if (stillWanted && !stillWanted()) return dropped; // still marked: the next request settles
        CommWaitForInput(h, stepMs);
        --left;
        const std::size_t got = DropWaiting(h);
        if (got > 0 && left < SettleQuietSteps) left = SettleQuietSteps;
        dropped += got;
    }
    std::lock_guard lock(settleMutex);
    if (markedAt == since) marked = false;
    return dropped;
}
