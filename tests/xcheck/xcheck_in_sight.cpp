// The VOT-1 version 1.0 parameter window under a real X server: every limit
// row and column lies inside the window at the size it opens with, and the
// in-sight check catches the same window squeezed back to a grid that
// scrolls. With ZEB_XCHECK_SHOTS set to a folder, every tool window (each of
// its tabs) is also saved there as a PNG, with its size, for a person to look
// at.
#include "app/DllTAbout.h"
#include "app/DllTerminal.h"
#include "app/PortSet.h"
#include "app/StringGrid.h"
#include "comm/Commview1.h"
#include "devices/VOT1.h"
#include "pages/HisData.h"
#include "pages/JOQEquipForm.h"
#include "pages/VOT1CfgSet1.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1CfgSet3.h"
#include "support/ControlsInSight.h"
#include "support/QtApp.h"
#include "support/WidgetInput.h"

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTableWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Shown, exposed, and its layout settled (a font's real metrics can ask for
// a pixel more once the window is shown).
bool showExposed(QWidget* w) {
    w->show();
    w->raise();
    if (!waitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); },
                   std::chrono::seconds(5)))
        return false;
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return true;
}

// The user types text, key by key, into the grid's current cell, then Enter.
void typeInto(TStringGrid* grid, const QString& text) {
    auto editor = [grid]() -> QLineEdit* {
        for (QLineEdit* e : grid->Table()->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    };
    for (QChar ch : text) {
        QWidget* target = editor() ? static_cast<QWidget*>(editor()) : grid->Table();
        const int key = ch == '.' ? Qt::Key_Period : Qt::Key_0 + (ch.unicode() - '0');
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &press);
    }
    if (QLineEdit* e = editor()) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(e, &enter);
    }
    QCoreApplication::processEvents();
}

// The rectangle of cell (c, r) in the window's coordinates.
QRect cellInWindow(const TStringGrid* grid, int c, int r) {
    const QRect cell = grid->CellRect(c, r);
    return {grid->mapTo(grid->window(), cell.topLeft()), cell.size()};
}

TEST(XcheckInSight, Vot1WindowShowsEveryLimitRowAndColumn) {
    TVOT1CfgSet1Form* w = VOT1CfgSet1Form;
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(showExposed(w));
    TStringGrid* grid = w->StringGrid1;
    ASSERT_EQ(grid->ColCount(), 3);
    ASSERT_EQ(grid->RowCount(), 6); // the title row and the five limits
    const QRect viewport(grid->Table()->viewport()->mapTo(w, QPoint(0, 0)),
                         grid->Table()->viewport()->size());
    for (int r = 0; r < grid->RowCount(); ++r)
        for (int c = 0; c < grid->ColCount(); ++c) {
            const QRect cell = cellInWindow(grid, c, r);
            SCOPED_TRACE(testing::Message() << "cell " << c << "," << r);
            EXPECT_FALSE(cell.isEmpty());
            EXPECT_TRUE(w->rect().contains(cell));
            if (r >= 1 && c >= 1) {
                EXPECT_TRUE(viewport.contains(cell));
            }
        }
    // The stored size is kept where the font needs no more.
    EXPECT_GE(w->width(), 465);
    EXPECT_GE(w->height(), 400);
    const QStringList faults = zebtest::ControlsOutOfSight(w);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();

    // The last limit takes a click and the user's typing like the first.
    ASSERT_NE(VOT1Device, nullptr);
    const float kept = VOT1Device->configFloats[11];
    const QPoint last = grid->CellRect(2, 5).center();
    zebtest::GridMouse(grid, QEvent::MouseButtonPress, Qt::LeftButton, last);
    zebtest::GridMouse(grid, QEvent::MouseButtonRelease, Qt::LeftButton, last);
    EXPECT_EQ(grid->Col(), 2);
    EXPECT_EQ(grid->Row(), 5);
    typeInto(grid, QStringLiteral("12.5"));
    EXPECT_FLOAT_EQ(VOT1Device->configFloats[11], 12.5f);
    EXPECT_EQ(grid->Cell(2, 5), QStringLiteral("12.5"));
    VOT1Device->configFloats[11] = kept;
    w->hide();
}

// The same window with its grid free to shrink again, at the stored 465 x
// 400: the check names the limit rows that fall out of sight.
TEST(XcheckInSight, CheckCatchesTheWindowSqueezedBackToItsStoredSize) {
    TVOT1CfgSet1Form* w = VOT1CfgSet1Form;
    ASSERT_NE(w, nullptr);
    const QSize opened = w->size();
    w->StringGrid1->SetShowAllCells(false);
    w->setMinimumSize(0, 0);
    w->resize(465, 400);
    ASSERT_TRUE(showExposed(w));
    waitUntil([w] { return w->size() == QSize(465, 400); }, std::chrono::seconds(2));
    const QStringList faults = zebtest::ControlsOutOfSight(w);
    EXPECT_FALSE(faults.filter("\"StringGrid1\": row 5 ").isEmpty()) << faults.join('\n').toStdString();
    if (const char* dir = std::getenv("ZEB_XCHECK_SHOTS"))
        w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("VOT1CfgSet1-squeezed.png"));
    w->hide();
    w->StringGrid1->SetShowAllCells(true);
    w->resize(opened);
}

// Saves window, and each tab of its outermost tab widget, as PNG files.
void saveShots(QWidget* w, const QString& name, const QDir& dir) {
    ASSERT_TRUE(showExposed(w)) << name.toStdString();
    std::printf("%s opens at %dx%d (frame %dx%d)\n", qPrintable(name), w->width(), w->height(),
                w->frameGeometry().width(), w->frameGeometry().height());
    w->grab().save(dir.filePath(name + ".png"));
    if (auto* tabs = w->findChild<QTabWidget*>()) {
        for (int i = 1; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            w->grab().save(dir.filePath(QStringLiteral("%1-tab%2.png").arg(name).arg(i)));
        }
        tabs->setCurrentIndex(0);
    }
    w->hide();
}

TEST(XcheckInSight, ScreenshotsOfEveryToolWindow) {
    const char* dir = std::getenv("ZEB_XCHECK_SHOTS");
    if (!dir) GTEST_SKIP() << "set ZEB_XCHECK_SHOTS to a folder to save them";
    const QDir out(QString::fromLocal8Bit(dir));
    const std::vector<std::pair<QWidget*, QString>> windows = {{VOT1CfgSet1Form, "VOT1CfgSet1"},
                                                               {VOT1CfgSet2Form, "VOT1CfgSet2"},
                                                               {VOT1CfgSet3Form, "VOT1CfgSet3"},
                                                               {JOQEquipInfoForm, "JOQEquipInfo"},
                                                               {HisDataForm, "HisData"},
                                                               {PortCfgForm, "PortCfg"},
                                                               {About, "About"},
                                                               {CommView, "CommView"}};
    for (const auto& [w, name] : windows) {
        ASSERT_NE(w, nullptr) << name.toStdString();
        saveShots(w, name, out);
    }
}

} // namespace
