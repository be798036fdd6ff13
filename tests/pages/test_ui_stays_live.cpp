// The window never freezes: every pause of a long operation on the
// user-interface thread dispatches events. Each pause arms a timer due early
// in it; a dispatching wait runs it before the pause ends, a plain sleep (or
// a wait that serves no events) only afterwards. The test counts pauses and
// the events each one dispatched, never times: a loaded machine makes the
// timer late, yet it still comes before the pause's own end, which is due
// later on the same thread.
#include "app/DllTestMain.h"
#include "app/LinkPanel.h"
#include "app/Page.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/QtHooks.h"
#include "pages/GUXPage.h"
#include "sim/GuxSim.h"
#include "sim/ModemSim.h"
#include "support/BlankPages.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "devices/Config_ZRU.h"
#include "devices/ZRU1.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned Scale = 2;

class UiStaysLive : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        auto& h = ui::hooks();
        h.delayWithMessages = [this](unsigned ms) {
            pause(ms / Scale, [&] {
                QtDelayWithMessages(ms / Scale);
                return false;
            });
        };
        h.waitForInput = [this](int fd, unsigned ms) {
            return pause(ms / Scale, [&] { return QtWaitForInput(fd, ms / Scale); });
        };
        h.sleep = [this](unsigned ms) {
            ++plainSleeps;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms / Scale));
        };
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        delete ZRU1Device;
        ZRU1Device = new DVZRU1;
        gux = std::make_unique<GuxSim>(guxPty.deviceFd(), 1);
        gux->start();
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        RegisterGUXPage();
        form = std::make_unique<TMainForm>();
        form->CommPortBox->setCurrentText(QString::fromStdString(guxPty.comName()));
        form->UnitNoBox->setValue(1);
        page = form->findChild<TGUXPage*>("TabSheet2");
        ASSERT_NE(page, nullptr);
        link = new LinkPanel(*form, form.get());
    }
    void TearDown() override {
        SetModemLineProbe(nullptr);
        if (form && form->ModemLinked) CommCloseHandle(form->CommHandle);
        form.reset();
        gux.reset();
        delete ZRU1Device;
        ZRU1Device = nullptr;
        ZRUConfig.Clear();
        ClearPageRegistrations();
        chdir.reset();
        NetFramed = 1;
        ui::resetHooks();
    }

    // Runs one pause of the tool's (wait returns true when input ended it).
    // On the user-interface thread each pause gets a timer due early in it
    // (10 ms in, or halfway through a shorter pause), before the pause's own
    // end. A pause that ran its course counts, and is live when that timer ran
    // before it returned; a wait that input ended counts when it lasted long
    // enough for the timer (the modem's answer comes 300 ms into its step).
    bool pause(unsigned ms, const std::function<bool()>& wait) {
        if (QThread::currentThread() != qApp->thread() || ms < 2) return wait();
        auto ran = std::make_shared<bool>(false);
        QTimer::singleShot(std::min(ms / 2, 10u), Qt::PreciseTimer, qApp, [ran] { *ran = true; });
        const bool input = wait();
        if (!input || *ran) ++pauses;
        if (*ran) ++livePauses;
        return input;
    }

    zebtest::TempDir work;
    zebtest::PtyPair guxPty;
    zebtest::PtyPair modemPty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<GuxSim> gux;
    std::unique_ptr<TMainForm> form;
    TGUXPage* page = nullptr;
    LinkPanel* link = nullptr;
    std::atomic<int> plainSleeps{0};
    int pauses = 0;
    int livePauses = 0;
};

TEST_F(UiStaysLive, TheProbeTimerKeepsFiringThroughEveryLongOperation) {
    ModemSim::Options slowConnect;
    slowConnect.connectDelay = 300ms; // the dial waits through part of a step
    ModemSim modem(modemPty.deviceFd(), slowConnect);
    zebtest::FullListener neverAccepts;

    struct Case {
        const char* what;
        std::function<void()> run;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"GUX delete",
         [&] {
             page->ZRUListView->topLevelItem(0)->setSelected(true);
             dialogs.answerBox(ui::IDOK);
             page->ZRUDeleteFileBtn->click();
         },
         [&] { return !gux->file("A.TXT").has_value(); }},
        {"GUX send",
         [&] {
             dialogs.answerFile(work.write("NEW.CFG", std::string(1500, 'n')));
             dialogs.answerBox(ui::IDOK);
             page->ZRU1SendFileBtn->click();
         },
         [&] { return gux->file("NEW.CFG").has_value(); }},
        {"factory reset probing",
         [&] {
             // The restarted unit answers "ready" after a few probes; the
             // pauses between the probes are the tool's.
             QTimer::singleShot(900, [&] { guxPty.write(std::string(5, '\x7F')); });
             dialogs.answerBox(ui::IDOK);
             page->ZRUDeleteConfigBtn->click();
         },
         [&] {
             return dialogs.sawBox(
                 "GUX-1已运行在无配置文件的情况下\n已恢复出厂设置:\nGUX-1地址为1，波特率为9600", "操作成功");
         }},
        {"connect to a peer that never accepts",
         [&] {
             link->IPCheck->click();
             link->StyleSelectGroup->button(1)->click();
             link->IPAddress->setText(QString::fromStdString(neverAccepts.address()));
             QTimer::singleShot(400, [&] { link->CancelConnect(); });
             link->Button4->click();
             link->IPCheck->click();
         },
         [&] { return !link->Connecting() && NetConnected == 0 && !dialogs.sawBox("端口连接主机失败!"); }},
        {"modem dial",
         [&] {
             link->ModemLinkCheck->click();
             link->TelNo->setText("123");
             OpenCommPort(modemPty.comName(), "9600,N,8,1", 0);
         },
         [&] { return form->ModemLinked && modem.carrier(); }},
        {"hang-up",
         [&] {
             SetModemLineProbe(
                 [&](win::HANDLE, win::DWORD s) { return modem.carrier() ? s | win::MS_RLSD_ON : s; });
             link->HangUpBtn->click();
         },
         [&] { return !form->ModemLinked && !modem.carrier(); }},
    };
    // The list is filled once before any gap is measured: the first use of
    // the widgets loads fonts, which is no wait of the tool's.
    gux->putFile("A.TXT", {'a'});
    page->ZRUListFileBtn->click();
    waitUntil([] { return false; }, 100ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pauses = livePauses = 0;
        c.run();
        EXPECT_TRUE(c.done()) << "the operation did its work";
        EXPECT_GT(pauses, 0) << "the operation waited through the tool's pauses";
        EXPECT_EQ(livePauses, pauses) << "a pause dispatched no events";
        EXPECT_EQ(plainSleeps.load(), 0);
    }
}

} // namespace
