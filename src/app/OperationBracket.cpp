#include "app/OperationBracket.h"

#include "app/CheckButton.h"

#include "app/DllTestMain.h"
#include "app/PortPolicy.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/SampleBase.h"
#include "platform/ui_hooks.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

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
// The bracket

OperationBracket::~OperationBracket() {
    if (cursorSet_) QApplication::restoreOverrideCursor();
}

bool OperationBracket::Begin(QObject*, SampleBase* device, BracketKind kind) {
    // The port routine dispatches events (the dial): a click that arrives
    // then must not open the channel a second time.
    if (beginning_) return false;
    OperationScope inside;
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

QString OperationBracket::WithCause(unsigned serial, const QString& text) const {
    return LinkLostUnder(serial) ? text + "\r" + QString::fromUtf8(NetLinkLostText) : text;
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

QString CommBracket::WithCause(const QString& text) const {
    return form_.Bracket().WithCause(began_, text);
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

void DeviceCommand::Fail(const QString& failurePrefix, const QString& failureSuffix) {
    // The reset item stopped it: the device did not fail, the engineer
    // stopped the command.
    if (bracket_.Stopped()) return bracket_.ReportStopped();
    form_.ShowStatus(failurePrefix + ErrorText() + failureSuffix, StatusKind::Failure);
}

void DeviceCommand::FailBox(const QString& failurePrefix, const char* caption) {
    if (bracket_.Stopped()) return bracket_.ReportStopped();
    ui::dialogs().messageBox((failurePrefix + ErrorText()).toStdString(), caption,
                             ui::MB_OK | ui::MB_ICONERROR);
}

void DeviceCommand::FailAs(const QString& text) {
    if (bracket_.Stopped()) return bracket_.ReportStopped();
    form_.ShowStatus(bracket_.WithCause(text), StatusKind::Failure);
}

void DeviceCommand::FailSearch(const QString& notFoundText) {
    if (bracket_.Stopped()) return bracket_.ReportStopped();
    const QString text = bracket_.LinkLost() ? bracket_.Cause(nullptr) : notFoundText;
    if (!text.isEmpty()) form_.ShowStatus(text, StatusKind::Failure);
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
    if (form.PollStatusSerial() != 0 && form.StatusSerial() == form.PollStatusSerial())
        form.ShowStatus(QString(), StatusKind::Line);
    if (loop.finish) loop.finish();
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
    if (!statusText.isEmpty()) {
        const unsigned mine = StatusSerial() + 1;
        ShowStatus(statusText, StatusKind::Progress);
        pollStatus_ = mine;
    }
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
