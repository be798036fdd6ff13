// How every simulator writes to its end of the line: all of the bytes,
// waiting up to roomWaitMs at a time while the line is full, and giving up on
// any other failure (the tool's end has gone).
#pragma once

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace sim {

inline void WriteAll(int fd, const std::string& bytes, int roomWaitMs) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, roomWaitMs);
        } else {
            return;
        }
    }
}

} // namespace sim
