// The WEF page offscreen against simulated WEF boards on a pseudo-terminal:
// the bus scan and its refusals, the address query, the board-kind layouts,
// typed cells, the write of every channel, the maker block,
// and the board-address question of the operation bracket.
#include "app/CheckButton.h"
#include "devices/VOT13.h"
#include "pages/WEFIOPanel.h"
#include "pages/WEFNybPanel.h"
#include "pages/test_wef_support.h"
#include "support/FastSleep.h"
#include "support/QtApp.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>

namespace {

using zebtest::FastSleep;

// Gives the tests on this page their own fixture name; all setup, helpers and members come from
// WefFixture.
class WefPage : public WefFixture {};

// Returns the text of every column of one top-level row, or an empty vector when the list has no
// item at that row, because a null item ends the loop before the first column.
std::vector<std::string> ListRow(QTreeWidget* list, int row) {
    std::vector<std::string> out;
    QTreeWidgetItem* item = list->topLevelItem(row);
    for (int c = 0; item && c < list->columnCount(); ++c)
        out.push_back(item->text(c).toStdString());
    return out;
}

TEST_F(WefPage, BusScanProbesEachAddressTwiceAndListsTheBoardFound) {
    addBoard(3, 0x34);
    FastSleep fast(4);
    page->WEFStartAddr->setText("0");
    page->WEFEndAddr->setText("3");
    page->WEFSearchBtn->click();

    const std::vector<std::string> f = frames();
    // Addresses 0, 1 and 2 stay silent and each get both probes, first 0x90 and then 0x46, which
    // makes six frames. The board at 3 answers its first 0x90 probe, so it needs no second probe
    // and the total is seven.
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[0], "~200090E30000FD9D\r");
    EXPECT_EQ(f[1], "~200046E30000FD9C\r");
    EXPECT_EQ(f[6], "~200390E30000FD9A\r");
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(sim::TildeSim::Parse(f[2 * a]).adr, a);
        EXPECT_EQ(sim::TildeSim::Parse(f[2 * a]).cid1, 0x90);
        EXPECT_EQ(sim::TildeSim::Parse(f[2 * a + 1]).cid1, 0x46);
    }
    ASSERT_EQ(page->WEFBoardList->topLevelItemCount(), 1);
    // Column one is the board kind, column two the address, and the six status columns all read
    // "正常" for a board with default state.
    EXPECT_EQ(ListRow(page->WEFBoardList, 0),
              (std::vector<std::string>{"AI板", "3", "正常", "正常", "正常", "正常", "正常", "正常"}));
    // A successful scan also points the unit box and the board-kind group at the board it found.
    EXPECT_EQ(form->UnitNoBox->value(), 3);
    EXPECT_EQ(page->WEFBoardType->ItemIndex(), wefkind::AI);
    EXPECT_FALSE(page->WEFSearchBtn->Down());
    EXPECT_EQ(page->WEFSearchBtn->text().toStdString(), "查找板卡");
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(WefPage, AGarbledScanAnswerIsShownAsPlainTextAndTheScanGoesOn) {
    addBoard(0, 0x34);
    addBoard(1, 0x38);
    // The first answer on the line arrives with a bad checksum, so the board at 0 is missed on its
    // 0x90 probe.
    line->misbehave(sim::TildeSim::Fault::BadChecksum, 1);
    FastSleep fast(4);
    page->WEFStartAddr->setText("0");
    page->WEFEndAddr->setText("1");
    page->WEFSearchBtn->click();
    const auto shown = boxes();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].caption, "接收信息");
    // rfind with position 0 checks that the text begins with "~2000", so the box shows the raw
    // frame and not a decoded message.
    EXPECT_EQ(shown[0].text.rfind("~2000", 0), 0u) << shown[0].text;
    // The retry with 0x46 finds the board at 0; the board at 1 is listed too.
    EXPECT_EQ(page->WEFBoardList->topLevelItemCount(), 2);
}

TEST_F(WefPage, TheOperationMenuHoldsThePlainToolButtons) {
    QStringList items;
    for (QAction* a : form->OperationItem->actions())
        items << a->text();
    // QStringList equality compares in order, so the menu must hold these actions in exactly this
    // order.
    EXPECT_EQ(items, (QStringList{"读取配置", "本机地址", "历史数据", "全部刷新", "配置存盘", "恢复配置"}));
    // cell() takes the column first and the row second, so these are a column title and a row
    // title of each grid.
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 8, 0), "告警上限");
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 0, 25), "25#电池");
    EXPECT_EQ(cell(page->WEF_SwitchGrid, 3, 0), "通道属性");
}

