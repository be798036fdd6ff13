// What a simulator keeps of what came over its line, the same for every
// simulator: every byte received, the requests it cut them into with the time
// each was complete, a wait for them, and a clear.
//
// The log also knows whether its simulator is still at work on what it
// received. The tests' shortened waits (support/FastSleep) ask, so that a wait
// a simulator's answer is to end is not cut short on a loaded machine: while
// a simulator holds bytes it has not read, or handles what it read, its
// answer may still come.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// One simulator's line, known to the whole process while the simulator lives.
class LineActivity {
public:
    using Clock = std::chrono::steady_clock;

    explicit LineActivity(int fd); // the simulator's end of the line; not owned
    ~LineActivity();
    LineActivity(const LineActivity&) = delete;
    LineActivity& operator=(const LineActivity&) = delete;

    // On the simulator's thread: it took bytes from its line, and later has
    // done with them (answered, or chosen not to).
    void took();
    void handled();

    // Across the process: whether a simulator holds bytes it has not read
    // yet or handles what it read.
    static bool AnyAtWork();
    // Whether a simulator serves a line, and when one last took bytes.
    static bool AnyLine();
    static Clock::time_point LastTake();
    // This line alone: bytes the simulator has not read yet, or handles.
    bool busy() const;

private:
    int fd_;
    std::atomic<bool> atWork_{false};
};

template <class Entry> class RequestLog {
public:
    using Clock = std::chrono::steady_clock;

    explicit RequestLog(int fd) : activity_(fd) {}

    // On the simulator's thread: the bytes of one read, as they came; then,
    // once they are answered (or not), handled().
    void took(const char* bytes, std::size_t n) {
        activity_.took();
        {
            std::lock_guard lock(mutex_);
            received_.append(bytes, n);
        }
        cv_.notify_all();
    }
    void handled() { activity_.handled(); }

    // One request, complete now.
    void add(Entry entry) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(std::move(entry));
            times_.push_back(Clock::now());
        }
        cv_.notify_all();
    }

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // When each request was complete (the order of entries()).
    std::vector<Clock::time_point> times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    // Waits up to timeout until at least n requests came.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return entries_.size() >= n; });
    }
    // Every byte received, raw.
    std::string received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Waits up to timeout until needle has been received.
    bool waitForReceived(const std::string& needle, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return received_.find(needle) != std::string::npos; });
    }
    // Ends the silence of silenceFrom too.
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        times_.clear();
        received_.clear();
        silentFrom_ = NoSilence;
    }

    // A device that falls silent in the middle of an operation: the request
    // of index n (counted from 0 since the last clear) and every later one go
    // unanswered.
    void silenceFrom(std::size_t n) {
        std::lock_guard lock(mutex_);
        silentFrom_ = n;
    }
    // On the simulator's thread, for the request added last: whether it goes
    // unanswered.
    bool silenced() const {
        std::lock_guard lock(mutex_);
        return entries_.size() > silentFrom_;
    }

    // Whether the simulator has bytes of its line still to read or handle.
    bool busy() const { return activity_.busy(); }

private:
    LineActivity activity_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::string received_;
    std::vector<Entry> entries_;
    std::vector<Clock::time_point> times_;
    static constexpr std::size_t NoSilence = static_cast<std::size_t>(-1);
    std::size_t silentFrom_ = NoSilence;
};

} // namespace sim
