/*
 * Implements the simulated GUX unit. The run thread polls the device end, cuts the incoming bytes
 * into 0x7E frames (start, LEN, ADDR and CMD, data, then a 2-byte checksum, all little-endian) and
 * logs each one. handle then checks a frame and builds the reply for its command. Replies come
 * from the file store, the sample tables, the configured results and the transfer state, all
 * guarded by mutex_. answer applies the next queued fault and writes the frame. A transfer to the
 * unit needs 0x31 before its 0x33 blocks, and a transfer from the unit needs 0x32 before its 0x34
 * requests.
 */
#include "sim/GuxSim.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t Start = 0x7E;
constexpr std::size_t BlockWire = 970; // a block to the unit always takes 970 bytes
// A frame whose LEN + 3 exceeds this is treated as noise by run.
constexpr std::size_t MaxFrame = 8100;

// Little-endian, so 0x1234 becomes 34 12.
void Put16(GuxSim::Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(GuxSim::Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

GuxSim::GuxSim(int fd, std::uint16_t unitAddress) : fd_(fd), address_(unitAddress), log_(fd) {}

// Joins the thread before the members it reads are destroyed.
GuxSim::~GuxSim() {
    stop();
}

void GuxSim::start() {
    // A second start while the thread runs does nothing. After stop has joined the thread, start
    // may run it again.
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] { run(); });
}

void GuxSim::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

// ---- configuration -----------------------------------------------------------

void GuxSim::setAddress(std::uint16_t a) {
    std::lock_guard<std::mutex> lock(mutex_);
    address_ = a;
}
void GuxSim::setResult(std::uint8_t cmd, std::uint8_t result) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_[cmd] = result;
}
void GuxSim::setInfo(std::uint32_t v, std::uint32_t f, std::uint32_t s, std::uint16_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = v;
    free_ = f;
    seconds_ = s;
    id_ = id;
}
void GuxSim::setBlockSize(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    blockSize_ = bytes;
}
void GuxSim::putFile(const std::string& name, const Bytes& content) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[name] = content;
}
std::optional<GuxSim::Bytes> GuxSim::file(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(name);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}
std::vector<std::string> GuxSim::fileNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, content] : files_)
        out.push_back(name);
    return out;
}
void GuxSim::setListOverride(std::optional<std::int8_t> countByte, std::vector<Bytes> rawNames) {
    std::lock_guard<std::mutex> lock(mutex_);
    listCount_ = countByte;
    listExtra_ = std::move(rawNames);
}
// The values are packed outside the lock and stored little-endian, 4 bytes each.
void GuxSim::setSamples(std::uint8_t unitNo, const std::vector<std::uint32_t>& values) {
    Bytes data;
    for (auto v : values)
        Put32(data, v);
    std::lock_guard<std::mutex> lock(mutex_);
    samples_[unitNo] = data;
}
// Each float's bit pattern is sent as is; on IEEE-754 platforms 1.0f goes out as 00 00 80 3F.
void GuxSim::setSampleFloats(std::uint8_t unitNo, const std::vector<float>& values) {
    std::vector<std::uint32_t> raw;
    for (float f : values) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        raw.push_back(u);
    }
    setSamples(unitNo, raw);
}
void GuxSim::failSampling(std::uint8_t unitNo, bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    sampleFail_[unitNo] = fail;
}
void GuxSim::inject(Fault fault, int cmd, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({fault, cmd, times});
}

// ---- observation -----------------------------------------------------------------

std::vector<GuxSim::Request> GuxSim::requests() const {
    return log_.entries();
}
std::size_t GuxSim::requestCount() const {
    return log_.count();
}
std::vector<GuxSim::Request> GuxSim::requestsOf(std::uint8_t cmd) const {
    std::vector<Request> out;
    for (const auto& r : log_.entries())
        if (r.cmd() == cmd) out.push_back(r);
    return out;
}
void GuxSim::silenceFrom(std::size_t n) {
    log_.silenceFrom(n);
}

