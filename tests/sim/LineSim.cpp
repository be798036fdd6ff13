/*
 * Plays a device on a file descriptor. run, on its own thread, polls for input, splits it into
 * requests ending at '\r' and starting at the start character, logs each and passes it to handle.
 * deliver shapes an answer by the flags of a Shape, then writes it at once, in timed chunks, as
 * held chunks for releaseChunk, or into lateAnswers_. sendDue drains lateAnswers_ at the top of
 * each loop, so the poll timeout doubles as its timer. mutex_ guards settings and queues, while
 * writeMutex_ keeps writes from different threads from interleaving.
 */
#include "sim/LineSim.h"
#include "sim/WriteAll.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace sim {

LineSim::LineSim(int fd, char start) : fd_(fd), start_(start), log_(fd) {}

LineSim::~LineSim() {
    stop();
}

void LineSim::start() {
    // A second start while running does nothing; clearing stop_ lets a stopped line start again.
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void LineSim::stop() {
    // run checks stop_ once per loop, after a poll of at most sendDue's wait (20 ms or less), so
    // join returns soon after.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void LineSim::setChunking(std::size_t size, std::chrono::milliseconds gap) {
    std::lock_guard lock(mutex_);
    // A size of 0 would never advance deliver's chunk loop, so it becomes 1.
    chunkSize_ = size == 0 ? 1 : size;
    chunkGap_ = gap;
}

// The chunk is taken under mutex_ but written outside it, so a slow write does not stall deliver
// or run.
bool LineSim::releaseChunk() {
    std::string chunk;
    {
        std::lock_guard lock(mutex_);
        if (held_.empty()) return false;
        chunk = std::move(held_.front());
        held_.pop_front();
    }
    writeAll(chunk);
    return true;
}

std::size_t LineSim::heldChunks() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

void LineSim::setLateBy(std::chrono::milliseconds late) {
    std::lock_guard lock(mutex_);
    late_ = late;
}

void LineSim::setLateFor(std::function<bool(const std::string& request)> which,
                         std::chrono::milliseconds late) {
    std::lock_guard lock(mutex_);
    lateWhich_ = std::move(which);
    lateFor_ = late;
}

void LineSim::answerOnceGivenUp(std::function<long()> giveUps, std::chrono::milliseconds after) {
    std::lock_guard lock(mutex_);
    giveUps_ = std::move(giveUps);
    // The wait goes into late_ as well, so deliver passes it to hold as after. Removing the
    // counter also zeroes late_, which undoes setLateBy.
    late_ = giveUps_ ? after : std::chrono::milliseconds(0);
}

std::vector<std::chrono::steady_clock::time_point> LineSim::answerTimes() const {
    std::lock_guard lock(mutex_);
    return answerTimes_;
}

std::chrono::milliseconds LineSim::sendDue() {
    // Sends every due answer in turn and stamps each send time, writing outside mutex_; it returns
    // the wait takeDue gives once the front is not yet due.
    for (;;) {
        std::string text;
        std::chrono::milliseconds wait;
        {
            std::lock_guard lock(mutex_);
            if (!lateAnswers_.takeDue(text, wait)) {
                // A request is done with once its late answer has gone too:
                // until then a wait for it is one an answer is to end.
                if (lateAnswers_.empty()) log_.handled();
                return wait;
            }
            answerTimes_.push_back(std::chrono::steady_clock::now());
        }
        writeAll(text);
    }
}

void LineSim::sendRaw(const std::string& bytes) {
    writeAll(bytes);
}

std::vector<std::string> LineSim::frames() const {
    return log_.entries();
}
std::vector<std::chrono::steady_clock::time_point> LineSim::frameTimes() const {
    return log_.times();
}
std::size_t LineSim::requestCount() const {
    return log_.count();
}
void LineSim::silenceFrom(std::size_t n) {
    log_.silenceFrom(n);
}
bool LineSim::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    return log_.waitFor(n, timeout);
}
std::string LineSim::received() const {
    return log_.received();
}
void LineSim::clearLog() {
    log_.clear();
}

void LineSim::queueFault(int fault, int times) {
    std::lock_guard lock(mutex_);
    faults_.emplace_back(fault, times);
}

void LineSim::clearQueuedFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<int> LineSim::takeFaults() {
    std::lock_guard lock(mutex_);
    std::vector<int> active;
    // Every queued fault is active for this answer. A positive count drops by one and its fault
    // goes at 0; a count not above 0 stays. queueFault(3, 2) makes 3 active for two calls.
    for (auto it = faults_.begin(); it != faults_.end();) {
        active.push_back(it->first);
        if (it->second > 0 && --it->second == 0)
            it = faults_.erase(it);
        else
            ++it;
    }
    return active;
}

bool LineSim::Has(const std::vector<int>& faults, int fault) {
    for (int f : faults)
        if (f == fault) return true;
    return false;
}

