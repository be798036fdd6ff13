// The operation bracket on a real port with the "~" simulator: opening,
// lending, busy flag, reset item, and the guard that never ends a newer
// bracket.
#include "DeviceFixture.h"

#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "sim/ModemSim.h"
#include "support/LoopbackPeer.h"
#include "support/ScopedGlobal.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace {

using Bracket = DeviceFixture;

// BeginComm with a device clears the monitor, opens the port, and lends the form's handle and the
// UnitNoBox address (1) to the device. It also sets the busy count to 1 and enables the reset
// item. The simulator answers the 0x4F exchange. EndComm undoes all of this and drops the handle.
TEST_F(Bracket, BeginWithADeviceOpensLendsAndEndCloses) {
    CommView->show();
    const std::uint8_t bytes[] = {1, 2, 3};
    // Something is logged first so that the clearing done by BeginComm can be seen.
    CommViewLog(3, bytes, 'W');
    ASSERT_FALSE(CommView->Memo1->document()->isEmpty());

    ASSERT_TRUE(form->BeginComm(nullptr, &device));
    EXPECT_TRUE(pty.waitPortOpen(std::chrono::seconds(2)));
    EXPECT_EQ(device.GetPort(), form->CommHandle);
    EXPECT_EQ(device.GetAddress(), 1);
    EXPECT_EQ(CommBusy.load(), 1);
    EXPECT_TRUE(form->ItemReset->isEnabled());
    EXPECT_TRUE(CommView->Memo1->document()->isEmpty()) << "the monitor is cleared";
    EXPECT_TRUE(device.Probe()) << device.GetErrorText();

    EXPECT_TRUE(form->EndComm());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_TRUE(portClosed());
    EXPECT_EQ(form->CommHandle, win::INVALID_HANDLE_VALUE) << "a closed handle is not kept";
}

TEST_F(Bracket, BeginWithoutADeviceOpensNothing) {
    // Without a device the bracket still marks the program busy and enables reset, but the port
    // stays closed.
    ASSERT_TRUE(form->BeginComm(nullptr, nullptr));
    EXPECT_EQ(CommBusy.load(), 1);
    EXPECT_TRUE(form->ItemReset->isEnabled());
    EXPECT_FALSE(pty.portOpen());
    form->EndComm();
    EXPECT_EQ(CommBusy.load(), 0);
}

TEST_F(Bracket, AddressOutOfRangeFailsWithThePortClosedAgain) {
    // The test expects this unit number to be refused with error 20, leaving the bracket not held
    // and the port closed again.
    form->UnitNoBox->setValue(256);
    EXPECT_FALSE(form->BeginComm(nullptr, &device));
    EXPECT_EQ(device.GetError(), 20);
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_TRUE(portClosed());
}

TEST_F(Bracket, PortThatCannotOpenFailsWithItsMessage) {
    // COM16 maps to a path that does not exist, so opening fails and exactly one message box
    // appears. The mapping is cleared at the end so later tests do not see it.
    win::MapComPort(16, (dir.path() / "no-such-tty").string());
    form->CommPortBox->setCurrentText("COM16");
    EXPECT_FALSE(form->BeginComm(nullptr, &device));
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    win::MapComPort(16, "");
}

// The guard's destructor ends a bracket that was left open. A second End does nothing, even when
// another operation has set CommBusy to 1.
TEST_F(Bracket, GuardEndsOnceOnEveryPath) {
    {
        CommBracket bracket(*form);
        ASSERT_TRUE(bracket.Begin(nullptr, &device));
        EXPECT_TRUE(bracket.Held());
        EXPECT_TRUE(pty.waitPortOpen(std::chrono::seconds(2)));
    } // left without an explicit end
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_TRUE(portClosed());

    CommBracket bracket(*form);
    ASSERT_TRUE(bracket.Begin(nullptr, nullptr));
    bracket.End();
    EXPECT_EQ(CommBusy.load(), 0);
    zebtest::ScopedGlobal busy(CommBusy, 1); // someone else's operation
    bracket.End();
    EXPECT_EQ(CommBusy.load(), 1) << "a second end does nothing";
}

TEST_F(Bracket, ResetEndsOnlyTheCurrentBracket) {
    page->loopBtn->setChecked(true);
    CommBracket stuck(*form);
    ASSERT_TRUE(stuck.Begin(nullptr, &device));
    ASSERT_TRUE(pty.waitPortOpen(std::chrono::seconds(2)));

    // Queues Yes as the answer to the reset confirmation box.
    dialogs.answerBox(ui::IDYES);
    form->ItemReset->trigger();
    // The reset first asks for confirmation with this text and caption. After Yes it releases the
    // loops, clears the busy count, releases the bracket and closes the port.
    EXPECT_EQ(
        dialogs.last().text,
        "\r确实要复位QIRO700吗？\r\r如果QIRO700运行出现异常，用此功能\r可以重置部分标志及关闭串口等操作。\r"
        "可使程序恢复正常运行。\r如果QIRO700运行正常，请勿进行此操作!");
    EXPECT_EQ(dialogs.last().caption, "提示");
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_FALSE(stuck.Held());
    EXPECT_FALSE(page->loopBtn->isChecked()) << "loops are released first";
    EXPECT_TRUE(portClosed());

    // A newer operation begins; the stuck handler unwinds afterwards.
    CommBracket newer(*form);
    ASSERT_TRUE(newer.Begin(nullptr, &device));
    ASSERT_TRUE(pty.waitPortOpen(std::chrono::seconds(2)));
    // The stuck bracket must not end the newer one: the busy count, the held state and the open
    // port all survive it.
    stuck.End();
    EXPECT_EQ(CommBusy.load(), 1);
    EXPECT_TRUE(newer.Held());
    EXPECT_TRUE(pty.portOpen()) << "the newer operation's port stays open";
    EXPECT_TRUE(device.Probe()) << device.GetErrorText();
    newer.End();
    EXPECT_TRUE(portClosed());
}

