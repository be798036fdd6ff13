/*
 * Implements the simulated E1 module. The base hands the bytes received so far to consume, which
 * cuts them into "$"…CR commands, records each one, and answers the write and read commands from
 * the stored settings. The replies take whatever answer shape the setters last chose and go out
 * through the base's answer. Every setter and getter holds mutex_ while it touches the fields.
 */
#include "sim/E1Sim.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// Two upper-case hex digits of the low byte only: 0x0C gives "0C" and 0x1FF gives "FF".
std::string hex2(unsigned v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

// Two hex digits of either case; false for anything else.
bool byteOf(const std::string& text, std::size_t pos, std::uint8_t& out) {
    // Both characters must lie inside text; a command cut short fails here instead of reading past
    // its end.
    if (pos + 2 > text.size()) return false;
    unsigned v = 0;
    for (std::size_t i = pos; i < pos + 2; ++i) {
        const char c = text[i];
        // The high nibble comes first: "3f" gives 0x3, then 0x3F.
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
    }
    out = static_cast<std::uint8_t>(v);
    return true;
}

} // namespace

E1Sim::E1Sim(int fd) : RawSim(fd) {}

E1Sim::~E1Sim() {
    stop();
}

void E1Sim::setSettings(const Settings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
}

E1Sim::Settings E1Sim::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

int E1Sim::writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

void E1Sim::setReturnCode(std::uint8_t rtn) {
    std::lock_guard<std::mutex> lock(mutex_);
    rtn_ = rtn;
}

void E1Sim::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

void E1Sim::setCutTo(std::optional<std::size_t> n) {
    std::lock_guard<std::mutex> lock(mutex_);
    cutTo_ = n;
}

void E1Sim::setReadAnswer(std::optional<std::string> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    readAnswer_ = std::move(bytes);
}

void E1Sim::setJunk(std::string junk) {
    std::lock_guard<std::mutex> lock(mutex_);
    junk_ = std::move(junk);
}

// With the default settings this gives "$QHFB0C000101000C03\r": five field pairs between the
// header and the fixed 03.
std::string E1Sim::ReadAnswer(const Settings& s) {
    return "$QHFB0C" + hex2(s.flags) + hex2(s.firstSlot) + hex2(s.secondSlot) + hex2(s.video) +
           hex2(s.divisor) + "03\r";
}

void E1Sim::consume(std::string& pending) {
    for (;;) {
        const std::size_t start = pending.find('$');
        // With no "$" anywhere, everything held is noise and is dropped.
        if (start == std::string::npos) {
            pending.clear();
            return;
        }
        pending.erase(0, start);
        const std::size_t end = pending.find('\r');
        // An unfinished command stays in pending, starting at its "$", until its CR arrives in a
        // later call.
        if (end == std::string::npos) return;
        const std::string command = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        record(command);

        std::string reply;
        // A write is 20 bytes: a 7-byte header, six hex pairs and a CR. The fields are read from
        // the pairs at offsets 7 to 16. A write of any other length gets no answer.
        if (command.rfind("$QHFA0C", 0) == 0 && command.size() == 20) {
            Settings s;
            const bool hex = byteOf(command, 7, s.flags) && byteOf(command, 9, s.firstSlot) &&
                             byteOf(command, 11, s.secondSlot) && byteOf(command, 13, s.video) &&
                             byteOf(command, 15, s.divisor);
            // Non-hex pairs are answered 0x01 whatever setReturnCode chose. Only return code 0
            // stores the fields and counts a write.
            const std::uint8_t rtn = hex ? rtn_ : 0x01;
            if (rtn == 0) {
                settings_ = s;
                ++writes_;
            }
            reply = "$QHFA" + hex2(rtn) + "\r";
        } else if (command == "$QHFB00\r") {
            // An override set with setReadAnswer is sent exactly as given, in place of the answer
            // built from the stored settings.
            reply = readAnswer_ ? *readAnswer_ : ReadAnswer(settings_);
        } else {
            continue; // a command the module does not know: no answer
        }
        // A cut to 0 empties the reply, and an empty reply is never sent, so junk only goes out
        // ahead of an answer.
        if (cutTo_) reply.resize(std::min(reply.size(), *cutTo_));
        if (silent_ || reply.empty()) continue;
        answer(junk_ + reply);
    }
}

} // namespace sim
