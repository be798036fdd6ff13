// The fixture of the WEF page tests: the main window offscreen with the WEF
// tab shown, its port a pseudo-terminal served by simulated WEF boards
// (none until a test adds them), scripted dialogs and a temporary folder.
#pragma once

#include "AllPages.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "pages/WEFPage.h"
#include "pages/WefBusWindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class WefFixture : public WefBusWindowFixture {
protected:
    void SetUp() override {
        WefBusWindowFixture::SetUp();
        page = showPage<TWEFPage>("TabSheetWEF");
        ASSERT_NE(page, nullptr);
    }
    void registerPages() override { RegisterAllPages(); }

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
    std::vector<sim::TildeSim::Request> requests(std::uint8_t cid2) const {
        std::vector<sim::TildeSim::Request> out;
        for (const auto& r : line->requests())
            if (r.cid2 == cid2) out.push_back(r);
        return out;
    }
    std::vector<std::string> msgLines() const {
        std::vector<std::string> out;
        for (int i = 0; i < form->MsgLineCount(); ++i)
            out.push_back(form->MsgLine(i).toStdString());
        return out;
    }
    std::string cell(TStringGrid* g, int c, int r) const { return g->Cell(c, r).toStdString(); }

    TWEFPage* page = nullptr;
};
