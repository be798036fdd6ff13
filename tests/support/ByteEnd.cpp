/*
 * Builds both deadline reads on readExactly: readAvailable waits the whole timeout for one byte,
 * then takes chunks until a chunk's quiet wait brings nothing, while readUntil reads byte by byte
 * against one overall deadline.
 */
#include "support/ByteEnd.h"

namespace zebtest {

int ByteEnd::MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative remainder clamps to 0, which readUntil takes as the deadline having passed.
    return left <= 0 ? 0 : static_cast<int>(left);
}

std::string ByteEnd::readAvailable(std::chrono::milliseconds timeout, std::chrono::milliseconds quiet) {
    std::string out = readExactly(1, timeout);
    if (out.empty()) return out;
    for (;;) {
        std::string more = readExactly(4096, quiet);
        if (more.empty()) return out;
        out += more;
    }
}

std::string ByteEnd::readUntil(std::string_view terminator, std::chrono::milliseconds timeout) {
    std::string out;
    const auto deadline = Clock::now() + timeout;
    while (!terminator.empty() && !out.ends_with(terminator)) {
        const int left = MsLeft(deadline);
        if (left == 0) break;
        std::string c = readExactly(1, std::chrono::milliseconds(left));
        if (c.empty()) break;
        out += c;
    }
    return out;
}

} // namespace zebtest
