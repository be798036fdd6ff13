// The fixture of the WEF page tests: the main window offscreen with the WEF
// tab shown, its port a pseudo-terminal served by simulated WEF boards
// (none until a test adds them), scripted dialogs and a temporary folder.
#pragma once

#include "app/DllTestMain.h"
#include "app/Page.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "comm/QtHooks.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "pages/AllPages.h"
#include "pages/FreshUnitDevices.h"
#include "pages/WEFPage.h"
#include "pages/test_gux_support.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class WefFixture : public ::testing::Test {
protected:
    using Board = sim::WEFBoardSim::Board;

    void SetUp() override {
        guxtest::ensureQtApp();
        InstallQtHooks();
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        line = std::make_unique<sim::TildeSim>(pty.deviceFd());
        boards = std::make_unique<sim::WEFBoardSim>(*line);
        line->start();
        ClearPageRegistrations();
        RegisterAllPages();
        zebtest::FreshUnitDevices();
        form = std::make_unique<TMainForm>();
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->UnitNoBox->setValue(1);
        page = form->findChild<TWEFPage*>("TabSheetWEF");
        ASSERT_NE(page, nullptr);
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(page), true);
        form->show();
        form->ShowPage("TabSheetWEF");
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

    // A board of code at address, shaped by change.
    void addBoard(std::uint8_t address, std::uint8_t code, const std::function<void(Board&)>& change = {}) {
        Board b;
        b.address = address;
        b.code = code;
        if (change) change(b);
        boards->add(b);
    }
    // Chooses a kind in the radio group as the user does, and the address.
    void chooseKind(int kind, int address) {
        page->WEFBoardType->SetItemIndex(kind);
        form->UnitNoBox->setValue(address);
    }
    WEF_CPUABoard* current() const { return WEF1Device->GetCurrentBoard(); }
    std::vector<std::string> frames() const { return line->frames(); }
    std::vector<sim::TildeSim::Request> requests(std::uint8_t cid2) const {
        std::vector<sim::TildeSim::Request> out;
        for (const auto& r : line->requests())
            if (r.cid2 == cid2) out.push_back(r);
        return out;
    }
    std::vector<zebtest::DialogCall> boxes() const { return dialogs.boxes(); }
    std::vector<std::string> msgLines() const {
        std::vector<std::string> out;
        for (int i = 0; i < form->MsgLineCount(); ++i)
            out.push_back(form->MsgLine(i).toStdString());
        return out;
    }
    std::string cell(TStringGrid* g, int c, int r) const { return g->Cell(c, r).toStdString(); }

    zebtest::TempDir work;
    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<sim::TildeSim> line;
    std::unique_ptr<sim::WEFBoardSim> boards;
    std::unique_ptr<TMainForm> form;
    TWEFPage* page = nullptr;
};
