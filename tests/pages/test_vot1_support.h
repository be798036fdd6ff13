// The fixture of the VOT-1 page and window tests: the main window offscreen
// with the VOT-1 page shown, its port a pseudo-terminal served by the
// simulated VOT-1 collector (address 1, CID1 0x41), and scripted dialogs.
#pragma once

#include "app/DllTestMain.h"
#include "app/Page.h"
#include "comm/QtHooks.h"
#include "pages/VOT1Page.h"
#include "sim/TildeSim.h"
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

class VotFixture : public ::testing::Test {
protected:
    // The collector sits on the pty's device side and starts before the form exists. Only blank
    // pages and the VOT-1 page are registered, so the form builds just those.
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        collector = std::make_unique<sim::TildeSim>(pty.deviceFd());
        collector->setCid1(0x41);
        collector->installCollector();
        collector->start();
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        RegisterVOT1Page();
        form = std::make_unique<TMainForm>();
        // Pointing the port box at the pty's name makes the page open the simulated line; address
        // 1 matches the collector.
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->UnitNoBox->setValue(1);
        page = form->findChild<TVOT1Page*>("TabSheetVOT");
        ASSERT_NE(page, nullptr);
        // This lets a subclass prepare state before the tab is made visible and shown, since
        // showing the tab already reads the radio.
        beforeShow();
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(page), true);
        form->show();
        form->ShowPage("TabSheetVOT");
    }
    void TearDown() override {
        // The form is destroyed before the collector stops, and the global CommBusy and PollTick
        // are zeroed so the next test does not inherit a busy line or a poll tick.
        afterTest();
        form.reset();
        collector->stop();
        collector.reset();
        ClearPageRegistrations();
        CommBusy = 0;
        PollTick = 0;
        chdir.reset();
        ui::resetHooks();
    }
    virtual void beforeShow() {}
    virtual void afterTest() {}

    // Keeps only the message-box calls, in order, and drops file and other dialog calls.
    std::vector<zebtest::DialogCall> boxes() const {
        std::vector<zebtest::DialogCall> out;
        for (const zebtest::DialogCall& c : dialogs.calls())
            if (c.kind == zebtest::DialogCall::Kind::MessageBox) out.push_back(c);
        return out;
    }

    // Members are destroyed in reverse order, so the working directory is restored before the
    // temporary directory is removed.
    zebtest::TempDir work;
    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<sim::TildeSim> collector;
    std::unique_ptr<TMainForm> form;
    // This pointer is not owned; it points into form and is valid only while form lives.
    TVOT1Page* page = nullptr;
};
