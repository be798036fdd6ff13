// The pieces every device operation of every page goes through, in one place:
//
//   - CommBusy, PollTick and the pass counters: the globals every page shares.
//   - OperationScope: marks a handler as inside an operation. While any
//     handler is inside one (the depth), the main window refuses to close, so
//     no device object is deleted under a handler that will return to it.
//   - CommBracket: the guard a handler holds for one operation. Begin() opens
//     the channel through the port policy (PortPolicy.h), lends it to the
//     device object and sets CommBusy; End() (or the destructor) gives it back,
//     but only while this bracket is still the current one: a bracket ended
//     from outside by the reset item is never ended a second time over a newer
//     operation.
//   - DeviceCommand: the skeleton of a one-shot device command on top of
//     CommBracket (busy check, missing device refused, the init error, the
//     outcome shown), which every page's one-shot handler uses.
//   - PollingLoop / RunPollingLoop(): the one timer-paced loop of a
//     check-style loop button, with the counters and their texts.
//
// How a page runs an operation:
//
//     DeviceCommand cmd(Main(), SomeBtn, QDL3Device);
//     if (!cmd.Begin()) return;  // busy, no device, no port: handled
//     ... device calls; Main().ShowStatus(..., StatusKind::Progress) ...
//     cmd.Outcome(ok, "...成功", "...不成功\r错误信息:\r");
//     // the bracket ends when cmd goes out of scope (or cmd.End())
//
// How a page runs its polling loop (from the loop button's click handler):
//
//     PollingLoop loop;
//     loop.button = QDL3SampleBtn;
//     loop.begin = [&](CommBracket& b) {
//         return BeginDeviceBracket(Main(), b, QDL3SampleBtn, QDL3Device);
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

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class QAbstractButton;
class QEvent;
class QObject;
class QWidget;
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
    // The tool windows that talk to the device themselves (the VOT-1 and
    // SIJ-1 parameter windows): the reset item enabled, so it can end a hung
    // exchange, but the cursor and the port monitor stay as they are.
    ToolWindow,
};

// What TMainForm::ShowStatus does after putting the text on the status line.
enum class StatusKind : int {
    Progress = 0,    // events dispatched
    Failure = 1,     // error box "操作失败"
    Success = 2,     // the success panel for half a second
    SuccessBox = 3,  // box "操作成功"
    PanelShown = 8,  // the success panel shown until PanelHidden
    PanelHidden = 9, // the success panel hidden
    Line = 5,        // the status line only: no box, no events dispatched
};

// What a control may do while an operation holds the bracket.
enum class DuringOperation : int {
    // Its input is swallowed (every control not marked otherwise).
    Refused = 0,
    // It acts as usual: it reads or shows, or ends the operation.
    Acts = 1,
    // It acts while a polling loop holds the bracket (a page change ends the
    // loop; the GUX tree chooses what the loop shows); refused during any
    // other operation.
    WhileLooping = 2,
};

// Marks a control (a widget with everything inside it, or a menu action)
// for the input rule of the bracket. A mark inside a marked widget wins.
void ActsDuringOperation(QObject* control, DuringOperation when = DuringOperation::Acts);
// The mark that rules a control: its own, or the nearest marked parent's;
// a menu item's own mark only.
DuringOperation DuringOperationMark(const QObject* control);

// The application event filter a held bracket installs (one rule for every
// window): user input aimed at a control that may not act now is swallowed.
class OperationInputGuard : public QObject {
public:
    OperationInputGuard() = default;
    // Installed on the application; the modal windows open now are the
    // operation's surroundings, not boxes of its own.
    void Install();
    // finishEdits: the controls whose loss of the focus waited get it now
    // (false while the window is destroyed).
    void Remove(bool finishEdits = true);
    bool Installed() const { return installed_; }
    // Whether the bracket it guards is a polling loop's.
    void SetLooping(bool looping) { looping_ = looping; }
    // Whether this input to `target` is let through now.
    bool Admits(QObject* target, QEvent* event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool admitsWidget(QWidget* w, QEvent* event) const;
    bool newModal(const QWidget* window) const;
    bool installed_ = false;
    bool looping_ = false;
    QList<QPointer<QWidget>> modalsBefore_;
    // Controls whose loss of the focus (to a refused click) waits for the
    // end of the operation.
    QList<QPointer<QWidget>> focusLost_;
};

// The main window's bracket: which bracket is current, and the device the
// channel is lent to. TMainForm owns one; pages use CommBracket.
class OperationBracket {
public:
    explicit OperationBracket(TMainForm& form) : form_(form) {}
    ~OperationBracket();
    OperationBracket(const OperationBracket&) = delete;
    OperationBracket& operator=(const OperationBracket&) = delete;

