// The channel functions every caller uses to reach a device. Each `Comm*`
// function has the arguments and result of the Win32 call it is named after.
// While no network serial port is connected they pass straight to the
// operating system (serial port or plain file). While one is connected
// (NetConnected set), calls on the link's handle (ChannelHost::commHandle) are
// served by the TCP socket to the serial-to-network converter, so device
// classes, pages, the terminal and the modem routines work over either link.
//
// Bad input never crashes and never reaches another handle: the handle -1, a
// closed or never-issued handle, a null buffer or a zero count give FALSE.
#pragma once

#include "platform/win.h"
#include "platform/winsock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// ---- Link state ------------------------------------------------------------

// 1 while the network serial port is connected (set and cleared by the link
// controls of the main window, read by every thread that uses the channel).
extern std::atomic<std::int32_t> NetConnected;
// 1 while the framed mode ("GIZ端口") is selected, 0 for raw TCP ("网络端口").
// Starts at 1, as the mode group starts on its first item.
extern std::atomic<std::int32_t> NetFramed;
// Set while the raw terminal reads the network link: the socket is then the
// terminal's, as an open serial port is its opener's, and OpenCommPort refuses
// it to every other user.
extern std::atomic<std::int32_t> NetLinkHeld;
// Set when the link went down by itself (the converter closed the connection,
// or a send or receive met a connection error): NetConnected was cleared, the
// socket closed and the main window told (ChannelHost::netLinkLost). Cleared
// when the engineer connects again or changes the link choice, so until then
// an operation is told the link is down instead of taking the serial port.
extern std::atomic<std::int32_t> NetLinkLost;
// How many times the link went down by itself, so a step can tell that the
// loss happened while it ran.
extern std::atomic<std::uint32_t> NetLinkLosses;
// What the tool says when the network link went down by itself.
inline constexpr const char* NetLinkLostText = "网络连接已断开";
inline constexpr const char* NetLinkDownRefusal = "网络连接已断开，请重新连接服务器！";

inline constexpr std::uint32_t NetStoreSize = 16384;

// Bytes received from the converter and not yet read, oldest first.
struct NetRxStoreType {
    std::uint32_t count = 0;
    std::uint8_t bytes[NetStoreSize] = {};
};
extern NetRxStoreType NetRxStore;
// Target of one socket receive before the bytes go to the store.
extern std::uint8_t NetRawBuffer[NetStoreSize];

// What the serial calls read back while connected.
extern win::DWORD NetShadowEventMask;
extern win::DWORD NetShadowModemStatus; // never written: reads 0, no carrier
extern win::DCB NetShadowDcb;
extern win::COMMTIMEOUTS NetShadowTimeouts;

// The example shown in the parameter message of NetPortConnect.
inline constexpr const char* NetExampleAddress = "192.168.0.100:9000";

// ---- The channel functions -------------------------------------------------

win::HANDLE CommCreateFile(const char* name, win::DWORD access, win::DWORD share, void* security,
                           win::DWORD disposition, win::DWORD flags, win::HANDLE templateFile);
// On the link: TRUE with 1..count bytes, FALSE with 0 when nothing came after
// the waiting passes (a serial read returns TRUE with 0 bytes on a time-out:
// callers test the count read). countRead may be null.
win::BOOL CommReadFile(win::HANDLE h, void* buffer, win::DWORD count, win::DWORD* countRead,
                       void* overlapped);
// The plain write: sends count bytes from data on h at once, in order, and
// nothing else (no purge, no wait, no event dispatch; the ledger of owed
// answers is not looked at: device requests go through CommWriteRequest,
// comm/LineLedger.h). On a serial port or file it is one write(); on the
// link's handle, sends to the converter, going on after a partial send and
// trying a failed send once more. TRUE only when every byte went out;
// countWritten (may be null) says how many did; overlapped is ignored.
// A closed socket gives FALSE, never a signal.
win::BOOL CommWriteFile(win::HANDLE h, const void* data, win::DWORD count, win::DWORD* countWritten,
                        void* overlapped);
