// Serial ports on pseudo-terminals, and the settings text.
#include "platform/serial_termios.h"
#include "platform/win.h"
#include "support/PtyPair.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace win;
using namespace std::chrono_literals;

namespace {

// Opens the port name the pty pair gives, for read and write, as an existing device.
HANDLE OpenPort(const zebtest::PtyPair& pty) {
    return CreateFile(pty.portName().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
}

// Waits until the port's input queue holds n bytes.
bool WaitInQueue(HANDLE h, DWORD n, std::chrono::milliseconds timeout = 2000ms) {
    // Polls ClearCommError in a busy loop until the queue reaches n bytes or the deadline passes;
    // returns false on time-out, including when the call keeps failing.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    COMSTAT st;
    DWORD errors;
    do {
        // cbInQue counts bytes received and not yet read.
        if (ClearCommError(h, &errors, &st) && st.cbInQue >= n) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// ---- settings text ---------------------------------------------------------

struct DcbCase {
    // A settings string and the fields BuildCommDCB should set from it.
    const char* text;
    DWORD baud;
    BYTE parity, data, stop;
};

TEST(BuildCommDCB, AcceptsTheSettingsText) {
    // Both the comma form and the keyword form are accepted; letters and keywords ignore case,
    // spaces around fields are allowed, and 1.5 gives ONE5STOPBITS.
    const DcbCase cases[] = {
        {"9600,E,7,1", 9600, EVENPARITY, 7, ONESTOPBIT},
        {"19200,N,8,2", 19200, NOPARITY, 8, TWOSTOPBITS},
        {"9600,n,8,1", 9600, NOPARITY, 8, ONESTOPBIT},
        {"115200,O,8,1", 115200, ODDPARITY, 8, ONESTOPBIT},
        {"2400,M,5,1.5", 2400, MARKPARITY, 5, ONE5STOPBITS},
        {"1200,s,6,1", 1200, SPACEPARITY, 6, ONESTOPBIT},
        {" 4800 , e , 7 , 2 ", 4800, EVENPARITY, 7, TWOSTOPBITS},
        {"baud=9600 parity=N data=8 stop=1", 9600, NOPARITY, 8, ONESTOPBIT},
        {"BAUD=38400 PARITY=e DATA=7 STOP=2", 38400, EVENPARITY, 7, TWOSTOPBITS},
    };
    for (const auto& c : cases) {
        DCB dcb;
        // A field the text never mentions, set beforehand to check that it survives.
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        ASSERT_TRUE(BuildCommDCB(c.text, &dcb)) << c.text;
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(dcb.BaudRate, c.baud) << c.text;
        EXPECT_EQ(dcb.Parity, c.parity) << c.text;
        EXPECT_EQ(dcb.ByteSize, c.data) << c.text;
        EXPECT_EQ(dcb.StopBits, c.stop) << c.text;
        // fParity is set exactly when parity is anything but NOPARITY.
        EXPECT_EQ(dcb.fParity, c.parity != NOPARITY ? 1u : 0u) << c.text;
        EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE) << c.text; // other fields kept
    }
}

TEST(BuildCommDCB, RefusesAnythingElseAndKeepsTheDcb) {
    // Refused: unknown parity, wrong field counts, data sizes outside 5 to 8, stop value 3, zero,
    // negative or non-numeric baud, doubled letters, keyword text without baud or with an unknown
    // key or value, and empty fields.
    for (const char* text :
         {"9600,X,8,1", "abc", "", "9600", "9600,", "9600,N,8", "9600,N,8,1,1", "9600,N,9,1", "9600,N,4,1",
          "9600,N,8,3", "0,N,8,1", "-9600,N,8,1", "96OO,N,8,1", "9600,NN,8,1", "parity=N data=8",
          "baud=9600 parity=Q", "baud=9600 speed=1", "baud=", "9600,N,,1"}) {
        DCB dcb;
        // Preset values that must remain after each refusal, showing a failed parse writes nothing
        // into the DCB.
        dcb.BaudRate = 4800;
        dcb.ByteSize = 7;
        EXPECT_FALSE(BuildCommDCB(text, &dcb)) << '"' << text << '"';
        // Each refusal also sets a nonzero last error.
        EXPECT_NE(GetLastError(), 0u);
        EXPECT_EQ(dcb.BaudRate, 4800u) << text;
        EXPECT_EQ(dcb.ByteSize, 7) << text;
    }
}

// ---- DCB to termios ----------------------------------------------------------

TEST(TermiosMapping, LineSettings) {
    struct Case {
        const char* text;
        tcflag_t size;
        bool parenb, parodd, cmspar, cstopb;
        speed_t speed;
    };
    // Mark and space parity both set CMSPAR, mark with PARODD and space without; 1.5 stop bits map
    // to CSTOPB, since termios has no separate setting for them.
    const Case cases[] = {
        {"9600,N,8,1", CS8, false, false, false, false, B9600},
        {"9600,E,7,1", CS7, true, false, false, false, B9600},
        {"19200,O,8,2", CS8, true, true, false, true, B19200},
        {"2400,M,6,1", CS6, true, true, true, false, B2400},
        {"115200,S,5,1.5", CS5, true, false, true, true, B115200},
    };
    for (const auto& c : cases) {
        DCB dcb;
        ASSERT_TRUE(BuildCommDCB(c.text, &dcb)) << c.text;
        termios t{};
        // Every field starts with flags set so the checks prove DcbToTermios clears them instead
        // of only adding bits.
        t.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS; // leftovers must go
        t.c_iflag = IXON | IXOFF | ICRNL;
        t.c_lflag = ICANON | ECHO;
        ASSERT_TRUE(DcbToTermios(dcb, t)) << c.text;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.text;
        EXPECT_EQ(bool(t.c_cflag & PARENB), c.parenb) << c.text;
        EXPECT_EQ(bool(t.c_cflag & PARODD), c.parodd) << c.text;
        EXPECT_EQ(bool(t.c_cflag & CMSPAR), c.cmspar) << c.text;
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.cstopb) << c.text;
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.text;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.text;
        // CLOCAL ignores the modem control lines and CREAD enables the receiver; both are on in
        // every case.
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        // Raw mode: no software flow control, no CR-to-NL translation, no line editing and no
        // echo.
        EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
        // With VMIN and VTIME both zero, a read on the descriptor returns at once with whatever is
        // there.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);

        DCB back;
        // Converting back must give the same speed, size and parity, so nothing is lost for these
        // cases.
        TermiosToDcb(t, back);
        EXPECT_EQ(back.BaudRate, dcb.BaudRate) << c.text;
        EXPECT_EQ(back.ByteSize, dcb.ByteSize) << c.text;
        EXPECT_EQ(back.Parity, dcb.Parity) << c.text;
    }
}

TEST(TermiosMapping, FlowControlFollowsTheDcb) {
    DCB dcb;
    // Both XON/XOFF directions and CTS output flow are requested.
    dcb.fOutX = dcb.fInX = 1;
    dcb.fOutxCtsFlow = 1;
    termios t{};
    ASSERT_TRUE(DcbToTermios(dcb, t));
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_TRUE(t.c_iflag & IXOFF);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    // 0x11 and 0x13 are the ASCII XON and XOFF characters, used as the start and stop characters.
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
}

TEST(TermiosMapping, RefusesWhatTermiosCannotExpress) {
    termios t{};
    t.c_cflag = CS7;
    // Each edit makes one field unusable: a speed with no termios constant, zero baud, sizes 9 and
    // 4, parity 5, stop bits 3.
    for (auto edit : std::initializer_list<void (*)(DCB&)>{
             [](DCB& d) { d.BaudRate = 9601; }, [](DCB& d) { d.BaudRate = 0; },
             [](DCB& d) { d.ByteSize = 9; }, [](DCB& d) { d.ByteSize = 4; }, [](DCB& d) { d.Parity = 5; },
             [](DCB& d) { d.StopBits = 3; }}) {
        DCB dcb;
        edit(dcb);
        // Every refusal is tried on the same termios, which must still hold only CS7 afterwards.
        EXPECT_FALSE(DcbToTermios(dcb, t));
        EXPECT_EQ(t.c_cflag, tcflag_t(CS7)); // untouched
    }
}

// ---- ports on a pseudo-terminal -----------------------------------------------

TEST(SerialPort, OpensExclusively) {
    // The pty pair gives a port side that is opened as the serial device, while the test plays the
    // device on the other side.
    zebtest::PtyPair pty;
    HANDLE first = OpenPort(pty);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(KindOf(first), HandleKind::Serial);
    // The device side sees the open, which shows the handle really holds the terminal.
    EXPECT_TRUE(pty.waitPortOpen(1000ms));

    // A second open of a port already open fails with EBUSY.
    EXPECT_EQ(OpenPort(pty), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(EBUSY));

    ASSERT_TRUE(CloseHandle(first));
    // Waits until the device side sees the close before reopening, so the reopen does not race the
    // release.
    EXPECT_TRUE(pty.waitPortClosed(2000ms));
    HANDLE again = OpenPort(pty);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
    // The reopened port gets a new id, not the closed one.
    EXPECT_NE(again, first);
    CloseHandle(again);
}

TEST(SerialPort, MissingDeviceFails) {
    // COM16 is mapped to a path that does not exist; the mapping is cleared afterwards so later
    // tests get the default rule.
    MapComPort(16, "/nonexistent/tty");
    EXPECT_EQ(CreateFile("\\\\.\\COM16", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
    MapComPort(16, "");
}

TEST(SerialPort, SetCommStateAcceptsWhatThePtyReadsBackDifferently) {
    zebtest::PtyPair pty;
    HANDLE h = OpenPort(pty);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb;
    // The current state is read first, so BuildCommDCB changes only the line settings of a
    // complete DCB.
    ASSERT_TRUE(GetCommState(h, &dcb));
    ASSERT_TRUE(BuildCommDCB("9600,E,7,1", &dcb));
    EXPECT_TRUE(SetCommState(h, &dcb)) << GetLastError();
    DCB now;
    // Reading back through GetCommState shows speed, size and parity took effect.
    ASSERT_TRUE(GetCommState(h, &now));
    EXPECT_EQ(now.BaudRate, 9600u);
    EXPECT_EQ(now.ByteSize, 7);
    EXPECT_EQ(now.Parity, EVENPARITY);

    dcb.BaudRate = 12345; // no termios speed
    EXPECT_FALSE(SetCommState(h, &dcb));
    // SetCommState refuses a speed that has no termios constant and reports EINVAL.
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
    CloseHandle(h);
}

TEST(SerialPort, WriteArrivesAtTheDevice) {
    zebtest::PtyPair pty;
    HANDLE h = OpenPort(pty);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Read total time-out of 1 ms per byte plus 3000 ms, and the same for writes, so the transfer
    // has ample time.
    COMMTIMEOUTS to{0, 1, 3000, 1, 3000};
    ASSERT_TRUE(SetCommTimeouts(h, &to));
    std::string frame = "~20014A420000FDA6\r";
    // The tail holds NUL, XON, XOFF, a newline and 0xFF, bytes a cooked terminal would translate
    // or swallow.
    frame += std::string("\0\x11\x13\n\xff", 5); // raw: nothing translated or eaten
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, frame.data(), DWORD(frame.size()), &written, nullptr));
    EXPECT_EQ(written, frame.size());
    // The device side must receive every byte unchanged and in order.
    EXPECT_EQ(pty.readExactly(frame.size(), 2000ms), frame);
    CloseHandle(h);
}

TEST(SerialPort, ReadGetsWhatTheDeviceSent) {
    zebtest::PtyPair pty;
    HANDLE h = OpenPort(pty);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    COMMTIMEOUTS to{0, 1, 3000, 1, 3000};
    ASSERT_TRUE(SetCommTimeouts(h, &to));
    // The explicit length 11 keeps the NUL inside the answer.
    std::string answer("~2001\r\n\0\x11\x13\xff", 11);
    ASSERT_TRUE(pty.write(answer));
    char buf[32] = {};
    DWORD got = 0;
    // Asks for exactly the answer's length, so the read can finish once all 11 bytes have arrived.
    ASSERT_TRUE(ReadFile(h, buf, DWORD(answer.size()), &got, nullptr));
    EXPECT_EQ(std::string(buf, got), answer);
    CloseHandle(h);
}

TEST(SerialPort, ClearCommErrorCountsAndPurgeEmpties) {
    zebtest::PtyPair pty;
    HANDLE h = OpenPort(pty);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    COMSTAT st;
    // Seeded with 77 so the check proves the error flags are written as zero.
    DWORD errors = 77;
    ASSERT_TRUE(ClearCommError(h, &errors, &st));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(st.cbInQue, 0u);

    ASSERT_TRUE(pty.write("0123456789"));
    // Bytes cross the pty asynchronously, so the queue is polled instead of checked right after
    // the write.
    ASSERT_TRUE(WaitInQueue(h, 10));
    ASSERT_TRUE(ClearCommError(h, &errors, &st));
    EXPECT_EQ(st.cbInQue, 10u);

    // Purging the receive side empties the input queue.
    ASSERT_TRUE(PurgeComm(h, PURGE_TXCLEAR | PURGE_RXCLEAR));
    ASSERT_TRUE(ClearCommError(h, &errors, &st));
    EXPECT_EQ(st.cbInQue, 0u);
    char buf[16];
    DWORD got = 5;
    // A MAXDWORD interval with zero totals returns at once with whatever is buffered, here
    // nothing, since the purge dropped the ten bytes.
    COMMTIMEOUTS quick{0xFFFFFFFFu, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(h, &quick));
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(got, 0u);
    CloseHandle(h);
}

TEST(SerialPort, ReadTimeOutIsHonoured) {
    zebtest::PtyPair pty;
    HANDLE h = OpenPort(pty);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Only a 200 ms total read constant, with no per-byte part and no interval.
    COMMTIMEOUTS to{0, 0, 200, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(h, &to));
    char buf[8];
    DWORD got = 99;
    auto start = std::chrono::steady_clock::now();
    // With nothing arriving the read still succeeds, returning zero bytes once the time-out ends.
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got, 0u);
    // The 150 ms lower bound shows the read waited instead of returning at once.
    EXPECT_GE(elapsed, 150ms);

    // A partial answer is returned at the deadline.
    ASSERT_TRUE(pty.write("abc"));
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "abc");
    CloseHandle(h);
}

