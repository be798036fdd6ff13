// Serial ports over termios. Descriptors stay O_NONBLOCK; every wait is a
// poll() with the deadline the port's COMMTIMEOUTS give.
#include "platform/handle_table.h"
#include "platform/serial_termios.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace win {

namespace {

struct SpeedEntry {
    DWORD baud;
    speed_t speed;
};

constexpr SpeedEntry speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, at least 0.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// A modem-line ioctl that the device has no lines for (pseudo-terminal).
bool NoModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

void ApplyLines(int fd, const DCB& dcb) {
    int set = 0, clear = 0;
    (dcb.fDtrControl == DTR_CONTROL_DISABLE ? clear : set) |= TIOCM_DTR;
    if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE)
        (dcb.fRtsControl == RTS_CONTROL_DISABLE ? clear : set) |= TIOCM_RTS;
    if (set) ioctl(fd, TIOCMBIS, &set);
    if (clear) ioctl(fd, TIOCMBIC, &clear);
}

// The serial entry behind h; FALSE-worthy errors set when there is none.
detail::EntryPtr SerialEntry(HANDLE h) {
    detail::EntryPtr e = detail::Lookup(h);
    if (e && e->kind != HandleKind::Serial) {
        SetLastError(ENOTTY);
        return nullptr;
    }
    return e;
}

} // namespace

bool BaudToSpeed(DWORD baud, speed_t* speed) {
    for (const auto& s : speeds)
        if (s.baud == baud) {
            *speed = s.speed;
            return true;
        }
    return false;
}

DWORD SpeedToBaud(speed_t speed) {
    for (const auto& s : speeds)
        if (s.speed == speed) return s.baud;
    return 0;
}

bool DcbToTermios(const DCB& dcb, termios& out) {
    speed_t speed;
    if (!BaudToSpeed(dcb.BaudRate, &speed)) return false;
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS)
        return false;
    termios t = out;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
    case ODDPARITY:
        t.c_cflag |= PARENB | PARODD;
        break;
    case EVENPARITY:
        t.c_cflag |= PARENB;
        break;
    case MARKPARITY:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SPACEPARITY:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // termios has no 1.5 stop bits; the UART sends 1.5 for 5 data bits when
    // asked for 2, which is what 1.5 means.
    if (dcb.StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (dcb.fOutX) t.c_iflag |= IXON;
    if (dcb.fInX) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    out = t;
    return true;
}

void TermiosToDcb(const termios& t, DCB& dcb) {
    if (DWORD baud = SpeedToBaud(cfgetospeed(&t))) dcb.BaudRate = baud;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        dcb.ByteSize = 5;
        break;
    case CS6:
        dcb.ByteSize = 6;
        break;
    case CS7:
        dcb.ByteSize = 7;
        break;
    default:
        dcb.ByteSize = 8;
        break;
    }
    if (!(t.c_cflag & PARENB))
        dcb.Parity = NOPARITY;
    else if (t.c_cflag & CMSPAR)
        dcb.Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) ? 1 : 0;
    dcb.fOutX = (t.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
}

