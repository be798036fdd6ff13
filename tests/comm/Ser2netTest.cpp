// The network branch through a real serial-to-network converter: Debian's
// ser2net in raw TCP mode in front of a pseudo-terminal, started on a free
// loopback port with its own configuration and stopped after.
#include "CommFixture.h"
#include "support/PtyPair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

// Declared here because posix_spawn needs it: ser2net is started with the test process's own
// environment.
extern char** environ;

using namespace commtest;
using namespace std::chrono_literals;

namespace {

constexpr const char* Ser2net = "/usr/sbin/ser2net";

// Binds a loopback socket to port 0 so the kernel picks an unused port, and reads the chosen port
// back with getsockname. The socket is closed before returning, so ser2net can bind the same port.
// If bind or getsockname fails, the result is 0, which the test rejects.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// True once a TCP connect to the loopback port succeeds, meaning something is listening. The probe
// connection is closed at once; the kickolduser option in the configuration lets a later client
// take the port over from an older one.
bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// One ser2net process of this test, stopped by its pid.
class Ser2netProcess {
public:
    Ser2netProcess(const std::string& devicePath, std::uint16_t port) {
        char dirTemplate[] = "/tmp/zebser2netXXXXXX";
        if (!mkdtemp(dirTemplate)) return;
        dir_ = dirTemplate;
        config_ = dir_ + "/ser2net.yaml";
        pidFile_ = dir_ + "/ser2net.pid";
        std::ofstream(config_) << "connection: &zeb\n"
                               << "  accepter: tcp,127.0.0.1," << port << "\n"
                               << "  connector: serialdev," << devicePath << ",9600n81,local\n"
                               << "  options:\n"
                               << "    kickolduser: true\n";
        // -n keeps ser2net in the foreground, so the spawned pid is the server itself and SIGTERM
        // and waitpid in the destructor reach it.
        const char* argv[] = {Ser2net, "-n", "-c", config_.c_str(), "-P", pidFile_.c_str(), nullptr};
        if (posix_spawn(&pid_, Ser2net, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    // Stops and reaps the server first, then removes both files. This order matters because rmdir
    // only removes an empty directory.
    ~Ser2netProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::remove(config_.c_str());
        std::remove(pidFile_.c_str());
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }
    // waitpid with WNOHANG returns 0 only while the child is still alive. Once the child has
    // exited, it is reaped here and this returns false.
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    std::string dir_, config_, pidFile_;
};

} // namespace

TEST_F(CommTest, Ser2netCarriesBytesBothWays) {
    if (::access(Ser2net, X_OK) != 0) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";

    zebtest::PtyPair pty;
    const std::uint16_t port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    Ser2netProcess converter(pty.portPath(), port);
    // A polled connect succeeding is the sign that ser2net is listening; it is allowed up to 10 s.
    ASSERT_TRUE(waitUntil([&] { return accepts(port); }, 10000ms)) << "ser2net did not listen";
    ASSERT_TRUE(converter.running());

    NetFramed = 0;
    const win::SOCKET s = NetPortConnect("127.0.0.1:" + std::to_string(port));
    ASSERT_NE(s, win::INVALID_SOCKET);
    // With the socket recorded on the host and NetConnected set, opening any port name yields the
    // socket. If the test stops early, the fixture's TearDown closes it.
    host.setCommHandle(s);
    NetConnected = 1;

    // Opening "the port" yields the socket, as a device operation does.
    const win::HANDLE h = CommCreateFile("\\\\.\\COM1", win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                         win::OPEN_EXISTING, 0, 0);
    ASSERT_EQ(h, s);
    // Waits until the converter has opened the pseudo-terminal's port end, so the request written
    // next has somewhere to arrive.
    ASSERT_TRUE(pty.waitPortOpen(5000ms));

    const std::string request = "~20014A420000FDA2\r";
    win::DWORD written = 0;
    ASSERT_TRUE(CommWriteFile(h, request.data(), static_cast<win::DWORD>(request.size()), &written, nullptr));
    EXPECT_EQ(written, request.size());
    EXPECT_EQ(pty.readExactly(request.size(), 5000ms), request);

    const std::string answer = "~20014A00A0060102030405F8E1\r";
    ASSERT_TRUE(pty.write(answer));
    std::string got;
    // Reads can return the answer in pieces. Each pass asks only for the bytes still missing, and
    // appends what came, until the whole answer is collected.
    ASSERT_TRUE(waitUntil([&] {
        char buffer[64];
        win::DWORD n = 0;
        if (CommReadFile(h, buffer, static_cast<win::DWORD>(answer.size() - got.size()), &n, nullptr))
            got.append(buffer, n);
        return got.size() >= answer.size();
    }));
    EXPECT_EQ(got, answer);
    EXPECT_TRUE(CommCloseHandle(h));

    // NetConnected is cleared before closing, so TearDown does not close the same socket a second
    // time.
    NetConnected = 0;
    EXPECT_TRUE(NetPortClose(s));
    host.setCommHandle(0);
}
