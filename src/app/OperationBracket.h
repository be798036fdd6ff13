// The pieces every device operation of every page goes through, in one place:
//
//   - CommBusy, PollTick and the pass counters: the globals the Parts share.
//   - OperationScope: marks a handler as inside an operation. While any
//     handler is inside one (the depth), the main window refuses to close, so
//     no device object is deleted under a handler that will return to it.
//   - CommBracket: the guard a handler holds for one operation. Begin() opens
//     the channel through the port policy (PortPolicy.h), lends it to the
//     device object and sets CommBusy; End() (or the destructor) gives it back,
//     but only while this bracket is still the current one: a bracket ended
//     from outside by the reset item is never ended a second time over a newer
//     operation.
//   - PollingLoop / RunPollingLoop(): the one timer-paced loop of a
//     check-style loop button, with the counters and their texts.
//
// How a page runs an operation:
//
//     if (CommBusy) return;
//     CommBracket bracket(Main());
//     if (!bracket.Begin(SomeBtn, QDL3Device)) return;  // the reason is shown
//     ... device calls; Main().ShowStatus(...) ...
//     // the bracket ends when it goes out of scope (or bracket.End())
//
// How a page runs its polling loop (from the loop button's click handler):
//
//     PollingLoop loop;
//     loop.button = QDL3SampleBtn;
//     loop.begin = [&](CommBracket& b) {
//         if (b.Begin(QDL3SampleBtn, QDL3Device)) return true;
//         Main().ShowStatus("初始化出错:\r" + errorText, 1);
//         return false;
//     };
//     loop.pass = [&] { Main().PollRead("正在采集量化数据...", read, show, errorText); };
//     Main().RunPollingLoop(loop);
//
// The loop returns at once when the click released the button; it keeps the
// button up while it starts (a failed start leaves it up), restarts the
// counters and Timer1, runs the first pass at once and then one pass per tick
// while the button stays down and the bracket is held; a click on the button,
// hiding the page or the reset item ends it. Between ticks it sleeps in the
// event loop and uses no processor time.
#pragma once

#include <QString>

#include <atomic>
#include <functional>

class QAbstractButton;
class QObject;
class SampleBase;
class TMainForm;

// Set while an operation holds the channel; every handler that starts an
// operation returns at once while it is set.
extern std::atomic<int> CommBusy;
// Set by every Timer1 tick, consumed by the polling loop (or the GUX thread).
extern std::atomic<int> PollTick;
// Passes, successful and failed passes of the running loop.
extern std::atomic<int> PollCount;
extern std::atomic<int> PollSuccessCount;
extern std::atomic<int> PollFailCount;

// The counter texts every loop shows.
QString PollReadText(int n);    // "第n次采集"
QString PollSuccessText(int n); // "已成功n次"
QString PollFailText(int n);    // "已失败n次"

// Marks the calling handler as inside an operation for the scope's lifetime
// (user-interface thread only). Every CommBracket holds one from its
// construction, so a handler is counted also while it waits before or after
// its bracket (a dial, a box, a pause between files).
class OperationScope {
public:
    OperationScope() { ++depth_; }
    ~OperationScope() { --depth_; }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
    // How many handlers are inside an operation now.
    static int Depth() { return depth_; }

private:
    static int depth_;
};

// What a bracket marks besides CommBusy.
enum class BracketKind {
    // The busy cursor, the reset item enabled, the port monitor cleared.
    Full,
    // CommBusy only: the driver-library trace test, whose cursor, reset item
    // and port monitor stay as they are.
    BusyOnly,
};

// The main window's bracket: which bracket is current, and the device the
// channel is lent to. TMainForm owns one; pages use CommBracket.
class OperationBracket {
public:
    explicit OperationBracket(TMainForm& form) : form_(form) {}
    ~OperationBracket();
    OperationBracket(const OperationBracket&) = delete;
    OperationBracket& operator=(const OperationBracket&) = delete;

    // TMainForm::BeginComm. With a device: asks the WEF board-address
    // question when it applies (ConfirmBoardAddress), then opens the channel through the port
    // policy and lends handle and address (the address box) to the device;
    // false with nothing held when that fails (the reason is shown, or left
    // in the device). Without a device no port is opened.
    bool Begin(QObject* sender, SampleBase* device, BracketKind kind = BracketKind::Full);
    // TMainForm::EndComm: CommBusy cleared, the device no longer holds the
    // channel, the port closed unless a modem line or the network link is
    // held. Always true.
    bool End();
    // Serial number of the current bracket (0: none open).
    unsigned Current() const { return open_ ? serial_ : 0; }

private:
    // The WEF board-address question: true to go on. For the unit's current
    // board with an address that differs from the address box it asks
    // "您选择的地址与当前板卡地址不同，..."; anything but Yes puts the
    // board's address in the box and refuses the bracket.
    bool ConfirmBoardAddress(SampleBase* device);

    TMainForm& form_;
    unsigned serial_ = 0;
    bool open_ = false;
    bool cursorSet_ = false;
    bool beginning_ = false;
    SampleBase* lent_ = nullptr;
};

// Holds one operation bracket (see the top of this file).
class CommBracket {
public:
    explicit CommBracket(TMainForm& form) : form_(form) {}
    CommBracket(const CommBracket&) = delete;
    CommBracket& operator=(const CommBracket&) = delete;
    ~CommBracket() { End(); }

    bool Begin(QObject* Sender, SampleBase* device, BracketKind kind = BracketKind::Full);
    void End();
    // True while this bracket is the current one (not ended by anyone).
    bool Held() const;

private:
    TMainForm& form_;
    OperationScope inside_;
    unsigned serial_ = 0;
};

// One timer-paced polling loop (see the top of this file).
struct PollingLoop {
    // The check-style button whose click runs the loop; it runs while the
    // button stays down.
    QAbstractButton* button = nullptr;
    // Opens the bracket (and does what the page needs before the first
    // pass); false gives up, after showing why. The button is up meanwhile.
    std::function<bool(CommBracket&)> begin;
    // One pass on the user-interface thread: at once, then once per tick.
    std::function<void()> pass;
    // Instead of pass, for passes that run on a worker (which takes PollTick
    // itself): called after every wake of the loop; false ends the loop.
    std::function<bool()> wake;
    // After the counters and the pace have started, before the first pass.
    std::function<void()> started;
    // After the loop ended, with the button up, before the bracket ends.
    std::function<void()> finish;
    // Restart the counters and their labels ("开始采集通讯", ...) at the start.
    bool resetCounters = true;
};

// Runs the whole loop (TMainForm::RunPollingLoop forwards here).
void RunPollingLoop(TMainForm& form, const PollingLoop& loop);

// SetButtonDown (app/CheckButton.h) presses or raises the loop button from
// code without running its handler.