// Queued faults, the file store and the transfer state are kept.
void GuxSim::clearRequests() {
    log_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
}
bool GuxSim::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    return log_.waitFor(n, timeout);
}
std::vector<GuxSim::Bytes> GuxSim::answers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
}

// ---- frames ---------------------------------------------------------------------

std::uint16_t GuxSim::Checksum(const std::uint8_t* frame, std::size_t lenPlusOne) {
    // The 16-bit sum is negated, so the covered bytes plus the checksum add up to 0 mod 65536.
    // Frame(1, 0x06, {}) covers 7E 05 00 01 00 06, which sums to 0x8A, so its checksum is 0xFF76,
    // sent as 76 FF.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < lenPlusOne; ++i)
        sum = static_cast<std::uint16_t>(sum + frame[i]);
    return static_cast<std::uint16_t>(-sum);
}

// LEN counts ADDR, CMD, the data and the checksum, so the whole frame is LEN + 3 bytes, and the
// checksum covers the LEN + 1 bytes before it.
GuxSim::Bytes GuxSim::Frame(std::uint16_t addr, std::uint8_t cmd, const Bytes& data) {
    Bytes f{Start};
    Put16(f, static_cast<std::uint16_t>(5 + data.size()));
    Put16(f, addr);
    f.push_back(cmd);
    f.insert(f.end(), data.begin(), data.end());
    Put16(f, Checksum(f.data(), f.size()));
    return f;
}

// ---- the unit ---------------------------------------------------------------------

void GuxSim::run() {
    Bytes rx;
    std::uint8_t chunk[4096];
    while (running_) {
        pollfd p{fd_, POLLIN, 0};
        // The 10 ms poll timeout lets stop's clearing of running_ end the loop soon, even when no
        // bytes arrive.
        int r = ::poll(&p, 1, 10);
        if (r <= 0) continue;
        if (!(p.revents & POLLIN)) {
            // No reader on the other end (the port is closed between operations).
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // The raw bytes are logged before framing, noise included.
        log_.took(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
        rx.insert(rx.end(), chunk, chunk + n);
        while (true) {
            // First drops any filler of an earlier 0x33 block that arrived in a later read.
            if (skip_ > 0) {
                std::size_t k = std::min(skip_, rx.size());
                rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(k));
                skip_ -= k;
            }
            auto s = std::find(rx.begin(), rx.end(), Start);
            rx.erase(rx.begin(), s); // line noise before a frame
            if (rx.size() < 3) break;
            // total is LEN + 3. Below 8 the frame cannot hold ADDR, CMD and the checksum. Only the
            // start byte is dropped, so the scan resumes at the next 0x7E.
            std::size_t total = (rx[1] | rx[2] << 8) + 3u;
            if (total > MaxFrame || total < 8) {
                rx.erase(rx.begin());
                continue;
            }
            if (rx.size() < total) break;
            std::uint8_t cmd = rx[5];
            // A block to the unit is 970 bytes on the wire; keep its filler with it.
            std::size_t wire = cmd == 0x33 ? std::max(total, BlockWire) : total;
            // A short last block, say 100 data bytes, has LEN 107 and total 110 but still takes
            // 970 bytes on the wire. If only 500 of them have arrived, 500 are taken here and
            // skip_ keeps 470 to drop later.
            std::size_t take = std::min(wire, rx.size());
            Bytes frame(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(take));
            rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(take));
            skip_ = wire - take;
            // The log keeps the filler. handle gets the frame cut back to total, which is never
            // more than take.
            log_.add({frame, std::chrono::steady_clock::now()});
            frame.resize(total);
            handle(frame);
        }
        // Marks the end of one read's worth of frames in the log.
        log_.handled();
    }
}

