// Port opening with the fixed set-up and the modem link, over a
// pseudo-terminal with a simulated modem on the device end.
#include "CommFixture.h"
#include "platform/serial_termios.h"
#include "sim/ModemSim.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"

#include <termios.h>

using namespace commtest;
using namespace std::chrono_literals;

namespace {

// The four set-up commands sent before each dial, each with its "+++" prefix and line ending, in
// the form the simulated modem records them. The dial tests expect exactly this followed by the
// dial command.
const std::string SetupLines = "+++AT&D2\r\n+++AT&C1\r\n+++AT&S0\r\n+++ATS0=0\r\n";

class CommPortTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        // A twentieth of each wait: a dial step costs 400 ms and a command
        // step 25 ms, long enough for the simulated modem's answer even on a
        // loaded machine.
        shortenWaits(20);
    }
    // A successful dial leaves the port open and the line marked linked. OpenCommPort would hand
    // that held line back to the next caller, so it is closed and unmarked before the base
    // TearDown runs.
    void TearDown() override {
        if (host.linked.load()) {
            CommCloseHandle(host.commHandle());
            host.linked = false;
        }
        CommTest::TearDown();
    }
    // Joins caption and text as "caption|text" so each box can be compared with a single string.
    std::vector<std::string> boxTexts() {
        std::vector<std::string> texts;
        for (const auto& b : dialogs.boxes())
            texts.push_back(b.caption + "|" + b.text);
        return texts;
    }
    // Takes the host's mutex because showStatus records under it and may be called from another
    // thread. Only entries of kind 0 count.
    bool statusSeen(const std::string& text) {
        std::lock_guard lock(host.mutex);
        for (const auto& s : host.statuses)
            if (s.first == text && s.second == 0) return true;
        return false;
    }
    // A pseudo-terminal has no carrier line, so the line probe adds MS_RLSD_ON once the simulator
    // reports its carrier. The lambda holds sim by reference, so the probe must be cleared before
    // sim is destroyed; the loop cases and TearDown both clear it.
    void carrierFrom(ModemSim& sim) {
        SetModemLineProbe([&sim](win::HANDLE, win::DWORD status) {
            return sim.carrierOnceCaughtUp() ? status | win::MS_RLSD_ON : status;
        });
    }
    // Ticks the modem option and dials through OpenCommPort.
    win::HANDLE dial(zebtest::PtyPair& pty, const std::string& number) {
        host.linkChecked = true;
        host.number = number;
        return OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    }
};

} // namespace

