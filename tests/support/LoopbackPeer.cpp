/*
 * Sets up TCP listeners on the loopback interface and drives one accepted connection for a test.
 * ListenOnLoopback binds to port 0 and reads back the port the kernel chose. LoopbackPeer accepts
 * a nonblocking connection, closing any earlier one. Its write and readExactly loops retry around
 * EAGAIN with poll until a deadline. eof_ records an orderly close or a reset; it stops further
 * reads and is what waitEof waits for. FullListener reuses the same listener with backlog 0 and
 * fills its queue with a connection of its own.
 */
#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zebtest {
namespace {

// A socket listening on 127.0.0.1 at a port the kernel chose; a holds its
// address.
int ListenOnLoopback(int backlog, sockaddr_in& a) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is still 0 from the zeroed struct, so bind takes any free port, and getsockname
    // writes that port back into a; on any failure the socket is closed before the throw.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("loopback listen failed");
    }
    return fd;
}

} // namespace

LoopbackPeer::LoopbackPeer() {
    sockaddr_in a{};
    // Backlog 4 lets a few connects wait while the test has not yet called accept.
    listen_ = ListenOnLoopback(4, a);
    port_ = ntohs(a.sin_port);
}

LoopbackPeer::~LoopbackPeer() {
    closeConnection();
    ::close(listen_);
}

bool LoopbackPeer::accept(std::chrono::milliseconds timeout) {
    pollfd p{listen_, POLLIN, 0};
    // Polling first keeps accept4 from blocking past timeout on the blocking listener.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    // SOCK_NONBLOCK makes send and recv return EAGAIN instead of blocking, which the deadline
    // loops in write and readExactly rely on.
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return false;
    // The new descriptor is taken before the old one is closed, and eof_ is cleared so the new
    // stream reads afresh.
    closeConnection();
    conn_ = fd;
    accepted_ = true;
    eof_ = false;
    return true;
}

bool LoopbackPeer::anyConnectionArrived() const {
    // accepted_ is never cleared, so after one accept this stays true even once the connection is
    // closed.
    if (accepted_) return true;
    pollfd p{listen_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

bool LoopbackPeer::write(std::string_view bytes) {
    if (conn_ < 0) return false;
    std::size_t done = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE (so write returns false)
        // instead of raising SIGPIPE in the test process.
        ssize_t n = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // A full send buffer is waited out with poll for POLLOUT, for up to five seconds in all.
        if (Clock::now() >= deadline) return false;
        pollfd p{conn_, POLLOUT, 0};
        ::poll(&p, 1, MsLeft(deadline));
    }
    return true;
}

std::string LoopbackPeer::readExactly(std::size_t n, std::chrono::milliseconds timeout) {
    std::string out;
    // With no connection the result is empty.
    if (conn_ < 0) return out;
    auto deadline = Clock::now() + timeout;
    char buf[4096];
    while (out.size() < n && !eof_) {
        // Asking for no more than is still missing leaves bytes past n in the socket for the next
        // read.
        ssize_t r = ::recv(conn_, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r > 0) {
            out.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        if (r == 0) {
            eof_ = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            // Any other error leaves eof_ false, so waitEof keeps reading until its deadline.
            eof_ = errno == ECONNRESET; // a reset ends the stream as well
            break;
        }
        int left = MsLeft(deadline);
        // On time-out the bytes read so far come back, possibly fewer than n or none.
        if (left == 0) break;
        pollfd p{conn_, POLLIN, 0};
        ::poll(&p, 1, left);
    }
    return out;
}

bool LoopbackPeer::waitEof(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!eof_ && conn_ >= 0) {
        int left = MsLeft(deadline);
        if (left == 0) break;
        // Each round discards up to 4096 bytes and is given only the time left, so the whole wait
        // stays within timeout.
        readExactly(4096, std::chrono::milliseconds(left));
    }
    return eof_;
}

void LoopbackPeer::closeConnection() {
    // Safe to call twice; afterwards write returns false and readExactly returns empty.
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
}

FullListener::FullListener() {
    sockaddr_in a{};
    listen_ = ListenOnLoopback(0, a);
    port_ = ntohs(a.sin_port);
    // One connection fills the queue; it is never accepted.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The constructor throws here, so its destructor never runs: both sockets are closed before
    // the throw.
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (filler_ >= 0) ::close(filler_);
        ::close(listen_);
        throw std::runtime_error("loopback fill failed");
    }
}

FullListener::~FullListener() {
    ::close(filler_);
    ::close(listen_);
}

} // namespace zebtest
