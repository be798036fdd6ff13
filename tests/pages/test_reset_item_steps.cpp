// The reset item ("保留功能") chosen in the middle of every multi-step device
// operation of the pages, on the real pages offscreen against the simulators
// on a pseudo-terminal: between two steps, and while a step's exchange waits
// for a device that has fallen silent. Each stop ends quietly and says where
// it stopped: no box after the stop, one status line naming the last step
// done ("已写入8/78通道后中止"), the channel free, no bracket held, the port
// closed, and the next run of the same operation goes through whole.
//
// Every multi-step operation of the pages is in the table below, or covered
// elsewhere:
//   - SIJ-1 parameter window, read and write of every channel:
//     test_sij1_cfg_window.cpp (TheResetItemEndsAReadOrWriteSayingWhereItStopped);
//   - JOQ table write and driver download: test_joq_page.cpp
//     (TheResetItemEndsATableWriteSayingWhereItStopped, TheResetItemEndsADownloadQuietly);
//   - the VOT-1 parameter windows' block reads and writes are one exchange
//     each: test_vot1_cfg_windows.cpp (ResetItemEndsAHungExchangeAndFreesTheChannel);
//   - the raw-port exchanges of the NYB2000 page and the WEF E1 panel:
//     test_nyb_page.cpp, test_wef_nyb_panel.cpp (TheResetItemDuringAnExchangeStopsQuietly);
//   - the polling loops (every page's sampling, GUX sampling on its worker):
//     test_polling.cpp, test_joq_sample.cpp, test_gux_page.cpp.
// A few one-exchange operations that end a search or a set of files (the WEF
// address query, the GUX file list) are in the table too, stopped during
// their exchange: they have no step to name and say "操作已中止".
#include "AllPages.h"
#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "comm/QtHooks.h"
#include "devices/DVEquipment.h"
#include "devices/JOQ.h"
#include "devices/KEJ1.h"
#include "devices/QDL2.h"
#include "devices/QDL3.h"
#include "devices/VOT1.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "devices/WEFBoard.h"
#include "devices/WEFChannelBoards.h"
#include "devices/ZRU1.h"
#include "pages/GUXPage.h"
#include "pages/HisData.h"
#include "pages/JOQPage.h"
#include "pages/KEJ1Page.h"
#include "pages/NetworkPort.h"
#include "pages/QDL2Page.h"
#include "pages/QDL3Page.h"
#include "pages/ResetDuringExchange.h"
#include "pages/VOT1Page.h"
#include "pages/WEFIOPanel.h"
#include "pages/WEFPage.h"
#include "sim/DollarSim.h"
#include "sim/GuxSim.h"
#include "sim/JoqSim.h"
#include "sim/QDL2Sim.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/Ser2net.h"
#include "support/TempDir.h"
#include "support/WidgetInput.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zebtest::DialogCall;

class ResetItemSteps;

// One multi-step operation and how to run it.
struct StepCase {
    const char* name;
    // Starts the page's simulator and brings the page to where the user
    // starts the operation.
    std::function<void(ResetItemSteps&)> arrange;
    // Starts the operation as the user does (confirmations answer Yes).
    std::function<void(ResetItemSteps&)> run;
    // The step the reset item comes after ("" for none), and how many
    // requests the device has had by then in this run.
    std::function<QString(ResetItemSteps&)> step;
    std::size_t requestsAt;
    // The handler lets events through between two steps (else the user can
    // only choose the item while a step's exchange waits).
    bool between;
    // Runs the operation again, undisturbed, and checks it went through whole.
    std::function<void(ResetItemSteps&)> whole;
};

