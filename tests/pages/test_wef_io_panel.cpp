// The WEF IO board's output panel offscreen, hosted in a plain widget with
// the main window's frame, against simulated WEF boards on a pseudo-terminal
// (an IO board at address 3, VER 0x20, CID1 0x90) with scripted dialogs: the
// panel's show and hide, the relation matrix read, edited and written frame
// for frame, the control mode, and the switching block both ways (the write
// also over a dialled line).
#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/PopupMenu.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/QtHooks.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "devices/WEFGuardCodes.h"
#include "devices/WEFRecords.h"
#include "pages/WEFIOPanel.h"
#include "sim/ModemSim.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/BlankPages.h"
#include "support/ColumnCaptions.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScopedGlobal.h"
#include "support/ScriptedDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::TildeSim;
using sim::WEFBoardSim;
using Bytes = std::vector<std::uint8_t>;

// The address the simulated IO board answers at and the unit box starts with; tests that set the
// box to 9 or 300 expect no board there, or a refused address.
constexpr std::uint8_t IOAddress = 3;

// Each test gets a fresh pseudo-terminal, a TildeSim line on its device end, a WEFBoardSim holding
// one IO board, a main form whose port and unit point at that board, and a host widget holding the
// panel beside two plain widgets that the panel hides and shows as the analog and switch grids.
class WefIoPanel : public ::testing::Test {
protected:
    // Qt and its hooks come first, and the simulator starts before the form exists. Page
    // registrations are reset before TMainForm is made and again in TearDown, so no test builds
    // its form from another test's pages.
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        line = std::make_unique<TildeSim>(pty.deviceFd());
        boards = std::make_unique<WEFBoardSim>(*line);
        WEFBoardSim::Board io;
        io.address = IOAddress;
        // Code 0x35, VER 0x20 and CID1 0x90 make the board an IO board; the CID1 test below checks
        // that 0x90 is what goes on the wire.
        io.code = 0x35;
        io.ver = 0x20;
        io.cid1 = 0x90;
        boards->add(io);
        line->start();
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        form = std::make_unique<TMainForm>();
        // The port box names the pty's COM port, so every command a panel button sends reaches the
        // simulator.
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->UnitNoBox->setValue(IOAddress);
        ASSERT_NE(WEF1Device, nullptr);
        // The device object's VER is set to the board's 0x20, the VER the board gets in the frames
        // it answers.
        WEF1Device->SetVer(0x20);

        host = std::make_unique<QWidget>();
        analogGrid = new QWidget(host.get());
        switchGrid = new QWidget(host.get());
        wefControl = new CheckToolButton(host.get());
        // The panel gets the form and the two grid widgets to switch between. The connection makes
        // each click on the control button toggle the panel through WEFControlClick.
        panel = new WEFIOPageControl({form.get(), analogGrid, switchGrid, wefControl}, host.get());
        QObject::connect(wefControl, &CheckToolButton::Click, panel, &WEFIOPageControl::WEFControlClick);
        // Fixed sizes give the grid room to lay out, which the caption and grab tests measure.
        host->resize(800, 400);
        panel->resize(780, 300);
        host->show();
    }
    // Widgets go before the form, and the form before the simulators, so nothing outlives the line
    // it talks through. CommBusy is zeroed because some tests set it. The hooks are reset because
    // tests replace delayWithMessages.
    void TearDown() override {
        host.reset();
        form.reset();
        boards.reset();
        line.reset();
        ClearPageRegistrations();
        CommBusy = 0;
        ui::resetHooks();
    }

    // The board the panel works on (the one the last scan made current).
    WEF_CPUABoard* board() const { return WEF1Device->GetCurrentBoard(); }
    // The board object at the IO place, whichever board is current.
    WEF_CPUABoard* fixedIO() const { return WEF1Device->GetFixedBoard(DVWEF1::IOPlace); }
    // Keeps the line's logged requests with one CID2 in the order sent. Tests clear the log
    // between phases, so a count covers only the clicks after that.
    std::vector<TildeSim::Request> requests(std::uint8_t cid2) const {
        std::vector<TildeSim::Request> out;
        for (const TildeSim::Request& r : line->requests())
            if (r.cid2 == cid2) out.push_back(r);
        return out;
    }
    // The lamps of the matrix: row r, columns 1..14.
    std::vector<int> lampRow(int r) const {
        std::vector<int> l;
        for (int c = 1; c <= 14; ++c)
            l.push_back(panel->StringGrid7->Lamp(c, r));
        return l;
    }
    // Replaces the board's whole relation table. Each entry is {output, OR flag}, and every input
    // not named becomes {0, 0}. For example, {0, {1, 1}} makes input 0 drive CH14 with OR, and {4,
    // {2, 0}} makes input 4 drive CH15 with AND.
    void setRelations(std::initializer_list<std::pair<int, std::array<std::uint8_t, 2>>> r) {
        boards->edit(IOAddress, [&](WEFBoardSim::Board& b) {
            b.relations = {};
            for (const auto& [input, value] : r)
                b.relations[static_cast<std::size_t>(input)] = value;
        });
    }
    // Chooses an item of the matrix popup over the cells of rect.
    void popup(const TGridRect& rect, QAction* item) {
        // The menu items act on the grid's selection, so it is set first. The menu is popped up,
        // so its handlers see it shown, then hidden so no menu stays open, and then the item is
        // triggered directly.
        panel->StringGrid7->SetSelection(rect);
        panel->PopupMenu1->Popup(panel->StringGrid7, QPoint(0, 0));
        panel->PopupMenu1->hide();
        item->trigger();
    }
    // Records the pauses the handlers ask for (after FastSleep shortened them).
    void recordPauses() {
        // Wraps whatever hook is installed at the time of the call, so FastSleep must be made
        // first. Each requested length is recorded before the shortened delay runs.
        auto shortened = ui::hooks().delayWithMessages;
        ui::hooks().delayWithMessages = [this, shortened](unsigned ms) {
            pauses.push_back(ms);
            shortened(ms);
        };
    }
    // Counts exact matches only; a pause of any other length is not counted.
    int pausesOf(unsigned ms) const { return static_cast<int>(std::count(pauses.begin(), pauses.end(), ms)); }
    // Returns "<no box>" past the end, so failure messages can print a box that never came without
    // indexing out of range.
    std::string boxText(std::size_t i = 0) const {
        const auto b = dialogs.boxes();
        return i < b.size() ? b[i].text : std::string("<no box>");
    }

    // Members are destroyed in reverse order, so the pty goes last and its fd outlives the line
    // that reads it.
    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<TildeSim> line;
    std::unique_ptr<WEFBoardSim> boards;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<QWidget> host;
    // Owned by host through Qt parenting, so they go when host is reset.
    QWidget* analogGrid = nullptr;
    QWidget* switchGrid = nullptr;
    CheckToolButton* wefControl = nullptr;
    WEFIOPageControl* panel = nullptr;
    std::vector<unsigned> pauses;
};

