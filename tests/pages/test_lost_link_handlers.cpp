// The network link lost under a device command: the real main window with
// every page, connected through its own link controls to a loopback
// converter that closes the connection as soon as the tool's first request
// has reached it (the handler is then waiting for the answer). Every handler
// words the failure through the one skeleton, so its box (or message line)
// names the lost connection, never the serial wording of a failed exchange.
//
// The walk at the end goes over every button and action of every page and
// tool window, found in the real window: with the link already down each
// control that talks to a device refuses with the link-down text and sends
// nothing; with the link cut under its request it names the lost link at
// once, leaves the channel free, and after reconnecting sends again.
#include "app/DllTerminal.h"
#include "app/DllTestMain.h"
#include "app/LinkPanel.h"
#include "app/OperationBracket.h"
#include "app/Page.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "comm/Commovl.h"
#include "devices/QDL2.h"
#include "drivertest/DllTestPage.h"
#include "pages/AllPagesFixture.h"
#include "pages/GUXPage.h"
#include "pages/JOQEquipForm.h"
#include "pages/JOQPage.h"
#include "pages/KEJ1Page.h"
#include "pages/NYBPage.h"
#include "pages/NetworkPort.h"
#include "pages/QDL2Page.h"
#include "pages/SIJ1Page.h"
#include "pages/VOT1CfgSet1.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1CfgSet3.h"
#include "pages/VOT1Page.h"
#include "pages/WEFNybPanel.h"
#include "pages/WEFPage.h"
#include "pages/WalkControls.h"
#include "sim/E1Sim.h"
#include "sim/JoqSim.h"
#include "sim/NybSim.h"
#include "sim/QDL2Sim.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogs.h"
#include "support/Ser2net.h"
#include "support/WidgetInput.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;

// Config.TXT with one sampling port and one piece of equipment: enough for
// the GUX page to start sampling.
const char* const SamplingConfig = "[GUXID]\r\n1\r\n[COM]\r\n1 R 9600 N 8 1\r\n2 S 9600 N 8 1\r\n[EQUIP]\r\n"
                                   "2 3 1 2 1.0 Room\r\n[SIGNAL]\r\n3 0 U\r\n3 1 I\r\n";

class LostLinkTest : public ::testing::Test, public zebtest::AllPagesWindow {
protected:
    void SetUp() override {
        // Answer times a tenth of the real ones: still ample for the close
        // to reach the handler while it waits, however loaded the machine.
        // The serial port the tool would fall back to is a pseudo-terminal
        // nothing answers on: a control that took it instead of the link
        // shows there.
        open({.fastDivisor = 10, .port = pty.comName(), .show = false});
        VOT1CfgSet1Form = new TVOT1CfgSet1Form;
        VOT1CfgSet2Form = new TVOT1CfgSet2Form;
        VOT1CfgSet3Form = new TVOT1CfgSet3Form;
        form->Timer1->setInterval(20);
        form->show();
        NetLinkLost = 0;
    }
    void TearDown() override {
        letCloserGo();
        zebtest::CloseNetworkPort(*form);
        NetLinkLost = 0;
        delete VOT1CfgSet3Form;
        VOT1CfgSet3Form = nullptr;
        delete VOT1CfgSet2Form;
        VOT1CfgSet2Form = nullptr;
        delete VOT1CfgSet1Form;
        VOT1CfgSet1Form = nullptr;
        close();
    }
    // "连接服务器" on the driver-library page's link controls. With
    // cutUnderRequest the converter closes its end once the tool's first
    // request byte has arrived: the handler is waiting for its answer then.
    void connectLink(bool cutUnderRequest = true) {
        letCloserGo();
        zebtest::ConnectNetworkPort(*form, peer.address());
        if (HasFatalFailure()) return;
        ASSERT_TRUE(peer.accept(2000ms));
        closed = false;
        letGo = false;
        if (!cutUnderRequest) return;
        closer = std::thread([this] {
            while (!letGo) {
                if (peer.readExactly(1, 20ms).empty()) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                // Boxes up to here were asked before the request went out.
                boxesAtCut = dialogs.boxes().size();
                peer.closeConnection();
                closed = true;
                return;
            }
        });
    }
    // Ends a closer still waiting for a byte (a control that sent nothing).
    void letCloserGo() {
        letGo = true;
        if (closer.joinable()) closer.join();
    }

    zebtest::PtyPair pty;
    zebtest::LoopbackPeer peer;
    std::thread closer;
    std::atomic<bool> closed{false};
    std::atomic<bool> letGo{false};
    std::atomic<std::size_t> boxesAtCut{0};
};

struct LostLinkCase {
    const char* what;                         // page and control
    const char* caption;                      // of its box
    std::function<void(LostLinkTest&)> press; // shows the page or window, sets it up, clicks
};

