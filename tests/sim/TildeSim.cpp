#include "sim/TildeSim.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Strict hex of n characters, or -1.
int StrictHex(const std::string& s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return -1;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = Digit(s[pos + i]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

} // namespace

TildeSim::Reply TildeSim::Reply::Ok(const std::vector<std::uint8_t>& bytes) {
    Reply r;
    r.infoText = Hex(bytes);
    return r;
}
TildeSim::Reply TildeSim::Reply::Text(std::string infoText) {
    Reply r;
    r.infoText = std::move(infoText);
    return r;
}
TildeSim::Reply TildeSim::Reply::Code(std::uint8_t rtn) {
    Reply r;
    r.rtn = rtn;
    return r;
}
TildeSim::Reply TildeSim::Reply::Silence() {
    Reply r;
    r.silent = true;
    return r;
}
TildeSim::Reply TildeSim::Reply::Raw(std::string bytes) {
    Reply r;
    r.raw = std::move(bytes);
    return r;
}

TildeSim::TildeSim(int fd) : fd_(fd) {}

TildeSim::~TildeSim() {
    stop();
}

void TildeSim::start() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void TildeSim::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void TildeSim::setVer(std::uint8_t v) {
    std::lock_guard lock(mutex_);
    ver_ = v;
}
void TildeSim::setAddress(std::uint8_t a) {
    std::lock_guard lock(mutex_);
    adr_ = a;
}
void TildeSim::setCid1(std::uint8_t c) {
    std::lock_guard lock(mutex_);
    cid1_ = c;
}
void TildeSim::setAnswerAll(bool all) {
    std::lock_guard lock(mutex_);
    answerAll_ = all;
}
void TildeSim::on(std::uint8_t cid2, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[cid2] = std::move(handler);
}
void TildeSim::misbehave(Fault fault, int times) {
    std::lock_guard lock(mutex_);
    faults_.emplace_back(fault, times);
}
void TildeSim::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}
void TildeSim::setChunking(std::size_t size, std::chrono::milliseconds gap) {
    std::lock_guard lock(mutex_);
    chunkSize_ = size == 0 ? 1 : size;
    chunkGap_ = gap;
}

bool TildeSim::releaseChunk() {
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

std::size_t TildeSim::heldChunks() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

void TildeSim::sendRaw(const std::string& bytes) {
    writeAll(bytes);
}

std::vector<TildeSim::Request> TildeSim::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}
std::size_t TildeSim::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}
bool TildeSim::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}
std::string TildeSim::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}
void TildeSim::clearLog() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    received_.clear();
}

std::uint16_t TildeSim::Checksum(const std::string& afterSoi) {
    unsigned sum = 0;
    for (unsigned char c : afterSoi)
        sum += c;
    return static_cast<std::uint16_t>((0x10000u - (sum & 0xFFFFu)) & 0xFFFFu);
}

std::string TildeSim::Length(int lenid) {
    const int sum = ((lenid >> 8) & 0xF) + ((lenid >> 4) & 0xF) + (lenid & 0xF);
    char text[8];
    std::snprintf(text, sizeof text, "%X%03X", (16 - sum % 16) % 16, lenid & 0xFFF);
    return text;
}

std::string TildeSim::Frame(std::uint8_t ver, std::uint8_t adr, std::uint8_t cid1, std::uint8_t rtnOrCid2,
                            const std::string& infoText) {
    char head[16];
    std::snprintf(head, sizeof head, "%02X%02X%02X%02X", ver, adr, cid1, rtnOrCid2);
    const std::string body = head + Length(static_cast<int>(infoText.size())) + infoText;
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", Checksum(body));
    return "~" + body + sum + "\r";
}

std::string TildeSim::Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (auto b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

TildeSim::Request TildeSim::Parse(const std::string& raw) {
    Request r;
    r.raw = raw;
    if (raw.size() < 18 || raw[0] != '~' || raw.back() != '\r') return r;
    const int ver = StrictHex(raw, 1, 2), adr = StrictHex(raw, 3, 2), cid1 = StrictHex(raw, 5, 2),
              cid2 = StrictHex(raw, 7, 2), lenid = StrictHex(raw, 10, 3);
    if (ver < 0 || adr < 0 || cid1 < 0 || cid2 < 0 || lenid < 0) return r;
    if (13u + static_cast<unsigned>(lenid) + 5u != raw.size()) return r;
    r.ver = static_cast<std::uint8_t>(ver);
    r.adr = static_cast<std::uint8_t>(adr);
    r.cid1 = static_cast<std::uint8_t>(cid1);
    r.cid2 = static_cast<std::uint8_t>(cid2);
    r.lenid = lenid;
    r.infoText = raw.substr(13, static_cast<std::size_t>(lenid));
    for (std::size_t i = 0; i + 1 < r.infoText.size(); i += 2) {
        const int b = StrictHex(r.infoText, i, 2);
        if (b < 0) break;
        r.info.push_back(static_cast<std::uint8_t>(b));
    }
    const int sum = StrictHex(raw, raw.size() - 5, 4);
    r.checksumOk = sum == Checksum(raw.substr(1, raw.size() - 6));
    r.wellFormed = true;
    return r;
}

void TildeSim::writeAll(const std::string& bytes) {
    std::lock_guard lock(writeMutex_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EINTR)) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else {
            return;
        }
    }
}

