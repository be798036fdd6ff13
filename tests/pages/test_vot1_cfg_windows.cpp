// The two VOT-1 parameter windows offscreen against the simulated collector's
// "~M" block frames on a pseudo-terminal: the confirmation and the blocks
// written at each window's own version, the configuration read into the
// limit and relay grids, the relay masks, the switching block both ways, the
// spin rules, and the own-port bracket (busy, refused address, modem line).
#include "app/DllTerminal.h"
#include "app/DllTestMain.h"
#include "app/Page.h"
#include "app/PopupMenu.h"
#include "app/PortPolicy.h"
#include "app/RadioGroup.h"
#include "app/Startup.h"
#include "app/StringGrid.h"
#include "comm/Commovl.h"
#include "comm/Commview1.h"
#include "comm/QtHooks.h"
#include "devices/VOT1.h"
#include "pages/ResetDuringExchange.h"
#include "pages/VOT1CfgSet1.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1Page.h"
#include "pages/VotHandlers.h"
#include "pages/test_vot1_support.h"
#include "sim/TildeSim.h"
#include "support/ColumnCaptions.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScopedGlobal.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/WidgetInput.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::TildeSim;
using zebtest::DialogCall;

class Vot1Windows : public VotFixture {
protected:
    void beforeShow() override {
        // Both windows are created before the fixture shows anything, so each test finds them
        // already built and hidden.
        VOT1CfgSet1Form = new TVOT1CfgSet1Form;
        VOT1CfgSet2Form = new TVOT1CfgSet2Form;
    }
    void afterTest() override {
        // Each global is deleted and set back to nullptr, so a later test starts without a
        // dangling window pointer.
        delete VOT1CfgSet1Form;
        VOT1CfgSet1Form = nullptr;
        delete VOT1CfgSet2Form;
        VOT1CfgSet2Form = nullptr;
    }
    // setText alone does not emit textEdited, which Qt sends only for user edits, so it is emitted
    // by hand to reach the window's handler the way typing would.
    void type(QLineEdit* edit, const char* text) {
        edit->setText(QString::fromUtf8(text));
        emit edit->textEdited(edit->text());
    }
    // The collector's config block is reset to that version's default together with the version,
    // so the block read back always has the length the version expects.
    void setBlockVersion(int v) {
        collector->editCollector([v](TildeSim::Collector& c) {
            c.blockVersion = v;
            c.configBlock = TildeSim::Collector::DefaultConfig(v);
        });
    }
};

TEST_F(Vot1Windows, SetUpButtonShowsTheWindowOfTheMode) {
    // Item 0 of the version group opens the first window and item 1 the second; with VotMode set
    // to 3 the button opens neither.
    page->SoftVer->SetItemIndex(0);
    page->VOT1SetBtn->click();
    EXPECT_TRUE(VOT1CfgSet1Form->isVisible());
    EXPECT_FALSE(VOT1CfgSet2Form->isVisible());
    EXPECT_FALSE(VOT1CfgSet1Form->isModal());
    VOT1CfgSet1Form->ReturnBtn->click();
    EXPECT_FALSE(VOT1CfgSet1Form->isVisible());
    page->SoftVer->SetItemIndex(1);
    page->VOT1SetBtn->click();
    EXPECT_TRUE(VOT1CfgSet2Form->isVisible());
    VOT1CfgSet2Form->hide();
    form->VotMode = 3;
    page->VOT1SetBtn->click();
    EXPECT_FALSE(VOT1CfgSet1Form->isVisible());
    EXPECT_FALSE(VOT1CfgSet2Form->isVisible());
}

