// The ledger of answers the line still owes. A device answers its requests
// in order, one answer each. The "~" and "$" answers, the ">" answers of the
// QDL-2 bus, the raw answers of the E1 modules and the ZRU-1 frames carry no
// request code, so an answer that comes after its request gave up would be
// taken for the next request's. Instead of guessing by time, the line keeps
// count: a request that gave up on its answer, or was stopped while it waited,
// leaves that answer owed (CommOweAnswer). While answers are owed, no request
// goes out (CommWriteRequest waits, and a polling loop skips its ticks): the
// first whole frame that arrives pays the oldest debt and is dropped (logged
// "R" to the port monitor), and once nothing is owed the request goes out and
// its answer is its own. Every receive passes what it reads through
// CommPayOwed as well. A whole answer that was refused with nothing owed was
// the request's own answer: it owes nothing, and costs no wait.
//
// The debts are the line's, not the handle's: a serial port is opened afresh
// for each operation, and the device behind it still answers on the new
// handle.
//
// Bounds: a debt expires OwedLifeTimeouts time-outs (its request's) after its
// give-up, when its answer can no longer be expected (on the waits' own clock,
// as the receive counts its time-out, or in real time, whichever comes first),
// and at most MaxOwed are kept (the oldest is dropped beyond that). The plain
// write (CommWriteFile) and the terminal never touch the ledger.
#pragma once

#include "platform/win.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr unsigned OwedLifeTimeouts = 3;
inline constexpr std::size_t MaxOwed = 4;
// The step of the request write's input waits while answers are owed.
inline constexpr unsigned OwedWaitStepMs = 100;

// How an owed answer is told from what follows it on the line. A text
// answer ends at its end character; a binary one is as long as
// frameLength says (the bytes held: 0 while that is not known yet, else the
// bytes up to the frame's end, any noise before its start included); a raw
// one with neither is `longest` bytes. No answer is longer than `longest`.
struct LineAnswer {
    char end = '\r';
    std::size_t longest = 8192;
    std::size_t (*frameLength)(const std::uint8_t* bytes, std::size_t held) = nullptr;
};

// The request on h gave up on its answer after timeoutMs, or was stopped
// while it waited (stopped): the answer is owed from now on. A probe that
// expects silence (CommExpectSilence) owes nothing for a plain give-up; a
// stop always owes, since the probe's request is out and may yet be answered.
void CommOweAnswer(win::HANDLE h, LineAnswer answer, unsigned timeoutMs, bool stopped = false);
// The answers the line owes now (expired debts are dropped first).
std::size_t CommOwedAnswers();
// Forgets every debt (a test starting afresh; the terminal, whose engineer
// now owns the line and sees everything it carries).
void CommForgetOwed();

// The receive filter every request receive calls after each read with the
// bytes it holds: while answers are owed, drops from the front every whole
// owed frame (one debt paid each, logged "R") and bare line ends ahead of
// one; returns how many bytes are left at the front of buffer. With nothing
// owed it returns held and touches nothing.
std::size_t CommPayOwed(void* buffer, std::size_t held);

// Reads what already waits on h, without waiting, and pays debts with the
// whole frames among it; the start of a frame still coming is kept for the
// next look while answers are owed, and dropped (logged "R") once none is.
// True when nothing is owed afterwards. Never dispatches events.
bool CommPayWaiting(win::HANDLE h);

// The request write: every device request goes out through it (never
// through CommWriteFile). While the line owes answers it waits for them
// through the receive loops' input wait (steps of OwedWaitStepMs; on the
// user-interface thread events are dispatched meanwhile, so it runs inside
// an operation's bracket), paying with what arrives, until none is owed: at
// most OwedLifeTimeouts time-outs after the last give-up. Then it purges with
// purgeFlags (0: no purge) and writes the request as CommWriteFile does. With
// nothing owed it costs one input-queue look. FALSE with ECANCELED, nothing
// sent, when the reset item stopped the wait (CommStopRequestWait) or the
// channel was closed under it.
win::BOOL CommWriteRequest(win::HANDLE h, const void* data, win::DWORD count, win::DWORD* countWritten,
                           win::DWORD purgeFlags);
// The reset item: a request write waiting for owed answers ends at once, and
// its request is not sent.
void CommStopRequestWait();
// One step of that wait: an input wait of OwedWaitStepMs on h (events
// dispatched on the user-interface thread), counted against the debts' life.
// False at once when h can bring nothing more. The polling loop waits this
// way before a pass while answers are owed.
bool CommWaitOwedStep(win::HANDLE h);

// A receive path calls this when it takes a frame as its request's answer.
// In test builds a witness checks here that no answer is taken while the
// line still owes one.
void CommNoteAnswerTaken();
void CommSetAnswerWitness(std::function<void()> witness);

// A probe that expects silence (an address or rate search, a listen): while
// one lives, a plain give-up owes nothing, so a search of silent addresses
// leaves the line as it was.
class CommExpectSilence {
public:
    CommExpectSilence();
    ~CommExpectSilence();
    CommExpectSilence(const CommExpectSilence&) = delete;
    CommExpectSilence& operator=(const CommExpectSilence&) = delete;
};

// What the ledger did since the last reset: debts added, paid by a frame,
// expired or dropped beyond the count bound, the bytes it dropped and the
// input waits request writes spent on owed answers. For tests and benchmarks.
struct LedgerCounts {
    std::uint64_t owed = 0;
    std::uint64_t paid = 0;
    std::uint64_t expired = 0;
    std::uint64_t dropped = 0;
    std::uint64_t waits = 0; // input waits of request writes
};
LedgerCounts CommLedgerCounts();
void CommResetLedgerCounts();

// The "~"/"$" answers of the frame engine: they end at CR.
inline constexpr LineAnswer TextLineAnswer{'\r', 8191, nullptr};

// The end of a request's receive, counted from the request: its time-out,
// and for the bytes that arrived the time the line needs to carry them (10
// bits each at the port's rate; 1200 baud when it is not known), so an answer
// still arriving at the line's pace is not cut, while line ends, noise or a
// trickle can never hold a receive open past it.
class ReceiveDeadline {
public:
    ReceiveDeadline(win::HANDLE h, unsigned timeoutMs);
    bool Passed(std::size_t bytesHeld) const;

private:
    std::chrono::steady_clock::time_point start_;
    unsigned timeoutMs_;
    double byteMs_;
};

// A purge before requests (a search's, a scan's): what the line owes and
// already carries pays its debts first (CommPayWaiting), then the purge.
win::BOOL CommPayAndPurge(win::HANDLE h, win::DWORD purgeFlags);