TEST_F(WefIoPanel, LayoutCaptionsAndStartState) {
    EXPECT_EQ(panel->objectName(), "IOPageControl");
    EXPECT_TRUE(panel->isHidden()) << "not visible at start";
    ASSERT_EQ(panel->count(), 3);
    EXPECT_EQ(panel->tabText(0).toStdString(), "自动控制");
    EXPECT_EQ(panel->tabText(1).toStdString(), "空调管理");
    EXPECT_EQ(panel->tabText(2).toStdString(), "控制方式");
    TStringGrid* g = panel->StringGrid7;
    // Fifteen columns: the title column, one per analog input 1..13, and the OR column 14. The
    // three rows are CH14 to CH16.
    EXPECT_EQ(g->ColCount(), 15);
    EXPECT_EQ(g->RowCount(), 3);
    EXPECT_EQ(g->FixedCols(), 1);
    EXPECT_EQ(g->FixedRows(), 0);
    // The row titles checked below exist only after the panel's enter handler has run.
    panel->IOPageControlEnter();
    // 28 pixels, or what "CH14" to "CH16" need at the grid's font.
    EXPECT_GE(g->ColWidth(0), 28);
    const QFontMetrics titles = g->Table()->verticalHeader()->fontMetrics();
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(g->Cell(0, r).toStdString(), "CH" + std::to_string(14 + r));
        // Strictly wider than each title, so no title is clipped in the fixed column.
        EXPECT_GT(g->ColWidth(0), titles.horizontalAdvance(g->Cell(0, r))) << r;
    }
    EXPECT_EQ(g->Table()->rowHeight(0), 20);
    EXPECT_EQ(g->Table()->rowHeight(1), 18);
    EXPECT_EQ(g->PopupMenu(), panel->PopupMenu1);
    EXPECT_EQ(panel->SetOn->text().toStdString(), "选通");
    EXPECT_EQ(panel->SetOff->text().toStdString(), "不选通");
    // The panel's starting control state: the first switching mode, neither start radio checked,
    // the spin ranges, and the default texts.
    EXPECT_EQ(panel->AirShifState->ItemIndex(), 0);
    EXPECT_EQ(panel->AirShifState->Items().size(), 5);
    EXPECT_FALSE(panel->RadioButton1->isChecked());
    EXPECT_FALSE(panel->RadioButton2->isChecked());
    EXPECT_EQ(panel->AirPaulsTime->minimum(), 1);
    EXPECT_EQ(panel->AirPaulsTime->maximum(), 255);
    EXPECT_EQ(panel->AirShiftTime->minimum(), 0);
    EXPECT_EQ(panel->AirShiftTime->maximum(), 255);
    EXPECT_EQ(panel->TemperatureLimit->text().toStdString(), "30");
    EXPECT_EQ(panel->Air1Current->text().toStdString(), "0.000");
    EXPECT_EQ(panel->Air2Current->text().toStdString(), "0.000");
    EXPECT_EQ(panel->RadioGroup5->ItemIndex(), 0);
    EXPECT_EQ(panel->PageControl8->tabPosition(), QTabWidget::South);
    // The captions above the grid.
    int captions = 0;
    // Only three sample captions are counted here; the next test places all fourteen.
    for (QLabel* l : panel->TabSheet29->findChildren<QLabel*>()) {
        const std::string t = l->text().toStdString();
        if (t == "模拟量01" || t == "模拟量13" || t == "告警关系") ++captions;
    }
    EXPECT_EQ(captions, 3);
}

// Each caption stands over its column; "告警关系" stays on one line, its
// column as wide as it needs.
TEST_F(WefIoPanel, MatrixCaptionsStandOverTheirColumnsOnOneLineEach) {
    // Shown with its tab current, and events processed, so the labels have real geometry to
    // compare.
    panel->show();
    panel->setCurrentWidget(panel->TabSheet29);
    QCoreApplication::processEvents();
    QList<QWidget*> captions;
    // Builds the fourteen caption texts in column order: "模拟量" plus a two-digit number for columns
    // 1..13 (c = 7 gives "模拟量07"), then "告警关系" over the OR column.
    for (int c = 1; c <= 14; ++c) {
        const QString text = c <= 13 ? QString::fromUtf8("模拟量%1").arg(c, 2, 10, QLatin1Char('0'))
                                     : QString::fromUtf8("告警关系");
        for (QLabel* l : panel->TabSheet29->findChildren<QLabel*>())
            if (l->text() == text) captions << l;
    }
    // Each text must match exactly one label, else the count is not 14.
    ASSERT_EQ(captions.size(), 14);
    // Lists the captions that do not stand over their column; an empty list passes.
    const QStringList off = zebtest::CaptionsOffTheirColumns(panel->StringGrid7, captions);
    EXPECT_TRUE(off.isEmpty()) << off.join('\n').toStdString();
    // The last caption appended is the OR column's.
    const auto* orCaption = static_cast<QLabel*>(captions.back());
    EXPECT_FALSE(orCaption->wordWrap());
    EXPECT_GE(orCaption->width(), orCaption->fontMetrics().horizontalAdvance(orCaption->text()));
}

