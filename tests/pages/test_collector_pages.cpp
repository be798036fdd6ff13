// The QDL-3 and KEJ-1 pages with the shared channel grid: cell edits, the
// right-button selection and popup, the clipboard, the writes and reads of
// channel configuration, the sampling loop, the clock, the outputs and the
// configuration files. The collectors are simulated on pseudo-terminals at
// address 1; files go to a temporary folder.
#include "app/ChannelGrid.h"
#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "comm/LineLedger.h"
#include "comm/QtHooks.h"
#include "devices/KEJ1.h"
#include "devices/NumberText.h"
#include "devices/QDL3.h"
#include "devices/WEFChannelBoards.h"
#include "pages/KEJ1Page.h"
#include "pages/QDL3Page.h"
#include "pages/WEFBoardGrid.h"
#include "sim/DollarSim.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/BlankPages.h"
#include "support/CommaLocale.h"
#include "support/FastSleep.h"
#include "support/FileSizeLimit.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScopedGlobal.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/WidgetInput.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using zebtest::DialogCall;

// Reads the whole file in binary mode, so the "\r\n" line ends the saves write are compared as
// they are on disk.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// While a handler runs its loop below: checks pred every few milliseconds
// from the event loop and runs action once it holds (or after 10 s).
void WhenTrue(std::function<bool()> pred, std::function<void()> action) {
    // The timer is made on the heap because it must outlive this call: the action usually releases
    // a loop that the caller's next click starts, and that click blocks until the loop ends. pred
    // and action are copied into the lambda because the caller's arguments are gone by the time it
    // fires. The 10 s deadline runs the action even if pred never holds, so a failing test ends
    // its loop instead of hanging.
    auto* t = new QTimer;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    QObject::connect(t, &QTimer::timeout, [t, pred, action, deadline] {
        // Keeps polling while pred is false and the deadline has not passed; once the deadline
        // passes, the action runs whatever pred says.
        if (!pred() && std::chrono::steady_clock::now() < deadline) return;
        // Stopped before the action runs, because the action may dispatch events itself and the
        // timer must not fire a second time. deleteLater is used because the timer cannot be
        // deleted inside its own timeout slot.
        t->stop();
        t->deleteLater();
        action();
    });
    t->start(5);
}

bool SameBytes(const ChannelRecord& a, const ChannelRecord& b) {
    // Compares the whole object, reserved bytes and padding included. The paste test relies on
    // this to prove that a record arrives byte for byte, not just field by field.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

ChannelRecord Params(std::uint8_t type, float upper, float lower, float x1, float y1, float x2, float y2) {
    // Float slots 2 to 7 take upper, lower, X1, Y1, X2, Y2 in that order. Slots 0 and 1, which the
    // paste test fills as measured and raw values, keep the default record's contents. For
    // example, Params(1, 100, 0, 4, 0, 20, 100) shows in the KEJ-1 confirmation as X1 4.000, Y2
    // 100.000 and upper limit 100.000.
    ChannelRecord r;
    r.type = type;
    const float v[6] = {upper, lower, x1, y1, x2, y2};
    for (int k = 0; k < 6; ++k)
        r.SetFloat(2 + k, v[k]);
    return r;
}

class CollectorPages : public ::testing::Test {
protected:
    // Both collector pages live in one window. The QDL-3 talks to a TildeSim collector on ptyQ and
    // the KEJ-1 to a DollarSim at address 1 on ptyK. showQdl3 and showKej1 choose which
    // pseudo-terminal the port box names, so a test must call one of them before it sends
    // anything.
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        // FastSleep(10) makes the tool's waits run ten times fast. LateCollector's note gives the
        // matching figure for 5: a 100 ms step takes 20 ms.
        fast = std::make_unique<zebtest::FastSleep>(10);
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        RegisterQDL3Page();
        RegisterKEJ1Page();
        // Registrations must be in place before TMainForm is built, because the window makes its
        // pages while it is constructed and the pages are looked up right after that. WEFGrid uses
        // this hook to add its page.
        beforeForm();
        form = std::make_unique<TMainForm>();
        form->UnitNoBox->setValue(1);
        qdl3 = form->findChild<TQDL3Page*>("TabSheet4");
        kej1 = form->findChild<TKEJ1Page*>("TabSheet3");
        ASSERT_NE(qdl3, nullptr);
        ASSERT_NE(kej1, nullptr);
        // The simulators start only after the window exists. Nothing is sent before a test shows a
        // page, which also chooses the port.
        tilde = std::make_unique<sim::TildeSim>(ptyQ.deviceFd());
        tilde->installCollector();
        tilde->start();
        dollar = std::make_unique<sim::DollarSim>(ptyK.deviceFd(), 1);
        dollar->start();
        // The channel clipboard is a global that outlives a test. It is cleared so that a copy
        // left by an earlier test cannot enable Paste here.
        ChannelClipboardValid = false;
        ChannelClipboard = ChannelRecord{};
        ChannelClipboardLayout = ParamLayout::Collector;
        // Every status message is recorded, because StatusText holds only the last one and an
        // operation passes through several.
        QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                         [this](const QString& m) { statuses.push_back(m.toStdString()); });
        form->show();
    }
    void TearDown() override {
        // The window goes first, while the simulators it may still be talking to exist. CommBusy
        // and PollTick are reset because a test that fails part-way can leave an operation marked
        // as running.
        form.reset();
        tilde.reset();
        dollar.reset();
        ClearPageRegistrations();
        CommBusy = 0;
        PollTick = 0;
        chdir.reset();
        fast.reset();
        ui::resetHooks();
    }
    // No extra pages by default. A subclass registers its own here, before the window is made.
    virtual void beforeForm() {}

    void showQdl3() {
        // The port is named before the page is shown. The stored layout hides the tab, so it is
        // made visible first. Sheet 0 is the analog grid, and processEvents lets the show handlers
        // run before the test acts.
        form->CommPortBox->setCurrentText(QString::fromStdString(ptyQ.comName()));
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(qdl3), true);
        form->ShowPage("TabSheet4");
        qdl3->QDL3PageControl->setCurrentIndex(0);
        QCoreApplication::processEvents();
    }
    void showKej1() {
        // Like showQdl3, but with the KEJ-1's pseudo-terminal and its page. The KEJ-1 page has no
        // sheets to choose.
        form->CommPortBox->setCurrentText(QString::fromStdString(ptyK.comName()));
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(kej1), true);
        form->ShowPage("TabSheet3");
        QCoreApplication::processEvents();
    }
    bool sawStatus(const std::string& s) const {
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }
    std::vector<DialogCall> errorBoxes() const {
        std::vector<DialogCall> v;
        for (const DialogCall& c : dialogs.boxes())
            if (c.caption == "操作失败") v.push_back(c);
        return v;
    }
    std::vector<std::string> tildeFrames() const { return tilde->frames(); }
    std::vector<std::string> dollarFrames() const { return dollar->frames(); }

    // The user types text into cell (c, r) key by key.
    static void typeInto(TStringGrid* grid, int c, int r, const QString& text) {
        // Selects one cell, then sends each character as a key press. The first key goes to the
        // table, which opens the editor; later keys go to the visible editor. Return commits the
        // edit. This follows the path a user's typing takes, so the page's edit handlers run as
        // they would for a user.
        grid->SetSelection({c, r, c, r});
        auto editorOpen = [grid]() -> QLineEdit* {
            for (QLineEdit* e : grid->Table()->viewport()->findChildren<QLineEdit*>())
                if (e->isVisible()) return e;
            return nullptr;
        };
        for (QChar ch : text) {
            QLineEdit* editor = editorOpen();
            QWidget* target = editor ? static_cast<QWidget*>(editor) : grid->Table();
            // Letters map to Qt::Key_A onwards and every other character to an offset from
            // Qt::Key_0. The event's text argument carries the character itself, and that is what
            // an editor inserts.
            QKeyEvent key(QEvent::KeyPress,
                          ch.unicode() >= 'a' ? Qt::Key_A + (ch.unicode() - 'a')
                                              : Qt::Key_0 + (ch.unicode() - '0'),
                          Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(target, &key);
        }
        if (QLineEdit* editor = editorOpen()) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(editor, &enter);
        }
        // The delegate closes its editor through a queued call.
        QCoreApplication::processEvents();
        // processEvents does not carry out deferred deletions outside a running loop. Flushing
        // them removes the closed editor, so the next call's editorOpen cannot find a stale one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A right-button press or release on data row r (title row: 0).
    static void rightButton(TStringGrid* grid, QEvent::Type type, int r) {
        // Column 3 lies inside every data row, so the press lands on a cell rather than on the
        // title column.
        zebtest::GridMouse(grid, type, Qt::RightButton, grid->CellRect(3, r).center());
    }
    // Selects rows top..bottom with the right button, which opens the menu.
    void selectRows(TStringGrid* grid, int top, int bottom) {
        // A press selects the whole bottom row, and the release extends the selection to the top
        // row. The menu opens on the release, so it is hidden here to leave the grid ready for the
        // test's next action.
        rightButton(grid, QEvent::MouseButtonPress, bottom);
        rightButton(grid, QEvent::MouseButtonRelease, top);
        grids().PopupMenu->hide();
    }
    // One shared controller serves the grids of both pages and owns the popup menu and its
    // actions.
    TChannelGrids& grids() { return form->ChannelGrids(); }

    zebtest::TempDir work;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<zebtest::FastSleep> fast;
    zebtest::ScriptedDialogs dialogs;
    zebtest::PtyPair ptyQ, ptyK;
    std::unique_ptr<sim::TildeSim> tilde;
    std::unique_ptr<sim::DollarSim> dollar;
    std::unique_ptr<TMainForm> form;
    TQDL3Page* qdl3 = nullptr;
    TKEJ1Page* kej1 = nullptr;
    std::vector<std::string> statuses;
};

// ---- cells ----------------------------------------------------------------------------