TEST_F(Vot1Windows, Version1WriteConfirmsTheValuesAndSendsTheShortBlock) {
    setBlockVersion(1);
    VOT1CfgSet1Form->show();
    EXPECT_EQ(VOT1CfgSet1Form->StringGrid1->Cell(1, 0).toStdString(), "上限值");
    EXPECT_EQ(VOT1CfgSet1Form->StringGrid1->Cell(0, 5).toStdString(), "电池表面温度(℃)");
    // Typing into Edit1 writes straight into configFloats[0], before any write to the collector.
    type(VOT1CfgSet1Form->Edit1, "75.5");
    EXPECT_FLOAT_EQ(VOT1Device->configFloats[0], 75.5f);
    // The page speaks version 2.0 meanwhile: the window still writes its own.
    ASSERT_EQ(VOT1Device->GetVersion(), 2);
    VOT1CfgSet1Form->VOTWriteConfig->click();
    const auto b = boxes();
    // Two boxes are expected: the confirmation listing the values, then the outcome.
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].caption, "刷新配置确认");
    EXPECT_NE(b[0].text.find("电流1,2分流器系数:    75.500"), std::string::npos) << b[0].text;
    EXPECT_EQ(b[1].text, "成功写入配置");
    EXPECT_EQ(b[1].caption, "操作成功");
    const auto f = collector->frames();
    ASSERT_EQ(f.size(), 1u);
    // The frame is 3 header bytes plus 96 block bytes (99 in all), then 4 hex checksum digits at
    // offset 99, then the carriage return: 104 bytes.
    ASSERT_EQ(f[0].size(), 3u + 96 + 4 + 1);
    EXPECT_EQ(f[0].substr(0, 11), "~M0074B8000");
    EXPECT_EQ(f[0].back(), '\r');
    // The checksum covers bytes 1 to 98, which is everything after the leading '~' up to the
    // checksum field, and is compared with the hex number at offsets 99 to 102.
    EXPECT_EQ(TildeSim::Checksum(f[0].substr(1, 3 + 96 - 1)),
              static_cast<std::uint16_t>(std::stoul(f[0].substr(99, 4), nullptr, 16)));
    EXPECT_EQ(VOT1Device->GetVersion(), 2) << "the page's version comes back";
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(5s));

    // Cancel sends nothing.
    collector->clearLog();
    // The scripted Cancel answers the confirmation box, so the exchange must never start.
    dialogs.answerBox(ui::IDCANCEL);
    VOT1CfgSet1Form->VOTWriteConfig->click();
    EXPECT_EQ(collector->requestCount(), 0u);
}

TEST_F(Vot1Windows, Version2WriteSendsTheLongBlockAndReportsBothOutcomes) {
    setBlockVersion(2);
    page->SoftVer->SetItemIndex(0); // the page at version 1.0
    VOT1CfgSet2Form->show();
    struct Case {
        TildeSim::BlockAnswer answer;
        const char* text;
        const char* caption;
    };
    // Accept and Refuse run in turn against the same window; the log and the boxes are cleared
    // each round, so each frame and box count belongs to its own click.
    for (const Case c : {Case{TildeSim::BlockAnswer::Accept, "成功写入配置", "操作成功"},
                         Case{TildeSim::BlockAnswer::Refuse, "写入配置不成功。", "操作失败"}}) {
        collector->clearLog();
        dialogs.clear();
        collector->editCollector([&](TildeSim::Collector& col) { col.writeAnswer = c.answer; });
        VOT1CfgSet2Form->VOTWriteConfig->click();
        const auto f = collector->frames();
        ASSERT_EQ(f.size(), 1u);
        // The version-2 frame is 3 header bytes, 160 limit bytes, 38 more block bytes, 4 checksum
        // digits and the carriage return.
        EXPECT_EQ(f[0].size(), 3u + 160 + 38 + 4 + 1);
        const auto b = boxes();
        ASSERT_EQ(b.size(), 2u);
        EXPECT_NE(b[0].text.find("直流电流2(A):    "), std::string::npos);
        EXPECT_EQ(b[1].text, c.text);
        EXPECT_EQ(b[1].caption, c.caption);
    }
    EXPECT_EQ(VOT1Device->GetVersion(), 1);
}

