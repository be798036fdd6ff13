// A network link whose converter goes away: the main window with its link
// controls, a loopback converter with the simulated "~" device behind it, and
// the polling loop and operations that use the link.
#include "AppFixture.h"

#include "app/DllTerminal.h"
#include "app/LinkPanel.h"
#include "app/OperationBracket.h"
#include "comm/Commovl.h"
#include "devices/DVEquipment.h"
#include "sim/TildeSim.h"
#include "support/LoopbackPeer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A "~" device whose one operation is a plain exchange (CID2 0x4F).
class LinkProbeDevice final : public DVEquipment {
public:
    bool Probe() { return Exchange(0x4F); }
};

// A loopback converter: the "~" device answers on the accepted connection.
struct Converter {
    bool accept() {
        if (!peer.accept(2000ms)) return false;
        device = std::make_unique<sim::TildeSim>(peer.connectionFd());
        device->on(0x4F, [](const sim::TildeSim::Request&) {
            return sim::TildeSim::Reply::Ok({0x12, 0x34});
        });
        device->start();
        return true;
    }
    // The converter goes away: its end of the connection closes.
    void close() {
        if (device) device->stop();
        device.reset();
        peer.closeConnection();
    }
    ~Converter() {
        if (device) device->stop();
    }

    zebtest::LoopbackPeer peer;
    std::unique_ptr<sim::TildeSim> device;
};

class NetworkLoss : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        NetLinkLost = 0;
        panel = new LinkPanel(*form, form.get());
        showTestTab();
        form->Timer1->setInterval(20);
        form->UnitNoBox->setValue(1);
        // A port that is not there: whatever works below went over the link.
        form->CommPortBox->setCurrentText("COM16");
        QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                         [this](const QString& m) { statuses.push_back(m.toStdString()); });
        page->onLoopClick = [this] {
            form->RunPollingLoop(
                page->loopBtn, [this](CommBracket& b) { return b.Begin(page->loopBtn, &probe); },
                [this] {
                    ++passes;
                    form->PollRead(
                        QString::fromUtf8("正在采集量化数据..."), [this] { return probe.Probe(); }, {},
                        [this] { return QString::fromStdString(probe.GetErrorText()); });
                    if (afterPass) afterPass(passes);
                    // A loop the loss did not end would run on: ended here,
                    // so the failure shows instead of a hang.
                    if (passes == 200) page->loopBtn->click();
                });
        };
    }
    void TearDown() override {
        if (Terminal) {
            if (Terminal->Running()) Terminal->EndBtnClick();
            delete Terminal;
        }
        if (NetConnected) {
            NetConnected = 0;
            NetPortClose(form->CommHandle);
        }
        NetFramed = 1;
        NetLinkLost = 0;
        AppFixture::TearDown();
    }
    void connectTo(Converter& c) {
        if (!panel->IPCheck->isChecked()) panel->IPCheck->click();
        panel->StyleSelectGroup->button(1)->click();
        panel->IPAddress->setText(QString::fromStdString(c.peer.address()));
        panel->Button4->click();
        ASSERT_EQ(NetConnected, 1);
        ASSERT_TRUE(c.accept());
    }
    // The link controls show no connection, as after "断开服务器".
    void expectControlsDown() {
        EXPECT_TRUE(panel->Button4->isEnabled());
        EXPECT_FALSE(panel->Button5->isEnabled());
        EXPECT_TRUE(panel->IPCheck->isEnabled());
        EXPECT_TRUE(panel->IPAddress->isEnabled());
        EXPECT_TRUE(panel->StyleSelect->isEnabled());
        EXPECT_TRUE(form->CommPortBox->isEnabled());
        EXPECT_TRUE(form->CurrCfg->isEnabled());
    }
    int sawStatus(const std::string& s) const {
        return static_cast<int>(std::count(statuses.begin(), statuses.end(), s));
    }
    // One operation on the link: true when the device answered.
    bool probeOnce() {
        CommBracket bracket(*form);
        if (!bracket.Begin(nullptr, &probe)) return false;
        return probe.Probe();
    }

    LinkPanel* panel = nullptr;
    LinkProbeDevice probe;
    int passes = 0;
    std::function<void(int)> afterPass;
    std::vector<std::string> statuses;
};

} // namespace