// The collectors keep their floats in the exponent-mantissa form (below
// 2^32): a number beyond it is refused where it is typed, named, and record
// and cell keep the value they had; the largest the form carries is taken.
TEST_F(CollectorPages, TypedNumbersTheCollectorsCannotHoldAreRefusedWhereTyped) {
    // kept holds the value a case must store. nullopt marks a refusal. 4294966784 is the largest
    // float below 2^32, so it is stored, while 4294967296 equals 2^32 and is refused.
    const struct {
        const char* typed;
        std::optional<float> kept; // nothing: refused
    } cases[] = {
        {"1e40", std::nullopt},        {"-1e40", std::nullopt},         {"4294967296", std::nullopt},
        {"4294966784", 4294966784.0f}, {"-4294966784", -4294966784.0f}, {"-12.5", -12.5f},
    };
    // Each case starts from 7.5 in the record and "7.500" in the cell, so a refusal can be told
    // apart from a write. The record's float index is the column minus 2.
    const auto check = [&](TStringGrid* grid, ChannelRecord* rec, int c, int r) {
        for (const auto& k : cases) {
            SCOPED_TRACE(k.typed);
            rec->SetFloat(c - 2, 7.5f);
            grid->SetCell(c, r, "7.500");
            ASSERT_TRUE(zebtest::TypeIntoCell(grid, c, r, QString::fromUtf8(k.typed)));
            if (k.kept) {
                EXPECT_EQ(rec->FloatAt(c - 2), *k.kept);
                EXPECT_EQ(grid->Cell(c, r).toStdString(), k.typed);
                continue;
            }
            EXPECT_EQ(rec->FloatAt(c - 2), 7.5f) << "nothing cast into the record";
            EXPECT_EQ(grid->Cell(c, r).toStdString(), "7.500") << "the cell shows what the record holds";
            // The status message must name the row's title cell and the column's title.
            EXPECT_NE(form->StatusText().indexOf(grid->Cell(0, r) + " " + grid->Cell(c, 0)), -1)
                << form->StatusText().toStdString();
        }
    };
    showQdl3();
    qdl3->QDL3PageControl->setCurrentIndex(0);
    // On the QDL-3, column 5 of row 2 is float 3 of record 1. On the KEJ-1, column 4 of row 37 is
    // float 2 of record 36.
    check(qdl3->AnalogGrid, QDL3Device->GetChannelRecord(1), 5, 2);
    showKej1();
    check(kej1->StringGrid3, KEJ1Device->GetChannelRecord(36), 4, 37);
    // Cell edits only change records; neither simulator receives a frame.
    EXPECT_TRUE(tildeFrames().empty() && dollarFrames().empty());
}

TEST_F(CollectorPages, TypedCellsChangeRecordsAndTheProgramsRefreshesNever) {
    showQdl3();
    const struct {
        TStringGrid* grid;
        const char* text;
        int expected;
    } types[] = {
        {qdl3->AnalogGrid, "7x", 0x37}, {qdl3->AnalogGrid, "x7", 0x30}, {qdl3->SwitchGrid, "5", 0x35}};
    for (const auto& c : types) {
        // The switch grid is on sheet 1, so the sheet is changed before typing.
        qdl3->QDL3PageControl->setCurrentIndex(c.grid == qdl3->SwitchGrid ? 1 : 0);
        typeInto(c.grid, 1, 4, c.text);
        const int stored = c.grid == qdl3->SwitchGrid ? QDL3Device->GetSwitchRecord(3)->type
                                                      : QDL3Device->GetChannelRecord(3)->type;
        EXPECT_EQ(stored, c.expected) << c.text;
    }
    qdl3->QDL3PageControl->setCurrentIndex(0);
    typeInto(qdl3->AnalogGrid, 5, 2, "12.5");
    // Column 5 of row 2 is float 3 of record 1, the same column-minus-2 rule as above.
    EXPECT_FLOAT_EQ(QDL3Device->GetChannelRecord(1)->FloatAt(3), 12.5f);

    showKej1();
    const struct {
        const char* text;
        int expected;
    } kejTypes[] = {{"1", 1}, {"2", 0}, {"01", 1}};
    for (const auto& c : kejTypes) {
        typeInto(kej1->StringGrid3, 1, 37, c.text);
        EXPECT_EQ(KEJ1Device->GetChannelRecord(36)->type, c.expected) << c.text;
    }
    // Row 38 is beyond the KEJ-1's channels: nothing changes.
    const ChannelRecord before = *KEJ1Device->GetChannelRecord(37);
    // Row 38 cannot be typed into through the grid, so the page's edit handler is called directly
    // with that row.
    kej1->StringGrid3SetEditText(1, 38, "1");
    kej1->StringGrid3SetEditText(4, 38, "7");
    EXPECT_TRUE(SameBytes(*KEJ1Device->GetChannelRecord(37), before));

    // The program's refresh writes "2"; were it an edit, the type would be 0.
    KEJ1Device->GetChannelRecord(4)->type = 2;
    // The record is set to 2 behind the grid's back. Moving down to row 5 makes the grid redraw,
    // so the cell shows "2". Had the redraw gone through the edit path, the record would now be 0,
    // as the "2" case above shows.
    kej1->StringGrid3->SetSelection({1, 4, 1, 4});
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(kej1->StringGrid3->Table(), &down); // select-cell on row 5
    EXPECT_EQ(kej1->StringGrid3->Cell(1, 5), "2");
    EXPECT_EQ(KEJ1Device->GetChannelRecord(4)->type, 2);

    // The simulated model's channel 6 gets type 2, and the read must draw it without treating the
    // redraw as an edit.
    dollar->editModel([](sim::DollarSim::Model& m) { m.params[6].type = 2; });
    form->ShowPage("TabSheet3");
    kej1->QDL3ReadConfigClick();
    ASSERT_TRUE(sawStatus("操作成功"));
    EXPECT_EQ(kej1->StringGrid3->Cell(1, 7), "2");
    EXPECT_EQ(KEJ1Device->GetChannelRecord(6)->type, 2) << "the read's redraw is no edit";
}

// ---- right button and popup ---------------------------------------------------------------

TEST_F(CollectorPages, RightButtonSelectsWholeRowsAndTheMenuOpensAfterTheRelease) {
    // A press on the title row leaves the earlier single-cell selection unchanged. A press on row
    // 7 selects columns 1 to 9 of that row. The release on row 3 extends the selection to rows 3
    // to 7, and only then does the menu open, naming the grid as its source.
    showQdl3();
    TStringGrid* g = qdl3->AnalogGrid;
    g->SetSelection({2, 10, 2, 10});
    rightButton(g, QEvent::MouseButtonPress, 0);
    EXPECT_EQ(g->Selection(), (TGridRect{2, 10, 2, 10})) << "a press on the title row changes nothing";
    grids().PopupMenu->hide();

    rightButton(g, QEvent::MouseButtonPress, 7);
    EXPECT_EQ(g->Selection(), (TGridRect{1, 7, 9, 7}));
    EXPECT_FALSE(grids().PopupMenu->isVisible()) << "not on the press";
    rightButton(g, QEvent::MouseButtonRelease, 3);
    EXPECT_EQ(g->Selection(), (TGridRect{1, 3, 9, 7}));
    EXPECT_TRUE(grids().PopupMenu->isVisible());
    EXPECT_EQ(grids().PopupMenu->PopupComponent(), g);
    grids().PopupMenu->hide();
}

TEST_F(CollectorPages, PopupItemsCopyOnlyForOneRowPasteOnlyAfterACopyControlNeverOnCollectors) {
    showQdl3();
    struct Case {
        TStringGrid* grid;
        int top, bottom;
        bool copyFirst;
        bool copy, paste;
    };
    // The cases run in order and share the clipboard. The third case copies a KEJ-1 row, which is
    // why Paste is enabled in the fourth case on the QDL-3 range even though that case copies
    // nothing.
    const Case cases[] = {
        {qdl3->AnalogGrid, 4, 4, false, true, false},
        {qdl3->AnalogGrid, 4, 6, false, false, false},
        {kej1->StringGrid3, 2, 2, true, true, true},
        {qdl3->AnalogGrid, 3, 5, false, false, true},
    };
    for (const Case& c : cases) {
        // Switching pages also switches the port the window uses.
        if (c.grid == kej1->StringGrid3)
            showKej1();
        else
            showQdl3();
        if (c.copyFirst) {
            selectRows(c.grid, c.top, c.top);
            grids().ConfigCopy->trigger();
        }
        selectRows(c.grid, c.top, c.bottom);
        // selectRows hides the menu, so a release over the same rows reopens it and makes the
        // actions' enabled states reflect this selection.
        rightButton(c.grid, QEvent::MouseButtonRelease, c.bottom); // reopen over the same rows
        EXPECT_EQ(grids().ConfigCopy->isEnabled(), c.copy) << c.top << ".." << c.bottom;
        EXPECT_EQ(grids().ConfigPaste->isEnabled(), c.paste) << c.top << ".." << c.bottom;
        // N2 stays disabled on both collector grids.
        EXPECT_FALSE(grids().N2->isEnabled()) << "控制输出 belongs to the WEF grids";
        EXPECT_TRUE(grids().ConfigRead->isEnabled());
        EXPECT_TRUE(grids().ConfigRefurbish->isEnabled());
        grids().PopupMenu->hide();
    }
}

