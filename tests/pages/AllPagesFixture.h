// The real main window offscreen with every page registered, in a temporary
// working folder, with scripted dialogs and shortened waits: what the tests
// that go over every page stand on. A fixture opens it in its set-up and
// closes it in its tear-down, so what it adds (a port on a pseudo-terminal,
// the configuration windows) is made and put back around it.
#pragma once

#include "AllPages.h"
#include "app/DllTestMain.h"
#include "app/Page.h"
#include "comm/QtHooks.h"
#include "pages/FreshUnitDevices.h"
#include "support/FastSleep.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zebtest {

class AllPagesWindow {
public:
    struct Options {
        unsigned fastDivisor = 100; // waits shortened by this (FastSleep)
        std::string port = {};      // the port box's choice; empty: start-up's
        bool show = true;
    };

    AllPagesWindow() = default;
    ~AllPagesWindow() { close(); }
    AllPagesWindow(const AllPagesWindow&) = delete;
    AllPagesWindow& operator=(const AllPagesWindow&) = delete;

    void open(const Options& options) {
        enterFolder(options.fastDivisor);
        openWindow(options);
    }
    // The two steps of open(), for a fixture that puts files in the folder
    // before the window starts.
    void enterFolder(unsigned fastDivisor) {
        ensureQtApp();
        InstallQtHooks();
        fast = std::make_unique<FastSleep>(fastDivisor);
        chdir = std::make_unique<ScopedChdir>(work.path());
        entered = true;
    }
    void openWindow(const Options& options) {
        ClearPageRegistrations();
        RegisterAllPages();
        FreshUnitDevices();
        form = std::make_unique<TMainForm>();
        if (!options.port.empty()) form->CommPortBox->setCurrentText(QString::fromStdString(options.port));
        form->UnitNoBox->setValue(1);
        if (options.show) form->show();
    }
    // Puts back what open() changed; once, whatever the fixture called.
    void close() {
        if (!entered) return;
        entered = false;
        form.reset();
        ClearPageRegistrations();
        CommBusy = 0;
        PollTick = 0;
        chdir.reset();
        fast.reset();
        ui::resetHooks();
    }

    // Shows a page whose tab the stored layout may hide, as a user would
    // reach it.
    template <class T = TPage> T* showPage(const char* name) {
        auto* page = form->findChild<T*>(name);
        EXPECT_NE(page, nullptr) << name;
        if (!page) return nullptr;
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(page), true);
        form->ShowPage(name);
        return page;
    }
    void click(const char* name) {
        auto* button = form->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    void trigger(const char* name) {
        auto* action = form->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }

    std::unique_ptr<FastSleep> fast;
    TempDir work;
    std::unique_ptr<ScopedChdir> chdir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;

private:
    bool entered = false;
};

} // namespace zebtest