class ResetItemSteps : public ::testing::TestWithParam<std::pair<const StepCase*, bool>> {
public:
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        // A tenth of every wait: an answer still has its real time to come
        // while a simulator works on a request.
        fast = std::make_unique<zebtest::FastSleep>(10);
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        DeleteDeviceObjects(); // the next window creates them as start-up does
        ClearPageRegistrations();
        RegisterAllPages();
        // The windows start-up makes beside the main window that these
        // operations show.
        if (!HisDataForm) HisDataForm = new THisDataForm;
        form = std::make_unique<TMainForm>();
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->CurrCfg->setCurrentText("9600,N,8,1");
        form->UnitNoBox->setValue(1);
        QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                         [this](const QString& m) { statuses.push_back(m.toStdString()); });
    }
    void TearDown() override {
        form.reset();
        delete HisDataForm;
        HisDataForm = nullptr;
        if (line) line->stop();
        wef.reset();
        line.reset();
        qdl2.reset();
        gux.reset();
        DeleteDeviceObjects(); // the next window creates them as start-up does
        ClearPageRegistrations();
        CommBusy = 0;
        PollTick = 0;
        chdir.reset();
        fast.reset();
        ui::resetHooks();
    }

    // ---- the simulators ----------------------------------------------------------------
    void startTilde(std::uint8_t cid1 = 0x90) {
        auto t = std::make_unique<sim::TildeSim>(pty.deviceFd());
        t->setCid1(cid1);
        t->installCollector();
        tilde = t.get();
        line = std::move(t);
        line->start();
    }
    void startWef(const std::vector<sim::WEFBoardSim::Board>& boards) {
        auto t = std::make_unique<sim::TildeSim>(pty.deviceFd());
        tilde = t.get();
        wef = std::make_unique<sim::WEFBoardSim>(*t);
        for (const auto& b : boards)
            wef->add(b);
        line = std::move(t);
        line->start();
    }
    void startDollar() {
        line = std::make_unique<sim::DollarSim>(pty.deviceFd(), 1);
        line->start();
    }
    void startJoq() {
        auto j = std::make_unique<sim::JoqSim>(pty.deviceFd());
        j->setAddress(1);
        joq = j.get();
        line = std::move(j);
        line->start();
    }
    void startQdl2() {
        qdl2 = std::make_unique<sim::QDL2Sim>(pty.deviceFd());
        qdl2->start();
    }
    void startGux() {
        gux = std::make_unique<GuxSim>(pty.deviceFd(), 1);
        gux->start();
    }
    std::size_t requests() const {
        if (line) return line->requestCount();
        if (qdl2) return qdl2->requestCount();
        return gux ? gux->requestCount() : 0;
    }
    // Forgets what came, and ends any silence.
    void clearLog() {
        if (line) line->clearLog();
        if (qdl2) qdl2->clearLog();
        if (gux) gux->clearRequests();
    }
    void silenceFrom(std::size_t n) {
        if (line) line->silenceFrom(n);
        if (qdl2) qdl2->silenceFrom(n);
        if (gux) gux->silenceFrom(n);
    }

    // ---- the pages --------------------------------------------------------------------
    template <class Page> Page* show(const char* name) {
        auto* p = form->findChild<Page*>(name);
        EXPECT_NE(p, nullptr) << name;
        if (!p) return nullptr;
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(p), true);
        form->show();
        form->ShowPage(name);
        QCoreApplication::processEvents();
        return p;
    }
    TQDL3Page* qdl3Page() { return form->findChild<TQDL3Page*>("TabSheet4"); }
    TKEJ1Page* kej1Page() { return form->findChild<TKEJ1Page*>("TabSheet3"); }
    TQDL2Page* qdl2Page() { return form->findChild<TQDL2Page*>("TabSheet5"); }
    TGUXPage* guxPage() { return form->findChild<TGUXPage*>("TabSheet2"); }
    TJOQPage* joqPage() { return form->findChild<TJOQPage*>("TabSheetJOQ"); }
    TWEFPage* wefPage() { return form->findChild<TWEFPage*>("TabSheetWEF"); }
    TVOT1Page* votPage() { return form->findChild<TVOT1Page*>("TabSheetVOT"); }

    bool sawStatus(const std::string& s) const {
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }
    std::vector<DialogCall> boxesFrom(std::size_t first) const {
        const auto calls = dialogs.calls();
        return first < calls.size()
                   ? std::vector<DialogCall>(calls.begin() + static_cast<std::ptrdiff_t>(first), calls.end())
                   : std::vector<DialogCall>{};
    }
    bool failureBoxes() const {
        for (const DialogCall& c : dialogs.boxes())
            if (c.caption == "操作失败" || (c.type & ui::MB_ICONS) == ui::MB_ICONERROR) return true;
        return false;
    }

    zebtest::TempDir work;
    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<zebtest::FastSleep> fast;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<sim::LineSim> line;
    sim::TildeSim* tilde = nullptr;
    sim::JoqSim* joq = nullptr;
    std::unique_ptr<sim::WEFBoardSim> wef;
    std::unique_ptr<sim::QDL2Sim> qdl2;
    std::unique_ptr<GuxSim> gux;
    std::unique_ptr<TMainForm> form;
    std::vector<std::string> statuses;
};

// ---- helpers of the table --------------------------------------------------------------

QString Steps(const char* verb, int done, int total, const char* unit) {
    return StepText(verb, done, total, unit);
}

int Qdl3Indices() {
    return 2 * QDL3Device->GetChannelCount();
}

int Kej1Indices() {
    return KEJ1Device->GetChannelCount();
}

sim::WEFBoardSim::Board WefBoard(std::uint8_t code) {
    sim::WEFBoardSim::Board b;
    b.address = 1;
    b.code = code;
    b.ver = 0x20;
    b.cid1 = code == 0x46 ? 0x46 : 0x90;
    return b;
}

