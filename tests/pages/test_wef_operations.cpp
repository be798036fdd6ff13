// The WEF page's operations offscreen against simulated WEF boards on a
// pseudo-terminal: the polling loop, the battery history into the curve
// window, outputs, the clock, the protocol version, the modem text and the
// board configuration file.
#include "app/CheckButton.h"
#include "pages/HisData.h"
#include "pages/test_wef_support.h"
#include "support/FastSleep.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTreeWidget>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class WefOperations : public WefFixture {
protected:
    // Creates the history window only if none exists yet, since the history button fills the
    // global HisDataForm.
    void SetUp() override {
        WefFixture::SetUp();
        // The curve window, as start-up creates it.
        if (!HisDataForm) HisDataForm = new THisDataForm;
    }
    // Deleted and nulled, so the next test's SetUp builds a fresh window.
    void TearDown() override {
        delete HisDataForm;
        HisDataForm = nullptr;
        WefFixture::TearDown();
    }
    // Runs the polling loop until `passes` passes ran (between passes,
    // between(n) with the passes so far), then releases it.
    void poll(int passes, const std::function<void(int)>& between = {}) {
        // A 500 ms delay between polling passes.
        form->DelayBox->setText("500");
        // The condition is called repeatedly while the loop runs. done counts passes that ended
        // either way; between runs once for each new count, and at passes the sample button is
        // clicked to release the loop.
        driveModalLoop(page, [this, passes, between, seen = 0]() mutable {
            // A pass is done once its outcome is counted.
            const int done = PollSuccessCount.load() + PollFailCount.load();
            if (done > seen) {
                seen = done;
                if (seen >= passes) {
                    page->WEFSample->click();
                    return false;
                }
                if (between) between(seen);
            }
            return true;
        });
        // This click starts the polling, and control comes back here only after the driven
        // condition has released it.
        page->WEFSample->click();
        EXPECT_FALSE(page->WEFSample->Down());
        EXPECT_EQ(CommBusy, 0);
    }
    // A history record of nine bytes: month 5, the given day, then 08:30:15 (the first row shows
    // "05月01日 08:30:15"), then the float's bits, lowest byte first.
    static std::array<std::uint8_t, 9> record(int day, float value) {
        std::array<std::uint8_t, 9> r{5, static_cast<std::uint8_t>(day), 8, 30, 15};
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            r[5 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
        return r;
    }
    // n records whose days cycle from firstDay over 28 days and whose values run 2.00, 2.01, 2.02
    // and so on.
    static std::vector<std::array<std::uint8_t, 9>> group(int n, int firstDay) {
        std::vector<std::array<std::uint8_t, 9>> g;
        for (int i = 0; i < n; ++i)
            g.push_back(record(firstDay + i % 28, 2.0f + 0.01f * static_cast<float>(i)));
        return g;
    }
    // Reads the file as raw bytes, so line ends and header bytes are compared exactly.
    std::string fileText(const std::string& name) const {
        std::ifstream in(work.path() / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// ---- polling -------------------------------------------------------------------------

TEST_F(WefOperations, PollingABatteryBoardShowsValuesAndCountsAWrongGroupCount) {
    // Channel i holds 2.0 + 0.125·i, so rows 1 and 2 show 2.000 and 2.125.
    addBoard(1, 0x46, [](Board& b) {
        b.cid1 = 0x46;
        for (int i = 0; i < 30; ++i)
            b.analog[static_cast<std::size_t>(i)].value = 2.0f + 0.125f * static_cast<float>(i);
    });
    chooseKind(wefkind::BAT, 1);
    poll(1);
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 2, 1), "2.000");
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 2, 2), "2.125");
    EXPECT_EQ(form->SuccessMsg->text().toStdString(), "已成功1次");

    // A board that reports 3 groups makes the pass a failure, named in the message lines with no
    // box.
    boards->edit(1, [](Board& b) { b.sentGroupCount = 3; });
    poll(1);
    EXPECT_EQ(form->FailMsg->text().toStdString(), "已失败1次");
    ASSERT_FALSE(msgLines().empty());
    EXPECT_EQ(msgLines().back(), "电池组个数=3!");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(WefOperations, PollingASwitchBoardShowsItsStatuses) {
    addBoard(1, 0x38, [](Board& b) {
        b.switches[0].status = 0x20;
        b.switches[1].status = 0;
        b.switches[2].status = 1;
    });
    chooseKind(wefkind::DI, 1);
    poll(1);
    // A status of 0x20 is shown as a blank, while 0 and 1 are shown as digits.
    EXPECT_EQ(cell(page->WEF_SwitchGrid, 2, 1), " ");
    EXPECT_EQ(cell(page->WEF_SwitchGrid, 2, 2), "0");
    EXPECT_EQ(cell(page->WEF_SwitchGrid, 2, 3), "1");
}

