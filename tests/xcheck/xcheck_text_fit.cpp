#include "xcheck/xcheck_text_fit.h"

#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "devices/WEFBoard.h"
#include "pages/KEJ1Page.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1CfgSet3.h"
#include "pages/WEFPage.h"
#include "support/ColumnCaptions.h"
#include "support/WidgetInput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace xcheck {

namespace {

QString where(const QWidget* w) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// The room a header section gives its text: the section less the style's
// margins on both sides.
int titleRoom(const QHeaderView* header, int section) {
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    return section - 2 * margin;
}

void checkGrid(const TStringGrid* grid, QStringList& problems) {
    const QHeaderView* hh = grid->Table()->horizontalHeader();
    const QFontMetrics fm = hh->fontMetrics();
    auto check = [&](int c, int r, const QString& text, int room) {
        if (text.trimmed().isEmpty()) return;
        const int need = fm.horizontalAdvance(text);
        if (need > room)
            problems << where(grid) + QStringLiteral(" cell (%1, %2) \"%3\" needs %4 px, has %5")
                                          .arg(c)
                                          .arg(r)
                                          .arg(text)
                                          .arg(need)
                                          .arg(room);
    };
    if (grid->FixedCols() > 0) {
        const int room = titleRoom(hh, grid->ColWidth(0));
        for (int r = 0; r < grid->RowCount(); ++r) // the corner title too
            check(0, r, grid->Cell(0, r), room);
    }
    if (grid->FixedRows() > 0)
        for (int c = grid->FixedCols(); c < grid->ColCount(); ++c)
            check(c, 0, grid->Cell(c, 0), titleRoom(hh, grid->ColWidth(c)));
}

// The column titles of a list (a report-style list view).
void checkList(const QTreeWidget* list, QStringList& problems) {
    const QHeaderView* header = list->header();
    if (header->isHidden()) return;
    const QFontMetrics fm = header->fontMetrics();
    for (int c = 0; c < list->columnCount(); ++c) {
        if (header->isSectionHidden(c)) continue;
        const QString text = list->headerItem()->text(c);
        if (text.trimmed().isEmpty()) continue;
        const int need = fm.horizontalAdvance(text), room = titleRoom(header, header->sectionSize(c));
        if (need > room)
            problems << where(list) + QStringLiteral(" column %1 \"%2\" needs %3 px, has %4")
                                          .arg(c)
                                          .arg(text)
                                          .arg(need)
                                          .arg(room);
    }
}

void checkLabel(const QLabel* l, QStringList& problems) {
    if (l->minimumWidth() != l->maximumWidth()) return; // only labels given a width
    const QString text = l->text();
    if (text.trimmed().isEmpty() || l->textFormat() == Qt::RichText) return;
    const QRect room = l->contentsRect();
    const QFontMetrics fm = l->fontMetrics();
    if (!l->wordWrap()) {
        const int need = fm.horizontalAdvance(text);
        if (need > room.width())
            problems
                << where(l) +
                       QStringLiteral(" \"%1\" needs %2 px, has %3").arg(text).arg(need).arg(room.width());
        return;
    }
    const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, text);
    if (need.width() > room.width() || need.height() > room.height())
        problems << where(l) + QStringLiteral(" \"%1\" wrapped needs %2x%3, has %4x%5")
                                   .arg(text)
                                   .arg(need.width())
                                   .arg(need.height())
                                   .arg(room.width())
                                   .arg(room.height());
}

} // namespace

QStringList clippedTexts(QWidget* window) {
    QStringList problems;
    for (const TStringGrid* g : window->findChildren<TStringGrid*>())
        if (g->isVisible() && g->window() == window) checkGrid(g, problems);
    for (const QLabel* l : window->findChildren<QLabel*>())
        if (l->isVisible() && l->window() == window) checkLabel(l, problems);
    for (const QTreeWidget* t : window->findChildren<QTreeWidget*>())
        if (t->isVisible() && t->window() == window) checkList(t, problems);
    return problems;
}

} // namespace xcheck

// ---- the checks of the windows the engineer found faults in -----------------------------------

namespace {

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A picture of the window for a person to look at, when XCHECK_SHOTS names a folder.
void shoot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("XCHECK_SHOTS");
    if (!dir.isEmpty()) w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Shows a hidden page tab for the length of a check.
class ShownPage {
public:
    explicit ShownPage(const char* sheet) : tabs_(MainForm->PageControl1) {
        page_ = MainForm->Page(QString::fromLatin1(sheet));
        index_ = tabs_->indexOf(page_);
        wasVisible_ = tabs_->isTabVisible(index_);
        tabs_->setTabVisible(index_, true);
        MainForm->show();
        MainForm->ShowPage(QString::fromLatin1(sheet));
        settle(300);
    }
    ~ShownPage() {
        tabs_->setTabVisible(index_, wasVisible_);
        MainForm->ShowPage(QStringLiteral("TabSheet1"));
    }
    QWidget* page() const { return page_; }

private:
    QTabWidget* tabs_;
    QWidget* page_ = nullptr;
    int index_ = -1;
    bool wasVisible_ = false;
};

} // namespace