void PrintTo(const LostLinkCase& c, std::ostream* os) {
    *os << c.what;
}

class LostLinkHandlers : public LostLinkTest, public ::testing::WithParamInterface<LostLinkCase> {};

struct Presses {
    static void vot1Page(LostLinkTest& t, const char* button) {
        auto* p = t.showPage<TVOT1Page>("TabSheetVOT");
        p->findChild<QAbstractButton*>(button)->click();
    }
    static void vot1Relay(LostLinkTest& t) {
        auto* p = t.showPage<TVOT1Page>("TabSheetVOT");
        const QPoint at = p->StringGrid4->CellRect(1, 2).center();
        zebtest::GridMouse(p->StringGrid4, QEvent::MouseButtonPress, Qt::RightButton, at);
        zebtest::GridMouse(p->StringGrid4, QEvent::MouseButtonRelease, Qt::RightButton, at);
        p->VOTControlMenu->hide();
        p->VOT1Out1->trigger();
    }
    static void sijWindow(LostLinkTest& t, const std::function<void(TVOT1CfgSet3Form&)>& press) {
        t.showPage<TSIJ1Page>("TabSheet28");
        VOT1CfgSet3Form->show();
        press(*VOT1CfgSet3Form);
    }
    static void vot1Window(LostLinkTest& t, const std::function<void(TVOT1CfgSet2Form&)>& press) {
        t.showPage<TVOT1Page>("TabSheetVOT");
        VOT1CfgSet2Form->show();
        press(*VOT1CfgSet2Form);
    }
};