TEST_F(CollectorPages, AKej1RecordPastedOnQdl3RowsArrivesByteForByteAndNothingIsSent) {
    showKej1();
    // Every part of the record is set: type, subtype, status, a reserved byte and float slots 0 to
    // 7. A byte comparison therefore catches any field the paste drops.
    ChannelRecord source = Params(2, 1, 2, 3, 4, 5, 6);
    source.subtype = 9;
    source.status = 7;
    source.reserved[2] = 0xAA;
    source.SetFloat(0, 11.5f);
    source.SetFloat(1, 22.5f);
    *KEJ1Device->GetChannelRecord(9) = source;
    // Row 10 is record 9 on the KEJ-1.
    selectRows(kej1->StringGrid3, 10, 10);
    grids().ConfigCopy->trigger();
    ASSERT_TRUE(ChannelClipboardValid);

    showQdl3();
    // Cells set to "old" in advance show whether the paste redraws the measured and raw columns
    // too.
    qdl3->AnalogGrid->SetCell(2, 2, "old");
    qdl3->AnalogGrid->SetCell(3, 3, "old");
    selectRows(qdl3->AnalogGrid, 2, 3);
    grids().ConfigPaste->trigger();
    // Selecting rows 2 and 3 pastes into records 1 and 2.
    for (int rec : {1, 2})
        EXPECT_TRUE(SameBytes(*QDL3Device->GetChannelRecord(rec), source)) << rec;
    // The QDL-3 shows the type as a character, so type 2 appears as the character with code 2.
    // Column 4 is the upper limit (1) and column 9 is Y2 (6).
    EXPECT_EQ(qdl3->AnalogGrid->Cell(1, 2), QString(QChar(2)));
    EXPECT_EQ(qdl3->AnalogGrid->Cell(4, 3), "1.000");
    EXPECT_EQ(qdl3->AnalogGrid->Cell(9, 2), "6.000");
    // The row shows what its record now holds, the pasted measured and raw
    // values too: no cell keeps a value its record no longer has.
    EXPECT_EQ(qdl3->AnalogGrid->Cell(2, 2), "11.500") << "the measured value is redrawn";
    EXPECT_EQ(qdl3->AnalogGrid->Cell(3, 3), "22.500") << "and the raw value";
    QCoreApplication::processEvents();
    EXPECT_TRUE(tildeFrames().empty());
    EXPECT_TRUE(dollarFrames().empty());

    // Across layouts each parameter keeps its meaning.
    const ChannelRecord target = Params(5, 0, 0, 0, 0, 0, 0);
    // The collector layout keeps upper, lower, X1, Y1, X2, Y2 in slots 2 to 7, and the WEF layout
    // keeps X1, Y1, X2, Y2, upper, lower. Slot 2 of the result therefore holds the source's X1 of
    // 3. The type comes from the target, and pasting back restores every slot.
    const ChannelRecord wef = PastedRecord(source, ParamLayout::Collector, target, ParamLayout::WEF);
    const float expected[6] = {3, 4, 5, 6, 1, 2}; // X1, Y1, X2, Y2, upper, lower
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(wef.FloatAt(2 + k), expected[k]) << k;
    EXPECT_EQ(wef.type, 5) << "the type means another thing on the other family";
    const ChannelRecord back = PastedRecord(wef, ParamLayout::WEF, target, ParamLayout::Collector);
    for (int k = 2; k < 8; ++k)
        EXPECT_EQ(back.FloatAt(k), source.FloatAt(k)) << k;
}

// ---- the write "刷新配置" ---------------------------------------------------------------------

TEST_F(CollectorPages, Kej1WriteConfirmsTheFirstRowThenWritesEachSelectedChannelInOrder) {
    // Rows 3 to 5 are records 2 to 4. Only the first selected record appears in the confirmation,
    // its channel number 2 with X1 4.000 and the limits 100 and 0. Each record is then sent in its
    // own frame, in row order.
    showKej1();
    *KEJ1Device->GetChannelRecord(2) = Params(1, 100, 0, 4, 0, 20, 100);
    selectRows(kej1->StringGrid3, 3, 5);
    kej1->KEJ1Refurbish->click();

    const std::vector<DialogCall> boxes = dialogs.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "刷新确认");
    EXPECT_EQ(boxes[0].text,
              "请确认要刷新的内容是否正确：\r\r通道号:       2\r通道状态:     1\rX1:           4.000\r"
              "Y1:           0.000\rX2:          20.000\rY2:         100.000\r告警上限:   100.000\r"
              "告警下限:     0.000\r");
    const std::vector<std::string> frames = dollarFrames();
    ASSERT_EQ(frames.size(), 3u);
    // The first frame is compared whole against the expected bytes for record 2.
    EXPECT_EQ(frames[0], "$0158B01A02010764000000000000034000000000000005500000076400000294\r");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sim::DollarSim::Parse(frames[i]).info.at(0), 2 + i);
    EXPECT_TRUE(sawStatus("刷新成功！"));
}

TEST_F(CollectorPages, Kej1WriteStopsAtTheFirstRefusalAndCancelSendsNothing) {
    showKej1();
    // The failure entry makes the simulator refuse channel 3. After that only the frames for
    // channels 2 and 3 have gone out, and the error box names channel 3 with the simulator's
    // reason.
    dollar->editModel([](sim::DollarSim::Model& m) { m.failures.push_back({0x58, 3, 5, -1}); });
    selectRows(kej1->StringGrid3, 3, 5);
    kej1->KEJ1Refurbish->click();
    const std::vector<std::string> frames = dollarFrames();
    ASSERT_EQ(frames.size(), 2u) << "channel 4 is not sent";
    EXPECT_EQ(sim::DollarSim::Parse(frames[1]).info.at(0), 3);
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0].text, "刷新第3通道时出错:\nR:操作失败");

    dollar->clearLog();
    dialogs.clear();
    // Cancel at the confirmation sends nothing and never opens the port.
    dialogs.answerBox(ui::IDCANCEL);
    kej1->KEJ1Refurbish->click();
    EXPECT_TRUE(sawStatus("刷新被取消"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dollarFrames().empty());
    EXPECT_FALSE(ptyK.portOpen());
}

TEST_F(CollectorPages, ReadingSelectedChannelsWhileBusySendsNothing) {
    showKej1();
    selectRows(kej1->StringGrid3, 2, 4);
    // ScopedGlobal sets CommBusy and puts it back when Restore is called or when it goes out of
    // scope. While it is set, the read does nothing at all, not even opening the port.
    zebtest::ScopedGlobal busy(CommBusy, 1);
    grids().ConfigRead->trigger();
    busy.Restore();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dollarFrames().empty());
    EXPECT_FALSE(ptyK.portOpen());
    dollar->editModel([](sim::DollarSim::Model& m) { m.params[3].type = 1; });
    // Rows 2 to 4 are records 1 to 3, read in three frames. The last status names channel 3, and
    // row 4 shows the type the model gave record 3.
    grids().ConfigRead->trigger();
    EXPECT_EQ(dollarFrames().size(), 3u);
    EXPECT_TRUE(sawStatus("正在读取第3号通道配置..."));
    EXPECT_TRUE(sawStatus("操作成功!"));
    EXPECT_EQ(kej1->StringGrid3->Cell(1, 4), "1");
}

TEST_F(CollectorPages, Qdl3ConfirmationShowsTheTypeCharacterAsItsNumber) {
    // The type '1' has character code 49. The confirmation shows the number 49, while the grid
    // shows the character.
    showQdl3();
    *QDL3Device->GetChannelRecord(0) = Params('1', 100, 0, 4, 0, 20, 100);
    selectRows(qdl3->AnalogGrid, 1, 1);
    dialogs.answerBox(ui::IDCANCEL);
    grids().ConfigRefurbish->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_NE(dialogs.boxes()[0].text.find("通道号:       0\r通道状态:     49\r"), std::string::npos);
}

// A page with a WEF-layout grid over an AI board, as the WEF page joins.
class WEFGridPage final : public TPage, public TChannelGridPage {
public:
    // The grid has 10 columns and 31 rows and joins the shared controller in WEF layout.
    // GridTarget maps it onto whatever board the test points at, and board may be null between
    // tests.
    explicit WEFGridPage(TMainForm& m) : TPage(m, "TabSheetWEF", "WEF") {
        grid = new TStringGrid(10, 31, this);
        grid->resize(600, 400);
        m.ChannelGrids().JoinGrid(grid, true);
    }
    ChannelGridTarget GridTarget(TStringGrid* g) override { return WEFBoardGridTarget(g, board); }
    TStringGrid* RefurbishGrid() override { return grid; }
    TStringGrid* grid = nullptr;
    DVEquipment* board = nullptr;
};

class WEFGrid : public CollectorPages {
protected:
    // Registered before the window is built, so the window constructs the page, and the factory
    // keeps a pointer for the test.
    void beforeForm() override {
        RegisterPage("TabSheetWEF", {.place = 7, .shown = false},
                     [this](TMainForm& m) { return page = new WEFGridPage(m); });
    }
    WEFGridPage* page = nullptr;
};

TEST_F(WEFGrid, WefLayoutShowsChannelsPlusOneAndACpuaBoardSendsNothing) {
    form->CommPortBox->setCurrentText(QString::fromStdString(ptyQ.comName()));
    // The board simulator shares the tilde line with the collector, and the AI board answers at
    // address 1.
    sim::WEFBoardSim boards(*tilde);
    sim::WEFBoardSim::Board ai;
    ai.address = 1;
    ai.code = 0x34;
    boards.add(ai);
    WEF_AIBoard board;
    board.SetVer(0x20);
    board.SetCid1(0x90);
    page->board = &board;
    // Record 2 appears on grid row 3 and in the confirmation as channel 3: the channel number
    // shown is the record index plus one.
    board.Records()[2] = Params(1, 1, 2, 3, 4, 6, 5); // X1 .. lower in the WEF order
    board.Records()[3] = board.Records()[4] = Params(1, 0, 0, 1, 1, 1, 0);
    const ChannelGridTarget t = page->GridTarget(page->grid);
    EXPECT_EQ(t.Channel(3), &board.Records()[2]);
    // Row 31 would be record 30, one beyond the board's 30 records, so no channel is mapped there.
    EXPECT_EQ(t.Channel(31), nullptr) << "beyond the board's 30 records";
    EXPECT_TRUE(t.copyable);
    EXPECT_TRUE(t.confirmWrite);
    page->grid->SetSelection({1, 3, 9, 5});
    grids().KEJ1RefurbishClick(page->grid);
    ASSERT_FALSE(dialogs.boxes().empty());
    EXPECT_EQ(dialogs.boxes()[0].text,
              "请确认要刷新的内容是否正确：\r\r通道号:       3\r通道状态:     1\rX1:           1.000\r"
              "Y1:           2.000\rX2:           3.000\rY2:           4.000\r告警上限:     6.000\r"
              "告警下限:     5.000\r");
    for (const char* s :
         {"正在刷新第3通道，请稍候...", "正在刷新第4通道，请稍候...", "正在刷新第5通道，请稍候..."})
        EXPECT_TRUE(sawStatus(s)) << s;
    EXPECT_EQ(boards.board(1).analog[4].params[4], 1.0f) << "the board took channel 4";
    EXPECT_TRUE(sawStatus("刷新成功！"));

    // A DI board: no confirmation, the selection narrows to its top row,
    // which alone is written.
    sim::WEFBoardSim::Board diModel;
    diModel.address = 2;
    diModel.code = 0x38;
    boards.add(diModel);
    form->UnitNoBox->setValue(2);
    WEF_DIBoard di;
    di.SetVer(0x20);
    di.SetCid1(0x90);
    page->board = &di;
    dialogs.clear();
    tilde->clearLog();
    // The selection covers rows 3 to 5 but is cut back to row 3 alone, and a single frame goes
    // out.
    page->grid->SetSelection({1, 3, 3, 5});
    grids().KEJ1RefurbishClick(page->grid);
    EXPECT_EQ(page->grid->Selection(), (TGridRect{1, 3, 3, 3}));
    EXPECT_EQ(tildeFrames().size(), 1u);
    EXPECT_TRUE(dialogs.boxes().empty()) << "no confirmation, no error";
    EXPECT_EQ(form->StatusText(), "刷新成功！");

    // A board that keeps no records: no confirmation, nothing sent.
    WEF_CPUABoard cpua;
    // The CPUA board keeps no records. The write fails at the first selected row with one error
    // box and no frame.
    page->board = &cpua;
    dialogs.clear();
    tilde->clearLog();
    grids().KEJ1RefurbishClick(page->grid);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "刷新第3通道时出错:\n不支持此项操作");
    EXPECT_TRUE(tildeFrames().empty());
    // The page is given a null board again because the boards are locals of this test and the page
    // would otherwise outlive them.
    page->board = nullptr;
}

