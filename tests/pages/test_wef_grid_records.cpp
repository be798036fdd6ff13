// The WEF grids show what the board records hold, against simulated boards
// on a pseudo-terminal with the window offscreen and the user's input sent
// to the widgets themselves:
//   - a read of every channel stopped by the reset item shows the rows it
//     read and keeps the others, and "全部刷新" then sends exactly the cells;
//   - a type or subtype cell is edited only through its list, however the
//     user starts to edit it, also after Escape put the list away;
//   - "恢复配置" with the list open puts it away, and the cell and the write
//     show the file's type.
#include "pages/ResetDuringExchange.h"
#include "pages/test_wef_support.h"
#include "support/FastSleep.h"
#include "support/WidgetInput.h"

#include "devices/NumberText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <bit>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using zebtest::Key;

constexpr int AIChannels = 13;

float InfoFloat(const std::vector<std::uint8_t>& in, std::size_t at) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = bits << 8 | in.at(at + static_cast<std::size_t>(i));
    return std::bit_cast<float>(bits);
}

QString Fixed(float f) {
    return QString::fromStdString(FormatFixed3(f));
}

// The type text of code on channel c of the current board.
QString TypeText(WEF_CPUABoard* board, int c, int code) {
    const char* t = board->GetCodeText(1, c, code);
    return t ? QString::fromUtf8(t) : QString();
}

class WefGridRecords : public WefFixture {
protected:
    WEF_AIBoard* ai() { return dynamic_cast<WEF_AIBoard*>(current()); }
    // The cells of rows 1..AIChannels, columns 1 and 4..9.
    std::vector<std::vector<QString>> rows() const {
        std::vector<std::vector<QString>> out;
        for (int r = 1; r <= AIChannels; ++r) {
            std::vector<QString> row;
            for (int c : {1, 4, 5, 6, 7, 8, 9})
                row.push_back(page->WEF_AnalogGrid->Cell(c, r));
            out.push_back(row);
        }
        return out;
    }
};