TEST_F(WefOperations, ALayoutThatShrinksWhileThePollingRunsIsNotWrittenBeyondItsRows) {
    addBoard(1, 0x46, [](Board& b) {
        b.cid1 = 0x46;
        for (auto& a : b.analog)
            a.value = 1.0f;
    });
    chooseKind(wefkind::BAT, 1);
    // Between the first and second pass, the kind switches to AI and the board's values change to
    // 2.0, while the loop keeps polling the BAT board.
    poll(2, [this](int) {
        // The AI layout has 14 rows; the loop goes on with the BAT board.
        page->WEFBoardType->SetItemIndex(wefkind::AI);
        boards->edit(1, [](Board& b) {
            for (auto& a : b.analog)
                a.value = 2.0f;
        });
    });
    // RowCount 14 covers rows 0 to 13, so the second pass writes 2.000 only up to row 13.
    EXPECT_EQ(page->WEF_AnalogGrid->RowCount(), 14);
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 2, 13), "2.000");
    page->WEFBoardType->SetItemIndex(wefkind::BAT);
    // Rows the AI layout did not have keep what the first pass wrote.
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 2, 14), "1.000");
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 2, 30), "1.000");
}

// The page is left after the first successful pass, and only one pass must have run.
TEST_F(WefOperations, LeavingThePageEndsThePolling) {
    addBoard(1, 0x34);
    chooseKind(wefkind::AI, 1);
    form->DelayBox->setText("500");
    // Returning false after ShowPage leaves the ending of the loop to the page change, not to a
    // second click.
    driveModalLoop(page, [this] {
        if (PollSuccessCount.load() < 1) return true;
        form->ShowPage("TabSheet1");
        return false;
    });
    page->WEFSample->click();
    EXPECT_FALSE(page->WEFSample->Down());
    EXPECT_EQ(page->WEFSample->text().toStdString(), "采集数据");
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(PollCount.load(), 1);
}

// ---- history ---------------------------------------------------------------------------

TEST_F(WefOperations, HistoryGroupsFillTheCurveWindow) {
    addBoard(1, 0x46, [](Board& b) {
        b.cid1 = 0x46;
        b.history = {group(10, 1), group(10, 11), group(5, 21)};
    });
    chooseKind(wefkind::BAT, 1);
    // Row 3 of the grid is channel 2; the request's second byte is 3 for each group.
    page->WEF_AnalogGrid->SetSelection({1, 3, 1, 3});
    page->WEFHisData->click();

    const auto asks = requests(0x4A);
    ASSERT_EQ(asks.size(), 3u);
    EXPECT_EQ(asks[0].info, (std::vector<std::uint8_t>{0, 3})); // group 0 of channel 2
    EXPECT_EQ(asks[1].info, (std::vector<std::uint8_t>{1, 3}));
    ASSERT_NE(HisDataForm, nullptr);
    EXPECT_TRUE(HisDataForm->isVisible());
    EXPECT_EQ(HisDataForm->Channel(), 2);
    ASSERT_EQ(HisDataForm->HisDataListView->topLevelItemCount(), 25);
    QTreeWidgetItem* first = HisDataForm->HisDataListView->topLevelItem(0);
    EXPECT_EQ(first->text(0).toStdString(), "05月01日 08:30:15");
    // The value is right-aligned to a width of 12 characters.
    EXPECT_EQ(first->text(1).toStdString(), "       2.000");
    EXPECT_EQ(HisDataForm->TrackBar->maximum(), 24);
    EXPECT_EQ(HisDataForm->Curve().dx, 14);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(CommBusy, 0);
}