TEST_F(WefPage, ASecondClickEndsTheScanBeforeItsNextAddress) {
    FastSleep fast(4);
    page->WEFStartAddr->setText("0");
    page->WEFEndAddr->setText("255");
    driveModalLoop(page, [this] {
        if (line->requestCount() == 0) return true;
        page->WEFSearchBtn->click(); // releases it; the handler returns at once
        return false;
    });
    // This click starts the scan. The callback above clicks again once the first request has gone
    // out, which releases the button while the scan is still running.
    page->WEFSearchBtn->click();
    EXPECT_LE(frames().size(), 4u); // the address under way finishes its two probes
    EXPECT_FALSE(page->WEFSearchBtn->Down());
    EXPECT_EQ(page->WEFSearchBtn->text().toStdString(), "查找板卡");
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(WefPage, EachSilentProbeWaitsFiveIdleSteps) {
    FastSleep fast(4);
    page->WEFStartAddr->setText("0");
    page->WEFEndAddr->setText("2");
    page->WEFSearchBtn->click();
    // No board is present, so every address from 0 to 2 costs both probes, and the test waits up
    // to five seconds for the sixth request.
    ASSERT_TRUE(line->waitForRequests(6, std::chrono::seconds(5)));
    EXPECT_EQ(frames().size(), 6u);
    // Six silent probes of five 100 ms steps each.
    EXPECT_EQ(fast.delayMs(), 6u * 5u * 100u);
}

TEST_F(WefPage, ABusScanOutOfRangeSendsNothingAndRestoresTheButton) {
    addBoard(3, 0x34);
    struct Case {
        const char* start;
        const char* end;
    } cases[] = {{"0", "300"}, {"10", "9"}, {"x", "256"}};
    for (const Case& c : cases) {
        page->WEFStartAddr->setText(c.start);
        page->WEFEndAddr->setText(c.end);
        page->WEFSearchBtn->click();
        EXPECT_TRUE(line->received().empty()) << c.start << ".." << c.end;
        EXPECT_FALSE(page->WEFSearchBtn->Down());
        EXPECT_EQ(page->WEFSearchBtn->text().toStdString(), "查找板卡");
        EXPECT_EQ(CommBusy, 0);
    }
}

TEST_F(WefPage, AScanOverListedBoardsAnsweredNoLeavesTheList) {
    addBoard(3, 0x34);
    FastSleep fast(4);
    page->WEFStartAddr->setText("3");
    page->WEFEndAddr->setText("3");
    page->WEFSearchBtn->click();
    ASSERT_EQ(page->WEFBoardList->topLevelItemCount(), 1);
    // The log is cleared here so the check below sees only what the second scan sends.
    line->clearLog();

    // The scripted reply IDNO answers the next message box, which is the confirmation that the
    // list will be cleared.
    dialogs.answerBox(ui::IDNO);
    page->WEFSearchBtn->click();
    EXPECT_TRUE(dialogs.sawBox(
        "执行此操作将清除当前板卡列表，\r所有未保存的配置数据将会丢失，\r你确认执行此操作吗？", "操作确认"));
    EXPECT_EQ(page->WEFBoardList->topLevelItemCount(), 1);
    EXPECT_EQ(WEF1Device->GetBoardCount(), 1);
    EXPECT_FALSE(page->WEFSearchBtn->Down());
    EXPECT_TRUE(line->received().empty());
}

TEST_F(WefPage, ADeviceAnsweringEveryAddressFillsTheListToThirtyAndNoFurther) {
    addBoard(7, 0x34);
    // Board 7 also answers for other addresses, and -1 makes every probe get a reply. The range
    // 0..60 holds more addresses than MaxBoards, so only the cap stops the list from growing.
    boards->answerInsteadBy(7, -1);
    FastSleep fast(4);
    page->WEFStartAddr->setText("0");
    page->WEFEndAddr->setText("60");
    page->WEFSearchBtn->click();
    EXPECT_EQ(WEF1Device->GetBoardCount(), DVWEF1::MaxBoards);
    EXPECT_EQ(page->WEFBoardList->topLevelItemCount(), DVWEF1::MaxBoards);
    EXPECT_FALSE(page->WEFSearchBtn->Down());
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(WefPage, TheAddressQueryNamesTheAnsweringAddressAndProtocol) {
    // With ver set to 0, the box below names the protocol as V1.0.
    addBoard(3, 0x34, [](Board& b) { b.ver = 0; });
    boards->answerInsteadBy(3, 1);
    page->GetAddrBtn->click();
    // The unit box takes the address that answered, even though a different address was queried.
    EXPECT_EQ(form->UnitNoBox->value(), 3);
    EXPECT_TRUE(dialogs.sawBox(
        "查到所连接的设备(或板卡)地址为:3,\r协议版本为V1.0,\r注意:地址要求设定在1--254之间。", "操作成功"));
    // A cancelled question sends nothing.
    line->clearLog();
    dialogs.answerBox(ui::IDCANCEL);
    page->GetAddrBtn->click();
    EXPECT_TRUE(line->received().empty());
}

TEST_F(WefPage, BoardKindsLayTheGridsOut) {
    page->WEFBoardType->SetItemIndex(wefkind::IO);
    EXPECT_EQ(current(), WEF1Device->GetFixedBoard(wefkind::IO));
    EXPECT_TRUE(page->WEF_AnalogGrid->isVisible());
    EXPECT_FALSE(page->WEF_SwitchGrid->isVisible());
    // The IO layout is a title row plus 16 rows. Rows 1 to 12 are analog channels, row 13 is the
    // frequency channel, and rows 14 to 16 are outputs whose titles carry the row number.
    EXPECT_EQ(page->WEF_AnalogGrid->RowCount(), 17);
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 0, 1), "模拟量1");
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 0, 13), "频率通道");
    for (int r = 14; r <= 16; ++r)
        EXPECT_EQ(cell(page->WEF_AnalogGrid, 0, r), "输出通道" + std::to_string(r));

    page->WEFBoardType->SetItemIndex(wefkind::NYB);
    EXPECT_TRUE(page->NybPanel->isVisible());
    EXPECT_FALSE(page->WEF_AnalogGrid->isVisible());
    EXPECT_FALSE(page->WEF_SwitchGrid->isVisible());
    // The NYB kind shows its own panel and keeps the fixed CPUA board as the current board.
    EXPECT_EQ(current(), WEF1Device->GetFixedBoard(wefkind::CPUA));

    page->WEFBoardType->SetItemIndex(wefkind::VOT);
    // VOT13Device is cast to the base pointer type so the comparison is between pointers of the
    // same type.
    EXPECT_EQ(current(), static_cast<WEF_CPUABoard*>(VOT13Device));
    EXPECT_FALSE(page->NybPanel->isVisible());
    EXPECT_FALSE(page->WEF_AnalogGrid->isVisible());
    EXPECT_FALSE(page->WEF_SwitchGrid->isVisible());

    page->WEFBoardType->SetItemIndex(wefkind::DI);
    EXPECT_TRUE(page->WEF_SwitchGrid->isVisible());
    EXPECT_EQ(page->WEF_SwitchGrid->ColCount(), 4);
    // The DI layout is a title row plus 15 rows. Row 12 is the last switch input and rows 13 and
    // 14 are outputs. The DO layout below drops a column and two rows.
    EXPECT_EQ(page->WEF_SwitchGrid->RowCount(), 15);
    EXPECT_EQ(cell(page->WEF_SwitchGrid, 0, 12), "开关量12");
    EXPECT_EQ(cell(page->WEF_SwitchGrid, 0, 13), "输出通道13");
    page->WEFBoardType->SetItemIndex(wefkind::DO);
    EXPECT_EQ(page->WEF_SwitchGrid->ColCount(), 3);
    EXPECT_EQ(page->WEF_SwitchGrid->RowCount(), 13);
    // Back on DI, the column title the DO layout hid is there again.
    page->WEFBoardType->SetItemIndex(wefkind::DI);
    EXPECT_EQ(cell(page->WEF_SwitchGrid, 3, 0), "通道属性");
}