// ---- every channel ------------------------------------------------------------------------------

TEST_F(CollectorPages, Qdl3ReadConfigReadsEveryIndexAndRedrawsBothGrids) {
    showQdl3();
    // Analog index 5 shows on analog row 6 (type '3', measured 7.5), and switch index 2 shows on
    // switch row 3 and in switch record 2.
    tilde->editCollector([](sim::TildeSim::Collector& c) {
        c.analog[5].type = '3';
        c.analog[5].values[0] = 7.5f;
        c.switchTypes[2] = '7';
    });
    qdl3->QDL3ReadConfig->click();
    const std::vector<std::string> frames = tildeFrames();
    // The read asks once for each index from 0 to 77, in order.
    ASSERT_EQ(frames.size(), 78u);
    for (int i = 0; i < 78; ++i)
        EXPECT_EQ(sim::TildeSim::Parse(frames[i]).info.at(0), i);
    EXPECT_EQ(frames[5], "~0001906DE00205FD20\r");
    EXPECT_EQ(qdl3->AnalogGrid->Cell(1, 6), "3");
    EXPECT_EQ(qdl3->AnalogGrid->Cell(4, 6), "7.500");
    EXPECT_EQ(qdl3->SwitchGrid->Cell(1, 3), "7");
    EXPECT_EQ(QDL3Device->GetSwitchRecord(2)->type, '7');
    EXPECT_TRUE(sawStatus("操作成功"));
    // The read begins with its question. The scripted dialogs answer it, and the read goes ahead.
    EXPECT_EQ(dialogs.boxes().front().text, "确实要读取全部配置吗？");
}

TEST_F(CollectorPages, Qdl3ReadConfigRetriesOnceExceptAtIndexZero) {
    showQdl3();
    // A failure at index 5 gives seven frames: indices 0 to 5, then index 5 once more. The read
    // therefore retries once and stops after the second refusal. The error box starts with the
    // channel and carries a reason after it.
    tilde->editCollector([](sim::TildeSim::Collector& c) { c.failures.push_back({0x6D, 5, 4, -1}); });
    qdl3->QDL3ReadConfig->click();
    std::vector<std::string> frames = tildeFrames();
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames[5], frames[6]);
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0].text.rfind("读取第5通道配置时出错:\r", 0), 0u);
    EXPECT_GT(errorBoxes()[0].text.size(), std::string("读取第5通道配置时出错:\r").size());

    tilde->clearLog();
    dialogs.clear();
    // When index 0 fails there is no retry: one frame, then the error.
    tilde->editCollector([](sim::TildeSim::Collector& c) { c.failures = {{0x6D, 0, 4, -1}}; });
    qdl3->QDL3ReadConfig->click();
    EXPECT_EQ(tildeFrames().size(), 1u);
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0].text.rfind("读取第0通道配置时出错:\r", 0), 0u);
}

TEST_F(CollectorPages, Qdl3RefurbishAllWritesEveryIndexWithoutRetry) {
    showQdl3();
    *QDL3Device->GetChannelRecord(0) = Params('1', 100, 0, 4, 0, 20, 100);
    QDL3Device->GetSwitchRecord(0)->type = '1';
    // The full write sends one frame for each of the 78 indices. The two frames checked whole are
    // the first one and the one at position 39.
    qdl3->QDL3RefurbishAll->click();
    std::vector<std::string> frames = tildeFrames();
    ASSERT_EQ(frames.size(), 78u);
    EXPECT_EQ(frames[0], "~0001006EF03E00000000000031076400000000000003400000000000000550000007640000F19F\r");
    EXPECT_EQ(frames[39], "~0001006E200E27000000000031FAE0\r");
    EXPECT_TRUE(sawStatus("刷新成功！"));

    tilde->clearLog();
    // A refusal at index 3 stops the write after its four frames (indices 0 to 3) with no retry.
    tilde->editCollector([](sim::TildeSim::Collector& c) { c.failures.push_back({0x6E, 3, 4, -1}); });
    qdl3->QDL3RefurbishAll->click();
    EXPECT_EQ(tildeFrames().size(), 4u) << "no retry";
    ASSERT_FALSE(errorBoxes().empty());
    EXPECT_EQ(errorBoxes().back().text.rfind("刷新第3通道配置时出错:\r", 0), 0u);
}

// ---- sampling ------------------------------------------------------------------------------------

TEST_F(CollectorPages, SamplingWithNoBoxTickedReadsMeasuredValuesOnlyUntilReleased) {
    showQdl3();
    // With every box cleared, pressing the button ticks CheckBox1, and each pass then sends only
    // the same single request. Timer1's interval sets the time between passes. The click blocks
    // until WhenTrue releases the button after three requests.
    for (QCheckBox* b : {qdl3->CheckBox1, qdl3->CheckBox2, qdl3->CheckBox3, qdl3->CheckBox4})
        b->setChecked(false);
    tilde->editCollector([](sim::TildeSim::Collector& c) { c.values[4] = 3.25f; });
    form->Timer1->setInterval(20);
    WhenTrue([this] { return tilde->requestCount() >= 3; },
             [this] { qdl3->QDL3SampleBtn->click(); }); // the user releases it
    qdl3->QDL3SampleBtn->click();
    EXPECT_TRUE(qdl3->CheckBox1->isChecked());
    for (const std::string& f : tildeFrames())
        EXPECT_EQ(f, "~000190610000FDAF\r");
    // Channel 4's measured value of 3.25 shows on row 5 in column 2.
    EXPECT_EQ(qdl3->AnalogGrid->Cell(2, 5), "3.250");
    EXPECT_FALSE(qdl3->QDL3SampleBtn->Down());
    // Once released, the loop closes its port and frees the channel.
    EXPECT_TRUE(ptyQ.waitPortClosed(5s));
    EXPECT_EQ(CommBusy, 0);
}

// A collector that answers every request just after the tool gave it up (a
// slow modem line): its answer must never be taken for the next request's.
// Time runs five times fast (a 100 ms step takes 20 ms): the time-out is
// about 1 s, the settle 300 ms; the collector answers 40 ms after the time-out,
// however long a loaded machine stretched it, and the loop runs for 6 s,
// standing for 30 s.
class LateCollector : public CollectorPages {
protected:
    // The collector answers 40 ms after the tool gives up. GaveUp reads the tool's failure
    // counter, so the simulator knows when that moment has come.
    static constexpr auto PastTimeOut = std::chrono::milliseconds(40);
    static constexpr auto LoopTime = std::chrono::seconds(6);
    static long GaveUp() { return PollFailCount.load(); }

    void SetUp() override {
        CollectorPages::SetUp();
        // The fixture's ten-fold FastSleep is dropped before the five-fold one is made, so only
        // one of them is in force.
        fast.reset();
        fast = std::make_unique<zebtest::FastSleep>(5);
        // Answers still owed from an earlier test are forgotten before and after this one, so none
        // can land in the wrong test.
        CommForgetOwed();
    }
    void TearDown() override {
        CommForgetOwed();
        CollectorPages::TearDown();
    }

    // Runs `check` every 5 ms while the loop of `button` runs, then releases
    // the button once `done` holds.
    void sample(CheckToolButton* button, const std::function<void()>& check,
                const std::function<bool()>& done) {
        // watch lives on the stack, which is enough because button->click below blocks while the
        // loop runs. release is a heap timer that deletes itself. It checks the cells too, and
        // clicks the button to end the loop only after LoopTime has passed and done holds. A last
        // check runs after the loop returns.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, check);
        watch.start(5);
        const auto start = std::chrono::steady_clock::now();
        auto* release = new QTimer;
        QObject::connect(release, &QTimer::timeout, [=] {
            check();
            if (std::chrono::steady_clock::now() - start < LoopTime || !done()) return;
            release->stop();
            release->deleteLater();
            button->click();
        });
        release->start(5);
        button->click();
        check();
    }
};