TEST_P(LostLinkHandlers, TheFailureNamesTheLostConnection) {
    const LostLinkCase& c = GetParam();
    connectLink();
    dialogs.clear();
    c.press(*this);
    letCloserGo();
    EXPECT_TRUE(closed) << "the request reached the converter";
    // One box, and the lost link is all it says: neither the operation's
    // words for a device failure nor a second refusal after it (the relay
    // command reads the states afterwards only when it was not cut).
    const auto boxes = dialogs.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, NetLinkLostText);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(NetConnected, 0);
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(form->CurrentBracket(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryHandler, LostLinkHandlers,
    ::testing::Values(
        LostLinkCase{"VOT-1 page 量化数据", "操作失败",
                     [](LostLinkTest& t) { Presses::vot1Page(t, "VOT1AnalogBtn"); }},
        LostLinkCase{"VOT-1 page 开关量", "操作失败",
                     [](LostLinkTest& t) { Presses::vot1Page(t, "VOT1SwitchBtn"); }},
        LostLinkCase{"VOT-1 page relay menu", "操作失败", [](LostLinkTest& t) { Presses::vot1Relay(t); }},
        LostLinkCase{"SIJ-1 page 告警状态", "错误信息",
                     [](LostLinkTest& t) {
                         auto* p = t.showPage<TSIJ1Page>("TabSheet28");
                         p->findChild<QAbstractButton*>("AlrmStatus")->click();
                     }},
        LostLinkCase{"SIJ-1 window relay mode read", "操作失败",
                     [](LostLinkTest& t) { Presses::sijWindow(t, [](auto& w) { w.Button1->click(); }); }},
        LostLinkCase{"SIJ-1 window relay mode set", "操作失败",
                     [](LostLinkTest& t) {
                         Presses::sijWindow(t, [](auto& w) {
                             w.RelayAction->SetItemIndex(0);
                             w.Button2->click();
                         });
                     }},
        LostLinkCase{
            "SIJ-1 window switching read", "操作失败",
            [](LostLinkTest& t) { Presses::sijWindow(t, [](auto& w) { w.VOTShiftRead->click(); }); }},
        LostLinkCase{"SIJ-1 window switching set", "操作失败",
                     [](LostLinkTest& t) {
                         Presses::sijWindow(t, [](auto& w) {
                             w.AirShifState->SetItemIndex(1);
                             w.VOTShiftSet->click();
                         });
                     }},
        LostLinkCase{
            "VOT-1 window configuration read", "操作失败",
            [](LostLinkTest& t) { Presses::vot1Window(t, [](auto& w) { w.VOTReadConfig->click(); }); }},
        LostLinkCase{
            "VOT-1 window switching read", "操作失败",
            [](LostLinkTest& t) { Presses::vot1Window(t, [](auto& w) { w.VOTShiftRead->click(); }); }},
        LostLinkCase{"VOT-1 window switching set", "操作失败",
                     [](LostLinkTest& t) {
                         Presses::vot1Window(t, [](auto& w) {
                             w.AirShifState->SetItemIndex(1);
                             w.VOTShiftSet->click();
                         });
                     }},
        LostLinkCase{"GUX page fetch of Config.TXT", "操作失败",
                     [](LostLinkTest& t) {
                         auto* p = t.showPage<TGUXPage>("TabSheet2");
                         p->ZRUReadConfigBtn->click();
                     }}),
    [](const ::testing::TestParamInfo<LostLinkCase>& info) { return "Case" + std::to_string(info.index); });

// The GUX sampling worker meets the loss: its message line names it.
TEST_F(LostLinkTest, GuxSamplingNamesTheLostConnection) {
    work.write("Config.TXT", SamplingConfig);
    auto* gux = showPage<TGUXPage>("TabSheet2");
    connectLink();
    dialogs.clear();
    QTimer::singleShot(0, [this, gux] {
        // Released once the loss is in the message window (or after a while).
        auto* watch = new QTimer(gux);
        const auto until = std::chrono::steady_clock::now() + 10s;
        QObject::connect(watch, &QTimer::timeout, [this, gux, watch, until] {
            if (form->MsgLineCount() == 0 && std::chrono::steady_clock::now() < until) return;
            watch->stop();
            if (gux->ZRU1SampleBtn->isChecked()) gux->ZRU1SampleBtn->click();
        });
        watch->start(5);
    });
    gux->ZRU1SampleBtn->click();
    EXPECT_TRUE(closed) << "the request reached the converter";
    ASSERT_GE(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(0).toStdString(), NetLinkLostText);
    EXPECT_GE(PollFailCount.load(), 1);
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(CommBusy.load(), 0);
}

// A search that goes on after a find: the QDL-2 address search has found the
// module at address 1 when the converter goes. The search ends with one box
// naming the lost link (not "操作完成", which would say the rest of the
// range was asked), and what it found stays listed.
TEST_F(LostLinkTest, AQdl2SearchCutAfterAFindNamesTheLostLink) {
    auto* page = showPage<TQDL2Page>("TabSheet5");
    zebtest::ConnectNetworkPort(*form, peer.address());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(peer.accept(2000ms));
    sim::QDL2Sim bus(peer.connectionFd());
    bus.addAnalog(1, {}, 'X');
    bus.start();
    page->QDL2StartAddr->setText("0");
    page->QDL2EndAddr->setText("9");
    // A wait per address long enough for the module's answer on a loaded
    // machine (a tenth of it here).
    page->ComboBox4->setCurrentText("1000");
    std::atomic<bool> cut{false};
    std::thread cutter([&] {
        // The probe of address 2 has come: address 1 has answered by then.
        if (!bus.waitForRequests(3, 10s)) return;
        ::shutdown(peer.connectionFd(), SHUT_RDWR);
        cut = true;
    });
    std::vector<std::string> statuses;
    QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                     [&](const QString& m) { statuses.push_back(m.toStdString()); });
    dialogs.clear();
    page->QDL2SearchAddrBtn->click();
    cutter.join();
    bus.stop();
    ASSERT_TRUE(cut) << "the converter went mid-search";
    ASSERT_GE(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(0).toStdString().rfind("找到地址:", 0), 0u) << form->MsgLine(0).toStdString();
    const auto boxes = dialogs.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, NetLinkLostText);
    EXPECT_EQ(boxes[0].caption, "操作失败");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), std::string("操作完成")), 0);
    EXPECT_FALSE(page->QDL2SearchAddrBtn->Down());
    EXPECT_EQ(NetConnected, 0);
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(form->CurrentBracket(), 0u);
}

// ---------------------------------------------------------------------------
// The walk over every control

using zebtest::ControlsOf;
using zebtest::WalkControl;

bool Enabled(QObject* o) {
    if (auto* w = qobject_cast<QWidget*>(o)) return w->isEnabled();
    if (auto* a = qobject_cast<QAction*>(o)) return a->isEnabled();
    return true;
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\r'));
}

// A box that asks before anything is sent (a confirmation), as opposed to
// one that says how the command ended.
bool IsQuestion(const zebtest::DialogCall& box) {
    return (box.type & ui::MB_BUTTONS) != ui::MB_OK && (box.type & ui::MB_ICONS) != ui::MB_ICONERROR;
}

class LostLinkWalk;

// What a user does before a control can talk: the state that enables it, or
// the value it sends. The walk reports the control so and presses it primed.
struct Primer {
    const char* why;
    std::function<void(LostLinkWalk&)> prime;
};