TEST_F(Vot1Windows, Version2ReadFillsLimitsAndLightsExactlyTheMaskBits) {
    setBlockVersion(2);
    VOT1CfgSet2Form->show();
    VOT1CfgSet2Form->VOTReadConfig->click();
    // A read sends only the short request frame.
    ASSERT_EQ(collector->frames(), (std::vector<std::string>{"~M1\r"}));
    auto* w = VOT1CfgSet2Form;
    EXPECT_EQ(w->StringGrid1->Cell(1, 0).toStdString(), "下限值");
    // Cell (c, r) shows configFloats[2r + c - 1]. For example, row 1 column 1 is index 2, row 1
    // column 2 is index 3, and row 9 column 2 is index 19.
    for (int r = 1; r <= 9; ++r)
        for (int c = 1; c <= 2; ++c)
            EXPECT_EQ(w->StringGrid1->Cell(c, r), VotFixedText(VOT1Device->configFloats[2 * r + c - 1]))
                << c << "," << r;
    EXPECT_EQ(w->StringGrid1->Cell(2, 9).toStdString(), VotFixedText(1.5 * 19).toStdString());
    // A relay lamp at column c and row r is lit exactly when bit r of c - 1 is set. For example,
    // column 4 gives 3 = 0b11, so rows 0 and 1 are lit and every other row is dark.
    for (int c = 1; c < TVOT1CfgSet2Form::RelayColumns; ++c)
        for (int r = 0; r < TVOT1CfgSet2Form::RelayRows; ++r)
            EXPECT_EQ(w->StringGrid2->Lamp(c, r), (((c - 1) >> r) & 1) ? 1 : -1) << c << "," << r;

    // A block that fails its check leaves values and controls as they were.
    collector->editCollector([](TildeSim::Collector& c) { c.configBlock = std::string(198, '7'); });
    collector->misbehave(TildeSim::Fault::BadChecksum);
    // FastSleep shortens the tool's pauses, since a failing read waits through them.
    zebtest::FastSleep fast;
    const QString before = w->StringGrid1->Cell(1, 1);
    const float value = VOT1Device->configFloats[2];
    dialogs.clear();
    w->VOTReadConfig->click();
    EXPECT_EQ(w->StringGrid1->Cell(1, 1), before);
    EXPECT_EQ(VOT1Device->configFloats[2], value);
    // Column 2 gives 1 = 0b1, so row 0 stays lit from the earlier good read: the lamps were not
    // repainted from the rejected block.
    EXPECT_EQ(w->StringGrid2->Lamp(2, 0), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "操作失败");
}

// The nineteen channel captions stand over their columns (one pitch for
// labels and columns) and every column is in view at the window's size.
TEST_F(Vot1Windows, RelayMapCaptionsStandOverTheirColumns) {
    auto* w = VOT1CfgSet2Form;
    w->show();
    // The relay sheet is made current and the test waits until the grid is visible, since caption
    // placement is only measured on laid-out widgets.
    w->PageControl1->setCurrentWidget(w->StringGrid2->parentWidget());
    ASSERT_TRUE(waitUntil([&] { return w->StringGrid2->isVisible(); }));
    QList<QWidget*> captions;
    // Label11 to Label29 are the 19 channel captions, and all of them must exist.
    for (int i = 11; i <= 29; ++i)
        captions << w->findChild<QWidget*>(QStringLiteral("Label%1").arg(i));
    ASSERT_FALSE(captions.contains(nullptr));
    const QStringList off = zebtest::CaptionsOffTheirColumns(w->StringGrid2, captions);
    EXPECT_TRUE(off.isEmpty()) << off.join('\n').toStdString();
    EXPECT_EQ(w->StringGrid2->ColWidth(1), 18) << "the cells keep their 18 pixels";
}

