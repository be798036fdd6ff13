// Sockets on table handles against a loopback peer.
#include "platform/winsock.h"
#include "support/LoopbackPeer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>

using namespace win;
using namespace std::chrono_literals;

namespace {

SOCKET Connect(const zebtest::LoopbackPeer& peer) {
    SOCKET s = socket_tcp();
    if (s == INVALID_SOCKET) return s;
    std::uint32_t addr;
    if (bind_any(s) != 0 || !inet_addr_parse("127.0.0.1", &addr) || connect_ipv4(s, addr, peer.port()) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

TEST(Sockets, StartupIsCounted) {
    // Compares against the count found at entry rather than zero, so the test holds whatever
    // startups are already in place.
    int before = WSAStartupCount();
    EXPECT_EQ(WSAStartup(), 0);
    EXPECT_EQ(WSAStartupCount(), before + 1);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSAStartupCount(), before);
}

TEST(Sockets, AddressText) {
    std::uint32_t a = 0;
    EXPECT_TRUE(inet_addr_parse("192.168.1.20", &a));
    // Checking the first and last bytes, rather than comparing the whole integer, keeps the test
    // independent of host byte order.
    const auto* b = reinterpret_cast<const unsigned char*>(&a); // network order
    EXPECT_EQ(b[0], 192);
    EXPECT_EQ(b[3], 20);
    // Each entry fails a different rule: empty text, letters, three parts, an octet above 255, and
    // a trailing port.
    for (const char* bad : {"", "abc", "192.168.1", "256.1.1.1", "1.2.3.4:5"})
        EXPECT_FALSE(inet_addr_parse(bad, &a)) << bad;
}

TEST(Sockets, ExchangeBytesBothWays) {
    zebtest::LoopbackPeer peer;
    SOCKET s = Connect(peer);
    ASSERT_NE(s, INVALID_SOCKET) << GetLastError();
    EXPECT_EQ(KindOf(s), HandleKind::Socket);
    ASSERT_TRUE(peer.accept(2000ms));
    EXPECT_TRUE(peer.anyConnectionArrived());
    // The 1 is read back below as zero seconds and a nonzero microsecond part, so the wrapper
    // converts the value to a sub-second timeval rather than taking it as seconds.
    EXPECT_EQ(setsockopt_int(s, SockOpt::SendTimeout, 1), 0);
    EXPECT_EQ(setsockopt_int(s, SockOpt::ReceiveTimeout, 1), 0);
    EXPECT_EQ(setsockopt_int(s, SockOpt::SendBuffer, 32000), 0);
    EXPECT_EQ(setsockopt_int(s, SockOpt::ReceiveBuffer, 32000), 0);
    timeval tv{};
    socklen_t len = sizeof tv;
    // HandleDescriptor exposes the native descriptor so that the system getsockopt can check what
    // setsockopt_int stored.
    ASSERT_EQ(getsockopt(HandleDescriptor(s), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_GT(tv.tv_usec, 0);

    // The explicit length of 12 keeps the embedded NUL and the following 0xFF in the string, so
    // the test checks that send passes arbitrary bytes through unchanged.
    std::string frame("~20014A42\r\0\xff", 12);
    EXPECT_EQ(win::send(s, frame.data(), int(frame.size())), int(frame.size()));
    EXPECT_EQ(peer.readExactly(frame.size(), 2000ms), frame);

    // Nothing waiting: a non-waiting receive fails at once.
    char buf[64];
    EXPECT_EQ(win::recv(s, buf, int(sizeof buf), true), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(EAGAIN));

    ASSERT_TRUE(peer.write("answer"));
    DWORD waiting = 0;
    // Polls FIONREAD until all six bytes of "answer" are readable or two seconds pass, because the
    // peer's write need not be visible at once.
    for (auto deadline = std::chrono::steady_clock::now() + 2s;
         waiting < 6 && std::chrono::steady_clock::now() < deadline;)
        ASSERT_EQ(ioctl_fionread(s, &waiting), 0);
    EXPECT_EQ(waiting, 6u);
    EXPECT_EQ(win::recv(s, buf, int(sizeof buf), true), 6);
    EXPECT_EQ(std::string(buf, 6), "answer");

    // ReadFile/WriteFile on a socket handle are recv/send.
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(s, "via-write", 9, &n, nullptr));
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(peer.readExactly(9, 2000ms), "via-write");
    ASSERT_TRUE(peer.write("via-read"));
    // Raises the 1-unit receive time-out set earlier, so that ReadFile waits for "via-read"
    // instead of giving up first.
    EXPECT_EQ(setsockopt_int(s, SockOpt::ReceiveTimeout, 2000), 0);
    ASSERT_TRUE(ReadFile(s, buf, 8, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "via-read");

    EXPECT_EQ(win::shutdown(s, SD_BOTH), 0);
    EXPECT_TRUE(peer.waitEof(2000ms));
    EXPECT_EQ(closesocket(s), 0);
    // The second close of the same handle fails with EBADF, which shows that the first close
    // released the handle.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
}

TEST(Sockets, ReceiveTimeOutAndOrderlyClose) {
    zebtest::LoopbackPeer peer;
    SOCKET s = Connect(peer);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_TRUE(peer.accept(2000ms));
    ASSERT_EQ(setsockopt_int(s, SockOpt::ReceiveTimeout, 1), 0);
    char buf[8];
    // Nothing is sent: a receive that ignored its time-out would never return.
    EXPECT_EQ(win::recv(s, buf, int(sizeof buf)), SOCKET_ERROR); // time-out
    peer.closeConnection();
    // A long time-out lets the next receive wait for the peer's close instead of timing out again,
    // so a 0 result can only mean end of stream.
    ASSERT_EQ(setsockopt_int(s, SockOpt::ReceiveTimeout, 2000), 0);
    EXPECT_EQ(win::recv(s, buf, int(sizeof buf)), 0); // orderly close
    closesocket(s);
}

TEST(Sockets, BoundedReceiveWithoutASocketTimeOut) {
    zebtest::LoopbackPeer peer;
    SOCKET s = Connect(peer);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_TRUE(peer.accept(2000ms));
    // No receive time-out on the socket: a plain receive would block.
    ASSERT_EQ(setsockopt_int(s, SockOpt::ReceiveTimeout, 0), 0);
    char buf[8];
    // recv_within bounds its own wait (20 here) and reports EAGAIN when nothing arrives in time.
    EXPECT_EQ(recv_within(s, buf, int(sizeof buf), 20), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(EAGAIN));
    ASSERT_TRUE(peer.write("abc"));
    EXPECT_EQ(recv_within(s, buf, int(sizeof buf), 2000), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    peer.closeConnection();
    EXPECT_EQ(recv_within(s, buf, int(sizeof buf), 2000), 0); // orderly close
    closesocket(s);
    // Even with a zero bound, a closed handle gives EBADF rather than a time-out.
    EXPECT_EQ(recv_within(s, buf, int(sizeof buf), 0), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
}

TEST(Sockets, SendToAClosedPeerFailsWithoutSignal) {
    zebtest::LoopbackPeer peer;
    SOCKET s = Connect(peer);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_TRUE(peer.accept(2000ms));
    peer.closeConnection();
    // The first send may still go out; one after the reset must fail, and
    // the process must survive it (no SIGPIPE).
    std::string block(4096, 'x');
    int result = 0;
    // Up to 50 blocks of 4096 bytes (200 KiB) give the peer's reset time to come back, since the
    // early sends can still be accepted into the buffer; the loop stops at the first failure.
    for (int i = 0; i < 50 && result != SOCKET_ERROR; ++i)
        result = win::send(s, block.data(), int(block.size()));
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_TRUE(GetLastError() == DWORD(EPIPE) || GetLastError() == DWORD(ECONNRESET)) << GetLastError();
    closesocket(s);
}

TEST(Sockets, ConnectRefusedAndWrongHandles) {
    std::uint16_t freePort;
    {
        // The peer is destroyed at the end of this block, so its port is one that had a listener a
        // moment ago and now has none, which makes the connect refused.
        zebtest::LoopbackPeer gone;
        freePort = gone.port();
    }
    SOCKET s = socket_tcp();
    ASSERT_NE(s, INVALID_SOCKET);
    std::uint32_t addr;
    ASSERT_TRUE(inet_addr_parse("127.0.0.1", &addr));
    EXPECT_EQ(connect_ipv4(s, addr, freePort), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(ECONNREFUSED));
    EXPECT_EQ(closesocket(s), 0);
    char buf[4];
    EXPECT_EQ(win::recv(s, buf, 4), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    // HANDLE(0) is not a socket handle, so send must refuse it.
    EXPECT_EQ(win::send(HANDLE(0), "a", 1), SOCKET_ERROR);
}

TEST(Sockets, CloseWakesABlockedReceive) {
    zebtest::LoopbackPeer peer;
    SOCKET s = Connect(peer);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_TRUE(peer.accept(2000ms));
    std::atomic<bool> done{false};
    // done is set only after ReadFile returns; join below would hang if closing the handle did not
    // wake the blocked read.
    std::thread reader([&] {
        char buf[8];
        DWORD n;
        ReadFile(s, buf, sizeof buf, &n, nullptr); // no time-out set: waits for data
        done = true;
    });
    // Give the reader time to block; closing must wake it either way.
    for (auto deadline = std::chrono::steady_clock::now() + 100ms;
         std::chrono::steady_clock::now() < deadline;)
        std::this_thread::yield();
    EXPECT_TRUE(CloseHandle(s));
    reader.join();
    EXPECT_TRUE(done);
    // The peer sees end of stream once the handle is closed.
    EXPECT_TRUE(peer.waitEof(2000ms));
}

} // namespace