int WefAIChannels() {
    return WEF1Device->GetFixedBoard(wefkind::AI)->GetChannelCount();
}

// Limits a board takes: each upper limit above its lower one.
void WefAIRecordsToWrite() {
    auto* board = dynamic_cast<WEF_AIBoard*>(WEF1Device->GetFixedBoard(wefkind::AI));
    ASSERT_NE(board, nullptr);
    for (ChannelRecord& r : board->Records()) {
        r.SetFloat(6, 100.0f);
        r.SetFloat(7, 0.0f);
    }
}

std::array<std::uint8_t, 9> HistoryRecord(int day, float value) {
    std::array<std::uint8_t, 9> r{5, static_cast<std::uint8_t>(day), 8, 30, 15};
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        r[5 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    return r;
}

std::vector<std::array<std::uint8_t, 9>> HistoryGroup(int n, int firstDay) {
    std::vector<std::array<std::uint8_t, 9>> g;
    for (int i = 0; i < n; ++i)
        g.push_back(HistoryRecord(firstDay + i % 28, 2.0f + 0.01f * static_cast<float>(i)));
    return g;
}

void ShowWefIoPanel(ResetItemSteps& f) {
    TWEFPage* page = f.show<TWEFPage>("TabSheetWEF");
    page->WEFBoardType->SetItemIndex(wefkind::IO);
    f.form->UnitNoBox->setValue(1);
    page->WEFControl->click();
    ASSERT_TRUE(page->IOPageControl->isVisible());
}

// Four files on the unit, listed and all selected in the page's list.
void ListGuxFiles(ResetItemSteps& f) {
    f.startGux();
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        f.gux->putFile(name, GuxSim::Bytes(100, static_cast<std::uint8_t>(name[0])));
    TGUXPage* page = f.show<TGUXPage>("TabSheet2");
    page->ZRUListFileBtn->click();
    ASSERT_EQ(page->ZRUListView->topLevelItemCount(), 4);
}

void SelectAllGuxFiles(ResetItemSteps& f) {
    QTreeWidget* list = f.guxPage()->ZRUListView;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        list->topLevelItem(r)->setSelected(true);
}

void FetchGuxFiles(ResetItemSteps& f) {
    SelectAllGuxFiles(f);
    f.dialogs.answerFile((f.work.path() / "a.txt").string());
    f.guxPage()->ZRU1LoadFileBtn->click();
}

// A right click on relay 3 of the VOT-1 relay grid, then the pulse item.
void PulseVotRelay(ResetItemSteps& f) {
    TVOT1Page* page = f.votPage();
    const QPoint at = page->StringGrid4->CellRect(1, 2).center();
    zebtest::GridMouse(page->StringGrid4, QEvent::MouseButtonPress, Qt::RightButton, at);
    zebtest::GridMouse(page->StringGrid4, QEvent::MouseButtonRelease, Qt::RightButton, at);
    page->VOTControlMenu->hide();
    page->VOT1OutPulse->trigger();
}

void PulseQdl3Output(ResetItemSteps& f) {
    TQDL3Page* page = f.qdl3Page();
    page->QDL3PageControl->setCurrentIndex(1);
    page->QDL3OutChannel->setCurrentText("80");
    page->QDL3OutType->SetItemIndex(2);
    page->QDL3Control->click();
}

// ---- the table -------------------------------------------------------------------------

const StepCase Cases[] = {
    // QDL-3 and KEJ-1: every channel's configuration (CollectorPages.cpp).
    {"Qdl3ReadConfig",
     [](ResetItemSteps& f) {
         f.startTilde();
         f.show<TQDL3Page>("TabSheet4");
     },
     [](ResetItemSteps& f) { f.qdl3Page()->QDL3ReadConfig->click(); },
     [](ResetItemSteps&) { return Steps("已读取", 5, Qdl3Indices(), "通道"); }, 5, true,
     [](ResetItemSteps& f) {
         f.qdl3Page()->QDL3ReadConfig->click();
         EXPECT_EQ(f.requests(), static_cast<std::size_t>(Qdl3Indices()));
         EXPECT_TRUE(f.sawStatus("操作成功"));
     }},
    {"Qdl3WriteConfig",
     [](ResetItemSteps& f) {
         f.startTilde();
         f.show<TQDL3Page>("TabSheet4");
     },
     [](ResetItemSteps& f) { f.qdl3Page()->QDL3RefurbishAll->click(); },
     [](ResetItemSteps&) { return Steps("已写入", 8, Qdl3Indices(), "通道"); }, 8, true,
     [](ResetItemSteps& f) {
         f.qdl3Page()->QDL3RefurbishAll->click();
         EXPECT_EQ(f.requests(), static_cast<std::size_t>(Qdl3Indices()));
         EXPECT_TRUE(f.sawStatus("刷新成功！"));
     }},
    {"Kej1ReadConfig",
     [](ResetItemSteps& f) {
         f.startDollar();
         f.show<TKEJ1Page>("TabSheet3");
     },
     [](ResetItemSteps& f) { f.kej1Page()->KEJ1ReadConfig->click(); },
     [](ResetItemSteps&) { return Steps("已读取", 5, Kej1Indices(), "通道"); }, 5, true,
     [](ResetItemSteps& f) {
         f.kej1Page()->KEJ1ReadConfig->click();
         EXPECT_EQ(f.requests(), static_cast<std::size_t>(Kej1Indices()));
         EXPECT_TRUE(f.sawStatus("操作成功"));
     }},
    {"Kej1WriteConfig",
     [](ResetItemSteps& f) {
         f.startDollar();
         f.show<TKEJ1Page>("TabSheet3");
     },
     [](ResetItemSteps& f) { f.kej1Page()->KEJ1RefurbishAll->click(); },
     [](ResetItemSteps&) { return Steps("已写入", 8, Kej1Indices(), "通道"); }, 8, true,
     [](ResetItemSteps& f) {
         f.kej1Page()->KEJ1RefurbishAll->click();
         EXPECT_EQ(f.requests(), static_cast<std::size_t>(Kej1Indices()));
         EXPECT_TRUE(f.sawStatus("刷新成功！"));
     }},

    // WEF: every channel of a board (WEFPage.cpp), after the board's scan.
    {"WefReadConfig",
     [](ResetItemSteps& f) {
         f.startWef({WefBoard(0x34)});
         f.show<TWEFPage>("TabSheetWEF");
     },
     [](ResetItemSteps& f) { f.wefPage()->WEFReadCfgBtn->click(); },
     [](ResetItemSteps&) { return Steps("已读取", 4, WefAIChannels(), "通道"); }, 1 + 4, true,
     [](ResetItemSteps& f) {
         f.wefPage()->WEFReadCfgBtn->click();
         EXPECT_EQ(f.requests(), static_cast<std::size_t>(1 + WefAIChannels()));
         EXPECT_EQ(f.form->StatusText(), Steps("已读取", WefAIChannels(), WefAIChannels(), "通道"));
     }},
    {"WefWriteConfig",
     [](ResetItemSteps& f) {
         f.startWef({WefBoard(0x34)});
         f.show<TWEFPage>("TabSheetWEF");
         WefAIRecordsToWrite();
     },
     [](ResetItemSteps& f) { f.wefPage()->WEFRefurbishAll->click(); },
     [](ResetItemSteps&) { return Steps("已写入", 4, WefAIChannels(), "通道"); }, 1 + 4, true,
     [](ResetItemSteps& f) {
         f.wefPage()->WEFRefurbishAll->click();
         EXPECT_EQ(f.requests(), static_cast<std::size_t>(1 + WefAIChannels()));
         EXPECT_TRUE(f.sawStatus("刷新成功！"));
     }},
    // The IO board's relations, read and written input by input (WEFIOPanel.cpp).
    {"WefIoRelationRead",
     [](ResetItemSteps& f) {
         f.startWef({WefBoard(0x35)});
         ShowWefIoPanel(f);
     },
     [](ResetItemSteps& f) { f.wefPage()->IOPageControl->Button1->click(); },
     [](ResetItemSteps&) { return Steps("已读取", 4, 13, "通道"); }, 1 + 4, true,
     [](ResetItemSteps& f) {
         f.wefPage()->IOPageControl->Button1->click();
         EXPECT_EQ(f.requests(), 1u + 13u);
         EXPECT_EQ(f.form->StatusText().toStdString(), "已读取13/13通道");
     }},
    {"WefIoRelationWrite",
     [](ResetItemSteps& f) {
         f.startWef({WefBoard(0x35)});
         ShowWefIoPanel(f);
     },
     [](ResetItemSteps& f) { f.wefPage()->IOPageControl->Button2->click(); },
     [](ResetItemSteps&) { return Steps("已写入", 4, 13, "通道"); }, 1 + 4, true,
     [](ResetItemSteps& f) {
         f.wefPage()->IOPageControl->Button2->click();
         EXPECT_EQ(f.requests(), 1u + 13u);
     }},
    // The battery history, group by group (WEFFiles.cpp).
    {"WefHistory",
     [](ResetItemSteps& f) {
         auto bat = WefBoard(0x46);
         bat.history = {HistoryGroup(10, 1), HistoryGroup(10, 11), HistoryGroup(10, 21), HistoryGroup(5, 1)};
         f.startWef({bat});
         TWEFPage* page = f.show<TWEFPage>("TabSheetWEF");
         page->WEFBoardType->SetItemIndex(wefkind::BAT);
         f.form->UnitNoBox->setValue(1);
         page->WEF_AnalogGrid->SetSelection({1, 1, 1, 1});
     },
     [](ResetItemSteps& f) { f.wefPage()->WEFHisData->click(); },
     [](ResetItemSteps&) { return Steps("已取", 2, 9, "组数据"); }, 2, true,
     [](ResetItemSteps& f) {
         f.wefPage()->WEFHisData->click();
         EXPECT_EQ(f.requests(), 4u);
         ASSERT_NE(HisDataForm, nullptr);
         EXPECT_TRUE(HisDataForm->isVisible());
         EXPECT_EQ(HisDataForm->Records().size(), 35u);
     }},
    // The bus scan, address by address, and the point-to-point address query
    // (one exchange).
    {"WefBoardSearch",
     [](ResetItemSteps& f) {
         f.startWef({});
         TWEFPage* page = f.show<TWEFPage>("TabSheetWEF");
         page->WEFStartAddr->setText("0");
         page->WEFEndAddr->setText("9");
     },
     [](ResetItemSteps& f) { f.wefPage()->WEFSearchBtn->click(); },
     // Two probes per address nobody answers.
     [](ResetItemSteps&) { return QString("已检测地址0～2"); }, 2 * 3, true,
     [](ResetItemSteps& f) {
         f.wef->add(WefBoard(0x34));
         f.wefPage()->WEFEndAddr->setText("1");
         f.wefPage()->WEFSearchBtn->click();
         EXPECT_EQ(f.wefPage()->WEFBoardList->topLevelItemCount(), 1);
         EXPECT_EQ(f.wefPage()->WEFSearchBtn->text().toStdString(), "查找板卡");
     }},
    {"WefAddressQuery",
     [](ResetItemSteps& f) {
         f.startWef({WefBoard(0x34)});
         f.show<TWEFPage>("TabSheetWEF");
     },
     [](ResetItemSteps& f) { f.wefPage()->GetAddrBtn->click(); }, [](ResetItemSteps&) { return QString(); },
     0, false,
     [](ResetItemSteps& f) {
         f.wefPage()->GetAddrBtn->click();
         ASSERT_FALSE(f.dialogs.boxes().empty());
         EXPECT_EQ(f.dialogs.boxes().back().text.rfind("查到所连接的设备(或板卡)地址为:1", 0), 0u);
     }},

    // GUX: files fetched, deleted and listed, the address search, the contact
    // (GUXPage.cpp).
    {"GuxFetchFiles", ListGuxFiles, FetchGuxFiles,
     // Each file: the fetch's start and one block.
     [](ResetItemSteps&) { return Steps("已取", 2, 4, "个文件"); }, 2 * 2, true,
     [](ResetItemSteps& f) {
         FetchGuxFiles(f);
         EXPECT_TRUE(f.sawStatus("操作成功!"));
         for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
             EXPECT_TRUE(std::filesystem::exists(f.work.path() / name)) << name;
     }},
    {"GuxDeleteFiles", ListGuxFiles,
     [](ResetItemSteps& f) {
         SelectAllGuxFiles(f);
         f.guxPage()->ZRUDeleteFileBtn->click();
     },
     [](ResetItemSteps&) { return Steps("已删除", 2, 4, "个文件"); }, 2, true,
     [](ResetItemSteps& f) {
         // The files the stopped run deleted are gone from the list.
         f.guxPage()->ZRUListFileBtn->click();
         SelectAllGuxFiles(f);
         f.guxPage()->ZRUDeleteFileBtn->click();
         EXPECT_TRUE(f.sawStatus("操作成功"));
         EXPECT_TRUE(f.gux->fileNames().empty());
     }},
    {"GuxListFiles", ListGuxFiles, [](ResetItemSteps& f) { f.guxPage()->ZRUListFileBtn->click(); },
     [](ResetItemSteps&) { return QString(); }, 0, false,
     [](ResetItemSteps& f) {
         f.guxPage()->ZRUListFileBtn->click();
         EXPECT_EQ(f.guxPage()->ZRUListView->topLevelItemCount(), 4);
         EXPECT_EQ(f.form->StatusText().toStdString(), "操作成功!");
     }},
    {"GuxAddressSearch",
     [](ResetItemSteps& f) {
         f.startGux();
         f.gux->setAddress(300);
         f.show<TGUXPage>("TabSheet2");
     },
     [](ResetItemSteps& f) {
         f.dialogs.answerInput("0");
         f.guxPage()->ZRU1SearchAddrBtn->click();
     },
     // Blocks of 50 addresses.
     [](ResetItemSteps&) { return QString("已查找地址0～99"); }, 2 * 50, true,
     [](ResetItemSteps& f) {
         f.gux->setAddress(120);
         f.dialogs.answerInput("100");
         f.guxPage()->ZRU1SearchAddrBtn->click();
         EXPECT_TRUE(f.dialogs.sawBox("查到GUX的地址为:120", "操作成功"));
         EXPECT_FALSE(f.guxPage()->ZRU1SearchAddrBtn->isChecked());
     }},
    {"GuxContact",
     [](ResetItemSteps& f) {
         f.startGux();
         f.show<TGUXPage>("TabSheet2");
     },
     [](ResetItemSteps& f) { f.guxPage()->ZRU1ConnectBtn->click(); },
     [](ResetItemSteps&) { return QString("已与GUX-1联络"); }, 1, false,
     [](ResetItemSteps& f) {
         f.guxPage()->ZRU1ConnectBtn->click();
         ASSERT_FALSE(f.dialogs.boxes().empty());
         EXPECT_EQ(f.dialogs.boxes().back().text.rfind("与GUX-1联络成功!\r\rGUX软件版本号: 2.500", 0), 0u);
     }},

    // QDL-2: the address search and the sampling of every module at the
    // address (QDL2Page.cpp).
    {"Qdl2AddressSearch",
     [](ResetItemSteps& f) {
         f.startQdl2();
         // The module at 2 answers, so an event goes through after it.
         f.qdl2->addAnalog(2, {});
         TQDL2Page* page = f.show<TQDL2Page>("TabSheet5");
         page->QDL2StartAddr->setText("0");
         page->QDL2EndAddr->setText("9");
         page->ComboBox4->setCurrentText("500");
     },
     [](ResetItemSteps& f) { f.qdl2Page()->QDL2SearchAddrBtn->click(); },
     [](ResetItemSteps&) { return QString("已查找地址0～2"); }, 3, true,
     [](ResetItemSteps& f) {
         f.qdl2Page()->QDL2EndAddr->setText("3");
         f.qdl2Page()->QDL2SearchAddrBtn->click();
         EXPECT_EQ(f.requests(), 4u);
         EXPECT_TRUE(f.sawStatus("操作完成"));
         EXPECT_FALSE(f.qdl2Page()->QDL2SearchAddrBtn->Down());
     }},
    {"Qdl2SampleModules",
     [](ResetItemSteps& f) {
         f.startQdl2();
         f.qdl2->addAnalog(12, {});
         TQDL2Page* page = f.show<TQDL2Page>("TabSheet5");
         f.dialogs.answerFile(f.work.write("QDL2.CFG", "12:A\t0 A 0 4095 0 100\n\n12:A\t1 A 0 4095 0 100\n\n"
                                                       "12:A\t2 A 0 4095 0 100\n"));
         page->QDL2ReadCfg->click();
         ASSERT_EQ(f.form->UnitNoBox->value(), 12);
     },
     [](ResetItemSteps& f) { f.qdl2Page()->QDL2SampleBtn->click(); },
     [](ResetItemSteps&) { return Steps("已采集", 1, 3, "个模块"); }, 1, true,
     [](ResetItemSteps& f) {
         f.qdl2Page()->QDL2SampleBtn->click();
         EXPECT_EQ(f.requests(), 3u);
         EXPECT_EQ(f.form->StatusText().toStdString(), "操作成功");
     }},

    // JOQ: the search over the rates, and the configuration read (the device
    // table, then the signal attributes) (JOQPage.cpp).
    {"JoqAddressSearch",
     [](ResetItemSteps& f) {
         f.startJoq();
         f.show<TJOQPage>("TabSheetJOQ");
     },
     [](ResetItemSteps& f) { f.joqPage()->JOQSearchAddrBtn->click(); },
     [](ResetItemSteps&) { return QString("已试3种波特率"); }, 3, true,
     [](ResetItemSteps& f) {
         f.joq->answerBroadcast(true);
         f.form->CurrCfg->setCurrentText("9600,N,8,1");
         f.joqPage()->JOQSearchAddrBtn->click();
         EXPECT_TRUE(f.dialogs.sawBox("查到的地址为:1", "操作成功"));
         EXPECT_FALSE(f.joqPage()->JOQSearchAddrBtn->Down());
     }},
    {"JoqReadConfig",
     [](ResetItemSteps& f) {
         f.startJoq();
         f.joq->setEquipment({{3, 4}, {9, 2}});
         f.show<TJOQPage>("TabSheetJOQ");
     },
     [](ResetItemSteps& f) { f.joqPage()->JOQReadJOQCfgBtn->click(); },
     [](ResetItemSteps&) { return QString("已读取设备地址表"); }, 1, false,
     [](ResetItemSteps& f) {
         f.joqPage()->JOQReadJOQCfgBtn->click();
         EXPECT_EQ(f.requests(), 2u);
         EXPECT_TRUE(f.sawStatus("操作成功"));
         EXPECT_EQ(f.joqPage()->JOQEquipList->topLevelItemCount(), 2);
     }},

    // The pulses: an output or relay switched on, a second, off again
    // (QDL3Page.cpp, VotHandlers.cpp); each switch is a two-frame exchange.
    {"Qdl3OutputPulse",
     [](ResetItemSteps& f) {
         f.startTilde();
         f.show<TQDL3Page>("TabSheet4");
     },
     PulseQdl3Output, [](ResetItemSteps&) { return QString("已接通80通道输出"); }, 4, true,
     [](ResetItemSteps& f) {
         PulseQdl3Output(f);
         EXPECT_EQ(f.requests(), 6u);
         EXPECT_EQ(f.tilde->collector().outputValue, 0);
     }},
    {"Vot1RelayPulse",
     [](ResetItemSteps& f) {
         f.startTilde(0x41);
         TVOT1Page* page = f.show<TVOT1Page>("TabSheetVOT");
         page->SoftVer->SetItemIndex(1);
     },
     PulseVotRelay, [](ResetItemSteps&) { return QString("已闭合继电器3"); }, 2, true,
     [](ResetItemSteps& f) {
         PulseVotRelay(f);
         // Close, open, then the states read twice (after the pulse and as
         // the handler ends).
         EXPECT_EQ(f.requests(), 6u);
         EXPECT_TRUE(f.sawStatus("操作成功"));
     }},
};

// The case's name where a run is listed.
void PrintTo(const StepCase* c, std::ostream* os) {
    *os << c->name;
}

std::vector<std::pair<const StepCase*, bool>> AllRuns() {
    std::vector<std::pair<const StepCase*, bool>> runs;
    for (const StepCase& c : Cases) {
        if (c.between) runs.emplace_back(&c, false);
        runs.emplace_back(&c, true);
    }
    return runs;
}

TEST_P(ResetItemSteps, StopsQuietlyNamingTheStepReached) {
    const StepCase& c = *GetParam().first;
    const bool during = GetParam().second;
    c.arrange(*this);
    if (HasFatalFailure()) return;
    clearLog();
    dialogs.clear();
    statuses.clear();
    const QString step = c.step(*this);
    // During an exchange: the device falls silent on the request that
    // follows the step, and the item is chosen once that request is out.
    if (during) silenceFrom(c.requestsAt);
    std::size_t callsAtReset = 0, requestsAtReset = 0;
    {
        zebtest::ResetDuringExchange reset(*form, [&] {
            const bool now = during ? requests() > c.requestsAt : form->BracketStep() == step;
            if (now) {
                callsAtReset = dialogs.count();
                requestsAtReset = requests();
            }
            return now;
        });
        c.run(*this);
        ASSERT_TRUE(reset.Chosen()) << "the operation ran to its end after " << requests()
                                    << " requests; last status: " << form->StatusText().toStdString();
    }
    if (during)
        EXPECT_GT(requestsAtReset, c.requestsAt);
    else
        EXPECT_EQ(requestsAtReset, c.requestsAt) << "chosen between two steps";

    // After the reset item's own question, nothing is asked or shown.
    const auto after = boxesFrom(callsAtReset);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].text.find("确实要复位"), 1u) << after[0].text;
    for (std::size_t i = 1; i < after.size(); ++i)
        ADD_FAILURE() << "a box after the stop: " << after[i].caption << ": " << after[i].text;
    EXPECT_EQ(form->StatusText().toStdString(), StoppedText(step).toStdString());
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(form->CurrentBracket(), 0u);
    EXPECT_EQ(OperationScope::Depth(), 0);
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_TRUE(pty.waitPortClosed(5s));

    // The next run of the same operation goes through whole.
    clearLog();
    dialogs.clear();
    statuses.clear();
    c.whole(*this);
    EXPECT_FALSE(failureBoxes()) << dialogs.boxes().front().caption << ": " << dialogs.boxes().front().text;
    EXPECT_EQ(CommBusy, 0);
    // Its end leaves neither the earlier stop's line nor a progress text.
    EXPECT_NE(form->StatusText(), StoppedText(step));
    EXPECT_FALSE(form->StatusText().startsWith("正在")) << form->StatusText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryMultiStepOperation, ResetItemSteps, ::testing::ValuesIn(AllRuns()),
                         [](const ::testing::TestParamInfo<std::pair<const StepCase*, bool>>& info) {
                             return std::string(info.param.first->name) +
                                    (info.param.second ? "_DuringAnExchange" : "_BetweenSteps");
                         });

} // namespace