    // TMainForm::BeginComm. With a device: asks the page's question first
    // when one is installed (SetBeforeOpen), then opens the channel through
    // the port policy and lends handle and address (the address box) to the
    // device; false with nothing held when that fails (the reason is shown,
    // or left in the device). Without a device no port is opened.
    bool Begin(QObject* sender, SampleBase* device, BracketKind kind = BracketKind::Full);
    // TMainForm::EndComm: CommBusy cleared, the device no longer holds the
    // channel, the port closed unless a modem line or the network link is
    // held. Always true.
    bool End();
    // Serial number of the current bracket (0: none open).
    unsigned Current() const { return open_ ? serial_ : 0; }
    // The reset item marks the bracket it stops (the current one when it is
    // chosen), whether it ends it itself or a loop it released ends it.
    void MarkStopped(unsigned serial) { stopped_ = serial; }
    unsigned Stopped() const { return stopped_; }
    // How far the current bracket's operation has got (CommBracket::SetStep):
    // the reset item says it at once, while the handler may still unwind a
    // pause. A bracket that is not the current one names nothing here.
    const QString& Step() const { return step_; }
    void SetStep(unsigned serial, const QString& reached) {
        if (open_ && serial == serial_) step_ = reached;
    }
    // A part of the device (a board of the WEF unit) that the handler gave
    // the channel itself: it is taken back with the device's when the
    // bracket ends, so a read the reset item stopped ends at once.
    void LendPart(SampleBase* part) {
        if (open_) lentPart_ = part;
    }

    // Whether the network link went down by itself while the bracket
    // `serial` was open (up to its end, once it has ended). This is the one
    // place that knows the cause of a failure: every path that words one asks
    // it. Any thread may ask (the GUX worker does); an older bracket than the
    // last one begun knows nothing any more and answers false.
    bool LinkLostUnder(unsigned serial) const;
    // The cause a failure under the bracket `serial` names: the lost link
    // when it went down under the bracket, otherwise deviceText (the device's
    // own error text). Any thread.
    QString Cause(unsigned serial, const QString& deviceText) const;

    // A question a page asks before a bracket with a device opens the
    // channel (the WEF page: a board address that differs from the box);
    // false refuses the bracket with nothing opened. Events dispatched while
    // it asks cannot begin a second bracket. An empty function removes it.
    using BeforeOpen = std::function<bool(SampleBase* device)>;
    void SetBeforeOpen(BeforeOpen hook) { beforeOpen_ = std::move(hook); }

    // The polling loop says that the bracket `serial` is its own: the
    // controls marked WhileLooping act from now to its end.
    void MarkLooping(unsigned serial) {
        if (open_ && serial == serial_) guard_.SetLooping(true);
    }

private:
    // Taken at the bracket's begin and end, for LinkLostUnder.
    struct LinkRecord {
        unsigned serial = 0;
        std::uint32_t lossesAtBegin = 0;
        std::uint32_t lossesAtEnd = 0;
        bool open = false;
    };
    void NoteBegin();
    void NoteEnd();

    TMainForm& form_;
    BeforeOpen beforeOpen_;
    mutable std::mutex linkMutex_;
    LinkRecord link_;
    unsigned serial_ = 0;
    unsigned stopped_ = 0;
    QString step_;
    bool open_ = false;
    bool cursorSet_ = false;
    bool beginning_ = false;
    SampleBase* lent_ = nullptr;
    // A part of the lent device given the channel too (a WEF board).
    SampleBase* lentPart_ = nullptr;
    OperationInputGuard guard_;
};

// A step counted over a whole (StepText): "已写入8/38通道", whole once every
// one is done. Where a string is wanted it is its text.
struct StepCount {
    QString text;
    bool whole = false;
    operator QString() const { return text; }
};

// Holds one operation bracket (see the top of this file).
class CommBracket {
public:
    explicit CommBracket(TMainForm& form) : form_(form) {}
    CommBracket(const CommBracket&) = delete;
    CommBracket& operator=(const CommBracket&) = delete;
    ~CommBracket() { End(); }

