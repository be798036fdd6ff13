// The SIJ-1 parameter window offscreen against a simulated SIJ-1 collector on
// a pseudo-terminal (address 1, VER 0, CID1 0x90): the read and write of
// every channel, the edits of the three grids, the relay action mode and the
// switching block through the own-port bracket, the SIJ configuration file
// in a temporary folder, and the window's place among the start-up forms.
#include "app/DllTerminal.h"
#include "app/LampList.h"
#include "app/PopupMenu.h"
#include "app/PortPolicy.h"
#include "app/RadioGroup.h"
#include "app/Startup.h"
#include "comm/Commovl.h"
#include "comm/Commview1.h"
#include "devices/SijCfg.h"
#include "devices/WEFGuardCodes.h"
#include "pages/ResetDuringExchange.h"
#include "pages/VOT1CfgForm.h"
#include "pages/VOT1CfgSet3.h"
#include "pages/VotHandlers.h"
#include "pages/test_sij1_support.h"
#include "support/ColumnCaptions.h"
#include "support/FastSleep.h"
#include "support/ScopedGlobal.h"
#include "support/WidgetInput.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// boxes() returns a copy: one copy for both ends of the range.
template <class V, class P> bool NoneOf(const V& v, P p) {
    // Returns true for an empty container, so a check built on it passes when no box was shown at
    // all.
    return std::none_of(v.begin(), v.end(), p);
}