// The caller holds mutex_. Each call uses the first queued entry for cmd or for any command and
// spends one of its times; entries for other commands keep their place. A None entry also spends a
// slot.
std::optional<GuxSim::Fault> GuxSim::takeFault(std::uint8_t cmd) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->cmd != -1 && it->cmd != cmd) continue;
        Fault f = it->fault;
        if (--it->times <= 0) faults_.erase(it);
        return f;
    }
    return std::nullopt;
}

// A count byte, then 43 bytes per row: 26 filler bytes, a 4-byte little-endian length and a
// 13-byte name field. Names are zero-padded or cut to 13 bytes. Stored files come first in name
// order, then the extra rows with length 1. Two files and one extra row give 1 + 3 × 43 = 130
// bytes.
GuxSim::Bytes GuxSim::listData() {
    Bytes data;
    std::size_t rows = files_.size() + listExtra_.size();
    data.push_back(static_cast<std::uint8_t>(listCount_ ? *listCount_ : static_cast<std::int8_t>(rows)));
    auto entry = [&](const Bytes& name13, std::uint32_t length) {
        Bytes e(43, 0);
        for (int i = 0; i < 26; ++i)
            e[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i); // not interpreted
        for (int i = 0; i < 4; ++i)
            e[26 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
        std::copy(name13.begin(),
                  name13.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(13, name13.size())),
                  e.begin() + 30);
        data.insert(data.end(), e.begin(), e.end());
    };
    for (const auto& [name, content] : files_)
        entry(Bytes(name.begin(), name.end()), static_cast<std::uint32_t>(content.size()));
    for (const auto& raw : listExtra_)
        entry(raw, 1);
    return data;
}

