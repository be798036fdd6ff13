// The fixture of the SIJ-1 page and window tests: the main window offscreen
// with the SIJ-1 page shown, its port a pseudo-terminal served by a simulated
// SIJ-1 collector (address 1, VER 0, CID1 0x90), and scripted dialogs.
#pragma once

#include "app/StringGrid.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "pages/SIJ1Page.h"
#include "pages/WefBusWindowFixture.h"
#include "support/WidgetInput.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <functional>

class SijFixture : public WefBusWindowFixture {
protected:
    static constexpr std::uint8_t SijCode = 0x31;

    void SetUp() override {
        WefBusWindowFixture::SetUp();
        // The collector as the simulator answers it.
        VOT13Device->SetVer(0);
        VOT13Device->SetCid1(0x90);
        page = showPage<TSIJ1Page>("TabSheet28");
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        afterTest();
        WefBusWindowFixture::TearDown();
    }
    void addBoards() override {
        Board b;
        b.code = SijCode;
        b.ver = 0;
        b.cid1 = 0x90;
        boards->add(b);
    }
    void registerPages() override {
        RegisterSIJ1Page();
        registerMore();
        beforeForm();
    }
    virtual void registerMore() {}
    virtual void beforeForm() {}
    virtual void afterTest() {}

    void clearLine() { line->clearLog(); }
    void edit(const std::function<void(Board&)>& change) { boards->edit(1, change); }
    Board board() const { return boards->board(1); }

    static void rightClick(TStringGrid* grid, int c, int r) { zebtest::RightClickCell(grid, c, r); }

    TSIJ1Page* page = nullptr;
};