TEST_F(Vot1Windows, LimitCellsAndRelayRanges) {
    auto* w = VOT1CfgSet2Form;
    w->show();
    VOT1Device->configFloats[4] = 3.5f;
    bool can = true;
    // An empty cell keeps the stored 3.5, while text that is not a number stores 0.
    w->StringGrid1SetEditText(1, 2, "");
    EXPECT_FLOAT_EQ(VOT1Device->configFloats[4], 3.5f) << "clearing a cell keeps its value";
    w->StringGrid1SetEditText(1, 2, "abc");
    EXPECT_FLOAT_EQ(VOT1Device->configFloats[4], 0.0f);
    w->StringGrid1SetEditText(2, 2, "12.25");
    EXPECT_FLOAT_EQ(VOT1Device->configFloats[5], 12.25f);
    // Selecting the cell again redisplays it from its value with three decimals.
    w->StringGrid1SelectCell(2, 2, can);
    EXPECT_EQ(w->StringGrid1->Cell(2, 2).toStdString(), "12.250");

    // The masks are zeroed and FormShow repaints the lamps from them, so the only lit lamps
    // afterwards come from the selection.
    std::fill(std::begin(VOT1Device->configBytes), std::end(VOT1Device->configBytes), 0);
    w->FormShow();
    w->StringGrid2->SetSelection({3, 1, 5, 4});
    // The popup is opened and hidden before its action is triggered, as a user would choose the
    // item from it.
    w->PopupMenu1->Popup(w->StringGrid2, QPoint());
    w->PopupMenu1->hide();
    w->SetOn->trigger();
    for (int c = 1; c < TVOT1CfgSet2Form::RelayColumns; ++c)
        for (int r = 0; r < TVOT1CfgSet2Form::RelayRows; ++r) {
            const bool in = c >= 3 && c <= 5 && r >= 1 && r <= 4;
            EXPECT_EQ(w->StringGrid2->Lamp(c, r), in ? 1 : -1) << c << "," << r;
            EXPECT_EQ((VOT1Device->configBytes[c - 1] >> r) & 1, in ? 1 : 0);
        }
    w->StringGrid2->SetSelection({4, 2, 4, 3});
    w->SetOff->trigger();
    // SetOn lit rows 1 to 4 of column 4, giving byte 3 the value 0b11110. SetOff on rows 2 and 3
    // clears bits 2 and 3, which leaves 0b10010.
    EXPECT_EQ(VOT1Device->configBytes[3], 0b10010);
    EXPECT_EQ(w->StringGrid2->Lamp(4, 2), -1);
    EXPECT_EQ(w->StringGrid2->Lamp(4, 1), 1);
    EXPECT_EQ(collector->requestCount(), 0u) << "masks go out with the next write only";
}

