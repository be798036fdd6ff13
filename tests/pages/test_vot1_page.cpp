// The VOT-1 page offscreen against the simulated VOT-1 collector on a
// pseudo-terminal (address 1), with scripted dialogs: the single reads and
// their displays and lamps, the failures (debug jumper, self-controlled
// relays, refused address), the relay commands and the 1-second pulse per
// mode, the polling loop, and the radio that keeps mode and version.
#include "app/DllTestMain.h"
#include "app/LampList.h"
#include "app/Page.h"
#include "app/PopupMenu.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "comm/QtHooks.h"
#include "devices/VOT1.h"
#include "pages/VOT1Page.h"
#include "pages/VotHandlers.h"
#include "pages/test_vot1_support.h"
#include "sim/TildeSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/WidgetInput.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::TildeSim;
using zebtest::DialogCall;

// Gives the VOT-1 page tests helpers that click the relay grid and switch the mode radio, on top
// of the shared fixture.
class Vot1Page : public VotFixture {
protected:
    // Returns the request frames the simulated collector has logged since its last clearLog, in
    // arrival order.
    std::vector<std::string> frames() const { return collector->frames(); }
    // A right click at y on the relay grid; the popup it opens is closed
    // again (its items are then triggered as after a choice).
    void rightClickAt(int y) {
        // The x position is always the centre of column 1, so only y decides which row is hit, or
        // whether any row is hit.
        const QPoint at(page->StringGrid4->CellRect(1, 0).center().x(), y);
        // A press and a release make a complete right click, so the grid selects the cell and
        // opens VOTControlMenu as a user's click would.
        zebtest::GridMouse(page->StringGrid4, QEvent::MouseButtonPress, Qt::RightButton, at);
        zebtest::GridMouse(page->StringGrid4, QEvent::MouseButtonRelease, Qt::RightButton, at);
        page->VOTControlMenu->hide();
    }
    // Clicks the vertical centre of the given relay row; row 2 is the third relay.
    void rightClickRow(int row) { rightClickAt(page->StringGrid4->CellRect(1, row).center().y()); }
    // Picks a radio entry and checks at once that the form's VotMode follows it, so later frames
    // are built for that mode.
    void setMode(int mode) {
        page->SoftVer->SetItemIndex(mode);
        ASSERT_EQ(form->VotMode, mode);
    }
};

TEST_F(Vot1Page, ShowingTheTabTakesModeAndVersionFromTheRadio) {
    // The fixture's showing of the tab leaves radio index 1, which gives mode 1 and device version
    // 2; index 0 gives version 1, as setMode(0) shows below.
    EXPECT_EQ(page->SoftVer->ItemIndex(), 1);
    EXPECT_EQ(form->VotMode, 1);
    EXPECT_EQ(VOT1Device->GetVersion(), 2);
    EXPECT_EQ(page->StringGrid4->Cell(0, 2).toStdString(), "继电器3(通道21)");
    EXPECT_EQ(page->StringGrid5->Cell(0, 9).toStdString(), "通道8");
    EXPECT_EQ(page->StringGrid6->Cell(0, 1).toStdString(), "通道9");

    setMode(0);
    EXPECT_EQ(VOT1Device->GetVersion(), 1);
    // Another page shown meanwhile sets nothing back.
    form->VotMode = 1;
    VOT1Device->SetVersion(2);
    // Leaving the VOT tab and coming back re-reads the radio, which still says 0, so the mode and
    // version written by hand are overwritten.
    form->ShowPage("TabSheet1");
    form->ShowPage("TabSheetVOT");
    EXPECT_EQ(page->SoftVer->ItemIndex(), 0);
    EXPECT_EQ(form->VotMode, 0);
    EXPECT_EQ(VOT1Device->GetVersion(), 1);
    // The operation menu holds the plain buttons, not the loop button.
    QStringList items;
    // Collects the visible texts of the operation menu in order, for the exact comparison below.
    for (QAction* a : form->OperationItem->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"设置调试", "开关量", "模拟量"}));
}

