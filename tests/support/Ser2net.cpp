/*
 * Runs the ser2net program as a child process that serves a device over TCP on a loopback port.
 * The constructor asks the kernel for an unused port and makes a fresh folder under /tmp. It
 * writes a YAML configuration there, spawns the program and polls with connect until it answers or
 * the time runs out. ready() combines that result with a non-blocking wait on the child. The
 * destructor stops and reaps the child and removes the files. A failed step leaves the object not
 * ready instead of throwing.
 */
#include "support/Ser2net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

extern char** environ;

namespace zebtest {
namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Binding to port 0 makes the kernel pick a port, which getsockname then reads back. The result is
// 0 when bind or getsockname fails, and the constructor treats 0 as failure. The socket is closed
// before returning so ser2net can bind that port.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// True only when a TCP connect succeeds, meaning something listens on the port; the connection is
// closed at once.
bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool Ser2net::Installed() {
    return ::access(Program, X_OK) == 0;
}

Ser2net::Ser2net(const std::string& devicePath, std::chrono::milliseconds timeout) {
    port_ = freeLoopbackPort();
    char dirTemplate[] = "/tmp/zebser2netXXXXXX";
    // On either failure pid_ stays -1 and dir_ stays empty, so ready() is false and the destructor
    // has nothing to undo.
    if (port_ == 0 || !mkdtemp(dirTemplate)) return;
    dir_ = dirTemplate;
    config_ = dir_ + "/ser2net.yaml";
    pidFile_ = dir_ + "/ser2net.pid";
    // 9600n81 is 9600 baud, no parity, 8 data bits, 1 stop bit. The temporary stream is flushed
    // and closed at the end of the statement, before the program is spawned.
    std::ofstream(config_) << "connection: &zeb\n"
                           << "  accepter: tcp,127.0.0.1," << port_ << "\n"
                           << "  connector: serialdev," << devicePath << ",9600n81,local\n"
                           << "  options:\n"
                           << "    kickolduser: true\n";
    // The list ends with nullptr; its strings point into config_ and pidFile_, which outlive the
    // child's start.
    const char* argv[] = {Program, "-n", "-c", config_.c_str(), "-P", pidFile_.c_str(), nullptr};
    if (posix_spawn(&pid_, Program, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        pid_ = -1;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 20 ms, so the default 10000 ms allows about 500 attempts. listening_ keeps the
    // last attempt's result and is false when the deadline comes first.
    while (!(listening_ = accepts(port_)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

Ser2net::~Ser2net() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // rmdir removes only an empty folder, hence the two files go first.
    if (!dir_.empty()) {
        std::remove(config_.c_str());
        std::remove(pidFile_.c_str());
        ::rmdir(dir_.c_str());
    }
}

bool Ser2net::ready() const {
    // With WNOHANG, waitpid returns 0 only while the child still runs. An exited child yields its
    // pid, and an error yields -1; either makes this false.
    return listening_ && pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

} // namespace zebtest