namespace {

// A board that answers every request a quarter of a second late, behind a
// real network serial port: the answer of the request the reset item cut
// short still comes, on the link that stays connected. The next operations'
// first request (the board probe, sent without a purge) lets the line settle
// first, so neither takes that answer for its own.
TEST_F(ResetItemSteps, AfterAStoppedReadAllTheNextReadAllAndWriteAllFindTheBoard) {
    if (!zebtest::Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";
    // The real clock: every answer is late, so no wait may be shortened.
    fast.reset();
    startWef({WefBoard(0x34)});
    show<TWEFPage>("TabSheetWEF");
    zebtest::Ser2net converter(pty.portPath());
    ASSERT_TRUE(converter.ready());
    zebtest::ConnectNetworkPort(*form, converter.address());
    if (HasFatalFailure()) return;

    line->setLateBy(250ms);
    clearLog();
    dialogs.clear();
    {
        // Stopped while the board's answer to its third request is on its way.
        zebtest::ResetDuringExchange reset(*form, [&] { return requests() >= 3; });
        wefPage()->WEFReadCfgBtn->click();
        ASSERT_TRUE(reset.Chosen());
    }
    EXPECT_EQ(CommBusy, 0);
    clearLog();
    dialogs.clear();
    CommResetLedgerCounts();
    wefPage()->WEFReadCfgBtn->click();
    EXPECT_GE(CommLedgerCounts().paid, 1u) << "the stopped read's late answer paid its debt";
    EXPECT_EQ(requests(), static_cast<std::size_t>(1 + WefAIChannels())) << form->StatusText().toStdString();
    WefAIRecordsToWrite();
    clearLog();
    wefPage()->WEFRefurbishAll->click();
    EXPECT_EQ(requests(), static_cast<std::size_t>(1 + WefAIChannels())) << form->StatusText().toStdString();
    EXPECT_TRUE(sawStatus("刷新成功！"));
    EXPECT_FALSE(failureBoxes());
    for (const DialogCall& c : dialogs.boxes())
        EXPECT_EQ(c.text.find("未找到板卡"), std::string::npos) << c.text;
    zebtest::CloseNetworkPort(*form);
}

// A bus scan stopped by the reset item while a board's answer to its probe
// is on its way, behind a real network serial port: the probe expected
// silence, but its request is out, so its answer is owed. The next
// operations' first request waits for it, and 单板信息 and 读取配置 then
// read the board at the address box, not the one the scan probed; the
// stopped scan sends no second probe.
TEST_F(ResetItemSteps, AScanStoppedDuringABoardsAnswerLeavesTheNextOperationsTheirOwnBoard) {
    if (!zebtest::Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";
    fast.reset();
    sim::WEFBoardSim::Board ai = WefBoard(0x34);
    ai.address = 4;
    sim::WEFBoardSim::Board di = WefBoard(0x38);
    di.address = 5;
    startWef({ai, di});
    show<TWEFPage>("TabSheetWEF");
    zebtest::Ser2net converter(pty.portPath());
    ASSERT_TRUE(converter.ready());
    zebtest::ConnectNetworkPort(*form, converter.address());
    if (HasFatalFailure()) return;

    // The DI board's answer to the probe comes well after the stop, while the
    // next operation waits.
    line->setLateBy(1000ms);
    wefPage()->WEFStartAddr->setText("4");
    wefPage()->WEFEndAddr->setText("4");
    clearLog();
    {
        zebtest::ResetDuringExchange reset(*form, [&] { return requests() >= 1; });
        wefPage()->WEFSearchBtn->click();
        ASSERT_TRUE(reset.Chosen());
    }
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(requests(), 1u) << "the stopped scan sent no second probe";

    form->UnitNoBox->setValue(5);
    line->setLateBy(0ms);
    clearLog();
    dialogs.clear();
    statuses.clear();
    wefPage()->WEFBoardInfoBtn->click();
    EXPECT_TRUE(sawStatus("当前地址5的板卡为DI板")) << form->StatusText().toStdString();
    EXPECT_EQ(wefPage()->WEFBoardType->ItemIndex(), wefkind::DI);

    clearLog();
    dialogs.clear();
    wefPage()->WEFReadCfgBtn->click();
    EXPECT_EQ(requests(),
              static_cast<std::size_t>(1 + WEF1Device->GetFixedBoard(wefkind::DI)->GetChannelCount()))
        << form->StatusText().toStdString();
    EXPECT_FALSE(failureBoxes());
    zebtest::CloseNetworkPort(*form);
}

} // namespace