TEST_F(Vot1Page, SwitchReadFillsSwitchAndRelayGridsWithRelayLamps) {
    collector->editCollector([](TildeSim::Collector& c) {
        // The first ten characters fill the switch grid, rows 1 to 10, and the last eight fill the
        // relay grid, rows 0 to 7.
        c.switchStates = "0101000000"
                         "10000001";
    });
    page->VOT1SwitchBtn->click();
    // One click sends exactly one request frame.
    ASSERT_EQ(frames(), (std::vector<std::string>{"~000141630000FDB1\r"}));
    const char* switches[] = {"0", "1", "0", "1", "0", "0", "0", "0", "0", "0"};
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ(page->StringGrid6->Cell(1, r).toStdString(), switches[r - 1]) << "row " << r;
    const char* relays[] = {"1", "0", "0", "0", "0", "0", "0", "1"};
    // Each relay showing "1" gets lamp 10 and each showing "0" gets lamp 9, in column 2 of the
    // same row.
    const int lamps[] = {10, 9, 9, 9, 9, 9, 9, 10};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(page->StringGrid4->Cell(1, r).toStdString(), relays[r]) << "row " << r;
        EXPECT_EQ(page->StringGrid4->Lamp(2, r), lamps[r]) << "row " << r;
    }
    // A successful read shows no message box and leaves CommBusy back at zero.
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(Vot1Page, AnalogReadShowsFixedValues) {
    collector->editCollector([](TildeSim::Collector& c) {
        // values[0] lands in StringGrid5 row 1 and values[8] in row 9, each written with three
        // decimals, for example 0.5 as "0.500".
        c.values[0] = 100.0f;
        c.values[8] = 0.5f;
    });
    page->VOT1AnalogBtn->click();
    ASSERT_EQ(frames(), (std::vector<std::string>{"~000141610000FDB3\r"}));
    EXPECT_EQ(page->StringGrid5->Cell(1, 1).toStdString(), "100.000");
    EXPECT_EQ(page->StringGrid5->Cell(1, 9).toStdString(), "0.500");
}

TEST_F(Vot1Page, FailuresSayTheJumperOrTheDevicesErrorText) {
    zebtest::FastSleep fast;
    // The collector in its debug jumper position answers "~M3\r".
    collector->misbehave(TildeSim::Fault::Jumper);
    page->VOT1AnalogBtn->click();
    // The jumper answer yields exactly one box with the fixed jumper text and the failure caption.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, TVotHandlers::JumperText);
    EXPECT_EQ(boxes()[0].caption, "操作失败");

    // A silent collector after that is no jumper: the stale answer is not read.
    dialogs.clear();
    collector->misbehave(TildeSim::Fault::Silence);
    page->VOT1SwitchBtn->click();
    ASSERT_EQ(boxes().size(), 1u);
    // rfind with position 0 only matches at the start, so this checks that the text begins with
    // the switch-read failure prefix and the device's error text follows it.
    EXPECT_EQ(boxes()[0].text.rfind("开关量数据不成功\r错误信息:\r", 0), 0u) << boxes()[0].text;
    EXPECT_NE(boxes()[0].text, TVotHandlers::JumperText);

    // A relay command refused while the collector controls its relays.
    dialogs.clear();
    // The collector refuses relay commands with this code, so Out1 on the third relay gets an
    // error box.
    collector->editCollector([](TildeSim::Collector& c) { c.outputRefusal = 0x0A; });
    rightClickRow(2);
    page->VOT1Out1->trigger();
    ASSERT_GE(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "R:操作越权\r提示:VOT自控方式下不允许遥控。");
}

TEST_F(Vot1Page, RefusedAddressShowsTheDevicesTextAndReleasesTheLoopButton) {
    // Address 300 is refused before any frame is sent, as the empty frame log further down
    // confirms.
    form->UnitNoBox->setValue(300);
    page->VOT1AnalogBtn->click();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, VOT1Device->GetErrorText());
    dialogs.clear();
    // With the same address the loop button pops back up after one box, sends nothing, frees
    // CommBusy and closes the port.
    page->VOTSampleBtn->click();
    EXPECT_FALSE(page->VOTSampleBtn->isChecked());
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(5s));
}

struct PulseCase {
    int mode;
    // The two frames expected before the pulse's one-second wait; the first depends on the mode
    // and the second does not.
    std::vector<std::string> first; // before the pulse's second
    bool opensAfter;
};

TEST_F(Vot1Page, PulseOnRelayThreePerMode) {
    const PulseCase cases[] = {
        {0, {"~00014165D003031FD04\r", "~00014165F001OFD49\r"}, true},
        {1, {"~00014165D003032FD03\r", "~00014165F001OFD49\r"}, true},
    };
    for (const PulseCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        setMode(c.mode);
        collector->clearLog();
        dialogs.clear();
        // The right click selects the single cell at column 1, row 2, and the pulse acts on that
        // selection.
        rightClickRow(2);
        EXPECT_EQ(page->StringGrid4->Selection(), (TGridRect{1, 2, 1, 2}));
        page->VOT1OutPulse->trigger();
        const std::vector<std::string> f = frames();
        const auto times = collector->frameTimes();
        ASSERT_GE(f.size(), 6u);
        EXPECT_EQ(f[0], c.first[0]);
        EXPECT_EQ(f[1], c.first[1]);
        // After the wait both modes send the same pair of frames.
        EXPECT_EQ(f[2], "~00014165D003030FD05\r");
        EXPECT_EQ(f[3], "~00014165F001OFD49\r");
        // The wait between the second and third frames is one second, with 10 ms of tolerance for
        // timer granularity.
        EXPECT_GE(times[2] - times[1], 990ms);
        // Then the switch reads: the one after the command and the refresh.
        EXPECT_EQ(f[4], "~000141630000FDB1\r");
        EXPECT_EQ(f[5], "~000141630000FDB1\r");
        EXPECT_TRUE(boxes().empty());
    }
}

