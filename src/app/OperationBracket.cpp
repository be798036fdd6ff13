#include "app/OperationBracket.h"

#include "app/CheckButton.h"

#include "app/DllTestMain.h"
#include "app/PortPolicy.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/SampleBase.h"
#include "platform/ui_hooks.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

#include <utility>

std::atomic<int> CommBusy{0};
std::atomic<int> PollTick{0};
std::atomic<int> PollCount{0};
std::atomic<int> PollSuccessCount{0};
std::atomic<int> PollFailCount{0};

int OperationScope::depth_ = 0;

QString PollReadText(int n) {
    return QString::fromUtf8("第%1次采集").arg(n);
}

QString PollSuccessText(int n) {
    return QString::fromUtf8("已成功%1次").arg(n);
}

QString PollFailText(int n) {
    return QString::fromUtf8("已失败%1次").arg(n);
}

// ---------------------------------------------------------------------------
// What the engineer may do while an operation holds the bracket

namespace {

const char* const DuringOperationProperty = "zebDuringOperation";

bool IsUserInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

// A key that moves about a menu without choosing anything.
bool MenuNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Escape:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Alt:
    case Qt::Key_Shift:
    case Qt::Key_Control:
        return true;
    default:
        return false;
    }
}

// A control whose value the wheel turns: a turn over it is a change.
bool TurnedByWheel(const QWidget* w) {
    for (; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const QScrollBar*>(w)) return false;
        if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
            qobject_cast<const QAbstractSlider*>(w))
            return true;
        // A scroll area's view scrolls; a control inside it turns.
        if (qobject_cast<const QAbstractScrollArea*>(w)) return false;
    }
    return false;
}

} // namespace

void ActsDuringOperation(QObject* control, DuringOperation when) {
    if (control) control->setProperty(DuringOperationProperty, static_cast<int>(when));
}

DuringOperation DuringOperationMark(const QObject* control) {
    // A menu item is marked itself: its menu's (or menu bar's) mark opens
    // the menu, it does not choose the item.
    if (qobject_cast<const QAction*>(control)) {
        const QVariant v = control->property(DuringOperationProperty);
        return v.isValid() ? static_cast<DuringOperation>(v.toInt()) : DuringOperation::Refused;
    }
    for (const QObject* o = control; o; o = o->parent()) {
        const QVariant v = o->property(DuringOperationProperty);
        if (v.isValid()) return static_cast<DuringOperation>(v.toInt());
    }
    return DuringOperation::Refused;
}

void OperationInputGuard::Install() {
    if (installed_) return;
    installed_ = true;
    looping_ = false;
    modalsBefore_.clear();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal()) modalsBefore_.append(w);
    qApp->installEventFilter(this);
}

void OperationInputGuard::Remove(bool finishEdits) {
    if (!installed_) return;
    installed_ = false;
    looping_ = false;
    modalsBefore_.clear();
    if (qApp) qApp->removeEventFilter(this);
    // The controls left meanwhile finish their edits now, as they would
    // have when the focus left them.
    const auto lost = std::exchange(focusLost_, {});
    if (!finishEdits) return;
    for (const QPointer<QWidget>& w : lost) {
        if (!w || w->hasFocus()) continue;
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(w, &out);
    }
}

bool OperationInputGuard::eventFilter(QObject* watched, QEvent* event) {
    if (installed_ && event->type() == QEvent::FocusOut) {
        // A click moves the focus before any filter sees it, refused or
        // not: the control it leaves would finish its edit now (a drop-down
        // takes the entry its text matches, a spin box says its edit is
        // done). That waits for the end of the operation.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        auto* w = qobject_cast<QWidget*>(watched);
        if (w &&
            (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
             reason == Qt::BacktabFocusReason) &&
            !admitsWidget(w, event)) {
            if (!focusLost_.contains(w)) focusLost_.append(w);
            return true;
        }
        return false;
    }
    if (!installed_ || !IsUserInput(event->type())) return false;
    if (Admits(watched, event)) return false;
    // Swallowed: the handler never runs, now or later.
    event->accept();
    return true;
}