// After a bus scan that ends on an AI board, the battery board picked in the
// list is asked with its own CID1 (0x46, all it listens to): its history
// arrives, its modem text reads, and its clock read works after them.
TEST_F(WefOperations, AListedBatteryBoardIsAskedWithItsOwnCid1AfterAScanEndingOnAnotherKind) {
    // The scan covers addresses 0 to 3 and finds boards 2 and 3; board 3 is AI and is found last,
    // so the device's scanned kind is AI.
    addBoard(2, 0x46, [](Board& b) {
        b.cid1 = 0x46;
        b.ownCid1Only = true;
        b.history = {group(10, 1), group(5, 11)};
        b.modem = {1, '8', '0', '0', '1'};
        // The year comes as two bytes, high byte first: 0x07D5 reads back as 2005.
        b.clock = {0x07, 0xD5, 12, 31, 23, 59, 58};
    });
    addBoard(3, 0x34);
    {
        zebtest::FastSleep fast(4);
        page->WEFStartAddr->setText("0");
        page->WEFEndAddr->setText("3");
        page->WEFSearchBtn->click();
    }
    ASSERT_EQ(page->WEFBoardList->topLevelItemCount(), 2);
    ASSERT_EQ(WEF1Device->GetScannedKind(), wefkind::AI);
    page->WEFBoardList->setCurrentItem(page->WEFBoardList->topLevelItem(0));
    ASSERT_EQ(current()->GetKind(), wefkind::BAT);
    page->WEF_AnalogGrid->SetSelection({1, 1, 1, 1});

    line->clearLog();
    page->WEFHisData->click();
    const auto asks = requests(0x4A);
    ASSERT_EQ(asks.size(), 2u);
    for (const auto& r : asks)
        EXPECT_EQ(r.cid1, 0x46);
    EXPECT_TRUE(boxes().empty()) << (boxes().empty() ? "" : boxes()[0].text);
    EXPECT_EQ(HisDataForm->Records().size(), 15u);

    line->clearLog();
    page->ModemInfoRead->click();
    ASSERT_EQ(requests(0xE1).size(), 1u);
    EXPECT_EQ(requests(0xE1)[0].cid1, 0x46);
    EXPECT_EQ(page->TelNoBox->text().toStdString(), "8001");

    page->WEF_LoadTime->click();
    EXPECT_EQ(page->WEFDataTime->text().toStdString(), "2005-12-31 23:59:58");
    EXPECT_TRUE(boxes().empty()) << (boxes().empty() ? "" : boxes()[0].text);
    EXPECT_EQ(current()->GetCid1(), 0x46);

    // The AI board keeps its own CID1 as well.
    page->WEFBoardList->setCurrentItem(page->WEFBoardList->topLevelItem(1));
    ASSERT_EQ(current()->GetKind(), wefkind::AI);
    line->clearLog();
    page->ModemInfoRead->click();
    ASSERT_EQ(requests(0xE1).size(), 1u);
    // The AI board is asked with 0x90, not with the battery board's 0x46.
    EXPECT_EQ(requests(0xE1)[0].cid1, 0x90);
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(WefOperations, AHistoryReadThatFailsOrHoldsOneRecordLeavesTheWindowAsItWas) {
    addBoard(1, 0x46, [](Board& b) {
        b.cid1 = 0x46;
        b.history = {group(10, 1), group(10, 11), group(5, 21)};
    });
    chooseKind(wefkind::BAT, 1);
    page->WEFHisData->click();
    ASSERT_EQ(HisDataForm->Records().size(), 25u);

    // A second group whose count says more than its answer holds.
    boards->edit(1, [](Board& b) {
        // lastHistoryGroup goes back to -1 before each new history, so the board answers the next
        // read from the start.
        b.lastHistoryGroup = -1;
        b.history = {group(10, 1), group(3, 11), group(5, 21)};
        b.oversizedHistoryGroup = 1;
    });
    page->WEFHisData->click();
    ASSERT_EQ(boxes().size(), 1u);
    // The box text must begin with the failure text; what follows it is not checked.
    EXPECT_EQ(boxes()[0].text.rfind("取历史数据不成功\r", 0), 0u) << boxes()[0].text;
    // The failed read leaves the 25 records of the first read.
    EXPECT_EQ(HisDataForm->Records().size(), 25u);

    // A first group that is already the last, with one record: nothing shown, nothing said.
    boards->edit(1, [](Board& b) {
        b.lastHistoryGroup = -1;
        b.oversizedHistoryGroup = -1;
        b.history = {group(1, 1)};
    });
    dialogs.clear();
    page->WEFHisData->click();
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(HisDataForm->Records().size(), 25u);

    // Only a battery board has a history.
    addBoard(2, 0x34);
    chooseKind(wefkind::AI, 2);
    line->clearLog();
    page->WEFHisData->click();
    EXPECT_TRUE(dialogs.sawBox("只能显示BAT板的历史数据！", "操作失败"));
    EXPECT_TRUE(line->received().empty());
}

// ---- outputs ----------------------------------------------------------------------------

TEST_F(WefOperations, OutputCommandsGoOnlyToOutputChannels) {
    // DO boards take any row, DI boards only from row 13, and IO boards only from row 14; a
    // refused case must send nothing and show the list of allowed channels.
    struct Case {
        int kind;
        std::uint8_t code;
        int row;
        int outType;
        bool sent;
    } cases[] = {
        {wefkind::DO, 0x3C, 1, 2, true},  {wefkind::DI, 0x38, 12, 2, false},
        {wefkind::DI, 0x38, 13, 2, true}, {wefkind::IO, 0x35, 13, 2, false},
        {wefkind::IO, 0x35, 14, 2, true}, {wefkind::DO, 0x3C, 2, 0, true},
    };
    addBoard(3, 0x3C);
    addBoard(4, 0x38);
    addBoard(5, 0x35);
    for (const Case& c : cases) {
        // Addresses follow the boards added above: 0x3C at 3, 0x38 at 4, 0x35 at 5.
        const int address = c.code == 0x3C ? 3 : c.code == 0x38 ? 4 : 5;
        chooseKind(c.kind, address);
        TStringGrid* grid = c.kind == wefkind::IO ? page->WEF_AnalogGrid : page->WEF_SwitchGrid;
        grid->SetSelection({1, c.row, 1, c.row});
        page->WEFOutType->SetItemIndex(c.outType);
        line->clearLog();
        dialogs.clear();
        page->WEFControlBtn->click();
        const auto sent = requests(0x45);
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " row " + std::to_string(c.row));
        if (!c.sent) {
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(dialogs.sawBox(
                "只能向WEF的下列板卡发控制命令：\r 1. DO板\r 2. DI板的13、14通道\r 3. IO板的14、15、16通道",
                "操作失败"));
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        // The pulse byte is sent whatever the output type.
        EXPECT_EQ(sent[0].info,
                  (std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.row),
                                             static_cast<std::uint8_t>(0x10 + c.outType), 100}));
        // A sent command is preceded by a confirmation box, which must be the first box shown.
        EXPECT_EQ(dialogs.boxes().front().caption, "控制命令确认");
    }
    // The whole frame of the first case.
    chooseKind(wefkind::DO, 3);
    page->WEF_SwitchGrid->SetSelection({1, 1, 1, 1});
    page->WEFOutType->SetItemIndex(2);
    line->clearLog();
    page->WEFControlBtn->click();
    EXPECT_EQ(frames(), (std::vector<std::string>{"~20039045A006011264FC64\r"}));
    EXPECT_TRUE(page->PulseTime->isEnabled()); // a pulse type enables the width
    page->WEFOutType->SetItemIndex(1);
    EXPECT_FALSE(page->PulseTime->isEnabled());
}

