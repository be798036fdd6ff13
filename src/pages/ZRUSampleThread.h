// Continuous GUX sampling off the user-interface thread: one sampling pass of
// ZRU1Device per Timer1 tick while the run is requested. The worker touches no
// widget: pass numbers, outcomes, failure texts and the frames it logs reach
// the user-interface thread as queued calls; the signal records are shared
// under the one lock of the signal table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class QObject;

// 1 while the sampling thread runs: set by the user-interface thread before
// it starts the thread, cleared by the thread as its last action.
extern std::atomic<int> ZRUSampleRunning;

// The callback of the sampling pass: stores one sampled value in the signal
// table (index below 16384: analogue value of that signal, from 16384 a
// switch value of index - 16384) and marks it fresh.
bool ZRUSignalCallback(std::int32_t index, const void* value, std::uint32_t context);

// A signal record as the page shows it, copied out under the table lock.
struct ZRUSignalSnapshot {
    std::uint32_t kind = 0;
    std::uint8_t value[4] = {0, 0, 0, 0};
    std::int8_t state = 0;
};

// Reads signal index under the table lock; when markShown is set a fresh
// value (state above 0) is marked shown (state 1) in the same step, so the
// refresh never loses a value written between its read and its mark. False
// when index lies outside the table.
bool ZRUTakeSignal(int index, ZRUSignalSnapshot& out, bool markShown);

class ZRUSampleThread {
public:
    // Run on the user-interface thread (queued to uiContext's thread).
    struct Handover {
        std::function<void(int pass)> passStarted;
        // ok, the counter just raised (successes or failures), and for a
        // failed pass the unit's error text taken right after the pass.
        std::function<void(bool ok, int count, const std::string& errorText)> passEnded;
        // Logged frames, in order, with the direction 'W' or 'R'.
        std::function<void(const std::string& bytes, char direction)> frameLogged;
        // The worker's last hand-over, posted right after ZRUSampleRunning dropped to 0.
        std::function<void()> finished;
    };
    // One sampling pass on the worker; on failure errorText receives the
    // reason. The default runs ZRU1Device's SampleAll with ZRUSignalCallback.
    using Pass = std::function<bool(std::string& errorText)>;

    ZRUSampleThread(QObject* uiContext, Handover handover, Pass pass = {});
    ~ZRUSampleThread(); // withdraws the run request and joins
    ZRUSampleThread(const ZRUSampleThread&) = delete;
    ZRUSampleThread& operator=(const ZRUSampleThread&) = delete;

    // Requests the run, sets ZRUSampleRunning and starts the worker. While it
    // runs, frames logged by the worker are handed to frameLogged instead of
    // reaching the monitor from the worker.
    //
    // cause words a failed pass: given the unit's error text, it returns what
    // the message window shows (the operation bracket's answer: a network
    // link lost under the run is named instead). Called on the worker, so it
    // must be safe on any thread; without one the unit's text stands.
    using FailureCause = std::function<std::string(const std::string& deviceText)>;
    void start(FailureCause cause = {});
    // Withdraws the run request; the worker finishes its current pass.
    void withdraw();
    // Wakes the worker to look at PollTick (Timer1 has just set it).
    void notifyTick();
    // Joins an ended worker (call once ZRUSampleRunning is 0) and restores the
    // frame log; a no-op when none was started.
    void join();
    bool joinable() const { return worker_.joinable(); }
    bool runRequested() const { return runRequested_.load(); }

private:
    void run();
    bool waitForTick();
    void post(std::function<void()> call);

    QObject* uiContext_;
    Handover handover_;
    Pass pass_;
    FailureCause cause_;
    std::thread worker_;
    std::atomic<bool> runRequested_{false};
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool wakePending_ = false;
    std::function<void(std::uint32_t, const std::uint8_t*, char)> savedLog_;
    bool logWrapped_ = false;
};
