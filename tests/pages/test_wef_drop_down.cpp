// The WEF page's drop-down of type and subtype texts as an engineer uses it,
// with the mouse and keys given to the controls themselves (a click goes to
// whatever lies under the pointer): on the AI type column, the DI subtype
// column and the BAT type column, every way to open, choose and leave it
// changes a cell only after a choice and to the text chosen, leaves the
// focus in the grid (or where the user clicked) and the port box on its port.
// Walking down the type column never changes a board's types, and "全部刷新"
// afterwards writes the board's own types back.
#include "pages/test_wef_support.h"
#include "support/FastSleep.h"
#include "support/WidgetInput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QScrollBar>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <ostream>
#include <vector>

namespace {

using zebtest::Key;

// The grids and columns with a drop-down: the board kind, the column, the row
// used, and how a record's code stands in the list (index = code here).
struct Column {
    const char* name;
    int kind;
    int col;
    int row;
};

const Column Columns[] = {
    {"AI_type", wefkind::AI, 1, 2},
    {"DI_subtype", wefkind::DI, 3, 2},
    {"BAT_type", wefkind::BAT, 1, 3},
};

enum class Way {
    // open the list, then choose or close it
    ArrowPressEnter,
    ArrowPressClick,
    ArrowPressEscape,
    TextPressEnter,
    TextPressClick,
    TextPressEscape,
    DoubleClickEnter,
    DoubleClickClick,
    DoubleClickEscape,
    AltDownEnter,
    AltDownClick,
    AltDownEscape,
    F4Enter,
    F4Click,
    F4Escape,
    // leave the closed drop-down
    Tab,
    ShiftTab,
    ClickOtherCell,
    WheelOverGrid,
    WheelOnBox,
};

const char* const WayNames[] = {"ArrowPress_Enter",
                                "ArrowPress_ClickInList",
                                "ArrowPress_EscapeInList",
                                "TextPress_Enter",
                                "TextPress_ClickInList",
                                "TextPress_EscapeInList",
                                "DoubleClickCell_Enter",
                                "DoubleClickCell_ClickInList",
                                "DoubleClickCell_EscapeInList",
                                "AltDown_Enter",
                                "AltDown_ClickInList",
                                "AltDown_EscapeInList",
                                "F4_Enter",
                                "F4_ClickInList",
                                "F4_EscapeInList",
                                "Tab",
                                "ShiftTab",
                                "ClickOtherCell",
                                "WheelOverGrid",
                                "WheelOnBox"};

std::vector<Way> AllWays() {
    std::vector<Way> all;
    for (int w = 0; w <= static_cast<int>(Way::WheelOnBox); ++w)
        all.push_back(static_cast<Way>(w));
    return all;
}

void PrintTo(const Column& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(Way w, std::ostream* os) {
    *os << WayNames[static_cast<int>(w)];
}

class WefDropDown : public WefFixture, public ::testing::WithParamInterface<std::tuple<Column, Way>> {
protected:
    // The record's code in the column (the list index of the entry it shows).
    int code(const Column& c, int row) {
        WEF_CPUABoard* board = current();
        if (auto* di = dynamic_cast<WEF_DIBoard*>(board))
            return di->Records()[static_cast<std::size_t>(row - 1)].subtype;
        if (auto* ai = dynamic_cast<WEF_AIBoard*>(board))
            return ai->Records()[static_cast<std::size_t>(row - 1)].type;
        ADD_FAILURE() << "no records for " << c.name;
        return -1;
    }
};

TEST_P(WefDropDown, ACellChangesOnlyByAChoiceAndToTheTextChosen) {
    const auto [column, way] = GetParam();
    form->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
    const QString port = form->CommPortBox->currentText();
    page->WEFBoardType->SetItemIndex(column.kind);
    TStringGrid* grid = column.kind == wefkind::DI ? page->WEF_SwitchGrid : page->WEF_AnalogGrid;
    ASSERT_TRUE(grid->isVisible());
    // A valid code to start from, shown in the cell.
    if (auto* di = dynamic_cast<WEF_DIBoard*>(current())) di->Records()[column.row - 1].subtype = 1;
    if (auto* ai = dynamic_cast<WEF_AIBoard*>(current())) ai->Records()[column.row - 1].type = 1;
    page->WEF_AnalogGridSelectCell(grid, column.col, column.row, false);
    const std::string before = cell(grid, column.col, column.row);
    ASSERT_FALSE(before.empty());
    grid->SetSelection({2, 1, 2, 1});

    const bool opensList = way < Way::Tab;
    // The drop-down comes with a click on the cell (a double click brings it
    // and opens its list at once).
    if (way == Way::DoubleClickEnter || way == Way::DoubleClickClick || way == Way::DoubleClickEscape) {
        zebtest::DoubleClickCell(grid, column.col, column.row);
    } else {
        zebtest::ClickCell(grid, column.col, column.row);
    }
    QComboBox* box = grid->CellList();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->objectName(), "ExtraTypeBox");
    EXPECT_EQ(page->ExtraTypeBox(), box);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(box->currentText().toStdString(), before);
    const int target = box->currentIndex() == 0 ? 1 : 0; // another entry
    const std::string targetText = box->itemText(target).toStdString();

    switch (way) {
    case Way::ArrowPressEnter:
    case Way::ArrowPressClick:
    case Way::ArrowPressEscape:
        zebtest::Click(box, zebtest::ComboArrow(box));
        break;
    case Way::TextPressEnter:
    case Way::TextPressClick:
    case Way::TextPressEscape:
        zebtest::Click(box, zebtest::ComboText(box));
        break;
    case Way::AltDownEnter:
    case Way::AltDownClick:
    case Way::AltDownEscape:
        Key(box, Qt::Key_Down, Qt::AltModifier);
        break;
    case Way::F4Enter:
    case Way::F4Click:
    case Way::F4Escape:
        Key(box, Qt::Key_F4);
        break;
    default:
        break;
    }
    QAbstractItemView* list = box->view();
    if (opensList) {
        ASSERT_TRUE(list->isVisible());
    } else {
        EXPECT_FALSE(list->isVisible());
    }
    EXPECT_EQ(cell(grid, column.col, column.row), before) << "opening changes nothing";

    bool chooses = false;
    switch (way) {
    case Way::ArrowPressEnter:
    case Way::TextPressEnter:
    case Way::DoubleClickEnter:
    case Way::AltDownEnter:
    case Way::F4Enter:
        Key(list, Qt::Key_Up); // entry 1 to entry 0
        Key(list, Qt::Key_Return);
        chooses = true;
        break;
    case Way::ArrowPressClick:
    case Way::TextPressClick:
    case Way::DoubleClickClick:
    case Way::AltDownClick:
    case Way::F4Click:
        ASSERT_TRUE(zebtest::ClickListEntry(box, target));
        chooses = true;
        break;
    case Way::ArrowPressEscape:
    case Way::TextPressEscape:
    case Way::DoubleClickEscape:
    case Way::AltDownEscape:
    case Way::F4Escape:
        Key(list, Qt::Key_Down);
        Key(list, Qt::Key_Escape);
        break;
    case Way::Tab:
        Key(box, Qt::Key_Tab);
        break;
    case Way::ShiftTab:
        Key(box, Qt::Key_Backtab, Qt::ShiftModifier);
        break;
    case Way::ClickOtherCell:
        zebtest::ClickCell(grid, 2, column.row + 1);
        break;
    case Way::WheelOverGrid:
        zebtest::Wheel(grid->Table()->viewport(), QPoint(10, 10), -1);
        break;
    case Way::WheelOnBox:
        zebtest::Wheel(box, QPoint(5, 5), -1);
        break;
    }
    EXPECT_FALSE(list->isVisible());
    if (chooses) {
        EXPECT_EQ(cell(grid, column.col, column.row), targetText);
        // The first type text stands for the unused code.
        EXPECT_EQ(code(column, column.row), column.col == 1 && target == 0 ? WEFUnusedCode : target);
        EXPECT_FALSE(box->isVisible());
    } else {
        EXPECT_EQ(cell(grid, column.col, column.row), before);
        EXPECT_EQ(code(column, column.row), 1);
    }
    if (box->isVisible()) {
        // Over the current cell: its own (it followed the grid), or the one
        // Tab moved to.
        const QRect over(box->mapTo(grid, QPoint(0, 0)), box->size());
        EXPECT_EQ(over.topLeft(), grid->CellRect(grid->Col(), grid->Row()).topLeft());
    }
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(grid->isAncestorOf(focus))
        << focus->metaObject()->className() << " " << focus->objectName().toStdString();
    if (way == Way::ClickOtherCell) {
        EXPECT_EQ(focus, grid->Table());
        EXPECT_EQ(grid->Row(), column.row + 1);
        EXPECT_EQ(grid->Col(), 2);
    }
    // The engineer's next key stays in the grid.
    Key(focus, Qt::Key_Down);
    EXPECT_EQ(form->CommPortBox->currentText(), port);
    EXPECT_TRUE(grid->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(line->received().empty()) << "nothing goes to the board";
}

INSTANTIATE_TEST_SUITE_P(EveryWay, WefDropDown,
                         ::testing::Combine(::testing::ValuesIn(Columns), ::testing::ValuesIn(AllWays())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    WayNames[static_cast<int>(std::get<1>(info.param))];
                         });

// Walking down the type column and then the subtype column with the arrow
// key, through the drop-down each cell brings, is no choice: no type or
// subtype changes, and "全部刷新" afterwards writes what the board had.
// An output channel's subtype cell has nothing to choose and brings none; a
// code a board file left invalid opens the list on no entry.
TEST_F(WefFixture, WalkingDownTheTypeColumnsChangesNoTypeAndTheWriteSendsTheBoardsOwn) {
    const std::uint8_t inputSubtypes[] = {0, 1, 2, 10, 11, 12, 13, 14, 15};
    addBoard(1, 0x38, [&](Board& b) {
        for (std::size_t i = 0; i < b.switches.size(); ++i) {
            b.switches[i].type = i % 5 == 3 ? WEFUnusedCode : static_cast<std::uint8_t>(16 + i % 4);
            b.switches[i].subtype = i >= 12 ? 2 : inputSubtypes[i % std::size(inputSubtypes)];
        }
    });
    const Board old = boards->board(1);
    zebtest::FastSleep fast(10);
    chooseKind(wefkind::DI, 1);
    page->WEFReadCfgBtn->click();
    auto* di = dynamic_cast<WEF_DIBoard*>(current());
    ASSERT_NE(di, nullptr);
    auto expectOld = [&](const char* when) {
        for (std::size_t i = 0; i < old.switches.size(); ++i) {
            EXPECT_EQ(di->Records()[i].type, old.switches[i].type) << when << " channel " << i;
            EXPECT_EQ(di->Records()[i].subtype, old.switches[i].subtype) << when << " channel " << i;
        }
    };
    for (const auto& b : boxes())
        ASSERT_EQ(b.caption, "操作确认") << b.text;
    expectOld("read");
    TStringGrid* grid = page->WEF_SwitchGrid;
    ASSERT_TRUE(grid->isVisible());
    std::vector<std::string> cells;
    for (int r = 1; r < grid->RowCount(); ++r)
        for (int c : {1, 3})
            cells.push_back(cell(grid, c, r));

    form->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
    const QString port = form->CommPortBox->currentText();
    for (int c : {1, 3}) {
        grid->SetSelection({2, 1, 2, 1});
        zebtest::ClickCell(grid, c, 1);
        ASSERT_TRUE(grid->CellListShown());
        for (int i = 0; i < 8; ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            ASSERT_TRUE(grid->isAncestorOf(focus)) << "press " << i;
            Key(focus, Qt::Key_Down);
        }
        EXPECT_EQ(grid->Row(), 9);
        EXPECT_EQ(grid->Col(), c);
    }
    expectOld("walk");
    std::vector<std::string> after;
    for (int r = 1; r < grid->RowCount(); ++r)
        for (int c : {1, 3})
            after.push_back(cell(grid, c, r));
    EXPECT_EQ(after, cells);
    EXPECT_EQ(form->CommPortBox->currentText(), port);

    line->clearLog();
    page->WEFRefurbishAll->click();
    ASSERT_TRUE(waitUntil([&] { return requests(0xE4).size() == old.switches.size(); }));
    const auto writes = requests(0xE4);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        ASSERT_GE(writes[i].info.size(), 4u);
        EXPECT_EQ(writes[i].info[0], i + 1);
        EXPECT_EQ(writes[i].info[2], old.switches[i].type) << "channel " << i;
        EXPECT_EQ(writes[i].info[3], old.switches[i].subtype) << "channel " << i;
    }
    EXPECT_TRUE(waitUntil([] { return CommBusy == 0; }));
}

// The DI board's output channels (rows 13 and 14) have no subtype to
// choose: their subtype cell brings no drop-down, whether the arrow key
// comes down from an input channel's open one or the mouse clicks it, and
// the keys stay in the grid.
TEST_F(WefFixture, AnOutputChannelsSubtypeCellBringsNoDropDown) {
    form->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
    chooseKind(wefkind::DI, 1);
    TStringGrid* grid = page->WEF_SwitchGrid;
    ASSERT_TRUE(grid->isVisible());
    ASSERT_EQ(grid->RowCount(), 15);
    ASSERT_EQ(cell(grid, 0, 13), "输出通道13");
    grid->SetSelection({2, 1, 2, 1});
    zebtest::ClickCell(grid, 3, 12);
    ASSERT_TRUE(grid->CellListShown()) << "an input channel has subtypes to choose";

    Key(grid->CellList(), Qt::Key_Down);
    EXPECT_EQ(grid->Row(), 13);
    EXPECT_EQ(grid->Col(), 3);
    EXPECT_FALSE(grid->CellListShown());
    EXPECT_FALSE(grid->CellList()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), grid->Table());

