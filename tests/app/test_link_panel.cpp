// The link controls of the driver-library page on a real main window, with a
// loopback peer as the network serial port and a pseudo-terminal modem.
#include "app/LinkPanel.h"

#include "app/DllTerminal.h"
#include "app/DllTestMain.h"
#include "app/PortSet.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "devices/DVEquipment.h"
#include "sim/TildeSim.h"
#include "support/BlankPages.h"
#include "support/FastSleep.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogs.h"
#include "support/Ser2net.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include "support/QtApp.h"
#include "support/ScopedGlobal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Contrast ratio (1 to 21) between the darkest and the lightest pixel of a
// widget as drawn: how well its text stands out from its background.
double drawnContrast(QWidget* w) {
    // Needs a shown widget: grab() paints the widget as it currently looks, so the contrast
    // reflects its present palette and enabled state.
    const QImage image = w->grab().toImage();
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            // The sRGB channel linearisation of the WCAG relative-luminance formula; the weighted
            // sum on the next line gives luminance from 0 (black) to 1 (white).
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    // lo starts at 1 and hi at 0, so the first pixel sets both. If the image is 8 pixels or fewer
    // in either direction the loop never runs and the result is 0.05 / 1.05, about 0.05, which
    // fails any readable threshold.
    double lo = 1, hi = 0;
    // Inside the frame only: the text and the field behind it.
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x) {
            const double l = luminance(image.pixel(x, y));
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    // WCAG contrast ratio: black text on white gives (1 + 0.05) / (0 + 0.05) = 21, and equal
    // shades give 1; the tests ask for at least 4.5.
    return (hi + 0.05) / (lo + 0.05);
}

class LinkPanelTest : public ::testing::Test {
protected:
    // The panel is given the main window as its Qt parent, so deleting main also deletes the
    // panel; `panel` is never deleted on its own.
    LinkPanelTest() {
        ensureQtApp();
        zebtest::RegisterBlankPages();
        main = std::make_unique<TMainForm>();
        panel = new LinkPanel(*main, main.get());
    }
    // NetConnected, NetFramed, CommBusy and Terminal are globals shared by every test, so each one
    // is put back here. The socket is closed through main->CommHandle while main still exists,
    // because the destructor body runs before the members are destroyed.
    ~LinkPanelTest() override {
        if (Terminal) {
            if (Terminal->Running()) Terminal->EndBtnClick();
            delete Terminal;
        }
        if (NetConnected) {
            NetConnected = 0;
            NetPortClose(main->CommHandle);
        }
        NetFramed = 1;
        CommBusy = 0;
    }
    // Button 1 of the style group selects raw TCP and clears NetFramed; the default framed mode is
    // refused on connect (see ConnectFailures).
    void chooseRawTcp() {
        panel->IPCheck->click();
        panel->StyleSelectGroup->button(1)->click();
        ASSERT_EQ(NetFramed, 0);
    }
    // Button4 connects; a successful connect must both set NetConnected and be accepted by the
    // peer within two seconds.
    void connectTo(zebtest::LoopbackPeer& peer) {
        chooseRawTcp();
        panel->IPAddress->setText(QString::fromStdString(peer.address()));
        panel->Button4->click();
        ASSERT_EQ(NetConnected, 1);
        ASSERT_TRUE(peer.accept(2000ms));
    }
    std::string status() const { return main->StatusText().toStdString(); }

    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> main;
    LinkPanel* panel = nullptr;
};