namespace detail {

HANDLE SerialOpen(int port) {
    std::string path = ComDevicePath(port);
    OpenHandleCount(); // makes sure descriptors 0 to 2 are taken first
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(errno, INVALID_HANDLE_VALUE);
    auto fail = [fd](int error) {
        ::close(fd);
        return Fail(error, INVALID_HANDLE_VALUE);
    };
    if (!isatty(fd)) return fail(ENOTTY);
    // flock holds for root as well; TIOCEXCL keeps out programs that do not
    // take the lock (it does not stop root).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    ioctl(fd, TIOCEXCL);
    termios t{};
    if (tcgetattr(fd, &t) != 0) return fail(errno);
    DCB dcb;
    TermiosToDcb(t, dcb);
    if (!DcbToTermios(dcb, t)) { // a speed we have no number for: keep it, go raw
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0) return fail(errno);
    return Ok(AddHandle(fd, HandleKind::Serial, &dcb));
}

void SerialRelease(HandleEntry& e) {
    // Let the port be opened again at once, even while a call on another
    // thread still holds the descriptor for a moment.
    ioctl(e.fd, TIOCNXCL);
    flock(e.fd, LOCK_UN);
}

BOOL SerialRead(HandleEntry& e, void* buffer, DWORD count, DWORD* countRead) {
    COMMTIMEOUTS to;
    {
        std::lock_guard lock(e.mutex);
        to = e.timeouts;
    }
    // Time-out rules:
    // - interval MAXDWORD with multiplier and constant 0: what is waiting, at once;
    // - all zero: also what is waiting, at once (Win32 would wait for the whole
    //   count without limit; no caller wants a read that can hang forever);
    // - interval and multiplier MAXDWORD, constant c: return on the first byte,
    //   or after c ms;
    // - otherwise a total deadline of multiplier x count + constant (when not 0),
    //   and an interval deadline between bytes once one has come (when not 0).
    const bool atOnce = (to.ReadIntervalTimeout == MAXDWORD || to.ReadIntervalTimeout == 0) &&
                        to.ReadTotalTimeoutMultiplier == 0 && to.ReadTotalTimeoutConstant == 0;
    const bool firstByte = to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == MAXDWORD &&
                           to.ReadTotalTimeoutConstant > 0 && to.ReadTotalTimeoutConstant < MAXDWORD;
    const auto start = Clock::now();
    const bool hasTotal = firstByte || to.ReadTotalTimeoutMultiplier || to.ReadTotalTimeoutConstant;
    const std::uint64_t totalMs =
        firstByte ? to.ReadTotalTimeoutConstant
                  : std::uint64_t{to.ReadTotalTimeoutMultiplier} * count + to.ReadTotalTimeoutConstant;
    const auto totalDeadline = start + std::chrono::milliseconds(totalMs);
    const bool hasInterval = !firstByte && to.ReadIntervalTimeout != 0 && to.ReadIntervalTimeout != MAXDWORD;

    auto* p = static_cast<char*>(buffer);
    DWORD got = 0;
    auto lastByte = start;
    bool hungUp = false;
    while (got < count) {
        ssize_t n = ::read(e.fd, p + got, count - got);
        if (n > 0) {
            got += static_cast<DWORD>(n);
            lastByte = Clock::now();
            if (firstByte) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if ((n < 0 && errno != EAGAIN) || hungUp) {
            // An error, or the line hung up (the other end of a
            // pseudo-terminal closed, an adapter was pulled): nothing more
            // will come, so do not wait out the deadline.
            if (countRead) *countRead = got;
            return Fail(n < 0 && errno != EAGAIN ? errno : EIO, FALSE);
        }
        if (atOnce) break;
        int wait = -1;
        if (hasTotal) wait = MsLeft(totalDeadline);
        if (hasInterval && got > 0) {
            int gap = MsLeft(lastByte + std::chrono::milliseconds(to.ReadIntervalTimeout));
            wait = wait < 0 ? gap : std::min(wait, gap);
        }
        if (wait == 0) break;
        pollfd pfd{e.fd, POLLIN, 0};
        int r = ::poll(&pfd, 1, wait);
        if (r < 0 && errno != EINTR) {
            if (countRead) *countRead = got;
            return Fail(errno, FALSE);
        }
        // Read what is left once more, then fail.
        if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) hungUp = true;
    }
    if (countRead) *countRead = got;
    return Ok(TRUE);
}

BOOL SerialWrite(HandleEntry& e, const void* data, DWORD count, DWORD* countWritten) {
    COMMTIMEOUTS to;
    {
        std::lock_guard lock(e.mutex);
        to = e.timeouts;
    }
    // Total deadline multiplier x count + constant; both 0: no deadline. A
    // deadline that passes with bytes unsent is a failure (ETIMEDOUT) with
    // the count written so far, so a cut frame never passes for a sent one.
    const bool hasTotal = to.WriteTotalTimeoutMultiplier || to.WriteTotalTimeoutConstant;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(std::uint64_t{to.WriteTotalTimeoutMultiplier} * count +
                                                 to.WriteTotalTimeoutConstant);
    const auto* p = static_cast<const char*>(data);
    DWORD done = 0;
    while (done < count) {
        ssize_t n = ::write(e.fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            if (countWritten) *countWritten = done;
            return Fail(errno, FALSE);
        }
        int wait = hasTotal ? MsLeft(deadline) : -1;
        if (wait == 0) {
            if (countWritten) *countWritten = done;
            return Fail(ETIMEDOUT, FALSE);
        }
        pollfd pfd{e.fd, POLLOUT, 0};
        int r = ::poll(&pfd, 1, wait);
        if (r < 0 && errno != EINTR) {
            if (countWritten) *countWritten = done;
            return Fail(errno, FALSE);
        }
        if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(pfd.revents & POLLOUT)) {
            if (countWritten) *countWritten = done;
            return Fail(EIO, FALSE);
        }
    }
    if (countWritten) *countWritten = done;
    return Ok(TRUE);
}

} // namespace detail

using namespace detail;

BOOL GetCommState(HANDLE h, DCB* dcb) {
    EntryPtr e = SerialEntry(h);
    if (!e) return FALSE;
    if (!dcb) return Fail(EFAULT, FALSE);
    std::lock_guard lock(e->mutex);
    *dcb = e->dcb;
    return Ok(TRUE);
}