    bool Begin(QObject* Sender, SampleBase* device, BracketKind kind = BracketKind::Full);
    // Ends the bracket; when the reset item stopped it, the status line says
    // so (once), with the step reached. An operation that ends otherwise
    // leaves no progress or stop text on the status line: when it showed
    // nothing of its own since its last progress text, the line says its
    // last step when that step is a whole count ("已读取13/13通道"), and is
    // emptied when it still shows a progress text or an earlier stop.
    void End();
    // True while this bracket is the current one (not ended by anyone).
    bool Held() const;
    // True when the reset item stopped this bracket (from outside, or by
    // releasing the loop that holds it). A failure met after that is the
    // stop, not the device's.
    bool Stopped() const;
    // What a multi-step operation has done so far, as the stop reports it:
    // "已写入8/38通道" gives "已写入8/38通道后中止". Empty: "操作已中止".
    // Called before each step (or once a step is done), so the reset item
    // chosen between two steps or during one names the last step finished.
    // Once the bracket has ended, a step named is ignored: an exchange the
    // reset item cut short reached nothing.
    void SetStep(const QString& reached);
    void SetStep(const StepCount& reached);
    // The status line of a stopped operation (kind Line), once per bracket.
    void ReportStopped();
    // The bracket's answers about the network link (OperationBracket): asked
    // after it ended too, for the one it held last.
    bool LinkLost() const;
    QString Cause(SampleBase* device) const;
    // The text of a failure under this bracket: the lost link alone when the
    // network link went down under it (no device or board is blamed for
    // what the link did), otherwise text as it stands.
    QString Failure(const QString& text) const;
    // The serial of the last bracket this guard held (0: none begun).
    unsigned Serial() const { return began_; }

private:
    void settleStatus();

    TMainForm& form_;
    OperationScope inside_;
    unsigned serial_ = 0;
    unsigned began_ = 0;
    QString step_;
    bool stepWhole_ = false;
    unsigned statusSince_ = 0; // the status line's serial when the bracket began
    bool reported_ = false;
};

// The status line of an operation the reset item stopped.
QString StoppedText(const QString& reached);
// The step text of a count over a whole: StepText("已写入", 8, 38, "通道")
// is "已写入8/38通道".
StepCount StepText(const char* verb, int done, int total, const char* unit);

// The box a handler shows when its page's device object was never created
// (start-up said "内存不够"): nothing is sent.
inline constexpr const char* NoDeviceText = "设备对象未能创建，不能进行此操作！";
// What precedes the device's error text when its bracket cannot begin.
inline constexpr const char* InitErrorPrefix = "初始化出错:\r";

// For a control that touches its page's device object without a channel
// (a table edit, a file load or save, a protocol choice): true when the
// object is there, otherwise the missing-device box (kind Failure).
bool DevicePresent(TMainForm& form, const SampleBase* device);

// The device's error text as the windows show it (empty without a device).
QString DeviceErrorText(SampleBase* device);

// Begins a bracket for a device: a missing device object is refused (the box
// above, nothing opened); a port that cannot open was reported by the port
// routine; an address the device refuses shows initErrorPrefix and the
// device's error text (kind Failure). False in every one of those cases.
// Loops call it from their begin step; DeviceCommand calls it for one-shots.
bool BeginDeviceBracket(TMainForm& form, CommBracket& bracket, QObject* sender, SampleBase* device,
                        BracketKind kind = BracketKind::Full,
                        const QString& initErrorPrefix = InitErrorPrefix);

// The skeleton of every device command a handler runs:
//
//     DeviceCommand cmd(Main(), QDL3SetTimeBtn, QDL3Device);
//     if (!cmd.Ready()) return;        // only where a question or check comes first:
//     ... the handler's own checks and questions ...   // busy (silent) or no object (a box)
//     if (!cmd.Begin()) return;        // Ready() again, then the bracket; the reason was shown
//     Main().ShowStatus("正在更新从机时间...", StatusKind::Progress);
//     cmd.Outcome(QDL3Device->SetClock(text, n), "从机时间更新成功",
//                 "更新从机时间不成功\r错误信息:\r");
//
// Every failure text goes through Fail() (or Outcome()), so a network link
// lost under the command is named instead of the device's serial wording.
// A multi-step command says how far it got before each step:
//
//     for (int c = 0; c < n; ++c) {
//         cmd.Step(StepText("已写入", c, n, "通道"));
//         if (!cmd.Held()) break;                         // the reset item
//         if (!device->WriteChannel(c)) return cmd.Fail("刷新第..通道时出错\r");
//     }
//
// The bracket ends with the command object (or End()). After the reset item
// stopped it, Held() is false, the device calls fail, and Fail() and the end
// put one line on the status line instead of a box: "已写入8/38通道后中止".
class DeviceCommand {
public:
    DeviceCommand(TMainForm& form, QObject* sender, SampleBase* device, BracketKind kind = BracketKind::Full);
    DeviceCommand(const DeviceCommand&) = delete;
    DeviceCommand& operator=(const DeviceCommand&) = delete;

