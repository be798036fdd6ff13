// The quiet time a line gets after an answer failed. The "~" and "$"
// answers, the ">" answers of the QDL-2 bus and the raw answers of the E1
// modules carry no request code: a device that answers after the receive
// gave up would otherwise have its answer taken for the next request's. So a
// receive path that gives up on an answer, or refuses the frame it got, marks
// the line; before the next request goes out on it, whoever sends it, the
// write itself (CommWriteFile) listens for what the device may still send and
// drops it (logged to the port monitor as received). A line that answered in
// time is never marked and costs no wait.
//
// How long: until SettleAfterMarkMs have passed since the mark and the line
// has been quiet for SettleQuietMs, but a byte extends the wait only until a
// whole answer has been dropped (the answer's end character came, or as many
// bytes as the longest answer), and the settle never takes more than
// SettleLimitMs, whatever the line carries. The time is the time of the input
// waits: a wait that found nothing counts the whole step it was asked for, one
// that bytes ended counts what it really took; SettleLimitMs holds in real
// time as well.
#pragma once

#include "platform/win.h"

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr unsigned SettleAfterMarkMs = 1500;
inline constexpr unsigned SettleQuietMs = 500;
inline constexpr unsigned SettleLimitMs = 3000;
// The step of the settle's input waits.
inline constexpr unsigned SettleStepMs = 100;

// What a receive path knows of the answers on its line when it marks it: the
// character that ends one ('\0': raw answers with no end character) and the
// most bytes one can have.
struct LineAnswer {
    char end = '\r';
    std::size_t longest = 8192;
};

// The answer on h did not come in time or was refused: the line is unsettled
// from now on, unless a probe that expects silence is running (see
// CommExpectSilence). The mark is the line's, not the handle's: a serial port
// is opened afresh for each operation, and the device behind it still answers
// on the new handle.
void CommMarkUnsettled(win::HANDLE h, LineAnswer answer = {});
// True while the line is marked and not settled yet.
bool CommLineUnsettled();
// Forgets any mark (a test starting afresh; the terminal, which shows
// whatever the line carries, taking it).
void CommForgetUnsettled();

// Before a request goes out on h (CommWriteFile calls it): when the line is
// marked, listens through the receive loops' input wait (the window kept
// live) as the top of this file says, reading, logging ("R") and dropping
// whatever arrives. Returns false when the settle was stopped (CommStopSettle,
// or h closed under it): the line stays marked and the request must not go
// out. Unmarked lines return true at once.
bool CommSettleLine(win::HANDLE h);
// The reset item: a settle under way ends at once and its write fails.
void CommStopSettle();

// A probe that expects silence (an address or rate search, a listen): while
// one lives, a give-up or a refusal does not mark the line, so a search of
// silent addresses costs no settle between its probes.
class CommExpectSilence {
public:
    CommExpectSilence();
    ~CommExpectSilence();
    CommExpectSilence(const CommExpectSilence&) = delete;
    CommExpectSilence& operator=(const CommExpectSilence&) = delete;
};

// What the settles have cost since the last reset: the settles that waited,
// their input waits, and the bytes they dropped. For tests and benchmarks.
struct SettleCounts {
    std::uint64_t settles = 0;
    std::uint64_t waits = 0;
    std::uint64_t dropped = 0;
};
SettleCounts CommSettleCounts();
void CommResetSettleCounts();