// Stopped by the reset item after four channels: rows 1-4 show the board's
// values, rows 5-13 the earlier ones, the status line says how far it read,
// and the write afterwards sends for every channel what its row shows.
TEST_F(WefGridRecords, AReadStoppedAfterFourChannelsShowsThemAndTheWriteSendsTheCells) {
    addBoard(1, 0x34, [](Board& b) {
        for (int c = 0; c < AIChannels; ++c) {
            auto& a = b.analog[static_cast<std::size_t>(c)];
            a.type = static_cast<std::uint8_t>(1 + c % 3);
            for (int k = 0; k < 6; ++k)
                a.params[static_cast<std::size_t>(k)] = static_cast<float>(100 * (c + 1) + k);
        }
        // Upper above lower, so the board takes the write.
        for (int c = 0; c < AIChannels; ++c)
            b.analog[static_cast<std::size_t>(c)].params[5] = -1;
    });
    zebtest::FastSleep fast(10);
    chooseKind(wefkind::AI, 1);
    ASSERT_NE(ai(), nullptr);
    // The earlier values, shown in the grid.
    for (int c = 0; c < AIChannels; ++c) {
        ChannelRecord& rec = ai()->Records()[static_cast<std::size_t>(c)];
        rec.type = static_cast<std::uint8_t>(3 - c % 3);
        for (int k = 2; k < 8; ++k)
            rec.SetFloat(k, static_cast<float>(-10 * (c + 1) - k));
        rec.SetFloat(7, -500);
    }
    page->WEFBoardType->SetItemIndex(wefkind::BAT);
    chooseKind(wefkind::AI, 1);
    const auto earlier = rows();
    ASSERT_EQ(earlier[0][0], TypeText(current(), 0, 3));
    ASSERT_EQ(earlier[0][1], Fixed(-12));

    // Scan, then four channels read; chosen between channels 4 and 5.
    dialogs.clear();
    {
        zebtest::ResetDuringExchange reset(*form, [&] { return form->BracketStep() == "已读取4/13通道"; });
        page->WEFReadCfgBtn->click();
        ASSERT_TRUE(reset.Chosen()) << form->StatusText().toStdString();
    }
    EXPECT_EQ(form->StatusText().toStdString(), "已读取4/13通道后中止");
    // The question before the read and the reset item's own: nothing else.
    for (const auto& b : dialogs.boxes())
        EXPECT_TRUE(b.caption == "操作确认" || b.text.find("确实要复位") != std::string::npos) << b.text;
    const Board board = boards->board(1);
    const auto after = rows();
    for (int c = 0; c < AIChannels; ++c) {
        if (c < 4) {
            const auto& a = board.analog[static_cast<std::size_t>(c)];
            std::vector<QString> want{TypeText(current(), c, a.type)};
            for (int k = 0; k < 6; ++k)
                want.push_back(Fixed(a.params[static_cast<std::size_t>(k)]));
            EXPECT_EQ(after[static_cast<std::size_t>(c)], want) << "row " << c + 1 << " shows the board's";
        } else {
            EXPECT_EQ(after[static_cast<std::size_t>(c)], earlier[static_cast<std::size_t>(c)])
                << "row " << c + 1 << " keeps the earlier values";
        }
    }

    line->clearLog();
    dialogs.clear();
    page->WEFRefurbishAll->click();
    ASSERT_TRUE(waitUntil([&] { return requests(0xE4).size() == AIChannels && CommBusy == 0; }));
    const auto writes = requests(0xE4);
    for (int c = 0; c < AIChannels; ++c) {
        const auto& info = writes[static_cast<std::size_t>(c)].info;
        ASSERT_EQ(info.size(), 27u);
        EXPECT_EQ(info[0], c + 1);
        std::vector<QString> sent{TypeText(current(), c, info[2])};
        for (int k = 0; k < 6; ++k)
            sent.push_back(Fixed(InfoFloat(info, 3 + 4 * static_cast<std::size_t>(k))));
        EXPECT_EQ(sent, after[static_cast<std::size_t>(c)]) << "channel " << c + 1 << " sent as shown";
    }
    EXPECT_TRUE(dialogs.sawBox("确实要刷新全部配置到AI板吗？", "刷新确认"));
}

// The ways a user starts to edit a cell again after Escape put its list
// away, each on the cell that is still the current one.
enum class Again { Click, DoubleClick, WindowDoubleClick, F2, Letter, Digit };
const char* const AgainNames[] = {"Click", "DoubleClick", "WindowDoubleClick", "F2", "Letter", "Digit"};

struct ListColumn {
    const char* name;
    int kind;
    int col;
};
const ListColumn ListColumns[] = {
    {"AI_type", wefkind::AI, 1},
    {"DI_type", wefkind::DI, 1},
    {"DI_subtype", wefkind::DI, 3},
};

void PrintTo(Again a, std::ostream* os) {
    *os << AgainNames[static_cast<int>(a)];
}
void PrintTo(const ListColumn& c, std::ostream* os) {
    *os << c.name;
}

// A text editor open over any cell of the grid.
bool TextEditorOpen(TStringGrid* grid) {
    for (QLineEdit* e : grid->Table()->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) return true;
    return false;
}

class WefListOnly : public WefFixture, public ::testing::WithParamInterface<std::tuple<ListColumn, Again>> {
protected:
    // The record's code behind the cell.
    int code(int col, int row) {
        if (auto* di = dynamic_cast<WEF_DIBoard*>(current())) {
            const auto& s = di->Records()[static_cast<std::size_t>(row - 1)];
            return col == 3 ? s.subtype : s.type;
        }
        return dynamic_cast<WEF_AIBoard*>(current())->Records()[static_cast<std::size_t>(row - 1)].type;
    }
};

