// The SIJ-1 page offscreen against a simulated SIJ-1 collector on a
// pseudo-terminal (address 1, VER 0, CID1 0x90), with scripted dialogs: the
// tab's mode and titles, the shared reads and relay popup in mode 2, the
// polling loop with its alarm lamps, the quick read, the single reads, the
// modem settings, the address query, and what bad answers leave.
#include "app/CheckButton.h"
#include "app/LampList.h"
#include "app/PopupMenu.h"
#include "app/RadioGroup.h"
#include "app/TextCodec.h"
#include "devices/ErrorTexts.h"
#include "devices/VOT1.h"
#include "devices/WEFGuardCodes.h"
#include "pages/VotHandlers.h"
#include "pages/test_sij1_support.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <bit>

namespace {

using namespace std::chrono_literals;

// Adds three helpers to the shared fixture: one sets the alarm answer, one reads a grid's lamp
// column, and one drives the polling loop until it has made a given number of reads.
class Sij1Page : public SijFixture {
protected:
    // Alarm codes as the collector answers them: byte 0 of the INFO, then
    // the buffer the page reads.
    void alarmAnswer(std::vector<std::uint8_t> codes) {
        // Replaces the alarm codes of the board at address 1 whole. A shorter vector therefore
        // yields a shorter answer, which the short-answer test relies on.
        edit([&](Board& b) { b.alarmCodes = codes; });
    }
    // Returns the lamps of column 2 for rows first to first+count-1. For example, lamps(grid, 1,
    // 4) reads rows 1, 2, 3 and 4. A row the page never lit reads -1 in these tests.
    std::vector<int> lamps(TStringGrid* grid, int first, int count) const {
        std::vector<int> out;
        for (int r = first; r < first + count; ++r)
            out.push_back(grid->Lamp(2, r));
        return out;
    }
    // Runs the polling loop until it has done n reads, then releases it.
    void pollReads(int n) {
        // The callback is registered before the click that starts the loop, because that click
        // does not return until the loop is released. Returning true keeps waiting; returning
        // false ends the drive.
        driveModalLoop(form.get(), [this, n] {
            // Keeps waiting until n reads are counted and the button is still down with the line
            // held. Only then can the end of a pass be seen.
            if (PollCount < n || !page->SijSamplesBtn->Down() || CommBusy == 0) return true;
            // After the pass ends (the status says how the alarms went).
            const QString s = form->StatusText();
            // Any other status text means the pass is still running or its alarm step has not
            // finished. Releasing the loop here would cut the pass short.
            if (s != "OK" && !s.startsWith(QString::fromUtf8("取告警状态不成功"))) return true;
            // A second click on the checkable button releases it, and the loop ends.
            page->SijSamplesBtn->click();
            return false;
        });
        // Starts the loop. By the time click() returns, the button is up and the line is free
        // again, which the two checks confirm.
        page->SijSamplesBtn->click();
        EXPECT_FALSE(page->SijSamplesBtn->Down());
        EXPECT_EQ(CommBusy, 0);
    }
};

// The nine analog and ten switch codes of an alarm answer.
std::vector<std::uint8_t> Alarms(std::uint8_t analogCount, std::vector<std::uint8_t> analog,
                                 std::uint8_t switchCount, std::vector<std::uint8_t> switches) {
    // Builds 21 bytes: the analog count at index 0, nine analog codes, the switch count at index
    // 10, then ten switch codes. resize() pads with zeros or cuts extra codes. For example,
    // Alarms(9, {1}, 10, {2}) gives [9, 1, 0×8, 10, 2, 0×9].
    std::vector<std::uint8_t> out{analogCount};
    analog.resize(9, 0);
    out.insert(out.end(), analog.begin(), analog.end());
    out.push_back(switchCount);
    switches.resize(10, 0);
    out.insert(out.end(), switches.begin(), switches.end());
    return out;
}

TEST_F(Sij1Page, ShowingTheTabSetsTheModeVersionTitlesAndTools) {
    EXPECT_EQ(form->VotMode, 2);
    EXPECT_EQ(VOT1Device->GetVersion(), 3);
    EXPECT_EQ(page->StringGrid1->Cell(0, 0).toStdString(), "继电器1(通道19)");
    EXPECT_EQ(page->StringGrid1->Cell(0, 7).toStdString(), "继电器8(通道26)");
    EXPECT_EQ(page->StringGrid9->Cell(0, 1).toStdString(), "通道0");
    EXPECT_EQ(page->StringGrid9->Cell(2, 0).toStdString(), "告警");
    EXPECT_EQ(page->StringGrid8->Cell(0, 10).toStdString(), "通道18");
    EXPECT_EQ(page->StringGrid8->Cell(1, 0).toStdString(), "状态");
    // Showing the tab leaves the list view as the current sheet. The quick-read test checks that
    // the page comes back to it after the loop.
    EXPECT_EQ(page->SIJ_PageControl->currentWidget(), page->ListView2);
    ASSERT_EQ(page->ListView2->count(), 7);
    EXPECT_EQ(page->ListView2->item(3)->text().toStdString(), "故障");
    EXPECT_FALSE(page->BitBtn1->isVisible());
    // The page has no hide handler, so no loop button is returned.
    EXPECT_EQ(page->LoopButton(), nullptr) << "no hide handler";

    struct Tool {
        const char* name;
        const char* caption;
        const char* tip;
    };
    // The entries follow the tool bar's action order. Index i is compared with the button of
    // action i.
    const Tool tools[] = {
        {"DeviceSet", "设置调试", "对VOT-1参数设置"},          {"SwitchBtn", "开关量", "开关量"},
        {"AlrmStatus", "告警状态", "取设备告警状态"},          {"ResetBtn", "复位", "复位VOT-1"},
        {"DecAddr", "本机地址", "查所连设备地址(点对点通讯)"}, {"ToolButton15", "模拟量", "模拟量"},
        {"SijSamplesBtn", "轮询数据", "轮询采集数据"},         {"FastCallBtn", "快读数据", "快读数据"},
    };
    const QList<QAction*> actions = page->ToolBar7->actions();
    ASSERT_EQ(actions.size(), 8);
    for (int i = 0; i < 8; ++i) {
        // qobject_cast gives null for a widget that is not a QToolButton. The ASSERT then stops
        // the test rather than dereferencing it.
        auto* b = qobject_cast<QToolButton*>(page->ToolBar7->widgetForAction(actions[i]));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->objectName().toStdString(), tools[i].name);
        EXPECT_EQ(b->text().toStdString(), tools[i].caption);
        EXPECT_EQ(b->toolTip().toStdString(), tools[i].tip);
    }
    EXPECT_EQ(page->AlrmStatus->statusTip().toStdString(),
              "绿色:正常  黄色:低于下限  红色:高于上限  白色:未用  兰色:故障");
    EXPECT_TRUE(page->SijSamplesBtn->isCheckable());
    EXPECT_TRUE(page->FastCallBtn->isCheckable());
}

