// The main window frame: layout at start-up, tip band, period box, menus,
// page show and hide, the operation menu, the about box, closing, and the
// exception display of the application object.
#include "AppFixture.h"

#include "app/DllTAbout.h"
#include "app/Startup.h"
#include "devices/JOQ.h"
#include "devices/KEJ1.h"
#include "devices/QDL2.h"
#include "devices/QDL3.h"
#include "devices/VOT1.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "devices/ZRU1.h"
#include "support/ScopedGlobal.h"

#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <new>
#include <stdexcept>
#include <string>

namespace {

// Collects the item texts in index order, so a whole combo box can be compared with one EXPECT_EQ;
// an empty box gives an empty list.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

using MainFrame = AppFixture;

// Checks the form as the fixture builds it: sixteen ports with COM1 selected, seven line settings
// with 9600,N,8,1 current, unit numbers 0..999, and the 5000 ms poll timer already running with no
// port open.
TEST_F(MainFrame, StartUpLayout) {
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("调测工具ZEB2000"));
    QStringList ports;
    for (int i = 1; i <= 16; ++i)
        ports << QString("COM%1").arg(i);
    EXPECT_EQ(items(form->CommPortBox), ports);
    EXPECT_EQ(form->CommPortBox->currentText(), "COM1");
    EXPECT_EQ(form->CurrCfg->currentText(), "9600,N,8,1");
    EXPECT_EQ(items(form->CurrCfg), (QStringList{"2400,N,8,1", "4800,N,8,1", "9600,N,8,1", "19200,N,8,1",
                                                 "38400,N,8,1", "57600,N,8,1", "9600,E,7,1"}));
    EXPECT_EQ(form->UnitNoBox->minimum(), 0);
    EXPECT_EQ(form->UnitNoBox->maximum(), 999);
    EXPECT_EQ(form->PortCfgBtn->text(), QString::fromUtf8("端口配置"));

    // Only the driver-library and GUX tabs show; the driver-library page is current.
    QStringList visible;
    // Visibility is asked per index because a hidden tab stays in the tab widget, so TabSheet3
    // exists (Page finds it) yet is missing from the visible list.
    for (int i = 0; i < form->PageControl1->count(); ++i)
        if (form->PageControl1->isTabVisible(i)) visible << form->PageControl1->widget(i)->objectName();
    EXPECT_EQ(visible, (QStringList{"TabSheet1", "TabSheet2"}));
    ASSERT_NE(form->Page("TabSheet3"), nullptr);
    EXPECT_EQ(form->CurrentPage()->objectName(), "TabSheet1");

    EXPECT_FALSE(form->SuccessBox->isVisible());
    EXPECT_FALSE(form->TopPanel->isVisible());
    EXPECT_TRUE(form->LeftPanel->isVisible());
    EXPECT_TRUE(form->StatusBar->isVisible());
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_EQ(form->DelayBox->text(), "5000");
    EXPECT_EQ(form->Timer1->interval(), 5000);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->CommHandle, 0);
    EXPECT_FALSE(form->ModemLinked);
    EXPECT_EQ(CommBusy.load(), 0);
    // The form must be the registered channel host, compared as the same address after the cast to
    // the base class.
    EXPECT_EQ(&channelHost(), static_cast<ChannelHost*>(form.get()));
    EXPECT_EQ(form->ItemExit->shortcut(), QKeySequence("Ctrl+X"));
    EXPECT_EQ(form->ItemDLLTEST->shortcut(), QKeySequence("Ctrl+D"));
}

// The busy animation has its place in the status bar: shown, it covers no
// page tab, no message line, no control.
TEST_F(MainFrame, TheBusyAnimationSitsInTheStatusBarOverNothing) {
    // The form is shown and events processed before geometry is read, so mapTo and size report
    // laid-out positions.
    form->show();
    form->AnimateCopy->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->AnimateCopy->isVisible());
    EXPECT_EQ(form->AnimateCopy->parentWidget(), form->StatusBar);
    // All rectangles are mapped into form coordinates so widgets with different parents can be
    // compared with each other.
    const QRect anim(form->AnimateCopy->mapTo(form.get(), QPoint(0, 0)), form->AnimateCopy->size());
    for (QWidget* w : {static_cast<QWidget*>(form->PageControl1), static_cast<QWidget*>(form->MsgWindow),
                       static_cast<QWidget*>(form->MainToolBar)}) {
        const QRect r(w->mapTo(form.get(), QPoint(0, 0)), w->size());
        // The object name in the failure message tells which widget the animation overlaps.
        EXPECT_FALSE(anim.intersects(r)) << w->objectName().toStdString();
    }
    form->AnimateCopy->hide();
}

