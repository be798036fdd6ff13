// The quiet time a line gets after an answer failed. The "~" and "$"
// answers, and the raw answers of the E1 modules, carry no request code: a
// device that answers after the receive gave up would otherwise have its
// answer taken for the next request's. So a receive path that gives up on an
// answer, or refuses the frame it got, marks the line; before the next
// request goes out on it, the sender listens for what the device may still
// send, for SettleSteps waits since the mark and on while bytes keep coming,
// and drops it (logged to the port monitor as received). A line that
// answered in time is never marked and costs no wait.
#pragma once

#include "platform/win.h"

#include <cstddef>
#include <functional>

// Waits of the receive loops' step length a marked line is listened to after
// the failure (1.5 s at 100 ms), and the waits it is listened to after the
// last byte that came.
inline constexpr int SettleSteps = 15;
inline constexpr int SettleQuietSteps = 5;
// A line that keeps sending is given up after this many waits all told.
inline constexpr int SettleMaxSteps = 100;

// The answer on h did not come in time or was refused: the line is unsettled
// from now on. The mark is the line's, not the handle's: a serial port is
// opened afresh for each operation, and the device behind it still answers
// on the new handle.
void CommMarkUnsettled(win::HANDLE h);
// True while the line is marked and not settled yet.
bool CommLineUnsettled();
// Before a request goes out on h: when the line is marked, listens through the
// receive loops' input wait (stepMs a wait, the window kept live) until
// SettleSteps waits have passed since the mark and no byte came for
// SettleQuietSteps, reading, logging ("R") and dropping whatever arrives.
// stillWanted returning false (the reset item took the operation's port) ends
// it at once. Unmarked lines return at once. Returns the bytes dropped.
std::size_t CommSettleLine(win::HANDLE h, unsigned stepMs, const std::function<bool()>& stillWanted = {});
// Forgets any mark (a test starting afresh; a closed line).
void CommForgetUnsettled();
