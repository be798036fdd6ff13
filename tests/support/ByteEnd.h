// The far end of a channel in a test (a pseudo-terminal's device end, a
// loopback peer's connection): reading with deadlines, built on one primitive
// each end provides.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace zebtest {

class ByteEnd {
public:
    virtual ~ByteEnd() = default;
    // Reads until n bytes came or timeout passed; returns what came.
    virtual std::string readExactly(std::size_t n, std::chrono::milliseconds timeout) = 0;
    // Waits up to timeout for a first byte, then gathers until the line has
    // been quiet for `quiet`. Empty when nothing came.
    std::string readAvailable(std::chrono::milliseconds timeout,
                              std::chrono::milliseconds quiet = std::chrono::milliseconds(30));
    // Reads until the bytes read end with terminator (included) or timeout.
    std::string readUntil(std::string_view terminator, std::chrono::milliseconds timeout);

protected:
    using Clock = std::chrono::steady_clock;
    // Milliseconds left until deadline, 0 when it has passed.
    static int MsLeft(Clock::time_point deadline);
};

} // namespace zebtest