TEST_F(Bracket, ResetLeavesAnOperationBegunWhileLoopsStop) {
    CommBracket stuck(*form);
    ASSERT_TRUE(stuck.Begin(nullptr, &device));
    CommBracket newer(*form);
    // While the reset stops the loops, the stuck operation unwinds and a new
    // one begins through the dispatched events.
    page->onStopLoops = [&] {
        stuck.End();
        ASSERT_TRUE(newer.Begin(nullptr, &device));
    };
    dialogs.answerBox(ui::IDYES);
    form->ItemResetClick();
    page->onStopLoops = nullptr;
    EXPECT_TRUE(newer.Held());
    EXPECT_EQ(CommBusy.load(), 1);
    EXPECT_TRUE(form->ItemReset->isEnabled()) << "the newer operation can still be reset";
    EXPECT_TRUE(pty.portOpen());
    EXPECT_TRUE(device.Probe()) << device.GetErrorText();
    newer.End();
    EXPECT_TRUE(portClosed());
}

TEST_F(Bracket, ResetAnsweredNoChangesNothing) {
    CommBracket bracket(*form);
    ASSERT_TRUE(bracket.Begin(nullptr, &device));
    // Answering No leaves the bracket, the busy count, the reset item and the port as they were.
    dialogs.answerBox(ui::IDNO);
    form->ItemResetClick();
    EXPECT_TRUE(bracket.Held());
    EXPECT_EQ(CommBusy.load(), 1);
    EXPECT_TRUE(form->ItemReset->isEnabled());
    EXPECT_TRUE(pty.portOpen());
}

TEST_F(Bracket, CloseWithAHeldModemLineHangsUpAndClosesIt) {
    // An echoing modem on the line instead of the "~" device: dialled, an
    // exchange through the line, then the window closes.
    sim->stop();
    ModemSim modem(pty.deviceFd());
    // The probe reports carrier (RLSD on) in the modem status once the simulated modem has caught
    // up, and otherwise passes the status through unchanged.
    SetModemLineProbe(
        [&](win::HANDLE, win::DWORD s) { return modem.carrierOnceCaughtUp() ? s | win::MS_RLSD_ON : s; });
    zebtest::FastSleep fast;
    const win::HANDLE line = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    ASSERT_NE(line, win::INVALID_HANDLE_VALUE);
    ASSERT_EQ(ModemDial(line, "123", 1), 0);
    form->CommHandle = line;
    form->ModemLinked = true;
    modem.setDataHandler([](const std::string& in) { return "re:" + in; });
    CommPurgeComm(line, win::PURGE_TXCLEAR | win::PURGE_RXCLEAR);
    ASSERT_EQ(PortWriteBytes(line, "ping", 4), 1);
    std::string answer;
    char buffer[16];
    // The loop reads until the 7 bytes of "re:ping" (3 + 4) have come, waiting at most 50 times
    // 100 ms.
    for (int step = 0; step < 50 && answer.size() < 7; ++step) {
        CommWaitForInput(line, 100);
        const int n = PortReadWaiting(line, buffer, sizeof buffer);
        if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(answer, "re:ping");

    // The record is emptied so that received() holds only what closing the window sends.
    modem.clearRecord();
    dialogs.answerBox(ui::IDYES);
    EXPECT_TRUE(form->close());
    SetModemLineProbe(nullptr);
    EXPECT_FALSE(form->ModemLinked);
    EXPECT_TRUE(portClosed());
    // The carrier stayed up after DTR dropped: the escape, then the hang-up
    // command, went out before the port was closed.
    EXPECT_EQ(modem.received(), "++++++ATH0\r\n");
    EXPECT_FALSE(modem.carrier());
    EXPECT_EQ(fast.sleepCalls(), 0u) << "every hang-up step dispatched";
}

TEST_F(Bracket, CloseWithTheNetworkLinkClosesTheSocket) {
    zebtest::LoopbackPeer peer;
    // The previous mode is saved and raw mode is chosen; the saved mode is restored at the end of
    // the test.
    const int framed = NetFramed.exchange(0); // raw mode: the only one that connects
    const win::SOCKET s = NetPortConnect(peer.address());
    ASSERT_NE(s, win::INVALID_HANDLE_VALUE) << (dialogs.count() ? dialogs.last().text : "");
    form->CommHandle = s;
    NetConnected = 1;
    ASSERT_TRUE(peer.accept(std::chrono::seconds(2)));
    // An operation on the link keeps the socket.
    ASSERT_TRUE(form->BeginComm(nullptr, nullptr));
    form->EndComm();
    EXPECT_EQ(form->CommHandle, s);

    // Closing answered No is refused and keeps the link. Answered Yes, closing clears
    // NetConnected, and the peer sees end of stream.
    dialogs.answerBox(ui::IDNO);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(NetConnected.load(), 1);
    dialogs.answerBox(ui::IDYES);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(NetConnected.load(), 0);
    EXPECT_TRUE(peer.waitEof(std::chrono::seconds(2)));
    NetFramed = framed;
}

} // namespace