bool OperationInputGuard::newModal(const QWidget* window) const {
    if (!window || !window->isVisible() || !window->isModal()) return false;
    for (const auto& before : modalsBefore_)
        if (before == window) return false;
    return true;
}

bool OperationInputGuard::Admits(QObject* target, QEvent* event) const {
    if (!target) return true;
    if (auto* a = qobject_cast<QAction*>(target)) {
        const DuringOperation mark = DuringOperationMark(a);
        return mark == DuringOperation::Acts || (mark == DuringOperation::WhileLooping && looping_);
    }
    if (auto* w = qobject_cast<QWidget*>(target)) return admitsWidget(w, event);
    // A short cut object: its owner rules.
    if (event->type() == QEvent::Shortcut) {
        auto* owner = qobject_cast<QWidget*>(target->parent());
        return owner && admitsWidget(owner, event);
    }
    return true;
}

bool OperationInputGuard::admitsWidget(QWidget* w, QEvent* event) const {
    // A box the operation opened (its question, its failure, a file it
    // asks for) is answered; so is everything inside it.
    if (newModal(w->window())) return true;
    if (auto* menu = qobject_cast<QMenu*>(w)) {
        // Opening and walking a menu changes nothing; choosing an item is
        // ruled by the item's mark (or the window the menu belongs to).
        QAction* chosen = nullptr;
        if (event->type() == QEvent::MouseButtonRelease) {
            chosen = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (MenuNavigationKey(key)) return true;
            if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
            chosen = menu->activeAction();
        } else if (event->type() == QEvent::MouseButtonPress ||
                   event->type() == QEvent::MouseButtonDblClick) {
            return true;
        }
        if (!chosen || chosen->menu() || !chosen->isEnabled() || chosen->isSeparator()) return true;
        if (Admits(chosen, event)) return true;
        QWidget* owner = menu->parentWidget();
        return owner && !qobject_cast<QMenu*>(owner) && !qobject_cast<QMenuBar*>(owner) &&
               newModal(owner->window());
    }
    // A button pressed before the operation began (the press began it: the
    // DUV page moves the camera while its button is held) gets its release,
    // which ends what the press started.
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isDown()) {
        if (event->type() == QEvent::MouseButtonRelease) return true;
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
            return true;
        // Its loss of the focus ends the hold as well.
        if (event->type() == QEvent::FocusOut) return true;
    }
    // Releasing a loop button that is down ends its loop (the search, the
    // sampling): the one way the engineer stops it besides the reset item.
    if (auto* check = qobject_cast<CheckToolButton*>(w); check && check->Down()) return true;
    // Scrolling shows another part of what is there.
    if (qobject_cast<QScrollBar*>(w) || (w->parentWidget() && qobject_cast<QScrollBar*>(w->parentWidget())))
        return true;
    if (event->type() == QEvent::Wheel && !TurnedByWheel(w)) return true;
    const DuringOperation mark = DuringOperationMark(w);
    return mark == DuringOperation::Acts || (mark == DuringOperation::WhileLooping && looping_);
}

