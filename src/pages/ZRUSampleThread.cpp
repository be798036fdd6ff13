#include "pages/ZRUSampleThread.h"

#include "app/DllTestMain.h"
#include "comm/Commovl.h"
#include "devices/ZRU1.h"
#include "platform/ui_hooks.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cstring>
#include <exception>

#include "devices/Config_ZRU.h"

std::atomic<int> ZRUSampleRunning{0};

namespace {

// Signal indexes from this value on carry a switch value.
constexpr std::int32_t SwitchIndexBase = 16384;

// Set on the sampling worker only: frames it logs are handed over.
thread_local bool onSamplingWorker = false;

// Orders each hand-over: the worker builds the queued call while holding it,
// the user-interface thread takes it before it runs the call. Qt's own event
// queue orders the two as well, but with locks that race checkers cannot see.
std::mutex handoverMutex;

} // namespace

bool ZRUSignalCallback(std::int32_t index, const void* value, std::uint32_t) {
    const bool isSwitch = index >= SwitchIndexBase;
    const int record = isSwitch ? index - SwitchIndexBase : index;
    std::lock_guard<std::mutex> hold(ZRUConfig.SignalMutex);
    if (record < 0 || record >= ZRUConfig.SignalTotal()) return true;
    ZRUSignalRecord& s = ZRUConfig.signalTable[static_cast<std::size_t>(record)];
    s.kind = isSwitch ? 1 : 0;
    std::memcpy(s.value, value, 4);
    s.state = 2;
    return true;
}

bool ZRUTakeSignal(int index, ZRUSignalSnapshot& out, bool markShown) {
    std::lock_guard<std::mutex> hold(ZRUConfig.SignalMutex);
    if (index < 0 || index >= ZRUConfig.SignalTotal()) return false;
    ZRUSignalRecord& s = ZRUConfig.signalTable[static_cast<std::size_t>(index)];
    out.kind = s.kind;
    std::memcpy(out.value, s.value, 4);
    out.state = s.state;
    if (markShown && s.state > 0) s.state = 1;
    return true;
}

ZRUSampleThread::ZRUSampleThread(QObject* uiContext, Handover handover, Pass pass)
    : uiContext_(uiContext), handover_(std::move(handover)), pass_(std::move(pass)) {
    if (!pass_) {
        pass_ = [](std::string& errorText) {
            if (!ZRU1Device) {
                errorText = "ZRU1Device";
                return false;
            }
            if (ZRU1Device->SampleAll(ZRUSignalCallback, 0)) return true;
            errorText = ZRU1Device->GetErrorText();
            return false;
        };
    }
}

ZRUSampleThread::~ZRUSampleThread() {
    withdraw();
    if (worker_.joinable()) worker_.join();
    join();
}

void ZRUSampleThread::post(std::function<void()> call) {
    if (!uiContext_) return;
    std::lock_guard<std::mutex> hold(handoverMutex);
    QMetaObject::invokeMethod(
        uiContext_,
        [call = std::move(call)] {
            { std::lock_guard<std::mutex> ordered(handoverMutex); }
            call();
        },
        Qt::QueuedConnection);
}

void ZRUSampleThread::start(FailureCause cause) {
    if (worker_.joinable()) return;
    cause_ = std::move(cause);
    // The port monitor is fed through one hook; while the worker runs, the
    // frames it logs are copied and handed over, so the monitor's window is
    // only ever written by the user-interface thread.
    savedLog_ = ui::hooks().commViewLog;
    logWrapped_ = true;
    ui::hooks().commViewLog = [this, saved = savedLog_, shown = handover_.frameLogged](
                                  std::uint32_t length, const std::uint8_t* bytes, char direction) {
        if (!onSamplingWorker) {
            if (saved) saved(length, bytes, direction);
            return;
        }
        std::string copy(reinterpret_cast<const char*>(bytes), length);
        post([saved, shown, copy, direction] {
            if (shown) shown(copy, direction);
            if (saved)
                saved(static_cast<std::uint32_t>(copy.size()),
                      reinterpret_cast<const std::uint8_t*>(copy.data()), direction);
        });
    };
    runRequested_ = true;
    ZRUSampleRunning = 1;
    {
        std::lock_guard<std::mutex> hold(wakeLock_);
        wakePending_ = false;
    }
    worker_ = std::thread([this] {
        onSamplingWorker = true;
        run();
    });
}

void ZRUSampleThread::withdraw() {
    runRequested_ = false;
    notifyTick();
}

void ZRUSampleThread::notifyTick() {
    {
        std::lock_guard<std::mutex> hold(wakeLock_);
        wakePending_ = true;
    }
    wake_.notify_all();
}

void ZRUSampleThread::join() {
    if (worker_.joinable()) worker_.join();
    if (logWrapped_) {
        ui::hooks().commViewLog = savedLog_;
        logWrapped_ = false;
    }
}

bool ZRUSampleThread::waitForTick() {
    // Sleeps until Timer1 has ticked or the run is withdrawn: both notify.
    // The tick is set before its notification (Timer1Timer runs before the
    // page's wake), and the first tick is set before the worker starts, so a
    // tick is never missed; between ticks the worker does not run at all.
    for (;;) {
        if (!runRequested_) return false;
        if (PollTick.exchange(0)) return runRequested_.load();
        std::unique_lock<std::mutex> hold(wakeLock_);
        wake_.wait(hold, [this] { return wakePending_ || !runRequested_; });
        wakePending_ = false;
    }
}

void ZRUSampleThread::run() {
    // The queued calls carry copies of the hand-over functions, so a call
    // that lands late never reaches back into this object.
    const auto started = handover_.passStarted;
    const auto ended = handover_.passEnded;
    const auto finished = handover_.finished;
    while (waitForTick()) {
        const int n = ++PollCount;
        post([started, n] {
            if (started) started(n);
        });
        try {
            std::string errorText;
            const bool ok = pass_(errorText);
            if (!ok && cause_) errorText = cause_(errorText);
            if (ok) {
                const int s = ++PollSuccessCount;
                post([ended, s] {
                    if (ended) ended(true, s, std::string());
                });
            } else {
                const int f = ++PollFailCount;
                post([ended, f, errorText] {
                    if (ended) ended(false, f, errorText);
                });
            }
        } catch (const std::exception&) {
            // A pass that throws is dropped; the next tick starts the next one.
        } catch (...) {
        }
    }
    ZRUSampleRunning = 0;
    // Wakes a user-interface thread that waits for the flag to drop; the
    // owner joins before it lets this object go, so posting here is safe.
    post([finished] {
        if (finished) finished();
    });
}