// Fixture that builds the parameter window into the global VOT1CfgSet3Form through SijFixture's
// beforeForm hook and deletes it after each test; w() reads that global, so it is valid only
// between the two hooks.
class Sij1Window : public SijFixture {
protected:
    void beforeForm() override { VOT1CfgSet3Form = new TVOT1CfgSet3Form; }
    // The global is set back to null after the delete so any code that tests the pointer
    // afterwards sees no window rather than a freed one.
    void afterTest() override {
        delete VOT1CfgSet3Form;
        VOT1CfgSet3Form = nullptr;
    }
    TVOT1CfgSet3Form* w() const { return VOT1CfgSet3Form; }
    // Opens the window the way a user does, through the form's DeviceSet button, and stops the
    // helper if the window did not appear.
    void showWindow() {
        page->DeviceSet->click();
        ASSERT_TRUE(w()->isVisible());
    }
    // A collector whose every value differs from a new object's.
    void model() {
        // Channel 4 gets type 0x20 and every other channel 1; the fifth float of each channel is
        // 90 plus its index, so channel 4 holds 94 and channel 8 holds 98, the numbers the read
        // tests check.
        edit([](Board& b) {
            for (int c = 0; c < 9; ++c) {
                auto& a = b.analog[static_cast<std::size_t>(c)];
                a.type = static_cast<std::uint8_t>(c == 4 ? 0x20 : 1);
                a.params = {1.5f, 2.5f, 3.5f, 4.5f, 90.0f + static_cast<float>(c), -5.0f};
            }
            // Switch 0 gets 0x10, switch 1 0x11, switch 2 0x20 and the rest 7, a code the read
            // test expects to be shown as the bare number "7".
            for (std::size_t i = 0; i < 10; ++i)
                b.sij.levels[i] = static_cast<std::uint8_t>(i == 0   ? 0x10
                                                            : i == 1 ? 0x11
                                                            : i == 2 ? 0x20
                                                                     : 7);
            // Every relay mask is 0x02, so bit 1 is lit in each relay column after a read; relay 3
            // alone gets mask 0x81 and a second byte of 1.
            for (std::size_t i = 0; i < 19; ++i)
                b.sij.relayMap[i] = {0x02, 0};
            b.sij.relayMap[3] = {0x81, 1};
        });
    }
    std::string readFile(const std::string& path) const {
        // Binary mode keeps the CRLF line ends, since the file tests compare whole byte strings; a
        // file that cannot be opened yields an empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void writeFile(const std::string& path, const std::string& text) const {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the next line reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Every file a test touches lives in the fixture's temporary folder.
    std::string path(const char* name) const { return work.file(name); }
    // Imitates typing into a cell: the text is set, then the edit-text signal and the select-cell
    // signal are raised as when the user types and leaves the cell; the tests read the record
    // right after, so the value reaches it through these signals.
    void typeCell(TStringGrid* grid, int c, int r, const char* text) {
        grid->SetCell(c, r, QString::fromUtf8(text));
        emit grid->SetEditText(c, r, QString::fromUtf8(text));
        bool can = true;
        emit grid->SelectCell(c, r, can);
    }
};

// The window opens modeless and on top, with the delay box at 500, the first relay action item
// chosen, and each grid captioned with a title row and a title column.
TEST_F(Sij1Window, SetUpButtonShowsTheWindowModelessOnTopInMode2) {
    EXPECT_FALSE(w()->isVisible());
    showWindow();
    EXPECT_FALSE(w()->isModal());
    EXPECT_TRUE(w()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w()->windowTitle().toStdString(), "采集器参数设置");
    EXPECT_EQ(w()->DelayBox->text().toStdString(), "500");
    EXPECT_EQ(w()->RelayAction->ItemIndex(), 0);
    // Row 0 holds the titles, so channel n of a grid sits in row n + 1: row 9 is 模拟量通道8, and the
    // first switch channel is numbered 9, after the nine analog ones.
    EXPECT_EQ(w()->StringGrid1->Cell(6, 0).toStdString(), "上限值");
    EXPECT_EQ(w()->StringGrid1->Cell(0, 9).toStdString(), "模拟量通道8");
    EXPECT_EQ(w()->StringGrid3->Cell(0, 1).toStdString(), "开关量通道9");
    EXPECT_EQ(w()->StringGrid2->Cell(0, 7).toStdString(), "J8");
    // One title column, nineteen relay columns 00 to 18 and the action column make the 21 columns.
    EXPECT_EQ(w()->StringGrid2->ColCount(), 21);
    const char* tabs[] = {"模拟量", "开关量", "继电器", "空调自动切换"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w()->PageControl1->tabText(i).toStdString(), tabs[i]);
    w()->ReturnBtn->click();
    EXPECT_FALSE(w()->isVisible());
}

// The captions "00" to "18" and "动作关系" stand over their columns, all 20
// in view at the window's size; the action column takes the width its
// caption needs.
TEST_F(Sij1Window, RelayMapCaptionsStandOverTheirColumns) {
    // The relay tab is made current first so the grid is laid out and visible before its captions
    // are measured.
    showWindow();
    w()->PageControl1->setCurrentWidget(w()->StringGrid2->parentWidget());
    ASSERT_TRUE(waitUntil([&] { return w()->StringGrid2->isVisible(); }));
    QList<QWidget*> captions;
    // The labels are gathered text by text in column order, so the list follows the columns and
    // back() is the 动作关系 caption.
    for (int c = 0; c <= 19; ++c) {
        const QString text = c < 19 ? QString::asprintf("%02d", c) : QString::fromUtf8("动作关系");
        for (QLabel* l : w()->StringGrid2->parentWidget()->findChildren<QLabel*>())
            if (l->text() == text) captions << l;
    }
    // Exactly one label per caption text: a duplicate or a missing caption changes this count.
    ASSERT_EQ(captions.size(), 20);
    const QStringList off = zebtest::CaptionsOffTheirColumns(w()->StringGrid2, captions);
    EXPECT_TRUE(off.isEmpty()) << off.join('\n').toStdString();
    const QLabel* action = static_cast<QLabel*>(captions.back());
    EXPECT_GE(w()->StringGrid2->ColWidth(20), action->fontMetrics().horizontalAdvance(action->text()));
}

// A read sends nineteen requests with command 46, one per channel, then one with command EB;
// afterwards no box is shown, the busy flag is clear and the progress bar is back at zero.
TEST_F(Sij1Window, ReadMakesTwentyRequestsAndFillsEveryGrid) {
    model();
    showWindow();
    w()->VOTReadConfig->click();
    const auto f = frames();
    ASSERT_EQ(f.size(), 20u);
    EXPECT_EQ(f[0], "~00019046C0040000FCD5\r");
    for (int c = 0; c < 19; ++c)
        EXPECT_EQ(f[static_cast<std::size_t>(c)].substr(7, 2) + f[static_cast<std::size_t>(c)].substr(13, 2),
                  "46" + QString::asprintf("%02X", c).toStdString());
    EXPECT_EQ(f[19], "~000190EB0000FD8F\r");
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(w()->ProgressBar->value(), 0);

    // Row 5 is channel 4, whose type 0x20 from model() shows as 未用, while type 1 shows as 使用;
    // floats are shown with three decimals, so 1.5 is "1.500".
    EXPECT_EQ(w()->StringGrid1->Cell(1, 5).toStdString(), "未用");
    EXPECT_EQ(w()->StringGrid1->Cell(1, 1).toStdString(), "使用");
    EXPECT_EQ(w()->StringGrid1->Cell(2, 1).toStdString(), "1.500");
    EXPECT_EQ(w()->StringGrid1->Cell(6, 9).toStdString(), "98.000");
    EXPECT_EQ(w()->StringGrid1->Cell(7, 9).toStdString(), "-5.000");
    const char* levels[] = {"低电平告警", "高电平告警", "未用", "7"};
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(w()->StringGrid3->Cell(1, r).toStdString(), levels[r - 1]);
    // Every set bit of a mask read shows, the relation flag in column 20.
    EXPECT_EQ(w()->StringGrid2->Lamp(4, 0), TLampList::LampNormal);
    EXPECT_EQ(w()->StringGrid2->Lamp(4, 7), TLampList::LampNormal);
    EXPECT_EQ(w()->StringGrid2->Lamp(4, 3), -1);
    EXPECT_EQ(w()->StringGrid2->Lamp(1, 1), TLampList::LampNormal);
    EXPECT_EQ(w()->StringGrid2->Lamp(20, 0), TLampList::LampOrOutput);
    EXPECT_EQ(w()->StringGrid2->Lamp(20, 7), TLampList::LampOrOutput);
    EXPECT_EQ(w()->StringGrid2->Lamp(20, 1), -1);
    // The window opens its own port for the exchange and closes it when the read ends.
    EXPECT_TRUE(pty.waitPortClosed(5s));
}

TEST_F(Sij1Window, AFailedChannelStopsTheReadAndKeepsWhatCameBefore) {
    model();
    showWindow();
    // Six requests reach the line: channels 0 to 5, the last one refused.
    boards->refuse(0x46, 4, 1, 5);
    w()->VOTReadConfig->click();
    ASSERT_TRUE(line->waitForRequests(6, std::chrono::seconds(5)));
    EXPECT_EQ(frames().size(), 6u);
    ASSERT_EQ(boxes().size(), 1u);
    // The box counts channels from zero, so the sixth request, channel 5, is named 第5通道, followed
    // by the device's own error text.
    EXPECT_EQ(boxes()[0].text, "读取第5通道配置时出错\r" + VOT13Device->GetErrorText());
    EXPECT_EQ(boxes()[0].caption, "操作失败");
    // Channel 4 arrived before the failure and keeps model()'s 94; channel 5 stays at a new
    // record's zero.
    EXPECT_FLOAT_EQ(VOT13Device->GetChannelRecord(4)->FloatAt(5), 94.0f);
    EXPECT_FLOAT_EQ(VOT13Device->GetChannelRecord(5)->FloatAt(5), 0.0f);
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(Sij1Window, WriteMakesThirtyEightRequestsPacedByTheDelayBox) {
    showWindow();
    // Each channel's float k is set to ten times the channel plus k, so channel 8's sixth float is
    // 86, the value checked on the collector afterwards.
    for (int c = 0; c < 9; ++c) {
        ChannelRecord* r = VOT13Device->GetChannelRecord(c);
        r->type = 1;
        for (int k = 1; k <= 6; ++k)
            r->SetFloat(k, static_cast<float>(c * 10 + k));
    }
    VOT13Device->GetSwitchRecord(3)->type = 0x11;
    VOT13Device->RelayMasks.fill(0);
    VOT13Device->RelayMasks[4] = 0x04;
    VOT13Device->RelayMasks[6] = 0x0C;
    VOT13Device->RelayRelationBits = 0x08;
    // A 60 ms pause is asked for between requests; the frame times below check every gap against
    // it.
    w()->DelayBox->setText("60");
    int ticks = 0;
    // The loop is pumped while the write runs; it counts a tick each time it finds the busy flag
    // set, and keeps going until the write is done and at least one tick was seen.
    driveModalLoop(form.get(), [&] {
        if (CommBusy) ++ticks; // the window stays live through the pauses
        return CommBusy != 0 || ticks == 0;
    });
    w()->VOTWriteConfig->click();
    const auto f = frames();
    const auto t = line->frameTimes();
    // A write sends nineteen channel requests with command 48, then nineteen relay requests with
    // command EA.
    ASSERT_EQ(f.size(), 38u);
    for (std::size_t i = 1; i < f.size(); ++i)
        EXPECT_GE(t[i] - t[i - 1], 60ms) << i;
    for (int c = 0; c < 19; ++c)
        EXPECT_EQ(f[static_cast<std::size_t>(c)].substr(7, 2), "48") << c;
    for (int c = 19; c < 38; ++c)
        EXPECT_EQ(f[static_cast<std::size_t>(c)].substr(7, 2), "EA") << c;
    // Frame 23 is relay 4's (19 + 4): from character 13 it carries 04, the mask 04 and 00; relay
    // 6's mask 0x0C shares bit 3 with RelayRelationBits 0x08, and its frame carries 01 in the same
    // place.
    EXPECT_EQ(f[23], "~000190EAA006040400FC51\r");
    EXPECT_EQ(f[25].substr(13, 6), "060C01");
    // More than ten ticks over 37 pauses of 60 ms show the window handled events during the write
    // instead of blocking.
    EXPECT_GT(ticks, 10);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "刷新配置成功");
    EXPECT_EQ(boxes()[0].caption, "操作成功");
    // The collector now holds what was written: channel 8's sixth float 86, switch 3's 0x11 and
    // relay 4's mask with a zero flag.
    const Board b = board();
    EXPECT_FLOAT_EQ(b.analog[8].params[5], 86.0f);
    EXPECT_EQ(b.sij.levels[3], 0x11);
    EXPECT_EQ(b.sij.relayMap[4], (std::array<std::uint8_t, 2>{4, 0}));
    EXPECT_EQ(CommBusy, 0);
}

// The reset item ends a read or write over the channels between two
// channels or while a channel's exchange waits: no failure box, the status
// line says how far it got, the channel is free, and the next write works.
TEST_F(Sij1Window, TheResetItemEndsAReadOrWriteSayingWhereItStopped) {
    // Each case names where the reset item is chosen and the progress the status line must report:
    // 8 of 38 requests for a write, 5 of 20 for a read.
    struct Case {
        const char* what;
        bool write;
        bool duringExchange; // else between two channels
        int reached;         // channels done when it stops
        const char* status;
    } cases[] = {
        {"write, between channels", true, false, 8, "已写入8/38通道后中止"},
        {"write, during an exchange", true, true, 8, "已写入8/38通道后中止"},
        {"read, between channels", false, false, 5, "已读取5/20通道后中止"},
        {"read, during an exchange", false, true, 5, "已读取5/20通道后中止"},
    };
    showWindow();
    // No pause between requests, so the four cases run fast.
    w()->DelayBox->setText("0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The line, the dialogs, the faults and the status are cleared at the start of every case
        // so one case's leftovers cannot satisfy the next.
        clearLine();
        dialogs.clear();
        line->clearFaults();
        form->ShowStatus("", StatusKind::Line);
        {
            // Between: as the window turns to the channel after the last one
            // done. During: the next request goes unanswered, and the item is
            // chosen while the window waits for it.
            zebtest::ResetDuringExchange reset(*form, [&] {
                // The reset item is chosen only once the progress bar reaches the case's count;
                // for the between case that is at once, for the during case only after the line is
                // silenced and one more request has gone out.
                if (w()->ProgressBar->value() < c.reached) return false;
                if (!c.duringExchange) return true;
                line->misbehave(sim::TildeSim::Fault::Silence, -1);
                return line->requests().size() > static_cast<std::size_t>(c.reached);
            });
            (c.write ? w()->VOTWriteConfig : w()->VOTReadConfig)->click();
            EXPECT_TRUE(reset.Chosen());
        }
        // The during case leaves one unanswered request on the line beyond the channels done.
        EXPECT_EQ(frames().size(), static_cast<std::size_t>(c.reached + (c.duringExchange ? 1 : 0)));
        EXPECT_TRUE(NoneOf(boxes(), [](const zebtest::DialogCall& b) { return b.caption == "操作失败"; }))
            << (boxes().empty() ? std::string() : boxes()[0].text);
        EXPECT_EQ(form->StatusText().toStdString(), c.status);
        // After the reset the busy flag is clear and no own-port bracket is left open, so the next
        // operation can start.
        EXPECT_EQ(CommBusy, 0);
        EXPECT_EQ(form->CurrentBracket(), 0u);
        EXPECT_TRUE(pty.waitPortClosed(5s));
    }
    // The next write goes through whole.
    line->clearFaults();
    clearLine();
    dialogs.clear();
    w()->VOTWriteConfig->click();
    EXPECT_EQ(frames().size(), 38u);
    EXPECT_TRUE(dialogs.sawBox("刷新配置成功", "操作成功"));
}

TEST(SijWriteDelay, DelayBoxTextsAreClamped) {
    // Leading digits are taken ("12ms" gives 12), texts with no number and negative ones give 0,
    // and anything above 10000, even past the range of an int, gives 10000.
    const std::pair<const char*, unsigned> cases[] = {
        {"500", 500},     {"0", 0},         {"-5", 0},
        {"abc", 0},       {"", 0},          {"12ms", 12},
        {"10000", 10000}, {"20000", 10000}, {"99999999999", 10000},
    };
    for (auto [text, ms] : cases)
        EXPECT_EQ(SijWriteDelayMs(QString::fromUtf8(text)), ms) << text;
}

TEST_F(Sij1Window, StateAndLevelEditsAndTheirPopups) {
    showWindow();
    struct Case {
        const char* typed;
        std::uint8_t state;
        const char* shown;
    };
    // Both "20" and "32" give 0x20 and 未用; any other text, a number or not, gives 1 and 使用.
    const Case states[] = {{"20", 0x20, "未用"}, {"32", 0x20, "未用"}, {"5", 1, "使用"}, {"abc", 1, "使用"}};
    for (const Case& c : states) {
        typeCell(w()->StringGrid1, 1, 2, c.typed);
        EXPECT_EQ(VOT13Device->GetChannelRecord(1)->type, c.state) << c.typed;
        EXPECT_EQ(w()->StringGrid1->Cell(1, 2).toStdString(), c.shown) << c.typed;
    }
    // A leading number is kept and the rest dropped, and the cell is rewritten in the
    // three-decimal form; an emptied cell leaves the record's value as it was.
    typeCell(w()->StringGrid1, 3, 2, "1.5abc");
    EXPECT_FLOAT_EQ(VOT13Device->GetChannelRecord(1)->FloatAt(2), 1.5f);
    EXPECT_EQ(w()->StringGrid1->Cell(3, 2).toStdString(), "1.500");
    typeCell(w()->StringGrid1, 3, 2, "");
    EXPECT_FLOAT_EQ(VOT13Device->GetChannelRecord(1)->FloatAt(2), 1.5f) << "clearing keeps the value";

    w()->PageControl1->setCurrentIndex(0);
    // A right click on the title column selects the state cell of that row, so the popup items act
    // on channel 3.
    rightClick(w()->StringGrid1, 0, 4);
    EXPECT_EQ(w()->StringGrid1->Selection(), (TGridRect{1, 4, 1, 4}));
    w()->ANotUseItem->trigger();
    EXPECT_EQ(VOT13Device->GetChannelRecord(3)->type, 0x20);
    EXPECT_EQ(w()->StringGrid1->Cell(1, 4).toStdString(), "未用");
    w()->AUseItem->trigger();
    EXPECT_EQ(VOT13Device->GetChannelRecord(3)->type, 1);

    w()->PageControl1->setCurrentIndex(1);
    // On the switch grid the right-clicked cell is selected, and each level item sets switch 1's
    // type and writes its own text into the cell.
    rightClick(w()->StringGrid3, 1, 2);
    EXPECT_EQ(w()->StringGrid3->Selection(), (TGridRect{1, 2, 1, 2}));
    const std::pair<QAction*, std::uint8_t> items[] = {
        {w()->LoAlarmItem, 0x10}, {w()->HiAlarmItem, 0x11}, {w()->NotUseItem, 0x20}};
    for (auto [item, level] : items) {
        item->trigger();
        EXPECT_EQ(VOT13Device->GetSwitchRecord(1)->type, level);
        EXPECT_EQ(w()->StringGrid3->Cell(1, 2), item->text());
    }
    // A right click on the title row selects nothing new.
    rightClick(w()->StringGrid3, 1, 0);
    EXPECT_EQ(w()->StringGrid3->Selection(), (TGridRect{1, 2, 1, 2}));
}

TEST_F(Sij1Window, RelayMapEditsRenderFromTheBits) {
    showWindow();
    w()->PageControl1->setCurrentIndex(2);
    // All eight bits are set first, to show that the "on" item does more than add one bit.
    VOT13Device->RelayMasks[4] = 0xFF;
    rightClick(w()->StringGrid2, 5, 2);
    EXPECT_EQ(w()->StringGrid2->Selection(), (TGridRect{5, 2, 5, 2}));
    w()->SetOn->trigger();
    // Choosing "on" on row 2 of relay 4's column leaves the mask exactly 0x04: the other seven
    // bits are dropped and only row 2 keeps its lamp.
    EXPECT_EQ(VOT13Device->RelayMasks[4], 0x04);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(w()->StringGrid2->Lamp(5, r), r == 2 ? TLampList::LampNormal : -1) << r;

    // "不选通" clears one bit; the other bits of the mask keep their lamps.
    VOT13Device->RelayMasks[0] = 0x05;
    rightClick(w()->StringGrid2, 1, 2);
    w()->SetOff->trigger();
    // "Off" on row 2 clears bit 2 of 0x05, leaving 0x01.
    EXPECT_EQ(VOT13Device->RelayMasks[0], 0x01);
    EXPECT_EQ(w()->StringGrid2->Lamp(1, 0), TLampList::LampNormal);
    EXPECT_EQ(w()->StringGrid2->Lamp(1, 2), -1);

    // Column 20 holds several lamps.
    for (int r : {1, 3}) {
        rightClick(w()->StringGrid2, 20, r);
        w()->SetOn->trigger();
    }
    // In the relation column "on" adds bits instead: rows 1 and 3 give 0x02 | 0x08 = 0x0A.
    EXPECT_EQ(VOT13Device->RelayRelationBits, 0x0A);
    EXPECT_EQ(w()->StringGrid2->Lamp(20, 1), TLampList::LampOrOutput);
    EXPECT_EQ(w()->StringGrid2->Lamp(20, 3), TLampList::LampOrOutput);

    // A repaint shows the bits as they are, whoever set them.
    VOT13Device->RelayMasks[18] = 0x81;
    // grab() paints the viewport, which redraws the lamps from the masks set directly on the
    // device.
    w()->StringGrid2->Table()->viewport()->grab();
    EXPECT_EQ(w()->StringGrid2->Lamp(19, 0), TLampList::LampNormal);
    EXPECT_EQ(w()->StringGrid2->Lamp(19, 7), TLampList::LampNormal);
}

TEST_F(Sij1Window, FileSavedWholeAndRestoredToTheSameBytes) {
    showWindow();
    // All channels are set to type 1 and zero floats so the first saved channel line is fully
    // known.
    for (int c = 0; c < 9; ++c) {
        ChannelRecord* r = VOT13Device->GetChannelRecord(c);
        r->type = 1;
        for (int k = 1; k <= 6; ++k)
            r->SetFloat(k, 0);
    }
    const std::string file = path("SIJ.CFG");
    dialogs.answerFile(file);
    w()->CfgSaveBtn->click();
    std::string saved = readFile(file);
    std::vector<std::string> lines;
    // The saved text is split on CRLF; a last line without one would not be counted.
    for (std::size_t s = 0, e; (e = saved.find("\r\n", s)) != std::string::npos; s = e + 2)
        lines.push_back(saved.substr(s, e - s));
    ASSERT_EQ(lines.size(), 12u);
    // Each float takes fifteen characters, right-aligned: ten spaces and "0.000"; the type digit
    // and six such fields make 1 + 6 × 15 = 91 characters.
    const std::string zero = std::string(10, ' ') + "0.000";
    EXPECT_EQ(lines[1], "1" + zero + zero + zero + zero + zero + zero);
    EXPECT_EQ(lines[1].size(), 91u);
    // The file dialog is asked with its caption and SIJ.CFG as the proposed name.
    const auto dialogCall = dialogs.calls()[0];
    EXPECT_EQ(dialogCall.caption, "请输入要保存的文件名");
    EXPECT_EQ(dialogCall.value, "SIJ.CFG");

    // Other values saved, the records altered, then restored: the same bytes.
    VOT13Device->GetChannelRecord(2)->SetFloat(3, 12.25f);
    VOT13Device->GetSwitchRecord(0)->type = 0x10;
    VOT13Device->RelayMasks[7] = 0x41;
    VOT13Device->RelayRelationBits = 0x40;
    dialogs.answerFile(file);
    // The second save goes to the same name, so the window asks before overwriting, and the
    // scripted answer lets it go on.
    w()->CfgSaveBtn->click(); // the overwrite question is answered Yes
    EXPECT_TRUE(dialogs.sawBox(file + "文件已存在,要覆盖吗?", ""));
    saved = readFile(file);
    EXPECT_NE(saved.find("12.250"), std::string::npos);
    VOT13Device->GetChannelRecord(2)->SetFloat(3, -1);
    VOT13Device->GetChannelRecord(5)->type = 0x20;
    VOT13Device->GetSwitchRecord(0)->type = 0x11;
    VOT13Device->RelayMasks.fill(0xFF);
    dialogs.answerFile(file);
    w()->CfgResBtn->click();
    // Row 3, column 4 is channel 2's third float; switch 0's 0x10 shows as 低电平告警; relay 7's mask
    // 0x41 lights rows 0 and 6 of column 8 but not row 5.
    EXPECT_EQ(w()->StringGrid1->Cell(4, 3).toStdString(), "12.250");
    EXPECT_EQ(w()->StringGrid3->Cell(1, 1).toStdString(), "低电平告警");
    EXPECT_EQ(w()->StringGrid2->Lamp(8, 6), TLampList::LampNormal);
    EXPECT_EQ(w()->StringGrid2->Lamp(8, 5), -1);
    // Writing the restored device anew gives back the saved bytes, so nothing was lost or reshaped
    // in the round trip.
    EXPECT_EQ(WriteSijCfg(SijCfgFrom(*VOT13Device)), saved);

    // An overwrite answered No leaves the file as it was.
    VOT13Device->RelayMasks.fill(0);
    dialogs.answerFile(file);
    dialogs.answerBox(ui::IDNO);
    w()->CfgSaveBtn->click();
    EXPECT_EQ(readFile(file), saved);
    // Saving and restoring use only files; no byte went to the collector.
    EXPECT_TRUE(line->received().empty()) << "files only";
}

// A limit is an IEEE single on the collector and in SIJ.CFG: a number beyond
// it is refused as it is typed, named, and nothing goes out while it stands;
// the largest and smallest singles are written, read back and saved to a
// file that restores them.
TEST_F(Sij1Window, LimitsBeyondTheSingleAreRefusedWhereTyped) {
    showWindow();
    w()->PageControl1->setCurrentWidget(w()->StringGrid1->parentWidget());
    w()->DelayBox->setText("0");
    // 3.4028234e38 rounds to the largest single, while 3.5e38 lies beyond it; forty zeros after a
    // 1 write 1e40 without an exponent.
    constexpr float Max = std::numeric_limits<float>::max();
    const QString tenTo40 = "1" + QString(40, '0');
    const struct {
        QString typed;
        std::optional<float> kept; // nothing: refused
    } cases[] = {
        {"1e40", std::nullopt},        {"-1e40", std::nullopt},  {tenTo40, std::nullopt},
        {"-" + tenTo40, std::nullopt}, {"3.5e38", std::nullopt}, {"3.4028234e38", Max},
        {"-3.4028234e38", -Max},       {"0.125", 0.125f},        {"-12.5", -12.5f},
    };
    // Row 1 column 6: 模拟量通道0's 上限值, float 5 of channel 0.
    constexpr int Col = 6, Row = 1, Float = 5;
    ChannelRecord* rec = VOT13Device->GetChannelRecord(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Each case starts from 7.5 and a refreshed grid, so a refused entry is seen by the value
        // staying at 7.5.
        rec->SetFloat(Float, 7.5f);
        w()->FormShow();
        line->clearLog();
        dialogs.clear();
        ASSERT_TRUE(zebtest::TypeIntoCell(w()->StringGrid1, Col, Row, c.typed));
        // The cell keeps the text as typed, refused or not, so the user can see and correct it.
        EXPECT_EQ(w()->StringGrid1->Cell(Col, Row), c.typed) << "shown as typed";
        if (!c.kept) {
            EXPECT_FLOAT_EQ(rec->FloatAt(Float), 7.5f) << "nothing cast into the value";
            EXPECT_NE(form->StatusText().toStdString().find("模拟量通道0 上限值"), std::string::npos)
                << form->StatusText().toStdString();
            // While the refused text stands, a write sends nothing and names the cell in a failure
            // box.
            w()->VOTWriteConfig->click();
            EXPECT_TRUE(frames().empty()) << "nothing sent while the refused entry stands";
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].caption, "操作失败");
            EXPECT_NE(boxes()[0].text.find("模拟量通道0 上限值"), std::string::npos) << boxes()[0].text;
            continue;
        }
        EXPECT_EQ(rec->FloatAt(Float), *c.kept);
        w()->VOTWriteConfig->click();
        EXPECT_EQ(frames().size(), 38u);
        // params is counted from zero and FloatAt from one, so float 5 on the device is params[4]
        // on the collector.
        EXPECT_EQ(board().analog[0].params[Float - 1], *c.kept);
        // Read back from the collector, and through the file the window saves.
        rec->SetFloat(Float, 0);
        w()->VOTReadConfig->click();
        EXPECT_EQ(rec->FloatAt(Float), *c.kept);
        const std::string file = path("SIJ.CFG");
        // The file is removed first so the save asks no overwrite question.
        std::remove(file.c_str());
        dialogs.answerFile(file);
        w()->CfgSaveBtn->click();
        rec->SetFloat(Float, 0);
        dialogs.clear();
        dialogs.answerFile(file);
        w()->CfgResBtn->click();
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(rec->FloatAt(Float), *c.kept) << readFile(file);
        // After the restore the cell shows the value in VotFixedText's form, no longer the text
        // that was typed.
        EXPECT_EQ(w()->StringGrid1->Cell(Col, Row), VotFixedText(*c.kept));
    }

    // The switching block's numbers are checked before anything is sent.
    w()->AirShifState->SetItemIndex(1);
    w()->TemperatureLimit->setText("1e40");
    line->clearLog();
    dialogs.clear();
    w()->VOTShiftSet->click();
    EXPECT_TRUE(frames().empty());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("温度上限"), std::string::npos) << boxes()[0].text;

    // A value that is no number (from a collector's answer) is never saved
    // as a text the file's reader refuses.
    rec->SetFloat(Float, std::numeric_limits<float>::infinity());
    const std::string file = path("SIJ-inf.CFG");
    dialogs.clear();
    dialogs.answerFile(file);
    w()->CfgSaveBtn->click();
    EXPECT_FALSE(std::ifstream(file).good());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("模拟量通道0 上限值"), std::string::npos) << boxes()[0].text;
}

