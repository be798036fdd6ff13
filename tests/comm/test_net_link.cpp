// The network branch of the channel functions against a loopback peer that
// stands in for the serial-to-network converter.
#include "CommFixture.h"
#include "support/LoopbackPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>

using namespace commtest;
using namespace std::chrono_literals;

namespace {

// Produces deterministic letters: byte i is 'A' + (7i + i/26) mod 26. So i = 0 gives 'A', i = 1
// gives 'H' and i = 26 gives (182 + 1) mod 26 = 1, 'B'. Runs of 26 differ from one another, so a
// dropped, repeated or shifted chunk shows when the strings are compared.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
    return s;
}

// Reads up to n bytes and returns exactly as many as the call reports. got starts at a value no
// test expects, so a read that left it unset would show as a wrong length. The call's own result
// is passed out through result when a pointer is given.
std::string readLink(win::HANDLE h, win::DWORD n, win::BOOL* result = nullptr) {
    std::string buffer(n, '\0');
    // The buffer is resized to the reported count, which must be at most n.
    win::DWORD got = 12345;
    const win::BOOL ok = CommReadFile(h, buffer.data(), n, &got, nullptr);
    if (result) *result = ok;
    buffer.resize(got);
    return buffer;
}

// Each test connects its own loopback peer; the host, the dialogs, the sleep recorder and the
// library count come from CommTest.
class NetLinkTest : public CommTest {
protected:
    // Connects in raw TCP mode as the connect button does.
    void connectLink() {
        // Raw mode is set first, because framed mode is refused before anything connects.
        NetFramed = 0;
        const win::SOCKET s = NetPortConnect(peer.address());
        ASSERT_NE(s, win::INVALID_SOCKET);
        // The peer must accept the connection before the socket is handed to the host.
        ASSERT_TRUE(peer.accept(2000ms));
        // The socket becomes the host's comm handle. With NetConnected set, the Comm calls below
        // treat it as the network link.
        host.setCommHandle(s);
        NetConnected = 1;
    }
    win::HANDLE link() const { return host.commHandle(); }
    // Waits until the store holds n bytes.
    bool stored(win::DWORD n) {
        return waitUntil([&] { return inQueue(link()) >= n; });
    }

    zebtest::LoopbackPeer peer;
};

} // namespace

TEST_F(NetLinkTest, ConnectInRawModeAndCloseAgain) {
    connectLink();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(win::KindOf(link()), win::HandleKind::Socket);
    // While connected, the library is started one more time than at the fixture's start.
    EXPECT_EQ(win::WSAStartupCount(), startups + 1);
    NetConnected = 0;
    EXPECT_TRUE(NetPortClose(link()));
    EXPECT_TRUE(peer.waitEof(2000ms));
    // Closing the link releases that start again.
    EXPECT_EQ(win::WSAStartupCount(), startups);
    // Closing nothing succeeds and still releases the library once.
    EXPECT_TRUE(NetPortClose(win::INVALID_SOCKET));
    EXPECT_EQ(win::WSAStartupCount(), startups - 1);
    // Puts back the one extra release, so the count is at the baseline again.
    win::WSAStartup();
}

TEST_F(NetLinkTest, FramedModeIsRefusedAndNothingConnects) {
    NetFramed = 1;
    // Framed mode shows one error box and returns INVALID_SOCKET. It neither starts the library
    // nor tries to connect.
    EXPECT_EQ(NetPortConnect(peer.address()), win::INVALID_SOCKET);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "暂不支持的采集方式！");
    EXPECT_EQ(dialogs.boxes()[0].caption, "错误");
    EXPECT_FALSE(peer.anyConnectionArrived());
    EXPECT_EQ(win::WSAStartupCount(), startups);
}

TEST_F(NetLinkTest, BadConnectionTextGivesParameterMessage) {
    NetFramed = 0;
    const std::string port = std::to_string(peer.port());
    // Each text is malformed: a missing part, a blank or non-digit port, a sign, zero, a port
    // above 65535, or an overlong field. 4294967297 is 2^32 + 1, so a parse that wrapped to 32
    // bits would wrongly get port 1.
    const std::string cases[] = {
        "",
        "127.0.0.1",
        "127.0.0.1:",
        ":" + port,
        "127.0.0.1: ",
        "127.0.0.1:abc",
        "127.0.0.1:" + port + "x",
        "127.0.0.1:-" + port,
        "127.0.0.1:0",
        "127.0.0.1:65536",
        "127.0.0.1:4294967297",
        std::string(300, '7'),
        std::string(300, '7') + ":" + std::string(300, '9'),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE("text: " + text);
        // The boxes are cleared for each text, so each case must show exactly one box of its own.
        dialogs.clear();
        EXPECT_EQ(NetPortConnect(text), win::INVALID_SOCKET);
        const auto boxes = dialogs.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "初始化参数应为: \tIP地址:端口号\t例如:\t192.168.0.100:9000");
        EXPECT_EQ(boxes[0].caption, "参数错误");
        // A rejected text leaves the library count at the baseline.
        EXPECT_EQ(win::WSAStartupCount(), startups);
    }
    EXPECT_FALSE(peer.anyConnectionArrived());
}