// With no tip file written, triggering the item leaves it unchecked and the top panel hidden.
TEST_F(MainFrame, TipBandWithoutTipFileDoesNothing) {
    form->ItemShowMsg->trigger();
    EXPECT_FALSE(form->ItemShowMsg->isChecked());
    EXPECT_FALSE(form->TopPanel->isVisible());
}

class TipFrame : public AppFixture {
protected:
    // beforeForm runs before the form is built, so the form finds this file at construction;
    // LearnList is already filled when the test starts.
    void beforeForm() override {
        QFile f("Kelpo42.wzd");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Three CRLF-ended lines give exactly three tips; the final CRLF adds no empty fourth
        // entry.
        f.write("第一条提示\r\n第二条提示\r\n第三条提示\r\n");
    }
};

TEST_F(TipFrame, ShowsARandomTipThenHides) {
    const QStringList tips{QString::fromUtf8("第一条提示"), QString::fromUtf8("第二条提示"),
                           QString::fromUtf8("第三条提示")};
    EXPECT_EQ(form->LearnList, tips);
    form->ItemShowMsg->trigger();
    EXPECT_TRUE(form->ItemShowMsg->isChecked());
    EXPECT_TRUE(form->TopPanel->isVisible());
    // The spin box range follows the tip count, 0 to count - 1, here 0..2.
    EXPECT_EQ(form->UpDown2->minimum(), 0);
    EXPECT_EQ(form->UpDown2->maximum(), 2);
    // The starting tip is random, so the test reads TipIndex and checks that the spin box and the
    // label agree with it.
    EXPECT_EQ(form->UpDown2->value(), form->TipIndex);
    EXPECT_EQ(form->LabelWizard->text(), tips[form->TipIndex]);
    // The label follows the spin box value while TipIndex keeps the starting tip, so both lines
    // use (TipIndex + 1) % 3; for TipIndex 2 the label moves to tip 0.
    form->UpDown2->setValue((form->TipIndex + 1) % 3);
    EXPECT_EQ(form->LabelWizard->text(), tips[(form->TipIndex + 1) % 3]);

    form->ItemShowMsg->trigger();
    EXPECT_FALSE(form->ItemShowMsg->isChecked());
    EXPECT_FALSE(form->TopPanel->isVisible());
}

TEST_F(MainFrame, PeriodBoxKeepsAtLeast500Ms) {
    struct Case {
        const char* text;
        int interval;
        const char* shown;
    };
    // Cases run in order, each starting from the period the one before left: "50" is under 500, so
    // the text is put back to 5000; "800" is taken; " +900x" gives 900 but keeps its text, so
    // spaces, a sign and trailing junk pass; "abc" and "-600" give no usable period and the box is
    // reset to 900; an overflowing number clamps the period to 2147483647 and keeps its text.
    const Case cases[] = {
        {"50", 5000, "5000"}, {"800", 800, "800"},  {" +900x", 900, " +900x"},
        {"abc", 900, "900"},  {"-600", 900, "900"}, {"99999999999", 2147483647, "99999999999"},
    };
    for (const auto& c : cases) {
        form->DelayBox->setText(c.text);
        EXPECT_EQ(form->Timer1->interval(), c.interval) << c.text;
        EXPECT_EQ(form->DelayBox->text(), c.shown) << c.text;
    }
}

// Keys are sent one by one, so the text passes through short values such as "8" and "80", which
// are under 500.
TEST_F(MainFrame, PeriodTypedKeyByKeyIsTakenWhenTheEditEnds) {
    form->show();
    form->DelayBox->setFocus();
    // Select all, then type the keys one by one as the user does.
    auto type = [&](const QString& keys) {
        // Ctrl+A selects all, so the first digit typed replaces the old text.
        QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
        QCoreApplication::sendEvent(form->DelayBox, &all);
        for (QChar k : keys) {
            // The key code comes from the digit: '8' gives Qt::Key_0 + 8; only digits are ever
            // passed.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (k.unicode() - '0'), Qt::NoModifier, QString(k));
            QCoreApplication::sendEvent(form->DelayBox, &press);
        }
    };
    auto leave = [&] {
        // Return ends the edit, which is when a too-short value is put back.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(form->DelayBox, &enter);
    };
    type("800");
    EXPECT_EQ(form->DelayBox->text(), "800");
    // A valid period is taken while typing, before Return.
    EXPECT_EQ(form->Timer1->interval(), 800);
    leave();
    EXPECT_EQ(form->DelayBox->text(), "800");
    EXPECT_EQ(form->Timer1->interval(), 800);

    // Too short a period is put back to the current one once the edit ends.
    type("80");
    EXPECT_EQ(form->DelayBox->text(), "80") << "not while the user is still typing";
    // "80" is under 500, so the period stays 800 and the text is left alone until the edit ends.
    EXPECT_EQ(form->Timer1->interval(), 800);
    leave();
    EXPECT_EQ(form->DelayBox->text(), "800");
    EXPECT_EQ(form->Timer1->interval(), 800);
}

