/*
 * Serves the device end on one thread: each read is logged, appended to pending_ under mutex_ and
 * handed to the derived consume, which records whole commands and queues answers in outbox_. The
 * queued bytes are written once the lock is released, and only then does answered_ catch up with
 * the recorded count, so answeredCommands never runs ahead of the bytes on the line.
 */
#include "sim/RawSim.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace sim {

RawSim::RawSim(int fd) : fd_(fd), log_(fd) {}

RawSim::~RawSim() {
    stop();
}

void RawSim::start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void RawSim::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void RawSim::run() {
    char buffer[256];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 10 ms time-out lets the loop see stop_ at least that often, even on a silent line.
        const int r = ::poll(&p, 1, 10);
        if (r <= 0) continue;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            // No port end open (EIO on a pseudo-terminal): wait for one.
            ::usleep(5000);
            continue;
        }
        log_.took(buffer, static_cast<std::size_t>(n));
        std::string out;
        std::size_t taken = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.append(buffer, static_cast<std::size_t>(n));
            consume(pending_);
            out.swap(outbox_);
            taken = recorded_;
        }
        if (!out.empty()) writeAll(out);
        answered_ = taken;
        log_.handled();
    }
}

std::size_t RawSim::answeredCommands() const {
    return answered_;
}

void RawSim::record(const std::string& command) {
    log_.add(command);
    ++recorded_;
}

void RawSim::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // Interrupted or would-block writes are retried at once; any other error drops the
            // rest of the bytes unreported.
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void RawSim::sendRaw(const std::string& bytes) {
    writeAll(bytes);
}

std::string RawSim::received() const {
    return log_.received();
}

std::vector<std::string> RawSim::commands() const {
    return log_.entries();
}

bool RawSim::waitForCommands(std::size_t n, std::chrono::milliseconds timeout) const {
    return log_.waitFor(n, timeout);
}

void RawSim::clearLog() {
    log_.clear();
}

} // namespace sim