TEST_F(Sij1Window, RefusedFilesChangeNothing) {
    showWindow();
    VOT13Device->RelayMasks.fill(0);
    // All masks are zero in the good file, so an accepted restore is seen as mask 0 after the
    // masks are set to 0x33.
    std::string good = WriteSijCfg(SijCfgFrom(*VOT13Device));
    // The first nine characters are the "[SIJ.CFG]" header, so body is the rest of the file.
    const std::string body = good.substr(9);
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"x[SIJ.CFG]y" + body, true},
        {"[SIJ.CFG" + body, false},
        {"[SIJ. CFG]" + body, false},
        {good.substr(0, good.rfind("0  ")), false}, // the last value missing
        {good.substr(0, good.size() - 4) + std::string(200, '1') + "\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 12));
        dialogs.clear();
        VOT13Device->RelayMasks.fill(0x33);
        // A refused file must leave the device exactly as it was, checked by writing it out before
        // and after.
        const std::string before = WriteSijCfg(SijCfgFrom(*VOT13Device));
        const std::string file = path("in.cfg");
        writeFile(file, c.text);
        dialogs.answerFile(file);
        w()->CfgResBtn->click();
        if (c.ok) {
            EXPECT_TRUE(boxes().empty());
            EXPECT_EQ(VOT13Device->RelayMasks[0], 0);
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].text, "配置文件格式不正确!");
            EXPECT_EQ(WriteSijCfg(SijCfgFrom(*VOT13Device)), before);
        }
    }

    // A file that cannot be opened, and one that cannot be written.
    dialogs.clear();
    dialogs.answerFile(path("missing.cfg"));
    w()->CfgResBtn->click();
    ASSERT_EQ(boxes().size(), 1u);
    // The text of the box, then the file and the reason.
    EXPECT_EQ(boxes()[0].text.rfind("打不开文件！\r" + path("missing.cfg") + "\r", 0), 0u) << boxes()[0].text;
    EXPECT_EQ(boxes()[0].caption, "操作失败");
    dialogs.clear();
    // A folder named like a config file is made so the save meets a path that cannot be written as
    // a file.
    ASSERT_TRUE(QDir(QString::fromStdString(work.str())).mkdir("folder.cfg"));
    dialogs.answerFile(path("folder.cfg"));
    w()->CfgSaveBtn->click();
    // A folder is said at once, without asking to overwrite it.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "操作失败");
    EXPECT_NE(boxes()[0].text.find("这是一个文件夹"), std::string::npos) << boxes()[0].text;
    // The folder is still there after the refused save.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path("folder.cfg"))).isDir());
}

