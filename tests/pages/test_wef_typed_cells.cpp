// What the WEF grids take typed, against simulated boards on a
// pseudo-terminal with the window offscreen and the user's keys sent to the
// widgets themselves:
//   - an output's type cell (every DO row, DI rows 13 and 14) takes a pulse
//     width typed beside its list: written as the board takes it (units of
//     10 ms), shown as typed, read back from the board and through the
//     board file into the same cell; a width the board would take as a list
//     entry is refused, named, and the cell keeps its type;
//   - the "采集数据" cells, which nothing sends or keeps, take no typed text;
//   - a board file is saved only when it reloads: the largest singles do, a
//     value that is no number is named and nothing is written.
#include "pages/test_wef_support.h"
#include "support/FastSleep.h"
#include "support/WidgetInput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

namespace {

using zebtest::Key;

// A text editor open over any cell of the grid.
bool TextEditorOpen(TStringGrid* grid) {
    for (QLineEdit* e : grid->Table()->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) return true;
    return false;
}

class WefTypedCells : public WefFixture {
protected:
    void SetUp() override {
        WefFixture::SetUp();
        form->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
    }
    SwitchRecord& record(int row) {
        return dynamic_cast<WEF_DIBoard*>(current())->Records()[static_cast<std::size_t>(row - 1)];
    }
    // The user clicks the type cell of row and types text into its list
    // editor's line, then Enter.
    void typeWidth(int row, const char* text) {
        TStringGrid* grid = page->WEF_SwitchGrid;
        zebtest::ClickCell(grid, 1, row);
        ASSERT_TRUE(waitUntil([&] { return grid->CellListShown(); }));
        QLineEdit* line = grid->CellList()->lineEdit();
        ASSERT_NE(line, nullptr) << "the output's type cell takes typed text";
        line->selectAll();
        QTest::keyClicks(line, QString::fromUtf8(text));
        Key(line, Qt::Key_Return);
        EXPECT_FALSE(grid->CellListShown());
    }
};

struct OutputRow {
    const char* name;
    int kind;
    std::uint8_t address;
    int row;
};

TEST_F(WefTypedCells, APulseWidthTypedIntoAnOutputIsWrittenShownAndReadBack) {
    zebtest::FastSleep fast(10);
    addBoard(1, 0x3C); // DO
    addBoard(2, 0x38); // DI
    for (const OutputRow& o :
         {OutputRow{"DO row 1", wefkind::DO, 1, 1}, OutputRow{"DI row 13", wefkind::DI, 2, 13},
          OutputRow{"DI row 14", wefkind::DI, 2, 14}}) {
        SCOPED_TRACE(o.name);
        chooseKind(o.kind, o.address);
        TStringGrid* grid = page->WEF_SwitchGrid;
        ASSERT_TRUE(grid->isVisible());
        record(o.row).type = 16;
        page->WEF_AnalogGridSelectCell(grid, 1, o.row, false);

        typeWidth(o.row, "250");
        EXPECT_EQ(cell(grid, 1, o.row), "250") << "shown as typed";
        EXPECT_EQ(record(o.row).type, 25);

        // Written as the board takes it: the type byte in units of 10 ms.
        line->clearLog();
        dialogs.clear();
        page->WEFRefurbishAll->click();
        ASSERT_TRUE(waitUntil([&] { return !requests(0xE4).empty() && CommBusy == 0; }));
        const auto writes = requests(0xE4);
        ASSERT_GE(writes.size(), static_cast<std::size_t>(o.row));
        EXPECT_EQ(writes[static_cast<std::size_t>(o.row - 1)].info.at(0), o.row);
        EXPECT_EQ(writes[static_cast<std::size_t>(o.row - 1)].info.at(2), 25);
        EXPECT_EQ(boards->board(o.address).switches[static_cast<std::size_t>(o.row - 1)].type, 25);

        // Read back from the board into the same cell.
        record(o.row).type = 16;
        page->WEF_AnalogGridSelectCell(grid, 1, o.row, false);
        ASSERT_NE(cell(grid, 1, o.row), "250");
        dialogs.clear();
        page->WEFReadCfgBtn->click();
        ASSERT_TRUE(waitUntil([&] { return CommBusy == 0; }));
        EXPECT_EQ(record(o.row).type, 25);
        EXPECT_EQ(cell(grid, 1, o.row), "250");

        // Through the board file: saved, changed, loaded.
        const std::string file = work.file("board.CFG");
        std::remove(file.c_str());
        dialogs.answerFile(file);
        page->WEFSaveConfig->click();
        record(o.row).type = 16;
        page->WEF_AnalogGridSelectCell(grid, 1, o.row, false);
        dialogs.clear();
        dialogs.answerFile(file);
        page->WEFLoadConfig->click();
        EXPECT_EQ(record(o.row).type, 25);
        EXPECT_EQ(cell(grid, 1, o.row), "250");
        EXPECT_TRUE(dialogs.boxes().empty());

        // A width the board would take as a list entry (170 ms: type 17,
        // "高电平告警") is refused, naming the row; the cell keeps its type.
        dialogs.clear();
        typeWidth(o.row, "170");
        EXPECT_EQ(record(o.row).type, 25);
        EXPECT_EQ(cell(grid, 1, o.row), "250");
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_NE(dialogs.boxes()[0].text.find(cell(grid, 0, o.row)), std::string::npos)
            << dialogs.boxes()[0].text;

        // The list still chooses: a choice is no typed text.
        zebtest::ClickCell(grid, 1, o.row);
        ASSERT_TRUE(waitUntil([&] { return grid->CellListShown(); }));
        QComboBox* box = grid->CellList();
        Key(box->lineEdit(), Qt::Key_F4);
        ASSERT_TRUE(box->view()->isVisible());
        ASSERT_TRUE(zebtest::ClickListEntry(box, 2));
        EXPECT_EQ(record(o.row).type, 17);
        EXPECT_EQ(cell(grid, 1, o.row), "高电平告警");

        // Typed text put away with Escape, or left by a move, changes nothing.
        for (int leave : {Qt::Key_Escape, Qt::Key_Down}) {
            zebtest::ClickCell(grid, 1, o.row);
            ASSERT_TRUE(waitUntil([&] { return grid->CellListShown(); }));
            QTest::keyClicks(box->lineEdit(), "300");
            Key(box->lineEdit(), leave);
            // Down moves to the next row, whose own list may open there.
            EXPECT_FALSE(grid->CellListShown() && grid->Row() == o.row);
            grid->CloseCellList();
            EXPECT_EQ(record(o.row).type, 17);
            EXPECT_EQ(cell(grid, 1, o.row), "高电平告警");
        }
    }
}

// An input's type cell keeps to its list: no edit line.
TEST_F(WefTypedCells, AnInputsTypeCellTakesNoTypedText) {
    addBoard(1, 0x38);
    chooseKind(wefkind::DI, 1);
    TStringGrid* grid = page->WEF_SwitchGrid;
    zebtest::ClickCell(grid, 1, 3);
    ASSERT_TRUE(waitUntil([&] { return grid->CellListShown(); }));
    EXPECT_EQ(grid->CellList()->lineEdit(), nullptr);
}

// The "采集数据" column shows what the board measured: typed keys, F2 and a
// double click open no editor and change neither cell nor record.
TEST_F(WefTypedCells, TheSampledValueCellsTakeNoTypedText) {
    for (int kind : {wefkind::AI, wefkind::DI}) {
        SCOPED_TRACE(kind);
        page->WEFBoardType->SetItemIndex(kind);
        TStringGrid* grid = kind == wefkind::AI ? page->WEF_AnalogGrid : page->WEF_SwitchGrid;
        ASSERT_TRUE(grid->isVisible());
        constexpr int Col = 2, Row = 2;
        grid->SetCell(Col, Row, "1.500");
        float before = 0;
        if (auto* ai = dynamic_cast<WEF_AIBoard*>(current())) {
            ai->Records()[Row - 1].SetFloat(0, 1.5f);
            before = ai->Records()[Row - 1].FloatAt(0);
        }
        const auto unchanged = [&] {
            EXPECT_FALSE(TextEditorOpen(grid));
            EXPECT_FALSE(grid->CellListShown());
            EXPECT_EQ(cell(grid, Col, Row), "1.500");
            if (auto* ai = dynamic_cast<WEF_AIBoard*>(current())) {
                EXPECT_EQ(ai->Records()[Row - 1].FloatAt(0), before);
            }
        };
        zebtest::ClickCell(grid, Col, Row);
        QTest::keyClicks(grid->Table(), "7");
        QCoreApplication::processEvents();
        QTest::keyClicks(grid->Table(), "9");
        QCoreApplication::processEvents();
        unchanged();
        Key(grid->Table(), Qt::Key_F2);
        QCoreApplication::processEvents();
        unchanged();
        zebtest::DoubleClickCell(grid, Col, Row);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        unchanged();
        Key(grid->Table(), Qt::Key_Escape);
    }
}

// The boards keep IEEE singles: a number beyond is refused where it is
// typed, named, and record and cell keep their value; the largest is taken.
TEST_F(WefTypedCells, AnalogNumbersBeyondTheSingleAreRefusedWhereTyped) {
    chooseKind(wefkind::AI, 1);
    auto* ai = dynamic_cast<WEF_AIBoard*>(current());
    ASSERT_NE(ai, nullptr);
    TStringGrid* grid = page->WEF_AnalogGrid;
    constexpr int Col = 8, Row = 3; // 告警上限 of channel 2: float 6
    ChannelRecord& rec = ai->Records()[Row - 1];
    constexpr float Max = std::numeric_limits<float>::max();
    const struct {
        const char* typed;
        std::optional<float> kept; // nothing: refused
    } cases[] = {
        {"1e40", std::nullopt}, {"-1e40", std::nullopt}, {"3.4028234e38", Max}, {"-3.4028234e38", -Max}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.typed);
        rec.SetFloat(6, 7.5f);
        page->WEF_AnalogGridSelectCell(grid, Col, Row, false);
        ASSERT_EQ(cell(grid, Col, Row), "7.500");
        ASSERT_TRUE(zebtest::TypeIntoCell(grid, Col, Row, QString::fromUtf8(k.typed)));
        if (k.kept) {
            EXPECT_EQ(rec.FloatAt(6), *k.kept);
            continue;
        }
        EXPECT_EQ(rec.FloatAt(6), 7.5f) << "nothing cast into the record";
        EXPECT_EQ(cell(grid, Col, Row), "7.500");
        EXPECT_NE(form->StatusText().indexOf(grid->Cell(0, Row) + " " + grid->Cell(Col, 0)), -1)
            << form->StatusText().toStdString();
    }
}

