// A line for the QDL-2 fuzz targets that needs no device: a plain file opened
// through the channel functions, holding a 7-byte stand-in for the request
// and then the bytes that play the answer. ReadAnalog and ReadSwitch write
// their 7-byte request over the stand-in and read the answer that follows,
// one byte at a time, exactly as from a port.
#pragma once

#include "comm/Commovl.h"
#include "platform/win.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

class Qdl2FuzzLine {
public:
    Qdl2FuzzLine() {
        char path[] = "/tmp/qdl2-fuzz-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) std::abort();
        ::close(fd);
        path_ = path;
        handle_ = CommCreateFile(path, win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr, win::OPEN_EXISTING,
                                 0, 0);
        if (handle_ == win::INVALID_HANDLE_VALUE) std::abort();
    }
    ~Qdl2FuzzLine() {
        CommCloseHandle(handle_);
        ::unlink(path_.c_str());
    }

    // The next exchange answers with these bytes (a request is 7 bytes for
    // addresses below 256).
    win::HANDLE Answer(const std::uint8_t* data, std::size_t size) {
        const int fd = win::HandleDescriptor(handle_);
        if (::ftruncate(fd, 0) != 0) std::abort();
        std::string content(7, '?');
        content.append(reinterpret_cast<const char*>(data), size);
        if (::pwrite(fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size()))
            std::abort();
        win::SetFilePointer(handle_, 0, nullptr, win::FILE_BEGIN);
        return handle_;
    }

private:
    std::string path_;
    win::HANDLE handle_ = win::INVALID_HANDLE_VALUE;
};
