// The windows under a real X server, as an engineer sees them. The offscreen
// tests cannot see a window that resizes itself, a control squeezed to a stub
// or pushed out of its window, or a process that keeps a core busy: this
// program shows the main window with every page tab in turn, the terminal,
// the port monitor, the settings dialog and the about box, and checks that
// each keeps its size, that every control that takes input has room to be
// used, and that the process idles.
//
// Run it under an X server (.ci/run starts it with xvfb-run); it refuses any
// other platform, so it can never pass without having looked.
#include "AllPages.h"
#include "app/CheckButton.h"
#include "app/DllTAbout.h"
#include "app/DllTerminal.h"
#include "app/DllTestMain.h"
#include "app/PortSet.h"
#include "app/RadioGroup.h"
#include "app/Startup.h"
#include "comm/Commview1.h"
#include "devices/WEFBoard.h"
#include "drivertest/DllHost.h"
#include "drivertest/DllTestPage.h"
#include "pages/DUVPage.h"
#include "pages/GUXPage.h"
#include "pages/HisData.h"
#include "pages/JOQEquipForm.h"
#include "pages/JOQPage.h"
#include "pages/NYBPage.h"
#include "pages/QDL2Page.h"
#include "pages/VOT1CfgForm.h"
#include "pages/VOT1CfgSet1.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1CfgSet3.h"
#include "pages/VOT1Page.h"
#include "pages/WEFIOPanel.h"
#include "pages/WEFNybPanel.h"
#include "pages/WEFPage.h"
#include "support/ControlsInSight.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/WidgetInput.h"
#include "xcheck/xcheck_text_fit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// How long each window and tab is shown, and what "keeps its size" allows.
constexpr int ShowMs = 1000;
constexpr int TabShowMs = 1000;
constexpr int SubTabShowMs = 300;
constexpr int TerminalShowMs = 5000;
constexpr int SizeSlack = 4;
// Processor time over wall time while the tool only waits.
constexpr double IdleShare = 0.05;
// The least length of a slider that must be set with the mouse.
constexpr int SliderMinLength = 100;

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the event loop for ms, as the program's own loop would (sleeping
// between events); returns the share of a core the process used meanwhile.
double runFor(int ms) {
    const double cpu0 = processSeconds(), wall0 = wallSeconds();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return (processSeconds() - cpu0) / (wallSeconds() - wall0);
}

bool waitExposed(QWidget* w) {
    return waitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); },
                     std::chrono::seconds(5));
}

QString describe(const QWidget* w) {
    return QStringLiteral("%1 \"%2\" %3x%4")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
        .arg(w->width())
        .arg(w->height());
}

// A widget the user types into, picks from, drags or clicks, leaving out the
// inner parts of composite controls (a spin box's edit, a view's scroll bars
// and viewport), which their owner sizes.
bool takesInput(const QWidget* w) {
    if (w->objectName().startsWith(QStringLiteral("qt_"))) return false;
    if (qobject_cast<const QScrollBar*>(w) || qobject_cast<const QHeaderView*>(w)) return false;
    const QWidget* p = w->parentWidget();
    if (p && (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p))) return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QSlider*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w);
}

// Every shown control of the window that takes input and has no room to be
// used: outside its window, smaller than its own least size, a slider too
// short to set with the mouse, a button whose caption does not fit.
QStringList unusableControls(QWidget* window) {
    QStringList problems;
    const QRect inside = window->rect().adjusted(-1, -1, 1, 1);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !takesInput(w) || w->window() != window) continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!inside.contains(r)) problems << describe(w) + QStringLiteral(" lies outside its window");
        // A check box's box alone is about 14 pixels: its own least size.
        const QSize least = w->minimumSizeHint();
        if (w->width() < std::min(16, least.width()) || w->height() < std::min(12, least.height()))
            problems << describe(w) + QStringLiteral(" is a stub");
        if (auto* s = qobject_cast<QSlider*>(w)) {
            const int length = s->orientation() == Qt::Horizontal ? s->width() : s->height();
            if (length < SliderMinLength) problems << describe(w) + QStringLiteral(" is too short to drag");
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            const QString text = b->text().remove('&');
            if (!text.isEmpty() && b->fontMetrics().horizontalAdvance(text) > b->width())
                problems << describe(w) + QStringLiteral(" cuts its caption \"%1\"").arg(text);
        } else {
            if (w->width() < least.width() || w->height() < least.height())
                problems << describe(w) + QStringLiteral(" is under its least size %1x%2")
                                              .arg(least.width())
                                              .arg(least.height());
        }
    }
    return problems;
}

void expectUsable(QWidget* window) {
    const QStringList problems = unusableControls(window);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    xcheck::ExpectTextFits(window);
}

bool sameSize(QSize a, QSize b) {
    return std::abs(a.width() - b.width()) <= SizeSlack && std::abs(a.height() - b.height()) <= SizeSlack;
}

