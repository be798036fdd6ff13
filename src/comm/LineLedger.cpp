#include "comm/LineLedger.h"

#include "comm/Commovl.h"
#include "platform/ui_hooks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Debt {
    LineAnswer answer;
    Clock::time_point expires; // real time
    long long lifeMs = 0;      // on the waits' own clock
    long long spentMs = 0;     // of it, spent by request writes waiting
};

// The one line: every request-answer exchange runs on the one channel the
// bracket lends, opened afresh or not. Guarded, since the GUX thread's
// receive shares the comm layer.
std::mutex ledgerMutex;
std::deque<Debt> debts;
// Bytes read from the line by the ledger that are not a whole frame yet.
std::vector<std::uint8_t> pending;
LedgerCounts counts;
std::function<void()> answerWitness;

std::atomic<int> silenceExpected{0};
std::atomic<unsigned> stopSerial{0};

constexpr win::DWORD ChunkBytes = 4096;

bool IsLineEnd(std::uint8_t c) {
    return c == '\r' || c == '\n';
}

void ExpireLocked() {
    const Clock::time_point now = Clock::now();
    while (!debts.empty() &&
           (debts.front().expires <= now || debts.front().spentMs >= debts.front().lifeMs)) {
        debts.pop_front();
        ++counts.expired;
    }
}

// What leads the bytes, judged by the oldest debt's answer.
struct Front {
    std::size_t bytes = 0; // 0: nothing whole yet
    bool pays = false;     // a frame (else bare line ends)
};

Front FrontOf(const LineAnswer& answer, const std::uint8_t* b, std::size_t n) {
    if (n == 0) return {};
    if (answer.frameLength != nullptr) {
        const std::size_t len = answer.frameLength(b, n);
        if (len > 0 && len <= n) return {len, true};
        if (len == 0 && answer.longest > 0 && n >= answer.longest) return {answer.longest, true};
        return {};
    }
    if (answer.end != '\0') {
        std::size_t lead = 0;
        while (lead < n && IsLineEnd(b[lead]))
            ++lead;
        // Line ends ahead of a frame are the tail of an earlier one, or line
        // noise: they pay nothing.
        if (lead > 0) return {lead, false};
        const void* end = std::memchr(b, answer.end, n);
        if (end != nullptr)
            return {static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - b) + 1, true};
        if (answer.longest > 0 && n >= answer.longest) return {answer.longest, true};
        return {};
    }
    if (answer.longest > 0 && n >= answer.longest) return {answer.longest, true};
    return {};
}

// Drops from the front of b every whole owed frame, paying a debt each;
// the bytes dropped go to `dropped` (start, count) for the port monitor.
std::size_t PayLocked(std::uint8_t* b, std::size_t held,
                      std::vector<std::pair<std::size_t, std::size_t>>& dropped) {
    ExpireLocked();
    std::size_t start = 0;
    while (!debts.empty() && start < held) {
        const Front front = FrontOf(debts.front().answer, b + start, held - start);
        if (front.bytes == 0) break;
        dropped.emplace_back(start, front.bytes);
        counts.dropped += front.bytes;
        if (front.pays) {
            debts.pop_front();
            ++counts.paid;
        }
        start += front.bytes;
    }
    return start;
}

// The waits' own clock: a wait that found nothing counts its whole step,
// one that bytes ended what it really took.
void SpendOwedTime(long long ms) {
    std::lock_guard lock(ledgerMutex);
    for (Debt& d : debts)
        d.spentMs += ms;
    ExpireLocked();
}

} // namespace

void CommOweAnswer(win::HANDLE h, LineAnswer answer, unsigned timeoutMs, bool stopped) {
    if (h == win::INVALID_HANDLE_VALUE) return;
    if (!stopped && silenceExpected.load() > 0) return;
    const long long lifeMs = static_cast<long long>(std::max(1u, timeoutMs)) * OwedLifeTimeouts;
    std::lock_guard lock(ledgerMutex);
    ExpireLocked();
    debts.push_back(Debt{answer, Clock::now() + std::chrono::milliseconds(lifeMs), lifeMs, 0});
    ++counts.owed;
    while (debts.size() > MaxOwed) {
        debts.pop_front();
        ++counts.expired;
    }
}

std::size_t CommOwedAnswers() {
    std::lock_guard lock(ledgerMutex);
    ExpireLocked();
    return debts.size();
}

void CommForgetOwed() {
    std::lock_guard lock(ledgerMutex);
    debts.clear();
    pending.clear();
}

void CommStopRequestWait() {
    ++stopSerial;
}

std::size_t CommPayOwed(void* buffer, std::size_t held) {
    if (buffer == nullptr || held == 0) return held;
    auto* b = static_cast<std::uint8_t*>(buffer);
    std::vector<std::pair<std::size_t, std::size_t>> dropped; // logged outside the lock
    std::size_t start = 0;
    {
        std::lock_guard lock(ledgerMutex);
        start = PayLocked(b, held, dropped);
    }
    if (start == 0) return held;
    for (const auto& [at, n] : dropped)
        CommViewLog(static_cast<std::uint32_t>(n), b + at, 'R');
    std::memmove(b, b + start, held - start);
    // Text receives keep their buffers terminated.
    b[held - start] = 0;
    return held - start;
}

