// The string grid adapter: (column, row) addressing with title cells, the
// user's edits as the only source of SetEditText, select-cell, the right
// button that neither selects nor opens a menu before its release, cell
// rectangles, and lamps that survive repaints.
#include "app/LampList.h"
#include "app/PopupMenu.h"
#include "app/StringGrid.h"

#include "support/QtApp.h"
#include "support/WidgetInput.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// Fixture for the string grid. It builds a 10 by 40 grid with editing on and a lamp list attached,
// and shows it before any test runs. It records every SetEditText as (column, row, text) and every
// SelectCell as (column, row). This lets each test check which actions raise these signals.
class StringGridTest : public ::testing::Test {
protected:
    // Resizing and showing come before processEvents, so the view has real geometry for CellRect
    // and mouse points. The handlers are connected afterwards, so nothing the first layout raises
    // is recorded.
    void SetUp() override {
        grid.resize(600, 300);
        grid.SetEditing(true);
        grid.SetImages(&lamps);
        grid.show();
        QCoreApplication::processEvents();
        QObject::connect(&grid, &TStringGrid::SetEditText, [this](int c, int r, const QString& v) {
            edits.emplace_back(c, r, v.toStdString());
        });
        QObject::connect(&grid, &TStringGrid::SelectCell, [this](int c, int r, bool& can) {
            selects.emplace_back(c, r);
            // The handler answers through the bool reference; a test clears allowSelect to make
            // the grid refuse the move.
            can = allowSelect;
        });
    }

    // Sends a mouse event to the widget under grid point at (grid coordinates).
    void mouse(QEvent::Type type, Qt::MouseButton button, QPoint at) {
        zebtest::GridMouse(&grid, type, button, at);
    }
    // Only a key press is sent; the text argument carries the typed character that an open editor
    // inserts.
    void key(QWidget* w, int k, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &press);
    }
    // The cell editor is found as a QLineEdit child of the table's viewport; findChild gives
    // nullptr while no edit is open.
    QLineEdit* editor() const { return grid.Table()->viewport()->findChild<QLineEdit*>(); }

    // Members are built in declaration order, so the QApplication exists before the lamp list and
    // the grid widget are constructed.
    QApplication& app = ensureQtApp();
    TLampList lamps;
    // The counts include the title column and title row: data fills columns 1..9 and rows 1..39,
    // so Cell(9, 39) is table item (38, 8).
    TStringGrid grid{10, 40};
    std::vector<std::tuple<int, int, std::string>> edits;
    std::vector<std::pair<int, int>> selects;
    bool allowSelect = true;
};

// Row 0 maps to the horizontal header and column 0 to the vertical header: Cell(1, 0) is
// horizontal header 0 and Cell(0, 1) is vertical header 0.
TEST_F(StringGridTest, CellsAreAddressedByColumnAndRowWithTitlesInRowAndColumnZero) {
    EXPECT_EQ(grid.ColCount(), 10);
    EXPECT_EQ(grid.RowCount(), 40);
    grid.SetCell(0, 0, "通道号");
    grid.SetCell(1, 0, "状态");
    grid.SetCell(0, 1, "A0");
    grid.SetCell(9, 39, "12.500");
    // Writes at column 10 or row 40 fall outside the grid and are dropped; reading them, or column
    // -1, gives "".
    grid.SetCell(10, 1, "beyond");
    grid.SetCell(1, 40, "beyond");
    EXPECT_EQ(grid.Cell(0, 0), "通道号");
    EXPECT_EQ(grid.Cell(1, 0), "状态");
    EXPECT_EQ(grid.Table()->horizontalHeaderItem(0)->text(), "状态");
    EXPECT_EQ(grid.Cell(0, 1), "A0");
    EXPECT_EQ(grid.Table()->verticalHeaderItem(0)->text(), "A0");
    EXPECT_EQ(grid.Cell(9, 39), "12.500");
    EXPECT_EQ(grid.Table()->item(38, 8)->text(), "12.500");
    EXPECT_EQ(grid.Cell(10, 1), "");
    EXPECT_EQ(grid.Cell(-1, 1), "");
    EXPECT_EQ(grid.Table()->horizontalHeaderItem(5)->text(), "");

    // Shrinking to 31 rows removes grid row 39, so reading it gives "" and no stale text.
    grid.SetRowCount(31);
    EXPECT_EQ(grid.RowCount(), 31);
    EXPECT_EQ(grid.Cell(9, 39), "");
    grid.SetRowCount(33);
    // verticalHeaderItem(31) is the title of grid row 32, a row that is new after growing from 31
    // to 33 and starts empty.
    EXPECT_EQ(grid.Table()->verticalHeaderItem(31)->text(), "");

    // With these arguments the column offset stays 1 and the row offset is 0: Cell(2, 0) lands in
    // table item (0, 1), and the horizontal header is hidden.
    TStringGrid plain(3, 8, nullptr, 1, 0); // no title row: row 0 is data
    plain.SetCell(2, 0, "x");
    EXPECT_EQ(plain.Table()->item(0, 1)->text(), "x");
    EXPECT_FALSE(plain.Table()->horizontalHeader()->isVisibleTo(&plain));
}