TEST_F(MainFrame, TimerTickSetsPollTick) {
    // PollTick is reset first, so the wait can only pass after a tick of this timer has set it to
    // 1.
    PollTick = 0;
    form->Timer1->setInterval(10);
    form->Timer1->start();
    EXPECT_TRUE(waitUntil([] { return PollTick.load() == 1; }));
}

// Each item toggles both its panel and its checked state; triggering it twice restores the start
// state.
TEST_F(MainFrame, ViewMenuItemsToggleTheirPanels) {
    form->ItemShowStatus->trigger();
    EXPECT_FALSE(form->StatusBar->isVisible());
    EXPECT_FALSE(form->ItemShowStatus->isChecked());
    form->ItemShowStatus->trigger();
    EXPECT_TRUE(form->StatusBar->isVisible());
    EXPECT_TRUE(form->ItemShowStatus->isChecked());

    form->ItemShowRightWin->trigger();
    EXPECT_FALSE(form->LeftPanel->isVisible());
    EXPECT_FALSE(form->ItemShowRightWin->isChecked());
    form->ItemShowRightWin->trigger();
    EXPECT_TRUE(form->LeftPanel->isVisible());

    // The port monitor window starts hidden and is shown only through its item.
    EXPECT_FALSE(CommView->isVisible());
    form->ItemCommView->trigger();
    EXPECT_TRUE(CommView->isVisible());
    EXPECT_TRUE(form->ItemCommView->isChecked());
    form->ItemCommView->trigger();
    EXPECT_FALSE(CommView->isVisible());
    EXPECT_FALSE(form->ItemCommView->isChecked());
}

TEST_F(MainFrame, PageChangeRebuildsTheMenuAndClearsMessages) {
    form->MsgAdd("x");
    // Switching pages clears the message window and calls the page's show hook once.
    showTestTab();
    EXPECT_EQ(form->MsgLineCount(), 0);
    EXPECT_EQ(page->shows, 1);
    // Visible buttons that are not check style only.
    QStringList texts;
    // Only read and write appear, in page order; the page's check-style and hidden buttons are
    // left out.
    for (QAction* a : form->OperationItem->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("读取"), QString::fromUtf8("写入")}));
    // The menu action forwards to the page's button, counted by readClicks.
    form->OperationItem->actions()[0]->trigger();
    EXPECT_EQ(page->readClicks, 1);

    form->MsgAdd("y");
    // Going back to TabSheet1 calls the test page's hide hook, clears messages again and leaves
    // the operation menu empty.
    form->ItemDLLTEST->trigger();
    EXPECT_EQ(form->CurrentPage()->objectName(), "TabSheet1");
    EXPECT_EQ(page->hides, 1);
    EXPECT_EQ(form->MsgLineCount(), 0);
    EXPECT_TRUE(form->OperationItem->actions().isEmpty());
}

TEST_F(MainFrame, MessageWindowIsClearedPastFifteenLines) {
    for (int i = 0; i < 40; ++i) {
        form->MsgAddCapped(QString::number(i));
        EXPECT_LE(form->MsgLineCount(), 16);
    }
    // 0..15 make 16 lines; the 17th clears first.
    EXPECT_EQ(form->MsgLine(0), "32");
}

TEST_F(MainFrame, AboutBox) {
    // The form reaches the box through the About global, so it is set before the trigger and reset
    // before the local box goes out of scope.
    TAbout about;
    About = &about;
    form->AboutItem->trigger();
    EXPECT_TRUE(about.isVisible());
    // Modeless: the trigger returns at once while the box stays open.
    EXPECT_FALSE(about.isModal());
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.Label1->text(), "Zeb2000 Version 3.0 ");
    EXPECT_EQ(about.Label2->text(), "2003.07.04");
    about.Button1->click();
    EXPECT_FALSE(about.isVisible());
    About = nullptr;
}

