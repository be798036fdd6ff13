// What the simulated raw-byte devices share (no CR framing, no checksum): a
// thread that serves the device end of a pseudo-terminal, keeps every byte
// received and hands the bytes not yet taken to the device, which cuts them
// into commands by their known lengths.
#pragma once

#include "sim/RequestLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class RawSim {
public:
    explicit RawSim(int fd); // not owned; must stay open until stop()
    virtual ~RawSim();
    RawSim(const RawSim&) = delete;
    RawSim& operator=(const RawSim&) = delete;

    void start();
    // Derived classes call it in their destructor.
    void stop();

    // Every byte received so far.
    std::string received() const;
    // Commands recognised so far, each as its raw bytes.
    std::vector<std::string> commands() const;
    bool waitForCommands(std::size_t n, std::chrono::milliseconds timeout) const;
    void clearLog();
    // Commands since the start (clearLog does not reset it) whose whole answer
    // (none for a silent one) has been written.
    std::size_t answeredCommands() const;
    void sendRaw(const std::string& bytes);

protected:
    // Takes whole commands from the front of pending (bytes not yet taken)
    // and answers them; runs on the sim's thread with mutex_ held.
    virtual void consume(std::string& pending) = 0;
    // Records one command (with mutex_ held).
    void record(const std::string& command);
    // Queues bytes to send once consume returns.
    void answer(const std::string& bytes) { outbox_ += bytes; }

    mutable std::mutex mutex_;

private:
    void run();
    void writeAll(const std::string& bytes);

    int fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> answered_{0};
    RequestLog<std::string> log_;
    std::string pending_;
    std::string outbox_;
    std::size_t recorded_ = 0;
};

} // namespace sim
