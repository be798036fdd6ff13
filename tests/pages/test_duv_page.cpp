// The DUV page offscreen against a simulated controller (or a dialled modem
// line) on a pseudo-terminal: the command of every button, the hold that
// ends however the mouse leaves it, the port closed after each command, and
// the refusals that send nothing.
#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/Commview1.h"
#include "comm/QtHooks.h"
#include "pages/DUVPage.h"
#include "sim/ModemSim.h"
#include "sim/NybSim.h"
#include "support/BlankPages.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string cmd(int address, int code) {
    return std::string{'\xFF', static_cast<char>(address), static_cast<char>(code)};
}

void mouse(QWidget* w, QEvent::Type type, QPoint at) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

class DuvPage : public ::testing::Test {
protected:
    // The order matters: the Qt application and hooks come first, and the page registry is cleared
    // before the blank pages and the DUV page are registered, so the form built next holds exactly
    // these pages. The port box names the pseudo-terminal, and unit number 3 becomes the address
    // byte of every command.
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        RegisterDUVPage();
        form = std::make_unique<TMainForm>();
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->UnitNoBox->setValue(3);
        page = form->findChild<TDUVPage*>("TabSheetDUV");
        ASSERT_NE(page, nullptr);
        // The tab's visibility is recorded before it is forced on, so the first test can check
        // that the DUV tab starts hidden.
        const int index = form->PageControl1->indexOf(page);
        storedTabVisible = form->PageControl1->isTabVisible(index);
        form->PageControl1->setTabVisible(index, true);
        form->ShowPage("TabSheetDUV");
        page->resize(500, 300);
        // Every status bar message is kept in order, so a test can read the text of the last
        // command sent from statuses.back().
        QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                         [this](const QString& m) { statuses.push_back(m.toStdString()); });
    }
    // The form goes before the controller. CommBusy is set back to 0 so that a refusal case that
    // raised it cannot carry over into the next test.
    void TearDown() override {
        form.reset();
        controller.reset();
        ClearPageRegistrations();
        CommBusy = 0;
        ui::resetHooks();
    }
    // The controller is not started in SetUp, because the dialled-line test puts a ModemSim on the
    // same device end instead.
    void startController() {
        controller = std::make_unique<sim::DuvSim>(pty.deviceFd());
        controller->start();
    }
    // This waits up to 5 s for n commands, then returns the whole log whatever arrived, so a
    // shortfall or an extra command fails the comparison rather than hanging.
    std::vector<std::string> commands(std::size_t n) {
        controller->waitForCommands(n, 5s);
        return controller->commands();
    }
    void press(QToolButton* b) { mouse(b, QEvent::MouseButtonPress, b->rect().center()); }
    // The release point is given by the caller, so a test can let go outside the button, as at
    // (-40, -40).
    void release(QToolButton* b, QPoint at) { mouse(b, QEvent::MouseButtonRelease, at); }

    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<sim::DuvSim> controller;
    std::unique_ptr<TMainForm> form;
    TDUVPage* page = nullptr;
    // It defaults to true, so the first test's EXPECT_FALSE passes only if SetUp really read the
    // tab as hidden.
    bool storedTabVisible = true;
    std::vector<std::string> statuses;
};