// Each settings text must reach both the terminal attributes and the DCB, with the fixed
// flow-control, buffer and time-out values.
TEST_F(CommPortTest, EachSettingsTextOfTheListIsApplied) {
    struct Case {
        const char* text;
        win::DWORD baud;
        speed_t speed;
        win::BYTE parity;
        win::BYTE dataBits;
        bool twoStopBits;
    };
    const Case cases[] = {
        {"2400,N,8,1", 2400, B2400, win::NOPARITY, 8, false},
        {"4800,N,8,1", 4800, B4800, win::NOPARITY, 8, false},
        {"9600,N,8,1", 9600, B9600, win::NOPARITY, 8, false},
        {"19200,N,8,1", 19200, B19200, win::NOPARITY, 8, false},
        {"38400,N,8,1", 38400, B38400, win::NOPARITY, 8, false},
        {"57600,N,8,1", 57600, B57600, win::NOPARITY, 8, false},
        {"9600,E,7,1", 9600, B9600, win::EVENPARITY, 7, false},
        {"4800,N,8,2", 4800, B4800, win::NOPARITY, 8, true},
        {"9600,O,8,1", 9600, B9600, win::ODDPARITY, 8, false},
        {"9600,S,8,1", 9600, B9600, win::SPACEPARITY, 8, false},
    };
    zebtest::PtyPair pty;
    // One pseudo-terminal serves every case. Each handle is closed at the end of its case, because
    // a second open of a held port is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const win::HANDLE h = OpenCommPort(pty.comName(), c.text, 0);
        ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
        EXPECT_TRUE(dialogs.boxes().empty());

        // What the pseudo-terminal keeps: speed, stop bits, no flow control, raw.
        termios tio{};
        ASSERT_EQ(tcgetattr(win::HandleDescriptor(h), &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);

        // The whole set-up as applied, and what it means for the line
        // (data bits and parity, which a pseudo-terminal does not keep).
        win::DCB dcb;
        ASSERT_TRUE(CommGetCommState(h, &dcb));
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.Parity, c.parity);
        EXPECT_EQ(dcb.ByteSize, c.dataBits);
        EXPECT_EQ(dcb.StopBits, c.twoStopBits ? win::TWOSTOPBITS : win::ONESTOPBIT);
        EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
        EXPECT_EQ(dcb.fDtrControl, win::DTR_CONTROL_ENABLE);
        EXPECT_EQ(dcb.fRtsControl, win::RTS_CONTROL_ENABLE);
        EXPECT_EQ(dcb.fOutX, 0u);
        EXPECT_EQ(dcb.fInX, 0u);
        EXPECT_EQ(dcb.XonChar, 0x11);
        EXPECT_EQ(dcb.XoffChar, 0x13);
        EXPECT_EQ(dcb.XonLim, 100);
        EXPECT_EQ(dcb.XoffLim, 100);
        EXPECT_EQ(dcb.fBinary, 1u);
        // DcbToTermios shows how the DCB's data bits and parity map onto the line: CS7 or CS8,
        // PARENB for any parity, PARODD for odd, CMSPAR for space.
        termios mapped{};
        ASSERT_TRUE(win::DcbToTermios(dcb, mapped));
        EXPECT_EQ(mapped.c_cflag & CSIZE, c.dataBits == 7 ? CS7 : CS8);
        EXPECT_EQ((mapped.c_cflag & PARENB) != 0, c.parity != win::NOPARITY);
        EXPECT_EQ((mapped.c_cflag & PARODD) != 0, c.parity == win::ODDPARITY);
        EXPECT_EQ((mapped.c_cflag & CMSPAR) != 0, c.parity == win::SPACEPARITY);

        // Reads and writes allow 3000 ms plus 1 ms per byte. For example, a 10-byte read may wait
        // up to 3010 ms.
        win::COMMTIMEOUTS t;
        ASSERT_TRUE(win::GetCommTimeouts(h, &t));
        EXPECT_EQ(t.ReadIntervalTimeout, 0u);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 1u);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 3000u);
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 1u);
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 3000u);
        EXPECT_TRUE(CommCloseHandle(h));
    }
}

// A port mapped to a path that does not exist and a port that is already held both give the same
// open box. The mapping is removed at once so later tests see COM16 unmapped.
TEST_F(CommPortTest, MissingOrBusyPortGivesTheOpenBox) {
    const std::string open = "端口错误|打开端口错误: 该端口不可用或正在被其它程序使用";
    win::MapComPort(16, "/nonexistent/zeb2000-port");
    EXPECT_EQ(OpenCommPort("COM16", "9600,N,8,1", 0), win::INVALID_HANDLE_VALUE);
    win::MapComPort(16, "");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{open});

    zebtest::PtyPair pty;
    const win::HANDLE held = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    ASSERT_NE(held, win::INVALID_HANDLE_VALUE);
    dialogs.clear();
    EXPECT_EQ(OpenCommPort(pty.comName(), "9600,N,8,1", 0), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{open});
    CommCloseHandle(held);
}

// Each refused text gives the set-up box: an unknown parity letter, a non-list, an empty text,
// nine data bits and an oversized baud rate. The handle count returning to its earlier value shows
// the port opened for the attempt was closed again; the final good open on the same terminal
// confirms it is free.
TEST_F(CommPortTest, RefusedSettingsGiveTheSetUpBoxAndReleaseThePort) {
    zebtest::PtyPair pty;
    const std::string setUp =
        "端口错误|设置端口错误，请确认设置参数是否正确，否则该端口可能已损坏或不是标准异步串行口";
    const std::size_t handles = win::OpenHandleCount();
    for (const char* text : {"9600,Q,8,1", "abc", "", "9600,N,9,1", "12345678,N,8,1"}) {
        SCOPED_TRACE(text);
        dialogs.clear();
        EXPECT_EQ(OpenCommPort(pty.comName(), text, 0), win::INVALID_HANDLE_VALUE);
        EXPECT_EQ(boxTexts(), std::vector<std::string>{setUp});
        EXPECT_EQ(win::OpenHandleCount(), handles);
    }
    const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    EXPECT_NE(h, win::INVALID_HANDLE_VALUE);
    CommCloseHandle(h);
}

