// Our stand-in for the small part of the Win32 API the tool was written
// against: handles, serial ports, plain files and the time-out model. Serial
// ports, files and sockets all live behind one table of opaque handle ids, so
// a stale or repeated close never reaches a descriptor that was reused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win {

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
// An opaque id from the handle table; never 0, never -1, never reused.
using HANDLE = std::intptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// CreateFile access, share and disposition values (own numbering).
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 1;
inline constexpr DWORD FILE_SHARE_WRITE = 2;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// SetFilePointer origins and failure value.
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// DCB values.
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;

struct DCB {
    DWORD DCBlength = sizeof(DCB);
    DWORD BaudRate = 9600;
    DWORD fBinary = 1;
    DWORD fParity = 0;
    DWORD fOutxCtsFlow = 0;
    DWORD fOutxDsrFlow = 0;
    DWORD fDtrControl = DTR_CONTROL_ENABLE;
    DWORD fDsrSensitivity = 0;
    DWORD fTXContinueOnXoff = 0;
    DWORD fOutX = 0;
    DWORD fInX = 0;
    DWORD fErrorChar = 0;
    DWORD fNull = 0;
    DWORD fRtsControl = RTS_CONTROL_ENABLE;
    DWORD fAbortOnError = 0;
    WORD XonLim = 0;
    WORD XoffLim = 0;
    BYTE ByteSize = 8;
    BYTE Parity = NOPARITY;
    BYTE StopBits = ONESTOPBIT;
    char XonChar = 0x11;
    char XoffChar = 0x13;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
};

// A time-out field of MAXDWORD: "no wait" (interval) or "first byte"
// (interval and multiplier together).
inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout = 0;
    DWORD ReadTotalTimeoutMultiplier = 0;
    DWORD ReadTotalTimeoutConstant = 0;
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
};

struct COMSTAT {
    DWORD flags = 0;
    DWORD cbInQue = 0;  // bytes waiting in the input queue
    DWORD cbOutQue = 0; // bytes not yet sent
};

// PurgeComm flags.
inline constexpr DWORD PURGE_TXABORT = 0x1;
inline constexpr DWORD PURGE_RXABORT = 0x2;
inline constexpr DWORD PURGE_TXCLEAR = 0x4;
inline constexpr DWORD PURGE_RXCLEAR = 0x8;

// EscapeCommFunction functions.
inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;

// Modem status bits.
inline constexpr DWORD MS_CTS_ON = 0x10;
inline constexpr DWORD MS_DSR_ON = 0x20;
inline constexpr DWORD MS_RING_ON = 0x40;
inline constexpr DWORD MS_RLSD_ON = 0x80; // carrier detect

// Event mask bits.
inline constexpr DWORD EV_RXCHAR = 0x1;

// ClearCommError error bits.
inline constexpr DWORD CE_RXOVER = 0x1;
inline constexpr DWORD CE_OVERRUN = 0x2;
inline constexpr DWORD CE_RXPARITY = 0x4;
inline constexpr DWORD CE_FRAME = 0x8;
inline constexpr DWORD CE_BREAK = 0x10;

// ---- Handles, files and serial ports -------------------------------------
// A name of the form "\\.\COMn" opens serial port n (see ComDevicePath); any
// other name is a plain file path. Returns INVALID_HANDLE_VALUE on failure and
// sets the last error. A serial port is opened exclusively: a second open of
// a port in use fails (EBUSY), also for root.
HANDLE CreateFile(const char* name, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                  HANDLE templateFile);
// Serial: waits up to the COMMTIMEOUTS read deadline and returns TRUE with
// what arrived (possibly 0 bytes). File: plain read. Socket handle: recv.
BOOL ReadFile(HANDLE h, void* buffer, DWORD count, DWORD* countRead, void* overlapped);
BOOL WriteFile(HANDLE h, const void* data, DWORD count, DWORD* countWritten, void* overlapped);
BOOL CloseHandle(HANDLE h);
DWORD GetFileSize(HANDLE h, DWORD* high);
DWORD SetFilePointer(HANDLE h, std::int32_t distance, std::int32_t* distanceHigh, DWORD method);
// Absolute path of name; filePart (may be null) receives the offset of the
// file-name part. Returns the length, 0 on failure.
DWORD GetFullPathName(const char* name, std::string& fullPath, std::size_t* filePart);

BOOL BuildCommDCB(const char* settings, DCB* dcb);
BOOL GetCommState(HANDLE h, DCB* dcb);
BOOL SetCommState(HANDLE h, const DCB* dcb);
BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts);
BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts);
BOOL SetCommMask(HANDLE h, DWORD mask);
BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue);
BOOL PurgeComm(HANDLE h, DWORD flags);
BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat);
BOOL EscapeCommFunction(HANDLE h, DWORD function);
BOOL GetCommModemStatus(HANDLE h, DWORD* status);

// The calling thread's last error (an errno value, 0 for none). Every call
// above sets it; it is never a leftover errno.
DWORD GetLastError();
void SetLastError(DWORD error);

// Debugger output: standard error.
void OutputDebugString(const char* text);

// ---- Linux specifics -------------------------------------------------------
// Device path of port n (1-based): $ZEB2000_COMn, else the test mapping set by
// MapComPort, else /dev/ttyS<n-1>.
std::string ComDevicePath(int n);
// Map port n to a path for this process (tests point ports at pseudo-terminals).
// An empty path removes the mapping.
void MapComPort(int n, const std::string& devicePath);
// The descriptor behind a handle, or -1. Driver libraries get this.
int HandleDescriptor(HANDLE h);
enum class HandleKind { None, Serial, File, Socket };
HandleKind KindOf(HANDLE h);

// Keeps the descriptor behind a serial or socket handle open while held, so a
// wait on it never watches a number that a close meanwhile let the system hand
// out again. (A close still releases the port at once: it can be opened anew
// during the hold.) Empty for files, which are always readable, and for
// handles that are not open.
class DescriptorHold {
public:
    DescriptorHold() = default;
    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    friend DescriptorHold HoldDescriptor(HANDLE h);
    std::shared_ptr<const void> entry_;
    int fd_ = -1;
};
DescriptorHold HoldDescriptor(HANDLE h);
// Number of open handles in the table (tests check for leaks).
std::size_t OpenHandleCount();

// Milliseconds sleep through the UI hook (tests may shorten it).
void Sleep(DWORD ms);

// A write on a socket whose peer has gone fails with EPIPE instead of ending
// the process. Our own sends never raise the signal (MSG_NOSIGNAL), but a
// driver library writes to the descriptor it is handed with a plain write.
// Process-wide and idempotent: start-up calls it, and so does every load of a
// driver library.
void IgnoreBrokenPipe();

// Called just before bytes go out on a serial port or a socket, on whatever
// thread writes them. Test builds install one that checks the rules every
// request on the line must keep; empty removes it.
void SetLineWriteWitness(std::function<void()> witness);
// Calls the installed witness, if any.
void WitnessLineWrite();

} // namespace win