void LineSim::deliver(std::string text, const std::string& request, const Shape& shape) {
    // echo sends the request back, and the changes below then apply to it.
    if (shape.echo) text = request;
    // The checksum is the four characters before a final '\r', so this runs before noCr removes
    // it; badChecksum turns a last '0' into '1' and anything else into '0'.
    if (text.size() >= 5 && text.back() == '\r') {
        const std::size_t sumPos = text.size() - 5;
        if (shape.badChecksum) text[sumPos + 3] = text[sumPos + 3] == '0' ? '1' : '0';
        if (shape.lowerCaseChecksum)
            for (std::size_t i = sumPos; i < sumPos + 4; ++i)
                text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    if (shape.noCr && !text.empty() && text.back() == '\r') text.pop_back();
    // Stray bytes go on before leadingCr, so a leading '\r' comes first on the wire.
    if (shape.twoStrayBytes)
        text = "\xFFz" + text;
    else if (shape.strayByte)
        text = "\xFF" + text;
    if (shape.trailingBytes) text += "AB";
    if (shape.leadingCr) text = "\r" + text;
    // Silenced answers are dropped after shaping, so they are neither held nor stamped.
    if (shape.silence || log_.silenced()) return;
    {
        std::lock_guard lock(mutex_);
        // A device answers in order: behind an answer still held back, even
        // an answer due at once waits its turn.
        const auto late = lateWhich_ && lateWhich_(request) ? lateFor_ : late_;
        if (late.count() > 0 || giveUps_ || !lateAnswers_.empty()) {
            // With a give-up counter the due time is 0, and the wait is counted from the give-up
            // instead.
            lateAnswers_.hold(std::move(text), giveUps_ ? std::chrono::milliseconds(0) : late, giveUps_,
                              late);
            return;
        }
        answerTimes_.push_back(std::chrono::steady_clock::now());
    }

    if (shape.slowChunks) {
        std::size_t chunkSize;
        std::chrono::milliseconds gap;
        {
            std::lock_guard lock(mutex_);
            chunkSize = chunkSize_;
            gap = chunkGap_;
        }
        std::vector<std::string> chunks;
        for (std::size_t i = 0; i < text.size(); i += chunkSize)
            chunks.push_back(text.substr(i, chunkSize));
        // A zero gap keeps the chunks for releaseChunk; otherwise they go out on the calling
        // thread with gap between them.
        if (gap.count() == 0) {
            std::lock_guard lock(mutex_);
            for (auto& c : chunks)
                held_.push_back(std::move(c));
            return;
        }
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(gap);
            writeAll(chunks[i]);
        }
        return;
    }
    writeAll(text);
}

void LineSim::writeAll(const std::string& bytes) {
    std::lock_guard lock(writeMutex_);
    WriteAll(fd_, bytes, 50);
}

void LineSim::run() {
    char buffer[4096];
    while (!stop_) {
        const auto wait = sendDue();
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
        // A timeout or interrupted poll goes back to sendDue.
        if (ready <= 0) continue;
        // An error or an invalid descriptor ends the thread.
        if (p.revents & (POLLERR | POLLNVAL)) break;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            // A pty master reads EIO while no slave is open: wait for one.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        log_.took(buffer, static_cast<std::size_t>(n));
        std::vector<std::string> frames;
        {
            std::lock_guard lock(mutex_);
            pending_.append(buffer, static_cast<std::size_t>(n));
            std::size_t cr;
            // A partial request stays in pending_ for the next read: with start character '~',
            // "xx~AB\r~C" yields "~AB\r" and leaves "~C".
            while ((cr = pending_.find('\r')) != std::string::npos) {
                // A request starts at its start character: drop line noise before it.
                std::string frame = pending_.substr(0, cr + 1);
                pending_.erase(0, cr + 1);
                const auto soi = frame.find(start_);
                if (soi != std::string::npos) frame.erase(0, soi);
                frames.push_back(frame);
                log_.add(std::move(frame));
            }
        }
        // handle runs with mutex_ released.
        for (const auto& frame : frames)
            handle(frame);
        std::lock_guard lock(mutex_);
        if (lateAnswers_.empty()) log_.handled();
    }
}

std::uint32_t SimEncodeFloat(float value) {
    if (value == 0.0f) return 0;
    int exponent = 0;
    const double fraction = std::frexp(static_cast<double>(value), &exponent); // 0.5 <= |f| < 1
    // The fraction becomes a signed 24-bit mantissa, truncated toward zero, under the exponent's
    // low byte: 1.0 is 0.5 * 2^1, giving 0x01400000, and -1.0 gives 0x01C00000.
    const std::int32_t mantissa = static_cast<std::int32_t>(fraction * 8388608.0);
    return (static_cast<std::uint32_t>(exponent & 0xFF) << 24) |
           (static_cast<std::uint32_t>(mantissa) & 0xFFFFFFu);
}

float SimDecodeFloat(std::uint32_t word) {
    int exponent = static_cast<int>(word >> 24);
    int mantissa = static_cast<int>(word & 0xFFFFFFu);
    // Both fields are sign-extended: 0x01C00000 gives mantissa -0x400000, and -0x400000 * 2^(1-23)
    // is -1.0.
    if (exponent > 0x80) exponent -= 256;
    if (mantissa > 0x800000) mantissa -= 0x1000000;
    return static_cast<float>(std::ldexp(static_cast<double>(mantissa), exponent - 23));
}

std::string SimFloatHex(float value) {
    char text[9];
    // Eight upper-case digits, most significant first, unlike JoqSim::FloatHex.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(SimEncodeFloat(value)));
    return text;
}

long long SimHex(const std::string& s, std::size_t pos, std::size_t n) {
    // -1 stands both for a range past the end and for a non-hex character. Letters in either case
    // are read, so SimHex("~2a", 1, 2) is 42.
    if (pos + n > s.size()) return -1;
    long long value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return -1;
        value = value * 16 + d;
    }
    return value;
}

} // namespace sim