BOOL SetCommState(HANDLE h, const DCB* dcb) {
    EntryPtr e = SerialEntry(h);
    if (!e) return FALSE;
    if (!dcb) return Fail(EFAULT, FALSE);
    termios t{};
    if (tcgetattr(e->fd, &t) != 0) return Fail(errno, FALSE);
    if (!DcbToTermios(*dcb, t)) return Fail(EINVAL, FALSE);
    // The driver may keep other bits than asked (a pseudo-terminal stays at
    // 8 data bits, no parity); only a refusal is a failure.
    if (tcsetattr(e->fd, TCSANOW, &t) != 0) return Fail(errno, FALSE);
    ApplyLines(e->fd, *dcb);
    std::lock_guard lock(e->mutex);
    e->dcb = *dcb;
    return Ok(TRUE);
}

BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts) {
    EntryPtr e = SerialEntry(h);
    if (!e) return FALSE;
    if (!timeouts) return Fail(EFAULT, FALSE);
    std::lock_guard lock(e->mutex);
    e->timeouts = *timeouts;
    return Ok(TRUE);
}

BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts) {
    EntryPtr e = SerialEntry(h);
    if (!e) return FALSE;
    if (!timeouts) return Fail(EFAULT, FALSE);
    std::lock_guard lock(e->mutex);
    *timeouts = e->timeouts;
    return Ok(TRUE);
}

BOOL SetCommMask(HANDLE h, DWORD mask) {
    EntryPtr e = SerialEntry(h);
    if (!e) return FALSE;
    std::lock_guard lock(e->mutex);
    e->eventMask = mask;
    return Ok(TRUE);
}

BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) {
    EntryPtr e = SerialEntry(h);
    if (!e) return FALSE;
    return Ok(TRUE); // the kernel sizes its own queues
}

BOOL PurgeComm(HANDLE h, DWORD flags) {
    EntryPtr e = SerialEntry(h);
    if (!e) return FALSE;
    bool rx = flags & PURGE_RXCLEAR, tx = flags & PURGE_TXCLEAR;
    if (!rx && !tx) return Ok(TRUE); // aborts: no read or write is ever left pending here
    int which = rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH;
    if (tcflush(e->fd, which) != 0) return Fail(errno, FALSE);
    return Ok(TRUE);
}

BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) {
    EntryPtr e = SerialEntry(h);
    if (!e) return FALSE;
    if (errors) *errors = 0;
    if (stat) {
        int in = 0, out = 0;
        if (ioctl(e->fd, FIONREAD, &in) != 0) return Fail(errno, FALSE);
        if (ioctl(e->fd, TIOCOUTQ, &out) != 0) out = 0;
        *stat = COMSTAT{};
        stat->cbInQue = static_cast<DWORD>(in < 0 ? 0 : in);
        stat->cbOutQue = static_cast<DWORD>(out < 0 ? 0 : out);
    }
    return Ok(TRUE);
}

BOOL EscapeCommFunction(HANDLE h, DWORD function) {
    EntryPtr e = SerialEntry(h);
    if (!e) return FALSE;
    int bits = 0;
    unsigned long request = 0;
    switch (function) {
    case SETDTR:
        bits = TIOCM_DTR, request = TIOCMBIS;
        break;
    case CLRDTR:
        bits = TIOCM_DTR, request = TIOCMBIC;
        break;
    case SETRTS:
        bits = TIOCM_RTS, request = TIOCMBIS;
        break;
    case CLRRTS:
        bits = TIOCM_RTS, request = TIOCMBIC;
        break;
    case SETXOFF:
        if (tcflow(e->fd, TCOOFF) != 0) return Fail(errno, FALSE);
        return Ok(TRUE);
    case SETXON:
        if (tcflow(e->fd, TCOON) != 0) return Fail(errno, FALSE);
        return Ok(TRUE);
    default:
        return Fail(EINVAL, FALSE);
    }
    if (ioctl(e->fd, request, &bits) != 0 && !NoModemLines(errno)) return Fail(errno, FALSE);
    return Ok(TRUE);
}

BOOL GetCommModemStatus(HANDLE h, DWORD* status) {
    EntryPtr e = SerialEntry(h);
    if (!e) return FALSE;
    if (!status) return Fail(EFAULT, FALSE);
    int lines = 0;
    if (ioctl(e->fd, TIOCMGET, &lines) != 0) {
        if (!NoModemLines(errno)) return Fail(errno, FALSE);
        lines = 0; // no modem lines: no carrier
    }
    DWORD s = 0;
    if (lines & TIOCM_CTS) s |= MS_CTS_ON;
    if (lines & TIOCM_DSR) s |= MS_DSR_ON;
    if (lines & TIOCM_RI) s |= MS_RING_ON;
    if (lines & TIOCM_CD) s |= MS_RLSD_ON;
    *status = s;
    return Ok(TRUE);
}

} // namespace win
