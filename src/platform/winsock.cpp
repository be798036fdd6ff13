// BSD sockets behind the handle table.
#include "platform/winsock.h"

#include "platform/handle_table.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace win {
namespace {

// WSAStartup and WSACleanup only count up and down here. WSAStartupCount reads the count.
std::atomic<int> startups{0};

// Lookup sets EBADF for an unknown handle. A serial or file handle is refused with ENOTSOCK, so
// the socket calls never act on other kinds.
detail::EntryPtr SocketEntry(SOCKET s) {
    detail::EntryPtr e = detail::Lookup(s);
    if (e && e->kind != HandleKind::Socket) {
        SetLastError(ENOTSOCK);
        return nullptr;
    }
    return e;
}

} // namespace

using detail::Fail;
using detail::Ok;

int WSAStartup() {
    ++startups;
    return Ok(0);
}

int WSACleanup() {
    --startups;
    return Ok(0);
}

int WSAStartupCount() {
    return startups.load();
}

SOCKET socket_tcp() {
    // Called only for its side effect: it builds the handle table, which reserves descriptors 0 to
    // 2 before the socket takes one.
    OpenHandleCount(); // descriptors 0 to 2 taken first
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(errno, INVALID_SOCKET);
    return Ok(detail::AddHandle(fd, HandleKind::Socket));
}

int setsockopt_int(SOCKET s, SockOpt option, int value) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    int r;
    switch (option) {
    case SockOpt::SendTimeout:
    case SockOpt::ReceiveTimeout: {
        if (value < 0) return Fail(EINVAL, SOCKET_ERROR);
        // Milliseconds become a timeval: 2500 gives 2 s and 500000 µs. A negative value is refused
        // before it reaches the system.
        timeval tv{value / 1000, (value % 1000) * 1000};
        r = ::setsockopt(e->fd, SOL_SOCKET, option == SockOpt::SendTimeout ? SO_SNDTIMEO : SO_RCVTIMEO, &tv,
                         sizeof tv);
        break;
    }
    case SockOpt::SendBuffer:
    case SockOpt::ReceiveBuffer:
        r = ::setsockopt(e->fd, SOL_SOCKET, option == SockOpt::SendBuffer ? SO_SNDBUF : SO_RCVBUF, &value,
                         sizeof value);
        break;
    default:
        return Fail(EINVAL, SOCKET_ERROR);
    }
    if (r != 0) return Fail(errno, SOCKET_ERROR);
    return Ok(0);
}