class LostLinkWalk : public LostLinkTest {
protected:
    void SetUp() override {
        LostLinkTest::SetUp();
        work.write("Config.TXT", SamplingConfig);
        // The driver-library page's multi-device poll reads its list here.
        work.write("zeb2000.ini", "[Equip]\nTotalEquips=2\nSignalsOfAEquip=4\nEquip1=1\nEquip2=2\n");
        QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                         [this](const QString& m) { statuses.push_back(m.toStdString()); });
        modalCloser.start();
    }
    void TearDown() override {
        modalCloser.stop();
        LostLinkTest::TearDown();
    }

    std::vector<QWidget*> windows() {
        std::vector<QWidget*> out;
        for (TPage* p : form->findChildren<TPage*>())
            out.push_back(p);
        out.push_back(VOT1CfgSet1Form);
        out.push_back(VOT1CfgSet2Form);
        out.push_back(VOT1CfgSet3Form);
        return out;
    }
    // Shows the page or window of the control, as a user reaches it. The
    // VOT-1 page's protocol radio decides which parameter window its
    // "参数设置" opens: each window is reached through its own protocol.
    void reach(const WalkControl& c) {
        const auto vot = [this](int protocolItem) {
            auto* p = showPage<TVOT1Page>("TabSheetVOT");
            p->SoftVer->SetItemIndex(protocolItem);
            return p;
        };
        if (c.where == "TabSheetVOT") {
            vot(1);
        } else if (c.where == "TabSheet1") {
            // The driver-library page talks through a library: the sample one.
            auto* p = showPage<TDllTestPage>("TabSheet1");
            p->FilePath->setText(QStringLiteral(ZEB_SAMPLE_DRIVER));
        } else if (form->findChild<TPage*>(QString::fromStdString(c.where))) {
            showPage(c.where.c_str());
        } else if (c.where == VOT1CfgSet1Form->objectName().toStdString()) {
            vot(0);
            VOT1CfgSet1Form->show();
        } else if (c.where == VOT1CfgSet2Form->objectName().toStdString()) {
            vot(1);
            VOT1CfgSet2Form->show();
        } else {
            showPage("TabSheet28");
            VOT1CfgSet3Form->show();
        }
    }
    static const std::map<std::string, Primer>& primers() {
        static const std::map<std::string, Primer> table{
            {"TabSheetNYB/NYBFlashWrite",
             {"disabled until the 98 protocol is chosen",
              [](LostLinkWalk& t) {
                  t.form->findChild<TNYBPage*>("TabSheetNYB")->NYBProGroup->SetItemIndex(1);
              }}},
            {"TabSheet3/KEJ1SetSampleSpeedBtn",
             {"sends nothing until a sampling mode is chosen",
              [](LostLinkWalk& t) {
                  t.form->findChild<TKEJ1Page*>("TabSheet3")
                      ->SampleMode->setCurrentText(QString::fromUtf8("快采"));
              }}},
            {"TabSheet5/QDL2SampleBtn",
             {"refuses until the module file is read (请先读取配置)",
              [](LostLinkWalk& t) {
                  // Read once per run: the file is chosen the first time only.
                  if (QDL2Device->GetState() == DVQDL2::StateLoaded) return;
                  t.dialogs.answerFile(t.work.write("QDL2.CFG", "12:A\t0 A 0 4095 0 100\n"));
                  t.form->findChild<TQDL2Page*>("TabSheet5")->QDL2ReadCfg->click();
              }}},
            {"TabSheet3/KEJ1SetBoostChargeValueBtn",
             {"refuses an empty threshold (数值不正确!)",
              [](LostLinkWalk& t) {
                  t.form->findChild<TKEJ1Page*>("TabSheet3")->BoostChargeValue->setText("2.35");
              }}},
        };
        return table;
    }
    static const Primer* primerOf(const WalkControl& c) {
        const auto it = primers().find(c.where + "/" + c.name);
        return it == primers().end() ? nullptr : &it->second;
    }
    // Presses the control as a user does: a click of the mouse on a button
    // in sight, the click of a hidden one (a menu or panel that shows it),
    // an action triggered as its menu item is; primed first when it needs it.
    void press(const WalkControl& c) {
        reach(c);
        if (const Primer* p = primerOf(c)) p->prime(*this);
        if (auto* b = qobject_cast<QAbstractButton*>(c.object.data())) {
            if (b->isVisible())
                QTest::mouseClick(b, Qt::LeftButton);
            else
                b->click();
            // A check-style button left down runs its loop; the link's loss
            // or the walk ends it.
            if (b->isCheckable() && b->isChecked()) b->click();
        } else if (auto* a = qobject_cast<QAction*>(c.object.data())) {
            a->trigger();
        }
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // The boxes that said how the press ended: questions asked before it
    // are not among them.
    std::vector<std::string> endingBoxes() {
        std::vector<std::string> out;
        for (const auto& box : dialogs.boxes())
            if (!IsQuestion(box)) out.push_back(box.text);
        return out;
    }
    // Every box shown after the converter went.
    std::vector<std::string> boxesAfterTheCut() {
        const auto boxes = dialogs.boxes();
        std::vector<std::string> out;
        for (std::size_t i = boxesAtCut; i < boxes.size(); ++i)
            out.push_back(boxes[i].text);
        return out;
    }
    std::vector<std::string> msgLines() {
        std::vector<std::string> out;
        for (int i = 0; i < form->MsgLineCount(); ++i)
            out.push_back(form->MsgLine(i).toStdString());
        return out;
    }
    void forget() {
        dialogs.clear();
        statuses.clear();
        form->MsgClear();
        boxesAtCut = 0;
    }
    // The converter goes away while the tool is idle, and the tool has
    // noticed it: the link is down until "连接服务器" again.
    void linkDownBeforehand() {
        connectLink(false);
        peer.closeConnection();
        waitForTheLinkDown();
    }
    // The tool notices a converter that has closed (as its network tick
    // does) and takes the link down.
    void waitForTheLinkDown() {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while ((NetConnected || !NetLinkLost) && std::chrono::steady_clock::now() < until) {
            NetLinkAlive();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(NetConnected, 0);
        ASSERT_EQ(NetLinkLost, 1);
    }

    std::vector<std::string> statuses;
    zebtest::ModalCloser modalCloser;
};

// Why a control is left out of the device-command checks before it is
// pressed, or "" for one the walk presses. Link controls are never pressed:
// they make or choose the link the walk stands on.
std::string LeftOutBeforePress(const WalkControl& c) {
    auto* w = qobject_cast<QWidget*>(c.object.data());
    if (c.name.rfind("qt_", 0) == 0) return "the toolkit's own button (the tool bar's extension)";
    for (QObject* o = c.object; o; o = o->parent()) {
        if (qobject_cast<LinkPanel*>(o)) return "a link control: it makes or chooses the link itself";
        if (w && qobject_cast<QTabBar*>(o)) return "a tab bar's scroll button";
    }
    return {};
}

// A control that did not refuse the link that is down: why it did not talk,
// from what it showed.
std::string LeftOutAfterPress(const std::vector<zebtest::DialogCall>& calls,
                              const std::vector<std::string>& said) {
    using Kind = zebtest::DialogCall::Kind;
    for (const auto& call : calls) {
        if (call.kind == Kind::OpenFile || call.kind == Kind::SaveFile || call.kind == Kind::Folder)
            return "asks for a file first (cancelled here); its page's own tests give it one";
        if (call.kind == Kind::InputQuery) return "asks for a value first (cancelled here)";
    }
    if (!said.empty()) return "stops before talking, saying: " + FirstLine(said.front());
    return "works on the window only: it showed nothing and sent nothing";
}

bool Mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The walk runs in shards so the cases run side by side; each shard takes
// every Shards-th control of the window in the order the window holds them.
constexpr int WalkShards = 16;

class LostLinkWalkShard : public LostLinkWalk, public ::testing::WithParamInterface<int> {
protected:
    // With the link down before the press: a control that talks refuses
    // with one box, the link-down text its first line. Whatever the
    // control, nothing is sent, the serial port is not taken instead and the
    // bracket is free. Returns whether it refused; a control that did not
    // says why.
    bool pressWithTheLinkDown(const WalkControl& c, std::string& leftOut) {
        linkDownBeforehand();
        forget();
        press(c);
        const auto boxes = endingBoxes();
        const auto lines = msgLines();
        EXPECT_FALSE(pty.portOpen()) << "the serial port was not taken instead";
        EXPECT_TRUE(pty.readExactly(1, 0ms).empty()) << "nothing reached the serial port";
        EXPECT_EQ(CommBusy.load(), 0);
        EXPECT_EQ(form->CurrentBracket(), 0u);
        const bool refused = Mentions(boxes, NetLinkDownRefusal) || Mentions(lines, NetLinkDownRefusal);
        if (refused && !boxes.empty()) {
            EXPECT_EQ(boxes.size(), 1u) << "one box: " << ::testing::PrintToString(boxes);
            EXPECT_EQ(FirstLine(boxes.front()), NetLinkDownRefusal) << boxes.front();
        }
        if (!refused) {
            std::vector<std::string> said = boxes;
            said.insert(said.end(), lines.begin(), lines.end());
            leftOut = LeftOutAfterPress(dialogs.calls(), said);
        }
        return refused;
    }
    // With the link up, a control left out must not talk either: the
    // converter hears nothing from it.
    void pressLeftOutWithTheLinkUp(const WalkControl& c) {
        connectLink();
        forget();
        press(c);
        const auto until = std::chrono::steady_clock::now() + 200ms;
        while (!closed && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(5ms);
        }
        letCloserGo();
        EXPECT_FALSE(closed) << "a control left out sent to the converter";
        EXPECT_EQ(CommBusy.load(), 0);
        EXPECT_EQ(form->CurrentBracket(), 0u);
        // The link goes down as the next case expects it.
        peer.closeConnection();
        waitForTheLinkDown();
    }
    // With the link cut once the request reached the converter: one box
    // says how the command ended, and its first line is the lost link (a
    // loop, whose failures are lines, shows no box and names it on its
    // lines); nothing blames the device or the port, the bracket is free.
    // Then, connected again, the control sends its request again. Returns
    // false for a control that opens a window of its own instead.
    bool pressWithTheLinkCutUnderIt(const WalkControl& c) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "cut under it" : "after reconnecting");
            connectLink();
            forget();
            const int modalsBefore = modalCloser.closed();
            press(c);
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (!closed && std::chrono::steady_clock::now() < until) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(5ms);
            }
            if (!closed && round == 0) {
                // A control that takes the channel for a window of its own
                // (the terminal) sends only what the user does there; that
                // window's own tests cut its link.
                EXPECT_TRUE(TerminalHoldsChannel() || modalCloser.closed() > modalsBefore)
                    << "the request reached the converter";
                TerminalShutdown();
                TerminalForm().hide();
                QCoreApplication::processEvents();
                letCloserGo();
                peer.closeConnection();
                waitForTheLinkDown();
                return false;
            }
            letCloserGo();
            EXPECT_TRUE(closed) << "the request reached the converter";
            if (!closed) return true;
            // A loop button released by the loss ends its loop: its failure
            // line is shown by then.
            const auto shownBy = std::chrono::steady_clock::now() + 30s;
            while ((CommBusy || form->CurrentBracket() != 0) && std::chrono::steady_clock::now() < shownBy)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            auto lines = msgLines();
            const auto boxes = boxesAfterTheCut();
            // A control that sends without awaiting an answer (a camera
            // move, the flash write) is done before the close is seen: it
            // has nothing to fail. One that waits met the close.
            const bool awaited = NetConnected == 0;
            if (awaited && round == 0) {
                if (boxes.empty()) {
                    std::vector<std::string> said = lines;
                    said.insert(said.end(), statuses.begin(), statuses.end());
                    EXPECT_TRUE(Mentions(said, NetLinkLostText)) << ::testing::PrintToString(said);
                } else {
                    EXPECT_EQ(boxes.size(), 1u) << "one box: " << ::testing::PrintToString(boxes);
                    // The lost link, or, for a second command of the same
                    // press (a hold button's release), the link that is down.
                    const std::string first = FirstLine(boxes.front());
                    EXPECT_TRUE(first == NetLinkLostText || first == NetLinkDownRefusal) << boxes.front();
                }
            }
            lines.insert(lines.end(), boxes.begin(), boxes.end());
            lines.insert(lines.end(), statuses.begin(), statuses.end());
            EXPECT_FALSE(Mentions(lines, "设备未应答"));
            EXPECT_FALSE(Mentions(lines, "串口发送数据出错"));
            EXPECT_FALSE(Mentions(lines, "未查到"));
            EXPECT_EQ(CommBusy.load(), 0);
            EXPECT_EQ(form->CurrentBracket(), 0u);
            EXPECT_FALSE(pty.portOpen());
            if (HasFailure()) return true;
            if (!awaited) waitForTheLinkDown();
        }
        return true;
    }
};

