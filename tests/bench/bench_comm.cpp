// The cost of one request and answer through the channel functions: a
// 20-byte request and a 100-byte answer over a pseudo-terminal (no line
// delay, so this is our own overhead) and over the network branch on
// loopback, with the device end answering on its own thread.
#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr std::size_t RequestBytes = 20;
constexpr std::size_t AnswerBytes = 100;

// Reads requests of RequestBytes from fd and answers each with AnswerBytes.
class Responder {
public:
    explicit Responder(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~Responder() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        const std::string answer(AnswerBytes, 'a');
        char buffer[256];
        std::size_t have = 0;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            have += static_cast<std::size_t>(n);
            while (have >= RequestBytes) {
                have -= RequestBytes;
                if (::write(fd_, answer.data(), answer.size()) < 0) return;
            }
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Writes the request, then reads until the whole answer is in.
bool exchange(win::HANDLE h) {
    const std::string request(RequestBytes, 'r');
    win::DWORD n = 0;
    if (!CommWriteFile(h, request.data(), RequestBytes, &n, nullptr) || n != RequestBytes) return false;
    char buffer[AnswerBytes];
    std::size_t got = 0;
    while (got < AnswerBytes) {
        n = 0;
        CommReadFile(h, buffer + got, static_cast<win::DWORD>(AnswerBytes - got), &n, nullptr);
        if (n == 0) return false;
        got += n;
    }
    return true;
}

void BM_ExchangeOverPty(benchmark::State& state) {
    zebtest::PtyPair pty;
    const win::HANDLE h = OpenCommPort(pty.comName(), "115200,N,8,1", 0);
    if (h == win::INVALID_HANDLE_VALUE) {
        state.SkipWithError("port did not open");
        return;
    }
    Responder device(pty.deviceFd());
    for (auto _ : state)
        if (!exchange(h)) state.SkipWithError("exchange failed");
    CommCloseHandle(h);
}
BENCHMARK(BM_ExchangeOverPty)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ExchangeOverNetwork(benchmark::State& state) {
    zebtest::LoopbackPeer peer;
    NetFramed = 0;
    const win::SOCKET s = NetPortConnect(peer.address());
    if (s == win::INVALID_SOCKET || !peer.accept(std::chrono::milliseconds(2000))) {
        state.SkipWithError("no connection");
        return;
    }
    channelHost().setCommHandle(s);
    NetConnected = 1;
    const win::HANDLE h = OpenCommPort("COM1", "9600,N,8,1", 0);
    Responder converter(peer.connectionFd());
    // An answer that misses the first 1 ms receive costs one 500 ms waiting
    // pass: count those apart from the typical exchange.
    double waited = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!exchange(h)) state.SkipWithError("exchange failed");
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100)) ++waited;
    }
    state.counters["waitingPasses"] = waited;
    NetConnected = 0;
    NetPortClose(s);
    channelHost().setCommHandle(0);
}
BENCHMARK(BM_ExchangeOverNetwork)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