// With SetKeepCells on, cells cut off by a shrink are stored and shown again when the grid grows
// back over them. Writes made while a cell is outside the grid are stored as well.
TEST_F(StringGridTest, AGridThatKeepsItsCellsShowsThemAgainWhenItGrows) {
    grid.SetKeepCells(true);
    grid.SetCell(0, 30, "电池总电压");
    grid.SetCell(9, 30, "1.500");
    grid.SetCell(3, 0, "X1");
    grid.SetRowCount(14);
    grid.SetColCount(3);
    EXPECT_EQ(grid.Cell(0, 30), ""); // outside the grid: nothing to read
    // Written while outside: kept for later, as the row titles of a layout.
    grid.SetCell(0, 20, "20#电池");
    grid.SetCell(0, 21, "");
    grid.SetRowCount(31);
    grid.SetColCount(10);
    EXPECT_EQ(grid.Cell(0, 30), "电池总电压");
    EXPECT_EQ(grid.Cell(9, 30), "1.500");
    EXPECT_EQ(grid.Cell(3, 0), "X1");
    EXPECT_EQ(grid.Cell(0, 20), "20#电池");
    // verticalHeaderItem(29) is the title of grid row 30, so the kept value reaches the header as
    // well as Cell.
    EXPECT_EQ(grid.Table()->verticalHeaderItem(29)->text(), "电池总电压");
    // Without it, what went out of the grid is gone.
    grid.SetKeepCells(false);
    grid.SetRowCount(14);
    grid.SetRowCount(31);
    EXPECT_EQ(grid.Cell(0, 30), "");
}

TEST_F(StringGridTest, UserTypingReportsTheWholeCellTextOnEveryChangeAndProgramWritesNever) {
    grid.SetCell(1, 3, "1");
    // The program's write and its selection make (1, 3) the current cell, so the following key
    // types into that cell.
    grid.SetSelection({1, 3, 1, 3});
    EXPECT_TRUE(edits.empty()) << "the program's own writes are no edits";

    // A key on the grid opens the editor and types into it, as a user does.
    key(grid.Table(), Qt::Key_7, "7");
    ASSERT_NE(editor(), nullptr);
    key(editor(), Qt::Key_X, "x");
    key(editor(), Qt::Key_Backspace);
    using E = std::tuple<int, int, std::string>;
    // Each keystroke reports the whole cell text, not the key: "7", then "7x", then "7" again
    // after the backspace.
    EXPECT_EQ(edits, (std::vector<E>{{1, 3, "7"}, {1, 3, "7x"}, {1, 3, "7"}}));

    // Committing the edit and refreshing the cell are not edits either.
    key(editor(), Qt::Key_Return);
    // Lets the events queued by the commit run before the test checks that none of them was
    // reported as an edit.
    QCoreApplication::processEvents();
    grid.SetCell(1, 3, "2");
    EXPECT_EQ(edits.size(), 3u);
    EXPECT_EQ(grid.Cell(1, 3), "2");
}