TEST_F(Vot1Page, ARightClickBelowTheRelaysKeepsTheEarlierSelection) {
    setMode(1);
    rightClickRow(2);
    const QRect last = page->StringGrid4->CellRect(1, 7);
    // The click 4 pixels below the last row has to stay inside the grid; otherwise it would prove
    // nothing about empty grid space.
    ASSERT_LT(last.bottom() + 4, page->StringGrid4->height()) << "room below the eighth relay";
    rightClickAt(last.bottom() + 4);
    // A click on no cell leaves the earlier row 2 selection, so Out1 still acts on the third relay
    // and sends the mode-1 frame.
    EXPECT_EQ(page->StringGrid4->Selection(), (TGridRect{1, 2, 1, 2}));
    page->VOT1Out1->trigger();
    ASSERT_FALSE(frames().empty());
    EXPECT_EQ(frames()[0], "~00014165D003031FD04\r");
}

TEST_F(Vot1Page, OpeningFailureAfterThePulseIsReportedNotSuccess) {
    setMode(0);
    rightClickRow(2);
    // The close pair is answered; the open step's first frame is refused.
    auto n = std::make_shared<int>(0); // the sim copies its handler per request
    collector->on(0x65, [n](const TildeSim::Request&) {
        // The first two requests handled under 0x65 are answered Ok and every later one gets code
        // 4.
        return ++*n <= 2 ? TildeSim::Reply::Ok() : TildeSim::Reply::Code(4);
    });
    // Every status bar message is recorded, so the check below can prove that "操作成功" was never
    // shown, not just that it is gone now.
    std::vector<std::string> statuses;
    QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                     [&](const QString& m) { statuses.push_back(m.toStdString()); });
    page->VOT1OutPulse->trigger();
    ASSERT_GE(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "操作失败");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "操作成功"), 0);
}

TEST_F(Vot1Page, LoopPassCountsTwoReadsAtLeast200MsApart) {
    collector->editCollector([](TildeSim::Collector& c) { c.values[0] = 100.0f; });
    // The callback is set up before the click because the click runs the polling loop and returns
    // only after it ends; it waits for two polls and two requests, then releases the button.
    driveModalLoop(form.get(), [this] {
        if (PollCount < 2 || collector->requestCount() < 2) return true;
        page->VOTSampleBtn->click(); // released: the loop ends after the pass
        return false;
    });
    page->VOTSampleBtn->click();
    EXPECT_FALSE(page->VOTSampleBtn->isChecked());
    EXPECT_EQ(CommBusy, 0);
    const auto f = frames();
    const auto t = collector->frameTimes();
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0], "~000141610000FDB3\r");
    EXPECT_EQ(f[1], "~000141630000FDB1\r");
    // The two reads of one pass are at least 200 ms apart, checked with 5 ms of tolerance.
    EXPECT_GE(t[1] - t[0], 195ms);
    EXPECT_EQ(PollCount, 2);
    // Both passes counted succeed, and the analog value reaches the grid.
    EXPECT_EQ(PollSuccessCount, 2);
    EXPECT_EQ(page->StringGrid5->Cell(1, 1).toStdString(), "100.000");
    // The pass's "正在采集开关量数据..." does not outlive the loop.
    EXPECT_EQ(form->StatusText().toStdString(), "");
    // The port is closed once the loop ends.
    EXPECT_TRUE(pty.waitPortClosed(5s));
}

TEST_F(Vot1Page, LoopErrorBoxCancelEndsOkGoesOn) {
    zebtest::FastSleep fast;
    struct Case {
        int answer;
        // With Cancel the loop ends after the failed analog read; with OK it goes on to the switch
        // read, giving two requests.
        std::size_t requests; // analog, then the switch read only after OK
    };
    for (const Case c : {Case{ui::IDCANCEL, 1}, Case{ui::IDOK, 2}}) {
        SCOPED_TRACE(c.answer);
        collector->clearLog();
        dialogs.clear();
        collector->misbehave(TildeSim::Fault::Silence);
        // The error box of this case is answered with the given button.
        dialogs.answerBox(c.answer);
        // Released once the switch read came (or at once when the loop ended).
        driveModalLoop(form.get(), [this] {
            // Once the button is released, the callback keeps waiting until at least one poll has
            // run and no transfer is still in progress.
            if (!page->VOTSampleBtn->isChecked()) return PollCount == 0 || CommBusy;
            if (collector->requestCount() < 2) return true;
            page->VOTSampleBtn->click();
            return false;
        });
        page->VOTSampleBtn->click();
        EXPECT_FALSE(page->VOTSampleBtn->isChecked());
        EXPECT_EQ(CommBusy, 0);
        EXPECT_TRUE(pty.waitPortClosed(5s));
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, "错误信息");
        // The loop's error box offers OK and Cancel, and the chosen answer decides whether polling
        // continues.
        EXPECT_EQ(boxes()[0].type & ui::MB_BUTTONS, ui::MB_OKCANCEL);
        EXPECT_EQ(boxes()[0].text.rfind("采集量化数据不成功\r错误信息:\r", 0), 0u);
        EXPECT_EQ(collector->requestCount(), c.requests);
        // Each case counts exactly one failed poll.
        EXPECT_EQ(PollFailCount, 1);
    }
}

