/*
 * Creates a pseudo-terminal for a test, publishes its port end under a COM number and keeps the
 * device end here. The constructor makes the line raw and closes its own port descriptor. It
 * reserves a number in a process-wide set guarded by comsMutex, so concurrent pairs never share
 * one. The destructor unmaps the number and releases it. Reads and writes on the nonblocking
 * device end loop to a deadline. POLLHUP on that end tells whether any descriptor holds the port
 * end open.
 */
#include "support/PtyPair.h"

#include "platform/win.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <set>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace zebtest {
namespace {

// Guards usedComs for pairs built or destroyed on different threads.
std::mutex comsMutex;
std::set<int>& usedComs() {
    static std::set<int> s;
    return s;
}

} // namespace

PtyPair::PtyPair() {
    int slave = -1;
    char name[256] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    path_ = name;
    termios t{};
    // Settings belong to the terminal, not the descriptor, so they survive the close below for
    // whoever opens the port. Raw mode passes bytes unchanged, CLOCAL ignores modem lines and
    // CREAD enables receiving.
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &t);
    // Only the code under test holds the port end, so closing it shows here.
    ::close(slave);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Nonblocking, so read and write return at once and the loops below do their own waiting.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard lock(comsMutex);
        // Takes the first free number. Example: with COM1 held by another pair and ZEB2000_COM2
        // set, the pair gets COM3.
        for (int n = 1; n <= 16 && !com_; ++n) {
            std::string var = "ZEB2000_COM" + std::to_string(n);
            if (usedComs().count(n) || std::getenv(var.c_str())) continue;
            com_ = n;
            usedComs().insert(n);
        }
    }
    // com_ stays 0 when all 16 are taken or overridden; the descriptor is closed before the throw
    // because the destructor will not run.
    if (!com_) {
        ::close(master_);
        throw std::runtime_error("no free COM number for a PtyPair");
    }
    win::MapComPort(com_, path_);
}

PtyPair::~PtyPair() {
    // The mapping is removed before the number is released, so a pair built meanwhile cannot map
    // it only to lose it here.
    win::MapComPort(com_, "");
    {
        std::lock_guard lock(comsMutex);
        usedComs().erase(com_);
    }
    ::close(master_);
}

std::string PtyPair::comName() const {
    return "COM" + std::to_string(com_);
}
std::string PtyPair::portName() const {
    return "\\\\.\\" + comName();
}

bool PtyPair::write(std::string_view bytes) {
    std::size_t done = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write or EAGAIN waits for room with poll, for up to five seconds in all.
        if (n < 0 && errno != EAGAIN) return false;
        if (Clock::now() >= deadline) return false;
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, MsLeft(deadline));
    }
    return true;
}

std::string PtyPair::readExactly(std::size_t n, std::chrono::milliseconds timeout) {
    std::string out;
    auto deadline = Clock::now() + timeout;
    char buf[4096];
    while (out.size() < n) {
        ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
        if (r > 0) {
            out.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // Checked before any wait, so a time-out returns the bytes read so far, possibly fewer
        // than n or none.
        int left = MsLeft(deadline);
        if (left == 0) break;
        // poll would report POLLHUP at once and spin here, so the loop sleeps in slices of at most
        // 5 ms instead.
        if (r < 0 && errno == EIO) {
            // No port end open at the moment: wait for it to open and write.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
            continue;
        }
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, left);
    }
    return out;
}

void PtyPair::drain() {
    char buf[4096];
    // Ends at the first EAGAIN (nothing left) or EIO (no port end open).
    while (::read(master_, buf, sizeof buf) > 0) {
    }
}

bool PtyPair::portOpen() const {
    // No events are asked for; POLLHUP is reported regardless, so only the hang-up state is read.
    pollfd p{master_, 0, 0};
    ::poll(&p, 1, 0);
    return !(p.revents & POLLHUP);
}

bool PtyPair::waitPortClosed(std::chrono::milliseconds timeout) const {
    auto deadline = Clock::now() + timeout;
    while (portOpen()) {
        if (Clock::now() >= deadline) return false;
        // Checks every 2 ms; an already closed port returns true even with a zero timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool PtyPair::waitPortOpen(std::chrono::milliseconds timeout) const {
    auto deadline = Clock::now() + timeout;
    while (!portOpen()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace zebtest
