// A main window on the offscreen platform with a test page registered as
// "TabSheet3" (tool bar with two plain buttons, one hidden button and a
// check-style loop button), scripted dialogs and a fresh working folder.
#pragma once

#include "app/DllTestMain.h"
#include "comm/Commview1.h"
#include "support/BlankPages.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A page whose tool bar holds, in order, ReadBtn, HiddenBtn (its action hidden), the checkable
// TestSampleBtn that serves as the loop button, and WriteBtn. It counts read clicks, shows and
// hides, and passes loop clicks and loop stops on to hooks that a test may set.
class TTestPage final : public TPage {
public:
    explicit TTestPage(TMainForm& m) : TPage(m, "TabSheet3", "Test") {
        bar = new QToolBar(this);
        bar->setObjectName("TestToolBar");
        auto add = [&](const char* name, const char* text, bool checkable) {
            auto* b = new QToolButton(bar);
            b->setObjectName(name);
            b->setText(QString::fromUtf8(text));
            b->setCheckable(checkable);
            // Both the button and its tool-bar action are returned because a widget added with
            // addWidget is shown or hidden through its action, not through the widget itself.
            return std::make_pair(b, bar->addWidget(b));
        };
        readBtn = add("ReadBtn", "读取", false).first;
        hiddenAction = add("HiddenBtn", "隐藏", false).second;
        hiddenAction->setVisible(false);
        loopBtn = add("TestSampleBtn", "采集数据", true).first;
        writeBtn = add("WriteBtn", "写入", false).first;
        QObject::connect(readBtn, &QToolButton::clicked, [this] { ++readClicks; });
        QObject::connect(loopBtn, &QToolButton::clicked, [this] {
            if (onLoopClick) onLoopClick();
        });
    }
    QToolBar* OperationToolBar() const override { return bar; }
    QAbstractButton* LoopButton() const override { return loopBtn; }
    // Matches the loop button's own text.
    QString LoopButtonCaption() const override { return QString::fromUtf8("采集数据"); }
    void PageShow() override { ++shows; }
    void PageHide() override { ++hides; }
    // The base stops the loops first, so the hook sees the state the base leaves behind.
    void StopLoops() override {
        TPage::StopLoops();
        if (onStopLoops) onStopLoops();
    }

    QToolBar* bar;
    QToolButton* readBtn;
    QToolButton* writeBtn;
    QToolButton* loopBtn;
    QAction* hiddenAction;
    // Counters the tests read. Each starts at zero for every new page.
    int readClicks = 0, shows = 0, hides = 0;
    std::function<void()> onLoopClick;
    // Runs while the frame stops the page's loops (their waits dispatch events).
    std::function<void()> onStopLoops;
};

class AppFixture : public ::testing::Test {
protected:
    // The Qt application must exist first. The working folder then moves into the fresh temp
    // folder, so any files the form writes land there. Pages are registered before the form is
    // built. The beforeForm hook lets a derived fixture add registrations or set globals at that
    // point.
    void SetUp() override {
        ensureQtApp();
        cwd = std::make_unique<zebtest::ScopedChdir>(dir.path());
        zebtest::RegisterBlankPages();
        beforeForm();
        // The page starts with its tab hidden; showTestTab makes the tab visible. The factory
        // keeps the created page in page.
        RegisterPage("TabSheet3", {.place = 3, .shown = false},
                     [this](TMainForm& m) { return page = new TTestPage(m); });
        form = std::make_unique<TMainForm>();
        CommView = new TCommView;
        form->show();
    }
    // Teardown runs in the reverse order of setup. The communication monitor goes first, then the
    // form and the page registrations. The globals CommBusy and PollTick are reset to zero so that
    // the next test starts idle. The working folder is restored last.
    void TearDown() override {
        delete CommView;
        CommView = nullptr;
        form.reset();
        ClearPageRegistrations();
        CommBusy = 0;
        PollTick = 0;
        cwd.reset();
    }
    virtual void beforeForm() {}
    void showTestTab() {
        // The tab is made visible before ShowPage switches to it.
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(page), true);
        form->ShowPage("TabSheet3");
    }

    zebtest::TempDir dir;
    std::unique_ptr<zebtest::ScopedChdir> cwd;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
    // Null until the form calls the factory.
    TTestPage* page = nullptr;
};