TEST_F(StringGridTest, SelectCellRunsForTheUsersMovesOnlyAndCanRefuse) {
    // A selection set by the program moves the current cell to (2, 5) without raising SelectCell.
    grid.SetSelection({2, 5, 2, 5});
    EXPECT_TRUE(selects.empty());
    EXPECT_EQ(grid.Row(), 5);
    EXPECT_EQ(grid.Col(), 2);

    // Key Down asks about the target cell (2, 6), given as (column, row), and moves there once it
    // is allowed.
    key(grid.Table(), Qt::Key_Down);
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0], std::make_pair(2, 6));
    EXPECT_EQ(grid.Row(), 6);

    allowSelect = false;
    // The refused move still reports its target (3, 6), but column 2 stays current.
    key(grid.Table(), Qt::Key_Right);
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[1], std::make_pair(3, 6));
    EXPECT_EQ(grid.Col(), 2) << "a refused cell keeps the old one";
    EXPECT_EQ(selects.size(), 2u) << "going back raises no event";
}

TEST_F(StringGridTest, SelectionIsARectangleAndSetSelectionPutsTheCurrentCellAtItsTop) {
    // The rectangle is normalised to (left, top, right, bottom): {1, 7, 9, 3} becomes {1, 3, 9,
    // 7}, and the current row is its top, 3.
    grid.SetSelection({1, 7, 9, 3});
    EXPECT_EQ(grid.Selection(), (TGridRect{1, 3, 9, 7}));
    EXPECT_EQ(grid.Row(), 3);
    // Each edge is clamped to the data cells, columns 1..9 and rows 1..39.
    grid.SetSelection({0, 0, 20, 80}); // titles and beyond are clamped off
    EXPECT_EQ(grid.Selection(), (TGridRect{1, 1, 9, 39}));
}

// CellRect is in grid coordinates, and row rectangles follow each other with no gap. MouseRow maps
// a y back to its row and gives -1 outside the rows.
TEST_F(StringGridTest, CellRectsMatchTheMouseCoordinatesAndScrolledRowsAreEmpty) {
    const QRect title = grid.CellRect(0, 0);
    const QRect r1 = grid.CellRect(0, 1);
    const QRect r2 = grid.CellRect(3, 2);
    ASSERT_FALSE(title.isEmpty());
    ASSERT_FALSE(r1.isEmpty());
    EXPECT_EQ(r1.top(), title.bottom() + 1);
    EXPECT_EQ(r2.top(), r1.bottom() + 1);
    EXPECT_EQ(grid.MouseRow(title.center().y()), 0);
    EXPECT_EQ(grid.MouseRow(r2.center().y()), 2);
    EXPECT_TRUE(grid.CellRect(0, 39).isEmpty()) << "below the view";
    EXPECT_EQ(grid.MouseRow(grid.height() + 10), -1);

    std::vector<int> downs;
    // The y in MouseDown uses the same coordinates as CellRect, so MouseRow recovers row 2 and the
    // title row 0.
    QObject::connect(&grid, &TStringGrid::MouseDown, [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int y) {
        downs.push_back(grid.MouseRow(y));
    });
    mouse(QEvent::MouseButtonPress, Qt::RightButton, r2.center());
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, r2.center());
    mouse(QEvent::MouseButtonPress, Qt::RightButton, title.center());
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, title.center());
    EXPECT_EQ(downs, (std::vector<int>{2, 0}));

    // After scrolling to the bottom, row 1 has no rectangle and row 39 has one, while the title
    // row keeps its rectangle.
    grid.Table()->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid.CellRect(0, 1).isEmpty()) << "scrolled out above";
    EXPECT_FALSE(grid.CellRect(0, 39).isEmpty());
    EXPECT_EQ(grid.CellRect(0, 0), title) << "the title row never scrolls";
    EXPECT_EQ(grid.MouseRow(grid.CellRect(0, 39).center().y()), 39);
}

