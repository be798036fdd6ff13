/*
 * Simulates bus modules answering framed requests. run polls the line, cuts the input into frames
 * at each CR and passes each to handle, which parses it, builds the addressed module's answer and
 * reshapes it with the queued faults. An answer goes out at once, or through held_ when lateness,
 * a give-up counter or an already held answer applies; sendDue drains held_ at the top of every
 * loop. The test thread sets modules and faults under mutex_, and writeMutex_ keeps answers and
 * sendRaw from interleaving.
 */
#include "sim/QDL2Sim.h"
#include "sim/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {

// Only upper-case hex counts, so a lower-case address or sum makes the request invalid.
int StrictDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Hex2(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

} // namespace

// The thread is not started here; start must be called.
QDL2Sim::QDL2Sim(int fd) : fd_(fd), log_(fd) {}

QDL2Sim::~QDL2Sim() {
    stop();
}

void QDL2Sim::start() {
    // A second start while running does nothing; after stop the flag is reset, so the sim can run
    // again.
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void QDL2Sim::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void QDL2Sim::addAnalog(std::uint32_t address, const RawValues& raw, char queryAnswer) {
    std::lock_guard lock(mutex_);
    // Adding at an address already in use replaces that module.
    modules_[address] = Module{true, raw, 0, queryAnswer};
}

void QDL2Sim::addSwitch(std::uint32_t address, std::uint16_t word, char queryAnswer) {
    std::lock_guard lock(mutex_);
    modules_[address] = Module{false, {}, word, queryAnswer};
}

void QDL2Sim::setRaw(std::uint32_t address, int channel, int raw) {
    std::lock_guard lock(mutex_);
    modules_[address].raw.at(static_cast<std::size_t>(channel)) = raw;
}

void QDL2Sim::removeModule(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    modules_.erase(address);
}

void QDL2Sim::setAnswerAll(char queryAnswer) {
    std::lock_guard lock(mutex_);
    answerAll_ = queryAnswer;
}

void QDL2Sim::misbehave(Fault fault, int times) {
    std::lock_guard lock(mutex_);
    faults_.emplace_back(fault, times);
}

void QDL2Sim::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void QDL2Sim::setRefusal(int number) {
    std::lock_guard lock(mutex_);
    refusal_ = number;
}

void QDL2Sim::setLongRun(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    longRun_ = bytes;
}

void QDL2Sim::sendRaw(const std::string& bytes) {
    writeAll(bytes);
}

void QDL2Sim::setLateBy(std::chrono::milliseconds late) {
    std::lock_guard lock(mutex_);
    late_ = late;
}

void QDL2Sim::answerOnceGivenUp(std::function<long()> giveUps, std::chrono::milliseconds after) {
    std::lock_guard lock(mutex_);
    giveUps_ = std::move(giveUps);
    afterGiveUp_ = after;
}

std::size_t QDL2Sim::heldAnswers() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

std::chrono::milliseconds QDL2Sim::sendDue() {
    for (;;) {
        std::string text;
        std::chrono::milliseconds wait;
        {
            std::lock_guard lock(mutex_);
            // Writes each due answer outside the lock, one at a time, and returns the wait until
            // the next, which run uses as its poll timeout.
            if (!held_.takeDue(text, wait)) return wait;
        }
        writeAll(text);
    }
}

std::vector<QDL2Sim::Request> QDL2Sim::requests() const {
    return log_.entries();
}

std::size_t QDL2Sim::requestCount() const {
    return log_.count();
}

bool QDL2Sim::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    return log_.waitFor(n, timeout);
}

std::string QDL2Sim::received() const {
    return log_.received();
}

void QDL2Sim::silenceFrom(std::size_t n) {
    log_.silenceFrom(n);
}

void QDL2Sim::clearLog() {
    log_.clear();
}

std::uint8_t QDL2Sim::Sum(const std::string& text) {
    unsigned sum = 0;
    for (unsigned char c : text)
        sum += c;
    // The sum of the byte values, modulo 256.
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

std::string QDL2Sim::RequestFrame(std::uint32_t address, char command) {
    // Example: address 1 and command 'L' give body "01L" and sum 0x30 + 0x31 + 0x4C = 0xAD, so the
    // frame is ">01LAD\r".
    const std::string body = Hex2(address) + command;
    return ">" + body + Hex2(Sum(body)) + "\r";
}

std::string QDL2Sim::Answer(const std::string& data) {
    return "A" + data + Hex2(Sum(data)) + "\r";
}

std::string QDL2Sim::AnalogData(const RawValues& raw) {
    std::string data;
    char group[8];
    for (int channel = 15; channel >= 0; --channel) {
        // Channels go out from 15 down to 0, each offset by 4096 as four hex digits: raw 0 gives
        // "1000", and raw -100 gives 3996, "0F9C".
        std::snprintf(group, sizeof group, "%04X", static_cast<unsigned>(raw[channel] + 4096) & 0xFFFFu);
        data += group;
    }
    return data;
}

std::string QDL2Sim::SwitchData(std::uint16_t word) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(word));
    return text;
}

