// The one port policy: which link a new user of the channel gets, and how an
// operation opens it. Every opener goes through here: the operation bracket,
// the driver-library page's tests, its address scan and multi-device poll,
// and the raw terminal.
//
// The rules:
//   - A held modem line is the channel until it is hung up; the terminal
//     cannot have it (the line holds the port).
//   - While the network serial port is connected, the socket is the channel;
//     the terminal reading it keeps every operation out, and an operation
//     holding it keeps the terminal out.
//   - Otherwise the serial port named in the tool bar, opened with the fixed
//     set-up and the settings text (OpenCommPort, which also dials when the
//     modem box is ticked).
//   - A refused or failed open is never written over a live handle: the
//     socket or the held line stays in TMainForm::CommHandle whatever an
//     opener is refused.
#pragma once

#include "app/OperationBracket.h"
#include "platform/win.h"

class TMainForm;

// Who asks for the channel.
enum class ChannelUser {
    Operation, // a device operation, a driver-library test, scan or poll
    Terminal,  // the raw terminal (its own handle on the serial port)
};

// The link a user gets.
enum class ChannelRoute {
    Refused,   // the port box has been shown
    ModemLine, // the held modem line (TMainForm::CommHandle)
    Network,   // the connected socket (TMainForm::CommHandle)
    Serial,    // the serial port named in the tool bar
};

// Which link a new user gets now; shows the port box when it is refused.
ChannelRoute RouteChannel(ChannelUser user);

// Which links an operation accepts.
enum class ChannelChoice {
    AnyLink,     // whatever the link state gives (the bracket, the scan)
    NetworkOnly, // the connected socket as it is, nothing else (a driver-library
                 // test while "使用IP地址" is ticked)
};

// Opens the channel for an operation and records it as TMainForm::CommHandle:
// the held line, else OpenCommPort on the tool bar's port and settings text
// (the socket while connected). -1 after the box saying why, or, for
// NetworkOnly, silently when no network serial port is connected; a refusal
// leaves CommHandle as it was.
win::HANDLE OpenChannel(TMainForm& form, ChannelChoice choice = ChannelChoice::AnyLink);

// Gives back a channel that OpenChannel gave and the operation could not use:
// a serial port is closed and forgotten, a held line or the socket stays.
void ReleaseChannel(TMainForm& form, win::HANDLE h);

// The driver-library page's line when there is no channel to test on.
inline constexpr const char* NoChannelText = "未建立正确的串口或网络连接！";