// A limit is a float the collector keeps in its exponent-mantissa form
// (magnitudes below 2^32, 23 bits of mantissa): a number beyond it is refused as it is typed,
// named, and nothing goes out while it stands; the largest numbers the form
// holds are written and read back as typed.
TEST_F(Vot1Windows, Version2LimitsTheCollectorCannotHoldAreRefusedWhereTyped) {
    setBlockVersion(2);
    auto* w = VOT1CfgSet2Form;
    w->show();
    // The user opens the limits' sheet.
    for (int i = 0; i < w->PageControl1->count(); ++i)
        if (w->PageControl1->widget(i)->isAncestorOf(w->StringGrid1)) w->PageControl1->setCurrentIndex(i);
    // This is 10^40 written out in digits, the same number as "1e40" but without an exponent.
    const QString tenTo40 = "1" + QString(40, '0');
    const struct {
        QString typed;
        std::optional<float> kept; // nothing: refused
    } cases[] = {
        {"1e40", std::nullopt},
        {"-1e40", std::nullopt},
        {tenTo40, std::nullopt},
        {"-" + tenTo40, std::nullopt},
        {"4294967296", std::nullopt},
        // The largest magnitudes its 23 mantissa bits carry, and a small one.
        {"4294966784", 4294966784.0f},
        {"-4294966784", -4294966784.0f},
        {"0.001953125", 0.001953125f},
        {"-12.5", -12.5f},
    };
    // Row 1 column 2: 模拟通道0's 上限值, value 3.
    constexpr int Col = 2, Row = 1, Value = 3;
    // 4294967296 is 2^32 and is refused. 4294966784 is 2^32 - 512, which is kept along with its
    // negative, and 0.001953125 is 2^-9.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Each case starts from 7.5 redisplayed by FormShow, so a refused entry can be told apart
        // from one that was stored.
        VOT1Device->configFloats[Value] = 7.5f;
        w->FormShow();
        collector->clearLog();
        dialogs.clear();
        ASSERT_TRUE(zebtest::TypeIntoCell(w->StringGrid1, Col, Row, c.typed));
        EXPECT_EQ(w->StringGrid1->Cell(Col, Row), c.typed) << "shown as typed";
        // For a refused entry the value stays 7.5, the status line names the cell, and a write
        // sends nothing and shows one failure box. Selecting the cell again then shows 7.500, and
        // that value does write.
        if (!c.kept) {
            EXPECT_FLOAT_EQ(VOT1Device->configFloats[Value], 7.5f) << "nothing cast into the value";
            EXPECT_NE(form->StatusText().toStdString().find("模拟通道0 上限值"), std::string::npos)
                << form->StatusText().toStdString();
            w->VOTWriteConfig->click();
            EXPECT_EQ(collector->requestCount(), 0u) << "nothing sent while the refused entry stands";
            const auto b = boxes();
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(b[0].caption, "操作失败");
            EXPECT_NE(b[0].text.find("模拟通道0 上限值"), std::string::npos) << b[0].text;
            // Shown from its value again, the cell writes as it shows.
            bool can = true;
            w->StringGrid1SelectCell(Col, Row, can);
            EXPECT_EQ(w->StringGrid1->Cell(Col, Row).toStdString(), "7.500");
            dialogs.clear();
            w->VOTWriteConfig->click();
            EXPECT_EQ(collector->frames().size(), 1u);
            continue;
        }
        EXPECT_EQ(VOT1Device->configFloats[Value], *c.kept);
        w->VOTWriteConfig->click();
        ASSERT_EQ(collector->frames().size(), 1u);
        // Read back from the collector: the same value, shown as typed.
        VOT1Device->configFloats[Value] = 0;
        w->VOTReadConfig->click();
        EXPECT_EQ(VOT1Device->configFloats[Value], *c.kept);
        EXPECT_EQ(w->StringGrid1->Cell(Col, Row), VotFixedText(*c.kept));
    }

    // A shunt coefficient the same way: refused, named, nothing sent until
    // the edit holds a number the collector keeps.
    VOT1Device->configFloats[0] = 75.0f;
    w->FormShow();
    collector->clearLog();
    dialogs.clear();
    // A shunt coefficient is refused the same way, and its box names the shunt.
    type(w->Edit1, "1e40");
    EXPECT_FLOAT_EQ(VOT1Device->configFloats[0], 75.0f);
    w->VOTWriteConfig->click();
    EXPECT_EQ(collector->requestCount(), 0u);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("分流器1"), std::string::npos) << boxes()[0].text;
    type(w->Edit1, "80.5");
    EXPECT_FLOAT_EQ(VOT1Device->configFloats[0], 80.5f);
    dialogs.clear();
    w->VOTWriteConfig->click();
    EXPECT_EQ(collector->frames().size(), 1u);
    // The switching block's currents are checked before the block is built.
    w->AirShifState->SetItemIndex(1);
    w->Air2Current->setText("-1e40");
    collector->clearLog();
    dialogs.clear();
    w->VOTShiftSet->click();
    EXPECT_EQ(collector->requestCount(), 0u);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("空调2最小电流值"), std::string::npos) << boxes()[0].text;
}