TEST_F(NetLinkTest, UnresolvableAddressAndRefusedConnect) {
    NetFramed = 0;
    EXPECT_EQ(NetPortConnect("not.an.address:" + std::to_string(peer.port())), win::INVALID_SOCKET);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "不能解析IP地址");
    EXPECT_EQ(dialogs.boxes()[0].caption, "网络串口");

    // A port nobody listens on: take one from the kernel, then free it.
    std::uint16_t freePort = 0;
    {
        // This listener takes a port from the kernel and closes at the brace, so a connect to that
        // port is refused.
        zebtest::LoopbackPeer gone;
        freePort = gone.port();
    }
    dialogs.clear();
    // The failed connect must give back every handle it opened.
    const std::size_t handles = win::OpenHandleCount();
    EXPECT_EQ(NetPortConnect("127.0.0.1:" + std::to_string(freePort)), win::INVALID_SOCKET);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "端口连接主机失败!");
    EXPECT_EQ(dialogs.boxes()[0].caption, "网络串口");
    EXPECT_EQ(win::OpenHandleCount(), handles);
    EXPECT_EQ(win::WSAStartupCount(), startups);
}

TEST_F(NetLinkTest, LongPaddedConnectionTextStillConnects) {
    // No fixed work buffer: blanks around the parts are allowed at any length.
    NetFramed = 0;
    // 150 leading blanks, blanks around the colon and trailing blanks are all accepted.
    const std::string text = std::string(150, ' ') + "127.0.0.1 : " + std::to_string(peer.port()) + "  ";
    const win::SOCKET s = NetPortConnect(text);
    ASSERT_NE(s, win::INVALID_SOCKET);
    EXPECT_TRUE(peer.accept(2000ms));
    EXPECT_TRUE(NetPortClose(s));
}

TEST_F(NetLinkTest, WritesReachThePeerAndAnswersComeBack) {
    connectLink();
    const std::string request = "~20014A420000FDA2\r";
    win::DWORD written = 0;
    EXPECT_TRUE(
        CommWriteFile(link(), request.data(), static_cast<win::DWORD>(request.size()), &written, nullptr));
    EXPECT_EQ(written, request.size());
    // The bytes reach the peer unchanged, with no framing added.
    EXPECT_EQ(peer.readExactly(request.size(), 2000ms), request);

    ASSERT_TRUE(peer.write("answer"));
    // The answer is read only after all 6 bytes sit in the store.
    ASSERT_TRUE(stored(6));
    EXPECT_EQ(readLink(link(), 6), "answer");
}

TEST_F(NetLinkTest, TwelveStoredBytesReadAsFiveThenSeven) {
    connectLink();
    ASSERT_TRUE(peer.write("0123456789AB"));
    ASSERT_TRUE(stored(12));
    // The sleep recorder is cleared, so only sleeps made by the two reads below are counted.
    fast->reset();
    win::BOOL ok = win::FALSE;
    EXPECT_EQ(readLink(link(), 5, &ok), "01234");
    EXPECT_TRUE(ok);
    // The second read takes the 7 bytes left after the first read's 5, in order.
    EXPECT_EQ(readLink(link(), 7, &ok), "56789AB");
    EXPECT_TRUE(ok);
    // Both were served from the store: no waiting pass slept.
    EXPECT_EQ(fast->sleepCalls(), 0u);
}

TEST_F(NetLinkTest, ShortStoreIsReturnedAfterTheWaitingPasses) {
    connectLink();
    ASSERT_TRUE(peer.write("ABCD"));
    ASSERT_TRUE(stored(4));
    fast->reset();
    win::BOOL ok = win::FALSE;
    EXPECT_EQ(readLink(link(), 10, &ok), "ABCD");
    EXPECT_TRUE(ok);
    // The same sleeps are asked as for the empty read below: a short store does not cut the
    // waiting passes short. The 4 bytes are still returned with TRUE.
    EXPECT_EQ(sleepsAsked(), Asked(8, 4000));
}