TEST_F(LateCollector, Qdl3SamplingNeverShowsOneRequestsValuesInAnothersColumn) {
    showQdl3();
    qdl3->CheckBox1->setChecked(true);
    qdl3->CheckBox2->setChecked(true);
    qdl3->CheckBox3->setChecked(false);
    qdl3->CheckBox4->setChecked(false);
    tilde->editCollector([](sim::TildeSim::Collector& c) {
        for (int i = 0; i < c.Channels; ++i) {
            // Measured values cycle through 7, 8 and 9, and raw values through 111, 222 and 333,
            // so a value in the wrong row or column is recognised. Channel 4, for example, must
            // show 8 measured and 222 raw.
            c.values[i] = static_cast<float>(7 + i % 3);
            c.raw[i] = static_cast<float>(111 * (1 + i % 3));
        }
    });
    tilde->answerOnceGivenUp(GaveUp, PastTimeOut);
    // An interval of 200 ms stands for 1000 ms at five-fold speed.
    form->Timer1->setInterval(200); // 1000 ms
    const QString before = qdl3->AnalogGrid->Cell(2, 1);
    std::vector<std::string> wrong;
    auto check = [&] {
        for (int i = 0; i < 39; ++i) {
            const QString measured = qdl3->AnalogGrid->Cell(2, i + 1);
            const QString raw = qdl3->AnalogGrid->Cell(3, i + 1);
            const QString rightMeasured = QString::fromStdString(FormatFixed3(static_cast<float>(7 + i % 3)));
            const QString rightRaw =
                QString::fromStdString(FormatFixed3(static_cast<float>(111 * (1 + i % 3))));
            // A cell may keep what it showed before the loop or show its own channel's value;
            // anything else is recorded. An empty raw cell is also allowed.
            if (measured != before && measured != rightMeasured)
                wrong.push_back("measured " + std::to_string(i) + ": " + measured.toStdString());
            if (raw != before && raw != rightRaw && !raw.isEmpty())
                wrong.push_back("raw " + std::to_string(i) + ": " + raw.toStdString());
        }
    };
    sample(qdl3->QDL3SampleBtn, check, [this] { return tilde->requestCount() >= 4; });
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " cells, the first " << (wrong.empty() ? "" : wrong[0]);
    // Every request was given up, and no late answer counted as a success.
    EXPECT_GE(PollFailCount, 2);
    EXPECT_EQ(PollSuccessCount, 0);
    EXPECT_EQ(PollFailCount + PollSuccessCount, PollCount);
    EXPECT_FALSE(qdl3->QDL3SampleBtn->Down());
    EXPECT_TRUE(ptyQ.waitPortClosed(5s));
    // The stopped loop leaves none of its passes' progress texts behind.
    EXPECT_FALSE(form->StatusText().startsWith("正在")) << form->StatusText().toStdString();
}

TEST_F(LateCollector, Kej1SamplingShowsOnlyTheMonitorsOwnClockAndThreshold) {
    showKej1();
    dollar->editModel([](sim::DollarSim::Model& m) {
        m.clock = "302010150625";
        m.boost = 2.35f;
        for (int i = 0; i < 37; ++i) {
            m.values[i] = static_cast<float>(7 + i % 3);
            m.raw[i] = static_cast<float>(111 * (1 + i % 3));
        }
    });
    // All six boxes are ticked, so a full pass would ask for every value.
    for (QCheckBox* b : {kej1->CheckBox11, kej1->CheckBox12, kej1->CheckBox13, kej1->CheckBox14,
                         kej1->CheckBox15, kej1->CheckBox16})
        b->setChecked(true);
    // The monitor's own clock and threshold, read while it answers in time.
    kej1->KEJ1TimeBtn->click();
    kej1->KEJ1BoostChargeValueBtn->click();
    const QString clock = kej1->KEJTIME->text();
    const QString threshold = kej1->BoostChargeValue->text();
    // The clock and threshold read while the monitor answered in time become the only texts
    // besides the placeholders that these fields may show.
    ASSERT_NE(clock, "99-01-28 00:00:00");
    ASSERT_FALSE(threshold.isEmpty());
    kej1->KEJTIME->setText("99-01-28 00:00:00");
    kej1->BoostChargeValue->setText("");

    dollar->answerOnceGivenUp(GaveUp, PastTimeOut);
    form->Timer1->setInterval(200);
    dollar->clearLog();
    std::vector<std::string> wrong;
    // The measured values (7 to 9) and raw values (111 to 333) never overlap. A measured cell
    // holding a raw value, or a raw cell holding a measured value, means the two answers were
    // swapped.
    auto check = [&] {
        const QString c = kej1->KEJTIME->text();
        const QString t = kej1->BoostChargeValue->text();
        if (c != clock && c != "99-01-28 00:00:00") wrong.push_back("clock " + c.toStdString());
        if (t != threshold && !t.isEmpty()) wrong.push_back("threshold " + t.toStdString());
        for (int i = 0; i < 37; ++i) {
            const QString measured = kej1->StringGrid3->Cell(2, i + 1);
            const QString raw = kej1->StringGrid3->Cell(3, i + 1);
            if (measured == QString::fromStdString(FormatFixed3(static_cast<float>(111 * (1 + i % 3)))) ||
                raw == QString::fromStdString(FormatFixed3(static_cast<float>(7 + i % 3))))
                wrong.push_back("row " + std::to_string(i) + " swapped");
        }
    };
    // Each pass ends at the read that gave up, its first: the other five are
    // never asked for while the monitor answers late.
    sample(kej1->KEJ1SampleBtn, check, [this] { return dollar->requestCount() >= 3; });
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " times, the first " << (wrong.empty() ? "" : wrong[0]);
    // Each pass sends only command 0x42. Every later read of a pass is skipped once the first has
    // given up.
    for (const auto& r : dollar->requests())
        EXPECT_EQ(r.cmd, 0x42) << "a pass went on after a read that gave up";
    EXPECT_GE(PollFailCount, 2);
    EXPECT_EQ(PollSuccessCount, 0);
    EXPECT_EQ(PollFailCount + PollSuccessCount, PollCount);
    EXPECT_FALSE(kej1->KEJ1SampleBtn->Down());
    EXPECT_FALSE(form->StatusText().startsWith("正在")) << form->StatusText().toStdString();
}

// A collector that answers every request 7 s after it came, on the real
// clock, sampled for a minute at the default period and at 1000: each pass
// gives up at its first read, and no pass starts while its answer is owed, so
// every late answer is dropped before a request goes out, and no cell ever
// shows another command's value.
class SevenSecondsLate : public CollectorPages, public ::testing::WithParamInterface<int> {
protected:
    // The answers come on the real clock, so a late answer is still owed when the next pass's time
    // comes. The loop runs a full minute at each period.
    static constexpr auto Late = std::chrono::seconds(7);
    static constexpr auto LoopTime = std::chrono::seconds(60);

    void SetUp() override {
        CollectorPages::SetUp();
        // No FastSleep here, so the tool's timeouts run at their real length.
        fast.reset();
        form->Timer1->setInterval(GetParam());
    }
    // Runs `check` every 20 ms for the loop's minute, then releases it.
    void sample(CheckToolButton* button, const std::function<void()>& check) {
        // watch checks the cells every 20 ms. After a minute it releases the button if the loop is
        // still running. The click blocks until then.
        const auto start = std::chrono::steady_clock::now();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            check();
            if (std::chrono::steady_clock::now() - start >= LoopTime && button->Down()) button->click();
        });
        watch.start(20);
        button->click();
        check();
    }
};

TEST_P(SevenSecondsLate, Qdl3ShowsNoValueInAnotherCommandsCells) {
    showQdl3();
    for (QCheckBox* b : {qdl3->CheckBox1, qdl3->CheckBox2, qdl3->CheckBox3, qdl3->CheckBox4})
        b->setChecked(true);
    tilde->editCollector([](sim::TildeSim::Collector& c) {
        for (int i = 0; i < c.Channels; ++i) {
            c.values[i] = 7.0f;
            c.raw[i] = 111.0f;
        }
        // All switch states are '1', so any switch cell that changes to something else is wrong.
        c.switchStates = std::string(c.Switches, '1');
    });
    tilde->setLateBy(Late);
    const QString untouched = qdl3->AnalogGrid->Cell(2, 1);
    std::vector<QString> switchesBefore;
    // The 40 switch cells are captured before the loop, because a cell may keep its old text or
    // show "1".
    for (int j = 0; j < 40; ++j)
        switchesBefore.push_back(qdl3->SwitchGrid->Cell(2, j + 1));
    std::vector<std::string> wrong;
    auto check = [&] {
        for (int i = 0; i < 39; ++i) {
            const QString measured = qdl3->AnalogGrid->Cell(2, i + 1);
            const QString raw = qdl3->AnalogGrid->Cell(3, i + 1);
            if (measured != untouched && measured != "7.000")
                wrong.push_back("measured " + measured.toStdString());
            if (raw != untouched && raw != "111.000" && !raw.isEmpty())
                wrong.push_back("raw " + raw.toStdString());
        }
        for (int j = 0; j < 40; ++j) {
            const QString state = qdl3->SwitchGrid->Cell(2, j + 1);
            if (state != switchesBefore[static_cast<std::size_t>(j)] && state != "1")
                wrong.push_back("switch " + state.toStdString());
        }
    };
    const QString clockBefore = qdl3->QDL3Time->text();
    sample(qdl3->QDL3SampleBtn, check);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " cells, the first " << (wrong.empty() ? "" : wrong[0]);
    // The clock box is ticked, but no pass gets that far, so the clock text never changes.
    EXPECT_EQ(qdl3->QDL3Time->text(), clockBefore) << "no clock was read";
    EXPECT_EQ(PollSuccessCount, 0);
    EXPECT_GE(PollFailCount, 5);
    EXPECT_EQ(PollFailCount + PollSuccessCount, PollCount);
    for (const std::string& f : tilde->frames())
        EXPECT_EQ(f.substr(7, 2), "61") << "only the pass's first read went out: " << f;
}

TEST_P(SevenSecondsLate, Kej1ShowsNoValueInAnotherCommandsCells) {
    showKej1();
    dollar->editModel([](sim::DollarSim::Model& m) {
        m.clock = "302010150625";
        m.boost = 2.35f;
        m.fuse = 1;
        for (int i = 0; i < 37; ++i) {
            m.values[i] = 7.0f;
            m.raw[i] = 111.0f;
        }
    });
    for (QCheckBox* b : {kej1->CheckBox11, kej1->CheckBox12, kej1->CheckBox13, kej1->CheckBox14,
                         kej1->CheckBox15, kej1->CheckBox16})
        b->setChecked(true);
    dollar->setLateBy(Late);
    const QString clock = kej1->KEJTIME->text();
    const QString threshold = kej1->BoostChargeValue->text();
    const QString fuse = kej1->Label6->text();
    std::vector<std::string> wrong;
    auto check = [&] {
        if (kej1->KEJTIME->text() != clock) wrong.push_back("clock " + kej1->KEJTIME->text().toStdString());
        if (kej1->BoostChargeValue->text() != threshold)
            wrong.push_back("threshold " + kej1->BoostChargeValue->text().toStdString());
        // The fuse label may keep its old text or become empty, but must never show another value.
        if (kej1->Label6->text() != fuse && !kej1->Label6->text().isEmpty())
            wrong.push_back("fuse " + kej1->Label6->text().toStdString());
        for (int i = 0; i < 37; ++i) {
            const QString measured = kej1->StringGrid3->Cell(2, i + 1);
            const QString raw = kej1->StringGrid3->Cell(3, i + 1);
            if (measured == "111.000" || raw == "7.000")
                wrong.push_back("row " + std::to_string(i) + " swapped");
        }
    };
    sample(kej1->KEJ1SampleBtn, check);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " times, the first " << (wrong.empty() ? "" : wrong[0]);
    EXPECT_EQ(PollSuccessCount, 0);
    EXPECT_GE(PollFailCount, 5);
    EXPECT_EQ(PollFailCount + PollSuccessCount, PollCount);
    for (const auto& r : dollar->requests())
        EXPECT_EQ(r.cmd, 0x42) << "only the pass's first read went out";
}

