// A simulated field device that speaks the sample driver library's protocol
// (tests/driver/SampleDriver.cpp) on a descriptor: the device end of a
// pseudo-terminal or an accepted socket. Each address answers with the body
// the test sets, or stays silent; every request is recorded.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SampleDevice {
public:
    struct Request {
        char op = 0;
        int address = 0;
        int mode = 0;
        std::string tagHex;
        std::string argument;
    };

    // Serves fd (not owned) on its own thread until destroyed.
    explicit SampleDevice(int fd);
    ~SampleDevice();
    SampleDevice(const SampleDevice&) = delete;
    SampleDevice& operator=(const SampleDevice&) = delete;

    // The body answered at address ("OK|N0=1.5", "E7;message"); addresses
    // without one stay silent.
    void answer(int address, const std::string& body);
    void silence(int address);

    std::vector<Request> requests() const;
    void clearRequests();
    // Waits (with a deadline) until at least count requests have arrived.
    bool waitForRequests(std::size_t count, int timeoutMs = 5000) const;

private:
    void run();
    void handle(const std::string& line);

    int fd_;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<int, std::string> answers_;
    std::vector<Request> requests_;
    std::thread thread_;
};