TEST(SerialPort, ReadWithoutTimeOutsReturnsWhatIsWaitingAtOnce) {
    zebtest::PtyPair pty;
    HANDLE h = OpenPort(pty);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // All-zero time-outs and a MAXDWORD interval with zero totals must both behave as non-blocking
    // reads.
    for (COMMTIMEOUTS to : {COMMTIMEOUTS{0, 0, 0, 0, 0}, COMMTIMEOUTS{0xFFFFFFFFu, 0, 0, 0, 0}}) {
        ASSERT_TRUE(SetCommTimeouts(h, &to));
        COMMTIMEOUTS back;
        ASSERT_TRUE(GetCommTimeouts(h, &back));
        // The interval value round-trips through GetCommTimeouts.
        EXPECT_EQ(back.ReadIntervalTimeout, to.ReadIntervalTimeout);
        char buf[8];
        DWORD got = 99;
        // Nothing is sent: a read that waited for bytes would never return.
        EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
        EXPECT_EQ(got, 0u);
        ASSERT_TRUE(pty.write("xy"));
        // Waits until both bytes are queued, so the immediate read is sure to find them.
        ASSERT_TRUE(WaitInQueue(h, 2));
        EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
        EXPECT_EQ(std::string(buf, got), "xy");
    }
    CloseHandle(h);
}