// The program's forms, built as start-up builds them, in a scratch working
// folder, with scripted answers for any box.
class Windows : public ::testing::Environment {
public:
    void SetUp() override {
        ensureQtApp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run under an X server (xvfb-run), not " << QGuiApplication::platformName().toStdString();
        InstallQtTranslations(*QCoreApplication::instance());
        dir = std::make_unique<zebtest::TempDir>();
        cwd = std::make_unique<zebtest::ScopedChdir>(dir->path());
        dialogs = std::make_unique<zebtest::ScriptedDialogs>();
        pty = std::make_unique<zebtest::PtyPair>();
        RegisterAllPages();
        CreateForms();
        MainForm->CommPortBox->setCurrentText(QString::fromStdString(pty->comName()));
    }
    void TearDown() override {
        TerminalShutdown();
        DestroyForms();
        ClearPageRegistrations();
        ClearStartupForms();
        pty.reset();
        dialogs.reset();
        cwd.reset();
        dir.reset();
    }
    std::unique_ptr<zebtest::TempDir> dir;
    std::unique_ptr<zebtest::ScopedChdir> cwd;
    std::unique_ptr<zebtest::ScriptedDialogs> dialogs;
    std::unique_ptr<zebtest::PtyPair> pty;
};

Windows* windows = nullptr;

// Shows a tool window for a while: it must keep the size it was shown with
// and leave every control room.
void showToolWindow(QWidget* w, int ms) {
    w->show();
    w->raise();
    ASSERT_TRUE(waitExposed(w)) << describe(w).toStdString();
    const QSize start = w->size();
    runFor(ms);
    EXPECT_TRUE(sameSize(w->size(), start))
        << describe(w).toStdString() << " was shown " << start.width() << "x" << start.height();
    expectUsable(w);
    const QStringList hidden = zebtest::ControlsOutOfSightOnEveryTab(w);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join('\n').toStdString();
}

// Every tab of every tab widget of the page in turn (the link pages, the
// control tab), each checked for room.
void showEverySubTab(QWidget* page, QWidget* window, QSize windowSize) {
    QList<QTabWidget*> all = page->findChildren<QTabWidget*>();
    if (auto* self = qobject_cast<QTabWidget*>(page)) all.prepend(self);
    for (QTabWidget* tabs : all) {
        if (!tabs->isVisible()) continue;
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i)) continue;
            tabs->setCurrentIndex(i);
            runFor(SubTabShowMs);
            SCOPED_TRACE(tabs->tabText(i).toStdString());
            EXPECT_TRUE(sameSize(window->size(), windowSize)) << describe(window).toStdString();
            expectUsable(window);
        }
        tabs->setCurrentIndex(0);
    }
}

TEST(Xcheck, MainWindowAndEveryPageTab) {
    TMainForm* main = MainForm;
    main->show();
    ASSERT_TRUE(waitExposed(main));
    const QSize start = main->size();
    runFor(ShowMs);
    EXPECT_TRUE(sameSize(main->size(), start)) << describe(main).toStdString();
    expectUsable(main);

    QTabWidget* pages = main->PageControl1;
    ASSERT_GT(pages->count(), 0);
    for (int i = 0; i < pages->count(); ++i) {
        const bool wasVisible = pages->isTabVisible(i);
        pages->setTabVisible(i, true);
        pages->setCurrentIndex(i);
        SCOPED_TRACE(pages->tabText(i).toStdString());
        runFor(TabShowMs);
        EXPECT_TRUE(sameSize(main->size(), start)) << describe(main).toStdString();
        expectUsable(main);
        showEverySubTab(pages->widget(i), main, start);
        pages->setTabVisible(i, wasVisible);
    }
    main->ShowPage(QStringLiteral("TabSheet1"));
    runFor(100);
}

// The WEF page's IO board and E1 module panels, which take the grids' place.
TEST(Xcheck, WefPanelsInPlaceOfTheGrids) {
    TMainForm* main = MainForm;
    main->show();
    ASSERT_TRUE(waitExposed(main));
    auto* page = qobject_cast<TWEFPage*>(main->Page(QStringLiteral("TabSheetWEF")));
    ASSERT_NE(page, nullptr);
    QTabWidget* pages = main->PageControl1;
    const int index = pages->indexOf(page);
    const bool wasVisible = pages->isTabVisible(index);
    pages->setTabVisible(index, true);
    main->ShowPage(QStringLiteral("TabSheetWEF"));
    runFor(TabShowMs);
    const QSize start = main->size();
    {
        SCOPED_TRACE("IO board panel");
        page->WEFBoardType->SetItemIndex(wefkind::IO);
        page->WEFControl->click();
        ASSERT_TRUE(page->IOPageControl->isVisible());
        runFor(TabShowMs);
        showEverySubTab(page->IOPageControl, main, start);
        page->WEFControl->click();
    }
    {
        SCOPED_TRACE("E1 module panel");
        page->WEFBoardType->SetItemIndex(wefkind::NYB);
        ASSERT_TRUE(page->NybPanel->isVisible());
        runFor(TabShowMs);
        expectUsable(main);
        showEverySubTab(page->NybPanel, main, start);
    }
    page->WEFBoardType->SetItemIndex(wefkind::BAT);
    pages->setTabVisible(index, wasVisible);
    main->ShowPage(QStringLiteral("TabSheet1"));
    runFor(100);
}