// The switch read and the alarm read go out as two frames. In these frames, characters 1–2 carry
// the VER, 3–4 the address, 5–6 the CID1 and 7–8 the command: here 43, then 44.
TEST_F(Sij1Page, SwitchReadThenAlarmDrawsOnlyTheSwitchLampsUnsigned) {
    edit([](Board& b) {
        b.sij.inputs = {0, 1, 0x20, 0xC8, 0, 0, 0, 0, 0, 0};
        b.sij.relays = {true, false, true, false, false, false, false, false};
        b.alarmCodes = Alarms(9, {1, 1, 1}, 10, {2, 0xF0, 0x20});
    });
    page->SwitchBtn->click();
    EXPECT_EQ(frames(), (std::vector<std::string>{"~000190430000FDAF\r", "~000190440000FDAE\r"}));
    // Input 2 (0x20) shows as unused. Input 3 (0xC8) shows as 200 rather than a negative number,
    // so the byte is read unsigned.
    EXPECT_EQ(page->StringGrid8->Cell(1, 3).toStdString(), "未用");
    EXPECT_EQ(page->StringGrid8->Cell(1, 4).toStdString(), "200");
    // The switch codes 2, 0xF0, 0x20 and the padded 0 light lamps 3, 5, 0 and 1.
    EXPECT_EQ(lamps(page->StringGrid8, 1, 4), (std::vector<int>{3, 5, 0, 1}));
    // The analog lamps keep -1 even though the alarm answer holds nine analog codes. After a
    // switch read, only the switch part is drawn.
    EXPECT_EQ(lamps(page->StringGrid9, 1, 9), std::vector<int>(9, -1));
    EXPECT_EQ(page->StringGrid1->Cell(1, 2).toStdString(), "1");
    // Grid row r is relay r. relays[2] is true, so row 2 shows "1" and the closed lamp, while row
    // 1 shows the open lamp.
    EXPECT_EQ(page->StringGrid1->Lamp(2, 2), TLampList::LampRelayClosed);
    EXPECT_EQ(page->StringGrid1->Lamp(2, 1), TLampList::LampRelayOpen);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Sij1Page, PulseOnRowTwoSendsActionTwoAndNoOpening) {
    rightClick(page->StringGrid1, 1, 2);
    // The right click selects the cell, and the pulse acts on the selected row.
    EXPECT_EQ(page->StringGrid1->Selection(), (TGridRect{1, 2, 1, 2}));
    page->Handlers().VOT1OutPulse->trigger();
    const auto f = frames();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0], "~00019045A006151264FC63\r");
    // Counts the frames whose command field is 45. Exactly one such frame goes out, and the board
    // records a single output setting, so no separate opening command is sent.
    EXPECT_EQ(std::count_if(f.begin(), f.end(), [](const std::string& s) { return s.substr(7, 2) == "45"; }),
              1);
    EXPECT_EQ(board().outputsSet.size(), 1u);
}

