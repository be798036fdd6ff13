// The window check that every control is in sight, tried on windows built to
// fail it: a field past the window's edge, a field under a panel stacked over
// it, a grid whose last rows fall below its viewport, and the same windows
// made large enough, where it must pass. A scroll area's content counts as in
// sight wherever the user can scroll to it.
#include "app/StringGrid.h"

#include "support/ControlsInSight.h"
#include "support/QtApp.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

namespace {

using zebtest::ControlsOutOfSight;
using zebtest::ControlsOutOfSightOnEveryTab;

std::string text(const QStringList& faults) {
    return faults.join('\n').toStdString();
}

bool mentions(const QStringList& faults, const QString& what) {
    return !faults.filter(what).isEmpty();
}

class ControlsInSight : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        window = std::make_unique<QWidget>();
    }
    void showWindow() {
        window->show();
        waitUntil([this] { return window->isVisible(); });
        QCoreApplication::processEvents();
    }
    std::unique_ptr<QWidget> window;
};

// A field placed by position in a 200 x 100 window.
struct Placement {
    const char* what;
    QRect field;
    bool inSight;
};

class FieldPlacement : public ControlsInSight, public ::testing::WithParamInterface<Placement> {};

TEST_P(FieldPlacement, WholeRectangleInsideTheClientArea) {
    window->setFixedSize(200, 100);
    auto* edit = new QLineEdit(window.get());
    edit->setObjectName("Field");
    edit->setGeometry(GetParam().field);
    showWindow();
    const QStringList faults = ControlsOutOfSight(window.get());
    EXPECT_EQ(faults.isEmpty(), GetParam().inSight) << text(faults);
    if (!GetParam().inSight) {
        EXPECT_TRUE(mentions(faults, "\"Field\" is cut by the window")) << text(faults);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldPlacement,
                         ::testing::Values(Placement{"inside", {10, 10, 100, 22}, true},
                                           Placement{"touching the edges", {0, 0, 200, 100}, true},
                                           Placement{"past the right edge", {150, 10, 100, 22}, false},
                                           Placement{"one pixel past the bottom", {10, 79, 100, 22}, false},
                                           Placement{"left of the window", {-5, 10, 100, 22}, false}),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A field inside a group box that is itself cut by the window is out of sight
// even though it lies inside its own parent.
TEST_F(ControlsInSight, FieldInsideAContainerThatTheWindowCuts) {
    window->setFixedSize(200, 100);
    auto* box = new QGroupBox(window.get());
    box->setGeometry(0, 50, 200, 100);
    auto* edit = new QLineEdit(box);
    edit->setObjectName("Field");
    edit->setGeometry(10, 60, 100, 22);
    showWindow();
    EXPECT_TRUE(mentions(ControlsOutOfSight(window.get()), "\"Field\" is cut by the window"))
        << text(ControlsOutOfSight(window.get()));
}

TEST_F(ControlsInSight, FieldUnderAPanelStackedAboveIt) {
    window->setFixedSize(300, 200);
    auto* edit = new QLineEdit(window.get());
    edit->setObjectName("Field");
    edit->setGeometry(10, 10, 100, 22);
    auto* panel = new QGroupBox(window.get());
    panel->setObjectName("Panel");
    panel->setGeometry(50, 20, 200, 100);
    showWindow();
    QStringList faults = ControlsOutOfSight(window.get());
    EXPECT_TRUE(mentions(faults, "\"Field\" is covered by QGroupBox \"Panel\"")) << text(faults);

    // Moved clear of the panel, or the panel put beneath it: in sight.
    edit->move(10, 150);
    EXPECT_TRUE(ControlsOutOfSight(window.get()).isEmpty()) << text(ControlsOutOfSight(window.get()));
    edit->move(10, 10);
    panel->lower();
    EXPECT_FALSE(mentions(ControlsOutOfSight(window.get()), "\"Field\" is covered"));
}

TEST_F(ControlsInSight, ScrollAreaContentCountsWhereTheUserCanScrollToIt) {
    window->setFixedSize(200, 200);
    auto* area = new QScrollArea(window.get());
    area->setGeometry(0, 0, 150, 150);
    auto* content = new QWidget;
    content->resize(400, 400);
    auto* far = new QLineEdit(content);
    far->setObjectName("FarField");
    far->setGeometry(300, 350, 80, 22);
    area->setWidget(content);
    showWindow();
    QStringList faults = ControlsOutOfSight(window.get());
    EXPECT_TRUE(faults.isEmpty()) << text(faults);

    far->move(350, 350); // beyond the content itself: no scrolling reaches it
    faults = ControlsOutOfSight(window.get());
    EXPECT_TRUE(mentions(faults, "\"FarField\" is cut by")) << text(faults);
}

// A grid of five data rows of 18 pixels: a window too short for all of them
// is caught with the rows that fall out of sight; tall enough, it passes.
TEST_F(ControlsInSight, GridRowsAndColumnsInsideItsViewport) {
    auto* layout = new QVBoxLayout(window.get());
    auto* grid = new TStringGrid(3, 6, window.get());
    grid->setObjectName("LimitGrid");
    grid->SetDefaultRowHeight(18);
    grid->SetColWidth(0, 112);
    grid->SetColWidth(1, 73);
    grid->SetColWidth(2, 71);
    layout->addWidget(grid);
    window->resize(400, 90);
    showWindow();
    QStringList faults = ControlsOutOfSight(window.get());
    EXPECT_TRUE(mentions(faults, "row 5 (")) << text(faults);

    window->resize(180, 300); // tall enough, too narrow for the last column
    QCoreApplication::processEvents();
    faults = ControlsOutOfSight(window.get());
    EXPECT_FALSE(mentions(faults, "row ")) << text(faults);
    EXPECT_TRUE(mentions(faults, "column 2 (")) << text(faults);

    window->resize(400, 300);
    QCoreApplication::processEvents();
    faults = ControlsOutOfSight(window.get());
    EXPECT_TRUE(faults.isEmpty()) << text(faults);
}

// A grid that asks for room for all its cells keeps them in sight in a
// window at its least size, also after it gains rows and a column widens.
TEST_F(ControlsInSight, GridThatShowsAllCellsKeepsThemInSightAtTheLeastWindowSize) {
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel("limits", window.get()));
    auto* grid = new TStringGrid(3, 6, window.get());
    grid->setObjectName("LimitGrid");
    grid->SetDefaultRowHeight(18);
    grid->SetColWidth(0, 112);
    grid->SetColWidth(1, 73);
    grid->SetColWidth(2, 71);
    grid->SetShowAllCells(true);
    layout->addWidget(grid);
    showWindow();
    window->resize(10, 10); // held at the least size the layout allows
    QCoreApplication::processEvents();
    QStringList faults = ControlsOutOfSight(window.get());
    EXPECT_TRUE(faults.isEmpty()) << text(faults);

    grid->SetRowCount(12);
    grid->SetColWidth(2, 150);
    QCoreApplication::processEvents();
    window->resize(10, 10);
    QCoreApplication::processEvents();
    faults = ControlsOutOfSight(window.get());
    EXPECT_TRUE(faults.isEmpty()) << text(faults);
    EXPECT_GE(grid->CellRect(2, 11).bottom(), 11 * 18) << "the twelfth row is drawn below the others";
}

// A list of records scrolls its rows by nature, but its columns must fit.
TEST_F(ControlsInSight, ListRowsScrollButItsColumnsFit) {
    auto* layout = new QVBoxLayout(window.get());
    auto* list = new QTreeWidget(window.get());
    list->setObjectName("Records");
    list->setHeaderLabels({"time", "value"});
    list->setColumnWidth(0, 150);
    list->header()->setStretchLastSection(false);
    list->setColumnWidth(1, 100);
    for (int i = 0; i < 90; ++i)
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::number(i), QString::number(i)}));
    layout->addWidget(list);
    window->resize(320, 120);
    showWindow();
    QStringList faults = ControlsOutOfSight(window.get());
    EXPECT_TRUE(faults.isEmpty()) << text(faults);

    list->setColumnWidth(1, 300);
    faults = ControlsOutOfSight(window.get());
    EXPECT_TRUE(mentions(faults, "\"Records\": column 1 (")) << text(faults);
}

// Each page of a tab widget is looked at in turn: a field cut on the second
// page is found and named with its tab, and the first page is shown again.
TEST_F(ControlsInSight, EveryTabIsLookedAt) {
    window->setFixedSize(300, 200);
    auto* tabs = new QTabWidget(window.get());
    tabs->setGeometry(0, 0, 300, 200);
    tabs->addTab(new QWidget, "first");
    auto* second = new QWidget;
    auto* edit = new QLineEdit(second);
    edit->setObjectName("Field");
    edit->setGeometry(250, 10, 100, 22);
    tabs->addTab(second, "second");
    showWindow();
    EXPECT_TRUE(ControlsOutOfSight(window.get()).isEmpty());
    const QStringList faults = ControlsOutOfSightOnEveryTab(window.get());
    EXPECT_TRUE(mentions(faults, " / second: QLineEdit \"Field\" is cut")) << text(faults);
    EXPECT_EQ(tabs->currentIndex(), 0);
}

} // namespace