TEST(SerialPort, ReadReturnsOnceTheCountArrived) {
    zebtest::PtyPair pty;
    HANDLE h = OpenPort(pty);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A time-out longer than the test's own: a read that waited it out
    // instead of returning with its count fails the test.
    COMMTIMEOUTS to{0, 0, 600000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(h, &to));
    // The device writes the answer in two parts; the 5-byte read must gather both and return when
    // the fifth byte arrives.
    std::thread device([&] {
        pty.write("12");
        std::this_thread::sleep_for(50ms); // the answer comes in two pieces
        pty.write("345");
    });
    char buf[5];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buf, 5, &got, nullptr));
    // Joined only after the read, so the device keeps writing while ReadFile waits.
    device.join();
    EXPECT_EQ(std::string(buf, got), "12345");
    CloseHandle(h);
}

TEST(SerialPort, ModemLinesOnAPtyCountAsDone) {
    zebtest::PtyPair pty;
    HANDLE h = OpenPort(pty);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // On a pseudo-terminal the DTR and RTS requests succeed with last error zero.
    for (DWORD f : {SETDTR, CLRDTR, SETRTS, CLRRTS}) {
        EXPECT_TRUE(EscapeCommFunction(h, f)) << f;
        EXPECT_EQ(GetLastError(), 0u);
    }
    // An unknown function code is refused.
    EXPECT_FALSE(EscapeCommFunction(h, 99));
    DWORD status = 0xFFFF;
    EXPECT_TRUE(GetCommModemStatus(h, &status));
    // Carrier detect is reported off.
    EXPECT_EQ(status & MS_RLSD_ON, 0u); // no carrier
    // Buffer sizes and the event mask are accepted on the pty.
    EXPECT_TRUE(SetupComm(h, 8192, 2048));
    EXPECT_TRUE(SetCommMask(h, EV_RXCHAR));
    CloseHandle(h);
}