TEST_F(Sij1Window, SwitchingBlockBothWays) {
    showWindow();
    // Mode item 2, a shift time of 6 and RadioButton1 give the first three bytes 2, 6, 0; the
    // three channels follow, then 30.0 as the little-endian single 00 00 F0 41.
    w()->AirShifState->SetItemIndex(2);
    w()->AirShiftTime->setValue(6);
    w()->RadioButton1->setChecked(true);
    w()->AirPaulsTime->setValue(5);
    w()->TempratureChannel->setValue(3);
    w()->Air1CurrentChannel->setValue(7);
    w()->Air2CurrentChannel->setValue(18);
    w()->TemperatureLimit->setText("30");
    // "1.5abc" is taken as 1.5, the single stored in bytes 10 to 13.
    w()->Air1Current->setText("1.5abc");
    w()->VOTShiftSet->click();
    auto shift = board().shift;
    EXPECT_EQ((std::vector<std::uint8_t>(shift.begin(), shift.begin() + 10)),
              (std::vector<std::uint8_t>{2, 6, 0, 3, 7, 18, 0x00, 0x00, 0xF0, 0x41}));
    EXPECT_EQ(std::bit_cast<float>(std::uint32_t(shift[10]) | std::uint32_t(shift[11]) << 8 |
                                   std::uint32_t(shift[12]) << 16 | std::uint32_t(shift[13]) << 24),
              1.5f);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "设置成功");
    EXPECT_EQ(boxes()[0].caption, "设置成功");
    EXPECT_EQ(CommBusy, 0);

    // Pulse start carries the pulse time; read back into the controls.
    w()->RadioButton2->setChecked(true);
    w()->VOTShiftSet->click();
    EXPECT_EQ(board().shift[2], 5);
    // The controls are changed before the read so the read must set them back: item 2,
    // RadioButton2, and the floats in three-decimal form.
    w()->AirShifState->SetItemIndex(0);
    w()->RadioButton1->setChecked(true);
    w()->VOTShiftRead->click();
    EXPECT_EQ(w()->AirShifState->ItemIndex(), 2);
    EXPECT_TRUE(w()->RadioButton2->isChecked());
    EXPECT_EQ(w()->TemperatureLimit->text().toStdString(), "30.000");
    EXPECT_EQ(w()->Air1Current->text().toStdString(), "1.500");

    // A non-finite float shows "ERROR" in all three boxes; a mode byte
    // beyond the items selects none.
    edit([](Board& b) {
        // Only bytes 14 to 17 carry the NaN, yet all three boxes show "ERROR"; the mode byte 9 has
        // no item, so none is selected.
        b.shift[0] = 9;
        const auto nan = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
        for (int k = 0; k < 4; ++k)
            b.shift[static_cast<std::size_t>(14 + k)] = static_cast<std::uint8_t>(nan >> (8 * k));
    });
    w()->VOTShiftRead->click();
    EXPECT_EQ(w()->AirShifState->ItemIndex(), -1);
    for (QLineEdit* e : {w()->TemperatureLimit, w()->Air1Current, w()->Air2Current})
        EXPECT_EQ(e->text().toStdString(), "ERROR");

    // With no mode chosen nothing is sent.
    clearLine();
    // The mode is still unchosen from the read above, so the set sends nothing.
    w()->VOTShiftSet->click();
    EXPECT_TRUE(line->received().empty());
}