TEST_F(WefIoPanel, WefControlOnlyForAnIoBoardAndReleasedShowsTheAnalogGrid) {
    // Each case makes one fixed board current, or none, and says whether the panel may open over
    // it.
    struct Case {
        const char* what;
        int place; // fixed board made current, -1: none
        bool shown;
    } cases[] = {{"no board", -1, false},
                 {"CPUA", 0, false},
                 {"AI", 1, false},
                 {"DI", 2, false},
                 {"IO", DVWEF1::IOPlace, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        // Visibility is restored before each click, so each case starts with the grids shown and
        // the panel hidden.
        analogGrid->show();
        switchGrid->show();
        panel->hide();
        WEF1Device->SetCurrentBoard(c.place < 0 ? nullptr : WEF1Device->GetFixedBoard(c.place));
        wefControl->click();
        if (!c.shown) {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(boxText(), "只能对I/O板进行管理!");
            EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败");
            // A refused click also leaves the button up, so the next click is again a press.
            EXPECT_FALSE(wefControl->Down()) << "the button is released";
            EXPECT_TRUE(panel->isHidden());
            EXPECT_FALSE(analogGrid->isHidden());
            continue;
        }
        EXPECT_TRUE(dialogs.boxes().empty());
        EXPECT_TRUE(wefControl->Down());
        EXPECT_FALSE(panel->isHidden());
        EXPECT_TRUE(analogGrid->isHidden());
        EXPECT_TRUE(switchGrid->isHidden());
        // The second click releases the button, which hides the panel and shows the analog grid
        // again.
        wefControl->click(); // released
        EXPECT_TRUE(panel->isHidden());
        EXPECT_FALSE(analogGrid->isHidden());
    }
}

TEST_F(WefIoPanel, RelationWriteSendsWhatTheBoardReportedExactlyTwelveFrames) {
    zebtest::FastSleep fast(10);
    recordPauses();
    // Input 7's map byte, 5, names none of the three outputs.
    setRelations({{0, {1, 1}}, {4, {2, 0}}, {7, {5, 0}}});
    // Button1 reads the relations of all thirteen inputs, one exchange each.
    panel->Button1->click();
    ASSERT_TRUE(dialogs.boxes().empty()) << boxText();
    // Thirteen inputs give twelve pauses between them.
    EXPECT_EQ(pausesOf(WEFIOPageControl::RelationPauseMs), 12) << "500 ms between the thirteen inputs";
    ASSERT_NE(board(), nullptr);
    EXPECT_EQ(board()->AlarmRelation()[0], 1);
    EXPECT_EQ(board()->AlarmRelation()[7], 5);
    // Mask bit 0 is CH14's OR bit, set by input 0's flag; input 4's AND sets nothing.
    EXPECT_EQ(board()->OrMask(), 1);
    // Input 7's map byte names no output: no lamp in its column.
    EXPECT_EQ(lampRow(0), (std::vector<int>{1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7}));
    EXPECT_EQ(lampRow(1), (std::vector<int>{-1, -1, -1, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(lampRow(2), std::vector<int>(14, -1));

    line->clearLog();
    pauses.clear();
    panel->Button2->click();
    // Button2 writes the relations back, one 0xEA frame per input.
    const auto frames = requests(0xEA);
    // Twelve frames, because input 7 names no output and is not sent.
    ASSERT_EQ(frames.size(), 12u);
    // The whole first frame, checksum and CR included, pinned byte for byte.
    EXPECT_EQ(frames[0].raw, "~200390EAA006010101FC52\r");
    std::vector<Bytes> expected;
    // Each INFO is {input number from 1, output, OR flag}. Input 7 is skipped, so after it the
    // index shifts: frame 7 holds input 8, {9, 0, 0}.
    for (int i = 0; i < 13; ++i) {
        if (i == 7) continue;
        const auto n = static_cast<std::uint8_t>(i + 1);
        expected.push_back(i == 0 ? Bytes{1, 1, 1} : i == 4 ? Bytes{5, 2, 0} : Bytes{n, 0, 0});
    }
    for (std::size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(frames[k].info, expected[k]) << "frame " << k;
    // The write pauses once per input, the skipped one included: thirteen pauses for twelve
    // frames.
    EXPECT_EQ(pausesOf(WEFIOPageControl::RelationWritePauseMs), 13) << "the skipped input keeps its pause";
    EXPECT_TRUE(dialogs.boxes().empty()) << "no success box";
    EXPECT_EQ(CommBusy, 0);
    // The write closes the port when it is done.
    EXPECT_TRUE(pty.waitPortClosed(5s));
    const auto model = boards->board(IOAddress);
    // The board's table after the write: input 4 unchanged, and input 7 untouched because it was
    // never sent.
    EXPECT_EQ(model.relations[4], (std::array<std::uint8_t, 2>{2, 0}));
    EXPECT_EQ(model.relations[7], (std::array<std::uint8_t, 2>{5, 0})) << "input 7 untouched";
}

TEST_F(WefIoPanel, ReadLightsLampsAndThePopupEditsOnlyWhatItNames) {
    zebtest::FastSleep fast(10);
    setRelations({{5, {2, 0}}});
    panel->Button1->click();
    ASSERT_TRUE(dialogs.boxes().empty()) << boxText();
    // Column 6 is input 5, so its CH15 lamp sits in row 1.
    EXPECT_EQ(panel->StringGrid7->Lamp(6, 1), 1);
    EXPECT_EQ(panel->StringGrid7->Lamp(6, 0), -1);

    // 不选通 on a row other than the one the input's map names leaves the map as it is.
    popup({6, 0, 6, 0}, panel->SetOff);
    EXPECT_EQ(board()->AlarmRelation()[5], 2) << "不选通 on another output keeps the map";
    EXPECT_EQ(panel->StringGrid7->Lamp(6, 1), 1);
    // On the row the map names, 不选通 clears the map to 0.
    popup({6, 1, 6, 1}, panel->SetOff);
    EXPECT_EQ(board()->AlarmRelation()[5], 0);
    EXPECT_EQ(panel->StringGrid7->Lamp(6, 1), -1);

    // Three rows of one column: the bottom one wins.
    popup({3, 0, 3, 2}, panel->SetOn);
    EXPECT_EQ(board()->AlarmRelation()[2], 3);
    EXPECT_EQ(panel->StringGrid7->Lamp(3, 0), -1);
    EXPECT_EQ(panel->StringGrid7->Lamp(3, 1), -1);
    EXPECT_EQ(panel->StringGrid7->Lamp(3, 2), 1);

    // The OR column sets and clears bits; the edits stay in memory.
    line->clearLog();
    // OR cells set their output's mask bit: rows 1 and 2 give bits 1 and 2, mask 6; clearing row 2
    // leaves 2.
    popup({14, 1, 14, 2}, panel->SetOn);
    EXPECT_EQ(board()->OrMask(), 6);
    EXPECT_EQ(lampRow(1).back(), 7);
    popup({14, 2, 14, 2}, panel->SetOff);
    EXPECT_EQ(board()->OrMask(), 2);
    EXPECT_EQ(lampRow(2).back(), -1);
    // Popup edits change only the board object; nothing is sent until Button2.
    EXPECT_TRUE(line->requests().empty()) << "the popup sends nothing";
}

TEST_F(WefIoPanel, TheGrabbedGridDrawsLampsLiveFromTheBoard) {
    // The IO board's state is set directly, without a read. Mask 4 is bit 2, the OR lamp of CH16's
    // row.
    WEF1Device->SetCurrentBoard(fixedIO());
    fixedIO()->SetRelationOutput(0, 1);
    fixedIO()->SetOrMask(4);
    panel->setCurrentWidget(panel->TabSheet29);
    panel->show();
    const QImage image = panel->StringGrid7->grab().toImage();
    // Samples a pixel 9 px in from each cell's corner, scaled by the image's device pixel ratio so
    // a high-DPI grab reads the same spot.
    auto colourAt = [&](int c, int r) {
        const QRect cell = panel->StringGrid7->CellRect(c, r);
        const QPoint p = cell.topLeft() + QPoint(1 + 8, 1 + 8);
        return image.pixelColor(p * image.devicePixelRatio());
    };
    // Colour 1 is an output lamp and 7 an OR lamp; an unlit cell differs from colour 1.
    EXPECT_EQ(colourAt(1, 0), TLampList::Colour(1));
    EXPECT_EQ(colourAt(14, 2), TLampList::Colour(7));
    EXPECT_NE(colourAt(2, 0), TLampList::Colour(1));
    // Another board made current: the next paint shows its state.
    WEF1Device->SetCurrentBoard(WEF1Device->GetFixedBoard(0));
    panel->StringGrid7->grab();
    EXPECT_EQ(panel->StringGrid7->Lamp(1, 0), -1);
    EXPECT_EQ(panel->StringGrid7->Lamp(14, 2), -1);
}

TEST_F(WefIoPanel, AnOutputReadAsOrThenAsAndShowsNoOrLampAndWritesAnd) {
    zebtest::FastSleep fast(10);
    setRelations({{0, {1, 1}}});
    panel->Button1->click();
    EXPECT_EQ(lampRow(0).back(), 7);
    // A second read reports input 0 as AND; it must clear the OR bit the first read set, not merge
    // with it.
    setRelations({{0, {1, 0}}});
    panel->Button1->click();
    EXPECT_EQ(board()->OrMask(), 0);
    EXPECT_EQ(lampRow(0).back(), -1);
    line->clearLog();
    panel->Button2->click();
    const auto frames = requests(0xEA);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].info, (Bytes{1, 1, 0})) << "AND, as the board reported";
}

// A relation read shows each input as the board answers it, and one that
// fails at an input stops there: the inputs already done stay as the board
// answered them (with the OR bits they reported, the old ones cleared once
// input 0 had answered), the others as they were, and the next write sends
// exactly that.
TEST_F(WefIoPanel, AFailedRelationReadKeepsTheInputsTheBoardAnswered) {
    zebtest::FastSleep fast(10);
    // The first read makes the IO board current, so board() can be edited below.
    panel->Button1->click(); // the IO board made current
    ASSERT_NE(board(), nullptr);
    // The board: input 0 drives CH14 with OR, 4 CH15 with AND, 7 CH15 with
    // OR, 10 CH14; the read fails at input 8 (the ninth), in each way.
    setRelations({{0, {1, 1}}, {4, {2, 0}}, {7, {2, 1}}, {10, {1, 0}}});
    using Case = WEFBoardSim::RelationCase;
    // Each case fails input 8's read in its own way: return code 0x04, no answer, or an answer
    // with no INFO bytes.
    const Case failures[] = {
        Case{0x04, std::nullopt, std::nullopt},
        Case{std::nullopt, std::nullopt, TildeSim::Fault::Silence},
        Case{std::nullopt, std::size_t{0}, std::nullopt},
    };
    for (const Case& failure : failures) {
        // Unsent edits in the tool: every input to CH16, every output OR.
        for (int i = 0; i < 13; ++i)
            board()->SetRelationOutput(i, 3);
        board()->SetOrMask(7);
        panel->RepaintMatrix();
        // Arms the failure on the ninth 0xEB request, input 8.
        boards->relationCase(0xEB, 8, failure);
        dialogs.clear();
        line->clearLog();
        // At each pause after an input: its column as drawn, and the next.
        std::vector<std::pair<std::vector<int>, std::vector<int>>> drawn;
        // At each inter-input pause, records the column just answered and the next one. The column
        // is the input plus 1, so at the first pause c = 1 holds input 0, and column 2 must still
        // show input 1's old CH16.
        auto shortened = ui::hooks().delayWithMessages;
        ui::hooks().delayWithMessages = [&, shortened](unsigned ms) {
            if (ms == WEFIOPageControl::RelationPauseMs) {
                const int c = static_cast<int>(drawn.size()) + 1;
                auto column = [&](int col) {
                    return std::vector<int>{panel->StringGrid7->Lamp(col, 0),
                                            panel->StringGrid7->Lamp(col, 1),
                                            panel->StringGrid7->Lamp(col, 2)};
                };
                drawn.emplace_back(column(c), column(c + 1));
            }
            shortened(ms);
        };
        panel->Button1->click();
        // The hook is put back before the checks, so a failed assertion does not leave it
        // capturing.
        ui::hooks().delayWithMessages = shortened;

        ASSERT_EQ(dialogs.boxes().size(), 1u);
        // The box names the ninth channel, counting from 1.
        EXPECT_EQ(boxText().rfind("读取第9通道配置时出错:\r", 0), 0u) << boxText();
        // Inputs 0-8 were asked and none after; 780: the pauses came only after the eight inputs
        // that answered.
        EXPECT_EQ(requests(0xEB).size(), 9u);
        ASSERT_EQ(drawn.size(), 8u) << "a pause after each of inputs 1-8";
        const std::vector<int> none{-1, -1, -1}, ch14{1, -1, -1}, ch15{-1, 1, -1}, ch16{-1, -1, 1};
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(drawn[static_cast<std::size_t>(i)].first, i == 0             ? ch14
                                                                : i == 4 || i == 7 ? ch15
                                                                                   : none)
                << "the input's column redrawn as it answered";
            EXPECT_EQ(drawn[static_cast<std::size_t>(i)].second, ch16) << "the next input not yet";
        }
        // Inputs 0-7 as the board answered them; inputs 8-12 keep the tool's 3.
        const std::uint8_t expected[13] = {1, 0, 0, 0, 2, 0, 0, 2, 3, 3, 3, 3, 3};
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(board()->AlarmRelation()[static_cast<std::size_t>(i)], expected[i]) << i;
        // The old mask 7 is gone. Bit 0 comes from input 0's OR on CH14 and bit 1 from input 7's
        // OR on CH15.
        EXPECT_EQ(board()->OrMask(), 0b011);
        EXPECT_EQ(lampRow(0), (std::vector<int>{1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7}));
        EXPECT_EQ(lampRow(1), (std::vector<int>{-1, -1, -1, -1, 1, -1, -1, 1, -1, -1, -1, -1, -1, 7}));
        // Row 2 lights inputs 8-12, still at CH16, but its OR bit was cleared.
        EXPECT_EQ(lampRow(2), (std::vector<int>{-1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1, 1, -1}));
        EXPECT_EQ(CommBusy, 0);
    }

    // "设置状态" sends inputs 1-8 as the board answered them, the rest as the
    // tool held them.
    line->clearLog();
    panel->Button2->click();
    const auto frames = requests(0xEA);
    ASSERT_EQ(frames.size(), 13u);
    // The OR flag sent comes from the output's mask bit, not from the input's own answer: input 4,
    // AND on the board, goes as {5, 2, 1} because CH15's bit is set, while inputs 8-12 on CH16
    // carry 0.
    const Bytes sent[13] = {{1, 1, 1}, {2, 0, 0}, {3, 0, 0},  {4, 0, 0},  {5, 2, 1},  {6, 0, 0}, {7, 0, 0},
                            {8, 2, 1}, {9, 3, 0}, {10, 3, 0}, {11, 3, 0}, {12, 3, 0}, {13, 3, 0}};
    for (std::size_t k = 0; k < 13; ++k)
        EXPECT_EQ(frames[k].info, sent[k]) << "input " << k;
}

TEST_F(WefIoPanel, ABadAnswerStopsTheRunAtItsInputWithTheBoardsText) {
    zebtest::FastSleep fast(10);
    using Case = WEFBoardSim::RelationCase;
    struct Row {
        const char* what;
        Case c;
        // A row marked false runs only for the read.
        bool write; // a write answer has no INFO to cut
    } rows[] = {
        {"return code", Case{0x04, std::nullopt, std::nullopt}, true},
        {"silent", Case{std::nullopt, std::nullopt, TildeSim::Fault::Silence}, true},
        {"garbled", Case{std::nullopt, std::nullopt, TildeSim::Fault::BadChecksum}, true},
        {"cut frame", Case{std::nullopt, std::nullopt, TildeSim::Fault::TooShort}, true},
        {"no INFO", Case{std::nullopt, std::size_t{0}, std::nullopt}, false},
        {"output without its OR flag", Case{std::nullopt, std::size_t{1}, std::nullopt}, false},
        {"foreign address", Case{std::nullopt, std::nullopt, TildeSim::Fault::OtherAddress}, true},
    };
    for (const Row& row : rows) {
        for (std::uint8_t cid2 : {std::uint8_t{0xEB}, std::uint8_t{0xEA}}) {
            if (cid2 == 0xEA && !row.write) continue;
            // An output with its OR flag (a write that went through changed it).
            boards->edit(IOAddress, [](WEFBoardSim::Board& b) { b.relations[3] = {2, 1}; });
            SCOPED_TRACE(std::string(row.what) + (cid2 == 0xEB ? " read" : " write"));
            dialogs.clear();
            line->clearLog();
            // Arms the fault on the fourth request of this CID2, input 3.
            boards->relationCase(cid2, 3, row.c);
            (cid2 == 0xEB ? panel->Button1 : panel->Button2)->click();
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            const std::string prefix =
                cid2 == 0xEB ? "读取第4通道配置时出错:\r" : "刷新自控继电器信息第4通道时出错:\r";
            // The box is exactly the prefix plus the board's error text, so each fault's text must
            // reach the user unchanged.
            EXPECT_EQ(boxText(), prefix + board()->GetErrorText());
            // Four requests means the run stopped at the failing input.
            EXPECT_EQ(requests(cid2).size(), 4u) << "inputs 0 to 3, none after";
            EXPECT_EQ(CommBusy, 0);
        }
    }
}

TEST_F(WefIoPanel, ThePreambleReportsAMissingBoardOrAFailedBracket) {
    zebtest::FastSleep fast(10);
    // An empty box text means the expected box is the bracket's init error built below.
    struct Case {
        const char* what;
        int address;
        bool silentLine;
        std::string box; // "" : the bracket's text
    } cases[] = {
        {"nobody at 9", 9, false, "当前地址下未找到板卡。"},
        {"silent line", 3, true, "当前地址下未找到板卡。"},
        {"address 300", 300, false, ""},
    };
    for (const Case& c : cases) {
        for (QPushButton* b :
             {panel->Button1, panel->Button2, panel->ControlButton1, panel->ControlButton2}) {
            SCOPED_TRACE(std::string(c.what) + " " + b->objectName().toStdString());
            dialogs.clear();
            line->clearLog();
            // Address 9 has no board, and address 300 makes the bracket itself refuse before any
            // scan.
            form->UnitNoBox->setValue(c.address);
            if (c.silentLine) line->misbehave(TildeSim::Fault::Silence);
            b->click();
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            // An empty box text means "初始化出错:\r" plus the device object's error text.
            const std::string expected = c.box.empty() ? "初始化出错:\r" + WEF1Device->GetErrorText() : c.box;
            EXPECT_EQ(boxText(), expected);
            // Each failure happens in the scan, so no button sends anything but 0xE3.
            for (const auto& r : line->requests())
                EXPECT_EQ(r.cid2, 0xE3) << "nothing but the scan";
            EXPECT_EQ(CommBusy, 0);
        }
    }
    // Even after the failures the port ends up closed.
    EXPECT_TRUE(pty.waitPortClosed(5s));
}

TEST_F(WefIoPanel, ControlModeReadAndSet) {
    zebtest::FastSleep fast(10);
    struct Case {
        const char* what;
        std::array<std::uint8_t, 2> code;
        int item;
        // Read cases map the board's two-byte code to a radio item. Remote's first byte alone with
        // 0x00 still reads as remote; an unknown code gives item -1 and an error box.
        bool error;
    } cases[] = {
        {"remote", wefguard::RemoteControlMode, 1, false},
        {"automatic", wefguard::AutomaticControlMode, 0, false},
        {"remote's first byte only", {wefguard::RemoteControlMode[0], 0x00}, 1, false},
        {"unknown byte", {0x12, 0x34}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        boards->edit(IOAddress, [&](WEFBoardSim::Board& b) { b.controlMode = c.code; });
        panel->ControlButton1->click();
        EXPECT_EQ(panel->RadioGroup5->ItemIndex(), c.item);
        if (c.error) {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(boxText(), "读取采集器工作方式出错\r" + board()->GetErrorText());
        } else {
            EXPECT_TRUE(dialogs.boxes().empty()) << boxText();
        }
    }

    // No item: nothing is sent, the answer wait runs out.
    ASSERT_EQ(panel->RadioGroup5->ItemIndex(), -1);
    dialogs.clear();
    line->clearLog();
    // Clears FastSleep's count so delayCalls below covers only this click.
    fast.reset();
    // With no item, nothing goes out as 0xEC, yet the click waits the board's whole answer time
    // and reports no answer: at least 50 delay calls.
    panel->ControlButton2->click();
    EXPECT_TRUE(requests(0xEC).empty());
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(boxText(), "设置采集器工作方式出错\r设备未应答");
    EXPECT_GE(fast.delayCalls(), 50u) << "the board's whole answer wait";

    // Item 1 writes the remote code, which the board then holds.
    panel->RadioGroup5->SetItemIndex(1);
    dialogs.clear();
    panel->ControlButton2->click();
    EXPECT_TRUE(dialogs.boxes().empty()) << boxText();
    EXPECT_EQ(boards->board(IOAddress).controlMode, wefguard::RemoteControlMode);
    EXPECT_EQ(CommBusy, 0);
}

// A scan that ended on a battery board (CID1 0x46) does not carry over: the
// IO board's own command goes out with the IO board's CID1, 0x90, the only
// one it answers.
TEST_F(WefIoPanel, AScanEndingOnABatteryBoardLeavesTheIoBoardsCid1) {
    zebtest::FastSleep fast(10);
    // A battery board at address 2 with CID1 0x46. ownCid1Only makes each board answer only frames
    // with its own CID1.
    constexpr std::uint8_t BatAddress = 2;
    WEFBoardSim::Board bat;
    bat.address = BatAddress;
    bat.code = 0x46;
    bat.ver = 0x20;
    bat.cid1 = 0x46;
    bat.ownCid1Only = true;
    boards->add(bat);
    boards->edit(IOAddress, [](WEFBoardSim::Board& b) {
        b.ownCid1Only = true;
        b.controlMode = wefguard::RemoteControlMode;
    });
    {
        // The bracket is scoped so it ends before the panel's own command, and the scan leaves the
        // device's last kind as BAT.
        CommBracket bracket(*form);
        ASSERT_TRUE(bracket.Begin(nullptr, WEF1Device));
        ASSERT_TRUE(WEF1Device->ScanBoard(BatAddress, DVEquipment::DefaultIdleTicks, 0x90, false));
        ASSERT_EQ(WEF1Device->GetScannedKind(), wefkind::BAT);
    }

    line->clearLog();
    form->UnitNoBox->setValue(IOAddress);
    panel->ControlButton1->click();
    EXPECT_TRUE(dialogs.boxes().empty()) << boxText();
    EXPECT_EQ(panel->RadioGroup5->ItemIndex(), 1);
    int sent = 0;
    // Only frames to the IO address count, and each of them must carry 0x90.
    for (const TildeSim::Request& r : line->requests()) {
        if (r.adr != IOAddress) continue;
        ++sent;
        EXPECT_EQ(r.cid1, 0x90) << r.raw;
    }
    // At least the panel's scan and its read.
    EXPECT_GE(sent, 2) << "the scan and the read";
    ASSERT_NE(board(), nullptr);
    EXPECT_EQ(board()->GetKind(), wefkind::IO);
    EXPECT_EQ(board()->GetCid1(), 0x90);
    EXPECT_EQ(CommBusy, 0);
}

// Builds a block with the channels fixed at 2, 3 and 4, which the read checks against each case's
// spin boxes.
ShiftConfig shiftOf(std::uint8_t mode, std::uint8_t time, std::uint8_t pulse, float t, float a1, float a2) {
    ShiftConfig s;
    s.mode = mode;
    s.shiftTime = time;
    s.pulseTime = pulse;
    s.temperatureChannel = 2;
    s.air1CurrentChannel = 3;
    s.air2CurrentChannel = 4;
    s.temperatureLimit = t;
    s.air1Current = a1;
    s.air2Current = a2;
    return s;
}

TEST_F(WefIoPanel, SwitchingReadShowsTheBlock) {
    zebtest::FastSleep fast(10);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        ShiftConfig block;
        int mode;
        bool pulse;
        std::vector<std::string> texts;
    } cases[] = {
        {"automatic, pulse", shiftOf(1, 6, 5, 30.0f, 12.5f, 0.0f), 1, true, {"30.000", "12.500", "0.000"}},
        {"a NaN", shiftOf(3, 0, 0, 30.0f, nan, 1.0f), 3, false, {"ERROR", "ERROR", "ERROR"}},
        {"mode without an item", shiftOf(9, 1, 7, -1.5f, 2.0f, 3.0f), -1, true, {"-1.500", "2.000", "3.000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        // Writes the block's bytes into the board's switching record.
        boards->edit(IOAddress, [&](WEFBoardSim::Board& b) { c.block.ToBytes(b.shift.data()); });
        panel->IOAirConRead->click();
        ASSERT_TRUE(dialogs.boxes().empty()) << boxText();
        EXPECT_EQ(panel->AirShifState->ItemIndex(), c.mode);
        EXPECT_EQ(panel->AirShiftTime->value(), c.block.shiftTime);
        // The pulse spin's minimum is 1, so a pulse of 0 is not compared.
        if (c.block.pulseTime != 0) {
            EXPECT_EQ(panel->AirPaulsTime->value(), c.block.pulseTime);
        }
        EXPECT_EQ(panel->RadioButton2->isChecked(), c.pulse);
        EXPECT_EQ(panel->RadioButton1->isChecked(), !c.pulse);
        EXPECT_EQ(panel->TempratureChannel->value(), 2);
        EXPECT_EQ(panel->Air1CurrentChannel->value(), 3);
        EXPECT_EQ(panel->Air2CurrentChannel->value(), 4);
        EXPECT_EQ(panel->TemperatureLimit->text().toStdString(), c.texts[0]);
        EXPECT_EQ(panel->Air1Current->text().toStdString(), c.texts[1]);
        EXPECT_EQ(panel->Air2Current->text().toStdString(), c.texts[2]);
    }
    EXPECT_EQ(panel->AirShifState->Items()[1].toStdString(), "自动切换模式");
    // A short block: the board's error, the controls as they were.
    dialogs.clear();
    // The next 0xE9 answer is cut to 10 INFO bytes. The error box comes, and the fields keep the
    // last case's values, such as "3.000".
    boards->cutInfo(0xE9, 10);
    panel->IOAirConRead->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(boxText(), "读取IO板空调自动切换配置时出错\r" + board()->GetErrorText());
    EXPECT_EQ(panel->Air2Current->text().toStdString(), "3.000");
}

TEST_F(WefIoPanel, SwitchingWriteLevelStartLenientNumbersAndThePortClosed) {
    zebtest::FastSleep fast(10);
    // The level radio is checked, so the pulse spin's 5 must not be sent.
    panel->AirShifState->SetItemIndex(1);
    panel->RadioButton1->setChecked(true);
    panel->AirPaulsTime->setValue(5);
    panel->AirShiftTime->setValue(6);
    panel->TempratureChannel->setValue(2);
    panel->TemperatureLimit->setText("30");
    panel->Air1Current->setText("12.5");
    // Unparsable text is sent as 0.0, not refused.
    panel->Air2Current->setText("abc");
    panel->IOAirConWrite->click();
    const auto frames = requests(0xE8);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].raw.substr(9, 4), "A024");
    // Unlike the relation and control buttons, the switching write sends no scan first.
    EXPECT_EQ(requests(0xE3).size(), 0u) << "no scan";
    const ShiftConfig sent = ShiftConfig::FromBytes(frames[0].info.data());
    EXPECT_EQ(sent.mode, 1);
    EXPECT_EQ(sent.shiftTime, 6);
    EXPECT_EQ(sent.pulseTime, 0) << "level start";
    EXPECT_EQ(sent.temperatureChannel, 2);
    EXPECT_EQ(sent.temperatureLimit, 30.0f);
    EXPECT_EQ(sent.air1Current, 12.5f);
    EXPECT_EQ(sent.air2Current, 0.0f);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "设置成功");
    EXPECT_EQ(dialogs.boxes()[0].caption, "设置成功");
    EXPECT_EQ(CommBusy, 0);
    // The write closes the port afterwards.
    EXPECT_TRUE(pty.waitPortClosed(5s));

    // Pulse start sends the pulse.
    line->clearLog();
    // With the pulse radio checked, the spin's 5 goes out.
    panel->RadioButton2->setChecked(true);
    panel->IOAirConWrite->click();
    ASSERT_EQ(requests(0xE8).size(), 1u);
    EXPECT_EQ(ShiftConfig::FromBytes(requests(0xE8)[0].info.data()).pulseTime, 5);

    // A refusal: the collector's error text.
    dialogs.clear();
    // The board answers 0xE8 with return code 0x04; the box starts with the prefix and then the
    // error text.
    boards->refuse(0xE8, 0x04);
    panel->IOAirConWrite->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(boxText().rfind("设置空调自动切换配置时出错\r", 0), 0u) << boxText();
    EXPECT_EQ(CommBusy, 0);
}

// A number beyond the single in any of the three fields is refused before
// anything is sent, naming the field; the largest singles go out as typed.
TEST_F(WefIoPanel, SwitchingWriteRefusesNumbersBeyondTheSingle) {
    zebtest::FastSleep fast(10);
    panel->AirShifState->SetItemIndex(1);
    QLineEdit* fields[] = {panel->TemperatureLimit, panel->Air1Current, panel->Air2Current};
    const char* names[] = {"温度上限", "空调1最小电流值", "空调2最小电流值"};
    for (int i = 0; i < 3; ++i)
        for (const char* bad : {"1e40", "-1e40"}) {
            SCOPED_TRACE(std::string(names[i]) + " " + bad);
            // The other two fields hold the largest single, so only the bad field can trigger the
            // refusal, whose text must name it.
            for (QLineEdit* f : fields)
                f->setText("3.4028234e38");
            fields[i]->setText(bad);
            line->clearLog();
            dialogs.clear();
            panel->IOAirConWrite->click();
            EXPECT_TRUE(requests(0xE8).empty()) << "nothing sent";
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_NE(boxText().find(names[i]), std::string::npos) << boxText();
            EXPECT_EQ(CommBusy, 0);
        }
    // The largest negative single is not beyond the range, and it goes out exactly.
    for (QLineEdit* f : fields)
        f->setText("-3.4028234e38");
    line->clearLog();
    panel->IOAirConWrite->click();
    ASSERT_EQ(requests(0xE8).size(), 1u);
    const ShiftConfig sent = ShiftConfig::FromBytes(requests(0xE8)[0].info.data());
    EXPECT_EQ(sent.temperatureLimit, -std::numeric_limits<float>::max());
    EXPECT_EQ(sent.air2Current, -std::numeric_limits<float>::max());
}

// The write goes out through the SIJ-1 collector's object with the unit's
// VER; the collector's own VER is back afterwards, so its next command is not
// refused for a VER it never had.
TEST_F(WefIoPanel, SwitchingWriteLeavesTheCollectorsOwnVer) {
    zebtest::FastSleep fast(10);
    // WEF1's VER must be nonzero, and the collector's is set to 0, so the two are told apart on
    // the wire.
    ASSERT_NE(WEF1Device->GetVer(), 0);
    VOT13Device->SetVer(0);
    panel->AirShifState->SetItemIndex(1);
    panel->IOAirConWrite->click();
    const auto frames = requests(0xE8);
    ASSERT_EQ(frames.size(), 1u);
    char ver[3];
    // Two hex digits plus the terminator fit the three-byte buffer.
    std::snprintf(ver, sizeof ver, "%02X", WEF1Device->GetVer());
    EXPECT_EQ(frames[0].raw.substr(1, 2), ver) << "the unit's VER on the wire";
    EXPECT_EQ(VOT13Device->GetVer(), 0) << "the collector's own VER afterwards";
}

TEST_F(WefIoPanel, SwitchingWriteRefusalsSendNothing) {
    struct Case {
        const char* what;
        int address;
        int mode;
        bool busy;
        const char* box; // null: none
    } cases[] = {
        // The object refuses the address: said, as every command's init error.
        {"address 300", 300, 1, false, "初始化出错:\r设备地址错"},
        {"no mode", 3, -1, false, WEFIOPageControl::NoShiftModeText},
        {"busy", 3, 1, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        line->clearLog();
        form->UnitNoBox->setValue(c.address);
        panel->AirShifState->SetItemIndex(c.mode);
        CommBusy = c.busy ? 1 : 0;
        panel->IOAirConWrite->click();
        // A busy click leaves CommBusy as it found it; it is zeroed for the next case.
        EXPECT_EQ(CommBusy, c.busy ? 1 : 0);
        CommBusy = 0;
        if (c.box) {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(boxText(), c.box);
        } else {
            EXPECT_TRUE(dialogs.boxes().empty()) << boxText();
        }
        EXPECT_TRUE(pty.waitPortClosed(5s));
        // In every case, not one byte reached the line.
        EXPECT_TRUE(line->received().empty());
    }
}

TEST_F(WefIoPanel, SwitchingWriteOverADialledLineKeepsTheLine) {
    // The TildeSim is stopped so the ModemSim alone serves the pty's device end.
    line->stop();
    ModemSim modem(pty.deviceFd());
    // The probe reports carrier (RLSD) once the modem has caught up, so the dialled line counts as
    // connected.
    SetModemLineProbe(
        [&](win::HANDLE, win::DWORD s) { return modem.carrierOnceCaughtUp() ? s | win::MS_RLSD_ON : s; });
    zebtest::FastSleep fast(10);
    // The test opens and dials the port itself and hands the handle to the form as a modem link.
    // The panel must use this handle rather than open or close its own.
    const win::HANDLE held = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    ASSERT_NE(held, win::INVALID_HANDLE_VALUE);
    ASSERT_EQ(ModemDial(held, "123", 1), 0);
    form->CommHandle = held;
    form->ModemLinked = true;
    // The board behind the line answers the block write once its CR came.
    std::string pending;
    // Bytes are collected until a CR. Each complete frame gets one empty answer with return code
    // 0x00, and an empty return sends nothing yet.
    modem.setDataHandler([&pending](const std::string& bytes) {
        pending += bytes;
        if (pending.find('\r') == std::string::npos) return std::string();
        pending.clear();
        return TildeSim::Frame(0x20, IOAddress, 0x90, 0x00, "");
    });
    modem.clearRecord();
    panel->AirShifState->SetItemIndex(2);
    panel->IOAirConWrite->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(boxText(), "设置成功");
    EXPECT_NE(modem.received().find("E8"), std::string::npos);
    // The port is still open and the form's handle is unchanged, so the write kept the dialled
    // line.
    EXPECT_TRUE(pty.portOpen());
    EXPECT_EQ(form->CommHandle, held) << "the held line is still the channel";
    EXPECT_EQ(CommBusy, 0);
    // The link is undone before TearDown: unlinked, closed, the handle cleared, and the probe
    // removed.
    form->ModemLinked = false;
    CommCloseHandle(held);
    form->CommHandle = win::INVALID_HANDLE_VALUE;
    SetModemLineProbe(nullptr);
}

TEST_F(WefIoPanel, WhileBusyNoBoardButtonSendsAByte) {
    // CommBusy is 1 for every click and put back before the checks.
    zebtest::ScopedGlobal busy(CommBusy, 1);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             panel->Button1, panel->Button2, panel->ControlButton1, panel->ControlButton2,
             panel->IOAirConRead, panel->IOAirConWrite})
        b->click();
    busy.Restore();
    EXPECT_TRUE(dialogs.boxes().empty());
    // No box and no byte from any of the six buttons.
    EXPECT_TRUE(line->received().empty());
}

} // namespace
