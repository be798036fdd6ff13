/*
 * Runs a simulated device on its own thread. The thread polls the served descriptor and a wake
 * pipe, builds lines that start at '#' and end at '\r', and hands each line to handle. handle
 * records the parsed request and writes back the body set for its address. The test thread changes
 * answers and reads requests under the same mutex, and waitForRequests sleeps on the condition
 * variable that handle signals after each recorded request. The destructor writes one byte to the
 * wake pipe, which makes run return, then joins the thread before closing the pipe.
 */
#include "SampleDevice.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

SampleDevice::SampleDevice(int fd) : fd_(fd) {
    // The pipe is made before the thread starts, since run polls its read end from its first pass.
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { run(); });
}

SampleDevice::~SampleDevice() {
    char stop = 's';
    // One byte is enough, because run returns as soon as the read end is readable. The (void)!
    // discards write's result.
    if (wake_[1] >= 0) (void)!::write(wake_[1], &stop, 1);
    // The join comes before the pipe is closed, so run never polls a descriptor that has already
    // been closed.
    thread_.join();
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
}

void SampleDevice::answer(int address, const std::string& body) {
    std::lock_guard lock(mutex_);
    answers_[address] = body;
}

void SampleDevice::silence(int address) {
    std::lock_guard lock(mutex_);
    answers_.erase(address);
}

std::vector<SampleDevice::Request> SampleDevice::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void SampleDevice::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// The predicate is checked before any wait, so requests that have already arrived give true at
// once. False means the deadline passed with fewer than count recorded.
bool SampleDevice::waitForRequests(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= count; });
}

void SampleDevice::run() {
    std::string line;
    for (;;) {
        // The array is rebuilt on each pass because poll writes revents into it. The -1 timeout
        // blocks until input arrives or the stop byte is written.
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        // A poll error other than an interrupt, or a stop byte, ends the thread. Stop is tested
        // before any read, so input still pending at shutdown is dropped.
        if (r < 0 || (fds[1].revents & POLLIN)) return;
        if (fds[0].revents & POLLIN) {
            char buffer[256];
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                // The other end went away (a pty slave with nobody holding it
                // reads EIO): wait for the next open instead of spinning.
                pollfd w{wake_[0], POLLIN, 0};
                if (::poll(&w, 1, 5) > 0) return;
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                // A '#' starts the line again, so noise before a request is thrown away. The '\r'
                // stays in line for handle to strip. For example, "x#Q;1;1;AB;0\r" is handled as
                // "#Q;1;1;AB;0\r".
                if (buffer[i] == '#') line.clear();
                line += buffer[i];
                if (buffer[i] == '\r') {
                    handle(line);
                    line.clear();
                }
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            pollfd w{wake_[0], POLLIN, 0};
            if (::poll(&w, 1, 5) > 0) return;
        }
    }
}

void SampleDevice::handle(const std::string& line) {
    // "#" op ";" address ";" mode ";" tag ";" argument "\r"
    if (line.size() < 3 || line[0] != '#') return;
    Request request;
    request.op = line[1];
    // Drops the '#', the op and the separator after it, plus the final '\r'. For "#Q;5;1;5A;0\r",
    // fields becomes "5;1;5A;0".
    std::string fields = line.substr(3, line.size() - 4);
    std::vector<std::string> parts;
    size_t start = 0;
    // Exactly three ';' must follow, or nothing is recorded or answered. Everything after the
    // third ';' is the argument, including any further separators, so "1,12.500" survives whole.
    for (int i = 0; i < 3; ++i) {
        size_t at = fields.find(';', start);
        if (at == std::string::npos) return;
        parts.push_back(fields.substr(start, at - start));
        start = at + 1;
    }
    // atoi gives 0 for a non-numeric field, so a malformed address is recorded as 0.
    request.address = std::atoi(parts[0].c_str());
    request.mode = std::atoi(parts[1].c_str());
    request.tagHex = parts[2];
    request.argument = fields.substr(start);

    std::string reply;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        auto it = answers_.find(request.address);
        // An address with no body leaves reply empty, so the write loop sends nothing; that is how
        // a silent device is simulated. The body is copied under the lock.
        if (it != answers_.end()) reply = "!" + std::to_string(request.address) + ";" + it->second + "\r";
    }
    // The notify comes after the lock is released, so a waiter that wakes can take the mutex at
    // once.
    changed_.notify_all();
    size_t done = 0;
    // Partial writes advance done. EAGAIN, EINTR or a zero-byte write waits up to 100 ms for room.
    // Any other error drops the rest of the reply.
    while (done < reply.size()) {
        ssize_t n = ::write(fd_, reply.data() + done, reply.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}