// ---- clock, version, modem -------------------------------------------------------------

TEST_F(WefOperations, TheClockTextMustBeWholeBeforeAnythingIsSent) {
    addBoard(3, 0x30);
    chooseKind(wefkind::CPUA, 3);
    // Refused: single-digit fields, a letter in the month, a one-digit second, and slashes instead
    // of dashes.
    const char* refused[] = {"2004-5-25 8:30:00", "2004-0a-25 08:30:00", "2004-05-25 08:30:0",
                             "2004/05/25 08:30:00"};
    for (const char* text : refused) {
        dialogs.clear();
        page->WEFDataTime->setText(text);
        page->WEF_SetTime->click();
        EXPECT_TRUE(dialogs.sawBox("日期格式不正确", "操作错误")) << text;
        EXPECT_TRUE(line->received().empty()) << text;
    }
    page->WEFDataTime->setText("2004-05-25 08:30:00");
    page->WEF_SetTime->click();
    EXPECT_TRUE(dialogs.sawBox("确实将WEF的CPUA板的时间更改为：\r2004-05-25 08:30:00 吗?", "更新时间确认"));
    EXPECT_EQ(frames(), (std::vector<std::string>{"~2003904E200E07D40519081E00FA96\r"}));

    // The clock is read back from the board's clock bytes: 0x07D5 gives 2005.
    boards->edit(3, [](Board& b) { b.clock = {0x07, 0xD5, 12, 31, 23, 59, 58}; });
    page->WEF_LoadTime->click();
    EXPECT_EQ(page->WEFDataTime->text().toStdString(), "2005-12-31 23:59:58");
    // Only the CPUA and BAT boards have a clock.
    addBoard(4, 0x34);
    chooseKind(wefkind::AI, 4);
    line->clearLog();
    page->WEF_LoadTime->click();
    page->WEF_SetTime->click();
    EXPECT_TRUE(line->received().empty());
}