TEST_F(Sij1Window, RelayActionModeCodesSelectTheirItems) {
    showWindow();
    struct Case {
        wefguard::Code code;
        int item;
    };
    const Case cases[] = {
        {wefguard::RemoteControlMode, 0}, {wefguard::AutomaticControlMode, 1}, {{0x12, 0x34}, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        edit([&](Board& b) { b.controlMode = c.code; });
        w()->Button1->click();
        EXPECT_EQ(w()->RelayAction->ItemIndex(), c.item);
    }
    // With no item chosen "设置" sends nothing.
    clearLine();
    // With no item chosen the collector keeps the unknown code it had.
    w()->Button2->click();
    EXPECT_TRUE(line->received().empty());
    EXPECT_EQ(board().controlMode, (wefguard::Code{0x12, 0x34}));
    // A code set is the code read back.
    for (int item : {1, 0}) {
        w()->RelayAction->SetItemIndex(item);
        w()->Button2->click();
        w()->RelayAction->SetItemIndex(-1);
        w()->Button1->click();
        EXPECT_EQ(w()->RelayAction->ItemIndex(), item);
    }
    EXPECT_EQ(board().controlMode, wefguard::RemoteControlMode);
    EXPECT_TRUE(NoneOf(boxes(), [](const zebtest::DialogCall& b) { return b.caption == "操作失败"; }));
}

TEST_F(Sij1Window, BusyRefusedAddressAndAHeldLine) {
    showWindow();
    // The busy flag is held at 1, so all six buttons must send nothing and leave the flag as they
    // found it.
    zebtest::ScopedGlobal busy(CommBusy, 1);
    for (QPushButton* b : {w()->VOTReadConfig, w()->VOTWriteConfig, w()->Button1, w()->Button2,
                           w()->VOTShiftRead, w()->VOTShiftSet})
        b->click();
    EXPECT_TRUE(line->received().empty());
    EXPECT_EQ(CommBusy, 1);
    busy.Restore();

    // A held modem line: a start the device refuses ends nothing, and the
    // line stays open after the own-port handlers too.
    const win::HANDLE held = OpenChannel(*form);
    ASSERT_NE(held, win::INVALID_HANDLE_VALUE);
    form->ModemLinked = true;
    form->UnitNoBox->setValue(300);
    for (QPushButton* b : {w()->VOTReadConfig, w()->VOTWriteConfig, w()->Button1}) {
        dialogs.clear();
        b->click();
        ASSERT_EQ(boxes().size(), 1u) << b->objectName().toStdString();
        EXPECT_EQ(boxes()[0].text, VOT13Device->GetErrorText());
        EXPECT_EQ(form->CommHandle, held);
        EXPECT_EQ(CommBusy, 0);
    }
    EXPECT_TRUE(line->received().empty());
    // At address 1 the own-port read goes through on the held line, and the port stays open after
    // it.
    form->UnitNoBox->setValue(1);
    w()->VOTShiftRead->click();
    ASSERT_TRUE(line->waitForRequests(1, std::chrono::seconds(5)));
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(form->CommHandle, held);
    EXPECT_FALSE(pty.waitPortClosed(200ms));
    form->ModemLinked = false;
    // The modem flag is cleared before the handle is closed, so the fixture's teardown finds no
    // held line.
    CommCloseHandle(held);
}

// The own-port exchanges are operations like any other: the reset item ends
// one that hangs, and the channel is free for the next.
TEST_F(Sij1Window, ResetItemEndsAHungExchangeAndFreesTheChannel) {
    showWindow();
    // Short sleeps keep the exchange's waits brief while the line stays silent.
    zebtest::FastSleep fast;
    line->misbehave(sim::TildeSim::Fault::Silence, -1);
    {
        // With no condition given, the reset item is chosen while Button1's read of the relay mode
        // waits for an answer.
        zebtest::ResetDuringExchange reset(*form);
        w()->Button1->click();
        EXPECT_TRUE(reset.Chosen()) << "the reset item was offered during the exchange";
    }
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(form->CurrentBracket(), 0u);
    // After the reset the busy flag and the bracket are clear, the reset item is disabled again
    // and the port is closed.
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_TRUE(pty.waitPortClosed(5s));

    line->clearFaults();
    clearLine();
    dialogs.clear();
    // The same read works once the line answers, showing the automatic-mode code as item 1 with
    // one request.
    edit([](Board& b) { b.controlMode = wefguard::AutomaticControlMode; });
    w()->Button1->click();
    EXPECT_EQ(w()->RelayAction->ItemIndex(), 1);
    ASSERT_TRUE(line->waitForRequests(1, std::chrono::seconds(5)));
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_TRUE(NoneOf(boxes(), [](const zebtest::DialogCall& b) { return b.caption == "操作失败"; }));
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(5s));
}

} // namespace

