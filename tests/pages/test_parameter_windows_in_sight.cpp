// The three collector parameter windows offscreen, at the size each opens
// with: every control and every cell of their grids in sight on every tab.
// The version 1.0 window squeezed back to a grid that scrolls, at its stored
// 465 x 400, loses its last limit rows, and the check says which.
#include "app/StringGrid.h"
#include "pages/VOT1CfgSet1.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1CfgSet3.h"
#include "support/ControlsInSight.h"
#include "support/QtApp.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

void showSettled(QWidget* w) {
    w->show();
    waitUntil([w] { return w->isVisible(); });
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct Window {
    const char* name;
    std::function<QWidget*()> make;
};

void PrintTo(const Window& w, std::ostream* os) {
    *os << w.name;
}

class ParameterWindowInSight : public ::testing::TestWithParam<Window> {
protected:
    void SetUp() override { ensureQtApp(); }
};

TEST_P(ParameterWindowInSight, EveryControlAndCellOnEveryTab) {
    std::unique_ptr<QWidget> w(GetParam().make());
    showSettled(w.get());
    const QStringList faults = zebtest::ControlsOutOfSightOnEveryTab(w.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, ParameterWindowInSight,
                         ::testing::Values(Window{"Vot1Version1", [] { return new TVOT1CfgSet1Form; }},
                                           Window{"Vot1Version2", [] { return new TVOT1CfgSet2Form; }},
                                           Window{"Sij1", [] { return new TVOT1CfgSet3Form; }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterWindowSqueezed, Vot1Version1LosesItsLastLimitRowsAtTheOldFixedSize) {
    ensureQtApp();
    TVOT1CfgSet1Form w;
    showSettled(&w);
    EXPECT_GE(w.width(), 465);
    EXPECT_GE(w.height(), 400);
    ASSERT_TRUE(zebtest::ControlsOutOfSight(&w).isEmpty());

    w.StringGrid1->SetShowAllCells(false);
    w.setMinimumSize(0, 0);
    w.resize(465, 400);
    showSettled(&w);
    const QStringList faults = zebtest::ControlsOutOfSight(&w);
    EXPECT_FALSE(faults.filter("\"StringGrid1\": row 5 (").isEmpty()) << faults.join('\n').toStdString();
}

} // namespace
