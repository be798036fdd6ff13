// The network link lost under a device command: the real main window with
// every page, connected through its own link controls to a loopback
// converter that closes the connection as soon as the tool's first request
// has reached it (the handler is then waiting for the answer). Every handler
// words the failure through the one skeleton, so its box (or message line)
// names the lost connection, never the serial wording of a failed exchange.
#include "app/DllTestMain.h"
#include "app/LinkPanel.h"
#include "app/OperationBracket.h"
#include "app/Page.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "comm/Commovl.h"
#include "pages/AllPagesFixture.h"
#include "pages/GUXPage.h"
#include "pages/SIJ1Page.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1CfgSet3.h"
#include "pages/VOT1Page.h"
#include "support/LoopbackPeer.h"
#include "support/ScriptedDialogs.h"
#include "support/WidgetInput.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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
        open({.fastDivisor = 10, .show = false});
        VOT1CfgSet2Form = new TVOT1CfgSet2Form;
        VOT1CfgSet3Form = new TVOT1CfgSet3Form;
        form->Timer1->setInterval(20);
        form->show();
        NetLinkLost = 0;
    }
    void TearDown() override {
        if (closer.joinable()) closer.join();
        if (NetConnected) {
            NetConnected = 0;
            NetPortClose(form->CommHandle);
        }
        NetLinkLost = 0;
        delete VOT1CfgSet3Form;
        VOT1CfgSet3Form = nullptr;
        delete VOT1CfgSet2Form;
        VOT1CfgSet2Form = nullptr;
        close();
    }
    // "连接服务器" on the driver-library page's link controls.
    void connectLink() {
        auto* link = form->findChild<LinkPanel*>();
        ASSERT_NE(link, nullptr);
        if (!link->IPCheck->isChecked()) link->IPCheck->click();
        link->StyleSelectGroup->button(1)->click();
        link->IPAddress->setText(QString::fromStdString(peer.address()));
        link->Button4->click();
        ASSERT_EQ(NetConnected, 1);
        ASSERT_TRUE(peer.accept(2000ms));
        closed = false;
        // The converter closes its end once the tool's first request byte
        // has arrived: the handler is waiting for its answer then.
        closer = std::thread([this] {
            if (peer.readExactly(1, 10s).empty()) return;
            peer.closeConnection();
            closed = true;
        });
    }

    zebtest::LoopbackPeer peer;
    std::thread closer;
    std::atomic<bool> closed{false};
};

struct LostLinkCase {
    const char* what;                         // page and control
    const char* prefix;                       // the failure's own words before the reason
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
    EXPECT_TRUE(closed) << "the request reached the converter";
    const auto boxes = dialogs.boxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(c.prefix) + NetLinkLostText);
    EXPECT_EQ(boxes[0].caption, c.caption);
    // The relay command reads the states afterwards: that read is refused
    // for the link that is down, and says so.
    for (std::size_t i = 1; i < boxes.size(); ++i)
        EXPECT_EQ(boxes[i].text, NetLinkDownRefusal);
    EXPECT_EQ(NetConnected, 0);
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(form->CurrentBracket(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryHandler, LostLinkHandlers,
    ::testing::Values(
        LostLinkCase{"VOT-1 page 量化数据", "采集量化数据不成功\r错误信息:\r", "操作失败",
                     [](LostLinkTest& t) { Presses::vot1Page(t, "VOT1AnalogBtn"); }},
        LostLinkCase{"VOT-1 page 开关量", "开关量数据不成功\r错误信息:\r", "操作失败",
                     [](LostLinkTest& t) { Presses::vot1Page(t, "VOT1SwitchBtn"); }},
        LostLinkCase{"VOT-1 page relay menu", "", "操作失败", [](LostLinkTest& t) { Presses::vot1Relay(t); }},
        LostLinkCase{"SIJ-1 page 告警状态", "取告警状态不成功\r错误信息:\r", "错误信息",
                     [](LostLinkTest& t) {
                         auto* p = t.showPage<TSIJ1Page>("TabSheet28");
                         p->findChild<QAbstractButton*>("AlrmStatus")->click();
                     }},
        LostLinkCase{"SIJ-1 window relay mode read", "读取继电器动作方式时出错\r", "操作失败",
                     [](LostLinkTest& t) { Presses::sijWindow(t, [](auto& w) { w.Button1->click(); }); }},
        LostLinkCase{"SIJ-1 window relay mode set", "设置继电器动作方式时出错\r", "操作失败",
                     [](LostLinkTest& t) {
                         Presses::sijWindow(t, [](auto& w) {
                             w.RelayAction->SetItemIndex(0);
                             w.Button2->click();
                         });
                     }},
        LostLinkCase{
            "SIJ-1 window switching read", "读取空调自动切换配置时出错\r", "操作失败",
            [](LostLinkTest& t) { Presses::sijWindow(t, [](auto& w) { w.VOTShiftRead->click(); }); }},
        LostLinkCase{"SIJ-1 window switching set", "设置空调自动切换配置时出错\r", "操作失败",
                     [](LostLinkTest& t) {
                         Presses::sijWindow(t, [](auto& w) {
                             w.AirShifState->SetItemIndex(1);
                             w.VOTShiftSet->click();
                         });
                     }},
        LostLinkCase{
            "VOT-1 window configuration read", "", "操作失败",
            [](LostLinkTest& t) { Presses::vot1Window(t, [](auto& w) { w.VOTReadConfig->click(); }); }},
        LostLinkCase{
            "VOT-1 window switching read", "读取空调自动切换配置时出错\r", "操作失败",
            [](LostLinkTest& t) { Presses::vot1Window(t, [](auto& w) { w.VOTShiftRead->click(); }); }},
        LostLinkCase{"VOT-1 window switching set", "设置空调自动切换配置时出错\r", "操作失败",
                     [](LostLinkTest& t) {
                         Presses::vot1Window(t, [](auto& w) {
                             w.AirShifState->SetItemIndex(1);
                             w.VOTShiftSet->click();
                         });
                     }},
        LostLinkCase{"GUX page fetch of Config.TXT", "", "操作失败",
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

} // namespace