TEST_F(Vot1Page, HidingThePageReleasesTheLoopButton) {
    driveModalLoop(form.get(), [this] {
        if (PollCount < 2) return true;
        // Showing another tab while polling ends the loop, without any click on the button.
        form->ShowPage("TabSheet1");
        return false;
    });
    page->VOTSampleBtn->click();
    EXPECT_FALSE(page->VOTSampleBtn->isChecked());
    // After the loop, the button is unpressed and shows its idle text again.
    EXPECT_EQ(page->VOTSampleBtn->text().toStdString(), "轮询数据");
    EXPECT_EQ(CommBusy, 0);
}

TEST(VotLamps, AlarmAndRelayRules) {
    // Codes 0 to 2 map to lamps 1 to 3; 4 and 0xF0 both map to 5; 9 maps to 10; 0x20 maps to 0; 10
    // and 0x7F get -1.
    const std::pair<int, int> alarm[] = {{0, 1}, {1, 2},  {2, 3},   {0x20, 0}, {0xF0, 5},
                                         {4, 5}, {9, 10}, {10, -1}, {0x7F, -1}};
    for (auto [code, lamp] : alarm)
        EXPECT_EQ(VotAlarmLamp(code), lamp) << "code " << code;
    // Relay state 0 shows the open lamp and any non-zero state, 1 or 2, shows the closed lamp.
    EXPECT_EQ(VotRelayLamp(0), TLampList::LampRelayOpen);
    EXPECT_EQ(VotRelayLamp(1), TLampList::LampRelayClosed);
    EXPECT_EQ(VotRelayLamp(2), TLampList::LampRelayClosed);
}

TEST(VotNumbers, TypedNumbersAreDecimalWithAPointAndFitTheDevicesFloat) {
    const QString tenTo40 = "1" + QString(40, '0');
    const struct {
        QString text;
        // Each text is checked under both float formats: ExpMantissa accepts magnitudes up to
        // 4294967040 and refuses 4294967296, while Ieee refuses only values past the single's
        // range, such as 1e40 or 1e999.
        std::optional<float> expMantissa, ieee; // nothing: refused
    } cases[] = {
        {"75.5", 75.5f, 75.5f},
        {" 12", 12.0f, 12.0f},
        {"-3.25", -3.25f, -3.25f},
        {"+2", 2.0f, 2.0f},
        {"1.5abc", 1.5f, 1.5f},
        {"abc", 0.0f, 0.0f},
        {"", 0.0f, 0.0f},
        {"1,5", 1.0f, 1.0f},
        {"--1", 0.0f, 0.0f},
        {"1e3", 1000.0f, 1000.0f},
        // The exponent-mantissa float carries magnitudes below 2^32.
        {"4294967040", 4294967040.0f, 4294967040.0f},
        {"-4294967040", -4294967040.0f, -4294967040.0f},
        {"4294967296", std::nullopt, 4294967296.0f},
        {"1e12", std::nullopt, 1e12f},
        // The single's own range.
        {"3.4028234e38", std::nullopt, 3.4028234e38f},
        {"-3.4028234e38", std::nullopt, -3.4028234e38f},
        {"1e-45", 1e-45f, 1e-45f},
        {"1e40", std::nullopt, std::nullopt},
        {"-1e40", std::nullopt, std::nullopt},
        {tenTo40, std::nullopt, std::nullopt},
        {"-" + tenTo40, std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Only a leading number is parsed: "1.5abc" gives 1.5, "1,5" gives 1, and "abc", "" and
        // "--1" give 0 rather than being refused.
        EXPECT_EQ(VotTypedFloat(c.text, VotFloatFormat::ExpMantissa), c.expMantissa) << c.text.toStdString();
        EXPECT_EQ(VotTypedFloat(c.text, VotFloatFormat::Ieee), c.ieee) << c.text.toStdString();
    }
    // Fixed display always uses three decimals.
    EXPECT_EQ(VotFixedText(75.5).toStdString(), "75.500");
}

} // namespace
