/*
 * Runs the modem on one thread that polls the device end every couple of milliseconds and, between
 * reads, checks two timed events: a lone "+++" that has stood long enough, and a dial whose
 * connect time has come. Received bytes go either to the data handler (data mode) or into
 * pending_, which processCommandBuffer cuts into lines for handleLine. State shared with the test
 * thread (dialled_, pending_, dial timing, handler) is guarded by mutex_, while the carrier and
 * mode flags are atomics. writeMutex_ keeps replies from the thread and bytes from sendToHost from
 * interleaving.
 */
#include "sim/ModemSim.h"
#include "sim/WriteAll.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// How long a bare "+++" must stand alone before it counts as the escape.
constexpr std::chrono::milliseconds EscapeGuard{20};
constexpr int PollStepMs = 2;

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

ModemSim::ModemSim(int deviceFd) : ModemSim(deviceFd, Options{}) {}

ModemSim::ModemSim(int deviceFd, Options options)
    : fd_(deviceFd), options_(std::move(options)), log_(deviceFd) {
    // The thread starts at once, so every option is fixed before the first byte is read; stop_ is
    // never reset, so a stopped modem cannot run again.
    thread_ = std::thread([this] { run(); });
}

ModemSim::~ModemSim() {
    // Joining here ends the thread before any member it uses is destroyed.
    stop();
}

void ModemSim::stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void ModemSim::setDataHandler(DataHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

bool ModemSim::carrierOnceCaughtUp() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // A command line begun but not ended is still on its way: the pty may
    // hand a write over in pieces.
    auto midLine = [this] {
        std::lock_guard lock(mutex_);
        return !pending_.empty();
    };
    // Polls each millisecond while the log reports busy or a line is half received, giving up
    // after two seconds or on stop, then reports the carrier as it stands.
    while ((log_.busy() || midLine()) && !stop_.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return carrier();
}

std::string ModemSim::received() const {
    return log_.received();
}

std::vector<std::string> ModemSim::commands() const {
    return log_.entries();
}

std::vector<std::string> ModemSim::dialled() const {
    std::lock_guard lock(mutex_);
    return dialled_;
}

void ModemSim::clearRecord() {
    log_.clear();
    std::lock_guard lock(mutex_);
    dialled_.clear();
}

bool ModemSim::waitForReceived(const std::string& needle, std::chrono::milliseconds deadline) const {
    return log_.waitForReceived(needle, deadline);
}

void ModemSim::sendToHost(const std::string& bytes) {
    writeAll(bytes);
}

void ModemSim::writeAll(const std::string& bytes) {
    std::lock_guard lock(writeMutex_);
    sim::WriteAll(fd_, bytes, 10);
}

std::string ModemSim::word(const char* text) const {
    std::string w = text;
    if (options_.lowerCase)
        for (char& c : w)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return w;
}

void ModemSim::reply(const std::string& text) {
    // A silent modem writes nothing, though the command is still logged and its state changes
    // still happen.
    if (!options_.silent) writeAll(text + "\r\n");
}

void ModemSim::run() {
    char buffer[512];
    while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        // The short poll timeout bounds how late the escape and connect checks below run: a
        // connectDelay of 0 comes up within about one poll step.
        const int ready = ::poll(&p, 1, PollStepMs);
        if (ready > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                log_.took(buffer, static_cast<std::size_t>(n));
                handleBytes(std::string(buffer, static_cast<std::size_t>(n)));
                log_.handled();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(PollStepMs));
            }
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
            // The host end is closed: wait for it to be opened again.
            std::this_thread::sleep_for(std::chrono::milliseconds(PollStepMs));
        }

        const auto now = Clock::now();
        bool escape = false;
        bool dialDue = false;
        {
            std::lock_guard lock(mutex_);
            // The escape counts only when "+++" is all that is pending and EscapeGuard has passed
            // since the last read; "+++AT..." arriving together stays a command line.
            if (pending_ == "+++" && now - lastByteAt_ >= EscapeGuard) {
                pending_.clear();
                log_.add("+++");
                escape = true;
            }
            // A hang-up clears dialPending_, so a cancelled dial never connects even after
            // connectAt_ passes.
            if (dialPending_ && now >= connectAt_) {
                dialPending_ = false;
                dialDue = true;
            }
        }
        if (escape) {
            dataMode_.store(false);
            reply(word("OK"));
        }
        if (dialDue) {
            if (options_.neverConnect) {
                if (!options_.noConnectText.empty()) reply(word(options_.noConnectText.c_str()));
            } else {
                carrier_.store(true);
                dataMode_.store(true);
                if (options_.announceConnect) reply(word("CONNECT") + options_.connectSuffix);
            }
        }
    }
}