TEST(SerialPort, SerialCallsOnOtherHandlesFail) {
    DCB dcb;
    // An id never given out fails with EBADF before any serial work is tried.
    EXPECT_FALSE(GetCommState(HANDLE(0), &dcb));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    EXPECT_FALSE(PurgeComm(INVALID_HANDLE_VALUE, PURGE_RXCLEAR));
    EXPECT_FALSE(EscapeCommFunction(HANDLE(424242), SETDTR));
}

TEST(SerialPort, ReadAfterTheDeviceEndVanishedFails) {
    // Held in a unique_ptr so the device side can be destroyed while the port handle is still
    // open.
    auto pty = std::make_unique<zebtest::PtyPair>();
    HANDLE h = OpenPort(*pty);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A time-out longer than the test's own: a read that waited for the
    // dead line fails the test.
    COMMTIMEOUTS to{0, 0, 600000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(h, &to));
    pty.reset(); // the device end goes away
    char buf[4];
    DWORD got = 0;
    // With the device end gone the read fails instead of waiting out its time-out.
    EXPECT_FALSE(ReadFile(h, buf, 4, &got, nullptr));
    EXPECT_NE(GetLastError(), 0u);
    // Closing the handle still succeeds after the device end is gone.
    EXPECT_TRUE(CloseHandle(h));
}

} // namespace
