// Debian's ser2net as a real serial-to-network converter for tests: raw TCP
// on a free loopback port in front of a device path, with its own
// configuration in a temporary folder, stopped by its pid.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace zebtest {

class Ser2net {
public:
    static constexpr const char* Program = "/usr/sbin/ser2net";
    static bool Installed();

    // Starts ser2net for devicePath (e.g. a PtyPair's portPath()) and waits up
    // to timeout until it accepts connections.
    explicit Ser2net(const std::string& devicePath,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Listening and still running.
    bool ready() const;
    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    bool listening_ = false;
    std::string dir_, config_, pidFile_;
};

} // namespace zebtest