TEST_F(NetLinkTest, EmptyReadIsFalseWithNothingRead) {
    connectLink();
    fast->reset();
    win::BOOL ok = win::TRUE;
    // With nothing stored, the read returns FALSE and reports 0 bytes.
    EXPECT_EQ(readLink(link(), 10, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(sleepsAsked(), Asked(8, 4000));
}

TEST_F(NetLinkTest, WaitingPassesEndAsSoonAsTheRestArrives) {
    connectLink();
    ASSERT_TRUE(peer.write("ABCD"));
    ASSERT_TRUE(stored(4));
    fast->reset();
    // The converter sends the rest while the read waits.
    auto sleeps = std::make_shared<int>(0);
    // The sleep hook is replaced: the first sleep of the read sends the remaining 6 bytes to the
    // link.
    ui::hooks().sleep = [this, sleeps](unsigned) {
        if ((*sleeps)++ == 0) {
            peer.write("EFGHIJ");
            // Until the bytes sit in the socket (the read holds the link's
            // lock, so ask the socket itself).
            waitUntil([this] {
                win::DWORD n = 0;
                return win::ioctl_fionread(link(), &n) == 0 && n >= 6;
            });
        }
    };
    win::BOOL ok = win::FALSE;
    // The 4 stored bytes and the 6 that came during the wait join into one 10-byte result.
    EXPECT_EQ(readLink(link(), 10, &ok), "ABCDEFGHIJ");
    EXPECT_TRUE(ok);
    EXPECT_EQ(*sleeps, 1) << "the pass after the rest arrived ends the wait";
}

TEST_F(NetLinkTest, PurgeDiscardsStoreAndWhatIsInTheSocket) {
    connectLink();
    ASSERT_TRUE(peer.write("old1"));
    ASSERT_TRUE(stored(4));
    ASSERT_TRUE(peer.write("old2"));
    // Wait until the second part sits in the socket, not yet in the store.
    ASSERT_TRUE(waitUntil([&] {
        win::DWORD n = 0;
        return win::ioctl_fionread(link(), &n) == 0 && n == 4;
    }));
    // The purge discards both the 4 stored bytes and the 4 still in the socket, leaving an input
    // count of 0.
    EXPECT_TRUE(CommPurgeComm(link(), win::PURGE_RXCLEAR));
    EXPECT_EQ(inQueue(link()), 0u);
    ASSERT_TRUE(peer.write("new"));
    ASSERT_TRUE(stored(3));
    // Only the bytes sent after the purge are read.
    EXPECT_EQ(readLink(link(), 10), "new");
}

TEST_F(NetLinkTest, OpeningThePortEmptiesTheStoreAndYieldsTheSocket) {
    connectLink();
    ASSERT_TRUE(peer.write("stale"));
    ASSERT_TRUE(stored(5));
    // Opening a COM name while connected returns the link's socket instead of a serial port, and
    // empties the store.
    const win::HANDLE h = CommCreateFile("\\\\.\\COM3", win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                         win::OPEN_EXISTING, 0, 0);
    EXPECT_EQ(h, link());
    EXPECT_EQ(NetRxStore.count, 0u);
}

TEST_F(NetLinkTest, ClosingTheLinkHandleKeepsTheSocket) {
    connectLink();
    // Closing the link handle reports success, and the socket stays usable for writing.
    EXPECT_TRUE(CommCloseHandle(link()));
    win::DWORD written = 0;
    EXPECT_TRUE(CommWriteFile(link(), "still", 5, &written, nullptr));
    EXPECT_EQ(peer.readExactly(5, 2000ms), "still");
}

TEST_F(NetLinkTest, PlainPathStillOpensAFileWhileConnected) {
    connectLink();
    char dirTemplate[] = "/tmp/zebcommXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string path = std::string(dirTemplate) + "/plain.bin";
    // A plain file path goes to the file system even while the link is up.
    const win::HANDLE f = CommCreateFile(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                         win::FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_NE(f, win::INVALID_HANDLE_VALUE);
    EXPECT_NE(f, link());
    EXPECT_EQ(win::KindOf(f), win::HandleKind::File);
    win::DWORD written = 0;
    EXPECT_TRUE(CommWriteFile(f, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(written, 10u);
    EXPECT_TRUE(CommCloseHandle(f));
    // None of the file's bytes reached the converter.
    EXPECT_EQ(peer.readAvailable(100ms), "");

    const win::HANDLE r =
        CommCreateFile(path.c_str(), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0);
    ASSERT_NE(r, win::INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    win::DWORD got = 0;
    EXPECT_TRUE(CommReadFile(r, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "0123456789");
    EXPECT_TRUE(CommCloseHandle(r));
    std::remove(path.c_str());
    rmdir(dirTemplate);
}

TEST_F(NetLinkTest, SerialCallsSucceedWithoutEffect) {
    connectLink();
    // status is preset to a nonzero value, so the zero checked below shows the call wrote it.
    win::DWORD status = 0xFFFF;
    EXPECT_TRUE(CommGetCommModemStatus(link(), &status));
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(CommEscapeCommFunction(link(), win::SETDTR));
    EXPECT_TRUE(CommEscapeCommFunction(link(), win::CLRDTR));
    EXPECT_TRUE(CommSetupComm(link(), 8192, 2048));
    EXPECT_TRUE(CommSetCommMask(link(), win::EV_RXCHAR));
    EXPECT_EQ(NetShadowEventMask, win::EV_RXCHAR);

    win::DCB dcb;
    // The DCB built from "19200,E,7,2" is kept for the link and read back unchanged, field by
    // field.
    ASSERT_TRUE(CommBuildCommDCB("19200,E,7,2", &dcb));
    EXPECT_TRUE(CommSetCommState(link(), &dcb));
    win::DCB back;
    back.BaudRate = 0;
    EXPECT_TRUE(CommGetCommState(link(), &back));
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.ByteSize, 7);
    EXPECT_EQ(back.Parity, win::EVENPARITY);
    EXPECT_EQ(back.StopBits, win::TWOSTOPBITS);

    const win::COMMTIMEOUTS t{0, 1, 3000, 1, 3000};
    EXPECT_TRUE(CommSetCommTimeouts(link(), &t));
    // The timeouts are kept in NetShadowTimeouts.
    EXPECT_EQ(NetShadowTimeouts.ReadTotalTimeoutConstant, 3000u);
    // None of it reached the converter.
    EXPECT_EQ(peer.readAvailable(50ms), "");
}

TEST_F(NetLinkTest, BytesBeyondTheStoreStayInTheSocket) {
    connectLink();
    // The stream is 100 bytes longer than NetStoreSize.
    const std::string all = pattern(NetStoreSize + 100);
    ASSERT_TRUE(peer.write(all));
    ASSERT_TRUE(stored(NetStoreSize));
    // The store fills to exactly NetStoreSize and no more; the other 100 bytes wait in the socket.
    EXPECT_EQ(inQueue(link()), NetStoreSize);
    const std::string first = readLink(link(), NetStoreSize);
    // Reading the full store makes room, and the remaining 100 bytes then move into it.
    ASSERT_TRUE(stored(100));
    const std::string rest = readLink(link(), 100);
    // Joined, the two reads give back the whole stream, so nothing was lost or reordered at the
    // store's boundary.
    EXPECT_EQ(first + rest, all);
}

TEST_F(NetLinkTest, LongWriteGoesOutWhole) {
    connectLink();
    // More than the send buffer and the converter's receive buffer hold:
    // sends move part of it at a time while the converter drains its end.
    const std::string block = pattern(192 * 1024);
    std::string arrived;
    // This thread drains the peer's end while the write runs. It stops after 30 s of silence or at
    // end of stream, and retries when recv has nothing yet.
    std::thread reader([&] {
        char buffer[65536];
        while (arrived.size() < block.size()) {
            pollfd p{peer.connectionFd(), POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) break;
            const ssize_t n = ::recv(peer.connectionFd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) break;
            if (n < 0) continue;
            arrived.append(buffer, static_cast<std::size_t>(n));
        }
    });
    win::DWORD written = 0;
    const win::BOOL ok =
        CommWriteFile(link(), block.data(), static_cast<win::DWORD>(block.size()), &written, nullptr);
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(written, block.size());
    EXPECT_TRUE(arrived == block);
}

TEST_F(NetLinkTest, WriteThatCannotGoOutWholeIsFalse) {
    connectLink();
    // Nobody reads the other end: the buffers fill and the send stops.
    const std::string block = pattern(64 * 1024 * 1024);
    win::DWORD written = 0;
    EXPECT_FALSE(
        CommWriteFile(link(), block.data(), static_cast<win::DWORD>(block.size()), &written, nullptr));
    // The write returns FALSE, and written gives the part that went out: more than zero and less
    // than the whole.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, block.size());
}

TEST_F(NetLinkTest, PeerClosingItsEndFailsWritesAndTheProcessLives) {
    connectLink();
    peer.closeConnection();
    // The first send after the close may still be taken by the kernel; the
    // reset that answers it fails the next ones (never a SIGPIPE).
    bool failed = false;
    // Up to 200 tries, 5 ms apart, are given for the reset to arrive after the peer's close.
    for (int i = 0; i < 200 && !failed; ++i) {
        win::DWORD written = 0;
        failed = !CommWriteFile(link(), "ping", 4, &written, nullptr);
        if (failed) {
            // A failed write reports 0 bytes written.
            EXPECT_EQ(written, 0u);
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    EXPECT_TRUE(failed);
    win::BOOL ok = win::TRUE;
    // A read after the close returns nothing and reports FALSE.
    EXPECT_EQ(readLink(link(), 4, &ok), "");
    EXPECT_FALSE(ok);
}

TEST_F(NetLinkTest, ConcurrentReadersShareTheStoreWithoutLoss) {
    connectLink();
    // Each byte value once per round, so loss or duplication shows in counts.
    const int rounds = 16;
    std::string stream;
    for (int r = 0; r < rounds; ++r)
        for (int v = 0; v < 256; ++v)
            stream.push_back(static_cast<char>(v));
    std::atomic<std::size_t> total{0};
    std::mutex m;
    std::map<unsigned char, int> seen;
    // Each reader loops until the readers together have taken the whole stream, and tallies every
    // byte value it gets under the mutex.
    auto reader = [&](win::DWORD chunk) {
        std::string buffer(chunk, '\0');
        while (total.load() < stream.size()) {
            win::DWORD got = 0;
            CommReadFile(link(), buffer.data(), chunk, &got, nullptr);
            std::lock_guard lock(m);
            for (win::DWORD i = 0; i < got; ++i)
                ++seen[static_cast<unsigned char>(buffer[i])];
            total += got;
        }
    };
    // The two readers use chunk sizes of 7 and 13 bytes, so their reads cover different spans of
    // the store.
    std::thread a(reader, 7), b(reader, 13);
    // A third thread keeps asking for the input count during the reads.
    std::thread poller([&] {
        while (total.load() < stream.size()) {
            inQueue(link());
            std::this_thread::sleep_for(1ms);
        }
    });
    // The stream goes out in 8 writes of 512 bytes.
    for (std::size_t i = 0; i < stream.size(); i += 512)
        ASSERT_TRUE(peer.write(stream.substr(i, 512)));
    a.join();
    b.join();
    poller.join();
    EXPECT_EQ(total.load(), stream.size());
    // Each value counted exactly 16 times means no byte was lost or delivered twice.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(seen[static_cast<unsigned char>(v)], rounds) << v;
}

TEST_F(NetLinkTest, ReadsAndPurgesNeverBlockWithoutTheSocketTimeOut) {
    connectLink();
    // As after a failed "设置读取超时时限失败。": the socket itself would wait
    // for ever on a silent converter.
    const timeval none{0, 0};
    ASSERT_EQ(::setsockopt(win::HandleDescriptor(link()), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none), 0);
    // The read and the purge run on another thread, so a call that blocked cannot hang the test.
    auto pending = std::async(std::launch::async, [this] {
        win::BOOL ok = win::TRUE;
        const std::string got = readLink(link(), 10, &ok);
        const win::BOOL purged = CommPurgeComm(link(), win::PURGE_RXCLEAR);
        return got.empty() && !ok && purged;
    });
    const bool finished = pending.wait_for(10s) == std::future_status::ready;
    if (!finished) peer.closeConnection(); // wake the blocked call so the test can end
    ASSERT_TRUE(finished) << "a read or purge on a silent link blocked";
    EXPECT_TRUE(pending.get());
}

TEST_F(NetLinkTest, OtherHandlesGoToTheSystemWhileConnected) {
    connectLink();
    // A stale handle is never served by the socket.
    const win::HANDLE stale = 987654321;
    win::DWORD n = 0;
    char buffer[4];
    EXPECT_FALSE(CommWriteFile(stale, "abc", 3, &n, nullptr));
    EXPECT_FALSE(CommReadFile(stale, buffer, 4, &n, nullptr));
    EXPECT_FALSE(CommCloseHandle(stale));
    // On the real link, a zero-length write or read and a read into a null buffer all return
    // FALSE, and nothing reaches the peer.
    EXPECT_FALSE(CommWriteFile(link(), "abc", 0, &n, nullptr));
    EXPECT_FALSE(CommReadFile(link(), buffer, 0, &n, nullptr));
    EXPECT_FALSE(CommReadFile(link(), nullptr, 4, &n, nullptr));
    EXPECT_EQ(peer.readAvailable(50ms), "");
}

// A converter that closes the connection takes the link down wherever the
// loss is met: the socket is closed, NetConnected cleared, NetLinkLost set
// and the host told once, from the thread that met it; the socket library is
// released as a close would release it.
TEST_F(NetLinkTest, AConverterThatClosesTakesTheLinkDownOnceWhereverItIsMet) {
    // Each case reaches the closed connection through a different call; the last case makes its
    // call on a worker thread.
    struct Case {
        const char* name;
        std::function<void(win::HANDLE)> use;
        bool onWorker;
    } cases[] = {
        {"read", [](win::HANDLE h) { readLink(h, 4); }, false},
        {"input count", [](win::HANDLE h) { CommClearCommError(h, nullptr, nullptr); }, false},
        {"purge", [](win::HANDLE h) { CommPurgeComm(h, win::PURGE_RXCLEAR); }, false},
        {"poll", [](win::HANDLE) { NetPollSocket(); }, false},
        {"write",
         [](win::HANDLE h) {
             win::DWORD n = 0;
             CommWriteFile(h, "ping", 4, &n, nullptr);
         },
         false},
        {"input count on a worker", [](win::HANDLE h) { CommClearCommError(h, nullptr, nullptr); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loss flag and the recorded threads are reset, and each case connects anew.
        NetLinkLost = 0;
        host.lossThreads.clear();
        connectLink();
        const win::HANDLE socket = link();
        peer.closeConnection();
        std::thread::id metOn;
        // The call is repeated, up to 200 times and 5 ms apart, until one of them meets the loss.
        // metOn records the thread on which NetConnected went to 0.
        for (int i = 0; i < 200 && NetConnected; ++i) {
            if (c.onWorker) {
                std::thread worker([&] {
                    c.use(socket);
                    if (!NetConnected) metOn = std::this_thread::get_id();
                });
                worker.join();
            } else {
                c.use(socket);
                if (!NetConnected) metOn = std::this_thread::get_id();
            }
            if (NetConnected) std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(NetConnected, 0);
        EXPECT_EQ(NetLinkLost, 1);
        // The socket was closed: the handle is now of no kind.
        EXPECT_EQ(win::KindOf(socket), win::HandleKind::None);
        // The library start made by the connect has been released.
        EXPECT_EQ(win::WSAStartupCount(), startups);
        ASSERT_EQ(host.losses(), 1u);
        // The host was told exactly once, on the thread that met the loss.
        EXPECT_EQ(host.lossThreads[0], metOn);
        // What still holds the old handle fails quietly, and nothing is told twice.
        c.use(socket);
        NetPollSocket();
        EXPECT_EQ(host.losses(), 1u);
        // The old handle now reports an empty input count.
        EXPECT_EQ(inQueue(socket), 0u);
    }
    // The loss flag is cleared so it does not carry into later tests.
    NetLinkLost = 0;
}

// A link that answers on is never taken for lost, however often it is
// looked at with nothing waiting.
TEST_F(NetLinkTest, AQuietLinkIsNotALostOne) {
    NetLinkLost = 0;
    connectLink();
    // 20 looks at the link with nothing waiting neither take it down nor report it dead.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(NetLinkAlive());
        EXPECT_EQ(inQueue(link()), 0u);
    }
    peer.write("ab");
    ASSERT_TRUE(stored(2));
    EXPECT_TRUE(NetLinkAlive());
    // Reading the stored bytes leaves the link up, and the host hears of no loss.
    EXPECT_EQ(readLink(link(), 2), "ab");
    EXPECT_EQ(NetConnected, 1);
    EXPECT_EQ(NetLinkLost, 0);
    EXPECT_EQ(host.losses(), 0u);
    peer.closeConnection();
    // After the peer closes, NetLinkAlive turns false within the wait. Meeting the close clears
    // NetConnected and tells the host once.
    ASSERT_TRUE(waitUntil([] { return !NetLinkAlive(); }));
    EXPECT_EQ(NetConnected, 0);
    EXPECT_EQ(host.losses(), 1u);
    // The loss flag is cleared so it does not carry into later tests.
    NetLinkLost = 0;
}