bool CommPayWaiting(win::HANDLE h) {
    {
        // Nothing owed: what waits is left to its reader.
        std::lock_guard lock(ledgerMutex);
        ExpireLocked();
        if (debts.empty() && pending.empty()) return true;
    }
    if (h == win::INVALID_HANDLE_VALUE) return CommOwedAnswers() == 0;
    std::vector<std::uint8_t> read;
    for (;;) {
        win::DWORD errors = 0;
        win::COMSTAT stat{};
        if (!CommClearCommError(h, &errors, &stat) || stat.cbInQue == 0) break;
        const win::DWORD want = std::min(stat.cbInQue, ChunkBytes);
        const std::size_t at = read.size();
        read.resize(at + want);
        win::DWORD got = 0;
        if (!CommReadFile(h, read.data() + at, want, &got, nullptr) || got == 0) {
            read.resize(at);
            break;
        }
        read.resize(at + std::min(got, want));
    }
    std::vector<std::uint8_t> log;
    std::vector<std::pair<std::size_t, std::size_t>> dropped;
    bool owes = false;
    {
        std::lock_guard lock(ledgerMutex);
        pending.insert(pending.end(), read.begin(), read.end());
        const std::size_t start = PayLocked(pending.data(), pending.size(), dropped);
        // Nothing owed any more: what is left is no answer anyone waits for.
        owes = !debts.empty();
        const std::size_t cut = owes ? start : pending.size();
        if (!owes) counts.dropped += pending.size() - start;
        if (cut > 0) {
            log.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(cut));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(cut));
        }
    }
    // The paid frames one by one, then what was left.
    std::size_t logged = 0;
    for (const auto& [at, n] : dropped) {
        CommViewLog(static_cast<std::uint32_t>(n), log.data() + at, 'R');
        logged = at + n;
    }
    if (log.size() > logged)
        CommViewLog(static_cast<std::uint32_t>(log.size() - logged), log.data() + logged, 'R');
    return !owes;
}

bool CommWaitOwedStep(win::HANDLE h) {
    if (h == win::INVALID_HANDLE_VALUE || CommChannelGone(h) || !CommClearCommError(h, nullptr, nullptr))
        return false;
    const Clock::time_point t0 = Clock::now();
    const bool input = CommWaitForInput(h, OwedWaitStepMs);
    const long long took =
        input ? std::min<long long>(
                    OwedWaitStepMs,
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count())
              : OwedWaitStepMs;
    {
        std::lock_guard lock(ledgerMutex);
        ++counts.waits;
    }
    SpendOwedTime(took);
    return true;
}

win::BOOL CommWriteRequest(win::HANDLE h, const void* data, win::DWORD count, win::DWORD* countWritten,
                           win::DWORD purgeFlags) {
    if (countWritten) *countWritten = 0;
    if (h == win::INVALID_HANDLE_VALUE) {
        win::SetLastError(EBADF);
        return win::FALSE;
    }
    // No request goes out while the line owes an answer: the answers that
    // come meanwhile pay their debts, until none is owed or the rest expired.
    const unsigned stopAtStart = stopSerial.load();
    while (!CommPayWaiting(h)) {
        // The reset item, or a channel that can bring nothing more (closed,
        // or the link gone): the request is not sent.
        if (stopSerial.load() != stopAtStart || !CommWaitOwedStep(h)) {
            win::SetLastError(ECANCELED);
            return win::FALSE;
        }
    }
    if (purgeFlags != 0) CommPurgeComm(h, purgeFlags);
    return CommWriteFile(h, data, count, countWritten, nullptr);
}

void CommNoteAnswerTaken() {
    std::function<void()> witness;
    {
        std::lock_guard lock(ledgerMutex);
        ExpireLocked();
        if (debts.empty()) return;
        witness = answerWitness;
    }
    if (witness) witness();
}

void CommSetAnswerWitness(std::function<void()> witness) {
    std::lock_guard lock(ledgerMutex);
    answerWitness = std::move(witness);
}

CommExpectSilence::CommExpectSilence() {
    ++silenceExpected;
}

CommExpectSilence::~CommExpectSilence() {
    --silenceExpected;
}

LedgerCounts CommLedgerCounts() {
    std::lock_guard lock(ledgerMutex);
    return counts;
}

void CommResetLedgerCounts() {
    std::lock_guard lock(ledgerMutex);
    counts = LedgerCounts{};
}

ReceiveDeadline::ReceiveDeadline(win::HANDLE h, unsigned timeoutMs)
    : start_(Clock::now()), timeoutMs_(timeoutMs), byteMs_(10000.0 / 1200.0) {
    win::DCB dcb{};
    if (h != win::INVALID_HANDLE_VALUE && CommGetCommState(h, &dcb) && dcb.BaudRate >= 110)
        byteMs_ = 10000.0 / static_cast<double>(dcb.BaudRate);
}

bool ReceiveDeadline::Passed(std::size_t bytesHeld) const {
    const double limit = static_cast<double>(timeoutMs_) + byteMs_ * static_cast<double>(bytesHeld);
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    return took >= limit;
}

win::BOOL CommPayAndPurge(win::HANDLE h, win::DWORD purgeFlags) {
    CommPayWaiting(h);
    return CommPurgeComm(h, purgeFlags);
}