TEST_F(WefPage, TheBatteryLayoutKeepsTheTitlesOfRowsBeyondSixteen) {
    page->WEFBoardType->SetItemIndex(wefkind::AI); // 14 rows: 15..30 go out of the grid
    EXPECT_EQ(page->WEF_AnalogGrid->RowCount(), 14);
    page->WEFBoardType->SetItemIndex(wefkind::BAT);
    // Switching from the 14-row AI layout to BAT must give back the titles of rows 15 to 30, which
    // the AI layout pushed out of the grid.
    ASSERT_EQ(page->WEF_AnalogGrid->RowCount(), 31);
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 0, 1), "1#电池");
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 0, 16), "16#电池");
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 0, 17), "17#电池");
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 0, 26), "模拟量26");
    EXPECT_EQ(cell(page->WEF_AnalogGrid, 0, 30), "电池总电压");
}

// Types text into cell (c, r) as a user does: the first key opens the
// editor, the rest goes into it, Return commits.
void TypeInto(TStringGrid* grid, int c, int r, const QString& text) {
    // Selecting the single cell (c, r) makes it the cell that receives the first key.
    grid->SetSelection({c, r, c, r});
    auto key = [](QWidget* w, int k, const QString& t) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, t);
        QCoreApplication::sendEvent(w, &press);
    };
    // The open editor (closed ones may linger until deleted).
    auto editor = [grid]() -> QWidget* {
        for (QLineEdit* e : grid->Table()->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    };
    for (QChar ch : text) {
        QWidget* e = editor();
        // Before an editor exists, the key goes to the table, which opens the editor. Every later
        // character goes to the open editor. Key_unknown makes the event carry only its character.
        key(e ? e : grid->Table(), Qt::Key_unknown, QString(ch));
    }
    // Return is sent only if an editor opened, so a cell that opens no editor gets nothing
    // committed.
    if (QWidget* e = editor()) key(e, Qt::Key_Return, {});
    // Processing events lets the queued commit reach the record before the caller checks it.
    QCoreApplication::processEvents();
}