int bind_any(SOCKET s) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Any local address and port 0 let the system pick both.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = 0;
    if (::bind(e->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fail(errno, SOCKET_ERROR);
    return Ok(0);
}

bool inet_addr_parse(const char* text, std::uint32_t* address) {
    in_addr a{};
    // The address is stored in network byte order, ready for connect_ipv4. A null argument or text
    // that is not a dotted IPv4 address fails with EINVAL.
    if (!text || !address || ::inet_pton(AF_INET, text, &a) != 1) return Fail(EINVAL, false);
    *address = a.s_addr;
    return Ok(true);
}

int connect_ipv4(SOCKET s, std::uint32_t address, std::uint16_t port) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    if (::connect(e->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fail(errno, SOCKET_ERROR);
    return Ok(0);
}

// Starts a connect without waiting. It returns 0 when already connected, with the blocking mode
// restored, and 1 while pending, with the socket left non-blocking. connect_ipv4_done is then
// polled until it returns 0 or fails. Other errors restore the flags and fail.
int connect_ipv4_begin(SOCKET s, std::uint32_t address, std::uint16_t port) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    const int flags = ::fcntl(e->fd, F_GETFL);
    if (flags < 0 || ::fcntl(e->fd, F_SETFL, flags | O_NONBLOCK) != 0) return Fail(errno, SOCKET_ERROR);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    if (::connect(e->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ::fcntl(e->fd, F_SETFL, flags);
        return Ok(0);
    }
    if (errno == EINPROGRESS) return Ok(1);
    const int error = errno;
    ::fcntl(e->fd, F_SETFL, flags);
    return Fail(error, SOCKET_ERROR);
}

int connect_ipv4_done(SOCKET s) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    pollfd p{e->fd, POLLOUT, 0};
    // A zero time-out makes this a check, not a wait. Not yet writable, or interrupted, both
    // report 1, meaning still pending.
    const int r = ::poll(&p, 1, 0);
    if (r < 0) return errno == EINTR ? Ok(1) : Fail(errno, SOCKET_ERROR);
    if (r == 0) return Ok(1);
    int error = 0;
    socklen_t len = sizeof error;
    // The socket can become writable because the connect failed, so SO_ERROR decides the outcome.
    // Only success puts the socket back into blocking mode.
    if (::getsockopt(e->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error != 0) return Fail(error, SOCKET_ERROR);
    const int flags = ::fcntl(e->fd, F_GETFL);
    if (flags >= 0) ::fcntl(e->fd, F_SETFL, flags & ~O_NONBLOCK);
    return Ok(0);
}

int ioctl_fionread(SOCKET s, DWORD* count) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    int n = 0;
    if (::ioctl(e->fd, FIONREAD, &n) != 0) return Fail(errno, SOCKET_ERROR);
    // Reports the bytes waiting to be read, with a negative count clamped to 0.
    if (count) *count = static_cast<DWORD>(n < 0 ? 0 : n);
    return Ok(0);
}

// Interrupted calls are retried. With dontWait, an empty queue fails with EAGAIN instead of
// blocking. A result of 0 means the peer has closed.
int recv(SOCKET s, void* buffer, int length, bool dontWait) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    if (length < 0 || (length > 0 && !buffer)) return Fail(EINVAL, SOCKET_ERROR);
    ssize_t n;
    do
        n = ::recv(e->fd, buffer, static_cast<std::size_t>(length), dontWait ? MSG_DONTWAIT : 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(errno, SOCKET_ERROR);
    return Ok(static_cast<int>(n));
}

int recv_within(SOCKET s, void* buffer, int length, int waitMs) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    if (length < 0 || (length > 0 && !buffer)) return Fail(EINVAL, SOCKET_ERROR);
    pollfd p{e->fd, POLLIN, 0};
    int r;
    // A negative waitMs means no wait. A wait that ends with nothing readable fails with EAGAIN. A
    // closed peer is readable and returns 0.
    do
        r = ::poll(&p, 1, waitMs < 0 ? 0 : waitMs);
    while (r < 0 && errno == EINTR);
    if (r < 0) return Fail(errno, SOCKET_ERROR);
    if (r == 0) return Fail(EAGAIN, SOCKET_ERROR);
    ssize_t n;
    do
        n = ::recv(e->fd, buffer, static_cast<std::size_t>(length), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(errno, SOCKET_ERROR);
    return Ok(static_cast<int>(n));
}

int recv_peek(SOCKET s) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    char byte = 0;
    ssize_t n;
    do
        n = ::recv(e->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(errno, SOCKET_ERROR);
    return Ok(n > 0 ? 1 : 0);
}

int send(SOCKET s, const void* data, int length) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    if (length < 0 || (length > 0 && !data)) return Fail(EINVAL, SOCKET_ERROR);
    win::WitnessLineWrite();
    // Keep sending until all is gone: a short count would cut a frame.
    const auto* p = static_cast<const char*>(data);
    int done = 0;
    while (done < length) {
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE. A send of 0 bytes is treated as
        // EIO. A failure before any byte went reports the error.
        ssize_t n = ::send(e->fd, p + done, static_cast<std::size_t>(length - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            if (done > 0) return Ok(done); // the caller sees the short count
            return Fail(error, SOCKET_ERROR);
        }
        done += static_cast<int>(n);
    }
    return Ok(done);
}

int shutdown(SOCKET s, int how) {
    auto e = SocketEntry(s);
    if (!e) return SOCKET_ERROR;
    // 0 stops reads, 1 stops writes and SD_BOTH stops both. Any other value fails with EINVAL.
    int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : how == SD_BOTH ? SHUT_RDWR : -1;
    if (mode < 0) return Fail(EINVAL, SOCKET_ERROR);
    if (::shutdown(e->fd, mode) != 0) return Fail(errno, SOCKET_ERROR);
    return Ok(0);
}

int closesocket(SOCKET s) {
    // The kind is checked first, so a serial or file handle passed here fails with ENOTSOCK and
    // stays open.
    if (!SocketEntry(s)) return SOCKET_ERROR;
    return CloseHandle(s) ? 0 : SOCKET_ERROR;
}

} // namespace win
