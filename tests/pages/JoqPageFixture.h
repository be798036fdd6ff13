// The JOQ page offscreen with its tab shown, against the simulated
// concentrator (address 1) on a pseudo-terminal, with scripted dialogs, fast
// waits and a temporary working folder: the fixture of the page's tests.
#pragma once

#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "comm/QtHooks.h"
#include "devices/JOQ.h"
#include "pages/JOQEquipForm.h"
#include "pages/JOQPage.h"
#include "sim/JoqSim.h"
#include "support/BlankPages.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace joqtest {

using sim::JoqSim;
using Bytes = std::vector<std::uint8_t>;

// Holds the simulated concentrator's answer to the requests of one command
// that hold() picks (every one without it) until released, at most 10 s, and
// chooses the reset item from the event loop once one has arrived, as a user
// would while the exchange hangs (the scripted box answers Yes; mayReset(),
// when given, is asked first). Keep it until the operation has returned and
// the simulator that calls it has been replaced; end() releases the answer.
class ResetWhileAnswerHeld {
public:
    ResetWhileAnswerHeld(TMainForm& form, JoqSim& bus, std::uint8_t cid2,
                         std::function<bool(const JoqSim::Request&)> hold = {},
                         std::function<bool()> mayReset = {}) {
        bus.on(cid2, [this, hold = std::move(hold)](const JoqSim::Request& r) {
            ++requests_;
            if (!hold || hold(r)) {
                asked_ = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!released_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return JoqSim::Reply::Ok({0});
        });
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this, &form, mayReset = std::move(mayReset)] {
            if (!asked_ || released_) return;
            if (mayReset && !mayReset()) return;
            form.ItemReset->trigger(); // answered Yes
            released_ = true;
        });
        timer_.start();
    }
    ~ResetWhileAnswerHeld() { end(); }
    ResetWhileAnswerHeld(const ResetWhileAnswerHeld&) = delete;
    ResetWhileAnswerHeld& operator=(const ResetWhileAnswerHeld&) = delete;

    void end() {
        timer_.stop();
        released_ = true;
    }
    bool asked() const { return asked_; }
    // Every request of the command, held or not.
    int requests() const { return requests_; }

private:
    std::atomic<bool> asked_{false}, released_{false};
    std::atomic<int> requests_{0};
    QTimer timer_;
};

class JoqPageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        fast = std::make_unique<zebtest::FastSleep>(20);
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        delete JOQDevice;
        JOQDevice = new DVJOQ;
        bus = std::make_unique<JoqSim>(pty.deviceFd());
        bus->setAddress(1);
        bus->start();
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        RegisterPage("TabSheetJOQ", {.place = 8, .shown = false},
                     [](TMainForm& m) { return new TJOQPage(m); });
        CreateJOQEquipInfoForm();
        form = std::make_unique<TMainForm>();
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->CurrCfg->setCurrentText("9600,N,8,1");
        form->UnitNoBox->setValue(1);
        page = form->findChild<TJOQPage*>("TabSheetJOQ");
        ASSERT_NE(page, nullptr);
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(page), true);
        form->ShowPage("TabSheetJOQ");
        QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                         [this](const QString& m) { statuses.push_back(m.toStdString()); });
    }
    void TearDown() override {
        DestroyJOQEquipInfoForm();
        form.reset();
        bus.reset();
        delete JOQDevice;
        JOQDevice = nullptr;
        ClearPageRegistrations();
        CommBusy = 0;
        chdir.reset();
        fast.reset();
        ui::resetHooks();
    }

    QTreeWidget* list() const { return page->JOQEquipList; }
    QTreeWidget* signalList() const { return page->JOQSignalListView; }
    std::vector<std::string> row(int r) const {
        std::vector<std::string> cells;
        for (int c = 0; c < 5; ++c)
            cells.push_back(list()->topLevelItem(r)->text(c).toStdString());
        return cells;
    }
    std::vector<std::string> signalCaptions() const {
        std::vector<std::string> out;
        for (int i = 0; i < signalList()->topLevelItemCount(); ++i)
            out.push_back(signalList()->topLevelItem(i)->text(0).toStdString());
        return out;
    }
    // Adds n rows and sets each (address, count) through the window.
    void addRows(const std::vector<std::pair<int, int>>& rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            page->JOQAddEquipBtn->click();
            edit(static_cast<int>(i), rows[i].first, rows[i].second);
        }
    }
    void edit(int r, int address, int count, const char* name = nullptr) {
        list()->setCurrentItem(list()->topLevelItem(r));
        page->ItemJOQEditEquipClick();
        JOQEquipInfoForm->CSpinEdit1->setValue(address);
        JOQEquipInfoForm->CSpinEdit2->setValue(count);
        if (name) JOQEquipInfoForm->EquipNameBox->setText(QString::fromUtf8(name));
        JOQEquipInfoForm->Button1->click();
    }
    void selectSignal(int k) { signalList()->setCurrentItem(signalList()->topLevelItem(k)); }
    std::string lastBox() const { return dialogs.boxes().empty() ? "" : dialogs.boxes().back().text; }
    std::vector<JoqSim::Request> requests(std::uint8_t cid2) const {
        std::vector<JoqSim::Request> out;
        for (const auto& r : bus->requests())
            if (r.cid2 == cid2) out.push_back(r);
        return out;
    }
    bool sawStatus(const std::string& s) const {
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }
    // The table as the file would hold it, to see it unchanged.
    std::string tableSnapshot() const {
        std::string s = std::to_string(JOQDevice->GetSamplePeriod()) + "|";
        for (int i = 0; i < JOQDevice->GetEquipCount(); ++i) {
            s += std::to_string(JOQDevice->GetEquip(i)->address) + ":";
            for (const auto& sig : JOQDevice->GetEquip(i)->Signals())
                s += std::to_string(sig.flags) + ",";
            s += "/";
        }
        for (int r = 0; r < list()->topLevelItemCount(); ++r)
            for (const auto& c : row(r))
                s += c + ";";
        return s;
    }

    zebtest::TempDir work;
    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<zebtest::FastSleep> fast;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<JoqSim> bus;
    std::unique_ptr<TMainForm> form;
    TJOQPage* page = nullptr;
    std::vector<std::string> statuses;
};

} // namespace joqtest