TEST_F(Vot1Windows, SwitchingBlockWrittenAndRead) {
    auto* w = VOT1CfgSet2Form;
    w->show();
    w->AirShifState->SetItemIndex(1);
    w->AirShiftTime->setValue(6);
    w->TempratureChannel->setValue(2);
    w->Air1CurrentChannel->setValue(3);
    w->Air2CurrentChannel->setValue(4);
    w->VOTShiftSet->click();
    // Choosing item 1, a time of 6 and channels 2, 3 and 4 must produce exactly this frame.
    EXPECT_EQ(collector->frames(), (std::vector<std::string>{"~M501060203040000000000000000FA8E\r"}));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "设置成功");
    EXPECT_EQ(boxes()[0].caption, "设置成功");

    collector->clearLog();
    collector->editCollector([](TildeSim::Collector& c) { c.shiftBlock = "01060203040764000000400000"; });
    // Item 3 is chosen before the read, so the item coming back as 1 proves it was set from the
    // block that was read.
    w->AirShifState->SetItemIndex(3);
    w->VOTShiftRead->click();
    EXPECT_EQ(collector->frames(), (std::vector<std::string>{"~M6\r"}));
    EXPECT_EQ(w->AirShifState->ItemIndex(), 1);
    EXPECT_EQ(w->AirShiftTime->value(), 6);
    EXPECT_EQ(w->TempratureChannel->value(), 2);
    EXPECT_EQ(w->Air1CurrentChannel->value(), 3);
    EXPECT_EQ(w->Air2CurrentChannel->value(), 4);
    EXPECT_EQ(w->Air1Current->text().toStdString(), "100.000");
    EXPECT_EQ(w->Air2Current->text().toStdString(), "0.500");

    // No item chosen: refused, nothing sent.
    collector->clearLog();
    dialogs.clear();
    // With no item chosen the set is refused with one box and nothing is sent.
    w->AirShifState->SetItemIndex(-1);
    w->VOTShiftSet->click();
    EXPECT_EQ(collector->requestCount(), 0u);
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(Vot1Windows, ChannelSpinsAndTheNote) {
    auto* w = VOT1CfgSet2Form;
    w->Air1CurrentChannel->setValue(5);
    // The spins do not step by one: stepping up from 5 gives 14 for the first current channel and
    // 15 for the second, and stepping back down returns both to 5.
    w->Air1CurrentChannel->stepBy(1);
    EXPECT_EQ(w->Air1CurrentChannel->value(), 14);
    w->Air1CurrentChannel->stepBy(-1);
    EXPECT_EQ(w->Air1CurrentChannel->value(), 5);
    w->Air2CurrentChannel->setValue(5);
    w->Air2CurrentChannel->stepBy(1);
    EXPECT_EQ(w->Air2CurrentChannel->value(), 15);
    w->Air2CurrentChannel->stepBy(-1);
    EXPECT_EQ(w->Air2CurrentChannel->value(), 5);
    EXPECT_EQ(w->TempratureChannel->maximum(), 255);
    // Label34 is shown only for item 4 of the five items.
    for (int item = 0; item < 5; ++item) {
        w->AirShifState->SetItemIndex(item);
        EXPECT_EQ(!w->Label34->isHidden(), item == 4) << item;
    }
}

