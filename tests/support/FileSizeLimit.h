// A failing disk without root: a file-size limit (RLIMIT_FSIZE) on this
// process, with SIGXFSZ ignored so that a write past the limit fails with
// EFBIG instead of ending the process. Both are restored at the end of the
// guard's life. The limit holds for regular files only, so test output
// (pipes, terminals) is unaffected.
#pragma once

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace zebtest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0) throw std::runtime_error("getrlimit");
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit");
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace zebtest