TEST_F(MainFrame, CloseIsRefusedWhileBusy) {
    // CommBusy is held at 1 while the close is tried, so the form ignores the close event and
    // close() returns false.
    zebtest::ScopedGlobal busy(CommBusy, 1);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(dialogs.sawBox("请先停止当前操作，再退出系统！", "提示"));
    // The busy notice must be the only box: no exit confirmation is asked while busy.
    EXPECT_EQ(dialogs.count(), 1u) << "no confirmation while busy";
}

TEST_F(MainFrame, CloseAnsweredNoKeepsTheWindow) {
    // The scripted answer is given to the next box; No must keep the window open.
    dialogs.answerBox(ui::IDNO);
    form->ItemExit->trigger();
    EXPECT_TRUE(form->isVisible());
    // The confirmation text is matched exactly, including its \r line breaks.
    EXPECT_TRUE(
        dialogs.sawBox("\r确实要退出吗？\r\r退出本程序后，如果还有未刷新或\r未保存的配置数据将丢失！\r"));
    dialogs.answerBox(ui::IDYES);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFrame, DeviceObjectsLiveUntilTheWindowCloses) {
    ASSERT_NE(QDL3Device, nullptr) << "created at start-up";
    ASSERT_NE(KEJ1Device, nullptr);
    ASSERT_NE(ZRU1Device, nullptr);
    ASSERT_NE(VOT1Device, nullptr);
    ASSERT_NE(QDL2Device, nullptr);
    ASSERT_NE(JOQDevice, nullptr);
    ASSERT_NE(VOT13Device, nullptr);
    ASSERT_NE(WEF1Device, nullptr);
    // WEF1 uses the same VOT13 object as its fixed board at VOTPlace, so closing must delete that
    // object only once.
    EXPECT_EQ(WEF1Device->GetFixedBoard(DVWEF1::VOTPlace), VOT13Device) << "borrowed as fixed board 5";
    EXPECT_EQ(QDL3Device->GetTypeName(), "QDL-3");
    EXPECT_EQ(KEJ1Device->GetTypeName(), "KEJ-1");
    // VOT1Device reports the type name "QDL-3", the same as QDL3Device.
    EXPECT_EQ(VOT1Device->GetTypeName(), "QDL-3");
    dialogs.answerBox(ui::IDNO);
    form->close();
    EXPECT_NE(QDL3Device, nullptr) << "a refused close keeps them";
    EXPECT_NE(VOT1Device, nullptr);
    EXPECT_NE(JOQDevice, nullptr);
    dialogs.answerBox(ui::IDYES);
    // After an accepted close every device global is deleted and set to nullptr.
    ASSERT_TRUE(form->close());
    // Each deleted once: the sanitizer build reports a second delete.
    EXPECT_EQ(QDL3Device, nullptr);
    EXPECT_EQ(KEJ1Device, nullptr);
    EXPECT_EQ(ZRU1Device, nullptr);
    EXPECT_EQ(QDL2Device, nullptr);
    EXPECT_EQ(VOT1Device, nullptr);
    EXPECT_EQ(VOT13Device, nullptr);
    EXPECT_EQ(WEF1Device, nullptr);
    EXPECT_EQ(JOQDevice, nullptr);
}

// Begin marks an operation as running; ItemResetClick, answered Yes, drops CommBusy to 0 while the
// bracket still lives, yet close must refuse because a handler is still counted as inside.
TEST_F(MainFrame, CloseIsRefusedWhileAHandlerIsStillInsideAnOperation) {
    // The reset item has ended this bracket from outside; its handler has
    // not returned yet and will use the device objects when it does.
    {
        CommBracket stuck(*form);
        ASSERT_TRUE(stuck.Begin(nullptr, nullptr));
        dialogs.answerBox(ui::IDYES);
        form->ItemResetClick();
        ASSERT_EQ(CommBusy.load(), 0);
        // Boxes are cleared so the count below covers only the close attempt, not the reset's
        // confirmation.
        dialogs.clear();
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(dialogs.sawBox("请先停止当前操作，再退出系统！", "提示"));
        EXPECT_EQ(dialogs.count(), 1u) << "no confirmation while a handler is inside";
        EXPECT_NE(ZRU1Device, nullptr);
    }
    // The bracket was destroyed when the block ended, so now a confirmed close goes through and
    // deletes the devices.
    dialogs.answerBox(ui::IDYES);
    EXPECT_TRUE(form->close()) << "once the handler has returned";
    EXPECT_EQ(ZRU1Device, nullptr);
}