// Names the instances Period1000 and Period5000 after their Timer1 interval.
INSTANTIATE_TEST_SUITE_P(Periods, SevenSecondsLate, ::testing::Values(1000, 5000),
                         [](const auto& info) { return "Period" + std::to_string(info.param); });

// A collector silent for the loop's first request, then back, on the real
// clock at period 1000: the pass gives up; no pass starts while the silent
// request's answer is owed; once that has expired, the next pass shows the
// collector's values, and every pass after it.
TEST_F(CollectorPages, ALoopShowsValuesAgainOnceADeadCollectorIsBack) {
    // Real time: the silent request's answer must be owed and then expire on the real clock.
    fast.reset();
    showQdl3();
    qdl3->CheckBox1->setChecked(true);
    qdl3->CheckBox2->setChecked(true);
    qdl3->CheckBox3->setChecked(false);
    qdl3->CheckBox4->setChecked(false);
    tilde->editCollector([](sim::TildeSim::Collector& c) {
        for (int i = 0; i < c.Channels; ++i) {
            c.values[i] = 7.0f;
            c.raw[i] = 111.0f;
        }
    });
    // Only the first request goes unanswered; every later one is answered normally.
    tilde->misbehave(sim::TildeSim::Fault::Silence, 1);
    form->Timer1->setInterval(1000);
    QTimer watch;
    // Ends the loop once four passes have succeeded.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (PollSuccessCount >= 4 && qdl3->QDL3SampleBtn->Down()) qdl3->QDL3SampleBtn->click();
    });
    watch.start(20);
    QTimer limit;
    limit.setSingleShot(true);
    // A single-shot guard ends the loop after 60 s, so the test finishes even if the values never
    // come back.
    QObject::connect(&limit, &QTimer::timeout, [&] {
        if (qdl3->QDL3SampleBtn->Down()) qdl3->QDL3SampleBtn->click();
    });
    limit.start(60000);
    qdl3->QDL3SampleBtn->click();
    EXPECT_GE(PollSuccessCount, 4) << "the collector's values came back";
    // Exactly one failure, so no pass after the silent one was spoiled by its owed answer.
    EXPECT_EQ(PollFailCount, 1) << "only the silent request failed";
    EXPECT_EQ(qdl3->AnalogGrid->Cell(2, 1), "7.000");
    EXPECT_EQ(qdl3->AnalogGrid->Cell(3, 1), "111.000");
}

// The raw read answered once with the clock's frame (another command's
// answer): counted as a failure, named in the message window, nothing shown
// from it, and the passes after it read as before.
TEST_F(CollectorPages, AnotherCommandsAnswerInTheLoopIsAFailureNamedInTheMessageWindow) {
    showQdl3();
    qdl3->CheckBox1->setChecked(true);
    qdl3->CheckBox2->setChecked(true);
    qdl3->CheckBox3->setChecked(false);
    qdl3->CheckBox4->setChecked(false);
    tilde->editCollector([](sim::TildeSim::Collector& c) {
        for (int i = 0; i < c.Channels; ++i) {
            c.values[i] = 7.0f;
            c.raw[i] = 111.0f;
        }
    });
    // One request of command 0x62 is answered with a 0x6B frame. MsgClear empties the message
    // window first, so its line count comes from this loop alone.
    tilde->answerAs(0x62, 0x6B);
    form->MsgClear();
    form->Timer1->setInterval(20);
    std::vector<std::string> wrong;
    // The predicate also checks every raw cell each time it runs, so any value drawn from the
    // wrong answer is caught while the loop is running.
    WhenTrue(
        [&] {
            for (int i = 0; i < 39; ++i) {
                const QString raw = qdl3->AnalogGrid->Cell(3, i + 1);
                if (!raw.isEmpty() && raw != "111.000") wrong.push_back(raw.toStdString());
            }
            return PollFailCount >= 1 && PollSuccessCount >= 4;
        },
        [this] { qdl3->QDL3SampleBtn->click(); });
    qdl3->QDL3SampleBtn->click();
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_EQ(PollFailCount, 1);
    // The failure counter label and the single message line show the rejected answer.
    EXPECT_EQ(form->FailMsg->text(), "已失败1次");
    ASSERT_EQ(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(0), "应答长度与命令不符");
    EXPECT_EQ(qdl3->AnalogGrid->Cell(3, 1), "111.000");
    EXPECT_TRUE(ptyQ.waitPortClosed(5s));
}

TEST_F(CollectorPages, ClockYearsFollowTheTwoDigitRuleAndImpossibleClocksAreFailedReads) {
    showQdl3();
    qdl3->CheckBox1->setChecked(false);
    qdl3->CheckBox4->setChecked(false);
    qdl3->CheckBox3->setChecked(true);
    form->Timer1->setInterval(20);
    for (int year : {4, 85, 79}) {
        tilde->editCollector([year](sim::TildeSim::Collector& c) {
            // The clock's first byte is a two-digit year. Years below 80 belong to the 2000s and
            // the rest to the 1900s: 4 becomes 2004, 85 becomes 1985 and 79 becomes 2079.
            const unsigned char clock[6] = {static_cast<unsigned char>(year), 12, 31, 23, 59, 30};
            std::memcpy(c.clock, clock, 6);
        });
        const int expected = year < 80 ? 2000 + year : 1900 + year;
        // In a sampling pass...
        WhenTrue([this, expected] { return qdl3->QDL3Date->date().year() == expected; },
                 [this] { qdl3->QDL3SampleBtn->click(); });
        qdl3->QDL3SampleBtn->click();
        // The sampled clock fills the date picker and the time picker alike.
        EXPECT_EQ(qdl3->QDL3Date->dateTime(), QDateTime(QDate(expected, 12, 31), QTime(23, 59, 30)));
        EXPECT_EQ(qdl3->QDL3Time->time(), QTime(23, 59, 30));
        // ...and after "读取".
        qdl3->QDL3Date->setDate(QDate(2010, 1, 1));
        qdl3->QDL3TimeBtn->click();
        EXPECT_EQ(qdl3->QDL3Date->date(), QDate(expected, 12, 31));
    }

    // Month 13: a failed read (27), counted; the pickers keep what they had.
    const QDateTime shown = qdl3->QDL3Date->dateTime();
    // Month 13 cannot be a date. The pass counts it as a failure, and the pickers keep the last
    // good clock.
    tilde->editCollector([](sim::TildeSim::Collector& c) { c.clock[1] = 13; });
    form->MsgClear();
    WhenTrue([] { return PollFailCount >= 2; }, [this] { qdl3->QDL3SampleBtn->click(); });
    qdl3->QDL3SampleBtn->click();
    EXPECT_EQ(qdl3->QDL3Date->dateTime(), shown);
    ASSERT_GE(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(0), "数据格式错误");
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(ptyQ.waitPortClosed(5s));
    dialogs.clear();
    // Reading the clock with its own button reports the same reason in an error box.
    qdl3->QDL3TimeBtn->click();
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0].text, "采集从机时间不成功\r错误信息:\r数据格式错误");
}

TEST_F(CollectorPages, AFailingDeviceFillsTheMessageWindowCappedAndHidingThePageEndsTheLoop) {
    showQdl3();
    // Every request of 0x61 fails. With a 10 ms period the message window would grow quickly, but
    // it never holds more than 16 lines, and at least 10 lines must appear for the cap to be seen.
    tilde->editCollector([](sim::TildeSim::Collector& c) { c.failures.push_back({0x61, -1, 4, -1}); });
    qdl3->CheckBox4->setChecked(false);
    form->Timer1->setInterval(10);
    int most = 0;
    WhenTrue(
        [&] {
            most = std::max(most, form->MsgLineCount());
            return PollFailCount >= 20;
        },
        [this] { form->ShowPage("TabSheet3"); }); // leaving the page releases the button
    qdl3->QDL3SampleBtn->click();
    EXPECT_LE(most, 16);
    EXPECT_GE(most, 10);
    EXPECT_FALSE(qdl3->QDL3SampleBtn->Down());
    // The released button gets back its idle caption.
    EXPECT_EQ(qdl3->QDL3SampleBtn->text(), "采集数据");
    EXPECT_TRUE(ptyQ.waitPortClosed(5s));
}

// ---- clock set, reasons, outputs ------------------------------------------------------------------------

TEST_F(CollectorPages, SettingTheClockSendsItsFieldsAsHexPairs) {
    showQdl3();
    // Only the date is taken from this call; setting the time copies 23:59:30 into the date
    // picker, and the single frame sent carries that combined date and time.
    qdl3->QDL3Date->setDateTime(QDateTime(QDate(2004, 12, 31), QTime(1, 2, 3)));
    qdl3->QDL3Time->setTime(QTime(23, 59, 30)); // copied into the date picker
    qdl3->QDL3SetTimeBtn->click();
    ASSERT_EQ(tildeFrames().size(), 1u);
    EXPECT_EQ(tildeFrames()[0], "~0001006C400C040C1F173B1EFAEE\r");
    // The question before the set starts with its fixed text, and a success status follows.
    EXPECT_EQ(dialogs.boxes()[0].text.rfind("确实要将QDL-3时间改为", 0), 0u);
    EXPECT_TRUE(sawStatus("从机时间更新成功"));
}