TEST_F(CommPortTest, DialConnectsAndHoldsTheLine) {
    zebtest::PtyPair pty;
    ModemSim sim(pty.deviceFd());
    const win::HANDLE h = dial(pty, "123");
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(sim.received(), SetupLines + "ATDT123\r\n");
    EXPECT_TRUE(statusSeen("连接MODEM成功！"));
    EXPECT_TRUE(host.linked.load());
    EXPECT_EQ(host.commHandle(), h); // recorded by the port routine itself
    EXPECT_TRUE(host.hangUpEnabled);
    EXPECT_FALSE(host.modemControlsEnabled);
    // The first panel entry shows the wait panel; panelVisible false means it was hidden again by
    // the end.
    ASSERT_FALSE(host.panel.empty());
    EXPECT_EQ(host.panel.front(), std::make_pair(std::string("正在连接MODEM，请稍候..."), true));
    EXPECT_FALSE(host.panelVisible);
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(sim.dialled(), std::vector<std::string>{"123"});

    // The held line is reused whatever the arguments, and nothing is sent.
    EXPECT_EQ(OpenCommPort("COM9", "not,a,setting", 0), h);
    EXPECT_EQ(OpenCommPort(pty.comName(), "19200,E,7,1", 0), h);
    EXPECT_EQ(sim.received(), SetupLines + "ATDT123\r\n");

    // The device's bytes are carried once connected (an operation purges
    // first: the rest of the modem's CONNECT line may still be waiting).
    sim.setDataHandler([](const std::string& in) { return "re:" + in; });
    CommPurgeComm(h, win::PURGE_TXCLEAR | win::PURGE_RXCLEAR);
    win::DWORD n = 0;
    ASSERT_TRUE(CommWriteFile(h, "ping", 4, &n, nullptr));
    char buffer[16] = {};
    std::string answer;
    ASSERT_TRUE(waitUntil([&] {
        // PortReadWaiting returns what is waiting now, possibly only part of it. Pieces are
        // gathered until the 7 bytes of "re:" plus "ping" are in.
        const int got = PortReadWaiting(h, buffer, sizeof buffer);
        if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
        return answer.size() >= 7;
    }));
    EXPECT_EQ(answer, "re:ping");
}