// Typed parameters go into the record leniently; a type cell takes no typed
// text at all (its list comes instead) and its record keeps its type.
TEST_F(WefPage, TypedValuesGoIntoTheRecordLenientlyAndTypeCellsTakeNoText) {
    page->WEFBoardType->SetItemIndex(wefkind::AI);
    auto* ai = dynamic_cast<WEF_AIBoard*>(current());
    ASSERT_NE(ai, nullptr);
    struct Case {
        int column;
        const char* text;
        int floatIndex; // -1: the type cell
        float value;
    } cases[] = {{1, "258abc", -1, 0}, {4, "12.5x", 2, 12.5f}, {9, "abc", 7, 0.0f}, {5, "-3", 3, -3}};
    for (const Case& c : cases) {
        ai->Records()[0].type = 1;
        // Each case starts with type 1 and its float set to 99, so a value left over from the
        // previous case cannot pass the check.
        ai->Records()[0].SetFloat(c.floatIndex < 0 ? 2 : c.floatIndex, 99);
        page->WEF_AnalogGridSelectCell(page->WEF_AnalogGrid, 1, 1, false);
        // The text captured after the select call is what the type cell must still show once the
        // typing is done.
        const QString typeCell = page->WEF_AnalogGrid->Cell(1, 1);
        TypeInto(page->WEF_AnalogGrid, c.column, 1, QString::fromUtf8(c.text));
        if (c.floatIndex < 0) {
            EXPECT_EQ(ai->Records()[0].type, 1) << c.text;
            EXPECT_EQ(page->WEF_AnalogGrid->Cell(1, 1), typeCell) << c.text;
            EXPECT_TRUE(page->WEF_AnalogGrid->CellListShown()) << c.text;
            // Closing the list keeps the next case from starting with it open.
            page->WEF_AnalogGrid->CloseCellList();
        } else {
            EXPECT_FLOAT_EQ(ai->Records()[0].FloatAt(c.floatIndex), c.value) << c.text;
        }
    }
    // The switch grid's type column keeps its type too.
    page->WEFBoardType->SetItemIndex(wefkind::DI);
    auto* di = dynamic_cast<WEF_DIBoard*>(current());
    ASSERT_NE(di, nullptr);
    di->Records()[1].type = 16;
    // Row 2 of the grid is record 1. It is an input, so typing "17" into its type cell must leave
    // type 16 in place.
    TypeInto(page->WEF_SwitchGrid, 1, 2, "17");
    EXPECT_EQ(di->Records()[1].type, 16);
}