// The pickers show the Chinese date form and start at the time the page was
// built; the question before the set names the date in that form.
TEST_F(CollectorPages, TheClockPickersStartNowAndSpeakTheChineseDateForm) {
    showQdl3();
    const QDateTime shown(qdl3->QDL3Date->date(), qdl3->QDL3Time->time());
    // The pickers start within a minute of the current time.
    EXPECT_LE(std::abs(shown.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(qdl3->QDL3Date->displayFormat(), "yyyy-MM-dd");
    qdl3->QDL3Date->setDate(QDate(2004, 5, 25));
    EXPECT_EQ(qdl3->QDL3Date->text(), "2004-05-25");
    // No at the question stops the set before anything is sent.
    dialogs.answerBox(ui::IDNO);
    qdl3->QDL3SetTimeBtn->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "确实要将QDL-3时间改为2004-05-25");
    EXPECT_TRUE(tildeFrames().empty()) << "No: nothing sent";
}

// The title column holds "通道号" whole at the grid's own font.
TEST_F(CollectorPages, TheAnalogTitleColumnHoldsItsTitle) {
    showQdl3();
    // The title column must be at least as wide as its title drawn in the header's font.
    const QFontMetrics fm = qdl3->AnalogGrid->Table()->horizontalHeader()->fontMetrics();
    EXPECT_EQ(qdl3->AnalogGrid->Cell(0, 0), "通道号");
    EXPECT_GE(qdl3->AnalogGrid->ColWidth(0), fm.horizontalAdvance("通道号"));
}

TEST_F(CollectorPages, TheInitialisationBoxNeverShowsAStaleReason) {
    showQdl3();
    // Busy: says so, sends nothing.
    zebtest::ScopedGlobal busy(CommBusy, 1);
    qdl3->QDL3TimeBtn->click();
    busy.Restore();
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0].text, "初始化出错:\r请先停止当前操作！");
    // An error left by an earlier operation must not appear in the next box.
    QDL3Device->SetError(13); // a stale reason from an earlier operation
    // An address the device refuses: its own reason.
    dialogs.clear();
    // Address 300 is refused. The box shows the device's current reason, error 20, and not the
    // earlier 13.
    form->UnitNoBox->setValue(300);
    qdl3->QDL3TimeBtn->click();
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0].text, "初始化出错:\r" + QDL3Device->GetErrorText());
    EXPECT_EQ(QDL3Device->GetError(), 20);
    // A port that cannot open: reported once, by the port routine; and a loop
    // that cannot begin releases its button.
    dialogs.clear();
    form->UnitNoBox->setValue(1);
    ::setenv("ZEB2000_COM16", "/nonexistent/tty", 1);
    form->CommPortBox->setCurrentText("COM16");
    qdl3->QDL3SampleBtn->click();
    EXPECT_FALSE(qdl3->QDL3SampleBtn->Down());
    EXPECT_LE(dialogs.boxes().size(), 1u);
    for (const DialogCall& c : dialogs.boxes())
        EXPECT_EQ(c.text.find("初始化出错"), std::string::npos) << c.text;
    ::unsetenv("ZEB2000_COM16");
    EXPECT_TRUE(tildeFrames().empty());
}

TEST_F(CollectorPages, APulseSendsLowHighThenLowAgainAfterASecond) {
    // The real clock is used so that the gap between the pulse's high and low can be measured.
    fast.reset(); // the pulse's second is a real one here
    showQdl3();
    // The output controls are on sheet 1. Type index 2 is the pulse, as the question names it.
    qdl3->QDL3PageControl->setCurrentIndex(1);
    qdl3->QDL3OutChannel->setCurrentText("80");
    qdl3->QDL3OutType->SetItemIndex(2);
    tilde->editCollector([](sim::TildeSim::Collector& c) {
        // Failure indices here pack channel and level as channel * 256 + level, so this entry
        // refuses channel 80's first level-0 request once.
        c.failures.push_back({0x65, 80 * 256 + 0, 4, 1});
    });
    qdl3->QDL3Control->click();
    EXPECT_EQ(dialogs.boxes()[0].text, "确实要向QDL-3的80通道发“脉冲”控制命令吗?");
    const std::vector<std::string> frames = tildeFrames();
    // Five frames: the refused level 0, the high, a third, then level 0 again and the same third
    // frame. The simulator records only three outputs, the last two at least a second apart, and
    // it ends at 0.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], "~00019065C0045000FCCF\r");
    EXPECT_EQ(frames[1], "~00019065C0045001FCCE\r");
    EXPECT_EQ(frames[2], "~00019065E0024FFD1A\r");
    EXPECT_EQ(frames[3], "~00019065C0045000FCCF\r");
    EXPECT_EQ(frames[4], "~00019065E0024FFD1A\r");
    const auto outputs = tilde->collector().outputs;
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_GE(outputs[2].at - outputs[1].at, 1000ms);
    EXPECT_EQ(tilde->collector().outputValue, 0);
    EXPECT_TRUE(errorBoxes().empty()) << "the first refusal is ignored";
}

TEST_F(CollectorPages, ARefusedLevelOneOrABadChannelSendsNothingMore) {
    showQdl3();
    qdl3->QDL3OutChannel->setCurrentText("80");
    qdl3->QDL3OutType->SetItemIndex(2);
    tilde->editCollector([](sim::TildeSim::Collector& c) {
        // This time the level-1 request of channel 80 is refused. Nothing follows that third
        // frame, and one error box appears.
        c.failures.push_back({0x65, 80 * 256 + 1, 4, 1});
    });
    qdl3->QDL3Control->click();
    const std::vector<std::string> frames = tildeFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2], "~00019065C0045001FCCE\r");
    ASSERT_EQ(errorBoxes().size(), 1u);

    // Each text is either not a whole number or outside 0 to 255. The status explains the problem,
    // and there is no box and the port stays closed.
    for (const char* text : {"abc", "256", "-1", "7.5", ""}) {
        tilde->clearLog();
        dialogs.clear();
        qdl3->QDL3OutChannel->setCurrentText(text);
        qdl3->QDL3Control->click();
        EXPECT_TRUE(dialogs.boxes().empty()) << text;
        EXPECT_FALSE(ptyQ.portOpen()) << text;
        EXPECT_EQ(form->StatusText(), "通道号应为0到255之间的整数") << text;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(tildeFrames().empty());
}

// ---- files ------------------------------------------------------------------------------------------------

TEST_F(CollectorPages, Qdl3FileSavesFortyOneLinesAndLoadsRecordsZeroTo38) {
    showQdl3();
    *QDL3Device->GetChannelRecord(0) = Params(49, 100, 0, 4, 0, 20, 100);
    *QDL3Device->GetChannelRecord(39) = Params('5', 9, 9, 9, 9, 9, 9);
    // The file goes to the working folder. The scripted file dialog returns this path.
    const std::string path = work.path().string() + "/q.cfg";
    dialogs.answerFile(path);
    qdl3->QDL3SaveCfg->click();
    ASSERT_EQ(dialogs.count(DialogCall::Kind::SaveFile), 1u);
    EXPECT_EQ(dialogs.calls()[0].filter, "*.CFG (*.CFG *.cfg)");
    const std::string text = ReadFile(path);
    // 41 line ends. The 82 characters after the first 13 form record 0's line: type 49 and the six
    // floats, each right-aligned to a fixed width.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 41);
    EXPECT_EQ(text.substr(13, 82),
              "49      100.000        0.000        4.000        0.000       20.000      100.000\r\n");

    *QDL3Device->GetChannelRecord(0) = ChannelRecord{};
    *QDL3Device->GetChannelRecord(39) = Params('6', 1, 1, 1, 1, 1, 1);
    // Record 39 is changed after the save, so the load can show that it never touches that record.
    const ChannelRecord last = *QDL3Device->GetChannelRecord(39);
    dialogs.answerFile(path);
    qdl3->QDL3LoadCfg->click();
    // Type 49 comes back, and the grid shows it as the character '1'. Float 6, X2, is back at 20.
    EXPECT_EQ(QDL3Device->GetChannelRecord(0)->type, 49);
    EXPECT_FLOAT_EQ(QDL3Device->GetChannelRecord(0)->FloatAt(6), 20.0f);
    EXPECT_TRUE(SameBytes(*QDL3Device->GetChannelRecord(39), last)) << "record 39 is not read";
    EXPECT_EQ(qdl3->AnalogGrid->Cell(1, 1), "1");
    EXPECT_EQ(qdl3->AnalogGrid->Cell(8, 1), "20.000");
    EXPECT_EQ(form->MsgLineCount(), 0);
}

TEST_F(CollectorPages, Kej1FileIsReadWholeAndBadFilesChangeNothing) {
    showKej1();
    const std::string path = work.path().string() + "/k.cfg";
    // The file starts with an empty line, then the header. The first record's upper limit
    // "12.5abc" is read as 12.5, and the trailing text is named in the message window. Records 1
    // to 39 follow, each with type i % 3 and last float i.
    std::string text = "\r\n[KEJ-1.CFG]\r\n44 12.5abc 0 0 0 0 0\r\n";
    for (int i = 1; i < 40; ++i)
        text += std::to_string(i % 3) + " 1.5 2 3 4 5 " + std::to_string(i) + "\r\n";
    std::ofstream(path, std::ios::binary) << text;
    dialogs.answerFile(path);
    kej1->KEJ1LoadCfg->click();
    EXPECT_EQ(KEJ1Device->GetChannelRecord(0)->type, 44);
    EXPECT_FLOAT_EQ(KEJ1Device->GetChannelRecord(0)->FloatAt(2), 12.5f);
    EXPECT_FLOAT_EQ(KEJ1Device->GetChannelRecord(39)->FloatAt(7), 39.0f);
    EXPECT_EQ(KEJ1Device->GetChannelRecord(2)->type, 2);
    EXPECT_EQ(kej1->StringGrid3->Cell(1, 3), "2");
    EXPECT_EQ(kej1->StringGrid3->Cell(4, 1), "12.500");
    ASSERT_EQ(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(0), "格式错误:12.5abc");

    // Refused whole: a cut file and a wrong header.
    const ChannelRecord before = *KEJ1Device->GetChannelRecord(5);
    for (const std::string& bad :
         {text.substr(0, text.size() - 30), "foo [KEJ-1.CFG]\r\n" + text.substr(15)}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        dialogs.clear();
        dialogs.answerFile(path);
        kej1->KEJ1LoadCfg->click();
        ASSERT_EQ(errorBoxes().size(), 1u);
        EXPECT_EQ(errorBoxes()[0].text, "配置文件格式不正确!");
        EXPECT_TRUE(SameBytes(*KEJ1Device->GetChannelRecord(5), before));
    }

    // A type out of range is named, and the file refused: stored as its low
    // byte it would be another channel type.
    std::string wrongType = text;
    wrongType.replace(wrongType.find("44 "), 2, "300");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << wrongType;
    dialogs.clear();
    form->MsgClear();
    dialogs.answerFile(path);
    kej1->KEJ1LoadCfg->click();
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0].text, "配置文件格式不正确!");
    ASSERT_EQ(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(0), "格式错误:第3行: 300");
    EXPECT_TRUE(SameBytes(*KEJ1Device->GetChannelRecord(5), before));
}