TEST_F(Vot1Windows, ToolWindowBracketBusyRefusedAddressAndModemLine) {
    auto* w = VOT1CfgSet2Form;
    w->show();
    // Busy: no button puts a byte on the line.
    zebtest::ScopedGlobal busy(CommBusy, 1);
    w->VOTReadConfig->click();
    w->VOTWriteConfig->click();
    w->VOTShiftRead->click();
    w->VOTShiftSet->click();
    VOT1CfgSet1Form->VOTReadConfig->click();
    EXPECT_TRUE(collector->received().empty());
    EXPECT_EQ(CommBusy, 1);
    busy.Restore();

    // A refused address: nothing sent, the device's text, port closed.
    form->UnitNoBox->setValue(300);
    w->VOTShiftRead->click();
    EXPECT_TRUE(collector->received().empty());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, VOT1Device->GetErrorText());
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(5s));

    // A held modem line stays open after the operation.
    form->UnitNoBox->setValue(1);
    const win::HANDLE line = OpenChannel(*form);
    ASSERT_NE(line, win::INVALID_HANDLE_VALUE);
    // With the modem line held open, the read uses the same handle, and the port is still open 200
    // ms after the read.
    form->ModemLinked = true;
    w->VOTShiftRead->click();
    EXPECT_EQ(collector->frames(), (std::vector<std::string>{"~M6\r"}));
    EXPECT_EQ(form->CommHandle, line);
    EXPECT_FALSE(pty.waitPortClosed(200ms));
    EXPECT_EQ(CommBusy, 0);
    form->ModemLinked = false;
    CommCloseHandle(line);
}

// The window's exchange is an operation like any other: the reset item ends
// one that hangs, and the channel is free for the next.
TEST_F(Vot1Windows, ResetItemEndsAHungExchangeAndFreesTheChannel) {
    auto* w = VOT1CfgSet2Form;
    w->show();
    zebtest::FastSleep fast;
    // The collector stops answering, so the read would hang until the reset item ends it.
    collector->misbehave(TildeSim::Fault::Silence, -1);
    {
        // The reset helper's scope covers only the hung click, so it is done before the checks
        // that follow.
        zebtest::ResetDuringExchange reset(*form);
        w->VOTShiftRead->click();
        EXPECT_TRUE(reset.Chosen()) << "the reset item was offered during the exchange";
    }
    EXPECT_EQ(CommBusy, 0);
    // After the reset no bracket is open and the reset item is disabled again.
    EXPECT_EQ(form->CurrentBracket(), 0u);
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_TRUE(pty.waitPortClosed(5s));

    // With the faults cleared, the same read succeeds without any box, which shows the channel was
    // freed.
    collector->clearFaults();
    collector->clearLog();
    dialogs.clear();
    w->VOTShiftRead->click();
    EXPECT_EQ(collector->frames(), (std::vector<std::string>{"~M6\r"}));
    EXPECT_TRUE(boxes().empty()) << boxes().front().text;
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(5s));
}

} // namespace

namespace {

// Start-up makes both windows hidden, after the terminal and before the port
// monitor, and shut-down deletes them.
TEST(Vot1WindowsStartUp, CreatedHiddenInTheirPlaceAndDeletedAtTheEnd) {
    ensureQtApp();
    zebtest::TempDir dir;
    zebtest::ScopedChdir cwd(dir.path());
    zebtest::ScriptedDialogs dialogs;
    // monitorBefore starts true and terminalBefore starts false. The expectations can only pass if
    // the callback ran and, at that moment, the terminal existed and the port monitor did not.
    bool terminalBefore = false, monitorBefore = true;
    RegisterVOT1CfgForms();
    RegisterStartupForm(
        [&] {
            terminalBefore = Terminal != nullptr;
            monitorBefore = CommView != nullptr;
        },
        {});
    // CreateForms must leave both windows built and hidden.
    CreateForms();
    ASSERT_NE(VOT1CfgSet1Form, nullptr);
    ASSERT_NE(VOT1CfgSet2Form, nullptr);
    EXPECT_FALSE(VOT1CfgSet1Form->isVisible());
    EXPECT_FALSE(VOT1CfgSet2Form->isVisible());
    EXPECT_TRUE(terminalBefore);
    EXPECT_FALSE(monitorBefore);
    // After shut-down and DestroyForms, both globals must be back to nullptr.
    TerminalShutdown();
    DestroyForms();
    ClearStartupForms();
    EXPECT_EQ(VOT1CfgSet1Form, nullptr);
    EXPECT_EQ(VOT1CfgSet2Form, nullptr);
}

} // namespace