TEST_F(WefOperations, VersionAndModemReadsFillTheirBoxes) {
    addBoard(1, 0x30, [](Board& b) {
        b.ver = 0x21;
        b.modem = {0, '1', '2', '3', '4', '5'};
    });
    chooseKind(wefkind::CPUA, 1);
    // The version byte 0x21 is shown as its two hex digits with a dot, "2.1".
    page->ReadSoftVerBtn->click();
    EXPECT_EQ(page->VersionBox->text().toStdString(), "2.1");

    // The modem commands go with the unit's VER again.
    boards->edit(1, [](Board& b) { b.ver = 0x20; });
    // The first modem byte 0 ticks the box, 1 clears it; the bytes after it are the number text.
    page->ModemInfoRead->click();
    EXPECT_TRUE(page->ModemCheckFlg->isChecked());
    EXPECT_EQ(page->TelNoBox->text().toStdString(), "12345");

    boards->edit(1, [](Board& b) { b.modem = {1, '9'}; });
    page->ModemInfoRead->click();
    EXPECT_FALSE(page->ModemCheckFlg->isChecked());
    EXPECT_EQ(page->TelNoBox->text().toStdString(), "9");

    // An answer longer than the buffer fails and fills nothing.
    boards->edit(1, [](Board& b) { b.modem.assign(600, '7'); });
    page->ModemInfoRead->click();
    EXPECT_TRUE(dialogs.boxes().back().text.rfind("读MODEM信息不成功:\r", 0) == 0);
    EXPECT_EQ(page->TelNoBox->text().toStdString(), "9");

    // The write: flag 0 when "禁止上报" is ticked.
    page->ModemCheckFlg->setChecked(true);
    page->TelNoBox->setText("888");
    page->ModemInfoSet->click();
    // The write puts flag 0 in front of the digits, because the box is ticked.
    EXPECT_EQ(boards->board(1).modem, (std::vector<std::uint8_t>{0, '8', '8', '8'}));
}

// ---- the board configuration file --------------------------------------------------------

TEST_F(WefOperations, SavingWritesTheBoardsFileWhole) {
    chooseKind(wefkind::AI, 1);
    auto* ai = dynamic_cast<WEF_AIBoard*>(current());
    ASSERT_NE(ai, nullptr);
    // The six parameters go into floats 2 to 7 of channel 0, and the type 1 starts channel 0's
    // line.
    const float params[6] = {0, 10, 100, 1000, 50, -5};
    for (int k = 0; k < 6; ++k)
        ai->Records()[0].SetFloat(2 + k, params[k]);
    ai->Records()[0].type = 1;
    dialogs.answerFile((work.path() / "a.CFG").string());
    page->WEFSaveConfig->click();
    // The save dialog suggests the board's own file name.
    EXPECT_EQ(dialogs.calls().front().value, "AI板.CFG");
    const std::string text = fileText("a.CFG");
    EXPECT_EQ(
        text.rfind(
            "[AI\xB0\xE5.CFG]\r\n1          0.000       10.000      100.000     1000.000       50.000       "
            "-5.000\r\n",
            0),
        0u);
    // 14 line ends in all: the header plus 13 more lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);

    // An existing file answered No stays as it was.
    dialogs.answerFile((work.path() / "a.CFG").string());
    // The file already exists, so the overwrite question is answered No and the file must stay
    // byte for byte.
    dialogs.answerBox(ui::IDNO);
    ai->Records()[0].type = 2;
    page->WEFSaveConfig->click();
    EXPECT_EQ(fileText("a.CFG"), text);

    // The CPUA board: the header alone.
    chooseKind(wefkind::CPUA, 1);
    dialogs.answerFile((work.path() / "c.CFG").string());
    page->WEFSaveConfig->click();
    EXPECT_EQ(fileText("c.CFG"), "[CPUA\xB0\xE5.CFG]\r\n");
    // The SIJ-1 collector's parameters sit elsewhere: no file for it.
    chooseKind(wefkind::VOT, 1);
    dialogs.clear();
    page->WEFSaveConfig->click();
    page->WEFLoadConfig->click();
    EXPECT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.sawBox("请先选择板卡！", "操作失败"));
    EXPECT_EQ(dialogs.count(zebtest::DialogCall::Kind::SaveFile), 0u);
}