TEST_P(WefListOnly, AfterEscapeEveryWayBackBringsTheListAndOnlyAChoiceChangesTheCell) {
    const auto [column, again] = GetParam();
    form->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
    page->WEFBoardType->SetItemIndex(column.kind);
    TStringGrid* grid = column.kind == wefkind::DI ? page->WEF_SwitchGrid : page->WEF_AnalogGrid;
    ASSERT_TRUE(grid->isVisible());
    const int row = 2;
    if (auto* di = dynamic_cast<WEF_DIBoard*>(current())) {
        di->Records()[row - 1].type = 16;
        di->Records()[row - 1].subtype = 1;
    } else {
        dynamic_cast<WEF_AIBoard*>(current())->Records()[row - 1].type = 1;
    }
    page->WEF_AnalogGridSelectCell(grid, column.col, row, false);
    const QString before = grid->Cell(column.col, row);
    const int codeBefore = code(column.col, row);
    ASSERT_FALSE(before.isEmpty());

    grid->SetSelection({2, 1, 2, 1});
    zebtest::ClickCell(grid, column.col, row);
    ASSERT_TRUE(grid->CellListShown());
    Key(grid->CellList(), Qt::Key_Escape);
    ASSERT_FALSE(grid->CellListShown());
    ASSERT_EQ(QApplication::focusWidget(), grid->Table());
    ASSERT_EQ(grid->Row(), row);
    ASSERT_EQ(grid->Col(), column.col);

    QWidget* cells = grid->Table()->viewport();
    const QPoint at = cells->mapFrom(grid, grid->CellRect(column.col, row).center());
    switch (again) {
    case Again::Click:
        zebtest::Click(cells, at);
        break;
    case Again::DoubleClick:
        zebtest::DoubleClickCell(grid, column.col, row);
        break;
    case Again::WindowDoubleClick: {
        // Through the window system, which makes the double click of two
        // quick presses.
        QWindow* window = grid->window()->windowHandle();
        ASSERT_NE(window, nullptr);
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, cells->mapTo(grid->window(), at));
        break;
    }
    case Again::F2:
        Key(grid->Table(), Qt::Key_F2);
        break;
    case Again::Letter:
        QTest::keyClicks(grid->Table(), "x");
        break;
    case Again::Digit:
        QTest::keyClicks(grid->Table(), "7");
        break;
    }
    // A click on the current cell opens its editor after the double-click time.
    EXPECT_TRUE(waitUntil([&] { return grid->CellListShown() || TextEditorOpen(grid); }));
    EXPECT_TRUE(grid->CellListShown()) << "the list editor over the cell";
    EXPECT_FALSE(TextEditorOpen(grid)) << "never a text editor";
    if (again == Again::DoubleClick || again == Again::WindowDoubleClick) {
        EXPECT_TRUE(grid->CellList()->view()->isVisible()) << "a double click opens the list at once";
    }
    EXPECT_EQ(grid->Cell(column.col, row), before);
    EXPECT_EQ(code(column.col, row), codeBefore);

    // Only a choice changes the cell and its record.
    QComboBox* box = grid->CellList();
    if (!box->view()->isVisible()) Key(box, Qt::Key_F4);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible());
    const bool first = box->currentIndex() == 0;
    const QString chosen = box->itemText(first ? 1 : 0);
    Key(list, first ? Qt::Key_Down : Qt::Key_Up);
    Key(list, Qt::Key_Return);
    EXPECT_FALSE(grid->CellListShown());
    EXPECT_EQ(grid->Cell(column.col, row), chosen);
    EXPECT_NE(code(column.col, row), codeBefore);
    EXPECT_TRUE(line->received().empty()) << "nothing goes to the board";
}

INSTANTIATE_TEST_SUITE_P(EveryWayBack, WefListOnly,
                         ::testing::Combine(::testing::ValuesIn(ListColumns),
                                            ::testing::Values(Again::Click, Again::DoubleClick,
                                                              Again::WindowDoubleClick, Again::F2,
                                                              Again::Letter, Again::Digit)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    AgainNames[static_cast<int>(std::get<1>(info.param))];
                         });

// A quick double click through the window system on a type cell that is
// not yet the current one: the first press brings the drop-down under the
// pointer, the second opens its list, and the list stays open.
class WefQuickDoubleClick : public WefFixture, public ::testing::WithParamInterface<ListColumn> {};

