// The serial branch of the channel functions over a pseudo-terminal, and the
// bad-input rule for every channel function.
#include "CommFixture.h"
#include "support/PtyPair.h"

#include <termios.h>

using namespace commtest;
using namespace std::chrono_literals;

namespace {

// Each call opens the pseudo-terminal's port anew by its name, read and write with no sharing, so
// calling it while an earlier handle is still open is how the exclusive-open rule is tested below.
win::HANDLE openPort(const zebtest::PtyPair& pty) {
    return CommCreateFile(pty.portName().c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                          win::OPEN_EXISTING, 0, 0);
}

// An empty subclass, so these tests run under their own suite name with the CommTest fixture.
class SerialChannelTest : public CommTest {};

} // namespace

TEST_F(SerialChannelTest, BytesTravelBothWaysAndPurgeEmptiesTheQueue) {
    zebtest::PtyPair pty;
    const win::HANDLE h = openPort(pty);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    // In COMMTIMEOUTS order: no interval limit, and a transfer of n bytes may take n + 200 ms in
    // all, so a 5-byte read waits at most 205 ms.
    const win::COMMTIMEOUTS t{0, 1, 200, 1, 200};
    ASSERT_TRUE(CommSetCommTimeouts(h, &t));

    win::DWORD written = 0;
    EXPECT_TRUE(CommWriteFile(h, "\x7E\x01\x02\r", 4, &written, nullptr));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(pty.readExactly(4, 2000ms), "\x7E\x01\x02\r");

    ASSERT_TRUE(pty.write("device"));
    // The six bytes of "device" must be queued before the purge; otherwise they could arrive after
    // it and the zero check would prove nothing.
    EXPECT_TRUE(waitUntil([&] { return inQueue(h) == 6; }));
    EXPECT_TRUE(CommPurgeComm(h, win::PURGE_TXCLEAR | win::PURGE_RXCLEAR));
    EXPECT_EQ(inQueue(h), 0u);

    // If the purge had left "device" behind, the 5-byte read would return "devic" instead of
    // "fresh".
    ASSERT_TRUE(pty.write("fresh"));
    ASSERT_TRUE(waitUntil([&] { return inQueue(h) == 5; }));
    char buffer[8] = {};
    win::DWORD got = 0;
    EXPECT_TRUE(CommReadFile(h, buffer, 5, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "fresh");
    EXPECT_TRUE(CommCloseHandle(h));
}

TEST_F(SerialChannelTest, SecondOpenOfAPortInUseFails) {
    zebtest::PtyPair pty;
    const win::HANDLE first = openPort(pty);
    ASSERT_NE(first, win::INVALID_HANDLE_VALUE);
    // The second open fails while the first handle is open; reopening succeeds once it is closed,
    // so the refusal comes from the open handle and not from the port.
    EXPECT_EQ(openPort(pty), win::INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CommCloseHandle(first));
    const win::HANDLE again = openPort(pty);
    EXPECT_NE(again, win::INVALID_HANDLE_VALUE);
    CommCloseHandle(again);
}

TEST_F(SerialChannelTest, SettingsTexts) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // The texts are baud, parity letter, data bits and stop bits; an unknown parity letter, a text
    // with no fields and an empty text are refused.
    const Case cases[] = {{"9600,E,7,1", true},  {"19200,N,8,2", true}, {"2400,N,8,1", true},
                          {"9600,X,8,1", false}, {"abc", false},        {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        win::DCB dcb;
        EXPECT_EQ(CommBuildCommDCB(c.text, &dcb) != win::FALSE, c.accepted);
    }
    win::DCB dcb;
    ASSERT_TRUE(CommBuildCommDCB("9600,E,7,1", &dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.Parity, win::EVENPARITY);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.StopBits, win::ONESTOPBIT);
    EXPECT_FALSE(CommBuildCommDCB(nullptr, &dcb));
    EXPECT_FALSE(CommBuildCommDCB("9600,N,8,1", nullptr));
}

// Every channel function given a bad handle returns FALSE and leaves the
// other open port alone, even when it took the descriptor number of a closed
// handle.
TEST_F(SerialChannelTest, BadHandlesAreRefusedWithoutTouchingOtherPorts) {
    // The stale handle is closed before the live port opens, so the live port may receive the same
    // descriptor number.
    zebtest::PtyPair stalePty;
    const win::HANDLE closed = openPort(stalePty);
    ASSERT_NE(closed, win::INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CommCloseHandle(closed));

    zebtest::PtyPair livePty;
    const win::HANDLE live = openPort(livePty);
    ASSERT_NE(live, win::INVALID_HANDLE_VALUE);
    // Four queued bytes and 4800 baud on the live port are what the checks at the end look for, to
    // show that no refused call disturbed it.
    ASSERT_TRUE(livePty.write("keep"));
    ASSERT_TRUE(waitUntil([&] { return inQueue(live) == 4; }));
    win::DCB liveDcb;
    ASSERT_TRUE(CommBuildCommDCB("4800,N,8,2", &liveDcb));
    ASSERT_TRUE(CommSetCommState(live, &liveDcb));

    // An invalid value, zero, the stale handle and a number no port was given.
    const win::HANDLE bad[] = {win::INVALID_HANDLE_VALUE, 0, closed, 987654321};
    for (const win::HANDLE h : bad) {
        SCOPED_TRACE(h);
        char buffer[8];
        // The count starts at 77, so the check shows that a refused read or write still sets it to
        // 0.
        win::DWORD n = 77;
        EXPECT_FALSE(CommReadFile(h, buffer, sizeof buffer, &n, nullptr));
        EXPECT_EQ(n, 0u);
        n = 77;
        EXPECT_FALSE(CommWriteFile(h, "junk", 4, &n, nullptr));
        EXPECT_EQ(n, 0u);
        win::DWORD errors = 0;
        win::COMSTAT stat;
        EXPECT_FALSE(CommClearCommError(h, &errors, &stat));
        EXPECT_FALSE(CommEscapeCommFunction(h, win::CLRDTR));
        win::DWORD status = 0;
        EXPECT_FALSE(CommGetCommModemStatus(h, &status));
        win::DCB dcb;
        EXPECT_FALSE(CommGetCommState(h, &dcb));
        EXPECT_FALSE(CommSetCommState(h, &dcb));
        EXPECT_FALSE(CommPurgeComm(h, win::PURGE_RXCLEAR | win::PURGE_TXCLEAR));
        EXPECT_FALSE(CommSetCommMask(h, win::EV_RXCHAR));
        const win::COMMTIMEOUTS t{};
        EXPECT_FALSE(CommSetCommTimeouts(h, &t));
        EXPECT_FALSE(CommSetupComm(h, 8192, 2048));
        EXPECT_FALSE(CommCloseHandle(h));
        // The modem and port routines refuse it too.
        EXPECT_EQ(PortWriteBytes(h, "junk", 4), 0);
        EXPECT_LE(PortReadWaiting(h, buffer, 8), 0);
        // The stale handle and the unknown number give -2, while the invalid value and zero give
        // -1.
        EXPECT_EQ(ModemCarrierCheck(h), h == closed || h == 987654321 ? -2 : -1);
    }

    // Zero counts and null buffers on a good handle.
    char buffer[8];
    win::DWORD n = 77;
    // A zero count is refused like a bad handle, and the count is still set to 0.
    EXPECT_FALSE(CommReadFile(live, buffer, 0, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(CommReadFile(live, nullptr, 4, &n, nullptr));
    EXPECT_FALSE(CommWriteFile(live, "x", 0, &n, nullptr));
    EXPECT_FALSE(CommWriteFile(live, nullptr, 4, &n, nullptr));
    EXPECT_FALSE(CommGetCommState(live, nullptr));
    EXPECT_FALSE(CommSetCommState(live, nullptr));
    EXPECT_FALSE(CommSetCommTimeouts(live, nullptr));
    EXPECT_FALSE(CommGetCommModemStatus(live, nullptr));
    EXPECT_EQ(CommCreateFile(nullptr, win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0),
              win::INVALID_HANDLE_VALUE);

    // The live port kept its bytes and its settings, and heard nothing.
    EXPECT_EQ(inQueue(live), 4u);
    win::DCB back;
    ASSERT_TRUE(CommGetCommState(live, &back));
    EXPECT_EQ(back.BaudRate, 4800u);
    // Nothing written through a bad handle reached the live port's device end.
    EXPECT_EQ(livePty.readAvailable(50ms), "");
    termios tio{};
    // This reads the terminal settings straight from the descriptor, so it confirms that 4800 baud
    // reached the line itself and not only the stored DCB.
    ASSERT_EQ(tcgetattr(win::HandleDescriptor(live), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B4800);
    EXPECT_TRUE(CommCloseHandle(live));
}