QDL2Sim::Request QDL2Sim::Parse(const std::string& raw) {
    Request r;
    r.raw = raw;
    // ">", at least two address digits, command, two sum digits, CR.
    if (raw.size() < 7 || raw[0] != '>' || raw.back() != '\r') return r;
    // The command sits four from the end, before two sum digits and the CR; everything between ">"
    // and it is read as address digits.
    const std::size_t commandAt = raw.size() - 4;
    std::uint32_t address = 0;
    for (std::size_t i = 1; i < commandAt; ++i) {
        const int d = StrictDigit(raw[i]);
        if (d < 0) return r;
        address = address * 16 + static_cast<std::uint32_t>(d);
    }
    // The sum covers the address digits and the command, as RequestFrame builds it, and must match
    // in upper case; a mismatch leaves valid false, with the raw text kept.
    if (raw.compare(commandAt + 1, 2, Hex2(Sum(raw.substr(1, commandAt)))) != 0) return r;
    r.address = address;
    r.command = raw[commandAt];
    r.valid = true;
    return r;
}

void QDL2Sim::writeAll(const std::string& bytes) {
    std::lock_guard lock(writeMutex_);
    WriteAll(fd_, bytes, 50);
}

void QDL2Sim::run() {
    char buffer[4096];
    while (!stop_) {
        const auto wait = sendDue();
        pollfd p{fd_, POLLIN, 0};
        // The timeout is the held answers' wait, so a late answer is written soon after it falls
        // due, even on a quiet line.
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) continue;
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
            while ((cr = pending_.find('\r')) != std::string::npos) {
                // A request starts at its ">": drop line noise before it.
                std::string frame = pending_.substr(0, cr + 1);
                pending_.erase(0, cr + 1);
                // Only the part from the last ">" before the CR is kept, so noise or a broken
                // request earlier in the same frame is dropped.
                const auto start = frame.rfind('>');
                if (start != std::string::npos) frame.erase(0, start);
                frames.push_back(std::move(frame));
            }
        }
        // Frames are handled after the lock is released, because handle takes mutex_ itself.
        for (const auto& frame : frames)
            handle(frame);
        log_.handled();
    }
}

void QDL2Sim::handle(const std::string& frame) {
    const Request request = Parse(frame);
    std::string answer;
    std::vector<Fault> active;
    int refusal;
    std::size_t longRun;
    {
        // Every frame is logged, valid or not, before anything is answered.
        log_.add(request);
        std::lock_guard lock(mutex_);
        if (!request.valid) return;
        const auto it = modules_.find(request.address);
        // Any configured module answers the 'A' query, and answerAll_, when nonzero, answers it
        // for unknown addresses.
        if (request.command == 'A') {
            if (it != modules_.end())
                answer = std::string(1, it->second.queryAnswer) + "\r";
            else if (answerAll_ != 0)
                answer = std::string(1, answerAll_) + "\r";
        } else if (it != modules_.end()) {
            const Module& m = it->second;
            if (request.command == 'L' && m.analog)
                answer = Answer(AnalogData(m.raw));
            else if (request.command == 'M' && !m.analog)
                answer = Answer(SwitchData(m.word));
            else
                answer = "N1\r"; // a command this module does not know
        }
        if (answer.empty()) return; // nobody at this address
        // Every queued fault applies to this answer. A positive count goes down by one and the
        // fault is removed at zero, while a count of zero or less keeps it for good. Requests that
        // get no answer use up no faults.
        for (auto f = faults_.begin(); f != faults_.end();) {
            active.push_back(f->first);
            if (f->second > 0 && --f->second == 0)
                f = faults_.erase(f);
            else
                ++f;
        }
        refusal = refusal_;
        longRun = longRun_;
    }
    auto has = [&](Fault f) {
        for (Fault a : active)
            if (a == f) return true;
        return false;
    };
    if (has(Fault::Silence) || log_.silenced()) return;
    // Taken before the faults rewrite the answer.
    const bool accepted = answer.size() >= 4 && answer[0] == 'A';
    if (has(Fault::Refuse)) answer = "N" + std::to_string(refusal) + "\r";
    if (has(Fault::AcceptOnly)) answer = "A\r";
    // Drops the 'A', the sum, the CR and the last four data characters, then rebuilds a correct
    // answer: a four-digit switch answer becomes "A00\r".
    if (has(Fault::ShortData) && accepted && answer.size() >= 8)
        answer = Answer(answer.substr(1, answer.size() - 8));
    if (has(Fault::BadSum) && answer.size() >= 3) {
        // The last sum digit, just before the CR, becomes '1' if it was '0', and '0' otherwise.
        char& digit = answer[answer.size() - 2];
        digit = digit == '0' ? '1' : '0';
    }
    // Replaces everything with "A" and longRun - 1 fives, with no sum or CR: longRun bytes in all.
    if (has(Fault::LongRun)) answer = "A" + std::string(longRun > 0 ? longRun - 1 : 0, '5');
    // Puts two junk bytes ahead of whatever answer the earlier faults left.
    if (has(Fault::Junk)) answer = "\x7Fz" + answer;
    {
        std::lock_guard lock(mutex_);
        // Behind a held answer the bus is busy: this one leaves after it.
        if (late_.count() > 0 || giveUps_ || !held_.empty()) {
            held_.hold(std::move(answer), late_, giveUps_, afterGiveUp_);
            return;
        }
    }
    writeAll(answer);
}

} // namespace sim
