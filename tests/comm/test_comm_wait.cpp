// The one wait for input of every receive loop: it ends with the first bytes,
// a wake without bytes waits out its step without spinning, and on the
// network link the bytes already taken into the receive store count as input.
// Each case runs headless (poll()) and with the Qt hooks on the user-interface
// thread (a socket notifier in a nested event loop).
#include "CommFixture.h"
#include "comm/ChannelHost.h"
#include "comm/Commovl.h"
#include "platform/ui_hooks.h"
#include "platform/win.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScopedGlobal.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Processor time of the calling thread.
milliseconds threadCpu() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return milliseconds(u.ru_utime.tv_sec * 1000 + u.ru_utime.tv_usec / 1000 + u.ru_stime.tv_sec * 1000 +
                        u.ru_stime.tv_usec / 1000);
}

class CommWait : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (qt()) {
            ensureQtApp();
        } else {
            ui::resetHooks();
        }
    }
    void TearDown() override {
        if (qt())
            ensureQtApp(); // the program's hooks stay for the other tests
        else
            ui::resetHooks();
    }
    bool qt() const { return GetParam(); }
};

// The tool's network link, unframed, connected to a loopback converter. The
// link's globals and the channel host are given back on every path, an
// ASSERT's early return included, so no later test meets a link left up.
struct LoopbackLink {
    LoopbackLink() {
        setChannelHost(&host);
        s = NetPortConnect(peer.address());
        if (s == win::INVALID_SOCKET || !peer.accept(std::chrono::seconds(5))) return;
        host.setCommHandle(s);
        NetConnected = 1;
    }
    ~LoopbackLink() {
        if (NetConnected) {
            NetConnected = 0;
            NetPortClose(s);
        }
        setChannelHost(nullptr);
    }
    bool up() const { return NetConnected != 0; }

    zebtest::ScopedGlobal<std::atomic<std::int32_t>> unframed{NetFramed, 0};
    zebtest::ScopedGlobal<std::atomic<std::int32_t>> noLoss{NetLinkLost, 0};
    zebtest::ScopedGlobal<std::atomic<std::int32_t>> down{NetConnected, 0};
    commtest::TestChannelHost host;
    zebtest::LoopbackPeer peer;
    win::SOCKET s = win::INVALID_SOCKET;
};

} // namespace

