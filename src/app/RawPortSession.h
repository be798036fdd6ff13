// The exchange of a handler that talks to the port itself, with raw bytes
// and no device object (the NYB2000 and DUV pages, the WEF E1 module panel).
//
//   if (CommBusy) return;
//   RawPortSession session(Main());
//   if (!session.Open(NYBCfgRead)) return;         // the reason is shown
//   session.Send(command);                          // purged first, logged "W"
//   const std::vector<std::uint8_t> answer = session.Receive(20);
//   ...report...; the session ends when it goes out of scope (or Close()).
//
// Open takes the channel through the port policy (a held modem line or the
// connected socket stays the channel; a failed open never replaces a live
// handle) and holds CommBusy through the operation bracket without a device,
// so the reset item and the window's close see the exchange. Closing gives
// the bracket back: the serial port is closed unless a modem line is held.
#pragma once

#include "app/OperationBracket.h"
#include "platform/win.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class QObject;
class QString;
class TMainForm;

class RawPortSession {
public:
    explicit RawPortSession(TMainForm& form);
    ~RawPortSession();
    RawPortSession(const RawPortSession&) = delete;
    RawPortSession& operator=(const RawPortSession&) = delete;

    // False with nothing held when the channel could not be had (the box was
    // shown) or another operation holds it. kind BusyOnly leaves the cursor,
    // the reset item and the port monitor as they are.
    bool Open(QObject* sender, BracketKind kind = BracketKind::Full);
    bool Held() const { return bracket_.Held(); }
    win::HANDLE Handle() const { return handle_; }

    // Clears both port queues and writes the bytes in one write; logs what
    // went out. True only when every byte went out. A request write
    // (comm/LineLedger.h): what the line owes and already carries pays its
    // debts before the purge.
    bool Send(const std::vector<std::uint8_t>& bytes);
    bool Send(const std::uint8_t* bytes, std::size_t count);
    // Bytes that follow the last Send on this opening without a purge: a
    // purge would drop the earlier bytes still in the port's output queue.
    bool SendBehind(const std::uint8_t* bytes, std::size_t count);
    // Up to `expected` bytes, as one read of that length with the port's own
    // time-outs would return them: all of them as soon as they are there,
    // else what came before the read's total time ran out. The window stays
    // live meanwhile. Logs exactly the bytes received. Answers the line owes
    // come first and are dropped; fewer than expected leave this answer owed.
    std::vector<std::uint8_t> Receive(std::size_t expected);

    // A failure of the exchange, shown as text (kind Failure); the network
    // link's loss alone instead when it went down under the session (the
    // bracket's answer); after the reset item stopped the session, the stop's
    // status line instead: the missing answer was the user's doing, not the
    // device's.
    void Fail(const QString& text);
    // The same for a failure that blames the answer (none came, or one of the
    // wrong length).
    void FailAnswer(const QString& text);

    void Close();

private:
    bool Write(const std::uint8_t* bytes, std::size_t count, win::DWORD purgeFlags);
    TMainForm& form_;
    CommBracket bracket_;
    win::HANDLE handle_ = win::INVALID_HANDLE_VALUE;
};