    // While busy, a box with this text (kind Failure) instead of silence.
    DeviceCommand& SayWhenBusy(const QString& text);
    // What precedes the device's error text when the bracket cannot begin
    // (InitErrorPrefix unless set).
    DeviceCommand& InitError(const QString& prefix);

    // False while CommBusy is set, or when the device object is missing (the
    // refusal box, once). Begin() checks it too; call it first where the
    // handler asks something before the bracket.
    bool Ready();
    // Ready(), then the bracket (BeginDeviceBracket).
    bool Begin();
    // The same with the part of the device that the command talks to (a
    // board of the WEF unit): the error texts are then that part's.
    bool Begin(SampleBase* part);
    // The part of the device whose error texts the failures show, when the
    // bracket was begun on the device itself (a board found after it began).
    // The bracket takes the part's channel back when it ends.
    void Part(SampleBase* part);
    bool Held() const { return bracket_.Held(); }
    void End() { bracket_.End(); }
    CommBracket& Bracket() { return bracket_; }

    // True when the reset item stopped this command.
    bool Stopped() const { return bracket_.Stopped(); }
    // What the command has done so far (see CommBracket::SetStep).
    void Step(const QString& reached) { bracket_.SetStep(reached); }
    void Step(const StepCount& reached) { bracket_.SetStep(reached); }

    // The device's error text; the network link's loss instead when the link
    // went down under the command (the bracket's answer).
    QString ErrorText() const;
    // Shows failurePrefix, ErrorText() and failureSuffix (kind Failure); when
    // the reset item stopped the command, the stop's status line instead.
    // Every failure below, cut by the lost link, shows the lost link alone.
    void Fail(const QString& failurePrefix = {}, const QString& failureSuffix = {});
    // The same as a box of its own caption (error icon), without the status
    // line, for the failures the system shows that way.
    void FailBox(const QString& failurePrefix, const char* caption);
    // A failure whose text names no device error, shown as it stands (kind
    // Failure); the stop's status line instead after the reset item.
    void FailAs(const QString& text);
    // A search that found nothing: notFoundText (kind Failure), or the lost
    // link alone when it went down under the search (nothing could answer);
    // the stop's status line instead after the reset item. An empty text:
    // a search whose silence says nothing says nothing.
    void FailSearch(const QString& notFoundText);
    // The end of a search that may find something and go on: the lost link
    // alone when it went down under the search (what was found before it is
    // in the page; the search did not finish), otherwise foundText with
    // foundKind (nothing when empty) or FailSearch(notFoundText); the stop's
    // status line instead after the reset item.
    void EndSearch(bool found, const QString& foundText, StatusKind foundKind, const QString& notFoundText);
    // ok: successText with successKind (nothing when it is empty); otherwise
    // Fail(failurePrefix). Returns ok.
    bool Outcome(bool ok, const QString& successText, const QString& failurePrefix,
                 StatusKind successKind = StatusKind::Success);

private:
    TMainForm& form_;
    QObject* sender_;
    SampleBase* device_;
    BracketKind kind_;
    QString busyText_;
    QString initPrefix_ = QString::fromUtf8(InitErrorPrefix);
    int ready_ = -1; // not asked yet, then 0 or 1
    CommBracket bracket_;
};

// What one pass of a polling loop needs to word a failure: taken when the
// pass starts, it tells whether the reset item ended the bracket since (the
// device did not fail: nothing is said), and asks the bracket for the cause
// (a network link lost under it instead of the device's serial wording).
class PassWatch {
public:
    explicit PassWatch(TMainForm& form);
    bool Stopped() const;
    // The network link went down under the loop: the pass ends without a
    // box (the loop's end names the loss, NetLinkDown ends the loop).
    bool LinkLost() const;
    QString ErrorText(SampleBase* device) const;

private:
    TMainForm& form_;
    unsigned bracket_;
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