TEST_P(CommWait, BytesArrivingMidStepEndTheWait) {
    zebtest::PtyPair pty;
    const win::HANDLE h = win::CreateFile(pty.portName().c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                          nullptr, win::OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    int ticks = 0;
    QTimer probe;
    if (qt()) {
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
        probe.start();
    }
    std::thread device([&] {
        std::this_thread::sleep_for(milliseconds(60));
        pty.write("~");
    });
    // A step longer than the test's own time-out: a wait that did not end
    // with the byte fails the test.
    EXPECT_TRUE(CommWaitForInput(h, 600000));
    device.join();
    if (qt()) {
        EXPECT_GE(ticks, 3) << "the window was served during the wait";
    }
    // Bytes already waiting: no wait at all.
    EXPECT_TRUE(CommWaitForInput(h, 600000));
    win::CloseHandle(h);
}

TEST_P(CommWait, AWakeWithoutBytesWaitsOutItsStepWithoutSpinning) {
    auto pty = std::make_unique<zebtest::PtyPair>();
    const win::HANDLE h = win::CreateFile(pty->portName().c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                          nullptr, win::OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    // The device end goes away (its number now holds /dev/null, which the
    // pair closes in its turn): the port stays readable without bytes.
    const int null = ::open("/dev/null", O_RDWR);
    ASSERT_GE(null, 0);
    ASSERT_EQ(::dup2(null, pty->deviceFd()), pty->deviceFd());
    ::close(null);
    const auto start = Clock::now();
    const auto cpu = threadCpu();
    EXPECT_FALSE(CommWaitForInput(h, 300));
    EXPECT_GE(Clock::now() - start, milliseconds(300)) << "the rest of the step was waited out";
    EXPECT_LT(threadCpu() - cpu, milliseconds(100)) << "and not by spinning";
    win::CloseHandle(h);
}

TEST_P(CommWait, TheNetworkStoreCountsAsInput) {
    LoopbackLink link;
    ASSERT_TRUE(link.up());
    const win::SOCKET s = link.s;
    zebtest::LoopbackPeer& peer = link.peer;

    // Nothing yet: the step passes.
    EXPECT_FALSE(CommWaitForInput(s, 20));
    ASSERT_TRUE(peer.write("abc"));
    // Once the bytes are in the store the socket itself is empty: the wait
    // must still see them, at once.
    win::COMSTAT stat{};
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (CommClearCommError(s, nullptr, &stat) && stat.cbInQue < 3 && Clock::now() < until)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(stat.cbInQue, 3u);
    // Longer than the test's own time-out: a wait that missed them fails it.
    EXPECT_TRUE(CommWaitForInput(s, 600000));
}

// The converter closes the connection while a receive waits: the step ends,
// the link goes down as any connection error takes it down, and a wait on the
// closed socket does not wait at all, however long its step.
TEST_P(CommWait, AConverterThatClosesEndsTheWaitAndTakesTheLinkDown) {
    LoopbackLink link;
    ASSERT_TRUE(link.up());
    const win::SOCKET s = link.s;
    zebtest::LoopbackPeer& peer = link.peer;
    const std::uint32_t losses = NetLinkLosses.load();

    std::thread converter([&] {
        std::this_thread::sleep_for(milliseconds(60));
        peer.closeConnection();
    });
    // A step that outlasts the close however loaded the machine.
    EXPECT_FALSE(CommWaitForInput(s, 3000));
    converter.join();
    EXPECT_EQ(NetConnected, 0);
    EXPECT_EQ(NetLinkLost, 1);
    EXPECT_EQ(NetLinkLosses.load(), losses + 1);
    EXPECT_TRUE(CommChannelGone(s));
    const auto again = Clock::now();
    EXPECT_FALSE(CommWaitForInput(s, 600000));
    EXPECT_LT(Clock::now() - again, std::chrono::seconds(20)) << "a dead channel is not waited on";
}

INSTANTIATE_TEST_SUITE_P(HeadlessAndQt, CommWait, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Qt" : "Headless"; });

// What a one-byte read waits, as a receive loop that awaits each byte needs
// to know it: the serial read's rules for a count of one.
TEST(CommReadWait, AOneByteReadWaitsWhatTheHandlesTimeOutsSay) {
    zebtest::PtyPair pty;
    const win::HANDLE h = win::CreateFile(pty.portName().c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                          nullptr, win::OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    constexpr win::DWORD Max = win::MAXDWORD;
    struct Case {
        win::COMMTIMEOUTS timeouts;
        unsigned ms;
    } cases[] = {
        {{0, 1, 3000, 1, 3000}, 3001},               // the port opening's
        {{Max, Max, 500, 0, 0}, 500},                // the first byte, or 500 ms
        {{Max, 0, 0, 0, 0}, 0},                      // what waits, at once
        {{0, 0, 0, 0, 0}, 0},                        // also at once
        {{20, 0, 0, 0, 0}, CommUnboundedReadWaitMs}, // no total deadline
        {{20, 2, 100, 0, 0}, 102},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CommSetCommTimeouts(h, &c.timeouts));
        EXPECT_EQ(CommReadWaitMs(h), c.ms)
            << c.timeouts.ReadIntervalTimeout << " " << c.timeouts.ReadTotalTimeoutMultiplier << " "
            << c.timeouts.ReadTotalTimeoutConstant;
    }
    CommCloseHandle(h);
    EXPECT_EQ(CommReadWaitMs(h), 0u) << "a closed handle";
    EXPECT_EQ(CommReadWaitMs(win::INVALID_HANDLE_VALUE), 0u);
}