TEST_F(WefOperations, LoadingRefusesAnotherBoardsFileAndTakesABatteryFileWhole) {
    chooseKind(wefkind::AI, 1);
    dialogs.answerFile((work.path() / "ai.CFG").string());
    page->WEFSaveConfig->click();

    chooseKind(wefkind::BAT, 1);
    auto* bat = dynamic_cast<WEF_BATBoard*>(current());
    ASSERT_NE(bat, nullptr);
    // Channel i gets type i % 3 and float k = i + 0.001·k, so each value tells both its channel
    // and its index.
    for (int i = 0; i < 30; ++i) {
        bat->Records()[static_cast<std::size_t>(i)].type = static_cast<std::uint8_t>(i % 3);
        for (int k = 2; k < 8; ++k)
            bat->Records()[static_cast<std::size_t>(i)].SetFloat(k, static_cast<float>(i) +
                                                                        0.001f * static_cast<float>(k));
    }
    const auto before = bat->Records();
    dialogs.answerFile((work.path() / "ai.CFG").string());
    page->WEFLoadConfig->click();
    EXPECT_TRUE(dialogs.sawBox("配置文件格式不正确!", "操作失败"));
    // The AI file is refused, and the records stay byte for byte as they were.
    EXPECT_EQ(std::memcmp(before.data(), bat->Records().data(), sizeof(ChannelRecord) * before.size()), 0);

    // Its own file round-trips, and the grid shows what was loaded.
    dialogs.answerFile((work.path() / "bat.CFG").string());
    page->WEFSaveConfig->click();
    // Cleared, so the values that follow can only come from the loaded file.
    for (auto& r : bat->Records())
        r = ChannelRecord{};
    dialogs.answerFile((work.path() / "bat.CFG").string());
    page->WEFLoadConfig->click();
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(bat->Records()[static_cast<std::size_t>(i)].type, i % 3);
        for (int k = 2; k < 8; ++k)
            EXPECT_NEAR(bat->Records()[static_cast<std::size_t>(i)].FloatAt(k),
                        before[static_cast<std::size_t>(i)].FloatAt(k), 0.0005);
    }
    // Grid column is float index plus 2: column 4 of row 30 is channel 29's float 2, that is
    // 29.002, and column 9 of row 2 is channel 1's float 7, that is 1.007.
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 4, 30), "29.002");
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 9, 2), "1.007");

    // A bad number is said and read leniently.
    std::string text = fileText("bat.CFG");
    // The first "1.002" in the file is channel 1's float 2.
    const std::size_t at = text.find("1.002");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 5, "1,5");
    std::ofstream(work.path() / "bad.CFG", std::ios::binary) << text;
    dialogs.answerFile((work.path() / "bad.CFG").string());
    page->WEFLoadConfig->click();
    EXPECT_EQ(msgLines().back(), "格式错误:1,5");
    // The bad number is named in the messages and read up to the comma, as 1.0.
    EXPECT_FLOAT_EQ(bat->Records()[1].FloatAt(2), 1.0f);
}

TEST_F(WefOperations, AStrayWordAfterTheHeaderIsNamedOnce) {
    chooseKind(wefkind::AI, 1);
    dialogs.answerFile((work.path() / "ai.CFG").string());
    page->WEFSaveConfig->click();
    std::string text = fileText("ai.CFG");
    const std::size_t lineEnd = text.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos);
    // The inserted line sits right after the header, where channel 0's line belongs.
    text.insert(lineEnd + 2, "\xD7\xA2\xCA\xCD\r\n"); // 注释 in GB18030
    std::ofstream(work.path() / "stray.CFG", std::ios::binary) << text;
    const int before = static_cast<int>(msgLines().size());
    dialogs.answerFile((work.path() / "stray.CFG").string());
    page->WEFLoadConfig->click();
    // The word stands where channel 0's line must: its line is named, and
    // the file refused.
    const std::vector<std::string> lines = msgLines();
    ASSERT_EQ(static_cast<int>(lines.size()), before + 1);
    EXPECT_EQ(lines.back(), "格式错误:第2行: 注释");
}

} // namespace