void TildeSim::run() {
    char buffer[4096];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 20);
        if (ready <= 0) continue;
        if (p.revents & (POLLERR | POLLNVAL)) break;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            // A pty master reads EIO while no slave is open: wait for one.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        std::vector<std::string> frames;
        {
            std::lock_guard lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(n));
            pending_.append(buffer, static_cast<std::size_t>(n));
            std::size_t cr;
            while ((cr = pending_.find('\r')) != std::string::npos) {
                // A request starts at its "~": drop line noise before it.
                std::string frame = pending_.substr(0, cr + 1);
                pending_.erase(0, cr + 1);
                const auto soi = frame.find('~');
                if (soi != std::string::npos) frame.erase(0, soi);
                frames.push_back(std::move(frame));
            }
        }
        for (const auto& frame : frames)
            handle(frame);
    }
}

void TildeSim::handle(const std::string& frame) {
    Request request = Parse(frame);
    Handler handler;
    std::vector<Fault> active;
    std::uint8_t ver, adr, cid1;
    bool answerAll;
    std::size_t chunkSize;
    std::chrono::milliseconds gap;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        ver = ver_;
        adr = adr_;
        cid1 = cid1_;
        answerAll = answerAll_;
        chunkSize = chunkSize_;
        gap = chunkGap_;
        if (request.wellFormed) {
            auto it = handlers_.find(request.cid2);
            if (it != handlers_.end()) handler = it->second;
        }
    }
    cv_.notify_all();
    if (!request.wellFormed) return;
    if (!answerAll && request.adr != adr) return;

    const Reply reply = handler ? handler(request) : Reply::Code(4);
    if (reply.silent) return;
    if (reply.ver) ver = *reply.ver;
    if (reply.adr) adr = *reply.adr;
    if (reply.cid1) cid1 = *reply.cid1;
    {
        std::lock_guard lock(mutex_);
        for (auto it = faults_.begin(); it != faults_.end();) {
            active.push_back(it->first);
            if (it->second > 0 && --it->second == 0)
                it = faults_.erase(it);
            else
                ++it;
        }
    }
    auto has = [&](Fault f) {
        for (auto a : active)
            if (a == f) return true;
        return false;
    };

    std::string text;
    if (!reply.raw.empty()) {
        text = reply.raw;
    } else if (has(Fault::Echo)) {
        text = frame;
    } else if (has(Fault::TooShort)) {
        text = "~\r";
    } else if (has(Fault::LongLenid)) {
        char head[16];
        std::snprintf(head, sizeof head, "%02X%02X%02X%02X", ver, adr, cid1, reply.rtn);
        const std::string body = head + Length(static_cast<int>(reply.infoText.size()) + 2) + reply.infoText;
        char sum[8];
        std::snprintf(sum, sizeof sum, "%04X", Checksum(body));
        text = "~" + body + sum + "\r";
    } else {
        const std::uint8_t from = has(Fault::OtherAddress) ? static_cast<std::uint8_t>(adr + 1) : adr;
        text = Frame(ver, from, cid1, reply.rtn, reply.infoText);
    }
    if (text.size() >= 5 && text.back() == '\r') {
        const std::size_t sumPos = text.size() - 5;
        if (has(Fault::BadChecksum)) text[sumPos + 3] = text[sumPos + 3] == '0' ? '1' : '0';
        if (has(Fault::LowerCaseChecksum))
            for (std::size_t i = sumPos; i < sumPos + 4; ++i)
                text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    if (has(Fault::NoCr) && !text.empty() && text.back() == '\r') text.pop_back();
    if (has(Fault::TwoStrayBytes))
        text = "\xFFz" + text;
    else if (has(Fault::StrayByte))
        text = "\xFF" + text;
    if (has(Fault::TrailingBytes)) text += "AB";
    if (has(Fault::Silence)) return;

    if (has(Fault::SlowChunks)) {
        std::vector<std::string> chunks;
        for (std::size_t i = 0; i < text.size(); i += chunkSize)
            chunks.push_back(text.substr(i, chunkSize));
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

} // namespace sim