class FailedDeviceFrame : public AppFixture {
protected:
    void beforeForm() override {
        // Any earlier ZRU1 object is removed, and the probe throws std::bad_alloc only for the
        // device named "ZRU1Device", so every other device is created normally.
        delete ZRU1Device;
        ZRU1Device = nullptr;
        SetDeviceCreationProbe([](const char* name) {
            if (std::string(name) == "ZRU1Device") throw std::bad_alloc();
        });
    }
    void TearDown() override {
        // The probe is cleared before the base tear-down so later fixtures create all devices.
        SetDeviceCreationProbe({});
        AppFixture::TearDown();
    }
};

TEST_F(FailedDeviceFrame, ADeviceObjectThatCannotBeCreatedIsReportedAndStartUpGoesOn) {
    // The failed allocation is reported in one box, the global stays null and the form still comes
    // up.
    EXPECT_TRUE(dialogs.sawBox("内存不够", "初始化失败"));
    EXPECT_EQ(ZRU1Device, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->Page("TabSheet1"), nullptr);
    // Everything else still works, closing included.
    dialogs.answerBox(ui::IDYES);
    EXPECT_TRUE(form->close());
}

TEST_F(MainFrame, ClosingTheMainWindowEndsTheApplicationWhateverToolWindowsShow) {
    // Runs a real event loop; QuitWithMainForm ties ending the application to the main form, and
    // the guard exits with 7 if the loop has not ended within 5 s.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // The quit-on-last-window setting is saved here and put back after the loop, so later tests
    // see it unchanged.
    const bool quitOnLast = app->quitOnLastWindowClosed();
    QuitWithMainForm(*app, *form);
    TAbout about;
    bool mainClosed = false;
    // The main window sits in the notification area: closing the last tool
    // window shown must not end the tool.
    QTimer::singleShot(0, form.get(), [&] {
        // With the main form hidden, closing the about box closes the last visible window, and the
        // loop must keep running.
        form->hide();
        about.show();
        about.close();
    });
    // Then the main window closes while the port monitor and about box show.
    QTimer::singleShot(150, form.get(), [&] {
        form->show();
        CommView->show();
        about.show();
        dialogs.answerBox(ui::IDYES);
        // The result is kept so it can be checked once exec has returned.
        mainClosed = form->close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    // rc 0 with mainClosed true means the loop ended on the main window's close; an early end
    // leaves mainClosed false, and the guard gives 7.
    const int rc = QCoreApplication::exec();
    guard.stop();
    app->setQuitOnLastWindowClosed(quitOnLast);
    EXPECT_TRUE(mainClosed) << "the tool ended before its main window closed";
    EXPECT_EQ(rc, 0) << "the tool went on after its main window closed";
}

TEST_F(MainFrame, CutInAnEditBoxKeepsCtrlX) {
    // The edit box claims the short cut before the window's "退出" sees it.
    form->DelayBox->setFocus();
    // The event starts ignored; the line edit accepting it for Ctrl+X means Qt gives the key to
    // the edit as cut instead of firing ItemExit.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_X, Qt::ControlModifier, "x");
    override.ignore();
    QCoreApplication::sendEvent(form->DelayBox, &override);
    EXPECT_TRUE(override.isAccepted());
    // ItemExit stays a window shortcut, so Ctrl+X still exits where no edit claims it.
    EXPECT_EQ(form->ItemExit->shortcutContext(), Qt::WindowShortcut);
}

// The exception thrown from event() must be caught by the application's notify, shown as a box
// with its message, and sendEvent returns false while the loop goes on.
TEST(ZebApplicationNotify, ExceptionInAHandlerIsShownAndTheLoopGoesOn) {
    ensureQtApp();
    struct Probe : QObject {
        bool event(QEvent*) override { throw std::runtime_error("坏了"); }
    } probe;
    zebtest::ScriptedDialogs dialogs;
    QEvent e(QEvent::User);
    // The running application must be a ZebApplication, or its notify would not be on the path.
    ASSERT_NE(dynamic_cast<ZebApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_FALSE(QCoreApplication::sendEvent(&probe, &e));
    EXPECT_TRUE(dialogs.sawBox("坏了"));
}

} // namespace
