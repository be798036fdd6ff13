// The string grid's in-cell drop-down list, driven as a user drives it: the
// mouse on its arrow and text and on the open list's entries, keys on the
// closed box and in the open list, the wheel, scrolling and resizing of the
// grid. Only a choice in the open list is reported; every other way out
// leaves the focus in the grid; the list follows its cell. And the grid
// handles the events of its own parts only.
#include "app/StringGrid.h"

#include "support/QtApp.h"
#include "support/WidgetInput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using zebtest::Key;

const QStringList Texts = {"无效或不测", "直流电压量", "直流电流量", "交流量"};

// A window with a grid of 40 rows and an edit box beside it.
class CellListTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QHBoxLayout(&window);
        grid = new TStringGrid(10, 40, &window);
        other = new QLineEdit(&window);
        layout->addWidget(grid, 1);
        layout->addWidget(other);
        window.resize(700, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
        QObject::connect(grid, &TStringGrid::CellListChosen, [this](int c, int r, int i, const QString& t) {
            chosen.push_back({c, r, i, t.toStdString()});
        });
        QObject::connect(grid, &TStringGrid::SelectCell, [this](int c, int r, bool&) {
            selects.push_back({c, r});
        });
        grid->SetSelection({Col, Row, Col, Row});
        ASSERT_TRUE(grid->EditCellWithList(Col, Row, Texts, 1));
        box = grid->CellList();
    }

    struct Choice {
        int c, r, index;
        std::string text;
        bool operator==(const Choice&) const = default;
    };

    QWidget* focus() const { return QApplication::focusWidget(); }
    bool listOpen() const { return box->view()->isVisible(); }
    // The box lies over its cell: the cell's left and top, the cell's height.
    void expectOverItsCell() const {
        const QRect cell = grid->CellRect(Col, Row);
        ASSERT_FALSE(cell.isEmpty());
        const QRect at(box->mapTo(grid, QPoint(0, 0)), box->size());
        EXPECT_EQ(at.topLeft(), cell.topLeft());
        EXPECT_EQ(at.height(), cell.height());
        EXPECT_GE(at.width(), cell.width());
    }

    static constexpr int Col = 2, Row = 3;
    QApplication& app = ensureQtApp();
    QWidget window;
    TStringGrid* grid = nullptr;
    QLineEdit* other = nullptr;
    QComboBox* box = nullptr;
    std::vector<Choice> chosen;
    std::vector<std::pair<int, int>> selects;
};

TEST_F(CellListTest, ItOpensOverItsCellWithTheFocusAndNoCurrentEntryWhenAskedForNone) {
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(focus(), box);
    EXPECT_EQ(box->count(), 4);
    EXPECT_EQ(box->currentIndex(), 1);
    expectOverItsCell();
    // A value that is none of the texts: no entry shown.
    ASSERT_TRUE(grid->EditCellWithList(Col, Row + 1, Texts, 17));
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->currentText(), "");
    EXPECT_EQ(grid->Row(), Row + 1) << "its cell is the current cell";
    EXPECT_TRUE(selects.empty()) << "no SelectCell for it";
    // Nothing to choose, or no data cell: no list, and the one open is closed.
    EXPECT_FALSE(grid->EditCellWithList(Col, Row, {}, 0));
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(grid->EditCellWithList(0, Row, Texts, 0));
    EXPECT_FALSE(grid->EditCellWithList(Col, 40, Texts, 0));
    EXPECT_FALSE(grid->CellListShown());
    EXPECT_TRUE(chosen.empty());
}

// A value that is none of the texts opens the list on no entry: Enter there
// chooses nothing, and the first entry is the user's only after Down.
TEST_F(CellListTest, AListOpenedOnNoEntryMarksNoneAndEnterAloneChoosesNothing) {
    ASSERT_TRUE(grid->EditCellWithList(Col, Row, Texts, -1));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first opening" : "opened again");
        Key(box, Qt::Key_F4);
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(listOpen());
        EXPECT_FALSE(list->currentIndex().isValid()) << "no entry marked";
        Key(list, Qt::Key_Return);
        EXPECT_TRUE(chosen.empty());
        if (listOpen()) Key(list, Qt::Key_Escape);
        EXPECT_FALSE(listOpen());
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_TRUE(box->isVisible());
    }
    Key(box, Qt::Key_F4);
    Key(box->view(), Qt::Key_Down);
    Key(box->view(), Qt::Key_Return);
    EXPECT_EQ(chosen, (std::vector<Choice>{{Col, Row, 0, "无效或不测"}}));
}