TEST_P(WefQuickDoubleClick, OnAnotherCellLeavesTheListOpen) {
    const ListColumn column = GetParam();
    form->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
    page->WEFBoardType->SetItemIndex(column.kind);
    TStringGrid* grid = column.kind == wefkind::DI ? page->WEF_SwitchGrid : page->WEF_AnalogGrid;
    const int row = 3;
    page->WEF_AnalogGridSelectCell(grid, column.col, row, false);
    const QString before = grid->Cell(column.col, row);
    grid->SetSelection({2, 1, 2, 1});
    QWidget* cells = grid->Table()->viewport();
    const QPoint at = cells->mapFrom(grid, grid->CellRect(column.col, row).center());
    QTest::mouseDClick(grid->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       cells->mapTo(grid->window(), at));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    EXPECT_TRUE(grid->CellListShown());
    EXPECT_TRUE(grid->CellList()->view()->isVisible()) << "the list stays open";
    EXPECT_FALSE(TextEditorOpen(grid));
    EXPECT_EQ(grid->Cell(column.col, row), before);
}

INSTANTIATE_TEST_SUITE_P(TypeColumns, WefQuickDoubleClick, ::testing::ValuesIn(ListColumns),
                         [](const auto& info) { return std::string(info.param.name); });

// "恢复配置" while the list is open over a type cell: the list goes, the
// cell shows the file's type, and "全部刷新" sends it.
TEST_F(WefGridRecords, RestoringAFileWithTheListOpenClosesItAndTheWriteSendsTheFilesType) {
    addBoard(1, 0x34);
    zebtest::FastSleep fast(10);
    form->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
    chooseKind(wefkind::AI, 1);
    ASSERT_NE(ai(), nullptr);
    for (auto& rec : ai()->Records()) {
        rec.SetFloat(6, 10); // upper above lower: the board takes the write
        rec.SetFloat(7, 0);
    }
    ai()->Records()[0].type = 3;
    const std::filesystem::path file = work.path() / "ai.CFG";
    dialogs.answerFile(file.string());
    page->WEFSaveConfig->click();
    ai()->Records()[0].type = 1;
    TStringGrid* grid = page->WEF_AnalogGrid;
    page->WEF_AnalogGridSelectCell(grid, 1, 1, false);
    const QString old = grid->Cell(1, 1), fromFile = TypeText(current(), 0, 3);
    ASSERT_NE(old, fromFile);

    for (const bool listOpen : {false, true}) {
        SCOPED_TRACE(listOpen ? "list open" : "drop-down shown");
        ai()->Records()[0].type = 1;
        page->WEF_AnalogGridSelectCell(grid, 1, 1, false);
        grid->SetSelection({2, 2, 2, 2});
        zebtest::ClickCell(grid, 1, 1);
        ASSERT_TRUE(grid->CellListShown());
        if (listOpen) Key(grid->CellList(), Qt::Key_F4);
        EXPECT_EQ(grid->CellList()->view()->isVisible(), listOpen);
        dialogs.answerFile(file.string());
        QTest::mouseClick(page->WEFLoadConfig, Qt::LeftButton);
        EXPECT_EQ(ai()->Records()[0].type, 3);
        EXPECT_FALSE(grid->CellListShown());
        EXPECT_FALSE(grid->CellList()->isVisible());
        EXPECT_FALSE(grid->CellList()->view()->isVisible());
        EXPECT_EQ(grid->Cell(1, 1), fromFile);
    }

    line->clearLog();
    page->WEFRefurbishAll->click();
    ASSERT_TRUE(waitUntil([&] { return requests(0xE4).size() == AIChannels && CommBusy == 0; }));
    EXPECT_EQ(TypeText(current(), 0, requests(0xE4)[0].info.at(2)), grid->Cell(1, 1));
    EXPECT_EQ(requests(0xE4)[0].info.at(2), 3);
}

} // namespace