TEST_P(LostLinkWalkShard, EveryControlRefusesALinkThatIsDownAndNamesALinkCutUnderIt) {
    const std::vector<WalkControl> controls = ControlsOf(windows());
    ASSERT_GT(controls.size(), 100u) << "the walk found the window's controls";
    // The generated table: every control of the shard and what the walk did.
    std::vector<std::pair<std::string, std::string>> table;
    int walked = 0, leftOutCount = 0, primed = 0;
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < controls.size(); i += WalkShards) {
        const WalkControl& c = controls[i];
        const std::string id = c.where + "/" + c.name;
        SCOPED_TRACE(id);
        if (!c.object) continue; // a window the walk closed took it along
        std::string leftOut = LeftOutBeforePress(c);
        std::string how;
        if (leftOut.empty()) {
            reach(c);
            const Primer* primer = primerOf(c);
            if (!Enabled(c.object) && !primer) {
                auto* w = qobject_cast<QWidget*>(c.object.data());
                leftOut = w && !w->isVisibleTo(w->window())
                              ? "disabled and stored hidden: the window never shows it"
                              : "disabled, and nothing the walk knows enables it";
            }
            if (primer) {
                how = std::string(Enabled(c.object) ? "" : "disabled: ") + primer->why + "; walked primed: ";
                ++primed;
            }
        }
        if (leftOut.empty() && pressWithTheLinkDown(c, leftOut)) {
            if (pressWithTheLinkCutUnderIt(c)) {
                ++walked;
                table.emplace_back(id, how + "refused the link that is down; named the link cut under it");
            } else {
                leftOut = "opens a window that sends only what the user does in it";
            }
        } else if (!leftOut.empty() && LeftOutBeforePress(c).empty() && Enabled(c.object)) {
            pressLeftOutWithTheLinkUp(c);
        }
        if (!leftOut.empty()) {
            ++leftOutCount;
            table.emplace_back(id, "left out: " + how + leftOut);
        }
        if (HasFailure()) break;
    }
    std::cout << "| control | what the walk did |\n|---|---|\n";
    for (const auto& [id, what] : table)
        std::cout << "| " << id << " | " << what << " |\n";
    std::cout << "shard " << GetParam() << ": " << table.size() << " controls, " << walked << " walked ("
              << primed << " primed first), " << leftOutCount << " left out\n";
    // Every shard meets controls that talk.
    EXPECT_GE(walked, 1);
}