TEST_F(WefTypedCells, ABoardFileIsSavedOnlyAsItReloads) {
    chooseKind(wefkind::AI, 1);
    auto* ai = dynamic_cast<WEF_AIBoard*>(current());
    ASSERT_NE(ai, nullptr);
    constexpr float Max = std::numeric_limits<float>::max();
    ChannelRecord& rec = ai->Records()[2];
    rec.SetFloat(6, Max);
    rec.SetFloat(7, -Max);
    const std::string file = work.file("AI.CFG");
    dialogs.answerFile(file);
    page->WEFSaveConfig->click();
    rec.SetFloat(6, 0);
    rec.SetFloat(7, 0);
    dialogs.clear();
    dialogs.answerFile(file);
    page->WEFLoadConfig->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(rec.FloatAt(6), Max);
    EXPECT_EQ(rec.FloatAt(7), -Max);

    // A board's answer can carry an infinity: never written as "inf".
    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        const std::string other = work.file("AI-bad.CFG");
        std::remove(other.c_str());
        rec.SetFloat(6, bad);
        dialogs.clear();
        dialogs.answerFile(other);
        page->WEFSaveConfig->click();
        EXPECT_FALSE(std::ifstream(other).good());
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_NE(dialogs.boxes()[0].text.find(cell(page->WEF_AnalogGrid, 0, 3) + " " +
                                               cell(page->WEF_AnalogGrid, 8, 0)),
                  std::string::npos)
            << dialogs.boxes()[0].text;
    }
}

} // namespace