// Analog codes 0, 1, 2, 0x20, 0xF0 and 4 map to lamps 1, 2, 3, 0, 5 and 5. Padded zeros give lamp
// 1.
TEST_F(Sij1Page, OnePollingTickReadsTwiceCountsTwoAndLightsTheAlarms) {
    struct Case {
        std::vector<std::uint8_t> codes;
        std::vector<int> analog, switches;
    };
    const Case cases[] = {
        {Alarms(9, {0, 1, 2, 0x20, 0xF0, 4, 0, 0, 0}, 10, {1, 0}),
         {1, 2, 3, 0, 5, 5, 1, 1, 1},
         {2, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // Byte 1 is no 9: no analog lamp; byte 11 is 10: the switch lamps.
        {Alarms(8, {0, 1, 2}, 10, {3}), std::vector<int>(9, -1), {4, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes[0]);
        // Clears both lamp columns before each case so that lamps from the previous case cannot
        // satisfy the checks.
        for (int r = 1; r <= 10; ++r) {
            page->StringGrid9->SetLamp(2, r, -1);
            page->StringGrid8->SetLamp(2, r, -1);
        }
        clearLine();
        alarmAnswer(c.codes);
        edit([](Board& b) { b.analog[0].value = 100.0f; });
        pollReads(2);
        const auto f = frames();
        const auto t = line->frameTimes();
        // Two counted reads (41 and 43) plus the alarm read 44 make three frames. The alarm read
        // is not counted.
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0], "~000190410000FDB1\r");
        EXPECT_EQ(f[1], "~000190430000FDAF\r");
        EXPECT_EQ(f[2], "~000190440000FDAE\r");
        // The page pauses at least 200 ms between the analog read and the switch read.
        EXPECT_GE(t[1] - t[0], 200ms);
        EXPECT_EQ(PollCount, 2);
        EXPECT_EQ(PollSuccessCount, 2);
        EXPECT_EQ(page->StringGrid9->Cell(1, 1).toStdString(), "100.000");
        EXPECT_EQ(lamps(page->StringGrid9, 1, 9), c.analog);
        EXPECT_EQ(lamps(page->StringGrid8, 1, 10), c.switches);
        EXPECT_EQ(form->StatusText().toStdString(), "OK");
        // Once released, the loop closes the port within five seconds.
        EXPECT_TRUE(pty.waitPortClosed(5s));
    }
}

TEST_F(Sij1Page, AFailedAlarmReadIsNamedClearsTheLampsAndCountsNothing) {
    alarmAnswer(Alarms(9, {2}, 10, {2}));
    pollReads(2);
    // Alarm code 2 lights lamp 3 on analog row 1. This gives the refused read below something to
    // clear.
    ASSERT_EQ(page->StringGrid9->Lamp(2, 1), 3);
    clearLine();
    // From here on the board refuses command 44.
    boards->refuse(0x44, 4);
    pollReads(2);
    EXPECT_EQ(frames().size(), 3u);
    EXPECT_EQ(PollCount, 2);
    // A refused alarm read does not count as a failed poll. The two reads still succeed.
    EXPECT_EQ(PollFailCount, 0);
    // The refusal resets every lamp of both grids to -1. Nothing from the earlier pass is left
    // showing.
    EXPECT_EQ(lamps(page->StringGrid9, 1, 9), std::vector<int>(9, -1));
    EXPECT_EQ(lamps(page->StringGrid8, 1, 10), std::vector<int>(10, -1));
    EXPECT_EQ(form->StatusText().toStdString().rfind("取告警状态不成功", 0), 0u)
        << form->StatusText().toStdString();
    // The failure is reported in the status line only, not in a message box.
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Sij1Page, ReleasingBetweenTheReadsSendsNoSwitchRead) {
    driveModalLoop(form.get(), [this] {
        if (line->requestCount() < 1) return true;
        // The first request has been logged, so the loop is inside its pause. The release must
        // stop it before the switch read (43) is sent.
        page->SijSamplesBtn->click(); // in the 200 ms pause
        return false;
    });
    page->SijSamplesBtn->click();
    EXPECT_FALSE(page->SijSamplesBtn->Down());
    EXPECT_EQ(frames(), (std::vector<std::string>{"~000190410000FDB1\r"}));
    EXPECT_EQ(CommBusy, 0);
}

// Once two reads are counted, another page is shown. The loop must keep the button down and the
// line held while hidden, until StopLoops() ends it.
TEST_F(Sij1Page, TheLoopRunsOnUnderAnotherPageUntilStopLoops) {
    int wakes = 0;
    bool downWhileHidden = false;
    driveModalLoop(form.get(), [&] {
        if (PollCount < 2) return true;
        if (form->CurrentPage() == page) {
            form->ShowPage("TabSheet1");
            return true;
        }
        // The extra twenty wakes give the loop time to run while the page is not shown.
        if (++wakes < 20) return true;
        downWhileHidden = page->SijSamplesBtn->Down() && CommBusy != 0;
        page->StopLoops();
        return false;
    });
    page->SijSamplesBtn->click();
    EXPECT_TRUE(downWhileHidden);
    EXPECT_FALSE(page->SijSamplesBtn->Down());
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(Sij1Page, QuickReadFillsTheGridsAndTheAirStateThenTheSheetReturns) {
    struct Case {
        std::uint8_t airState;
        int item;
    };
    // Air state 2 selects item 2. Air state 5 leaves no item selected (-1), even though item 0 was
    // set before the pass.
    for (const Case c : {Case{2, 2}, Case{5, -1}}) {
        SCOPED_TRACE(c.airState);
        clearLine();
        page->SijAirState->SetItemIndex(0);
        edit([&](Board& b) {
            b.analog[0].value = 25.0f; // bytes 1..3 00 C8 41
            b.sij.relays = {true, false, true, false, false, false, false, false};
            b.sij.airState = c.airState;
        });
        bool sheetShown = false;
        driveModalLoop(form.get(), [&] {
            // Waits for one counted pass while the loop still holds the line, and notes whether
            // the loop has shown the data sheet.
            if (PollSuccessCount + PollFailCount < 1 || CommBusy == 0) return true;
            sheetShown = page->SIJ_PageControl->currentWidget() == page->SIJTabSheet;
            page->FastCallBtn->click();
            return false;
        });
        page->FastCallBtn->click();
        EXPECT_FALSE(page->FastCallBtn->Down());
        EXPECT_TRUE(sheetShown);
        // The pass's "正在采集全部数据..." does not outlive the loop.
        EXPECT_EQ(form->StatusText().toStdString(), "");
        EXPECT_EQ(page->SIJ_PageControl->currentWidget(), page->ListView2);
        ASSERT_FALSE(frames().empty());
        // The quick read uses command EE, with the collector's own VER 00 and CID1 90.
        EXPECT_EQ(frames()[0], "~000190EE0000FD8C\r");
        EXPECT_EQ(page->StringGrid9->Cell(1, 1).toStdString(), "25.000");
        for (int r = 0; r < 8; ++r) {
            const bool closed = r == 0 || r == 2;
            EXPECT_EQ(page->StringGrid1->Cell(1, r).toStdString(), closed ? "1" : "0") << r;
            // Relays 0 and 2 are closed, as set in the board, so those rows show "1" and lamp 10.
            // The other rows show "0" and lamp 9.
            EXPECT_EQ(page->StringGrid1->Lamp(2, r), closed ? 10 : 9) << r;
        }
        EXPECT_EQ(page->SijAirState->ItemIndex(), c.item);
        if (c.item >= 0) {
            EXPECT_EQ(page->SijAirState->Items()[c.item].toStdString(), "空调2不正常");
        }
    }

    // Outside mode 2 the quick read is refused without a word.
    clearLine();
    // Mode 1 is outside the mode the quick read needs. The button springs back, nothing is sent,
    // and the collector object keeps the NotSupported error.
    form->VotMode = 1;
    page->FastCallBtn->click();
    EXPECT_FALSE(page->FastCallBtn->Down());
    EXPECT_TRUE(line->received().empty());
    EXPECT_EQ(VOT13Device->GetError(), err::NotSupported);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Sij1Page, VersionAndMakerInformation) {
    // The VER byte is shown as its high nibble, a dot, then its low nibble. For example, 0x21
    // gives "2.1".
    for (auto [ver, text] : {std::pair{0x10, "1.0"}, std::pair{0x21, "2.1"}}) {
        edit([v = ver](Board& b) { b.ver = static_cast<std::uint8_t>(v); });
        page->ReadVerBtn->click();
        EXPECT_EQ(page->SijVersionBox->text().toStdString(), text);
    }
    edit([](Board& b) {
        b.ver = 0;
        std::vector<std::uint8_t> info(32, 0);
        const std::string name = "SIJ-1";
        std::copy(name.begin(), name.end(), info.begin());
        // Bytes 10 and 11 of the maker answer are the software version, so 2 and 5 show as "2.5".
        info[10] = 2;
        info[11] = 5;
        const QByteArray company = TextToGb18030(QString::fromUtf8("华北电力设备厂有限公司"));
        // The eleven characters take 22 bytes in GB18030. Copying 20 bytes drops the last
        // character, which gives "…有限公".
        ASSERT_EQ(company.size(), 22); // the field holds 20 of them
        std::copy(company.begin(), company.begin() + 20, info.begin() + 12);
        b.makerInfo = info;
    });
    VOT13Device->SetVer(0);
    page->DeviceBtn->click();
    EXPECT_EQ(page->SijSamplerName->text().toStdString(), "SIJ-1");
    EXPECT_EQ(page->SijSoftVersion->text().toStdString(), "2.5");
    EXPECT_EQ(page->SijCompanyName->text().toStdString(), "华北电力设备厂有限公");
    EXPECT_TRUE(boxes().empty());

    // A maker answer shorter than 32 bytes fails; the labels keep their text.
    boards->cutInfo(0x51, 20);
    // The 20-byte answer fails the 32-byte check, so one box appears and the labels keep the text
    // of the previous read.
    page->DeviceBtn->click();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text.rfind("取厂家信息不成功:\r", 0), 0u) << boxes()[0].text;
    EXPECT_EQ(page->SijSamplerName->text().toStdString(), "SIJ-1");
    EXPECT_EQ(page->SijSoftVersion->text().toStdString(), "2.5");
}

TEST_F(Sij1Page, ModemSettingsTakeTheUnitsVerAndTheCollectorsCid1) {
    // Both the unit and the board use VER 0x20, so the modem command is answered.
    WEF1Device->SetVer(0x20);
    edit([](Board& b) { b.ver = 0x20; });
    page->SijModemCheckFlg->setChecked(true);
    page->SijTelNoBox->setText("12345");
    page->MdmWriteBtn->click();
    // The frame goes out with VER 20 and CID1 90. Its data is the flag byte 0 followed by the five
    // digits.
    EXPECT_EQ(frames(), (std::vector<std::string>{"~200190E0400C003132333435FB2A\r"}));
    // A checked box is stored as flag 0, followed by the phone text.
    EXPECT_EQ(board().modem, (std::vector<std::uint8_t>{0, '1', '2', '3', '4', '5'}));
    EXPECT_TRUE(boxes().empty());

    // Read back, with a Chinese text and the flag "report".
    edit([](Board& b) {
        const QByteArray text = TextToGb18030(QString::fromUtf8("总机8001"));
        b.modem = {1};
        b.modem.insert(b.modem.end(), text.begin(), text.end());
    });
    page->MdmRdBtn->click();
    EXPECT_EQ(page->SijTelNoBox->text().toStdString(), "总机8001");
    // The flag read back is 1, so the check box is cleared. The GB18030 text is decoded back to
    // "总机8001".
    EXPECT_FALSE(page->SijModemCheckFlg->isChecked());
    EXPECT_EQ(VOT13Device->GetCid1(), 0x90);

    // At VER 0 the CID1 is 0x41, never the BAT board's 0x46; for that command
    // only, the collector keeps its own.
    WEF1Device->SetVer(0);
    edit([](Board& b) { b.ver = 0; });
    page->MdmRdBtn->click();
    // With VER 0, the modem read goes out with CID1 41.
    EXPECT_EQ(frames().back().substr(0, 7), "~000141");
    EXPECT_EQ(VOT13Device->GetCid1(), 0x90);

    // The phone box takes at most the modem text's 98 characters.
    page->SijTelNoBox->setText(QString(120, '9'));
    // Setting 120 characters leaves 98 in the phone box.
    EXPECT_EQ(page->SijTelNoBox->text().size(), 98);
}

// The modem commands go out with the unit's VER and CID1, and only they: the
// collector's own VER and CID1 are as they were afterwards, whether the
// command went through or the collector refused the unit's VER, so the next
// read is answered again.
TEST_F(Sij1Page, AModemCommandLeavesTheCollectorsOwnVerAndCid1) {
    WEF1Device->SetVer(0x20);
    struct Case {
        const char* name;
        std::uint8_t boardVer; // what the collector takes
        QPushButton* TSIJ1Page::*button;
        bool refused;
    } cases[] = {
        {"read, refused", 0, &TSIJ1Page::MdmRdBtn, true},
        {"write, refused", 0, &TSIJ1Page::MdmWriteBtn, true},
        {"read, answered", 0x20, &TSIJ1Page::MdmRdBtn, false},
        {"write, answered", 0x20, &TSIJ1Page::MdmWriteBtn, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the collector's own VER 0 and CID1 0x90, so the checks after the
        // click show that nothing changed them.
        VOT13Device->SetVer(0);
        VOT13Device->SetCid1(0x90);
        edit([&](Board& b) { b.ver = c.boardVer; });
        clearLine();
        dialogs.clear();
        (page->*c.button)->click();
        // Waits until the request has reached the simulated line before the frames are read.
        ASSERT_TRUE(line->waitForRequests(1, std::chrono::seconds(5)));
        ASSERT_EQ(frames().size(), 1u);
        // Every modem frame carries the unit's VER 20, whatever the board accepts. With board VER
        // 0 the board refuses it, and one box reports that.
        EXPECT_EQ(frames()[0].substr(0, 7), "~200190");
        EXPECT_EQ(boxes().size(), c.refused ? 1u : 0u);
        EXPECT_EQ(VOT13Device->GetVer(), 0);
        EXPECT_EQ(VOT13Device->GetCid1(), 0x90);

        // Sampling goes out with the collector's own VER again.
        edit([](Board& b) { b.ver = 0; });
        clearLine();
        dialogs.clear();
        // Resets the counters so the wait below ends only on a pass made after the modem command.
        PollSuccessCount = 0;
        PollFailCount = 0;
        driveModalLoop(form.get(), [this] {
            if (PollSuccessCount.load() + PollFailCount.load() == 0) return true;
            page->SijSamplesBtn->click();
            return false;
        });
        page->SijSamplesBtn->click();
        EXPECT_FALSE(page->SijSamplesBtn->Down());
        EXPECT_EQ(PollFailCount.load(), 0);
        ASSERT_FALSE(frames().empty());
        for (const auto& f : frames())
            EXPECT_EQ(f.substr(0, 7), "~000190") << f;
        EXPECT_TRUE(boxes().empty());
    }
}

TEST_F(Sij1Page, AddressQueryAsksThenShowsTheAnsweringAddress) {
    WEF1Device->SetVer(0x20);
    WEF1Device->SetCid1(0x90);
    Board other;
    other.address = 7;
    other.code = 0x34;
    boards->add(other);
    // The board at address 7 answers in place of address 1, so the shown address must come from
    // the answer.
    boards->answerInsteadBy(7);

    // Cancel on the confirmation box sends nothing.
    dialogs.answerBox(ui::IDCANCEL);
    page->DecAddr->click();
    EXPECT_TRUE(line->received().empty());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "操作确认");

    dialogs.clear();
    page->DecAddr->click();
    // The query goes out with the WEF unit's VER 20 and CID1 90, set just above.
    EXPECT_EQ(frames(), (std::vector<std::string>{"~200190500000FDAF\r"}));
    // The address from the answer is written into the unit number box.
    EXPECT_EQ(form->UnitNoBox->value(), 7);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].caption, "操作成功");
    EXPECT_EQ(boxes()[1].text, "查到所连接的设备(或板卡)地址为:7\r注意:地址要求设定在1--254之间。");
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(Sij1Page, ResetAlarmButtonAndRefusedAddress) {
    page->ResetBtn->click();
    ASSERT_TRUE(line->waitForRequests(1, std::chrono::seconds(5)));
    ASSERT_EQ(frames().size(), 1u);
    // The reset button sends command EF, and the board counts one reset.
    EXPECT_EQ(frames()[0].substr(7, 2), "EF");
    EXPECT_EQ(board().resets, 1);
    EXPECT_TRUE(boxes().empty());

    // The alarm button draws both parts; a failure is a plain box.
    alarmAnswer(Alarms(9, {1}, 10, {2}));
    page->AlrmStatus->click();
    // Analog code 1 gives lamp 2 and switch code 2 gives lamp 3. Both parts are drawn from one
    // click.
    EXPECT_EQ(page->StringGrid9->Lamp(2, 1), 2);
    EXPECT_EQ(page->StringGrid8->Lamp(2, 1), 3);
    boards->refuse(0x44, 4);
    page->AlrmStatus->click();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "错误信息");
    // The failure box offers only an OK button.
    EXPECT_EQ(boxes()[0].type & ui::MB_BUTTONS, ui::MB_OK);
    EXPECT_EQ(boxes()[0].text.rfind("取告警状态不成功\r错误信息:\r", 0), 0u);

    // An address the collector object refuses: its text, nothing sent, and
    // the loop buttons come up.
    dialogs.clear();
    clearLine();
    // The collector object refuses address 300. Its error text becomes the box text, and no frame
    // is sent.
    form->UnitNoBox->setValue(300);
    page->ReadVerBtn->click();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, VOT13Device->GetErrorText());
    EXPECT_EQ(boxes()[0].caption, "操作失败");
    // Both loop buttons pop back up without sending anything, and the line stays free.
    page->SijSamplesBtn->click();
    EXPECT_FALSE(page->SijSamplesBtn->Down());
    page->FastCallBtn->click();
    EXPECT_FALSE(page->FastCallBtn->Down());
    EXPECT_EQ(page->SIJ_PageControl->currentWidget(), page->ListView2);
    EXPECT_TRUE(line->received().empty());
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(Sij1Page, ShortAlarmAnswersDrawOnlyTheCodesTheyHold) {
    // INFO [x, 9, 1, 2, 1]: three analog codes, the other six are no codes.
    alarmAnswer({9, 1, 2, 1});
    // Sets every analog lamp to 1 first, so the check shows that rows without a code are reset
    // rather than left as they were.
    for (int r = 1; r <= 9; ++r)
        page->StringGrid9->SetLamp(2, r, 1);
    page->AlrmStatus->click();
    // Codes 1, 2 and 1 give lamps 2, 3 and 2. The count of nine does not make the page read past
    // the end of the answer.
    EXPECT_EQ(lamps(page->StringGrid9, 1, 9), (std::vector<int>{2, 3, 2, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(lamps(page->StringGrid8, 1, 10), std::vector<int>(10, -1));
}

// A WEF page stand-in with the controls the SIJ-1 handlers also fill.
class WefStandIn : public TPage {
public:
    // Creates only the three child widgets, by object name, that the SIJ-1 version and modem
    // handlers also fill.
    explicit WefStandIn(TMainForm& m) : TPage(m, "TabSheetWEF", "WEF") {
        (new QLineEdit(this))->setObjectName("VersionBox");
        (new QLineEdit(this))->setObjectName("TelNoBox");
        (new QCheckBox(this))->setObjectName("ModemCheckFlg");
    }
};

class Sij1PageWithWef : public Sij1Page {
protected:
    // Registers the WEF page at place 7, not shown, so that form->Page() can find it.
    void registerMore() override {
        RegisterPage("TabSheetWEF", {.place = 7, .shown = false},
                     [](TMainForm& m) { return new WefStandIn(m); });
    }
};

TEST_F(Sij1PageWithWef, TheWefPageShowsTheSameVersionAndModemSettings) {
    edit([](Board& b) {
        b.ver = 0x21;
        b.modem = {0, '6', '6'};
    });
    page->ReadVerBtn->click();
    // Matches the board's VER 0x21 so that the modem read is answered.
    WEF1Device->SetVer(0x21);
    page->MdmRdBtn->click();
    TPage* wef = form->Page("TabSheetWEF");
    ASSERT_NE(wef, nullptr);
    EXPECT_EQ(wef->findChild<QLineEdit*>("VersionBox")->text().toStdString(), "2.1");
    EXPECT_EQ(wef->findChild<QLineEdit*>("TelNoBox")->text().toStdString(), "66");
    // The read flag 0 checks the modem box on both pages.
    EXPECT_TRUE(wef->findChild<QCheckBox*>("ModemCheckFlg")->isChecked());
    EXPECT_TRUE(page->SijModemCheckFlg->isChecked());
}

} // namespace
