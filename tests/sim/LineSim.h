// What the simulated ASCII-frame devices share: a thread that serves the
// device end of a pseudo-terminal or socket, cuts what arrives into request
// frames at each CR, logs them, and sends each answer shaped by the faults
// every line can show (silence, stray bytes, a bad or lower-case checksum, an
// echo, no CR, bytes after the CR, an answer in pieces).
#pragma once

#include "sim/HeldAnswers.h"
#include "sim/RequestLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class LineSim {
public:
    // Serves fd (not owned; it must stay open until stop or destruction).
    // Requests start at `start`: line noise before it is dropped.
    LineSim(int fd, char start);
    virtual ~LineSim();
    LineSim(const LineSim&) = delete;
    LineSim& operator=(const LineSim&) = delete;

    void start();
    // Derived classes call it in their destructor: the thread calls handle().
    void stop();

    // SlowChunks: the answer goes out in pieces of `size` bytes. With a gap
    // the simulator sends them itself that far apart; without one each piece
    // waits for releaseChunk(), which writes it at once from the caller's
    // thread (deterministic tests of the idle count).
    void setChunking(std::size_t size, std::chrono::milliseconds gap = std::chrono::milliseconds(0));
    // Writes the next held piece; false when none is held.
    bool releaseChunk();
    std::size_t heldChunks() const;

    // Every answer leaves `late` after its request came (0: at once), as a
    // slow device or modem line sends it; requests keep being read and
    // answered in their turn meanwhile.
    void setLateBy(std::chrono::milliseconds late);
    // The answers to the requests `which` picks (given the request frame,
    // its CR included) leave `late` after their request came instead; the
    // others as setLateBy says. An empty `which` ends it.
    void setLateFor(std::function<bool(const std::string& request)> which, std::chrono::milliseconds late);
    // Every answer is held until `giveUps` (a count of the requests the tool
    // gave up, its failed reads for example) has grown past what it was when
    // the request came, and then leaves `after` later: an answer just past the
    // tool's time-out, however long a loaded machine made that time-out. An
    // empty giveUps ends it.
    void answerOnceGivenUp(std::function<long()> giveUps,
                           std::chrono::milliseconds after = std::chrono::milliseconds(0));
    // Answers sent so far, each with the time it left.
    std::vector<std::chrono::steady_clock::time_point> answerTimes() const;

    // Writes raw bytes to the line now.
    void sendRaw(const std::string& bytes);

    // Request frames seen so far (every frame ended by CR, answered or not).
    std::vector<std::string> frames() const;
    // When each of those frames was complete (the same order).
    std::vector<std::chrono::steady_clock::time_point> frameTimes() const;
    std::size_t requestCount() const;
    // From the request of index n on (counted since the last clearLog) no
    // answer goes out: the device falls silent in the middle of an operation.
    void silenceFrom(std::size_t n);
    // Waits up to timeout until at least n requests came.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Every byte received so far, raw.
    std::string received() const;
    void clearLog();

protected:
    // How an answer leaves: the faults every line shares.
    struct Shape {
        bool silence = false;
        bool strayByte = false;
        bool twoStrayBytes = false;
        bool badChecksum = false; // one digit of the four before the CR changed
        bool lowerCaseChecksum = false;
        bool echo = false; // the request instead of the answer
        bool noCr = false;
        bool trailingBytes = false;
        bool slowChunks = false;
        bool leadingCr = false; // a line end ahead of the answer
    };

    // Answers one request frame (its CR included); runs on the sim's thread.
    virtual void handle(const std::string& frame) = 0;
    // Sends text for the request frame, shaped.
    void deliver(std::string text, const std::string& request, const Shape& shape);
    void writeAll(const std::string& bytes);

    // Faults queued by the derived class as numbers; takeFaults gives those
    // that apply to the answer being built and counts them down.
    void queueFault(int fault, int times);
    void clearQueuedFaults();
    std::vector<int> takeFaults();
    static bool Has(const std::vector<int>& faults, int fault);

    mutable std::mutex mutex_; // also guards the derived class's settings

private:
    void run();
    // Writes the late answers that are due; the time until the next one.
    std::chrono::milliseconds sendDue();

    int fd_;
    char start_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex writeMutex_;
    std::deque<std::pair<int, int>> faults_;
    std::size_t chunkSize_ = 4;
    std::chrono::milliseconds chunkGap_{0};
    std::deque<std::string> held_;
    std::chrono::milliseconds late_{0};
    std::function<bool(const std::string&)> lateWhich_;
    std::chrono::milliseconds lateFor_{0};
    std::function<long()> giveUps_;
    HeldAnswers lateAnswers_;
    std::vector<std::chrono::steady_clock::time_point> answerTimes_;
    RequestLog<std::string> log_;
    std::string pending_;
};

// The exponent-mantissa float of the collectors, the simulators' own copy:
// value = M x 2^(E - 23), E a signed byte, M a signed 24-bit mantissa.
std::uint32_t SimEncodeFloat(float value);
float SimDecodeFloat(std::uint32_t word);
std::string SimFloatHex(float value);
// Strict hex of n characters (at most 8) at pos, or -1.
long long SimHex(const std::string& s, std::size_t pos, std::size_t n);

} // namespace sim