    zebtest::ClickCell(grid, 3, 14);
    EXPECT_EQ(grid->Row(), 14);
    EXPECT_FALSE(grid->CellListShown());
    EXPECT_FALSE(grid->CellList()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), grid->Table());
    EXPECT_TRUE(line->received().empty());
}

// A board file that leaves a channel without a valid type (7 is none of the
// AI board's): the drop-down over it shows no entry, and opening its list,
// Enter with no entry marked, Escape and leaving it change nothing; only a
// choice does.
TEST_F(WefFixture, ADropDownOverACodeTheFileLeftInvalidShowsNoEntryUntilAChoice) {
    chooseKind(wefkind::AI, 1);
    auto* ai = dynamic_cast<WEF_AIBoard*>(current());
    ASSERT_NE(ai, nullptr);
    ai->Records()[0].type = 1;
    const std::filesystem::path good = work.path() / "ai.CFG", bad = work.path() / "bad.CFG";
    dialogs.answerFile(good.string());
    page->WEFSaveConfig->click();
    std::ifstream in(good, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string start = "[AI\xB0\xE5.CFG]\r\n1 ";
    ASSERT_EQ(text.rfind(start, 0), 0u) << text;
    text[start.size() - 2] = '7'; // channel 0's type
    std::ofstream(bad, std::ios::binary) << text;
    dialogs.answerFile(bad.string());
    page->WEFLoadConfig->click();
    ASSERT_EQ(ai->Records()[0].type, 7);

    form->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
    TStringGrid* grid = page->WEF_AnalogGrid;
    const std::string before = cell(grid, 1, 1);
    grid->SetSelection({2, 2, 2, 2});
    zebtest::ClickCell(grid, 1, 1);
    QComboBox* box = grid->CellList();
    ASSERT_TRUE(grid->CellListShown());
    EXPECT_EQ(box->count(), 4);
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->currentText(), "");

    Key(box, Qt::Key_F4);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible());
    EXPECT_FALSE(list->currentIndex().isValid()) << "no entry marked in the open list";
    Key(list, Qt::Key_Return);
    EXPECT_EQ(ai->Records()[0].type, 7) << "Enter on no entry is no choice";
    if (list->isVisible()) Key(list, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(box->currentIndex(), -1);
    Key(box, Qt::Key_Escape);
    EXPECT_FALSE(grid->CellListShown());
    EXPECT_EQ(QApplication::focusWidget(), grid->Table());
    EXPECT_EQ(ai->Records()[0].type, 7);
    EXPECT_EQ(cell(grid, 1, 1), before);

    // A choice at last.
    grid->SetSelection({2, 2, 2, 2});
    zebtest::ClickCell(grid, 1, 1);
    ASSERT_TRUE(grid->CellListShown());
    zebtest::Click(box, zebtest::ComboArrow(box));
    ASSERT_TRUE(zebtest::ClickListEntry(box, 2));
    EXPECT_EQ(ai->Records()[0].type, 2);
    EXPECT_EQ(cell(grid, 1, 1), "直流电流量");
    EXPECT_TRUE(line->received().empty()) << "nothing goes to the board";
}

} // namespace