TEST_F(CollectorPages, ARoundTripUnderACommaLocaleAddsNoLinesAndNoKeepsTheOldFile) {
    // Switches the numeric locale to a comma decimal separator for this scope. The saved file must
    // still use points, and loading must read them back.
    zebtest::CommaDecimalNumeric comma;
    ASSERT_TRUE(comma.active()) << comma.error();
    showKej1();
    for (int i = 0; i < 40; ++i)
        *KEJ1Device->GetChannelRecord(i) = Params(i % 2, 1.25f * i, -2.5f, 3.125f, 0, 20, 100.5f);
    const std::string path = work.path().string() + "/KEJ1.CFG";
    dialogs.answerFile(path);
    kej1->KEJ1SaveCfg->click();
    const std::string saved = ReadFile(path);
    // Record 0 holds type 0, upper 0, lower -2.5 and X1 3.125, written with points.
    ASSERT_EQ(saved.rfind("[KEJ-1.CFG]\r\n0        0.000       -2.500        3.125", 0), 0u);
    for (int i = 0; i < 40; ++i)
        *KEJ1Device->GetChannelRecord(i) = ChannelRecord{};
    dialogs.answerFile(path);
    kej1->KEJ1LoadCfg->click();
    EXPECT_EQ(form->MsgLineCount(), 0);
    // Record 9's upper limit is 1.25 * 9 = 11.25, and record 39's Y2 is 100.5.
    EXPECT_FLOAT_EQ(KEJ1Device->GetChannelRecord(9)->FloatAt(2), 11.25f);
    EXPECT_FLOAT_EQ(KEJ1Device->GetChannelRecord(39)->FloatAt(7), 100.5f);

    // An existing file: one question, ours; No leaves it as it was.
    KEJ1Device->GetChannelRecord(0)->SetFloat(2, 77);
    dialogs.clear();
    dialogs.answerFile(path);
    // No at the overwrite question leaves the file byte for byte as it was.
    dialogs.answerBox(ui::IDNO);
    kej1->KEJ1SaveCfg->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, path + "文件已存在,要覆盖吗?");
    EXPECT_EQ(ReadFile(path), saved);
    // Yes replaces it whole.
    dialogs.answerFile(path);
    dialogs.answerBox(ui::IDYES);
    kej1->KEJ1SaveCfg->click();
    EXPECT_NE(ReadFile(path).find("77.000"), std::string::npos);
}

TEST_F(CollectorPages, AFileThatCannotBeWrittenIsReportedAndLeftAlone) {
    showQdl3();
    // The chosen name is a folder: no file can take its place.
    const std::string path = work.path().string() + "/QDL3.CFG";
    // A folder holding a file stands at the target path. The save must fail, leave both untouched,
    // and leave nothing else in the working folder.
    std::filesystem::create_directory(path);
    std::ofstream(path + "/inside") << "kept";
    dialogs.answerFile(path);
    dialogs.answerBox(ui::IDYES); // "...文件已存在,要覆盖吗?"
    qdl3->QDL3SaveCfg->click();
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(ReadFile(path + "/inside"), "kept");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 1)
        << "no temporary file is left behind";
}

} // namespace

namespace {

TEST_F(CollectorPages, AFullDiskKeepsTheOldFileAndSaysSoInOneBox) {
    showKej1();
    for (int i = 0; i < 40; ++i)
        *KEJ1Device->GetChannelRecord(i) = Params(1, 1.5f * i, 0, 4, 0, 20, 100);
    const std::string path = work.path().string() + "/KEJ1.CFG";
    const std::string old = "[KEJ-1.CFG]\r\nthe old file\r\n";
    std::ofstream(path, std::ios::binary) << old;
    // A temporary file that a killed save left beside the target.
    const std::string left = path + ".zeb2000-999999-0.tmp";
    std::ofstream(left) << "half";
    {
        // The file is 3 KB: a limit of 1000 bytes fails it on its last,
        // buffered write.
        zebtest::FileSizeLimit limit(1000);
        dialogs.answerFile(path);
        dialogs.answerBox(ui::IDYES); // "...文件已存在,要覆盖吗?"
        kej1->KEJ1SaveCfg->click();
    }
    ASSERT_EQ(errorBoxes().size(), 1u);
    // One box names the path and says the file is over the allowed size. The old file is
    // unchanged, and both temporary files are gone.
    EXPECT_NE(errorBoxes()[0].text.find(path), std::string::npos) << errorBoxes()[0].text;
    EXPECT_NE(errorBoxes()[0].text.find("文件超过允许的大小"), std::string::npos) << errorBoxes()[0].text;
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 1)
        << "neither this save's temporary file nor the killed one's is left";

    // With room again the same save replaces the file whole.
    dialogs.answerFile(path);
    dialogs.answerBox(ui::IDYES);
    kej1->KEJ1SaveCfg->click();
    // The second save succeeds, so there is still only the one box from the first. The file now
    // starts with record 0: type 1 and upper 0.000.
    EXPECT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(ReadFile(path).rfind("[KEJ-1.CFG]\r\n1        0.000", 0), 0u);
}

} // namespace

// ---- another channel's record ---------------------------------------------------------------

// A collector that answers one channel's parameter read with the record of
// the channel before it: the read fails at that channel, every row read
// shows its own channel, and the refresh that follows writes to each channel
// only what its own row shows.
TEST_F(CollectorPages, Qdl3ReadConfigTakesNoOtherChannelsRecordAndTheRefreshWritesEachRowToItsOwn) {
    showQdl3();
    tilde->editCollector([](sim::TildeSim::Collector& c) {
        // The lower limits of channels 3 and 4 differ (183 and 184), so a record taken from the
        // wrong channel shows up in the grid's column 5, which is float 3.
        c.analog[3].values[1] = 183.0f;
        c.analog[4].values[1] = 184.0f;
    });
    // Channel 4's read is answered with channel 3's record. The read fails at channel 4 with the
    // length reason, and channel 4's record and row keep what they had.
    tilde->answerChannelAs(0x6D, 4, 3);
    qdl3->QDL3ReadConfig->click();
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0].text.rfind("读取第4通道配置时出错:\r", 0), 0u) << errorBoxes()[0].text;
    EXPECT_NE(errorBoxes()[0].text.find("应答长度与命令不符"), std::string::npos);
    EXPECT_EQ(qdl3->AnalogGrid->Cell(5, 4), "183.000") << "channel 3's row shows channel 3";
    EXPECT_NE(qdl3->AnalogGrid->Cell(5, 5), "183.000") << "channel 4's row never shows channel 3";
    EXPECT_NE(QDL3Device->GetChannelRecord(4)->FloatAt(3), 183.0f);

    tilde->clearLog();
    // The full write that follows must give each channel the lower limit its own record holds.
    qdl3->QDL3RefurbishAll->click();
    EXPECT_TRUE(sawStatus("刷新成功！"));
    const sim::TildeSim::Collector device = tilde->collector();
    EXPECT_EQ(device.analog[3].values[1], 183.0f);
    EXPECT_NE(device.analog[4].values[1], 183.0f) << "channel 3's lower limit written to channel 4";
    for (int c = 0; c < DVQDL3::AnalogChannels; ++c)
        EXPECT_EQ(device.analog[c].values[1], QDL3Device->GetChannelRecord(c)->FloatAt(3)) << "channel " << c;
}

TEST_F(CollectorPages, Kej1ReadConfigTakesNoOtherChannelsRecordAndTheRefreshWritesEachRowToItsOwn) {
    showKej1();
    dollar->editModel([](sim::DollarSim::Model& m) {
        // Channels 30 and 31 differ in type and in values[4], which the record keeps as float 6.
        m.params[30].type = '5';
        m.params[30].values[4] = 30.5f;
        m.params[31].type = '7';
        m.params[31].values[4] = 31.5f;
    });
    // Channel 31's read is answered with channel 30's record. Channel 31 must keep its own type
    // and float 6.
    dollar->answerChannelAs(0x48, 31, 30);
    kej1->KEJ1ReadConfig->click();
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0].text.rfind("读取第31通道配置时出错:\r", 0), 0u) << errorBoxes()[0].text;
    EXPECT_EQ(KEJ1Device->GetChannelRecord(30)->type, '5');
    EXPECT_EQ(KEJ1Device->GetChannelRecord(30)->FloatAt(6), 30.5f);
    EXPECT_NE(KEJ1Device->GetChannelRecord(31)->type, '5')
        << "the temperature channel never takes another's type";
    EXPECT_NE(KEJ1Device->GetChannelRecord(31)->FloatAt(6), 30.5f);

    dollar->clearLog();
    kej1->KEJ1RefurbishAll->click();
    EXPECT_TRUE(sawStatus("刷新成功！"));
    const sim::DollarSim::Model device = dollar->model();
    EXPECT_EQ(device.params[30].type, '5');
    EXPECT_NE(device.params[31].type, '5') << "channel 30's type written to channel 31";
    // After the full write, the model's type and values[4] match each record of every KEJ-1
    // channel.
    for (int c = 0; c < KEJ1Device->GetChannelCount(); ++c) {
        EXPECT_EQ(device.params[c].type, KEJ1Device->GetChannelRecord(c)->type) << "channel " << c;
        EXPECT_EQ(device.params[c].values[4], KEJ1Device->GetChannelRecord(c)->FloatAt(6)) << "channel " << c;
    }
}
