// A serial line for the fuzz targets of the binary and modem protocols: a
// pseudo-terminal whose port end the device opens as a COM port, as from a
// real unit, and whose other end plays the fuzzer's answers. Each request the
// device sends starts the next answer; the answer is put on the line in
// pieces whenever the device waits for input, so the receive loops meet
// whole, cut, long and noisy answers through their real reads and waits. A
// device that waits when nothing more is to come is told at once, so a
// silent line costs no real time.
#pragma once

#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "platform/ui_hooks.h"
#include "platform/win.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

class PtyFuzzLine {
public:
    // Bytes put on the line per wait: one piece is well below what the line
    // discipline holds.
    static constexpr std::size_t PieceBytes = 1024;

    explicit PtyFuzzLine(int comNumber, const char* settings = "9600,N,8,1") {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) std::abort();
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(slave, TCSANOW, &t);
        ::close(slave);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        win::MapComPort(comNumber, name);
        handle_ = OpenCommPort("COM" + std::to_string(comNumber), settings, 0);
        if (handle_ == win::INVALID_HANDLE_VALUE) std::abort();
        ui::hooks().waitForInput = [this](int fd, unsigned) { return feed(fd); };
        // Pauses between steps (a device's settle time) cost nothing here.
        ui::hooks().sleep = [](unsigned) {};
        ui::hooks().delayWithMessages = [](unsigned) {};
    }
    ~PtyFuzzLine() {
        CommCloseHandle(handle_);
        ::close(master_);
    }

    win::HANDLE handle() const { return handle_; }

    // The answers to the next requests, in order; a request beyond them gets
    // silence.
    void SetAnswers(std::deque<std::string> answers) {
        answers_ = std::move(answers);
        current_.clear();
        drainRequests();
        requests_ = 0;
    }
    int requests() const { return requests_; }

private:
    // Takes what the device sent; true when it sent anything.
    bool drainRequests() {
        bool any = false;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            any = true;
        }
        return any;
    }

    static unsigned Waiting(int fd) { return ui::BytesWaitingOn(fd); }

    bool feed(int fd) {
        if (drainRequests()) {
            ++requests_;
            current_.clear();
            if (!answers_.empty()) {
                current_ = std::move(answers_.front());
                answers_.pop_front();
            }
        }
        if (Waiting(fd) > 0) return true;
        if (current_.empty()) return false;
        const std::size_t n = std::min(PieceBytes, current_.size());
        if (::write(master_, current_.data(), n) != static_cast<ssize_t>(n)) std::abort();
        current_.erase(0, n);
        // The line carries the piece at once; wait until it is all queued.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (Waiting(fd) < n && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        return Waiting(fd) > 0;
    }

    int master_ = -1;
    win::HANDLE handle_ = win::INVALID_HANDLE_VALUE;
    std::deque<std::string> answers_;
    std::string current_;
    int requests_ = 0;
};
