// A TCP peer on 127.0.0.1 with a port the kernel picks: stands in for a
// serial-to-network converter. One connection at a time.
#pragma once

#include "support/ByteEnd.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zebtest {

class LoopbackPeer : public ByteEnd {
public:
    LoopbackPeer(); // listening at once; throws std::runtime_error on failure
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); } // "127.0.0.1:40213"

    // Accepts the next connection (closing a previous one); false on time-out.
    bool accept(std::chrono::milliseconds timeout);
    bool connected() const { return conn_ >= 0; }
    // True when a connection was accepted or one is waiting to be accepted.
    bool anyConnectionArrived() const;

    bool write(std::string_view bytes);
    std::string readExactly(std::size_t n, std::chrono::milliseconds timeout) override;
    // True when the other side closed (end of file) within timeout; bytes
    // still arriving before the end are discarded.
    bool waitEof(std::chrono::milliseconds timeout);
    // Closes the accepted connection (the client then reads end of file).
    void closeConnection();
    int connectionFd() const { return conn_; }

private:
    int listen_ = -1;
    int conn_ = -1;
    bool accepted_ = false;
    bool eof_ = false;
    std::uint16_t port_ = 0;
};

// A listener on 127.0.0.1 that never accepts: its queue is full from the
// start (backlog 0 and one connection already waiting), so the kernel drops
// every further connect attempt and a client's connect hangs, as against a
// converter that does not answer.
class FullListener {
public:
    FullListener(); // throws std::runtime_error on failure
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int listen_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace zebtest