TEST(Xcheck, TrackBarIsSetWithTheMouse) {
    auto* page = qobject_cast<TDllTestPage*>(MainForm->Page(QStringLiteral("TabSheet1")));
    ASSERT_NE(page, nullptr);
    MainForm->ShowPage(QStringLiteral("TabSheet1"));
    page->LinkTabs->setCurrentIndex(page->LinkTabs->indexOf(page->TrackBar1->parentWidget()));
    ASSERT_TRUE(waitUntil([&] { return page->TrackBar1->isVisible(); }));
    runFor(100);
    EXPECT_GE(page->TrackBar1->width(), SliderMinLength);
    const int before = page->TrackBar1->value();
    ASSERT_TRUE(zebtest::DragSliderHandle(page->TrackBar1, 60));
    EXPECT_GT(page->TrackBar1->value(), before);
    EXPECT_EQ(page->ValBox->text(), ControlValueText(page->TrackBar1->value(), page->UpDown1->value()));
    page->TrackBar1->setValue(before);
}

// The terminal on a serial port, open for five seconds with a line received:
// its width stays where it started and the process waits without working.
TEST(Xcheck, TerminalKeepsItsWidthAndIdles) {
    TerminalBtnClick(windows->pty->comName(), "9600,N,8,1");
    ASSERT_TRUE(Terminal && Terminal->Running());
    ASSERT_TRUE(waitExposed(Terminal));
    runFor(200);
    const QSize start = Terminal->size();
    windows->pty->write("AB\r\n");
    const double share = runFor(TerminalShowMs);
    EXPECT_TRUE(sameSize(Terminal->size(), start))
        << describe(Terminal).toStdString() << " was shown " << start.width() << "x" << start.height();
    EXPECT_LT(share, IdleShare) << "share of a core while the terminal was open";
    expectUsable(Terminal);
    const QStringList hidden = zebtest::ControlsOutOfSightOnEveryTab(Terminal);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join('\n').toStdString();
    EXPECT_TRUE(Terminal->Memo3->toPlainText().startsWith(QStringLiteral("AB")));
    Terminal->EndBtn->click();
    EXPECT_TRUE(waitUntil([] { return !Terminal->isVisible(); }));
}

TEST(Xcheck, ToolWindowsKeepTheirSize) {
    {
        SCOPED_TRACE("port monitor");
        showToolWindow(CommView, ShowMs);
        CommView->hide();
    }
    {
        SCOPED_TRACE("settings dialog");
        showToolWindow(PortCfgForm, ShowMs);
        PortCfgForm->hide();
    }
    {
        SCOPED_TRACE("about box");
        showToolWindow(About, ShowMs);
        About->hide();
    }
    {
        SCOPED_TRACE("VOT-1 parameter window 1.0");
        showToolWindow(VOT1CfgSet1Form, ShowMs);
        VOT1CfgSet1Form->hide();
    }
    {
        SCOPED_TRACE("VOT-1 parameter window 2.0");
        showToolWindow(VOT1CfgSet2Form, ShowMs);
        showEverySubTab(VOT1CfgSet2Form, VOT1CfgSet2Form, VOT1CfgSet2Form->size());
        VOT1CfgSet2Form->hide();
    }
    {
        SCOPED_TRACE("SIJ-1 parameter window");
        showToolWindow(VOT1CfgSet3Form, ShowMs);
        showEverySubTab(VOT1CfgSet3Form, VOT1CfgSet3Form, VOT1CfgSet3Form->size());
        VOT1CfgSet3Form->hide();
    }
    {
        SCOPED_TRACE("history curve window");
        showToolWindow(HisDataForm, ShowMs);
        HisDataForm->hide();
    }
    {
        SCOPED_TRACE("JOQ equipment window");
        showToolWindow(JOQEquipInfoForm, ShowMs);
        JOQEquipInfoForm->hide();
    }
}

// Everything shown and closed again, the main window waits for the user and
// uses no processor time.
TEST(Xcheck, ProcessIdlesAfterwards) {
    ASSERT_TRUE(MainForm->isVisible());
    runFor(200);
    const double share = runFor(1000);
    EXPECT_LT(share, IdleShare) << "share of a core while idle";
}

} // namespace

int main(int argc, char** argv) {
    // A real X server or nothing: the platform is not left to the environment.
    qputenv("QT_QPA_PLATFORM", "xcb");
    ::testing::InitGoogleTest(&argc, argv);
    windows = new Windows;
    ::testing::AddGlobalTestEnvironment(windows);
    return RUN_ALL_TESTS();
}
