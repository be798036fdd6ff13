// The main window offscreen with its port a pseudo-terminal served by
// simulated boards of the WEF bus ("~" frames), scripted dialogs and a
// temporary working folder: what the WEF page and SIJ-1 tests stand on.
// A fixture adds its boards and registers its pages; the window is made with
// the device objects start-up makes, and everything is put back afterwards.
#pragma once

#include "app/DllTestMain.h"
#include "app/Page.h"
#include "comm/QtHooks.h"
#include "pages/FreshUnitDevices.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/BlankPages.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class WefBusWindowFixture : public ::testing::Test {
protected:
    using Board = sim::WEFBoardSim::Board;

    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        line = std::make_unique<sim::TildeSim>(pty.deviceFd());
        boards = std::make_unique<sim::WEFBoardSim>(*line);
        addBoards();
        line->start();
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        registerPages();
        zebtest::FreshUnitDevices();
        form = std::make_unique<TMainForm>();
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->UnitNoBox->setValue(1);
    }
    void TearDown() override {
        form.reset();
        line->stop();
        boards.reset();
        line.reset();
        ClearPageRegistrations();
        CommBusy = 0;
        PollTick = 0;
        chdir.reset();
        ui::resetHooks();
    }
    // The boards on the bus before the line starts (none unless a fixture
    // adds them; a test may add more later).
    virtual void addBoards() {}
    // The pages (and windows) the main window is made with.
    virtual void registerPages() = 0;

    // Shows a page whose tab the stored layout hides, as the tests of a
    // hidden page need it.
    template <class PageClass> PageClass* showPage(const char* name) {
        auto* shown = form->findChild<PageClass*>(name);
        if (!shown) return nullptr;
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(shown), true);
        form->show();
        form->ShowPage(name);
        return shown;
    }

    std::vector<std::string> frames() const { return line->frames(); }
    std::vector<zebtest::DialogCall> boxes() const { return dialogs.boxes(); }

    zebtest::TempDir work;
    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<sim::TildeSim> line;
    std::unique_ptr<sim::WEFBoardSim> boards;
    std::unique_ptr<TMainForm> form;
};