void ModemSim::handleBytes(const std::string& bytes) {
    DataHandler handler;
    bool carry = false;
    {
        std::lock_guard lock(mutex_);
        // Stamped on every read, so the escape guard measures the quiet after the last chunk,
        // whatever it held.
        lastByteAt_ = Clock::now();
        // In data mode, a chunk beginning with "+++" leaves data mode at once and is treated as
        // command bytes; any other chunk is carried. The handler is copied under the lock and
        // called outside it.
        if (dataMode_.load() && !startsWith(bytes, "+++")) {
            carry = true;
            handler = handler_;
        } else {
            dataMode_.store(false);
            pending_ += bytes;
        }
    }
    if (carry) {
        writeAll(handler ? handler(bytes) : bytes);
        return;
    }
    // The echo goes out before any reply the completed lines produce.
    if (options_.echo && !options_.silent) writeAll(bytes);
    processCommandBuffer();
}

void ModemSim::processCommandBuffer() {
    for (;;) {
        std::string line;
        {
            std::lock_guard lock(mutex_);
            // Leading CR and LF are dropped, so "AT\r\n" gives the one line "AT" and an empty line
            // is never handled; a line ends at the first CR or LF.
            const auto start = pending_.find_first_not_of("\r\n");
            pending_.erase(0, start == std::string::npos ? pending_.size() : start);
            const auto cr = pending_.find_first_of("\r\n");
            if (cr == std::string::npos) return;
            line = pending_.substr(0, cr);
            pending_.erase(0, cr + 1);
            log_.add(line);
        }
        handleLine(line);
    }
}

void ModemSim::handleLine(const std::string& line) {
    std::string command = upper(line);
    // Stray "+++" prefixes are removed, so "+++\r" leaves an empty command and gets an OK.
    while (startsWith(command, "+++"))
        command.erase(0, 3);
    if (command.empty()) {
        reply(word("OK"));
        return;
    }
    if (!startsWith(command, "AT")) {
        reply(word("ERROR"));
        return;
    }
    if (startsWith(command, "ATD")) {
        // The number is cut from the original line so its case is kept: "+++atdT123" gives command
        // "ATDT123", whose last 4 characters "T123" lose the T to leave "123". No reply is sent
        // here; run answers once connectAt_ passes.
        std::string number = line.substr(line.size() - (command.size() - 3));
        if (!number.empty() && (std::toupper(static_cast<unsigned char>(number[0])) == 'T' ||
                                std::toupper(static_cast<unsigned char>(number[0])) == 'P'))
            number.erase(0, 1);
        std::lock_guard lock(mutex_);
        dialled_.push_back(number);
        // A silent modem never brings the line up.
        dialPending_ = !options_.silent;
        connectAt_ = Clock::now() + options_.connectDelay;
        return;
    }
    // Any command starting "ATH" hangs up: it cancels a pending dial, drops the carrier and leaves
    // data mode.
    if (startsWith(command, "ATH")) {
        {
            std::lock_guard lock(mutex_);
            dialPending_ = false;
        }
        carrier_.store(false);
        dataMode_.store(false);
        reply(word("OK"));
        return;
    }
    // "ATO" resumes data mode only while the carrier is up; without it, the command falls through
    // to a plain OK.
    if (startsWith(command, "ATO") && carrier_.load()) {
        dataMode_.store(true);
        reply(word("CONNECT") + options_.connectSuffix);
        return;
    }
    reply(word("OK"));
}