namespace {

// Start-up makes the window hidden after the two VOT-1 windows and before the
// port monitor; shut-down deletes it.
TEST(Sij1WindowStartUp, CreatedHiddenInItsPlaceAndDeletedAtTheEnd) {
    // The test runs in an empty temporary folder, and dialogs are scripted, so start-up touches no
    // real files and shows no real boxes.
    ensureQtApp();
    zebtest::TempDir dir;
    zebtest::ScopedChdir cwd(dir.path());
    zebtest::ScriptedDialogs dialogs;
    bool set2Before = false, monitorBefore = true;
    RegisterVOT1CfgForms();
    // This form is registered after the VOT-1 forms, so its callback runs between them and the
    // port monitor: it records whether VOT1CfgSet3Form exists yet and whether CommView does.
    RegisterStartupForm(
        [&] {
            set2Before = VOT1CfgSet3Form != nullptr;
            monitorBefore = CommView != nullptr;
        },
        {});
    CreateForms();
    ASSERT_NE(VOT1CfgSet3Form, nullptr);
    EXPECT_FALSE(VOT1CfgSet3Form->isVisible());
    EXPECT_TRUE(VOT1CfgSet3Form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(set2Before);
    EXPECT_FALSE(monitorBefore);
    // The terminal is shut down before the forms are destroyed; after DestroyForms the global is
    // null again.
    TerminalShutdown();
    DestroyForms();
    ClearStartupForms();
    EXPECT_EQ(VOT1CfgSet3Form, nullptr);
}

} // namespace
