// Opening the communication port with the tool's fixed serial set-up, and the
// modem link on that port (AT commands, dial, hang-up, carrier test). All port
// access goes through the Comm* functions, so while the network serial port is
// connected the "port" is the socket. What is read or set on the main window
// goes through channelHost().
#pragma once

#include "platform/win.h"

#include <string>

// The time-outs of every port OpenCommPort opens: reads and writes end after
// 3000 ms plus 1 ms per byte.
extern const win::COMMTIMEOUTS CommTimeouts;

// The box of every opener that finds its port missing or in use (the
// terminal and the port policy show it too).
inline constexpr const char* PortInUseText = "打开端口错误: 该端口不可用或正在被其它程序使用";
inline constexpr const char* PortErrorCaption = "端口错误";
void ShowPortInUse();

// The longest AT command ModemSendCommand sends (without CR LF).
inline constexpr std::size_t ModemCommandMax = 40;

// Opens "COMn" (portName "COM1".."COM16") with the settings text ("9600,N,8,1")
// and, when the modem option is ticked, dials TelNo once and holds the line
// (recording the handle as the channel handle). While a line is held, returns
// the held handle and ignores its arguments. Returns -1 after the port-error
// or dial-failure box.
win::HANDLE OpenCommPort(const std::string& portName, const std::string& settings, win::DWORD flags);

// 0 "OK" (or "ok") received; -1 handle 0 or -1; -2 command longer than 40
// characters (nothing sent) or no "OK" after all tries.
int ModemSendCommand(win::HANDLE h, const std::string& command, int tries);
// 0 connected (carrier or "CONNECT"/"connect"); -1 invalid handle or port
// failure; -2 no connection after all tries, or a number holding anything but
// dial characters (nothing sent then).
int ModemDial(win::HANDLE h, const std::string& number, int tries);
// 0 line dropped; -1 invalid handle; -2 not dropped.
int ModemHangUp(win::HANDLE h, int tries);
// 0 carrier present; -2 no carrier (also when the status cannot be read);
// -1 invalid handle.
int ModemCarrierCheck(win::HANDLE h);
// Reads up to `maximum` of the bytes already waiting; 0 when none (no read is
// made then), -1 for handle -1.
int PortReadWaiting(win::HANDLE h, void* buffer, int maximum);
// 1 when every byte was written; 0 otherwise (also for handle -1).
int PortWriteBytes(win::HANDLE h, const void* bytes, int count);
// The calling thread's last operating-system error code.
win::DWORD LastOsError();

// True when the telephone number holds only dial characters: digits, blank,
// "-", ",", "*", "#", "W", "P", "T", "!", "@" (letters in either case), and
// at least one of them.
bool IsDialNumber(const std::string& number);