// Every way to open the list, each with every way to end it: only Enter and
// a click in the list choose, and the focus ends in the grid.
enum class Open { ArrowPress, TextPress, AltDown, AltUp, F4, Space };
enum class End { EnterAfterDown, ClickEntry, Escape, Tab, ShiftTab };

const char* Name(Open o) {
    const char* names[] = {"press on the arrow", "press on the text", "Alt+Down", "Alt+Up", "F4", "Space"};
    return names[static_cast<int>(o)];
}
const char* Name(End e) {
    const char* names[] = {"Down and Enter in the list", "click on an entry", "Escape in the list",
                           "Tab in the list", "Shift+Tab in the list"};
    return names[static_cast<int>(e)];
}

class CellListOpenEnd : public CellListTest, public ::testing::WithParamInterface<std::tuple<Open, End>> {};

TEST_P(CellListOpenEnd, OnlyAChoiceInTheOpenListIsReported) {
    const auto [open, end] = GetParam();
    switch (open) {
    case Open::ArrowPress:
        zebtest::Click(box, zebtest::ComboArrow(box));
        break;
    case Open::TextPress:
        zebtest::Click(box, zebtest::ComboText(box));
        break;
    case Open::AltDown:
        Key(box, Qt::Key_Down, Qt::AltModifier);
        break;
    case Open::AltUp:
        Key(box, Qt::Key_Up, Qt::AltModifier);
        break;
    case Open::F4:
        Key(box, Qt::Key_F4);
        break;
    case Open::Space:
        Key(box, Qt::Key_Space);
        break;
    }
    ASSERT_TRUE(listOpen());
    EXPECT_TRUE(chosen.empty());
    QAbstractItemView* list = box->view();
    std::vector<Choice> expected;
    switch (end) {
    case End::EnterAfterDown:
        Key(list, Qt::Key_Down);
        Key(list, Qt::Key_Return);
        expected = {{Col, Row, 2, "直流电流量"}};
        break;
    case End::ClickEntry:
        ASSERT_TRUE(zebtest::ClickListEntry(box, 3));
        expected = {{Col, Row, 3, "交流量"}};
        break;
    case End::Escape:
        Key(list, Qt::Key_Escape);
        break;
    case End::Tab:
        Key(list, Qt::Key_Tab);
        break;
    case End::ShiftTab:
        Key(list, Qt::Key_Backtab, Qt::ShiftModifier);
        break;
    }
    EXPECT_FALSE(listOpen());
    EXPECT_EQ(chosen, expected);
    ASSERT_NE(focus(), nullptr);
    if (end == End::Escape) {
        // The list closes; the box stays, with the focus and its entry.
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(focus(), box);
        EXPECT_EQ(box->currentIndex(), 1);
        return;
    }
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(focus(), grid->Table());
    const int col = end == End::Tab ? Col + 1 : end == End::ShiftTab ? Col - 1 : Col;
    EXPECT_EQ(grid->Col(), col);
    EXPECT_EQ(grid->Row(), Row);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, CellListOpenEnd,
                         ::testing::Combine(::testing::Values(Open::ArrowPress, Open::TextPress,
                                                              Open::AltDown, Open::AltUp, Open::F4,
                                                              Open::Space),
                                            ::testing::Values(End::EnterAfterDown, End::ClickEntry,
                                                              End::Escape, End::Tab, End::ShiftTab)),
                         [](const auto& info) {
                             std::string n = std::string(Name(std::get<0>(info.param))) + "_then_" +
                                             Name(std::get<1>(info.param));
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Keys on the closed box: none changes anything; moves go to the grid,
// which moves its current cell as it does for the same key.
struct ClosedKey {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    bool stays;     // the box stays open
    int dCol, dRow; // dRow 99: more than one row down
};

void PrintTo(const ClosedKey& k, std::ostream* os) {
    *os << k.name;
}
void PrintTo(Open o, std::ostream* os) {
    *os << Name(o);
}
void PrintTo(End e, std::ostream* os) {
    *os << Name(e);
}

class CellListClosedKey : public CellListTest, public ::testing::WithParamInterface<ClosedKey> {};

TEST_P(CellListClosedKey, NeverChoosesAndLeavesTheFocusInTheGrid) {
    const ClosedKey& k = GetParam();
    QKeyEvent press(QEvent::KeyPress, k.key, k.mods, k.text);
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, k.key, k.mods, k.text);
    QCoreApplication::sendEvent(focus(), &release);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(box->currentIndex(), 1) << "the entry shown is unchanged";
    EXPECT_FALSE(listOpen());
    EXPECT_EQ(box->isVisible(), k.stays);
    EXPECT_EQ(focus(), k.stays ? static_cast<QWidget*>(box) : grid->Table());
    EXPECT_EQ(grid->Col(), Col + k.dCol);
    if (k.dRow == 99) {
        EXPECT_GT(grid->Row(), Row + 1);
    } else {
        EXPECT_EQ(grid->Row(), Row + k.dRow);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKey, CellListClosedKey,
    ::testing::Values(ClosedKey{"Down", Qt::Key_Down, Qt::NoModifier, {}, false, 0, 1},
                      ClosedKey{"Up", Qt::Key_Up, Qt::NoModifier, {}, false, 0, -1},
                      ClosedKey{"PageDown", Qt::Key_PageDown, Qt::NoModifier, {}, false, 0, 99},
                      ClosedKey{"Home", Qt::Key_Home, Qt::NoModifier, {}, false, -1, 0},
                      ClosedKey{"End", Qt::Key_End, Qt::NoModifier, {}, false, 7, 0},
                      ClosedKey{"Left", Qt::Key_Left, Qt::NoModifier, {}, false, -1, 0},
                      ClosedKey{"Right", Qt::Key_Right, Qt::NoModifier, {}, false, 1, 0},
                      ClosedKey{"Tab", Qt::Key_Tab, Qt::NoModifier, {}, false, 1, 0},
                      ClosedKey{"ShiftTab", Qt::Key_Backtab, Qt::ShiftModifier, {}, false, -1, 0},
                      ClosedKey{"Escape", Qt::Key_Escape, Qt::NoModifier, {}, false, 0, 0},
                      ClosedKey{"Return", Qt::Key_Return, Qt::NoModifier, {}, false, 0, 0},
                      ClosedKey{"Enter", Qt::Key_Enter, Qt::KeypadModifier, {}, false, 0, 0},
                      ClosedKey{"TypedText", Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("交"), true,
                                0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CellListTest, TheOpenListShowsNineLinesAtMost) {
    QStringList many;
    for (int i = 0; i < 16; ++i)
        many << QString::number(i);
    ASSERT_TRUE(grid->EditCellWithList(Col, Row, many, 12));
    Key(box, Qt::Key_F4);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible());
    const int line = list->visualRect(list->model()->index(0, 0)).height();
    ASSERT_GT(line, 0);
    EXPECT_LE(list->viewport()->height(), 9 * line + 2);
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->model()->index(12, 0))))
        << "the current entry in view";
    Key(list, Qt::Key_Escape);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(CellListTest, PageUpOnTheClosedBoxMovesTheGridUp) {
    grid->CloseCellList();
    grid->SetSelection({Col, 30, Col, 30});
    ASSERT_TRUE(grid->EditCellWithList(Col, 30, Texts, 1));
    Key(box, Qt::Key_PageUp);
    EXPECT_LT(grid->Row(), 29);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(focus(), grid->Table());
}

TEST_F(CellListTest, TheWheelOnTheBoxScrollsTheGridAndTheBoxFollowsItsCell) {
    QScrollBar* bar = grid->Table()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the grid must scroll for this case";
    const int before = bar->value();
    zebtest::Wheel(box, QPoint(5, 5), -1);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_GT(bar->value(), before) << "the wheel went on to the grid";
    if (grid->CellListShown())
        expectOverItsCell();
    else
        EXPECT_EQ(focus(), grid->Table());
}

TEST_F(CellListTest, ItFollowsItsCellWhenTheGridScrollsOrResizesAndClosesWhenTheCellLeavesTheView) {
    QTableWidget* table = grid->Table();
    grid->SetColWidth(1, grid->ColWidth(1) + 40);
    expectOverItsCell();
    table->verticalHeader()->resizeSection(0, 40);
    expectOverItsCell();
    table->verticalScrollBar()->setValue(1);
    expectOverItsCell();
    window.resize(760, 320);
    QCoreApplication::processEvents();
    expectOverItsCell();
    EXPECT_TRUE(grid->CellListShown());
    // The wheel over the cells scrolls the cell out of view: closed, no choice.
    zebtest::Wheel(table->viewport(), QPoint(10, 10), -10);
    ASSERT_TRUE(grid->CellRect(Col, Row).isEmpty());
    EXPECT_FALSE(grid->CellListShown());
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(focus(), table);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(CellListTest, ItClosesWithoutAChoiceWhenItsRowGoesOrTheGridHides) {
    grid->SetRowCount(Row);
    EXPECT_FALSE(grid->CellListShown());
    EXPECT_FALSE(box->isVisible());
    grid->SetRowCount(40);
    EXPECT_FALSE(box->isVisible()) << "not brought back with its row";

    ASSERT_TRUE(grid->EditCellWithList(Col, Row, Texts, 1));
    grid->hide();
    EXPECT_FALSE(grid->CellListShown());
    grid->show();
    EXPECT_FALSE(box->isVisible()) << "not brought back with the grid";
    EXPECT_TRUE(chosen.empty());
}

TEST_F(CellListTest, AClickElsewhereClosesItWithoutAChoiceAndTheFocusStaysWhereTheUserPutIt) {
    zebtest::Click(other, QPoint(5, 5));
    EXPECT_EQ(focus(), other);
    EXPECT_FALSE(grid->CellListShown());
    EXPECT_TRUE(chosen.empty());

    // A click on another cell moves there (the page may open a list there).
    ASSERT_TRUE(grid->EditCellWithList(Col, Row, Texts, 1));
    zebtest::ClickCell(grid, Col + 2, Row + 1);
    EXPECT_FALSE(grid->CellListShown());
    EXPECT_EQ(focus(), grid->Table());
    EXPECT_EQ(grid->Col(), Col + 2);
    EXPECT_EQ(grid->Row(), Row + 1);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(CellListTest, AProgramCloseGivesTheFocusBackToTheCell) {
    grid->CloseCellList();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(focus(), grid->Table());
    EXPECT_EQ(grid->Col(), Col);
    EXPECT_EQ(grid->Row(), Row);
    EXPECT_TRUE(chosen.empty());
}

// The grid watches its own parts; a widget of anyone else's that has the grid
// among its event filters is left alone (its mouse positions cannot be put
// into the grid's coordinates: it lies in no part of the grid).
TEST_F(CellListTest, TheGridHandlesTheEventsOfItsOwnPartsOnly) {
    int downs = 0, ups = 0;
    QObject::connect(grid, &TStringGrid::MouseDown, [&](auto...) { ++downs; });
    QObject::connect(grid, &TStringGrid::MouseUp, [&](auto...) { ++ups; });
    QWidget stranger;
    stranger.resize(50, 50);
    stranger.installEventFilter(grid);
    other->installEventFilter(grid);
    for (QWidget* w : {static_cast<QWidget*>(&stranger), static_cast<QWidget*>(other)}) {
        zebtest::Click(w, QPoint(5, 5));
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &dbl);
        QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &right);
    }
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(ups, 0);
    // Its own cells still report the mouse.
    zebtest::Click(grid->Table()->viewport(), QPoint(5, 5));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

} // namespace
