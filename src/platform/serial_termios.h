// The pure translation between a DCB and termios settings. Kept apart from
// the port code so that tests can check data bits and parity, which a
// pseudo-terminal does not keep (it always reads back 8 data bits, no parity).
#pragma once

#include "platform/win.h"

#include <termios.h>

namespace win {

// The termios speed for a baud rate; false when termios has none (or 0).
bool BaudToSpeed(DWORD baud, speed_t* speed);
// The baud rate of a termios speed, 0 when unknown.
DWORD SpeedToBaud(speed_t speed);

// Writes the DCB's line settings into t: speed, CSIZE, PARENB, PARODD,
// CMSPAR, CSTOPB, CRTSCTS, IXON, IXOFF and the XON/XOFF characters. Raw
// mode, CLOCAL and CREAD are set as well. False (t unchanged) when a value
// has no termios form: unknown baud, data bits outside 5..8, parity or stop
// bits out of range.
bool DcbToTermios(const DCB& dcb, termios& t);
// The line settings of t as a DCB (other fields of dcb are left).
void TermiosToDcb(const termios& t, DCB& dcb);

} // namespace win
