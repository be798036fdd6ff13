// The network branch through a real serial-to-network converter: Debian's
// ser2net in raw TCP mode in front of a pseudo-terminal, started on a free
// loopback port with its own configuration and stopped after.
#include "CommFixture.h"
#include "support/PtyPair.h"
#include "support/Ser2net.h"

using namespace commtest;
using namespace std::chrono_literals;

TEST_F(CommTest, Ser2netCarriesBytesBothWays) {
    if (!zebtest::Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";

    zebtest::PtyPair pty;
    zebtest::Ser2net converter(pty.portPath());
    ASSERT_TRUE(converter.ready()) << "ser2net did not listen";

    NetFramed = 0;
    const win::SOCKET s = NetPortConnect(converter.address());
    ASSERT_NE(s, win::INVALID_SOCKET);
    host.setCommHandle(s);
    NetConnected = 1;

    // Opening "the port" yields the socket, as a device operation does.
    const win::HANDLE h = CommCreateFile("\\\\.\\COM1", win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                         win::OPEN_EXISTING, 0, 0);
    ASSERT_EQ(h, s);
    ASSERT_TRUE(pty.waitPortOpen(5000ms));

    const std::string request = "~20014A420000FDA2\r";
    win::DWORD written = 0;
    ASSERT_TRUE(CommWriteFile(h, request.data(), static_cast<win::DWORD>(request.size()), &written, nullptr));
    EXPECT_EQ(written, request.size());
    EXPECT_EQ(pty.readExactly(request.size(), 5000ms), request);

    const std::string answer = "~20014A00A0060102030405F8E1\r";
    ASSERT_TRUE(pty.write(answer));
    std::string got;
    ASSERT_TRUE(waitUntil([&] {
        char buffer[64];
        win::DWORD n = 0;
        if (CommReadFile(h, buffer, static_cast<win::DWORD>(answer.size() - got.size()), &n, nullptr))
            got.append(buffer, n);
        return got.size() >= answer.size();
    }));
    EXPECT_EQ(got, answer);
    EXPECT_TRUE(CommCloseHandle(h));

    NetConnected = 0;
    EXPECT_TRUE(NetPortClose(s));
    host.setCommHandle(0);
}