INSTANTIATE_TEST_SUITE_P(EveryControl, LostLinkWalkShard, ::testing::Range(0, WalkShards),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Shard" + std::to_string(info.param);
                         });

// ---------------------------------------------------------------------------
// Through a real converter: Debian's ser2net in front of the module's line,
// stopped while the raw-port read waits for the module's answer. The read
// names the lost link, not the module's silence or a failed send.
class Ser2netStoppedMidRead : public ::testing::Test, public zebtest::AllPagesWindow {
protected:
    void SetUp() override {
        if (!zebtest::Ser2net::Installed())
            GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";
        // The real waits: the module is silent, and the read must still be
        // waiting when the converter goes, however loaded the machine.
        open({.fastDivisor = 1, .port = pty.comName(), .show = false});
        form->show();
        NetLinkLost = 0;
    }
    void TearDown() override {
        if (stopper.joinable()) stopper.join();
        zebtest::CloseNetworkPort(*form);
        NetLinkLost = 0;
        converter.reset();
        if (module) module->stop();
        close();
    }
    // "连接服务器" to ser2net in front of the module's line; ser2net is
    // stopped once the module has the tool's first command.
    void connectThrough() {
        converter = std::make_unique<zebtest::Ser2net>(line.portPath());
        ASSERT_TRUE(converter->ready()) << "ser2net did not listen";
        zebtest::ConnectNetworkPort(*form, converter->address());
        if (HasFatalFailure()) return;
        stopper = std::thread([this] {
            if (!module->waitForCommands(1, 20s)) return;
            converter.reset();
            stopped = true;
        });
    }
    // Every box and the status line after the press.
    void expectTheLostLinkNamed() {
        if (stopper.joinable()) stopper.join();
        EXPECT_TRUE(stopped) << "the module had the command when ser2net stopped";
        std::vector<std::string> said;
        for (const auto& b : dialogs.boxes())
            said.push_back(b.text);
        said.push_back(form->StatusText().toStdString());
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& t) {
            return t.find(NetLinkLostText) != std::string::npos;
        })) << said.back();
        for (const auto& t : said) {
            EXPECT_EQ(t.find("设备未应答"), std::string::npos) << t;
            EXPECT_EQ(t.find("串口发送数据出错"), std::string::npos) << t;
        }
        EXPECT_FALSE(pty.portOpen()) << "the serial port was not taken instead";
        EXPECT_EQ(CommBusy.load(), 0);
        EXPECT_EQ(form->CurrentBracket(), 0u);
    }

    zebtest::PtyPair pty;  // the tool's serial port: nothing may reach it
    zebtest::PtyPair line; // the module's line behind ser2net
    std::unique_ptr<sim::RawSim> module;
    std::unique_ptr<zebtest::Ser2net> converter;
    std::thread stopper;
    std::atomic<bool> stopped{false};
};