TEST_F(LinkPanelTest, StartsAsStored) {
    EXPECT_EQ(panel->LinkPages->tabText(0), "MODEM");
    EXPECT_EQ(panel->LinkPages->tabText(1), "TCP/IP");
    EXPECT_FALSE(panel->TelNo->isEnabled());
    EXPECT_TRUE(panel->ModemLinkCheck->isEnabled());
    EXPECT_FALSE(panel->HangUpBtn->isEnabled());
    EXPECT_FALSE(panel->IPAddress->isEnabled());
    // A disabled address field is painted on a fixed grey base of 0xC0C0C0; the tests compare
    // against that colour to tell whether the field has been unlocked.
    EXPECT_EQ(panel->IPAddress->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_FALSE(panel->Button4->isEnabled());
    EXPECT_FALSE(panel->Button5->isEnabled());
    EXPECT_EQ(panel->StyleIndex(), 0);
    EXPECT_FALSE(panel->StyleSelect->isEnabled()) << "enabled only while IPCheck is ticked";
    panel->IPCheck->click();
    EXPECT_TRUE(panel->StyleSelect->isEnabled());
    panel->IPCheck->click();
    EXPECT_FALSE(panel->StyleSelect->isEnabled());
    EXPECT_EQ(panel->StyleSelectGroup->button(0)->text(), "GIZ端口");
    EXPECT_EQ(panel->StyleSelectGroup->button(1)->text(), "网络端口");
}

TEST_F(LinkPanelTest, NetworkTickEnablesTheAddressAndExcludesTheModem) {
    // A dummy handle, so the test can see that ticking the network box in either direction clears
    // the main window's channel.
    main->CommHandle = 1234;
    panel->IPCheck->click();
    EXPECT_TRUE(panel->IPAddress->isEnabled());
    EXPECT_NE(panel->IPAddress->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_TRUE(panel->Button4->isEnabled());
    EXPECT_TRUE(panel->StyleSelect->isEnabled());
    EXPECT_FALSE(panel->ModemLinkCheck->isEnabled());
    EXPECT_EQ(main->CommHandle, 0);

    main->CommHandle = 1234;
    panel->IPCheck->click();
    EXPECT_FALSE(panel->IPAddress->isEnabled());
    EXPECT_EQ(panel->IPAddress->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_FALSE(panel->Button4->isEnabled());
    EXPECT_FALSE(panel->StyleSelect->isEnabled());
    EXPECT_TRUE(panel->ModemLinkCheck->isEnabled());
    EXPECT_EQ(main->CommHandle, 0);
}

// While connected the box is disabled, and still shows which converter the
// tool talks to in a readable colour on its grey.
TEST_F(LinkPanelTest, TheDisabledConnectionTextStaysReadable) {
    zebtest::LoopbackPeer peer;
    connectTo(peer);
    ASSERT_FALSE(panel->IPAddress->isEnabled());
    // The panel on its own, as large as it sits on the page.
    panel->setParent(nullptr);
    panel->resize(420, 160);
    panel->LinkPages->setCurrentIndex(1);
    panel->show();
    // Waits until layout has given the field a real height, so drawnContrast's 4-pixel margins
    // leave text pixels to measure.
    ASSERT_TRUE(waitUntil([&] { return panel->IPAddress->isVisible() && panel->IPAddress->height() > 12; }));
    EXPECT_EQ(panel->IPAddress->palette().color(QPalette::Disabled, QPalette::Base),
              QColor(0xC0, 0xC0, 0xC0));
    EXPECT_GE(drawnContrast(panel->IPAddress), 4.5);
    // After disconnecting, the field is enabled again, and the enabled text must be readable too.
    panel->Button5->click();
    EXPECT_TRUE(panel->IPAddress->isEnabled());
    EXPECT_GE(drawnContrast(panel->IPAddress), 4.5);
    panel->setParent(main.get());
}

TEST_F(LinkPanelTest, ModemTickEnablesTheNumberAndExcludesTheNetwork) {
    panel->ModemLinkCheck->click();
    EXPECT_TRUE(panel->TelNo->isEnabled());
    EXPECT_FALSE(panel->IPCheck->isEnabled());
    // The port routine reads the tick and the number through the main window, not through the
    // panel.
    EXPECT_TRUE(main->modemLinkChecked()) << "the port routine sees the tick through the main window";
    panel->TelNo->setText("5551234");
    EXPECT_EQ(main->telNo(), "5551234");
    panel->ModemLinkCheck->click();
    EXPECT_FALSE(panel->TelNo->isEnabled());
    EXPECT_TRUE(panel->IPCheck->isEnabled());
    EXPECT_FALSE(main->modemLinkChecked());
}

TEST_F(LinkPanelTest, ConnectsToTheConverterAndDisconnects) {
    zebtest::LoopbackPeer peer;
    connectTo(peer);
    EXPECT_EQ(status(), "成功连接服务器！");
    EXPECT_FALSE(main->SvrConnect->isVisible());
    EXPECT_NE(main->CommHandle, 0);
    EXPECT_FALSE(panel->Button4->isEnabled());
    EXPECT_TRUE(panel->Button5->isEnabled());
    EXPECT_FALSE(panel->IPCheck->isEnabled());
    EXPECT_FALSE(panel->IPAddress->isEnabled());
    EXPECT_FALSE(panel->StyleSelect->isEnabled());
    EXPECT_FALSE(main->CommPortBox->isEnabled());
    EXPECT_FALSE(main->PortCfgBtn->isEnabled());
    EXPECT_FALSE(main->CurrCfg->isEnabled());

    // An operation while connected goes through the socket, which outlives it.
    {
        CommBracket bracket(*main);
        ASSERT_TRUE(bracket.Begin(nullptr, nullptr));
        // While connected, opening a port by name returns the connection's socket, so the write
        // below reaches the peer.
        const win::HANDLE h = OpenCommPort("COM1", "9600,N,8,1", 0);
        EXPECT_EQ(h, main->CommHandle);
        win::DWORD n = 0;
        ASSERT_TRUE(CommWriteFile(h, "~21", 3, &n, nullptr));
        EXPECT_EQ(peer.readExactly(3, 1000ms), "~21");
        peer.write("~00\r");
        char answer[4] = {};
        ASSERT_TRUE(CommReadFile(h, answer, 4, &n, nullptr));
        EXPECT_EQ(std::string(answer, n), "~00\r");
    }
    // Ending the bracket must not close the socket: the peer sees no end of stream within 50 ms.
    EXPECT_FALSE(peer.waitEof(50ms));

    // Button5 disconnects: the peer sees end of stream and every control locked on connect is
    // enabled again.
    panel->Button5->click();
    EXPECT_EQ(NetConnected, 0);
    EXPECT_TRUE(peer.waitEof(2000ms));
    EXPECT_EQ(main->CommHandle, 0);
    EXPECT_TRUE(panel->Button4->isEnabled());
    EXPECT_FALSE(panel->Button5->isEnabled());
    EXPECT_TRUE(panel->IPCheck->isEnabled());
    EXPECT_TRUE(panel->IPAddress->isEnabled());
    EXPECT_TRUE(panel->StyleSelect->isEnabled());
    EXPECT_TRUE(main->CommPortBox->isEnabled());
    EXPECT_TRUE(main->PortCfgBtn->isEnabled());
    EXPECT_TRUE(main->CurrCfg->isEnabled());
}

// A "~" device whose one operation is a plain exchange (CID2 0x4F).
class LinkProbe final : public DVEquipment {
public:
    // Probe succeeds only when the reply to command 0x4F is accepted, leaving the reply's data in
    // Info().
    bool Probe() { return Exchange(0x4F); }
};

TEST_F(LinkPanelTest, DeviceOperationThroughARealConverter) {
    // ser2net bridges the pseudo-terminal to a TCP port, standing between the tool's socket and
    // the simulated device.
    if (!zebtest::Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";
    zebtest::PtyPair pty;
    sim::TildeSim device(pty.deviceFd());
    device.on(0x4F, [](const sim::TildeSim::Request&) { return sim::TildeSim::Reply::Ok({0x12, 0x34}); });
    device.start();
    zebtest::Ser2net converter(pty.portPath());
    ASSERT_TRUE(converter.ready()) << "ser2net did not listen";

    chooseRawTcp();
    panel->IPAddress->setText(QString::fromStdString(converter.address()));
    panel->Button4->click();
    ASSERT_EQ(NetConnected, 1);
    EXPECT_EQ(status(), "成功连接服务器！");

    // The port box names no real port: the operation goes through the socket.
    main->CommPortBox->setCurrentText("COM16");
    main->UnitNoBox->setValue(1);
    LinkProbe probe;
    // Two operations, each in its own bracket. The device counts exactly two requests, so both
    // went over the one socket and the bracket ending between them did not drop it.
    for (int round = 0; round < 2; ++round) {
        CommBracket bracket(*main);
        ASSERT_TRUE(bracket.Begin(nullptr, &probe));
        EXPECT_EQ(probe.GetPort(), main->CommHandle);
        ASSERT_TRUE(probe.Probe()) << probe.GetErrorText();
        EXPECT_EQ(probe.Info().byteAt(0), std::optional<std::uint8_t>(0x12));
        EXPECT_EQ(probe.Info().byteAt(1), std::optional<std::uint8_t>(0x34));
    }
    EXPECT_EQ(device.requestCount(), 2u) << "the socket outlives each operation";
    EXPECT_TRUE(dialogs.boxes().empty());

    panel->Button5->click();
    EXPECT_EQ(NetConnected, 0);
    device.stop();
}

TEST_F(LinkPanelTest, ConnectFailures) {
    zebtest::LoopbackPeer peer;
    // The default framed mode is refused before anything reaches the peer.
    panel->IPCheck->click();
    panel->IPAddress->setText(QString::fromStdString(peer.address()));
    panel->Button4->click();
    EXPECT_TRUE(dialogs.sawBox("暂不支持的采集方式！"));
    EXPECT_EQ(status(), "连接服务器失败！");
    EXPECT_EQ(NetConnected, 0);
    EXPECT_FALSE(peer.accept(100ms));
    EXPECT_TRUE(panel->Button4->isEnabled()) << "nothing is locked";
    EXPECT_FALSE(main->SvrConnect->isVisible());

    dialogs.clear();
    panel->StyleSelectGroup->button(1)->click();
    // A bare host, unlike the full address peer.address() supplies, is refused with a parameter
    // error box before any connection is made.
    panel->IPAddress->setText("127.0.0.1");
    panel->Button4->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.last().caption, "参数错误");
    EXPECT_EQ(status(), "连接服务器失败！");
    EXPECT_EQ(NetConnected, 0);
}

TEST_F(LinkPanelTest, AConnectThatNeverCompletesIsGivenUpAfterTenSeconds) {
    // A listener whose connections never complete, so the connect can only end by running out of
    // time.
    zebtest::FullListener silent;
    chooseRawTcp();
    panel->IPAddress->setText(QString::fromStdString(silent.address()));
    const std::size_t handles = win::OpenHandleCount();
    // FastSleep records the delays asked for instead of living them. The connect must wait at
    // least NetConnectLimitMs but give up within 100 ms of it, and must do its waiting by
    // dispatching events: no sleep calls.
    zebtest::FastSleep fast; // the ten seconds are counted as asked, not lived
    panel->Button4->click();
    EXPECT_GE(fast.delayMs(), NetConnectLimitMs);
    EXPECT_LT(fast.delayMs(), NetConnectLimitMs + 100);
    EXPECT_EQ(fast.sleepCalls(), 0u) << "the connect only ever waited dispatching";
    EXPECT_TRUE(dialogs.sawBox("端口连接主机失败!", std::string("网络串口")));
    EXPECT_EQ(status(), "连接服务器失败！");
    EXPECT_EQ(NetConnected, 0);
    // The handle count taken before the click comes back, so the half-open socket was released on
    // giving up.
    EXPECT_EQ(win::OpenHandleCount(), handles) << "the socket was closed";
    // The controls as they were before the click.
    EXPECT_FALSE(main->SvrConnect->isVisible());
    EXPECT_TRUE(panel->Button4->isEnabled());
    EXPECT_FALSE(panel->Button5->isEnabled());
    EXPECT_TRUE(panel->IPCheck->isEnabled());
    EXPECT_TRUE(panel->IPAddress->isEnabled());
    EXPECT_TRUE(main->CommPortBox->isEnabled());
    EXPECT_FALSE(main->ItemReset->isEnabled());
}

TEST_F(LinkPanelTest, NothingChangesWhileAnOperationHoldsTheChannel) {
    zebtest::LoopbackPeer peer;
    chooseRawTcp();
    panel->IPAddress->setText(QString::fromStdString(peer.address()));
    // CommBusy set to 1 stands for an operation holding the channel. While it is set, connecting
    // is refused, and the main window's handle must not be cleared even though IPCheck can still
    // be toggled.
    zebtest::ScopedGlobal busy(CommBusy, 1);
    main->CommHandle = 4321;

    panel->Button4->click();
    EXPECT_EQ(NetConnected, 0);
    EXPECT_FALSE(peer.accept(100ms)) << "no connection while an operation runs";
    panel->IPCheck->click();
    EXPECT_TRUE(panel->IPCheck->isChecked());
    EXPECT_TRUE(panel->Button4->isEnabled());
    EXPECT_EQ(main->CommHandle, 4321) << "the running operation keeps its handle";
    busy.Restore();

    panel->Button4->click();
    ASSERT_EQ(NetConnected, 1);
    ASSERT_TRUE(peer.accept(2000ms));
    const win::HANDLE socket = main->CommHandle;
    // Disconnecting is refused too while an operation runs: the socket and NetConnected stay, and
    // the peer sees no end of stream.
    zebtest::ScopedGlobal busyAgain(CommBusy, 1);
    panel->Button5->click();
    EXPECT_EQ(NetConnected, 1);
    EXPECT_EQ(main->CommHandle, socket);
    EXPECT_FALSE(peer.waitEof(100ms));
}

TEST_F(LinkPanelTest, ARefusedSettingsTextKeepsTheSocketForTheDisconnect) {
    zebtest::LoopbackPeer peer;
    connectTo(peer);
    const win::HANDLE socket = main->CommHandle;
    // The settings text goes to the port routine on the network link too,
    // which refuses it; the socket must stay the channel.
    main->CurrCfg->setCurrentText("9600,X,9,3");
    DVEquipment device;
    {
        CommBracket bracket(*main);
        EXPECT_FALSE(bracket.Begin(nullptr, &device));
    }
    EXPECT_TRUE(dialogs.sawBox(
        "设置端口错误，请确认设置参数是否正确，否则该端口可能已损坏或不是标准异步串行口", "端口错误"));
    EXPECT_EQ(main->CommHandle, socket);
    EXPECT_EQ(CommBusy, 0);
    panel->Button5->click();
    EXPECT_EQ(NetConnected, 0);
    EXPECT_TRUE(peer.waitEof(2000ms)) << "the converter sees the connection end";
}

TEST_F(LinkPanelTest, NothingChangesWhileALoopBracketIsHeld) {
    CommBracket bracket(*main);
    // A bracket begun with no device still holds the channel; until End, the modem tick click is
    // undone and the number field stays disabled.
    ASSERT_TRUE(bracket.Begin(nullptr, nullptr));
    panel->ModemLinkCheck->click();
    EXPECT_FALSE(panel->ModemLinkCheck->isChecked());
    EXPECT_FALSE(panel->TelNo->isEnabled());
    bracket.End();
    panel->ModemLinkCheck->click();
    EXPECT_TRUE(panel->ModemLinkCheck->isChecked());
}

TEST_F(LinkPanelTest, TheTerminalOnTheNetworkKeepsOperationsAndLinkControlsOut) {
    zebtest::LoopbackPeer peer;
    connectTo(peer);
    const win::HANDLE socket = main->CommHandle;
    // The terminal takes the connection's socket as its port. Operations are then refused as if
    // the port were in use, and disconnecting is refused so the socket is not closed under the
    // terminal.
    TerminalBtnClick(*main);
    ASSERT_TRUE(Terminal && Terminal->Running());
    EXPECT_EQ(Terminal->Port(), socket);

    CommBracket bracket(*main);
    EXPECT_FALSE(bracket.Begin(nullptr, nullptr));
    EXPECT_TRUE(dialogs.sawBox("打开端口错误: 该端口不可用或正在被其它程序使用", std::string("端口错误")));
    EXPECT_EQ(CommBusy, 0);

    panel->Button5->click();
    EXPECT_EQ(NetConnected, 1) << "the terminal's socket is not closed under it";
    EXPECT_FALSE(peer.waitEof(100ms));

    // Once the terminal ends, a bracket can begin again and the disconnect closes the socket.
    Terminal->EndBtnClick();
    EXPECT_TRUE(bracket.Begin(nullptr, nullptr));
    bracket.End();
    panel->Button5->click();
    EXPECT_EQ(NetConnected, 0);
    EXPECT_TRUE(peer.waitEof(2000ms));
}

TEST_F(LinkPanelTest, TerminalOnTheSerialPortKeepsTheLinkControlsOut) {
    zebtest::PtyPair pty;
    main->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
    TerminalBtnClick(*main);
    ASSERT_TRUE(Terminal && Terminal->Running());
    EXPECT_EQ(Terminal->CurrCfg->text().toStdString(), pty.comName() + ": 9600,N,8,1");
    // While the terminal holds the serial port, ticking the network box is undone.
    panel->IPCheck->click();
    EXPECT_FALSE(panel->IPCheck->isChecked());
    Terminal->EndBtnClick();
    panel->IPCheck->click();
    EXPECT_TRUE(panel->IPCheck->isChecked());
}

TEST_F(LinkPanelTest, ClosingTheMainWindowStopsTheTerminalFirst) {
    zebtest::PtyPair pty;
    main->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
    TerminalBtnClick(*main);
    ASSERT_TRUE(Terminal && Terminal->Running());
    // The scripted box answers Yes to the close question; closing must stop the terminal and
    // release its port.
    dialogs.answerBox(ui::IDYES);
    EXPECT_TRUE(main->FormClose());
    EXPECT_FALSE(Terminal->Running());
    EXPECT_TRUE(pty.waitPortClosed(1000ms));
}

TEST_F(LinkPanelTest, SettingsDialogEditsTheToolBar) {
    main->CurrCfg->setCurrentText("9600,E,7,1");
    main->N4Click();
    ASSERT_NE(PortCfgForm, nullptr);
    EXPECT_TRUE(PortCfgForm->isVisible());
    EXPECT_EQ(PortCfgForm->CurrCfg->text(), "9600,E,7,1");
    // Button 3 of the parity group turns E into S in the settings text; Button1 writes the
    // dialog's text back to the main window's box.
    PortCfgForm->RadioGroup3->button(3)->click();
    PortCfgForm->Button1->click();
    EXPECT_EQ(main->CurrCfg->currentText(), "9600,S,7,1");
}

TEST_F(LinkPanelTest, HangUpDropsTheHeldLineAndTheNextOperationOpensAnew) {
    zebtest::FastSleep fast(100);
    zebtest::PtyPair pty;
    // A line held as a successful dial leaves it (the dial is the port routine's).
    const win::HANDLE line = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    ASSERT_NE(line, win::INVALID_HANDLE_VALUE);
    panel->ModemLinkCheck->click();
    main->CommHandle = line;
    main->ModemLinked = true;
    main->setModemControlsEnabled(false);
    main->setHangUpEnabled(true);
    EXPECT_TRUE(panel->HangUpBtn->isEnabled());
    EXPECT_FALSE(panel->ModemLinkCheck->isEnabled());
    EXPECT_FALSE(panel->TelNo->isEnabled());
    // While a line is held, opening any name with any settings, even invalid ones, returns that
    // same line.
    EXPECT_EQ(OpenCommPort("COM16", "bad", 0), line) << "the held line is reused";

    // Not while an operation uses the line.
    zebtest::ScopedGlobal busy(CommBusy, 1);
    panel->HangUpBtn->click();
    EXPECT_TRUE(main->ModemLinked);
    EXPECT_TRUE(pty.portOpen());
    busy.Restore();

    panel->HangUpBtn->click();
    EXPECT_FALSE(main->ModemLinked);
    EXPECT_FALSE(panel->HangUpBtn->isEnabled());
    EXPECT_TRUE(panel->ModemLinkCheck->isEnabled());
    EXPECT_TRUE(panel->TelNo->isEnabled()) << "the modem tick is still set";
    EXPECT_TRUE(pty.waitPortClosed(2000ms));

    // Still ticked: the next operation opens the port anew and dials (no modem
    // answers here, so the dial fails).
    pty.drain();
    panel->TelNo->setText("5551234");
    // The modem tick is still set, so opening the port again sends AT commands; nothing answers
    // them, the dial fails with a box, and the port is closed again.
    EXPECT_EQ(OpenCommPort(pty.comName(), "9600,N,8,1", 0), win::INVALID_HANDLE_VALUE);
    EXPECT_NE(pty.readAvailable(200ms).find("AT"), std::string::npos);
    EXPECT_TRUE(dialogs.sawBox("无法通过号码5551234进行远程连接！", std::string("远程连接错误")));
    EXPECT_TRUE(pty.waitPortClosed(2000ms));

    // Unticked: opened anew without a dial.
    panel->ModemLinkCheck->click();
    pty.drain();
    // With the tick cleared, the port opens as a fresh handle with no AT command sent; the test
    // closes it itself.
    const win::HANDLE h = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    EXPECT_NE(h, line);
    EXPECT_FALSE(main->ModemLinked);
    EXPECT_EQ(pty.readAvailable(100ms), "") << "no AT command without the modem tick";
    CommCloseHandle(h);
}

} // namespace