// On the link's handle: TRUE and the socket stays open.
win::BOOL CommCloseHandle(win::HANDLE h);
win::BOOL CommBuildCommDCB(const char* settings, win::DCB* dcb);
// errors and stat may be null.
win::BOOL CommClearCommError(win::HANDLE h, win::DWORD* errors, win::COMSTAT* stat);
win::BOOL CommEscapeCommFunction(win::HANDLE h, win::DWORD function);
win::BOOL CommGetCommModemStatus(win::HANDLE h, win::DWORD* status);
win::BOOL CommGetCommState(win::HANDLE h, win::DCB* dcb);
win::BOOL CommPurgeComm(win::HANDLE h, win::DWORD flags);
win::BOOL CommSetCommMask(win::HANDLE h, win::DWORD mask);
win::BOOL CommSetCommState(win::HANDLE h, const win::DCB* dcb);
win::BOOL CommSetCommTimeouts(win::HANDLE h, const win::COMMTIMEOUTS* timeouts);
win::BOOL CommSetupComm(win::HANDLE h, win::DWORD inQueue, win::DWORD outQueue);

// The wait of every receive loop that found nothing waiting: returns true as
// soon as bytes are waiting on h (on the network link: in the receive store or
// on the socket), false once ms have passed without any. A wake without bytes
// (the other end hung up, a spurious wake) waits out the rest of ms, so a loop
// that counts one idle step per call gives a silent device up after the same
// time as a plain wait would, and never spins. On the user-interface thread
// the window stays live meanwhile; on a worker it only waits.
//
// A dead channel ends the wait at once (false): the network link's socket once
// the converter has closed it (the socket is looked at before and after each
// step, and a close found takes the link down as any connection error does;
// a close during a step is thus seen at its end), or a handle that is no
// longer open (see CommChannelGone). A receive loop that meets it ends
// instead of waiting out its steps.
bool CommWaitForInput(win::HANDLE h, unsigned ms);
// True when h can bring no more input: it names no open handle (closed by the
// end of its bracket, or the network link's socket after the link went down).
bool CommChannelGone(win::HANDLE h);

// How long a read of one byte on h waits for it: the serial port's read
// time-outs (multiplier plus constant; the constant alone for "return on the
// first byte"), 0 when a read returns at once (no deadline at all, a file);
// on the network link, the link's own wait. A receive loop that waits through
// CommWaitForInput for this long before each read keeps the read's time-out
// without blocking in the read. A read that would wait without limit (an
// interval time-out alone) is given CommUnboundedReadWaitMs.
unsigned CommReadWaitMs(win::HANDLE h);
inline constexpr unsigned CommUnboundedReadWaitMs = 3000;

// ---- The network link --------------------------------------------------------

// How long a connect may take before it is given up as failed, and the step
// of its dispatching wait.
inline constexpr unsigned NetConnectLimitMs = 10000;
inline constexpr unsigned NetConnectStepMs = 10;

// Connects to "IP address:port" (raw TCP mode only). Returns the socket, or
// -1 after showing the reason in a message box. The caller stores the socket
// as the channel handle and sets NetConnected. The connect dispatches events
// while it waits (DelayWithMessages) and fails after NetConnectLimitMs; when
// `cancelled` turns true meanwhile it ends at once with -1 and no message.
win::SOCKET NetPortConnect(const std::string& connectionText, const std::function<bool()>& cancelled = {});
// Shuts down and closes the socket (nothing for -1) and releases the socket
// library. True unless the close failed. Call after clearing NetConnected.
bool NetPortClose(win::SOCKET s);
// Takes what has arrived on the link's socket into the store, never waits.
void NetPollSocket();
// Whether the network link is up: false when none is connected, or when a
// look at the socket (which never waits) finds the converter gone, in which
// case the link is taken down as any connection error takes it down.
bool NetLinkAlive();
// The same look for a link whose socket someone else reads (a driver library
// is handed the descriptor): takes no byte, so nothing the reader is owed is
// moved into the store. A converter found closed or reset takes the link down.
bool NetLinkAliveUnread();
// Up to 9 receive passes 500 ms apart until `wanted` more bytes are stored.
// Returns the number of bytes added.
win::DWORD NetWaitData(win::DWORD wanted);

// ---- Test seam ----------------------------------------------------------------

// A pseudo-terminal has no modem lines, so its modem status always reads 0.
// A modem simulator reports its carrier through this probe: given the handle
// and the status the port reported, it returns the status to use. Only the
// serial branch consults it; an empty probe removes it.
using ModemLineProbe = std::function<win::DWORD(win::HANDLE h, win::DWORD status)>;
void SetModemLineProbe(ModemLineProbe probe);