TEST_F(NetworkLoss, AConverterClosingMidSamplingTakesTheLinkDownUntilConnectedAgain) {
    Converter first;
    connectTo(first);
    const win::HANDLE socket = form->CommHandle;
    afterPass = [&](int p) {
        if (p == 2) first.close();
    };
    page->loopBtn->click();

    // The loop reports the loss and ends by itself.
    EXPECT_FALSE(page->loopBtn->isChecked());
    EXPECT_LT(passes, 200);
    EXPECT_EQ(PollSuccessCount.load(), 2);
    EXPECT_GE(PollFailCount.load(), 1);
    ASSERT_GE(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(0).toStdString(), NetLinkLostText);
    EXPECT_EQ(sawStatus(NetLinkLostText), 1);
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(form->CurrentBracket(), 0u);

    // The link is down: socket closed, controls back to "连接服务器".
    EXPECT_EQ(NetConnected, 0);
    EXPECT_EQ(win::KindOf(socket), win::HandleKind::None);
    EXPECT_NE(form->CommHandle, socket);
    expectControlsDown();

    // The next operation says so, and takes no serial port instead.
    EXPECT_FALSE(probeOnce());
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, NetLinkDownRefusal);
    EXPECT_EQ(CommBusy, 0);

    // Connected to a new converter, the next operation works.
    Converter second;
    connectTo(second);
    EXPECT_TRUE(probeOnce()) << probe.GetErrorText();
    EXPECT_EQ(second.device->requestCount(), 1u);
    dialogs.clear();
    passes = 0;
    afterPass = [&](int p) {
        if (p == 2) QTimer::singleShot(0, page->loopBtn, [this] { page->loopBtn->click(); });
    };
    page->loopBtn->click();
    EXPECT_EQ(PollSuccessCount.load(), 2);
    EXPECT_EQ(PollFailCount.load(), 0);
    EXPECT_EQ(NetConnected, 1);
    EXPECT_TRUE(dialogs.boxes().empty());
}

// A converter that went while nothing used the link is found gone by the
// next operation, which says so; choosing the link again (unticking the
// network box) gives the serial port back.
TEST_F(NetworkLoss, ALinkThatWentWhileIdleIsReportedByTheNextOperation) {
    Converter first;
    connectTo(first);
    first.close();
    // The close has reached the tool's end before anything looks.
    {
        const win::DescriptorHold hold = win::HoldDescriptor(form->CommHandle);
        ASSERT_TRUE(hold);
        pollfd p{hold.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
    }

    EXPECT_FALSE(probeOnce());
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, NetLinkDownRefusal);
    EXPECT_EQ(NetConnected, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(sawStatus(NetLinkLostText), 1);
    expectControlsDown();

    // The engineer turns to the serial port: the refusal is over (the port
    // box names a port that is not there, so the port routine says that).
    panel->IPCheck->click();
    EXPECT_EQ(NetLinkLost, 0);
    dialogs.clear();
    EXPECT_FALSE(probeOnce());
    ASSERT_FALSE(dialogs.boxes().empty());
    EXPECT_NE(dialogs.boxes()[0].text, NetLinkDownRefusal);
}

// The loss met on a worker (the terminal's reader) reaches the window on its
// own thread: the reader touches no widget.
TEST_F(NetworkLoss, ALossMetByTheTerminalReaderIsHandedToTheWindow) {
    Converter first;
    connectTo(first);
    TerminalBtnClick(*form);
    ASSERT_NE(Terminal, nullptr);
    ASSERT_TRUE(Terminal->Running());
    first.close();
    // The reader meets the close on its next look at the link.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (NetConnected && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(NetConnected, 0);
    // Nothing on the window changed on the reader's thread.
    EXPECT_TRUE(panel->Button5->isEnabled());
    EXPECT_EQ(sawStatus(NetLinkLostText), 0);
    // The reader posts the news just after it cleared NetConnected, once it
    // let go of the link's lock: dispatched as soon as it is queued.
    const auto posted = std::chrono::steady_clock::now() + 5s;
    while (sawStatus(NetLinkLostText) == 0 && std::chrono::steady_clock::now() < posted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(sawStatus(NetLinkLostText), 1);
    expectControlsDown();
    Terminal->EndBtnClick();
    EXPECT_FALSE(Terminal->Running());
}

// A one-shot command during which the converter goes: its failure box names
// the lost network connection, not the serial wording of its failed exchange.
TEST_F(NetworkLoss, AOneShotCommandWhoseLinkWentNamesTheLostConnection) {
    Converter first;
    connectTo(first);
    bool closeMidCommand = false;
    QObject::connect(page->readBtn, &QToolButton::clicked, form.get(), [&] {
        DeviceCommand cmd(*form, page->readBtn, &probe);
        if (!cmd.Begin()) return;
        // The bracket holds the link: the converter goes between the
        // command's start and its exchange.
        if (closeMidCommand) first.close();
        cmd.Outcome(probe.Probe(), QString::fromUtf8("读取成功"),
                    QString::fromUtf8("读取不成功\r错误信息:\r"));
    });

    page->readBtn->click();
    EXPECT_EQ(sawStatus("读取成功"), 1) << probe.GetErrorText();
    EXPECT_TRUE(dialogs.boxes().empty());

    closeMidCommand = true;
    page->readBtn->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // The lost link is the whole cause: the command's words for a device
    // failure would blame the device.
    EXPECT_EQ(dialogs.boxes()[0].text, NetLinkLostText);
    EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败");
    // The device's own text blamed the serial port.
    EXPECT_NE(probe.GetErrorText(), NetLinkLostText);
    EXPECT_EQ(NetConnected, 0);
    EXPECT_EQ(CommBusy, 0);
    // The window hears of the loss through its event queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(sawStatus(NetLinkLostText), 1);
    expectControlsDown();
}
