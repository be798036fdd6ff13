#include "app/RawPortSession.h"

#include "app/DllTestMain.h"
#include "app/PortPolicy.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "platform/ui_hooks.h"

#include <algorithm>

namespace {

// The input wait is cut into steps this long so a channel closed under the
// wait (the reset item) ends it early.
constexpr unsigned WaitStepMs = 100;

} // namespace

RawPortSession::RawPortSession(TMainForm& form) : form_(form), bracket_(form) {}

RawPortSession::~RawPortSession() {
    Close();
}

bool RawPortSession::Open(QObject* sender, BracketKind kind) {
    Close();
    if (CommBusy) return false;
    const win::HANDLE h = OpenChannel(form_);
    if (h == win::INVALID_HANDLE_VALUE) return false;
    // The open may have dialled and dispatched events meanwhile: another
    // handler can have taken the channel.
    if (CommBusy || !bracket_.Begin(sender, nullptr, kind)) {
        if (!CommBusy) ReleaseChannel(form_, h);
        return false;
    }
    handle_ = h;
    return true;
}

bool RawPortSession::Send(const std::vector<std::uint8_t>& bytes) {
    return Send(bytes.data(), bytes.size());
}

bool RawPortSession::Send(const std::uint8_t* bytes, std::size_t count) {
    // A module that answered too late last time may still be sending: what
    // the line owes is paid before the purge (comm/LineLedger.h), so its
    // answer is not read as this command's.
    return Write(bytes, count, win::PURGE_TXCLEAR | win::PURGE_RXCLEAR);
}

bool RawPortSession::SendBehind(const std::uint8_t* bytes, std::size_t count) {
    return Write(bytes, count, 0);
}

bool RawPortSession::Write(const std::uint8_t* bytes, std::size_t count, win::DWORD purgeFlags) {
    if (!Held() || count == 0) return false;
    win::DWORD written = 0;
    const bool ok = CommWriteRequest(handle_, bytes, static_cast<win::DWORD>(count), &written, purgeFlags) &&
                    written == count;
    if (written > 0) CommViewLog(written, bytes, 'W');
    return ok;
}

std::vector<std::uint8_t> RawPortSession::Receive(std::size_t expected) {
    std::vector<std::uint8_t> answer;
    if (!Held() || expected == 0) return answer;
    // The total time-out of one read of `expected` bytes: the per-byte wait
    // of the port plus its multiplier for every further byte. It is spent by
    // the waits that found nothing; a wait that bytes ended costs nothing, and
    // there are at most `expected` of those.
    const unsigned perByte = CommReadWaitMs(handle_);
    unsigned budget = perByte == 0 ? 0
                                   : perByte + static_cast<unsigned>(expected - 1) *
                                                   CommTimeouts.ReadTotalTimeoutMultiplier;
    const unsigned timeoutMs = budget;
    answer.resize(expected);
    std::size_t received = 0;
    for (;;) {
        const int n =
            PortReadWaiting(handle_, answer.data() + received, static_cast<int>(expected - received));
        // Answers the line still owes come first: each pays its debt and is
        // dropped.
        if (n > 0) received = CommPayOwed(answer.data(), received + static_cast<std::size_t>(n));
        if (received >= expected || budget == 0 || !Held()) break;
        const unsigned step = std::min(budget, WaitStepMs);
        if (!CommWaitForInput(handle_, step)) budget -= step;
        // The channel was closed under the wait (the reset item): nothing
        // more will come.
        if (!CommClearCommError(handle_, nullptr, nullptr)) break;
    }
    answer.resize(received);
    if (received > 0) CommViewLog(static_cast<std::uint32_t>(received), answer.data(), 'R');
    // An answer that did not come whole may still be on its way; one that
    // did is this request's.
    if (received < expected)
        CommOweAnswer(handle_, LineAnswer{'\0', expected, nullptr}, std::max(timeoutMs, WaitStepMs), !Held());
    else
        CommNoteAnswerTaken();
    return answer;
}

void RawPortSession::Close() {
    bracket_.End();
    handle_ = win::INVALID_HANDLE_VALUE;
}

void RawPortSession::Fail(const QString& text) {
    if (bracket_.Stopped())
        bracket_.ReportStopped();
    else
        form_.ShowStatus(bracket_.Failure(text), StatusKind::Failure);
}

void RawPortSession::FailAnswer(const QString& text) {
    if (bracket_.Stopped())
        bracket_.ReportStopped();
    else
        form_.ShowStatus(bracket_.Failure(text), StatusKind::Failure);
}