TEST_F(CommPortTest, DialVariantsThatConnect) {
    struct Case {
        const char* name;
        ModemSim::Options options;
        bool carrierProbe;
    };
    ModemSim::Options lower;
    lower.lowerCase = true;
    ModemSim::Options delayed;
    delayed.connectDelay = 150ms; // answered during a later dial step
    ModemSim::Options carrierOnly;
    carrierOnly.announceConnect = false;
    const Case cases[] = {
        {"lower-case ok and connect", lower, false},
        {"connect after a delay", delayed, false},
        {"carrier before any CONNECT text", carrierOnly, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zebtest::PtyPair pty;
        ModemSim sim(pty.deviceFd(), c.options);
        // Without CONNECT text, only the probed carrier can show the dial has succeeded.
        if (c.carrierProbe) carrierFrom(sim);
        host.linked = false;
        const win::HANDLE h = dial(pty, "5551234");
        ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
        EXPECT_TRUE(host.linked.load());
        EXPECT_TRUE(statusSeen("连接MODEM成功！"));
        EXPECT_EQ(sim.received(), SetupLines + "ATDT5551234\r\n");
        CommCloseHandle(h);
        // Cleared for each case: the next dial must not find a held line, and the probe refers to
        // this case's sim, which is destroyed at the end of the iteration.
        host.linked = false;
        SetModemLineProbe(nullptr);
    }
}

TEST_F(CommPortTest, ModemThatNeverConnectsFailsTheDial) {
    ModemSim::Options noCarrier;
    noCarrier.neverConnect = true;
    ModemSim::Options silent;
    silent.silent = true;
    for (const auto& options : {noCarrier, silent}) {
        SCOPED_TRACE(options.silent ? "silent" : "NO CARRIER");
        zebtest::PtyPair pty;
        ModemSim sim(pty.deviceFd(), options);
        dialogs.clear();
        // The wait counters are reset so the duration check below counts this case's dial only.
        fast->reset();
        EXPECT_EQ(dial(pty, "123"), win::INVALID_HANDLE_VALUE);
        // After the failed dial, "+++ATH" follows the dial command on the line.
        EXPECT_EQ(sim.received(), SetupLines + "ATDT123\r\n+++ATH\r\n");
        EXPECT_EQ(boxTexts(), std::vector<std::string>{"远程连接错误|无法通过号码123进行远程连接！"});
        EXPECT_TRUE(statusSeen("连接MODEM失败！"));
        EXPECT_FALSE(host.linked.load());
        EXPECT_FALSE(host.hangUpEnabled);
        EXPECT_FALSE(host.panelVisible);
        // Five dial steps of 8 s, then 500 ms before raising DTR again, all
        // of them dispatching waits.
        EXPECT_GE(fast->delayMs(), 5u * 8000u + 500u);
        // None of the waits is a plain sleep; the check below shows the port released as well.
        EXPECT_EQ(fast->sleepCalls(), 0u);
        EXPECT_TRUE(pty.waitPortClosed(2000ms));
    }
}

// Numbers with line breaks, a semicolon, a plus sign, a control byte, or nothing but blanks are
// rejected before any byte reaches the modem, including the set-up lines.
TEST_F(CommPortTest, NumberWithOtherThanDialCharactersSendsNothing) {
    const std::string numbers[] = {"123\r\nATH", "123\rATZ", "12;3", "123\n", "", "   ", "12\x01", "0755+1"};
    for (const std::string& number : numbers) {
        SCOPED_TRACE(number);
        zebtest::PtyPair pty;
        ModemSim sim(pty.deviceFd());
        dialogs.clear();
        EXPECT_EQ(dial(pty, number), win::INVALID_HANDLE_VALUE);
        EXPECT_EQ(boxTexts(),
                  std::vector<std::string>{"远程连接错误|无法通过号码" + number + "进行远程连接！"});
        EXPECT_TRUE(statusSeen("连接MODEM失败！"));
        EXPECT_TRUE(pty.waitPortClosed(2000ms));
        EXPECT_FALSE(host.linked.load());
        EXPECT_EQ(sim.received(), "");
    }
    // Digits, spaces, hyphens, commas, "*", "#", "!", "@" and the letters W, P and T in either
    // case are accepted.
    EXPECT_TRUE(IsDialNumber("0755-8888 1234,,*#W P T!@"));
    EXPECT_TRUE(IsDialNumber("9w123p4t5"));
    EXPECT_EQ(ModemDial(win::INVALID_HANDLE_VALUE, "123", 1), -1);
}

TEST_F(CommPortTest, HangUpEscapesThenHangsUp) {
    zebtest::PtyPair pty;
    ModemSim sim(pty.deviceFd());
    carrierFrom(sim);
    const win::HANDLE h = dial(pty, "123");
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    ASSERT_TRUE(sim.carrier());
    // The record is cleared so only the hang-up's bytes are compared.
    sim.clearRecord();
    // The carrier stays up through the DTR drop (a pseudo-terminal has no
    // DTR), so the modem is escaped to command mode and told to hang up.
    EXPECT_EQ(ModemHangUp(h, 2), 0);
    // The line carries "+++" and then "+++ATH0" with its line ending, which run together as
    // "++++++ATH0"; the simulator parses them as the two commands below.
    EXPECT_EQ(sim.received(), "++++++ATH0\r\n");
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"+++", "+++ATH0"}));
    EXPECT_FALSE(sim.carrier());
    EXPECT_TRUE(CommCloseHandle(h));
    host.linked = false;
}

// Three outcomes: 0 when the carrier is already gone, -2 when the modem never answers, and -1 for
// an unusable handle.
TEST_F(CommPortTest, HangUpResults) {
    zebtest::PtyPair pty;
    {
        // No carrier once DTR dropped: nothing needs sending.
        ModemSim sim(pty.deviceFd());
        const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
        EXPECT_EQ(ModemHangUp(h, 2), 0);
        EXPECT_EQ(sim.received(), "");
        CommCloseHandle(h);
    }
    {
        // A carrier that never drops and a modem that never answers.
        ModemSim::Options silent;
        silent.silent = true;
        ModemSim sim(pty.deviceFd(), silent);
        SetModemLineProbe([](win::HANDLE, win::DWORD s) { return s | win::MS_RLSD_ON; });
        const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
        // With the carrier forced on, the check gives 0. With the silent modem, only the two
        // escapes go out and ATH0 never follows; the result is -2.
        EXPECT_EQ(ModemCarrierCheck(h), 0);
        EXPECT_EQ(ModemHangUp(h, 2), -2);
        EXPECT_EQ(sim.received(), "++++++");
        CommCloseHandle(h);
        SetModemLineProbe(nullptr);
    }
    EXPECT_EQ(ModemHangUp(win::INVALID_HANDLE_VALUE, 2), -1);
    EXPECT_EQ(ModemCarrierCheck(win::INVALID_HANDLE_VALUE), -1);
}