void GuxSim::handle(const Bytes& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    // LEN comes from the frame that run already bounded. The checksum sits at LEN + 1 and LEN + 2.
    const std::size_t len = frame[1] | frame[2] << 8;
    if (Checksum(frame.data(), len + 1) != static_cast<std::uint16_t>(frame[len + 1] | frame[len + 2] << 8))
        return; // a garbled request gets no answer
    const std::uint16_t addr = static_cast<std::uint16_t>(frame[3] | frame[4] << 8);
    const std::uint8_t cmd = frame[5];
    // data holds the LEN - 5 bytes after CMD.
    const Bytes data(frame.begin() + 6, frame.begin() + static_cast<std::ptrdiff_t>(len + 1));
    // A command with no result set answers 1.
    auto result = [&](std::uint8_t c) { return results_.count(c) ? results_[c] : std::uint8_t{1}; };
    // The name field is at most the first 12 data bytes, cut at the first NUL. padded also strips
    // trailing spaces, which only the 0x32 request uses.
    auto nameOf = [&](bool padded) {
        std::string n(data.begin(),
                      data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(12, data.size())));
        auto zero = n.find('\0');
        if (zero != std::string::npos) n.erase(zero);
        if (padded)
            while (!n.empty() && n.back() == ' ')
                n.pop_back();
        return n;
    };

    if (cmd == 0x01) {
        // Sampling matches only ADDR's low byte against the unit address. The high byte picks the
        // equipment, so ADDR 0x0301 asks unit 1 for equipment 3.
        if ((addr & 0xFF) != address_) return;
        std::uint8_t unitNo = static_cast<std::uint8_t>(addr >> 8);
        if (sampleFail_[unitNo] || !samples_.count(unitNo)) {
            Bytes f = Frame(addr, 0x88, {0});
            // answer takes mutex_ itself, so the lock is released first.
            lock.unlock();
            answer(cmd, f);
            return;
        }
        Bytes f = Frame(addr, 0x81, samples_[unitNo]);
        lock.unlock();
        answer(cmd, f);
        return;
    }
    // Every other command needs the whole ADDR to match; otherwise there is no answer.
    if (addr != address_) return;

    Bytes reply;
    bool faulted = false;
    switch (cmd) {
    case 0x06: {
        Bytes d;
        Put32(d, version_);
        Put32(d, free_);
        Put32(d, seconds_);
        Put16(d, id_);
        reply = Frame(addr, 0x86, d);
        break;
    }
    case 0x22:
    case 0x23:
        reply = Frame(addr, cmd | 0x80, {result(cmd)});
        break;
    case 0x71:
        // A result of 0 answers 0 and keeps the files.
        if (result(cmd)) files_.clear();
        reply = Frame(addr, 0xF1, {result(cmd)});
        break;
    case 0x72: {
        // With result 0 no file is erased. With result 1 the answer is 1 only if the named file
        // existed.
        std::uint8_t r = result(cmd) && files_.erase(nameOf(false)) ? 1 : 0;
        reply = Frame(addr, 0xF2, {r});
        break;
    }
    case 0x70:
        reply = Frame(addr, 0xF0, listData());
        break;
    case 0x31:
        incomingName_ = nameOf(false);
        incoming_.clear();
        // A result of 0 refuses the transfer: later 0x33 blocks are acknowledged but not stored.
        receiving_ = result(cmd) != 0;
        expectToggle_ = 0;
        reply = Frame(addr, 0xB1, {result(cmd)});
        break;
    case 0x33: {
        std::uint8_t toggle = data.size() > 0 ? data[0] : 0;
        std::uint8_t more = data.size() > 1 ? data[1] : 0;
        // A refused block is not stored; the refusal is this answer's fault.
        auto next = std::find_if(faults_.begin(), faults_.end(),
                                 [](const Pending& p) { return p.cmd == -1 || p.cmd == 0x33; });
        // The queue is only peeked here. Only a Refuse at its head for this command is taken now;
        // any other fault stays for answer. faulted stops answer from taking a second one.
        bool refuse = next != faults_.end() && next->fault == Fault::Refuse;
        if (refuse) {
            takeFault(cmd);
            faulted = true;
        } else if (receiving_ && toggle == expectToggle_) {
            // A repeated block (the tool missed our answer) is acknowledged, not stored twice.
            incoming_.insert(incoming_.end(), data.begin() + 2, data.end());
            // Toggles alternate 0, 1, 0… from 0x31 on. A block with more = 0 completes the file
            // under the name given to 0x31.
            expectToggle_ ^= 1;
            if (more == 0) {
                files_[incomingName_] = incoming_;
                receiving_ = false;
            }
        }
        // A block that is not stored still answers accepted 1, unless it was refused.
        reply = Frame(addr, 0xB3, {toggle, static_cast<std::uint8_t>(refuse ? 0 : 1)});
        break;
    }
    case 0x32: {
        // The padded form lets a name sent with trailing spaces match the stored name.
        outgoingName_ = nameOf(true);
        auto it = files_.find(outgoingName_);
        // A name listed with all 13 bytes of its list field is asked for by
        // its first 12, all the request's name field holds.
        if (it == files_.end() && outgoingName_.size() == 12)
            it = std::find_if(files_.begin(), files_.end(),
                              [&](const auto& f) { return f.first.compare(0, 12, outgoingName_) == 0; });
        std::uint8_t r = result(cmd);
        // An unknown name answers 0 whatever result was set, and no sending starts.
        if (it == files_.end()) r = 0;
        sending_ = r != 0;
        if (sending_) outgoing_ = it->second;
        outgoingPos_ = 0;
        blockStart_ = 0;
        // At -1, the first 0x34 always differs from its toggle and starts the first block.
        lastToggle_ = -1;
        reply = Frame(addr, 0xB2, {r});
        break;
    }
    case 0x34: {
        std::uint8_t toggle = data.empty() ? 0 : data[0];
        // Without an open 0x32 there is no answer, and no queued fault is spent.
        if (!sending_) return;
        // A new toggle asks for the next block, the same toggle for the last one again.
        if (toggle != lastToggle_) {
            // With a 2000-byte file and 960-byte blocks, toggles 0, 1, 0 give bytes 0–960 and
            // 960–1920 with more 1, then 1920–2000 with more 0. A further toggle gives an empty
            // block with more 0.
            blockStart_ = outgoingPos_;
            outgoingPos_ = std::min(outgoing_.size(), outgoingPos_ + blockSize_);
            lastToggle_ = toggle;
        }
        std::uint8_t more = outgoingPos_ < outgoing_.size() ? 1 : 0;
        Bytes d{toggle, more};
        d.insert(d.end(), outgoing_.begin() + static_cast<std::ptrdiff_t>(blockStart_),
                 outgoing_.begin() + static_cast<std::ptrdiff_t>(outgoingPos_));
        reply = Frame(addr, 0xB4, d);
        break;
    }
    default:
        // An unanswered command spends no queued fault.
        return; // unknown commands get no answer
    }
    lock.unlock();
    // applyFaults is false only after a refused block.
    answer(cmd, reply, !faulted);
}

