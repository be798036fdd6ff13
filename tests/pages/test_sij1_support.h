// The fixture of the SIJ-1 page and window tests: the main window offscreen
// with the SIJ-1 page shown, its port a pseudo-terminal served by a simulated
// SIJ-1 collector (address 1, VER 0, CID1 0x90), and scripted dialogs.
#pragma once

#include "app/DllTestMain.h"
#include "app/Page.h"
#include "app/StringGrid.h"
#include "comm/QtHooks.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "pages/FreshUnitDevices.h"
#include "pages/SIJ1Page.h"
#include "pages/test_gux_support.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class SijFixture : public ::testing::Test {
protected:
    using Board = sim::WEFBoardSim::Board;
    static constexpr std::uint8_t SijCode = 0x31;

    void SetUp() override {
        guxtest::ensureQtApp();
        InstallQtHooks();
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        line = std::make_unique<sim::TildeSim>(pty.deviceFd());
        boards = std::make_unique<sim::WEFBoardSim>(*line);
        Board b;
        b.code = SijCode;
        b.ver = 0;
        b.cid1 = 0x90;
        boards->add(b);
        line->start();
        ClearPageRegistrations();
        RegisterSIJ1Page();
        registerMore();
        beforeForm();
        zebtest::FreshUnitDevices();
        form = std::make_unique<TMainForm>();
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->UnitNoBox->setValue(1);
        // The collector as the simulator answers it.
        VOT13Device->SetVer(0);
        VOT13Device->SetCid1(0x90);
        page = form->findChild<TSIJ1Page*>("TabSheet28");
        ASSERT_NE(page, nullptr);
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(page), true);
        form->show();
        form->ShowPage("TabSheet28");
    }
    void TearDown() override {
        afterTest();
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
    virtual void registerMore() {}
    virtual void beforeForm() {}
    virtual void afterTest() {}

    std::vector<std::string> frames() const { return line->frames(); }
    void clearLine() { line->clearLog(); }
    void edit(const std::function<void(Board&)>& change) { boards->edit(1, change); }
    Board board() const { return boards->board(1); }

    std::vector<zebtest::DialogCall> boxes() const { return dialogs.boxes(); }

    // A mouse event on a grid at a point of its own coordinates.
    static void mouse(TStringGrid* grid, QEvent::Type type, Qt::MouseButton button, QPoint at) {
        QWidget* target = grid->Table()->viewport();
        const QPointF local = target->mapFrom(grid, at);
        QMouseEvent e(type, local, target->mapToGlobal(local), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
    // A right click on cell (c, r); the popup it opens is closed again (its
    // items are then triggered as after a choice).
    static void rightClick(TStringGrid* grid, int c, int r) {
        const QPoint at = grid->CellRect(c, r).center();
        mouse(grid, QEvent::MouseButtonPress, Qt::RightButton, at);
        mouse(grid, QEvent::MouseButtonRelease, Qt::RightButton, at);
        if (grid->PopupMenu()) grid->PopupMenu()->hide();
    }

    zebtest::TempDir work;
    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<sim::TildeSim> line;
    std::unique_ptr<sim::WEFBoardSim> boards;
    std::unique_ptr<TMainForm> form;
    TSIJ1Page* page = nullptr;
};
