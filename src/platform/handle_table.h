// Internals shared by the stand-in's sources: the handle table and the
// thread's last error. Not for use outside src/platform.
#pragma once

#include "platform/win.h"

#include <memory>
#include <mutex>

namespace win::detail {

// One open port, file or socket. The descriptor is closed when the last
// reference goes: a call still running on another thread keeps it alive, so
// a close never lets the number be reused under that call.
struct HandleEntry {
    HandleEntry(int fd, HandleKind kind) : fd(fd), kind(kind) {}
    ~HandleEntry();
    HandleEntry(const HandleEntry&) = delete;
    HandleEntry& operator=(const HandleEntry&) = delete;

    const int fd;
    const HandleKind kind;

    // Serial state, guarded by mutex.
    std::mutex mutex;
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    DWORD eventMask = 0;
};

using EntryPtr = std::shared_ptr<HandleEntry>;

// Takes ownership of fd (closed on failure too). Returns the new id.
HANDLE AddHandle(int fd, HandleKind kind, const DCB* dcb = nullptr);
// The entry behind h, or null with the last error set to EBADF.
EntryPtr Lookup(HANDLE h);
// Removes h from the table; null with EBADF when it was not there.
EntryPtr Remove(HANDLE h);

// Set the calling thread's last error and return the given result.
template <typename T> T Fail(int error, T result) {
    SetLastError(static_cast<DWORD>(error));
    return result;
}
template <typename T> T Ok(T result) {
    SetLastError(0);
    return result;
}

// Serial and socket pieces of ReadFile/WriteFile/CloseHandle.
BOOL SerialRead(HandleEntry& e, void* buffer, DWORD count, DWORD* countRead);
BOOL SerialWrite(HandleEntry& e, const void* data, DWORD count, DWORD* countWritten);
void SerialRelease(HandleEntry& e);
HANDLE SerialOpen(int port);
// A "\\.\COMn" name (either case): n, else 0.
int ComPortNumber(const char* name);

} // namespace win::detail