TEST_F(CommPortTest, CommandLengthAndAnswers) {
    shortenWaits(10);
    zebtest::PtyPair pty;
    // Exactly 40 characters: this length is accepted, and one more character is refused with -2
    // before anything is sent.
    const std::string forty = "AT" + std::string(38, 'Z');
    // An echoing modem sends the whole line back before its "OK": the answer
    // is still seen, whatever the command's length.
    for (const bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "echo on" : "echo off");
        ModemSim::Options options;
        options.echo = echo;
        ModemSim sim(pty.deviceFd(), options);
        const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
        EXPECT_EQ(ModemSendCommand(h, forty + "Z", 1), -2);
        EXPECT_EQ(sim.received(), "");
        EXPECT_EQ(ModemSendCommand(h, forty, 1), 0);
        EXPECT_EQ(ModemSendCommand(h, "ATZ", 1), 0);
        EXPECT_EQ(sim.received(), forty + "\r\nATZ\r\n");
        // Both a zero handle and INVALID_HANDLE_VALUE give -1.
        EXPECT_EQ(ModemSendCommand(0, "ATZ", 1), -1);
        EXPECT_EQ(ModemSendCommand(win::INVALID_HANDLE_VALUE, "ATZ", 1), -1);
        CommCloseHandle(h);
    }
    {
        ModemSim::Options lower;
        lower.lowerCase = true;
        ModemSim sim(pty.deviceFd(), lower);
        const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
        EXPECT_EQ(ModemSendCommand(h, "ATZ", 1), 0);
        CommCloseHandle(h);
    }
    {
        ModemSim::Options silent;
        silent.silent = true;
        ModemSim sim(pty.deviceFd(), silent);
        const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
        // The counters are reset here so that only this command's waits are compared. With a try
        // count of 2 the command is sent twice, and each try takes three 500 ms waits: 6 waits and
        // 3000 ms in all.
        fast->reset();
        EXPECT_EQ(ModemSendCommand(h, "ATZ", 2), -2);
        EXPECT_EQ(waitsAsked(), Asked(6, 3000)) << "three steps of 500 ms per try";
        EXPECT_EQ(sleepsAsked(), Asked(0, 0)) << "none of them a plain sleep";
        EXPECT_EQ(sim.received(), "ATZ\r\nATZ\r\n");
        CommCloseHandle(h);
    }
}

TEST_F(CommPortTest, AnswerCollectorKeepsOnlyTheFirstFortyBytes) {
    // A chatty modem: its "OK" comes after 45 bytes of noise and is not
    // collected any more; one within the first 40 bytes is.
    struct Case {
        std::string answer;
        int result;
    };
    shortenWaits(10);
    // In the first case "OK" begins at byte 46, beyond the 40 kept, so the result is -2. In the
    // second it occupies bytes 31 and 32, inside the 40, so the result is 0. The third case has
    // 600 bytes and no "OK" at all.
    const Case cases[] = {{std::string(45, 'x') + "OK\r\n", -2},
                          {std::string(30, 'x') + "OK\r\n", 0},
                          {std::string(600, 'y'), -2}};
    zebtest::PtyPair pty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.size());
        const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
        // Stands in for the modem: it waits for the ATI line, then answers. It is joined before
        // the port is closed.
        std::thread modem([&] {
            if (pty.readUntil("\r\n", 5000ms) == "ATI\r\n") pty.write(c.answer);
        });
        EXPECT_EQ(ModemSendCommand(h, "ATI", 1), c.result);
        modem.join();
        CommCloseHandle(h);
        // Clears whatever is left on the terminal so the next case's readUntil sees only its own
        // ATI line.
        pty.drain();
    }
}