TEST_F(StringGridTest, RightButtonLeavesSelectionAndOpensThePopupAfterTheRelease) {
    TPopupMenu menu;
    menu.addAction("复制配置数据");
    grid.SetPopupMenu(&menu);
    std::vector<std::string> order;
    QObject::connect(&grid, &TStringGrid::MouseDown,
                     [&](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) { order.push_back("down"); });
    QObject::connect(&grid, &TStringGrid::MouseUp, [&](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
        // Records whether the menu was already visible when MouseUp ran, which shows whether the
        // popup opens before or after that handler.
        order.push_back(menu.isVisible() ? "up(menu open)" : "up");
    });
    // Records which component the menu was opened for, as it starts to show.
    QObject::connect(&menu, &QMenu::aboutToShow,
                     [&] { order.push_back(menu.PopupComponent() == &grid ? "popup(grid)" : "popup(?)"); });
    grid.SetSelection({2, 4, 2, 4});

    // Cell (5, 8) lies inside the 300 pixel high view, so its rectangle and centre are valid.
    const QPoint at = grid.CellRect(5, 8).center();
    mouse(QEvent::MouseButtonPress, Qt::RightButton, at);
    EXPECT_FALSE(menu.isVisible()) << "no menu on the press";
    EXPECT_EQ(grid.Selection(), (TGridRect{2, 4, 2, 4})) << "the right button does not select";
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, at);
    EXPECT_EQ(order, (std::vector<std::string>{"down", "up", "popup(grid)"}));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(grid.Selection(), (TGridRect{2, 4, 2, 4}));
    EXPECT_TRUE(selects.empty());
    menu.hide();
    EXPECT_EQ(menu.PopupComponent(), &grid) << "kept for the item handlers that run after the close";

    // The left button still moves the current cell, and opens no menu.
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, at);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at);
    EXPECT_EQ(grid.Row(), 8);
    EXPECT_EQ(grid.Col(), 5);
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(StringGridTest, LampsAreDrawnAtTheCellsTopLeftPlusOneAndSurviveRepaints) {
    // Lamp reads back index 3 for this lamp.
    grid.SetLamp(2, 3, TLampList::LampAboveUpper);
    grid.SetLamp(2, 4, TLampList::Count); // outside the list: nothing
    grid.SetLamp(0, 3, 1);                // a title cell holds no lamp
    EXPECT_EQ(grid.Lamp(2, 3), 3);
    EXPECT_EQ(grid.Lamp(0, 3), -1);
    // Samples the grabbed image at the centre of the lamp, which is drawn one pixel in from the
    // cell's top-left corner. The point is scaled by the device pixel ratio: at ratio 2 with a
    // cell left of 50, x is (51 + Width/2) * 2.
    auto pixelAt = [&](int c, int r) {
        const QImage shot = grid.grab().toImage();
        const QRect rc = grid.CellRect(c, r);
        const qreal dpr = shot.devicePixelRatio();
        return shot.pixelColor(QPointF((rc.left() + 1 + TLampList::Width / 2) * dpr,
                                       (rc.top() + 1 + TLampList::Height / 2) * dpr)
                                   .toPoint());
    };
    EXPECT_EQ(pixelAt(2, 3), TLampList::Colour(3));
    // Cell (2, 5) never had a lamp, so its pixel is the reference for an empty cell.
    const QColor blank = pixelAt(2, 5);
    EXPECT_EQ(pixelAt(2, 4), blank);

    grid.SetCell(2, 3, "text");
    // Forces a full repaint after the cell text changes, so the check that follows sees a redrawn
    // cell.
    grid.Table()->viewport()->update();
    QCoreApplication::processEvents();
    EXPECT_EQ(pixelAt(2, 3), TLampList::Colour(3)) << "kept across repaints";
    // Index -1 removes the lamp; Lamp reads -1 and the lamp colour is gone.
    grid.SetLamp(2, 3, -1);
    EXPECT_EQ(grid.Lamp(2, 3), -1);
    EXPECT_NE(pixelAt(2, 3), TLampList::Colour(3));
}

} // namespace