// An in-cell editor open when an operation begins is closed with what was
// typed in it: otherwise the focus leaving it (a box the operation shows)
// would write that text into the grid in the middle of the operation.
static void CloseCellEditors() {
    // The window's focus child is asked, not the application's focus: the
    // window need not be the active one.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QWidget* focus = top->isVisible() ? top->focusWidget() : nullptr;
        for (QWidget* w = focus ? focus->parentWidget() : nullptr; w; w = w->parentWidget()) {
            auto* view = qobject_cast<QAbstractItemView*>(w);
            if (!view) continue;
            QWidget* editor = focus;
            while (editor && editor->parentWidget() != view->viewport())
                editor = editor->parentWidget();
            if (!editor) break;
            // Both ignore a widget that is no editor of theirs.
            QMetaObject::invokeMethod(view, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
            QMetaObject::invokeMethod(
                view, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// The bracket

OperationBracket::~OperationBracket() {
    // The window is going: its controls' handlers run no more.
    guard_.Remove(false);
    if (cursorSet_) QApplication::restoreOverrideCursor();
}

bool OperationBracket::Begin(QObject*, SampleBase* device, BracketKind kind) {
    // The port routine dispatches events (the dial): a click that arrives
    // then must not open the channel a second time.
    if (beginning_) return false;
    OperationScope inside;
    // From the first wait on (the page's question, the dial), nothing the
    // engineer does elsewhere changes what the operation will read or write.
    const bool guarding = !guard_.Installed();
    if (guarding) {
        CloseCellEditors();
        guard_.Install();
    }
    struct Unguard {
        OperationInputGuard& guard;
        const bool& open;
        bool active;
        ~Unguard() {
            if (active && !open) guard.Remove();
        }
    } unguard{guard_, open_, guarding};
    if (device && beforeOpen_) {
        // The page's question dispatches events: a click meanwhile must not
        // begin a second time.
        beginning_ = true;
        const bool goOn = beforeOpen_(device);
        beginning_ = false;
        if (!goOn) return false;
    }
    if (device) {
        beginning_ = true;
        const win::HANDLE h = OpenChannel(form_);
        beginning_ = false;
        if (h == win::INVALID_HANDLE_VALUE) return false;
        if (!device->SetPort(h, form_.UnitNoBox->value())) {
            ReleaseChannel(form_, h);
            return false;
        }
        lent_ = device;
    } else if (RouteChannel(ChannelUser::Operation) == ChannelRoute::Refused) {
        // Callers that talk to the port themselves stay off a channel the
        // terminal holds.
        return false;
    }
    CommBusy = 1;
    if (kind == BracketKind::Full) {
        if (!cursorSet_) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            cursorSet_ = true;
        }
        CommViewLog(0, nullptr, 'C');
    }
    if (kind != BracketKind::BusyOnly) form_.ItemReset->setEnabled(true);
    ++serial_;
    step_.clear();
    open_ = true;
    NoteBegin();
    return true;
}

void OperationBracket::NoteBegin() {
    std::lock_guard lock(linkMutex_);
    link_ = {serial_, NetLinkLosses.load(), 0, true};
}

void OperationBracket::NoteEnd() {
    std::lock_guard lock(linkMutex_);
    if (!link_.open) return;
    link_.open = false;
    link_.lossesAtEnd = NetLinkLosses.load();
}

bool OperationBracket::LinkLostUnder(unsigned serial) const {
    std::lock_guard lock(linkMutex_);
    if (serial == 0 || serial != link_.serial) return false;
    const std::uint32_t now = link_.open ? NetLinkLosses.load() : link_.lossesAtEnd;
    return now != link_.lossesAtBegin;
}

QString OperationBracket::Cause(unsigned serial, const QString& deviceText) const {
    // A failure met because the network link went down names that, not the
    // serial wording of its failed send or receive.
    return LinkLostUnder(serial) ? QString::fromUtf8(NetLinkLostText) : deviceText;
}

bool OperationBracket::End() {
    NoteEnd();
    CommBusy = 0;
    open_ = false;
    step_.clear();
    if (cursorSet_) {
        QApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
    // The device keeps no handle after its bracket: a handler still inside
    // (after the reset item) fails its next call instead of reaching a link
    // that stays open (the socket, a held line).
    if (lent_) {
        lent_->DetachPort();
        lent_ = nullptr;
    }
    if (lentPart_) {
        lentPart_->DetachPort();
        lentPart_ = nullptr;
    }
    if (!form_.ModemLinked) {
        // On the network link this close is a no-op and the socket stays the
        // channel; a closed serial handle is dropped so it is never used again.
        CommCloseHandle(form_.CommHandle);
        if (!NetConnected) form_.CommHandle = win::INVALID_HANDLE_VALUE;
    }
    form_.ItemReset->setEnabled(false);
    guard_.Remove();
    return true;
}

bool CommBracket::Begin(QObject* Sender, SampleBase* device, BracketKind kind) {
    End();
    if (!form_.BeginComm(Sender, device, kind)) return false;
    serial_ = form_.CurrentBracket();
    statusSince_ = form_.StatusSerial();
    step_.clear();
    stepWhole_ = false;
    began_ = serial_;
    return true;
}

bool CommBracket::LinkLost() const {
    return form_.Bracket().LinkLostUnder(began_);
}

QString CommBracket::Cause(SampleBase* device) const {
    return form_.Bracket().Cause(began_, DeviceErrorText(device));
}

void CommBracket::SetStep(const QString& reached) {
    SetStep(StepCount{reached, false});
}

void CommBracket::SetStep(const StepCount& reached) {
    // A step named after the reset item ended the bracket was cut short by
    // it (its exchange failed on the closed channel): not reached.
    if (serial_ != 0 && !Held()) return;
    step_ = reached.text;
    stepWhole_ = reached.whole;
    if (Held()) form_.SetBracketStep(serial_, reached.text);
}

bool CommBracket::Held() const {
    return serial_ != 0 && form_.CurrentBracket() == serial_;
}

bool CommBracket::Stopped() const {
    return serial_ != 0 && form_.StoppedBracket() == serial_;
}

void CommBracket::End() {
    const bool stopped = Stopped();
    if (Held()) {
        if (!stopped) settleStatus();
        form_.EndComm();
    }
    if (stopped) ReportStopped();
    serial_ = 0;
}

void CommBracket::settleStatus() {
    const bool written = form_.StatusSerial() != statusSince_;
    // A progress text this operation marked as such (ShowProgress) and that
    // nothing replaced: the operation is over, so it goes.
    if (written && form_.StatusShowsProgress()) {
        if (!step_.isEmpty() && stepWhole_)
            form_.ShowStatus(step_, StatusKind::Line);
        else
            form_.ShowStatus(QString(), StatusKind::Line);
        return;
    }
    const int kind = form_.StatusShownKind();
    const bool passing =
        kind == static_cast<int>(StatusKind::Progress) || kind == static_cast<int>(StatusKind::Line);
    // The operation said how it ended (a failure, a success, a text of its
    // own after its progress): that stays.
    if (written && kind != static_cast<int>(StatusKind::Progress)) return;
    if (!step_.isEmpty() && stepWhole_) {
        form_.ShowStatus(step_, StatusKind::Line);
        return;
    }
    // A progress text of the operation that just ended would outlive it; a
    // progress or stop text of an earlier one would pass for this one's.
    if (passing && (!written || !step_.isEmpty())) form_.ShowStatus(QString(), StatusKind::Line);
}

void CommBracket::ReportStopped() {
    if (reported_) return;
    reported_ = true;
    // The status line only: this runs as handlers end, where no event may
    // run in between.
    form_.ShowStatus(StoppedText(step_), StatusKind::Line);
}

QString StoppedText(const QString& reached) {
    return reached.isEmpty() ? QString::fromUtf8("操作已中止") : reached + QString::fromUtf8("后中止");
}

StepCount StepText(const char* verb, int done, int total, const char* unit) {
    return {QString::fromUtf8(verb) + QString("%1/%2").arg(done).arg(total) + QString::fromUtf8(unit),
            total > 0 && done == total};
}

// ---------------------------------------------------------------------------
// The one-shot device command

bool DevicePresent(TMainForm& form, const SampleBase* device) {
    if (device) return true;
    form.ShowStatus(NoDeviceText, StatusKind::Failure);
    return false;
}

QString DeviceErrorText(SampleBase* device) {
    return device ? QString::fromStdString(device->GetErrorText()) : QString();
}

bool BeginDeviceBracket(TMainForm& form, CommBracket& bracket, QObject* sender, SampleBase* device,
                        BracketKind kind, const QString& initErrorPrefix) {
    if (!device) {
        // Without its object the page has nothing to talk through; a bracket
        // without a device would open no port and the handler would go on.
        form.ShowStatus(NoDeviceText, StatusKind::Failure);
        return false;
    }
    // A stale error must not be shown for a port the port routine refused.
    device->SetError(0);
    if (bracket.Begin(sender, device, kind)) return true;
    if (device->GetError() != 0)
        form.ShowStatus(initErrorPrefix + QString::fromStdString(device->GetErrorText()),
                        StatusKind::Failure);
    return false;
}

DeviceCommand::DeviceCommand(TMainForm& form, QObject* sender, SampleBase* device, BracketKind kind)
    : form_(form), sender_(sender), device_(device), kind_(kind), bracket_(form) {}

DeviceCommand& DeviceCommand::SayWhenBusy(const QString& text) {
    busyText_ = text;
    return *this;
}

DeviceCommand& DeviceCommand::InitError(const QString& prefix) {
    initPrefix_ = prefix;
    return *this;
}

bool DeviceCommand::Ready() {
    // Busy is asked afresh each time: a question the handler asked in
    // between dispatched events, and another operation may have begun.
    if (CommBusy) {
        if (!busyText_.isEmpty()) form_.ShowStatus(busyText_, StatusKind::Failure);
        return false;
    }
    if (ready_ < 0) {
        ready_ = device_ ? 1 : 0;
        if (!device_) form_.ShowStatus(NoDeviceText, StatusKind::Failure);
    }
    return ready_ == 1;
}

bool DeviceCommand::Begin() {
    if (!Ready()) return false;
    return BeginDeviceBracket(form_, bracket_, sender_, device_, kind_, initPrefix_);
}

void DeviceCommand::Part(SampleBase* part) {
    device_ = part;
    if (bracket_.Held()) form_.LendPartToBracket(part);
}

bool DeviceCommand::Begin(SampleBase* part) {
    if (!Ready()) return false;
    device_ = part;
    return BeginDeviceBracket(form_, bracket_, sender_, device_, kind_, initPrefix_);
}

QString DeviceCommand::ErrorText() const {
    return bracket_.Cause(device_);
}

QString CommBracket::Failure(const QString& text) const {
    // Cut by the lost link, nothing the operation says of the device or a
    // board holds: the one cause is the box's first and only line.
    return LinkLost() ? Cause(nullptr) : text;
}

void DeviceCommand::Fail(const QString& failurePrefix, const QString& failureSuffix) {
    // The reset item stopped it: the device did not fail, the engineer
    // stopped the command.
    if (bracket_.Stopped()) return bracket_.ReportStopped();
    form_.ShowStatus(bracket_.Failure(failurePrefix + ErrorText() + failureSuffix), StatusKind::Failure);
}

void DeviceCommand::FailBox(const QString& failurePrefix, const char* caption) {
    if (bracket_.Stopped()) return bracket_.ReportStopped();
    ui::dialogs().messageBox(bracket_.Failure(failurePrefix + ErrorText()).toStdString(), caption,
                             ui::MB_OK | ui::MB_ICONERROR);
}

void DeviceCommand::FailAs(const QString& text) {
    if (bracket_.Stopped()) return bracket_.ReportStopped();
    form_.ShowStatus(bracket_.Failure(text), StatusKind::Failure);
}

void DeviceCommand::FailSearch(const QString& notFoundText) {
    if (bracket_.Stopped()) return bracket_.ReportStopped();
    const QString text = bracket_.Failure(notFoundText);
    if (!text.isEmpty()) form_.ShowStatus(text, StatusKind::Failure);
}

void DeviceCommand::EndSearch(bool found, const QString& foundText, StatusKind foundKind,
                              const QString& notFoundText) {
    if (bracket_.Stopped()) return bracket_.ReportStopped();
    // Cut by the lost link after a find: "done" would hide that the rest of
    // the range was never asked.
    if (bracket_.LinkLost()) return form_.ShowStatus(bracket_.Failure({}), StatusKind::Failure);
    if (!found) return FailSearch(notFoundText);
    if (!foundText.isEmpty()) form_.ShowStatus(foundText, foundKind);
}

bool DeviceCommand::Outcome(bool ok, const QString& successText, const QString& failurePrefix,
                            StatusKind successKind) {
    if (!ok)
        Fail(failurePrefix);
    else if (!successText.isEmpty())
        form_.ShowStatus(successText, successKind);
    return ok;
}

// ---------------------------------------------------------------------------
// The polling loop

PassWatch::PassWatch(TMainForm& form) : form_(form), bracket_(form.CurrentBracket()) {}

bool PassWatch::Stopped() const {
    return form_.CurrentBracket() != bracket_;
}

bool PassWatch::LinkLost() const {
    return form_.Bracket().LinkLostUnder(bracket_);
}

QString PassWatch::ErrorText(SampleBase* device) const {
    return form_.FailureCause(bracket_, DeviceErrorText(device));
}

void RunPollingLoop(TMainForm& form, const PollingLoop& loop) {
    QPointer<QAbstractButton> button = loop.button;
    if (!button || !button->isChecked()) return; // this click ends a running loop
    // Up while the loop starts: a start that fails leaves it up.
    SetButtonDown(button, false);
    if (CommBusy) return;
    CommBracket bracket(form);
    if (!loop.begin || !loop.begin(bracket) || !bracket.Held()) return;
    if (loop.resetCounters) form.ResetPollCounters();
    // The period restarts and the first pass runs at once.
    form.Timer1->stop();
    form.Timer1->start();
    PollTick = 1;
    SetButtonDown(button, true);
    form.Bracket().MarkLooping(bracket.Serial());
    if (loop.started) loop.started();
    // Ends when the button is released, or when the bracket was ended from
    // outside (the reset item): its channel is gone.
    auto running = [&] { return button && button->isChecked() && bracket.Held(); };
    while (running()) {
        ProcessMessages();
        if (!running()) break;
        if (loop.pass) {
            if (PollTick.load()) {
                // No pass starts while the line still owes an answer: the
                // tick waits, a step at a time with the window live, while
                // what comes pays the debt, until it is paid or has expired.
                // The first pass after that takes its own answers, so a
                // device that was dead shows its values again, and a late one
                // never shows another request's.
                if (!CommPayWaiting(form.CommHandle)) {
                    if (!CommWaitOwedStep(form.CommHandle)) TMainForm::WaitForEvents();
                    continue;
                }
                PollTick = 0;
                form.BeginPollPass();
                loop.pass();
                if (form.PollPassCutShort()) {
                    // A read gave up on its answer: the next pass comes a whole
                    // period later at the soonest.
                    form.Timer1->start();
                    PollTick = 0;
                }
                continue;
            }
            // Sleeps in the event loop until the next tick or any user action.
            TMainForm::WaitForEvents();
            continue;
        }
        TMainForm::WaitForEvents();
        if (!running()) break;
        form.BeginPollPass();
        if (loop.wake && !loop.wake()) break;
    }
    SetButtonDown(button, false);
    // A pass's "正在采集..." must not outlive the loop.
    if (form.StatusShowsProgress()) form.ShowStatus(QString(), StatusKind::Line);
    if (loop.finish) loop.finish();
    // A loop the lost link ended names it last, whatever a pass left on the
    // line after the link went.
    if (bracket.LinkLost() && !bracket.Stopped()) form.ShowStatus(bracket.Cause(nullptr), StatusKind::Line);
    bracket.End();
}

// ---------------------------------------------------------------------------
// The counters (TMainForm's members of the loop)

void TMainForm::ResetPollCounters() {
    PollCount = 0;
    PollSuccessCount = 0;
    PollFailCount = 0;
    TXConterMsg->setText(QString::fromUtf8("开始采集通讯"));
    SuccessMsg->setText(QString::fromUtf8("无成功记录"));
    FailMsg->setText(QString::fromUtf8("无失败记录"));
}

void TMainForm::ShowPollRead(int n) {
    TXConterMsg->setText(PollReadText(n));
}

void TMainForm::ShowPollOutcome(bool ok, int count) {
    if (ok)
        SuccessMsg->setText(PollSuccessText(count));
    else
        FailMsg->setText(PollFailText(count));
}

int TMainForm::CountRead() {
    const int n = ++PollCount;
    ShowPollRead(n);
    return n;
}

void TMainForm::CountOutcome(bool ok) {
    ShowPollOutcome(ok, ok ? ++PollSuccessCount : ++PollFailCount);
}

bool TMainForm::PollRead(const QString& statusText, const std::function<bool()>& op,
                         const std::function<void()>& onSuccess, const std::function<QString()>& errorText) {
    if (passCutShort_) return false;
    CountRead();
    // A read without a text of its own leaves the status line as it is.
    if (!statusText.isEmpty()) ShowProgress(statusText);
    const unsigned bracket = CurrentBracket();
    const bool ok = op();
    if (!ok && CurrentBracket() != bracket) {
        // The reset item ended the loop during the read: not the device's
        // failure, and not counted as one.
        ProcessMessages();
        return false;
    }
    CountOutcome(ok);
    // A read that gave up leaves its answer owed: the pass ends here.
    if (!ok && CommOwedAnswers() > 0) passCutShort_ = true;
    if (ok) {
        if (onSuccess) onSuccess();
    } else {
        MsgAddCapped(FailureCause(bracket, errorText ? errorText() : QString()));
    }
    ProcessMessages();
    return ok;
}

void TMainForm::ShowProgress(const QString& text) {
    // The text's own serial: events the status dispatches may put newer ones
    // on the line, and those are not this progress.
    const unsigned mine = StatusSerial() + 1;
    ShowStatus(text, StatusKind::Progress);
    pollStatus_ = mine;
}

void TMainForm::WaitForEvents() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TMainForm::RunPollingLoop(const PollingLoop& loop) {
    ::RunPollingLoop(*this, loop);
}

void TMainForm::RunPollingLoop(QAbstractButton* loopButton, const std::function<bool(CommBracket&)>& begin,
                               const std::function<void()>& pass) {
    PollingLoop loop;
    loop.button = loopButton;
    loop.begin = begin;
    loop.pass = pass;
    ::RunPollingLoop(*this, loop);
}

bool TMainForm::BeginComm(QObject* Sender, SampleBase* device, BracketKind kind) {
    return bracket_->Begin(Sender, device, kind);
}

bool TMainForm::EndComm() {
    return bracket_->End();
}

unsigned TMainForm::CurrentBracket() const {
    return bracket_->Current();
}

unsigned TMainForm::StoppedBracket() const {
    return bracket_->Stopped();
}

QString TMainForm::BracketStep() const {
    return bracket_->Step();
}

QString TMainForm::FailureCause(unsigned serial, const QString& deviceText) const {
    return bracket_->Cause(serial, deviceText);
}

void TMainForm::SetBracketStep(unsigned serial, const QString& reached) {
    bracket_->SetStep(serial, reached);
}

void TMainForm::LendPartToBracket(SampleBase* part) {
    bracket_->LendPart(part);
}

void TMainForm::SetBracketBeforeOpen(OperationBracket::BeforeOpen hook) {
    bracket_->SetBeforeOpen(std::move(hook));
}
