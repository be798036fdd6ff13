#include "comm/LineSettle.h"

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
    Clock::time_point expires;
    Clock::duration life;
    std::string request;       // the bytes of the request that owes it
    std::uint64_t takenBy = 0; // the request that took an answer in its place
};

// The one line: every request-answer exchange runs on the one channel the
// bracket lends, opened afresh or not. Guarded, since the GUX thread's
// receive shares the comm layer.
std::mutex ledgerMutex;
std::deque<Debt> debts;
LedgerCounts counts;
std::function<void()> answerWitness;
// The request last written, and a serial for each.
std::string lastRequest;
std::uint64_t requestSerial = 0;

std::atomic<int> silenceExpected{0};

constexpr win::DWORD ChunkBytes = 4096;

bool IsLineEnd(std::uint8_t c) {
    return c == '\r' || c == '\n';
}

void ExpireLocked() {
    const Clock::time_point now = Clock::now();
    while (!debts.empty() && debts.front().expires <= now) {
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

} // namespace

void CommOweAnswer(win::HANDLE h, LineAnswer answer, unsigned timeoutMs, bool stopped) {
    if (h == win::INVALID_HANDLE_VALUE) return;
    if (!stopped && silenceExpected.load() > 0) return;
    const Clock::duration life = std::chrono::milliseconds(std::max(1u, timeoutMs)) * OwedLifeTimeouts;
    std::lock_guard lock(ledgerMutex);
    ExpireLocked();
    // A request that already took an answer in place of its own owes that
    // one already.
    if (requestSerial != 0 &&
        std::any_of(debts.begin(), debts.end(), [](const Debt& d) { return d.takenBy == requestSerial; }))
        return;
    debts.push_back(Debt{answer, Clock::now() + life, life, lastRequest, 0});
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
    lastRequest.clear();
}

namespace {

// takeInPlace: the bytes reach a request that waits (see the header).
std::size_t PayOwed(void* buffer, std::size_t held, bool takeInPlace) {
    if (buffer == nullptr || held == 0) return held;
    auto* b = static_cast<std::uint8_t*>(buffer);
    std::size_t start = 0;
    std::vector<std::pair<std::size_t, std::size_t>> dropped; // logged outside the lock
    {
        std::lock_guard lock(ledgerMutex);
        ExpireLocked();
        while (!debts.empty() && start < held) {
            Debt& oldest = debts.front();
            // Already this request's own (see below).
            if (oldest.takenBy == requestSerial && requestSerial != 0) break;
            const Front front = FrontOf(oldest.answer, b + start, held - start);
            if (front.bytes == 0) break;
            if (takeInPlace && front.pays && !oldest.request.empty() && oldest.request == lastRequest) {
                // Owed to a request with the very bytes of the waiting one:
                // it answers the same question, so the waiting request takes
                // it, and its own answer is owed in its place, last in line.
                Debt own = oldest;
                debts.pop_front();
                own.expires = Clock::now() + own.life;
                own.takenBy = requestSerial;
                debts.push_back(std::move(own));
                ++counts.takenInPlace;
                break;
            }
            dropped.emplace_back(start, front.bytes);
            counts.dropped += front.bytes;
            if (front.pays) {
                debts.pop_front();
                ++counts.paid;
            }
            start += front.bytes;
        }
    }
    if (start == 0) return held;
    for (const auto& [at, n] : dropped)
        CommViewLog(static_cast<std::uint32_t>(n), b + at, 'R');
    std::memmove(b, b + start, held - start);
    // Text receives keep their buffers terminated.
    if (held - start < held) b[held - start] = 0;
    return held - start;
}

} // namespace

std::size_t CommPayOwed(void* buffer, std::size_t held) {
    return PayOwed(buffer, held, true);
}

bool CommPayWaiting(win::HANDLE h) {
    if (CommOwedAnswers() == 0) return true;
    if (h == win::INVALID_HANDLE_VALUE) return false;
    std::vector<std::uint8_t> waiting;
    for (;;) {
        win::DWORD errors = 0;
        win::COMSTAT stat{};
        if (!CommClearCommError(h, &errors, &stat) || stat.cbInQue == 0) break;
        const win::DWORD want = std::min(stat.cbInQue, ChunkBytes);
        const std::size_t at = waiting.size();
        waiting.resize(at + want + 1);
        win::DWORD got = 0;
        if (!CommReadFile(h, waiting.data() + at, want, &got, nullptr) || got == 0) {
            waiting.resize(at);
            break;
        }
        waiting.resize(at + std::min(got, want));
    }
    if (waiting.empty()) return CommOwedAnswers() == 0;
    waiting.push_back(0);
    const std::size_t left = PayOwed(waiting.data(), waiting.size() - 1, false);
    // The start of an answer still coming, or noise: the request after this
    // would purge it in any case.
    if (left > 0) {
        CommViewLog(static_cast<std::uint32_t>(left), waiting.data(), 'R');
        std::lock_guard lock(ledgerMutex);
        counts.dropped += left;
    }
    return CommOwedAnswers() == 0;
}

win::BOOL CommWriteRequest(win::HANDLE h, const void* data, win::DWORD count, win::DWORD* countWritten,
                           win::DWORD purgeFlags) {
    if (countWritten) *countWritten = 0;
    if (h == win::INVALID_HANDLE_VALUE) {
        win::SetLastError(EBADF);
        return win::FALSE;
    }
    // Owed answers already on the line are paid before the purge would
    // throw them away uncounted.
    CommPayWaiting(h);
    if (purgeFlags != 0) CommPurgeComm(h, purgeFlags);
    {
        std::lock_guard lock(ledgerMutex);
        ++requestSerial;
        lastRequest.assign(static_cast<const char*>(data), data != nullptr ? count : 0);
    }
    return CommWriteFile(h, data, count, countWritten, nullptr);
}

void CommNoteAnswerTaken() {
    std::function<void()> witness;
    {
        std::lock_guard lock(ledgerMutex);
        ExpireLocked();
        // Taken in place of an identical request's answer: the debts behind
        // are later answers.
        if (debts.empty() ||
            (requestSerial != 0 && std::any_of(debts.begin(), debts.end(),
                                               [](const Debt& d) { return d.takenBy == requestSerial; })))
            return;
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