void GuxSim::answer(std::uint8_t cmd, Bytes f, bool applyFaults) {
    // A silenced request takes no fault and records no answer.
    if (log_.silenced()) return;
    std::optional<Fault> fault;
    if (applyFaults) {
        std::lock_guard<std::mutex> lock(mutex_);
        fault = takeFault(cmd);
    }
    // Recomputes the checksum after a header edit, so only the edited field is wrong.
    auto reseal = [&] {
        std::size_t len = f[1] | f[2] << 8;
        std::uint16_t c = Checksum(f.data(), len + 1);
        f[len + 1] = static_cast<std::uint8_t>(c);
        f[len + 2] = static_cast<std::uint8_t>(c >> 8);
    };
    if (fault) {
        switch (*fault) {
        case Fault::None:
            break;
        case Fault::Silence:
            return;
        case Fault::JunkByte:
            // The frame itself is unchanged; a stray 0x55 goes ahead of it.
            f.insert(f.begin(), 0x55);
            break;
        case Fault::BadChecksum:
            // This flips the low bit of the checksum's high byte, so the checksum no longer
            // matches.
            f.back() ^= 0x01;
            break;
        case Fault::WrongAddress:
            f[3] = static_cast<std::uint8_t>(f[3] + 1);
            reseal();
            break;
        case Fault::WrongCommand:
            f[5] ^= 0x01;
            reseal();
            break;
        case Fault::Refuse:
            // This clears the first data byte, which is the result byte of the simple commands. A
            // frame of 8 bytes has no data and is only resealed.
            if (f.size() > 8) f[6] = 0;
            reseal();
            break;
        case Fault::ShortBlock:
            // 6 header bytes, one data byte and the checksum are left: the toggle echo of a 0x34
            // answer.
            f.resize(9);
            f[1] = 6;
            f[2] = 0;
            reseal();
            break;
        case Fault::WrongToggle:
            if (f.size() > 8) f[6] ^= 0x01;
            reseal();
            break;
        case Fault::CutFrame:
            // The frame is cut without resealing, so its checksum is missing.
            f.resize(f.size() / 2);
            break;
        case Fault::OversizeLen:
            // A header whose LEN is 0x1FA2, 8098, with CMD 0x81 and no data or checksum after it.
            f = {Start, 0xA2, 0x1F, 0x01, 0x00, 0x81};
            break;
        case Fault::LongLen:
            // The checksum is not recomputed for the new LEN.
            f[1] = 0xFF;
            f[2] = 0xFF;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The answer is recorded after its fault is applied and before it is written, so a failed
        // write is still listed.
        answers_.push_back(f);
    }
    std::size_t off = 0;
    while (off < f.size()) {
        ssize_t n = ::write(fd_, f.data() + off, f.size() - off);
        // A full or interrupted write waits up to 10 ms for room, then retries the rest.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        // Any other error, or a write of 0 bytes, drops the remaining bytes without retrying.
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}