TEST_F(WefPage, WriteAllStopsAtTheFirstChannelWhoseLimitsCannotBe) {
    addBoard(1, 0x34);
    auto* ai = dynamic_cast<WEF_AIBoard*>(WEF1Device->GetFixedBoard(wefkind::AI));
    for (int c = 0; c < 3; ++c) {
        ai->Records()[c].type = 1;
        // Channel 2 gets equal limits, so its upper limit is not greater than its lower limit and
        // it is the first channel that is refused.
        ai->Records()[c].SetFloat(6, c == 2 ? 5.0f : 10.0f); // upper limit
        ai->Records()[c].SetFloat(7, 5.0f);                  // lower limit
    }
    FastSleep fast(10);
    // The pause between channels, with how many requests had gone out by then.
    std::vector<std::pair<std::size_t, unsigned>> pauses;
    // The previous hook is kept so the wrapper still delays as before after recording the pause.
    auto delay = ui::hooks().delayWithMessages;
    ui::hooks().delayWithMessages = [&](unsigned ms) {
        // Only the one-second pauses between channels are recorded, each paired with the number of
        // writes sent by then.
        if (ms == 1000) pauses.push_back({requests(0xE4).size(), ms});
        delay(ms);
    };
    page->WEFRefurbishAll->click();

    const auto writes = requests(0xE4);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].info.at(0), 1); // channel 0 goes out as 1
    EXPECT_EQ(writes[1].info.at(0), 2);
    // A pause follows each of the two channels written, and the third channel is refused without
    // being written.
    EXPECT_EQ(pauses, (std::vector<std::pair<std::size_t, unsigned>>{{1, 1000}, {2, 1000}}));
    EXPECT_TRUE(dialogs.sawBox("确实要刷新全部配置到AI板吗？", "刷新确认"));
    // The error names the channel counting from 1, so channel index 2 appears as "第3通道".
    EXPECT_TRUE(dialogs.sawBox("刷新第3通道配置时出错:\r上限应大于下限", "操作失败"));
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(WefPage, TheMakerBlockFillsTheInformationSheet) {
    const std::string name = "ABCDEFGHIJ", maker = "KLMNOPQRSTUVWXYZabcd";
    addBoard(1, 0x35, [&](Board& b) {
        b.makerInfo.assign(name.begin(), name.end());
        b.makerInfo.push_back(2);
        b.makerInfo.push_back(5);
        // The maker block is a 10-byte name, then the bytes 2 and 5, then a 20-byte maker name.
        // Those two bytes show as "2.05" and set the firmware version to 205.
        b.makerInfo.insert(b.makerInfo.end(), maker.begin(), maker.end());
    });
    chooseKind(wefkind::IO, 1);
    page->CompanyInfoBtn->click();
    EXPECT_EQ(page->SamplerName->text().toStdString(), name);
    EXPECT_EQ(page->SoftVersion->text().toStdString(), "2.05");
    EXPECT_EQ(page->CompanyName->text().toStdString(), maker);
    EXPECT_FLOAT_EQ(current()->GetFirmwareVersion(), 205.0f);
}

TEST_F(WefPage, TheInformationReadChoosesTheKindAndListsTheBoard) {
    addBoard(5, 0x3C, [](Board& b) { b.info = {0, 1, 0, 0, 0, 0}; });
    form->UnitNoBox->setValue(5);
    page->WEFBoardInfoBtn->click();
    EXPECT_EQ(page->WEFBoardType->ItemIndex(), wefkind::DO);
    EXPECT_TRUE(dialogs.sawBox("当前地址5的板卡为DO板", "操作成功"));
    ASSERT_EQ(page->WEFBoardList->topLevelItemCount(), 1);
    EXPECT_EQ(ListRow(page->WEFBoardList, 0),
              (std::vector<std::string>{"DO板", "5", "正常", "异常", "正常", "正常", "正常", "正常"}));
    EXPECT_TRUE(page->WEF_SwitchGrid->isVisible());
    // The maker read follows.
    EXPECT_EQ(requests(0x51).size(), 1u);
}