namespace xcheck {

void ExpectTextFits(QWidget* window) {
    const QStringList problems = clippedTexts(window);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

} // namespace xcheck

// The WEF type drop-down under a real window system: a click on the type
// cell brings it, a click on its arrow opens the list, a click on an entry
// chooses; the next arrow key moves the grid, and the port box keeps its port.
TEST(XcheckText, WefDropDownGivesTheFocusBackToItsGrid) {
    ShownPage shown("TabSheetWEF");
    auto* page = qobject_cast<TWEFPage*>(shown.page());
    ASSERT_NE(page, nullptr);
    MainForm->activateWindow();
    settle(200);
    page->WEFBoardType->SetItemIndex(wefkind::AI);
    TStringGrid* grid = page->WEF_AnalogGrid;
    const QString port = MainForm->CommPortBox->currentText();
    grid->SetSelection({2, 1, 2, 1});
    zebtest::ClickCell(grid, 1, 2);
    QComboBox* box = page->ExtraTypeBox();
    ASSERT_TRUE(box->isVisible());
    zebtest::Click(box, zebtest::ComboArrow(box));
    // The user's next click comes after a moment, not as the second half
    // of a double click.
    settle(QApplication::doubleClickInterval() + 200);
    ASSERT_TRUE(box->view()->isVisible());
    shoot(MainForm, QStringLiteral("wef-dropdown"));
    ASSERT_TRUE(zebtest::ClickListEntry(box, 2));
    settle(200);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(grid->Cell(1, 2), QString::fromUtf8("直流电流量"));
    ASSERT_EQ(QApplication::focusWidget(), grid->Table());
    zebtest::Key(QApplication::focusWidget(), Qt::Key_Down);
    settle(100);
    EXPECT_EQ(grid->Row(), 3);
    EXPECT_EQ(MainForm->CommPortBox->currentText(), port);
    grid->CloseCellList();
}

// Every caption over its column and every column in view, in both windows
// with a relay map, at the size each window is shown with.
TEST(XcheckText, RelayMapCaptionsStandOverTheirColumns) {
    {
        SCOPED_TRACE("VOT-1 parameter window 2.0");
        TVOT1CfgSet2Form* w = VOT1CfgSet2Form;
        w->show();
        w->PageControl1->setCurrentWidget(w->StringGrid2->parentWidget());
        settle(300);
        QList<QWidget*> captions;
        for (int i = 11; i <= 29; ++i)
            captions << w->findChild<QWidget*>(QStringLiteral("Label%1").arg(i));
        ASSERT_FALSE(captions.contains(nullptr));
        const QStringList off = zebtest::CaptionsOffTheirColumns(w->StringGrid2, captions);
        EXPECT_TRUE(off.isEmpty()) << off.join('\n').toStdString();
        xcheck::ExpectTextFits(w);
        shoot(w, QStringLiteral("vot1-v2-relays"));
        w->hide();
    }
    {
        SCOPED_TRACE("SIJ-1 parameter window");
        TVOT1CfgSet3Form* w = VOT1CfgSet3Form;
        w->show();
        w->PageControl1->setCurrentWidget(w->StringGrid2->parentWidget());
        settle(300);
        QList<QWidget*> captions;
        for (int c = 0; c <= 19; ++c) {
            const QString text = c < 19 ? QString::asprintf("%02d", c) : QString::fromUtf8("动作关系");
            for (QLabel* l : w->StringGrid2->parentWidget()->findChildren<QLabel*>())
                if (l->text() == text) captions << l;
        }
        ASSERT_EQ(captions.size(), 20);
        const QStringList off = zebtest::CaptionsOffTheirColumns(w->StringGrid2, captions);
        EXPECT_TRUE(off.isEmpty()) << off.join('\n').toStdString();
        xcheck::ExpectTextFits(w);
        shoot(w, QStringLiteral("sij1-relays"));
        w->hide();
    }
}

// KEJ-1 with the cell chart shown beside the tool bar: the clock and the
// threshold edits still show a whole clock and a whole threshold.
TEST(XcheckText, KejChartLeavesTheEditsTheirWidth) {
    ShownPage shown("TabSheet3");
    auto* page = qobject_cast<TKEJ1Page*>(shown.page());
    ASSERT_NE(page, nullptr);
    const int width = MainForm->width();
    page->KEJ1BAR->click();
    settle(300);
    ASSERT_TRUE(page->DrawGrid1->isVisible());
    // The chart takes the room beside the tool bar that is there: the
    // window is no wider for it.
    EXPECT_EQ(MainForm->width(), width) << "with the chart";
    EXPECT_GT(page->DrawGrid1->width(), 0);
    page->KEJTIME->setText(QStringLiteral("03-11-07 09:41:12"));
    page->BoostChargeValue->setText(QStringLiteral("2.34999990463257"));
    for (QLineEdit* e : {page->KEJTIME, page->BoostChargeValue}) {
        const QMargins m = e->textMargins();
        const int room = e->contentsRect().width() - m.left() - m.right() - 4;
        EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()), room) << e->objectName().toStdString();
    }
    shoot(MainForm, QStringLiteral("kej1-chart"));
    page->KEJ1BAR->click();
    settle(300);
    EXPECT_FALSE(page->DrawGrid1->isVisible());
    EXPECT_EQ(MainForm->width(), width) << "after the chart";
}