TEST_F(Ser2netStoppedMidRead, TheNyb2000ReadNamesTheLostLink) {
    auto nyb = std::make_unique<sim::NybSim>(line.deviceFd());
    nyb->setSilent(true);
    module = std::move(nyb);
    module->start();
    auto* page = showPage<TNYBPage>("TabSheetNYB");
    connectThrough();
    dialogs.clear();
    ASSERT_TRUE(page->NYBCfgRead->isVisible());
    QTest::mouseClick(page->NYBCfgRead, Qt::LeftButton);
    expectTheLostLinkNamed();
}

TEST_F(Ser2netStoppedMidRead, TheWefE1ReadNamesTheLostLink) {
    auto e1 = std::make_unique<sim::E1Sim>(line.deviceFd());
    e1->setSilent(true);
    module = std::move(e1);
    module->start();
    auto* page = showPage<TWEFPage>("TabSheetWEF");
    connectThrough();
    dialogs.clear();
    auto* button = page->NybPanel->WefNybReadButton;
    if (button->isVisible())
        QTest::mouseClick(button, Qt::LeftButton);
    else
        button->click();
    expectTheLostLinkNamed();
}

// ---------------------------------------------------------------------------
// A JOQ command cut mid-way, with the real waits: the concentrator behind the
// converter has answered the first requests when the connection goes. The
// command ends with the lost link as soon as the tool sees the close, not
// after its receive's 30 s of silence. The
// bound below is generous for a loaded machine; the second the tool takes at
// most is measured in bench_joq_download.
class JoqCutMidway : public ::testing::Test, public zebtest::AllPagesWindow {
protected:
    void SetUp() override {
        open({.fastDivisor = 1, .port = pty.comName(), .show = false});
        CreateJOQEquipInfoForm();
        form->show();
        NetLinkLost = 0;
        page = showPage<TJOQPage>("TabSheetJOQ");
        zebtest::ConnectNetworkPort(*form, peer.address());
        if (HasFatalFailure()) return;
        ASSERT_TRUE(peer.accept(2000ms));
        bus = std::make_unique<sim::JoqSim>(peer.connectionFd());
        bus->setAddress(1);
    }
    void TearDown() override {
        if (bus) bus->stop();
        bus.reset();
        zebtest::CloseNetworkPort(*form);
        NetLinkLost = 0;
        DestroyJOQEquipInfoForm();
        close();
    }
    // The converter closes the connection instead of answering: the tool is
    // then waiting for the answer.
    sim::TildeSim::Reply cut() {
        cutAt = std::chrono::steady_clock::now();
        ::shutdown(peer.connectionFd(), SHUT_RDWR);
        cutDone = true;
        return sim::TildeSim::Reply::Silence();
    }
    // Presses and checks that the box came within the bound of the cut.
    void pressAndExpectTheLossAtOnce(QAbstractButton* button) {
        bus->start();
        dialogs.clear();
        button->click();
        const auto returned = std::chrono::steady_clock::now();
        ASSERT_TRUE(cutDone) << "the converter went mid-way; "
                             << (dialogs.boxes().empty() ? std::string("no box")
                                                         : dialogs.boxes().back().text);
        EXPECT_LT(returned - cutAt, 3s) << "the command ended soon after the cut";
        const auto boxes = dialogs.boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes.back().text.find(NetLinkLostText), std::string::npos) << boxes.back().text;
        EXPECT_EQ(CommBusy.load(), 0);
        EXPECT_EQ(form->CurrentBracket(), 0u);
    }

    zebtest::PtyPair pty;
    zebtest::LoopbackPeer peer;
    std::unique_ptr<sim::JoqSim> bus;
    TJOQPage* page = nullptr;
    std::chrono::steady_clock::time_point cutAt;
    std::atomic<bool> cutDone{false};
};