TEST_F(WefPage, ABoardAddressThatDiffersIsChangedOnlyWhenTheUserSaysSo) {
    addBoard(3, 0x30);
    addBoard(5, 0x30);
    chooseKind(wefkind::CPUA, 3);
    current()->SetAddress(3);
    // The unit box now differs from the board's own address, which brings up the question before
    // the read is sent.
    form->UnitNoBox->setValue(5);

    dialogs.answerBox(ui::IDNO);
    page->ReadSoftVerBtn->click();
    EXPECT_TRUE(dialogs.sawBox("您选择的地址与当前板卡地址不同，\r是否修改当前板卡地址？", "操作提示"));
    // Answering No puts the board's address back into the unit box and stops the read before
    // anything is sent.
    EXPECT_EQ(form->UnitNoBox->value(), 3);
    EXPECT_TRUE(line->received().empty());
    EXPECT_EQ(CommBusy, 0);

    form->UnitNoBox->setValue(5);
    dialogs.answerBox(ui::IDYES);
    page->ReadSoftVerBtn->click();
    ASSERT_EQ(requests(0x4F).size(), 1u);
    // Answering Yes sends the read to the address chosen in the unit box.
    EXPECT_EQ(requests(0x4F)[0].adr, 5);
}

TEST_F(WefPage, ThePopupOffersOutputsOnlyOnOutputRows) {
    page->WEFBoardType->SetItemIndex(wefkind::IO);
    auto offered = [&](TStringGrid* g, int row) {
        // The selected row decides what GridTarget reports for the popup.
        g->SetSelection({1, row, 1, row});
        return page->GridTarget(g).controlOutput;
    };
    EXPECT_FALSE(offered(page->WEF_AnalogGrid, 13)); // the frequency input
    EXPECT_TRUE(offered(page->WEF_AnalogGrid, 14));
    page->WEFBoardType->SetItemIndex(wefkind::DI);
    EXPECT_FALSE(offered(page->WEF_SwitchGrid, 12));
    EXPECT_TRUE(offered(page->WEF_SwitchGrid, 13));
    page->WEFBoardType->SetItemIndex(wefkind::DO);
    // Every DO row is an output, so row 1 offers outputs too.
    EXPECT_TRUE(offered(page->WEF_SwitchGrid, 1));
}

} // namespace

// The IO board panel and the E1 module panel sit in the page's client area and
// take turns with the grids: WEFControl works only on an IO board, and a new
// board kind puts the panel away and releases the button.
TEST_F(WefPage, TheIoPanelAndTheE1PanelTakeTurnsWithTheGrids) {
    page->WEFBoardType->SetItemIndex(wefkind::AI);
    page->WEFControl->click();
    // On a non-IO board the click leaves the button up, posts a status message and keeps the grid
    // on view.
    EXPECT_FALSE(page->WEFControl->Down()) << "only an IO board has the panel";
    EXPECT_EQ(form->StatusBar->currentMessage().toStdString(), "只能对I/O板进行管理!");
    EXPECT_FALSE(page->IOPageControl->isVisible());
    EXPECT_TRUE(page->WEF_AnalogGrid->isVisible());

    page->WEFBoardType->SetItemIndex(wefkind::IO);
    page->WEFControl->click();
    EXPECT_TRUE(page->WEFControl->Down());
    EXPECT_TRUE(page->IOPageControl->isVisible());
    EXPECT_FALSE(page->WEF_AnalogGrid->isVisible());
    EXPECT_FALSE(page->WEF_SwitchGrid->isVisible());
    // A second click puts the panel away and brings the grid back.
    page->WEFControl->click();
    EXPECT_FALSE(page->IOPageControl->isVisible());
    EXPECT_TRUE(page->WEF_AnalogGrid->isVisible());

    page->WEFControl->click();
    ASSERT_TRUE(page->IOPageControl->isVisible());
    // Changing the board kind while the panel is open hides the panel and releases the button
    // before the new kind's panel is shown.
    page->WEFBoardType->SetItemIndex(wefkind::NYB);
    EXPECT_FALSE(page->IOPageControl->isVisible());
    EXPECT_FALSE(page->WEFControl->Down());
    EXPECT_TRUE(page->NybPanel->isVisible());
    EXPECT_TRUE(page->NybPanel->WefNybReadButton->isVisible());
    EXPECT_FALSE(page->WEF_AnalogGrid->isVisible());
}