TEST_F(CommPortTest, PortReadWaitingAndWriteBytes) {
    zebtest::PtyPair pty;
    const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    char buffer[32];
    EXPECT_EQ(PortReadWaiting(h, buffer, 20), 0);
    ASSERT_TRUE(pty.write("0123456789ABCDEFGHIJKLMNO"));
    // The test waits until all 25 bytes are queued, so the first read is sure to fill its 20-byte
    // limit and the second gets the remaining 5.
    ASSERT_TRUE(waitUntil([&] { return inQueue(h) == 25; }));
    EXPECT_EQ(PortReadWaiting(h, buffer, 20), 20);
    EXPECT_EQ(std::string(buffer, 20), "0123456789ABCDEFGHIJ");
    EXPECT_EQ(PortReadWaiting(h, buffer, 20), 5);
    EXPECT_EQ(PortReadWaiting(win::INVALID_HANDLE_VALUE, buffer, 20), -1);

    // PortWriteBytes gives 1 when every byte went out and 0 otherwise, including for an invalid
    // handle.
    EXPECT_EQ(PortWriteBytes(h, "frame", 5), 1);
    EXPECT_EQ(pty.readExactly(5, 2000ms), "frame");
    EXPECT_EQ(PortWriteBytes(win::INVALID_HANDLE_VALUE, "frame", 5), 0);

    // Nobody drains the device end: the write ends by time-out part-way and
    // counts as failed.
    const win::COMMTIMEOUTS quick{0, 0, 0, 0, 50};
    ASSERT_TRUE(CommSetCommTimeouts(h, &quick));
    const std::string flood(1 << 20, 'f');
    EXPECT_EQ(PortWriteBytes(h, flood.data(), static_cast<int>(flood.size())), 0);
    CommCloseHandle(h);
}

TEST_F(CommPortTest, NetworkLinkServesOpenCommPort) {
    zebtest::LoopbackPeer peer;
    NetFramed = 0;
    const win::SOCKET s = NetPortConnect(peer.address());
    ASSERT_NE(s, win::INVALID_SOCKET);
    ASSERT_TRUE(peer.accept(2000ms));
    host.setCommHandle(s);
    NetConnected = 1;

    // While the link is connected, every port name gives the socket. The settings land in the
    // shadow DCB, timeouts and event mask, and nothing is sent to the peer.
    for (const char* port : {"COM1", "COM7", "COM16"})
        EXPECT_EQ(OpenCommPort(port, "19200,E,7,1", 0), s);
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(NetShadowEventMask, win::EV_RXCHAR);
    EXPECT_EQ(NetShadowDcb.BaudRate, 19200u);
    EXPECT_EQ(NetShadowDcb.XonLim, 100);
    EXPECT_EQ(NetShadowTimeouts.ReadTotalTimeoutConstant, 3000u);
    EXPECT_EQ(peer.readAvailable(50ms), "");

    // Nothing waiting: 0 at once, without the waiting passes of a read.
    fast->reset();
    char buffer[20];
    EXPECT_EQ(PortReadWaiting(s, buffer, 20), 0);
    EXPECT_EQ(fast->sleepCalls(), 0u);
    // On the socket the carrier check gives -2. Closing the handle returns true, yet the socket
    // still carries a later write to the peer.
    EXPECT_EQ(ModemCarrierCheck(s), -2);
    EXPECT_TRUE(CommCloseHandle(s));
    EXPECT_EQ(PortWriteBytes(s, "abc", 3), 1);
    EXPECT_EQ(peer.readExactly(3, 2000ms), "abc");

    // While the terminal reads the link, the socket is its own: every other
    // opener gets the busy-port box, as on a serial port.
    NetLinkHeld = 1;
    EXPECT_EQ(OpenCommPort("COM1", "9600,N,8,1", 0), win::INVALID_HANDLE_VALUE);
    // Cleared before the assertions so that a failing ASSERT cannot leave the link held for later
    // tests; the fixture does not reset this flag.
    NetLinkHeld = 0;
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.last().text, "打开端口错误: 该端口不可用或正在被其它程序使用");
    EXPECT_EQ(dialogs.last().caption, "端口错误");
    EXPECT_EQ(OpenCommPort("COM1", "9600,N,8,1", 0), s);
}

// A failed open sets LastOsError on this thread, while a freshly started thread still reads 0.
// This shows each thread keeps its own value.
TEST_F(CommPortTest, LastOsErrorIsPerThread) {
    win::MapComPort(16, "/nonexistent/zeb2000-port");
    EXPECT_EQ(CommCreateFile("\\\\.\\COM16", win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0),
              win::INVALID_HANDLE_VALUE);
    // Unmapped right after the attempt so COM16 is back to its default for other tests.
    win::MapComPort(16, "");
    EXPECT_NE(LastOsError(), 0u);
    win::DWORD other = 99;
    std::thread([&] { other = LastOsError(); }).join();
    EXPECT_EQ(other, 0u);
}
