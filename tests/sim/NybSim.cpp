/*
 * Simulates the module by turning the bytes collected by the RawSim base into whole commands in
 * consume. Each command is recorded through the base and answered from the configuration and alarm
 * bytes held here. Each setter takes mutex_, the lock the getters use too, and changes the answer
 * shape for every later command. DuvSim shares the base but only records fixed 3-byte commands.
 */
#include "sim/NybSim.h"

#include <algorithm>
#include <cstring>

namespace sim {

NybSim::NybSim(int fd) : RawSim(fd) {
    // Sets each port's byte in four blocks of the configuration, at offsets p, 4 + p, 8 + p and 12
    // + p.
    for (std::size_t p = 0; p < NYBPortCount; ++p) {
        config_[p] = 1;      // "同步 64K"
        config_[4 + p] = 1;  // "使用"
        config_[8 + p] = 2;  // slot 2
        config_[12 + p] = 1; // "从E1口"
    }
}

NybSim::~NybSim() {
    // Stopped here, before the members that consume reads are destroyed.
    stop();
}

void NybSim::setAlarms(const NYBAlarmStatus& alarms) {
    std::lock_guard<std::mutex> lock(mutex_);
    alarms_ = alarms;
}

void NybSim::setConfig(const std::array<std::uint8_t, NYBConfigSize>& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
}

std::array<std::uint8_t, NYBConfigSize> NybSim::config() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
}

int NybSim::flashWrites() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flashWrites_;
}

void NybSim::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

void NybSim::setCutTo(std::optional<std::size_t> n) {
    std::lock_guard<std::mutex> lock(mutex_);
    cutTo_ = n;
}

void NybSim::setReadAnswer(std::optional<std::string> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    readAnswer_ = std::move(answer);
}

void NybSim::setJunk(std::string junk) {
    std::lock_guard<std::mutex> lock(mutex_);
    junk_ = std::move(junk);
}

void NybSim::setRefuseWrites(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = refuse;
}

std::string NybSim::record20() const {
    // The read answer is the alarm bytes followed by the configuration bytes.
    std::string r(alarms_.begin(), alarms_.end());
    r.append(config_.begin(), config_.end());
    return r;
}

void NybSim::consume(std::string& pending) {
    for (;;) {
        if (pending.empty()) return;
        std::size_t length = 0;
        enum { Read, Write95, Write98, Flash, Unknown } kind = Unknown;
        const auto b0 = static_cast<std::uint8_t>(pending[0]);
        // The 95 protocol has no prefix: its command byte leads, and a write is that byte followed
        // by the configuration.
        if (b0 == NYBRead95) {
            length = 1;
            kind = Read;
        } else if (b0 == NYBWrite95) {
            length = 1 + NYBConfigSize;
            kind = Write95;
        } else if (b0 == 'N') {
            // A partial "NYQ" at the end of the buffer is kept for the next read: "NY" matches two
            // letters and waits, while "NX" drops the N as noise.
            const std::size_t k = std::min<std::size_t>(3, pending.size());
            if (pending.compare(0, k, std::string("NYQ", k)) != 0) {
                pending.erase(0, 1); // line noise
                continue;
            }
            if (pending.size() < 4) return; // the rest of the prefix and the command byte
            if (pending.compare(0, 3, "NYQ") == 0) {
                const auto c = static_cast<std::uint8_t>(pending[3]);
                if (c == NYBRead98) {
                    length = 4;
                    kind = Read;
                } else if (c == NYBWrite98) {
                    length = 4 + 3 + NYBConfigSize;
                    kind = Write98;
                } else if (c == NYBFlash98) {
                    length = 4 + 3;
                    kind = Flash;
                }
            }
        }
        // Unknown leading bytes, "NYQ" with an unknown command byte included, are dropped one at a
        // time, so a command after noise is still found.
        if (kind == Unknown) {
            pending.erase(0, 1); // line noise
            continue;
        }
        // An incomplete command stays in pending until more bytes arrive.
        if (pending.size() < length) return;
        const std::string command = pending.substr(0, length);
        pending.erase(0, length);
        record(command);

        // Only 98 writes and the flash command carry the three guard bytes, at offset 4 right
        // after the prefix and command byte; other kinds pass.
        const bool guardOk = kind != Write98 && kind != Flash
                                 ? true
                                 : std::memcmp(command.data() + 4, NYBWriteGuard.data(), 3) == 0;
        std::string reply;
        switch (kind) {
        case Read:
            reply = readAnswer_ ? *readAnswer_ : record20();
            // The cut applies to a replacement answer too and never lengthens it.
            if (cutTo_) reply.resize(std::min(reply.size(), *cutTo_));
            break;
        case Write95:
        case Write98: {
            const bool p95 = kind == Write95;
            const bool accept = !refuse_ && guardOk;
            // The configuration starts after the 95 command byte (offset 1) or after prefix,
            // command and guard (offset 7). A refused or unguarded write leaves it unchanged and
            // gets the other protocol's acknowledgement.
            if (accept) std::memcpy(config_.data(), command.data() + (p95 ? 1 : 7), NYBConfigSize);
            const std::uint8_t ack = p95 ? NYBAck95 : NYBAck98;
            const std::uint8_t other = p95 ? NYBAck98 : NYBAck95;
            reply = std::string(1, static_cast<char>(accept ? ack : other));
            break;
        }
        case Flash:
            if (guardOk) ++flashWrites_;
            break; // never answered
        case Unknown:
            break;
        }
        // Silence only drops the reply: the command was recorded and any write applied. Junk goes
        // before every reply.
        if (silent_ || reply.empty()) continue;
        answer(junk_ + reply);
    }
}

DuvSim::DuvSim(int fd) : RawSim(fd) {}

DuvSim::~DuvSim() {
    stop();
}

void DuvSim::consume(std::string& pending) {
    for (;;) {
        // Bytes before the next 0xFF are discarded, or the whole buffer when there is none; a
        // command split across reads waits until all three bytes are in.
        const std::size_t start = pending.find('\xFF');
        if (start == std::string::npos) {
            pending.clear();
            return;
        }
        pending.erase(0, start);
        if (pending.size() < 3) return;
        record(pending.substr(0, 3));
        pending.erase(0, 3);
    }
}

} // namespace sim