TEST_F(JoqCutMidway, WritingTheTableEndsWithTheLostLinkAtOnce) {
    page->JOQAddEquipBtn->click();
    ASSERT_EQ(page->JOQEquipList->topLevelItemCount(), 1);
    // The equipment table (300 idle steps of its own) is not answered.
    bus->on(0x52, [this](const sim::TildeSim::Request&) { return cut(); });
    pressAndExpectTheLossAtOnce(page->JOQRefreshJOQ);
}

// The version-2 attribute table waits 1000 idle steps for its answer: the
// longest receive of the page.
TEST_F(JoqCutMidway, WritingTheVersion2TableEndsWithTheLostLinkAtOnce) {
    page->JoqVersionSelect->SetItemIndex(1);
    page->JOQAddEquipBtn->click();
    ASSERT_EQ(page->JOQEquipList->topLevelItemCount(), 1);
    int tables = 0;
    bus->on(0x52, [&tables](const sim::TildeSim::Request&) {
        ++tables;
        return sim::TildeSim::Reply::Ok({0x00});
    });
    bus->on(0x32, [this](const sim::TildeSim::Request&) { return cut(); });
    pressAndExpectTheLossAtOnce(page->JOQRefreshJOQ);
    EXPECT_EQ(tables, 1) << "the equipment table went before the attributes";
}

TEST_F(JoqCutMidway, ADriverDownloadEndsWithTheLostLinkAtOnce) {
    int blocks = 0;
    // Three blocks are written; the fourth is not answered.
    bus->on(0x41, [this, &blocks](const sim::TildeSim::Request&) {
        if (++blocks <= 3) return sim::TildeSim::Reply::Ok({0x00});
        return cut();
    });
    dialogs.answerFile(work.write("A.DRV", std::string(300, 'x')));
    pressAndExpectTheLossAtOnce(page->JOQDownLoadFileBtn);
    EXPECT_EQ(blocks, 4);
}
} // namespace