// Hold buttons are plain and not checkable; check buttons are CheckToolButton instances. The tag
// is the base code the page sends for each button.
TEST_F(DuvPage, HiddenTabAndTheButtonsOfTheTable) {
    EXPECT_FALSE(storedTabVisible);
    EXPECT_EQ(form->PageControl1->tabText(form->PageControl1->indexOf(page)).toStdString(), "DUV");
    struct Row {
        const char* name;
        const char* caption;
        int tag;
        bool check;
    } rows[] = {
        {"DUV_UpBtn", "镜头上移", 32, false},    {"DUV_DownBtn", "镜头下移", 33, false},
        {"DUV_LeftBtn", "镜头左移", 34, false},  {"DUV_RightBtn", "镜头右移", 35, false},
        {"SpeedButton9", "变倍小", 18, false},   {"SpeedButton8", "变倍大", 19, false},
        {"SpeedButton10", "焦距远", 20, false},  {"SpeedButton11", "焦距近", 21, false},
        {"SpeedButton12", "光圈小", 22, false},  {"SpeedButton13", "光圈大", 23, false},
        {"DUV_AutoBtn", "自动", 36, true},       {"ToolButton9", "警灯", 37, true},
        {"ToolButton5", "电源(220V)", 38, true}, {"ToolButton6", "电源(12V)", 39, true},
        {"ToolButton7", "保留1", 16, true},      {"ToolButton8", "保留2", 17, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto* b = page->findChild<QToolButton*>(r.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->toolTip().toStdString(), r.caption);
        EXPECT_EQ(TDUVPage::Tag(b), r.tag);
        EXPECT_EQ(b->isCheckable(), r.check);
        EXPECT_EQ(qobject_cast<CheckToolButton*>(b) != nullptr, r.check);
    }
}

// A hold button sends tag | 8 on press and the bare tag on release: DUV_UpBtn, tag 32, sends 0x28
// and then 0x20. A check button sends tag + 8 when it goes down and the tag when it comes up:
// ToolButton9, tag 37, sends 0x2D and then 0x25.
TEST_F(DuvPage, HoldAndCheckButtonsSendTheirCodesAndCloseThePortAfterEach) {
    startController();
    press(page->DUV_UpBtn);
    ASSERT_EQ(commands(1), std::vector<std::string>{cmd(3, 0x28)});
    EXPECT_EQ(statuses.back(), "发送命令:FF 03 28");
    EXPECT_TRUE(pty.waitPortClosed(2s)) << "closed after the press";
    release(page->DUV_UpBtn, page->DUV_UpBtn->rect().center());
    EXPECT_EQ(commands(2), (std::vector<std::string>{cmd(3, 0x28), cmd(3, 0x20)}));
    EXPECT_EQ(statuses.back(), "发送命令:FF 03 20");
    EXPECT_TRUE(pty.waitPortClosed(2s));
    EXPECT_EQ(page->HeldButton(), nullptr);

    // Clearing the log lets the check button's commands be counted from one.
    controller->clearLog();
    page->ToolButton9->click();
    EXPECT_TRUE(page->ToolButton9->Down());
    // A pseudo-terminal hands written bytes straight to the other end's queue,
    // and the next command's purge empties that queue: let the controller take
    // the first command first, as a real line's close would have sent it.
    ASSERT_EQ(commands(1), std::vector<std::string>{cmd(3, 0x2D)});
    page->ToolButton9->click();
    EXPECT_EQ(commands(2), (std::vector<std::string>{cmd(3, 0x2D), cmd(3, 0x25)}));
    EXPECT_FALSE(page->ToolButton9->Down());
    EXPECT_TRUE(dialogs.boxes().empty());
}

// Whichever way the hold ends, exactly one 0x20 must follow the 0x28, and no button may stay held
// afterwards.
TEST_F(DuvPage, AHoldEndsWithItsReleaseCodeOnceHoweverItEnds) {
    startController();
    struct Case {
        const char* how;
        std::function<void(QToolButton*)> end;
    } cases[] = {
        {"released inside", [&](QToolButton* b) { release(b, b->rect().center()); }},
        {"released outside", [&](QToolButton* b) { release(b, QPoint(-40, -40)); }},
        {"window deactivated",
         [&](QToolButton* b) {
             QEvent e(QEvent::WindowDeactivate);
             QCoreApplication::sendEvent(b, &e);
             release(b, b->rect().center()); // arrives later: nothing more
         }},
        {"button disabled",
         [&](QToolButton* b) {
             // Disabling the button ends the hold. Enabling it again lets the next case press it.
             b->setEnabled(false);
             b->setEnabled(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        controller->clearLog();
        press(page->DUV_UpBtn);
        ASSERT_EQ(commands(1), std::vector<std::string>{cmd(3, 0x28)});
        c.end(page->DUV_UpBtn);
        EXPECT_EQ(commands(2), (std::vector<std::string>{cmd(3, 0x28), cmd(3, 0x20)}));
        // If waiting for a third command times out, the release code went out only once.
        EXPECT_FALSE(controller->waitForCommands(3, 100ms)) << "the release code once";
        EXPECT_EQ(page->HeldButton(), nullptr);
    }
}

// With the monitor shown, each send dumps its frame and dispatches events
// meanwhile: a quick click's release arrives while its press is still going
// out, and must still reach the controller, right behind the press.
TEST_F(DuvPage, AReleaseDuringThePressesSendFollowsItOnEveryHoldButton) {
    startController();
    TCommView monitor;
    CommView = &monitor;
    monitor.show();
    QToolButton* const holds[] = {page->DUV_UpBtn,     page->DUV_DownBtn,   page->DUV_LeftBtn,
                                  page->DUV_RightBtn,  page->SpeedButton9,  page->SpeedButton8,
                                  page->SpeedButton10, page->SpeedButton11, page->SpeedButton12,
                                  page->SpeedButton13};
    // Names the button whose release is still to be delivered. The monitor slot clears it the
    // first time the memo changes, which happens inside the press's frame dump.
    QToolButton* releaseOwed = nullptr;
    auto event = [](QToolButton* b, QEvent::Type type) {
        const QPoint at = b->rect().center();
        return new QMouseEvent(type, QPointF(at), QPointF(b->mapToGlobal(at)), Qt::LeftButton,
                               type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                               Qt::NoModifier);
    };
    // The release is handed over from inside the press's dump, as the
    // monitor's dispatch would deliver it.
    QObject::connect(monitor.Memo1, &QPlainTextEdit::textChanged, &monitor, [&] {
        // std::exchange hands the release over once; later dumps in the same send find a null
        // pointer and do nothing.
        if (QToolButton* b = std::exchange(releaseOwed, nullptr)) {
            std::unique_ptr<QMouseEvent> release(event(b, QEvent::MouseButtonRelease));
            QCoreApplication::sendEvent(b, release.get());
        }
    });
    std::vector<std::string> expected;
    for (QToolButton* b : holds) {
        SCOPED_TRACE(b->objectName().toStdString());
        releaseOwed = b;
        QCoreApplication::postEvent(b, event(b, QEvent::MouseButtonPress));
        QCoreApplication::processEvents();
        EXPECT_EQ(releaseOwed, nullptr) << "the release came during the press's send";
        // The log only grows; for DUV_UpBtn, tag 32, it gains 40 and then 32. Ten buttons give the
        // 20 commands bounded below.
        expected.push_back(cmd(3, TDUVPage::Tag(b) | 8));
        expected.push_back(cmd(3, TDUVPage::Tag(b)));
        ASSERT_EQ(commands(expected.size()), expected);
        EXPECT_EQ(page->HeldButton(), nullptr);
    }
    EXPECT_FALSE(controller->waitForCommands(21, 100ms)) << "nothing beyond the 20 commands";
}

// The probe reports carrier (RLSD) once the modem has caught up, which ModemDial needs, and
// FastSleep shortens its waits. Setting CommHandle and ModemLinked makes the page send over the
// held line, so the port must stay open after the command.
TEST_F(DuvPage, OverADialledLineTheLineStaysOpen) {
    ModemSim modem(pty.deviceFd());
    SetModemLineProbe(
        [&](win::HANDLE, win::DWORD s) { return modem.carrierOnceCaughtUp() ? s | win::MS_RLSD_ON : s; });
    zebtest::FastSleep fast(10);
    const win::HANDLE line = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    ASSERT_NE(line, win::INVALID_HANDLE_VALUE);
    ASSERT_EQ(ModemDial(line, "123", 1), 0);
    form->CommHandle = line;
    form->ModemLinked = true;
    modem.setDataHandler([](const std::string&) { return std::string(); });
    modem.clearRecord();
    page->DUV_AutoBtn->click();
    // DUV_AutoBtn has tag 36, so going down sends 36 + 8 = 44.
    EXPECT_TRUE(modem.waitForReceived(cmd(3, 36 + 8)));
    EXPECT_TRUE(pty.portOpen());
    EXPECT_EQ(form->CommHandle, line) << "the held line is still the channel";
    EXPECT_TRUE(page->DUV_AutoBtn->Down());
    // The link is undone and the line closed before the probe is removed, so TearDown does not
    // meet a linked, open line.
    form->ModemLinked = false;
    CommCloseHandle(line);
    form->CommHandle = win::INVALID_HANDLE_VALUE;
    SetModemLineProbe(nullptr);
}

// A busy port must raise SendFailedText, and addresses 300 and 256, both above 255, must raise
// AddressRangeText. In every case the check button and the hold button must send nothing.
TEST_F(DuvPage, RefusalsSendNothing) {
    startController();
    struct Case {
        const char* what;
        int address;
        bool busy;
        const char* box;
    } cases[] = {
        {"busy", 3, true, TDUVPage::SendFailedText},
        {"address 300", 300, false, TDUVPage::AddressRangeText},
        {"address 256", 256, false, TDUVPage::AddressRangeText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        form->UnitNoBox->setValue(c.address);
        // CommBusy is raised only around the clicks and lowered at once, before the waits below.
        CommBusy = c.busy ? 1 : 0;
        page->ToolButton5->click();
        // A refused check button must come back up rather than stay down.
        EXPECT_FALSE(page->ToolButton5->Down()) << "back to its state";
        press(page->DUV_LeftBtn);
        release(page->DUV_LeftBtn, page->DUV_LeftBtn->rect().center());
        EXPECT_EQ(page->HeldButton(), nullptr);
        CommBusy = 0;
        EXPECT_TRUE(dialogs.sawBox(c.box));
        EXPECT_FALSE(dialogs.sawBox(c.busy ? TDUVPage::AddressRangeText : TDUVPage::SendFailedText));
        EXPECT_FALSE(controller->waitForCommands(1, 200ms));
        // Beyond the whole commands, not even a stray byte may have reached the controller.
        EXPECT_EQ(controller->received(), "");
    }
    // Address 255 is the highest that goes out.
    form->UnitNoBox->setValue(255);
    page->ToolButton5->click();
    // ToolButton5 has tag 38, so address 255 going down gives FF FF 2E.
    EXPECT_EQ(commands(1), std::vector<std::string>{cmd(255, 38 + 8)});
}

} // namespace
