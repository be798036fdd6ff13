// The GUX page offscreen against the GUX unit simulator on a pseudo-terminal:
// sampling (suite GuxSampling*, also run under ThreadSanitizer), contact,
// address search, files, configuration and the factory reset.
#include "app/DllTestMain.h"
#include "app/Page.h"
#include "comm/QtHooks.h"
#include "pages/GUXPage.h"
#include "sim/GuxSim.h"
#include "support/BlankPages.h"
#include "support/FastSleep.h"
#include "support/FileSizeLimit.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/WidgetInput.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "devices/Config_ZRU.h"
#include "devices/ZRU1.h"

namespace {

using namespace std::chrono_literals;
using zebtest::DialogCall;

std::string gb(const char* utf8) {
    QStringEncoder enc("GB18030");
    const QByteArray b = enc(QString::fromUtf8(utf8));
    return b.toStdString();
}

// Two pieces of equipment on sampling port 2: unit 3 with 4 signals, unit 4
// with 3 signals; names in the Chinese code page, as the unit writes them.
std::string twoEquipConfig() {
    return "[GUXID]\r\n12\r\n[COM]\r\n1 R 9600 N 8 1\r\n2 S 4800 N 8 1\r\n[EQUIP]\r\n" +
           gb("2 3 1 4 5.0 泵房\r\n") + "2 4 2 3 2.5 Room2\r\n[SIGNAL]\r\n" + gb("3 0 电压\r\n") +
           gb("3 1 A B 电流\r\n") + "4 2 x y Temp\r\n";
}

std::string errorText(int code) {
    DVZRU1 d;
    d.SetError(code);
    return d.GetErrorText();
}

class GuxPage : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        // Waits a tenth as long: an answer still has 300 ms (500 ms for the
        // fixed-size ones) to arrive on a loaded machine.
        fast = std::make_unique<zebtest::FastSleep>(10);
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        ZRUConfig.Clear();
        delete ZRU1Device;
        ZRU1Device = new DVZRU1;
        sim = std::make_unique<GuxSim>(pty.deviceFd(), 1);
        sim->start();
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        RegisterGUXPage();
        form = std::make_unique<TMainForm>();
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->UnitNoBox->setValue(1);
        page = form->findChild<TGUXPage*>("TabSheet2");
        ASSERT_NE(page, nullptr);
        QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                         [this](const QString& m) { onStatus(m); });
    }
    void TearDown() override {
        form.reset();
        sim.reset();
        delete ZRU1Device;
        ZRU1Device = nullptr;
        ZRUConfig.Clear();
        ClearPageRegistrations();
        chdir.reset();
        fast.reset();
        ui::resetHooks();
    }
    virtual void onStatus(const QString& m) { statuses.push_back(m.toStdString()); }

    // Runs step every few milliseconds while a handler's own loop runs;
    // step returns false when it is done.
    void drive(std::function<bool()> step) { driveModalLoop(form.get(), std::move(step)); }

    QTreeWidgetItem* equipNode(int i) {
        QTreeWidgetItem* root = page->ZRUTreeView->topLevelItem(0);
        return root && root->child(1) ? root->child(1)->child(i) : nullptr;
    }
    std::vector<int> images() {
        std::vector<int> v;
        for (int r = 0; r < page->ZRUListView->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* row = page->ZRUListView->topLevelItem(r);
            const int image = TGUXPage::rowImage(row);
            v.push_back(image);
            // The row shows the main window's lamp of that index.
            const QImage shown = row->icon(0).pixmap(TLampList::Width, TLampList::Height).toImage();
            EXPECT_EQ(shown.pixelColor(TLampList::Width / 2, TLampList::Height / 2), TLampList::Colour(image))
                << "row " << r;
        }
        return v;
    }
    std::string cell(int row, int col) {
        QTreeWidgetItem* it = page->ZRUListView->topLevelItem(row);
        return it ? it->text(col).toStdString() : "<none>";
    }
    bool sawStatus(const std::string& s) const {
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }

    zebtest::TempDir work;
    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<zebtest::FastSleep> fast;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<GuxSim> sim;
    std::unique_ptr<TMainForm> form;
    TGUXPage* page = nullptr;
    std::vector<std::string> statuses;
};

// ---- the page itself ----------------------------------------------------------

TEST_F(GuxPage, ToolBarButtonsCaptionsHintsAndOperationMenu) {
    struct Btn {
        const char* name;
        const char* caption;
        const char* tip;
        bool check;
    };
    const Btn expected[] = {
        {"ZRU1SearchAddrBtn", "查地址", "查找智能协议转换器的地址", true},
        {"ZRU1ConnectBtn", "联络", "与智能协议转换器联络", false},
        {"ZRU1ResetBtn", "复位", "复位智能协议转换器", false},
        {"ZRU1SampleBtn", "采集", "采集数据", true},
        {"ZRUListFileBtn", "列文件", "列文件", false},
        {"ZRU1LoadFileBtn", "读文件", "从智能协议转换器请求文件", false},
        {"ZRU1SendFileBtn", "写文件", "发送文件至智能协议转换器", false},
        {"ZRU1DeleteFileBtn", "清文件", "清除文件", false},
        {"ZRUDeleteConfigBtn", "删配置", "跳过GUX配置", true},
        {"ZRUReadConfigBtn", "读配置", "从GUX-1读配置文件并初始化", false},
        {"ZRUDeleteFileBtn", "删文件", "删除GUX-1上的部分文件", false},
    };
    const auto buttons = page->ZRUToolBar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    std::vector<QToolButton*> named;
    for (QToolButton* b : buttons)
        if (!b->objectName().isEmpty() && !b->objectName().startsWith("qt_")) named.push_back(b);
    ASSERT_EQ(named.size(), std::size(expected));
    for (std::size_t i = 0; i < named.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(named[i]->objectName().toStdString(), expected[i].name);
        EXPECT_EQ(named[i]->text().toStdString(), expected[i].caption);
        EXPECT_EQ(named[i]->toolTip().toStdString(), expected[i].tip);
        EXPECT_EQ(named[i]->isCheckable(), expected[i].check);
    }
    EXPECT_EQ(page->ZRUListFileBtn->statusTip().toStdString(), "显示GUX-1上的文件");
    EXPECT_EQ(page->ZRUDeleteConfigBtn->statusTip().toStdString(), "跳过GUX-1的配置文件 恢复出厂设置");
    form->ShowPage("TabSheet2");
    QStringList items;
    for (QAction* a : form->OperationItem->actions())
        items << a->text();
    EXPECT_EQ(items,
              (QStringList{"联络", "复位", "列文件", "读文件", "写文件", "清文件", "读配置", "删文件"}));
}

TEST_F(GuxPage, ConfigurationTreeWithDecodedNames) {
    work.write("Config.TXT", twoEquipConfig());
    ASSERT_TRUE(page->ShowZRUConfig());
    QTreeWidgetItem* root = page->ZRUTreeView->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0).toStdString(), "GUX-1单元号:12");
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0).toStdString(), "上报串口 1： 9600,N,8,1");
    EXPECT_EQ(root->child(1)->text(0).toStdString(), "采集串口 2： 4800,N,8,1");
    ASSERT_EQ(root->child(1)->childCount(), 2);
    EXPECT_EQ(equipNode(0)->text(0).toStdString(), "泵房 单元号:3 地址:1 采集周期:5.0秒");
    EXPECT_EQ(equipNode(1)->text(0).toStdString(), "Room2 单元号:4 地址:2 采集周期:2.5秒");
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(page->ZRUListView->headerItem()->text(1).toStdString(), "Channel");
    EXPECT_EQ(page->ZRUListView->headerItem()->text(2).toStdString(), "当前值");
    EXPECT_EQ(page->ZRUListView->headerItem()->text(3).toStdString(), "信号名");

    page->ZRUTreeView->setCurrentItem(equipNode(0));
    EXPECT_EQ(ZRUSignalFirst, 0);
    EXPECT_EQ(ZRUSignalEnd, 4);
    ASSERT_EQ(page->ZRUListView->topLevelItemCount(), 4);
    EXPECT_EQ(cell(0, 3), "电压");
    EXPECT_EQ(cell(1, 3), "电流");
    EXPECT_EQ(cell(1, 1), "1");
    EXPECT_EQ(images(), (std::vector<int>{0, 0, 0, 0}));
    page->ZRUTreeView->setCurrentItem(equipNode(1));
    EXPECT_EQ(ZRUSignalFirst, 4);
    EXPECT_EQ(ZRUSignalEnd, 7);
    EXPECT_EQ(cell(2, 3), "Temp");
    // The root or a port node empties the range and keeps the rows.
    page->ZRUTreeView->setCurrentItem(page->ZRUTreeView->topLevelItem(0)->child(1));
    EXPECT_EQ(ZRUSignalFirst, 0);
    EXPECT_EQ(ZRUSignalEnd, 0);
    EXPECT_EQ(page->ZRUListView->topLevelItemCount(), 3);
}

TEST_F(GuxPage, FetchedConfigNamesAreShownExactlyInEitherWholeFileEncoding) {
    // 状态, 停止, 水位 and 漏水 are also valid UTF-8 bytes in GB18030; the
    // whole file decides how its names are read.
    const char* const names[] = {"状态", "停止", "水位", "漏水", "电压", "温度", "Pump-1"};
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8 file" : "GB18030 file");
        auto enc = [utf8](const std::string& text) { return utf8 ? text : gb(text.c_str()); };
        std::string cfg = "[GUXID]\r\n1\r\n[COM]\r\n1 R 9600 N 8 1\r\n2 S 9600 N 8 1\r\n[EQUIP]\r\n" +
                          enc("2 3 1 7 5.0 泵房\r\n") + "[SIGNAL]\r\n";
        for (int i = 0; i < 6; ++i)
            cfg += enc("3 " + std::to_string(i) + " " + names[i] + "\r\n");
        cfg += "3 6 a b Pump-1\r\n";
        sim->putFile("Config.TXT", GuxSim::Bytes(cfg.begin(), cfg.end()));
        dialogs.answerBox(ui::IDYES); // the second round overwrites the first copy
        page->ZRUReadConfigBtn->click();
        ASSERT_EQ(ZRUConfig.EquipCount(), 1);
        ASSERT_NE(equipNode(0), nullptr);
        EXPECT_EQ(equipNode(0)->text(0).toStdString(), "泵房 单元号:3 地址:1 采集周期:5.0秒");
        page->ZRUTreeView->setCurrentItem(equipNode(0));
        ASSERT_EQ(page->ZRUListView->topLevelItemCount(), 7);
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(cell(r, 3), names[r]);
        page->ZRUTreeView->setCurrentItem(nullptr);
    }
}

// A fetched config.txt that cannot be kept (the disk refuses it) or cannot
// be used (larger than a configuration can be) ends as one failure box that
// names the file and why, without "操作成功!", and the working copy stays as
// it was, with nothing else left in the folder.
TEST_F(GuxPage, AFetchThatCannotBeKeptOrUsedKeepsTheOldCopyAndSaysWhy) {
    struct Case {
        const char* name;
        std::size_t fill; // bytes of comment in the unit's file
        rlim_t diskLimit; // the process's file-size limit, 0: none
        const char* reason;
    } cases[] = {
        {"the disk refuses it", 3000, 1000, "文件超过允许的大小"},
        {"too large to be a configuration", CConfig_ZRU::MaxFileBytes, 0, "文件太大"},
    };
    // Fewer exchanges for the large file; the tool takes frames of up to 8100 bytes.
    sim->setBlockSize(8000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string old = twoEquipConfig();
        work.write("Config.TXT", old);
        std::string big = "[GUXID]\r\n1\r\n// ";
        big += std::string(c.fill, 'x') + "\r\n";
        sim->putFile("Config.TXT", GuxSim::Bytes(big.begin(), big.end()));
        dialogs.clear();
        statuses.clear();
        {
            std::optional<zebtest::FileSizeLimit> limit;
            if (c.diskLimit) limit.emplace(c.diskLimit);
            dialogs.answerBox(ui::IDYES); // "Config.txt文件已存在,要覆盖吗?"
            page->ZRUReadConfigBtn->click();
        }
        std::vector<DialogCall> failures;
        for (const DialogCall& b : dialogs.boxes())
            if (b.caption == "操作失败") failures.push_back(b);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures[0].text.find("Config.TXT"), std::string::npos) << failures[0].text;
        EXPECT_NE(failures[0].text.find(c.reason), std::string::npos) << failures[0].text;
        EXPECT_FALSE(sawStatus("操作成功!"));
        // The fetch's progress text does not outlive it.
        EXPECT_EQ(form->StatusText().toStdString(), "");
        EXPECT_EQ(work.read("Config.TXT"), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 1);
        EXPECT_EQ(CommBusy, 0);
    }
}

TEST_F(GuxPage, ValueTexts) {
    ZRUSignalSnapshot s;
    const float f = 1.5f;
    std::memcpy(s.value, &f, 4);
    EXPECT_EQ(TGUXPage::valueText(s).toStdString(), "     1.500");
    s.kind = 1;
    const std::uint32_t u = 0xBEEF;
    std::memcpy(s.value, &u, 4);
    EXPECT_EQ(TGUXPage::valueText(s).toStdString(), "BEEF");
}

// ---- continuous sampling --------------------------------------------------------

using GuxSamplingPage = GuxPage;

TEST_F(GuxSamplingPage, EachTickSamplesBothAndTheListShowsTheChosenEquipment) {
    work.write("Config.TXT", twoEquipConfig());
    sim->setSampleFloats(3, {1.5f, 2.25f, -3.0f, 100.0f});
    sim->setSampleFloats(4, {7.0f, 8.0f, 9.0f});
    form->Timer1->setInterval(20);
    std::vector<int> firstImages, darkImages;
    std::string firstValue, secondValue;
    float otherAfterFailure = 0;
    int otherStateAfterFailure = -1;
    int stage = 0;
    int seen = 0;
    int failBase = 0;
    drive([&] {
        switch (stage) {
        case 0: // let two passes end, then choose the first equipment
            if (PollSuccessCount < 2) return true;
            page->ZRUTreeView->setCurrentItem(equipNode(0));
            stage = 1;
            return true;
        case 1: { // a pass after the choice: the rows carry fresh values
            if (seen == 0) seen = PollSuccessCount + 1;
            if (PollSuccessCount < seen + 1) return true;
            // As below: the rows follow the counters once the page has taken
            // the pass's outcome.
            if (images() != std::vector<int>{2, 2, 2, 2} && PollSuccessCount < seen + 4) return true;
            firstImages = images();
            firstValue = cell(0, 2);
            secondValue = cell(3, 2);
            // Now the first equipment fails; new values for the second are
            // seen only if it is still asked and answered after that failure.
            sim->failSampling(3);
            sim->setSampleFloats(4, {42.0f, 8.0f, 9.0f});
            failBase = PollFailCount + 1; // a pass in flight may still succeed
            stage = 2;
            return true;
        }
        case 2: { // the chosen equipment fails: its rows go dark
            if (PollFailCount < failBase + 1) return true;
            // The counters move on the worker as a pass ends; the rows are
            // redrawn when the page takes the pass's outcome. Give that a few
            // failed passes before judging them.
            if (images() != std::vector<int>{0, 0, 0, 0} && PollFailCount < failBase + 4) return true;
            darkImages = images();
            ZRUSignalSnapshot snap;
            if (ZRUTakeSignal(4, snap, false)) {
                std::memcpy(&otherAfterFailure, snap.value, 4);
                otherStateAfterFailure = snap.state;
            }
            page->ZRU1SampleBtn->click();
            return false;
        }
        }
        return false;
    });
    page->ZRU1SampleBtn->click();
    EXPECT_FALSE(page->ZRU1SampleBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(ZRUSampleRunning.load(), 0);

    // Every pass asks both pieces of equipment, in table order, with
    // ADDR = unit number x 256 + the unit address of UnitNoBox.
    const auto reqs = sim->requestsOf(0x01);
    ASSERT_GE(reqs.size(), 6u);
    EXPECT_EQ(reqs[0].bytes, (GuxSim::Bytes{0x7E, 0x05, 0x00, 0x01, 0x03, 0x01, 0x78, 0xFF}));
    for (std::size_t k = 0; k + 1 < reqs.size(); k += 2) {
        EXPECT_EQ(reqs[k].addr(), 0x0301);
        EXPECT_EQ(reqs[k + 1].addr(), 0x0401);
    }
    EXPECT_EQ(firstImages, (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(firstValue, "     1.500");
    EXPECT_EQ(secondValue, "   100.000");
    EXPECT_EQ(darkImages, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(form->FailMsg->text().toStdString(), "已失败" + std::to_string(PollFailCount.load()) + "次");
    EXPECT_EQ(form->SuccessMsg->text().toStdString(),
              "已成功" + std::to_string(PollSuccessCount.load()) + "次");
    EXPECT_EQ(form->TXConterMsg->text().toStdString(), "第" + std::to_string(PollCount.load()) + "次采集");
    ASSERT_GE(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(form->MsgLineCount() - 1).toStdString(), errorText(33));
    // The other equipment was still asked, and answered, after the first failed.
    EXPECT_EQ(otherAfterFailure, 42.0f);
    EXPECT_EQ(otherStateAfterFailure, 2);
    EXPECT_TRUE(sawStatus("Ready"));
    EXPECT_TRUE(pty.waitPortClosed(2s));
}

class GuxSamplingRelease : public GuxPage {
protected:
    void onStatus(const QString& m) override {
        GuxPage::onStatus(m);
        if (m == "正在等待采集线程结束...") runningWhenWaiting = ZRUSampleRunning.load();
        if (m == "Ready") {
            runningAtReady = ZRUSampleRunning.load();
            busyAtReady = CommBusy.load();
        }
    }
    int runningWhenWaiting = -1, runningAtReady = -1, busyAtReady = -1;
};

TEST_F(GuxSamplingRelease, ReleasingMidPassWaitsForTheWorkerBeforeTheBracketEnds) {
    // Slower waits, so the silent second equipment keeps the pass open
    // (30 idle steps of 5 ms) while the button is released.
    fast.reset();
    fast = std::make_unique<zebtest::FastSleep>(20);
    work.write("Config.TXT", twoEquipConfig());
    sim->setSampleFloats(3, {1, 2, 3, 4});
    sim->inject(GuxSim::Fault::Silence, 0x01, 1000);
    form->Timer1->setInterval(20);
    drive([&] {
        // The first request went out; the pass now waits for an answer.
        if (sim->requestsOf(0x01).empty()) return true;
        page->ZRU1SampleBtn->click();
        return false;
    });
    page->ZRU1SampleBtn->click();
    EXPECT_EQ(runningWhenWaiting, 1);
    EXPECT_EQ(runningAtReady, 0);
    EXPECT_EQ(busyAtReady, 1) << "the bracket ends only after the worker ended";
    auto wait = std::find(statuses.begin(), statuses.end(), "正在等待采集线程结束...");
    auto ready = std::find(statuses.begin(), statuses.end(), "Ready");
    EXPECT_LT(wait, ready);
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_TRUE(pty.waitPortClosed(2s));
    // Nothing more reaches the line after the bracket ended.
    const std::size_t n = sim->requestCount();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sim->requestCount(), n);
}

TEST_F(GuxSamplingPage, ARefreshTouchesOnlyTheRowsThatChanged) {
    work.write("Config.TXT", twoEquipConfig());
    sim->setSampleFloats(3, {1.5f, 2.25f, -3.0f, 100.0f});
    sim->setSampleFloats(4, {7.0f, 8.0f, 9.0f});
    form->Timer1->setInterval(20);
    int changes = 0, lagged = 0;
    QObject::connect(page->ZRUListView->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         changes += to.row() - from.row() + 1;
                         for (int r = from.row(); r <= to.row(); ++r)
                             if (TGUXPage::rowImage(page->ZRUListView->topLevelItem(r)) == 1) ++lagged;
                     });
    // A pass that fails on a loaded machine (an answer later than the shortened
    // wait) marks the rows as faults and redraws them; a refresh that comes
    // after the worker's next pass has begun finds rows it already showed and
    // dims them (image 1). A window with either in it is measured again, so
    // only the redraws of values count.
    int stage = 0, mark = 0, changesBefore = 0, changesSteady = -1, changesAfterNewValue = -1;
    int failsBefore = 0, laggedBefore = 0, changesAtNewValue = -1;
    auto disturbed = [&] { return PollFailCount != failsBefore || lagged != laggedBefore; };
    float newValue = 5.0f;
    const auto giveUpAt = std::chrono::steady_clock::now() + 60s;
    drive([&] {
        if (std::chrono::steady_clock::now() > giveUpAt) {
            ADD_FAILURE() << "no undisturbed window in 60 s, at stage " << stage;
            page->ZRU1SampleBtn->click();
            return false;
        }
        switch (stage) {
        case 0: // two passes, then the first equipment is chosen and shown
            if (PollSuccessCount < 2) return true;
            page->ZRUTreeView->setCurrentItem(equipNode(0));
            mark = PollSuccessCount + 2;
            stage = 1;
            return true;
        case 1: // its rows are drawn with the first values
            if (PollSuccessCount < mark || images() != std::vector<int>{2, 2, 2, 2}) return true;
            changesBefore = changes;
            failsBefore = PollFailCount;
            laggedBefore = lagged;
            mark = PollSuccessCount + 3;
            stage = 2;
            return true;
        case 2: // the same values again and again: nothing to redraw
            if (PollSuccessCount < mark) return true;
            if (disturbed()) {
                stage = 1;
                mark = PollSuccessCount + 1;
                return true;
            }
            changesSteady = changes - changesBefore;
            sim->setSampleFloats(3, {1.5f, 2.25f, newValue, 100.0f});
            changesBefore = changes;
            failsBefore = PollFailCount;
            laggedBefore = lagged;
            stage = 3;
            return true;
        case 3: { // one new value: one row redrawn
            char want[16];
            std::snprintf(want, sizeof want, "%10.3f", newValue);
            if (cell(2, 2) != want) return true;
            if (disturbed()) {
                // Measured again with another value once the rows are steady.
                newValue += 1.0f;
                stage = 1;
                mark = PollSuccessCount + 1;
                return true;
            }
            // A pass under way may already have changed rows the refresh
            // drew before it is counted: the window ends once the next
            // pass has.
            changesAtNewValue = changes - changesBefore;
            mark = PollSuccessCount + 1;
            stage = 4;
            return true;
        }
        case 4:
            if (PollSuccessCount < mark) return true;
            if (disturbed()) {
                newValue += 1.0f;
                stage = 1;
                mark = PollSuccessCount + 1;
                return true;
            }
            changesAfterNewValue = changesAtNewValue;
            page->ZRU1SampleBtn->click();
            return false;
        }
        return false;
    });
    page->ZRU1SampleBtn->click();
    EXPECT_EQ(changesSteady, 0);
    EXPECT_EQ(changesAfterNewValue, 1);
    EXPECT_EQ(CommBusy.load(), 0);
}

TEST_F(GuxSamplingPage, ResetItemStopsTheWorkerBeforeTheBracketEnds) {
    work.write("Config.TXT", twoEquipConfig());
    sim->setSampleFloats(3, {1, 2, 3, 4});
    sim->setSampleFloats(4, {1, 2, 3});
    form->Timer1->setInterval(20);
    int runningAfterReset = -1, busyAfterReset = -1;
    drive([&] {
        if (PollSuccessCount < 1) return true;
        dialogs.answerBox(ui::IDYES);
        form->ItemResetClick();
        runningAfterReset = ZRUSampleRunning.load();
        busyAfterReset = CommBusy.load();
        return false;
    });
    page->ZRU1SampleBtn->click();
    EXPECT_EQ(runningAfterReset, 0) << "the worker ended before the reset item ended the bracket";
    EXPECT_EQ(busyAfterReset, 0);
    EXPECT_FALSE(page->ZRU1SampleBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_TRUE(pty.waitPortClosed(2s));
}

TEST_F(GuxSamplingPage, ATreeChoiceDuringARefreshIsAppliedRightAfterIt) {
    work.write("Config.TXT", twoEquipConfig());
    sim->setSampleFloats(3, {1, 2, 3, 4});
    sim->setSampleFloats(4, {7, 8, 9});
    form->Timer1->setInterval(20);
    // The user's choice of the second equipment arrives among the events the
    // refresh dispatches between its rows.
    int pendingWhenChosen = -1, rowsWhenChosen = -1, firstWhenChosen = -1;
    bool chosen = false;
    QObject::connect(page->ZRUListView, &QTreeWidget::itemChanged, form.get(), [&] {
        if (chosen || !ZRUListRefreshing || ZRUSignalFirst != 0 || ZRUSignalEnd != 4) return;
        chosen = true;
        QTimer::singleShot(0, form.get(), [&] {
            page->ZRUTreeView->setCurrentItem(equipNode(1));
            pendingWhenChosen = ZRUTreeChangePending;
            rowsWhenChosen = page->ZRUListView->topLevelItemCount();
            firstWhenChosen = ZRUSignalFirst;
        });
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int stage = 0;
    drive([&] {
        if (std::chrono::steady_clock::now() > deadline) {
            page->ZRU1SampleBtn->click();
            return false;
        }
        if (stage == 0) {
            if (PollSuccessCount < 1) return true;
            page->ZRUTreeView->setCurrentItem(equipNode(0));
            stage = 1;
            return true;
        }
        if (ZRUSignalFirst != 4 || ZRUListRefreshing) return true;
        page->ZRU1SampleBtn->click();
        return false;
    });
    page->ZRU1SampleBtn->click();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(pendingWhenChosen, 1);
    EXPECT_EQ(rowsWhenChosen, 4) << "the list is not rebuilt in the middle of a refresh";
    EXPECT_EQ(firstWhenChosen, 0);
    EXPECT_EQ(ZRUTreeChangePending, 0);
    EXPECT_EQ(ZRUSignalFirst, 4);
    EXPECT_EQ(ZRUSignalEnd, 7);
    ASSERT_EQ(page->ZRUListView->topLevelItemCount(), 3);
    EXPECT_EQ(cell(2, 3), "Temp");
    EXPECT_EQ(CommBusy.load(), 0);
}

TEST_F(GuxSamplingPage, WithoutAConfigurationNothingStarts) {
    page->ZRU1SampleBtn->click();
    EXPECT_TRUE(dialogs.sawBox("配置文件不在当前目录中。\r请先读取配置，再进行此操作！", "操作错误"));
    EXPECT_TRUE(sawStatus("Ready"));
    EXPECT_FALSE(page->ZRU1SampleBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(ZRUSampleRunning.load(), 0);
    EXPECT_EQ(sim->requestCount(), 0u);
}

TEST_F(GuxSamplingPage, ABracketThatCannotBeginReleasesTheButton) {
    work.write("Config.TXT", twoEquipConfig());
    form->UnitNoBox->setValue(300); // outside 0..255: the device refuses it
    page->ZRU1SampleBtn->click();
    EXPECT_FALSE(page->ZRU1SampleBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(sim->requestCount(), 0u);
}

TEST_F(GuxSamplingPage, OtherOperationsAreRefusedWhileSampling) {
    work.write("Config.TXT", twoEquipConfig());
    sim->setSampleFloats(3, {1, 2, 3, 4});
    sim->setSampleFloats(4, {1, 2, 3});
    form->Timer1->setInterval(20);
    std::size_t contacts = 99, boxes = 99;
    bool closeAllowed = true;
    int runningAfterClose = -1;
    drive([&] {
        if (PollSuccessCount < 1) return true;
        page->ZRU1ConnectBtn->click();
        page->ZRUReadConfigBtn->click();
        contacts = sim->requestsOf(0x23).size() + sim->requestsOf(0x32).size();
        boxes = dialogs.count(DialogCall::Kind::MessageBox);
        // The main window does not close under the worker.
        closeAllowed = form->FormClose();
        runningAfterClose = ZRUSampleRunning.load();
        page->ZRU1SampleBtn->click();
        return false;
    });
    page->ZRU1SampleBtn->click();
    EXPECT_EQ(contacts, 0u);
    EXPECT_EQ(boxes, 0u);
    EXPECT_FALSE(closeAllowed);
    EXPECT_EQ(runningAfterClose, 1);
    EXPECT_TRUE(dialogs.sawBox("请先停止当前操作，再退出系统！", "提示"));
    EXPECT_NE(ZRU1Device, nullptr);
}

// While sampling runs, the engineer chooses the equipment shown with the
// mouse in the tree, and ends the sampling with its button; both clicks
// reach their controls although the loop holds the bracket.
TEST_F(GuxSamplingPage, TheTreeAndTheButtonTakeTheMouseWhileSampling) {
    work.write("Config.TXT", twoEquipConfig());
    sim->setSampleFloats(3, {1, 2, 3, 4});
    sim->setSampleFloats(4, {1, 2, 3});
    form->Timer1->setInterval(20);
    form->show();
    form->ShowPage("TabSheet2");
    bool chosen = false;
    drive([&] {
        if (PollSuccessCount < 1) return true;
        QTreeWidgetItem* node = equipNode(1);
        if (!node) return true;
        page->ZRUTreeView->scrollToItem(node);
        QTest::mouseClick(page->ZRUTreeView->viewport(), Qt::LeftButton, {},
                          page->ZRUTreeView->visualItemRect(node).center());
        chosen = page->ZRUTreeView->currentItem() == node;
        QTest::mouseClick(page->ZRU1SampleBtn, Qt::LeftButton);
        return false;
    });
    QTest::mouseClick(page->ZRU1SampleBtn, Qt::LeftButton);
    EXPECT_TRUE(chosen) << "the tree took the click";
    EXPECT_FALSE(page->ZRU1SampleBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(ZRUSampleRunning.load(), 0);
}

// ---- contact, reset, address search -----------------------------------------------

TEST_F(GuxPage, ContactShowsTheUnitInformation) {
    sim->setInfo(1234, 100000, 3725, 7);
    page->ZRU1ConnectBtn->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    const DialogCall box = dialogs.last();
    EXPECT_EQ(box.caption, "操作成功");
    EXPECT_EQ(box.text,
              "与GUX-1联络成功!\r\rGUX软件版本号: 1.234\r可用空间字节数:100000 字节\r连续运行时间:  3725 "
              "秒\r    (1小时2分5秒 )\rID:  7");
    EXPECT_EQ(CommBusy.load(), 0);

    dialogs.clear();
    sim->setResult(0x23, 0);
    page->ZRU1ConnectBtn->click();
    EXPECT_EQ(dialogs.last().text,
              "联络失败:" + errorText(26) + "\n请检查设备地址、通讯参数以及与GUX-1的连接线是否正确。");
    EXPECT_EQ(dialogs.last().caption, "操作失败");
}

TEST_F(GuxPage, ContactWithoutInformationAsksForAnUpgrade) {
    sim->inject(GuxSim::Fault::Silence, 0x06);
    page->ZRU1ConnectBtn->click();
    EXPECT_EQ(dialogs.last().text, "与GUX-1联络成功!\r版本号未知,请升级GUX主程序。");
}

TEST_F(GuxPage, Reset) {
    page->ZRU1ResetBtn->click();
    EXPECT_TRUE(dialogs.sawBox("GUX-1已复位!", "操作成功"));
    ASSERT_TRUE(sim->waitForRequests(1, std::chrono::seconds(5)));
    ASSERT_EQ(sim->requestsOf(0x22).size(), 1u);
    EXPECT_EQ(sim->requestsOf(0x22)[0].bytes,
              (GuxSim::Bytes{0x7E, 0x05, 0x00, 0x01, 0x00, 0x22, 0x5A, 0xFF}));
}

TEST_F(GuxPage, AddressSearchFindsTheUnit) {
    sim->setAddress(37);
    dialogs.answerInput("0");
    page->ZRU1SearchAddrBtn->click();
    EXPECT_TRUE(dialogs.sawBox("查到GUX的地址为:37", "操作成功"));
    EXPECT_EQ(form->UnitNoBox->value(), 37);
    EXPECT_FALSE(page->ZRU1SearchAddrBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
}

TEST_F(GuxPage, AddressSearchFrom480WithoutAnswer) {
    sim->setAddress(5);
    dialogs.answerInput("480");
    page->ZRU1SearchAddrBtn->click();
    const auto contacts = sim->requestsOf(0x23);
    ASSERT_EQ(contacts.size(), 32u);
    EXPECT_EQ(contacts.front().addr(), 480);
    EXPECT_EQ(contacts.back().addr(), 511);
    EXPECT_TRUE(dialogs.sawBox("未查到GUX地址。\r请更换波特率再试。", "操作失败"));
    EXPECT_TRUE(sawStatus("正在查找GUX的地址: 480～512"));
}

TEST_F(GuxPage, AddressSearchCancelledEndsNothing) {
    dialogs.cancelInput();
    page->ZRU1SearchAddrBtn->click();
    EXPECT_FALSE(page->ZRU1SearchAddrBtn->isChecked());
    EXPECT_EQ(form->CurrentBracket(), 0u);
    EXPECT_FALSE(pty.portOpen());
    EXPECT_EQ(sim->requestCount(), 0u);
}

// ---- files ----------------------------------------------------------------------------

TEST_F(GuxPage, ListFetchSendDeleteAndClearFiles) {
    sim->putFile("A.TXT", {'a', 'b', 'c'});
    sim->putFile("ZEB.BAT", GuxSim::Bytes(2000, 'z'));
    page->ZRUListFileBtn->click();
    ASSERT_EQ(page->ZRUListView->topLevelItemCount(), 2);
    EXPECT_EQ(page->ZRUListView->headerItem()->text(0).toStdString(), "文件名");
    EXPECT_EQ(page->ZRUListView->headerItem()->text(1).toStdString(), "长度");
    EXPECT_EQ(cell(0, 0), "A.TXT");
    EXPECT_EQ(cell(0, 1), "3");
    EXPECT_EQ(cell(1, 1), "2000");
    EXPECT_EQ(images(), (std::vector<int>{1, 1}));
    EXPECT_EQ(page->ZRUTreeView->topLevelItem(0)->text(0).toStdString(), "GUX-1上的文件(2个)");

    // Fetch both into a chosen folder.
    zebtest::TempDir target;
    page->ZRUListView->topLevelItem(1)->setSelected(true);
    page->ZRUListView->topLevelItem(0)->setSelected(true);
    dialogs.answerFile(target.file("whatever"));
    page->ZRU1LoadFileBtn->click();
    EXPECT_EQ(dialogs.calls().front().kind, DialogCall::Kind::SaveFile);
    EXPECT_EQ(target.read("A.TXT"), "abc");
    EXPECT_EQ(target.read("ZEB.BAT"), std::string(2000, 'z'));
    EXPECT_TRUE(page->ZRUListView->selectedItems().isEmpty());
    EXPECT_TRUE(sawStatus("操作成功!"));

    // Send one.
    const std::string local = work.write("NEW.CFG", std::string(1500, 'n'));
    dialogs.answerFile(local);
    dialogs.answerBox(ui::IDOK);
    page->ZRU1SendFileBtn->click();
    ASSERT_TRUE(sim->file("NEW.CFG").has_value());
    EXPECT_EQ(sim->file("NEW.CFG")->size(), 1500u);
    EXPECT_EQ(page->ZRUListView->topLevelItemCount(), 3); // listed again
    EXPECT_FALSE(form->SuccessBox->isVisible());

    // Delete one.
    page->ZRUListView->clearSelection();
    for (int r = 0; r < page->ZRUListView->topLevelItemCount(); ++r)
        if (cell(r, 0) == "A.TXT") page->ZRUListView->topLevelItem(r)->setSelected(true);
    dialogs.clear();
    dialogs.answerBox(ui::IDOK);
    page->ZRUDeleteFileBtn->click();
    EXPECT_EQ(dialogs.boxes().front().text, "确实要删除GUX上的文件:A.TXT?");
    EXPECT_EQ(dialogs.boxes().front().caption, "删除文件确认");
    EXPECT_FALSE(sim->file("A.TXT").has_value());
    EXPECT_EQ(page->ZRUListView->topLevelItemCount(), 2);

    // Delete all.
    dialogs.answerBox(ui::IDOK);
    page->ZRU1DeleteFileBtn->click();
    EXPECT_TRUE(sim->fileNames().empty());
    EXPECT_EQ(page->ZRUListView->topLevelItemCount(), 0);
    EXPECT_TRUE(dialogs.sawBox("GUX-1上的文件已全部删除!", "操作成功"));
    EXPECT_EQ(CommBusy.load(), 0);
}

TEST_F(GuxPage, DeleteAllCancelledSendsNothing) {
    dialogs.answerBox(ui::IDCANCEL);
    page->ZRU1DeleteFileBtn->click();
    EXPECT_TRUE(sawStatus("操作已被取消。"));
    EXPECT_EQ(sim->requestCount(), 0u);
}

TEST_F(GuxPage, NoSelectedFileAsksForAList) {
    page->ZRU1LoadFileBtn->click();
    page->ZRUDeleteFileBtn->click();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0].text, "请先列文件并选择文件名!");
    EXPECT_EQ(dialogs.boxes()[1].text, "请先列文件并选择文件名!");
}

TEST_F(GuxPage, AUnitNameNeverWritesOutsideTheChosenFolder) {
    sim->setListOverride(std::nullopt, {GuxSim::Bytes{'.', '.', '/', 'x'}});
    page->ZRUListFileBtn->click();
    ASSERT_EQ(page->ZRUListView->topLevelItemCount(), 1);
    EXPECT_EQ(cell(0, 0), "../x");
    const std::string inner = work.file("inner");
    std::filesystem::create_directory(inner);
    page->ZRUListView->topLevelItem(0)->setSelected(true);
    dialogs.answerFile(inner + "/x");
    page->ZRU1LoadFileBtn->click();
    EXPECT_FALSE(work.exists("x"));
    EXPECT_TRUE(std::filesystem::is_empty(inner));
    EXPECT_TRUE(sim->requestsOf(0x32).empty());
    ASSERT_FALSE(dialogs.boxes().empty());
    EXPECT_EQ(dialogs.boxes().back().caption, "操作失败");
    EXPECT_EQ(CommBusy.load(), 0);
}

TEST_F(GuxPage, UnitFileNamesAreConvertedBothWays) {
    // Fetch: the unit's GB18030 name becomes a UTF-8 name on disk; a name
    // that fills the 13-byte list field is asked for by its 12-byte cut;
    // dots inside a name are fine.
    const std::string pump = gb("泵房.TXT");
    sim->putFile(pump, {'p', 'u', 'm', 'p'});
    sim->putFile("LONGNAME1.TXT", GuxSim::Bytes(1500, 'L'));
    sim->putFile("A..B.TXT", {'a', 'b'});
    page->ZRUListFileBtn->click();
    ASSERT_EQ(page->ZRUListView->topLevelItemCount(), 3);
    zebtest::TempDir target;
    for (int r = 0; r < 3; ++r)
        page->ZRUListView->topLevelItem(r)->setSelected(true);
    dialogs.answerFile(target.file("whatever"));
    page->ZRU1LoadFileBtn->click();
    EXPECT_TRUE(sawStatus("操作成功!"));
    EXPECT_EQ(target.read("泵房.TXT"), "pump");
    EXPECT_EQ(target.read("LONGNAME1.TXT"), std::string(1500, 'L'));
    EXPECT_EQ(target.read("A..B.TXT"), "ab");
    std::vector<std::string> asked;
    for (const auto& r : sim->requestsOf(0x32))
        asked.emplace_back(r.bytes.begin() + 6, r.bytes.begin() + 18);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"A..B.TXT    ", "LONGNAME1.TX", pump + "    "}));
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(target.path()))
        files += e.path().filename() == "泵房.TXT" || e.path().filename() == "LONGNAME1.TXT" ||
                 e.path().filename() == "A..B.TXT";
    EXPECT_EQ(files, 3) << "no file under raw unit bytes";

    // Send: the unit gets the GB18030 name with its extension (12 bytes).
    const std::string local = work.write("配置文件.txt", "cfg");
    dialogs.answerFile(local);
    dialogs.answerBox(ui::IDOK);
    page->ZRU1SendFileBtn->click();
    const auto stored = sim->file(gb("配置文件.txt"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::string(stored->begin(), stored->end()), "cfg");

    // A name too long for the field: a clear message, nothing sent, the port
    // never opened.
    const std::string tooLong = work.write("配置文件名称.txt", "x");
    sim->clearRequests();
    dialogs.clear();
    dialogs.answerFile(tooLong);
    page->ZRU1SendFileBtn->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败");
    EXPECT_NE(dialogs.boxes()[0].text.find("12字节"), std::string::npos) << dialogs.boxes()[0].text;
    EXPECT_EQ(sim->requestCount(), 0u);
    EXPECT_FALSE(pty.portOpen());
    EXPECT_EQ(CommBusy.load(), 0);

    // A named pipe with no writer is no file to send: refused at once (a
    // wait for a writer would hold the window here for good), named with its
    // cause in one box, nothing sent.
    const std::string pipe = work.file("PIPE.TXT");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    dialogs.clear();
    dialogs.answerFile(pipe);
    dialogs.answerBox(ui::IDOK); // "确实要将文件...发送到GUX-1吗？"
    page->ZRU1SendFileBtn->click();
    std::vector<std::string> failures;
    for (const auto& b : dialogs.boxes())
        if (b.caption == "操作失败") failures.push_back(b.text);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("打不开文件！\r" + pipe + "\r", 0), 0u) << failures[0];
    EXPECT_NE(failures[0].find("这不是普通文件"), std::string::npos) << failures[0];
    EXPECT_EQ(sim->requestCount(), 0u);
    EXPECT_EQ(CommBusy.load(), 0);
}

TEST_F(GuxPage, UnsafeOrUnconvertibleUnitNamesAreRefused) {
    const GuxSim::Bytes refused[] = {
        {'.', '.'},        {'a', '/', 'b'},  {'a', '\\', 'b'},
        {'x', 0x01, 'y'},  {'A', 'B', 0xB1}, // a lone lead byte at the end
        {0xB1, 0x0A, 'C'},                   // a broken double byte
    };
    const std::string inner = work.file("inner");
    std::filesystem::create_directory(inner);
    for (const GuxSim::Bytes& name : refused) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        sim->setListOverride(std::nullopt, {name});
        page->ZRUListFileBtn->click();
        ASSERT_EQ(page->ZRUListView->topLevelItemCount(), 1);
        page->ZRUListView->topLevelItem(0)->setSelected(true);
        sim->clearRequests();
        dialogs.clear();
        dialogs.answerFile(inner + "/x");
        page->ZRU1LoadFileBtn->click();
        EXPECT_TRUE(sim->requestsOf(0x32).empty());
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败");
        EXPECT_EQ(dialogs.boxes()[0].text.rfind("文件名无效: ", 0), 0u) << dialogs.boxes()[0].text;
        EXPECT_EQ(CommBusy.load(), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(inner));
    EXPECT_TRUE(std::filesystem::is_empty(work.path() / "inner"));
}

TEST_F(GuxPage, NegativeFileCountShowsNoRows) {
    sim->setListOverride(static_cast<std::int8_t>(-128));
    page->ZRUListFileBtn->click();
    EXPECT_EQ(page->ZRUListView->topLevelItemCount(), 0);
    EXPECT_EQ(page->ZRUTreeView->topLevelItem(0)->text(0).toStdString(), "GUX-1上的文件(-128个)");
}

// ---- configuration fetch ---------------------------------------------------------------

TEST_F(GuxPage, ReadConfigFetchesAndShowsIt) {
    const std::string cfg = twoEquipConfig();
    sim->putFile("Config.TXT", GuxSim::Bytes(cfg.begin(), cfg.end()));
    page->ZRUReadConfigBtn->click();
    EXPECT_EQ(work.read("Config.TXT"), cfg);
    EXPECT_EQ(ZRUConfig.EquipCount(), 2);
    EXPECT_EQ(page->ZRUTreeView->topLevelItem(0)->text(0).toStdString(), "GUX-1单元号:12");
    // Nothing but the copy is left in the working folder.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(work.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(GuxPage, ABrokenConfigFetchKeepsTheGoodCopy) {
    const std::string good = twoEquipConfig();
    work.write("config.txt", good); // lower case on disk
    std::string big(3000, '/');
    sim->putFile("Config.TXT", GuxSim::Bytes(big.begin(), big.end()));
    // The second block never comes.
    sim->inject(GuxSim::Fault::Silence, 0x34, 2);
    dialogs.answerBox(ui::IDYES); // overwrite?
    page->ZRUReadConfigBtn->click();
    EXPECT_EQ(dialogs.boxes().front().text, "Config.txt文件已存在,要覆盖吗?");
    EXPECT_EQ(dialogs.boxes().back().caption, "操作失败");
    EXPECT_EQ(work.read("config.txt"), good);
    EXPECT_FALSE(work.exists("Config.TXT"));
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(work.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(GuxPage, ReadConfigAnsweredNoSendsNothing) {
    work.write("config.txt", "x");
    dialogs.answerBox(ui::IDNO);
    page->ZRUReadConfigBtn->click();
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(sim->requestCount(), 0u);
    EXPECT_FALSE(pty.portOpen());
}

// ---- the reset item and closing while a handler waits -----------------------------------

// Chooses the reset item (Yes) once the unit has seen `requests` requests,
// then asks the window to close (Yes to any confirmation); records whether
// the close was accepted and what the unit had seen then.
class GuxResetAndClose : public GuxPage {
protected:
    void resetAndCloseAfter(std::size_t requests) {
        drive([this, requests] {
            if (sim->requestCount() < requests) return true;
            dialogs.answerBox(ui::IDYES);
            form->ItemResetClick();
            busyAfterReset = CommBusy.load();
            dialogs.answerBox(ui::IDYES);
            closeAccepted = form->close();
            requestsAtReset = sim->requestCount();
            return false;
        });
    }
    void expectRefusedAndQuiet() {
        EXPECT_EQ(busyAfterReset, 0);
        EXPECT_FALSE(closeAccepted) << "no teardown under a handler that will return to it";
        EXPECT_TRUE(dialogs.sawBox("请先停止当前操作，再退出系统！", "提示"));
        EXPECT_NE(ZRU1Device, nullptr);
        EXPECT_EQ(CommBusy.load(), 0);
        EXPECT_TRUE(pty.waitPortClosed(2s));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(sim->requestCount(), requestsAtReset) << "nothing reaches the line after the reset";
        // Once the handler has returned the window closes as usual.
        dialogs.answerBox(ui::IDYES);
        EXPECT_TRUE(form->close());
        EXPECT_EQ(ZRU1Device, nullptr);
    }
    int busyAfterReset = -1;
    bool closeAccepted = true;
    std::size_t requestsAtReset = 0;
};

TEST_F(GuxResetAndClose, FileListWaitingOnASilentUnit) {
    sim->inject(GuxSim::Fault::Silence, 0x70);
    resetAndCloseAfter(1);
    page->ZRUListFileBtn->click();
    EXPECT_EQ(requestsAtReset, 1u);
    expectRefusedAndQuiet();
}

TEST_F(GuxResetAndClose, AddressSearchInProgress) {
    sim->inject(GuxSim::Fault::Silence, 0x23, 1000);
    dialogs.answerInput("0");
    // A search sends its block of 50 frames in one go and then waits: the
    // reset comes once the unit has seen the whole block, so no frame of it
    // still in flight is counted as sent after the reset.
    resetAndCloseAfter(50);
    page->ZRU1SearchAddrBtn->click();
    EXPECT_FALSE(page->ZRU1SearchAddrBtn->isChecked());
    EXPECT_LT(requestsAtReset, 512u) << "the search was still running";
    expectRefusedAndQuiet();
}

TEST_F(GuxResetAndClose, FactoryResetProbing) {
    sim->stop(); // this test speaks for the unit: it answers the reset, then stays silent
    std::atomic<int> probes{0};
    std::thread unit([&] {
        if (pty.readExactly(8, 5s).size() != 8) return;
        const auto ans = GuxSim::Frame(1, 0xA2, {1});
        pty.write(std::string(ans.begin(), ans.end()));
        while (pty.readExactly(5, 2s) == "~~~~~")
            ++probes;
    });
    int probesAtReset = -1;
    drive([&] {
        if (probes < 2) return true;
        dialogs.answerBox(ui::IDYES);
        form->ItemResetClick();
        probesAtReset = probes;
        return false;
    });
    dialogs.answerBox(ui::IDOK);
    page->ZRUDeleteConfigBtn->click();
    unit.join();
    EXPECT_GE(probesAtReset, 2);
    EXPECT_LE(probes.load(), probesAtReset + 1) << "at most the probe in flight";
    EXPECT_FALSE(page->ZRUDeleteConfigBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
}

// ---- factory reset -------------------------------------------------------------------------

TEST_F(GuxPage, FactoryResetSetsNineSixHundredAndAddressOne) {
    sim->stop(); // this test speaks for the unit itself
    form->CurrCfg->setCurrentText("19200,N,8,1");
    form->UnitNoBox->setValue(9);
    std::atomic<int> probes{0};
    std::thread unit([&] {
        std::string reset = pty.readExactly(8, 5s);
        if (reset.size() != 8) return;
        const auto ans = GuxSim::Frame(9, 0xA2, {1});
        pty.write(std::string(ans.begin(), ans.end()));
        for (;;) {
            std::string p = pty.readExactly(5, 5s);
            if (p != "~~~~~") return;
            if (++probes == 3) {
                pty.write(std::string(5, '\x7F'));
                return;
            }
        }
    });
    dialogs.answerBox(ui::IDOK);
    page->ZRUDeleteConfigBtn->click();
    unit.join();
    EXPECT_EQ(probes.load(), 3);
    EXPECT_TRUE(dialogs.sawBox("GUX-1已运行在无配置文件的情况下\n已恢复出厂设置:\nGUX-1地址为1，波特率为9600",
                               "操作成功"));
    EXPECT_EQ(form->CurrCfg->currentText().toStdString(), "9600,N,8,1");
    EXPECT_EQ(form->UnitNoBox->value(), 1);
    EXPECT_FALSE(page->ZRUDeleteConfigBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_TRUE(sawStatus("已成功复位GUX-1，正在等待GUX-1重新启动，请稍候...(重试次数剩余199次)"));
    // The line was switched to 9600 baud for the probes.
    termios t{};
    ASSERT_EQ(tcgetattr(pty.deviceFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
}

TEST_F(GuxPage, FactoryResetIgnoredResetWaitsForAManualOne) {
    sim->stop();
    std::thread unit([&] {
        // No answer to the reset; then the ready bytes after one probe.
        pty.readExactly(8, 5s);
        if (pty.readExactly(5, 10s) == "~~~~~") pty.write(std::string(5, '\x7F'));
    });
    dialogs.answerBox(ui::IDOK);
    dialogs.answerBox(ui::IDIGNORE);
    page->ZRUDeleteConfigBtn->click();
    unit.join();
    ASSERT_GE(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[1].caption, errorText(11));
    EXPECT_EQ(dialogs.boxes()[1].type & ui::MB_BUTTONS, ui::MB_ABORTRETRYIGNORE);
    EXPECT_TRUE(sawStatus("手动复位GUX-1，正在等待GUX-1重新启动，请稍候...(重试次数剩余199次)"));
    EXPECT_EQ(form->UnitNoBox->value(), 1);
}

TEST_F(GuxPage, FactoryResetReleasedWhileWaitingEndsWithoutTheFailureText) {
    sim->stop(); // this test speaks for the unit itself
    std::atomic<bool> probed{false};
    std::thread unit([&] {
        if (pty.readExactly(8, 5s).size() != 8) return;
        const auto ans = GuxSim::Frame(1, 0xA2, {1});
        pty.write(std::string(ans.begin(), ans.end()));
        // The unit never comes back with the ready bytes.
        if (pty.readExactly(5, 5s) == "~~~~~") probed = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int imageWhileWaiting = -1;
    drive([&] {
        if (!probed && std::chrono::steady_clock::now() < deadline) return true;
        imageWhileWaiting = page->ZRUDeleteConfigBtn->property("imageIndex").toInt();
        page->ZRUDeleteConfigBtn->click(); // released by the user
        return false;
    });
    dialogs.answerBox(ui::IDOK);
    page->ZRUDeleteConfigBtn->click();
    unit.join();
    EXPECT_TRUE(probed.load());
    EXPECT_EQ(dialogs.boxes().size(), 1u) << "only the confirmation, no failure text";
    EXPECT_FALSE(dialogs.sawBox(
        "操作不成功!\r\r你的GUX-1用的可能是老版本的软件，\r不支持此功能，请用GUX-1键盘操作。", "操作失败"));
    EXPECT_FALSE(page->ZRUDeleteConfigBtn->isChecked());
    EXPECT_EQ(imageWhileWaiting, 1);
    EXPECT_EQ(page->ZRUDeleteConfigBtn->property("imageIndex").toInt(), 12);
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_TRUE(pty.waitPortClosed(2s));
}

TEST_F(GuxPage, FactoryResetAbortEndsIt) {
    sim->inject(GuxSim::Fault::Silence, 0x22);
    dialogs.answerBox(ui::IDOK);
    dialogs.answerBox(ui::IDABORT);
    page->ZRUDeleteConfigBtn->click();
    ASSERT_TRUE(sim->waitForRequests(1, std::chrono::seconds(5)));
    EXPECT_EQ(sim->requestCount(), 1u);
    EXPECT_FALSE(page->ZRUDeleteConfigBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
}

} // namespace

// ---- check-style buttons ---------------------------------------------------------------------

// An assistive tool's "toggle" runs each check button's handler, as a click
// does, and the handler's own release runs it no second time.
TEST_F(GuxPage, CheckButtonsRunTheirHandlerThroughTheAccessibilityToggle) {
    sim->setAddress(37);
    dialogs.answerInput("0");
    ASSERT_TRUE(zebtest::AccessibleToggle(page->ZRU1SearchAddrBtn));
    EXPECT_TRUE(dialogs.sawBox("查到GUX的地址为:37", "操作成功"));
    EXPECT_EQ(form->UnitNoBox->value(), 37);
    EXPECT_FALSE(page->ZRU1SearchAddrBtn->Down());
    EXPECT_EQ(dialogs.count(DialogCall::Kind::InputQuery), 1u);

    dialogs.clear();
    dialogs.answerBox(ui::IDCANCEL);
    ASSERT_TRUE(zebtest::AccessibleToggle(page->ZRUDeleteConfigBtn));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes().front().caption, "操作确认");
    EXPECT_TRUE(sawStatus("操作已被取消。"));
    EXPECT_FALSE(page->ZRUDeleteConfigBtn->Down());

    // No configuration anywhere: the box once, and the button comes up.
    dialogs.clear();
    const std::size_t requests = sim->requestCount();
    ASSERT_TRUE(zebtest::AccessibleToggle(page->ZRU1SampleBtn));
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.sawBox("配置文件不在当前目录中。\r请先读取配置，再进行此操作！", "操作错误"));
    EXPECT_FALSE(page->ZRU1SampleBtn->Down());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(sim->requestCount(), requests);
}

// A fetched configuration without serial ports replaces the previous unit's
// tree with nothing, says why, and sampling then has nothing to ask.
TEST_F(GuxPage, AConfigurationWithoutPortsEmptiesTheTreeAndSamplesNothing) {
    const std::string cfg = twoEquipConfig();
    sim->putFile("Config.TXT", GuxSim::Bytes(cfg.begin(), cfg.end()));
    page->ZRUReadConfigBtn->click();
    ASSERT_EQ(page->ZRUTreeView->topLevelItemCount(), 1);
    ASSERT_GT(page->ZRUTreeView->topLevelItem(0)->childCount(), 0);

    const std::string noPorts = "[GUXID]\r\n7\r\n[EQUIP]\r\n2 3 1 4 5.0 Pump\r\n";
    sim->putFile("Config.TXT", GuxSim::Bytes(noPorts.begin(), noPorts.end()));
    dialogs.answerBox(ui::IDYES); // overwrite the copy
    page->ZRUReadConfigBtn->click();
    EXPECT_EQ(work.read("Config.TXT"), noPorts);
    EXPECT_EQ(page->ZRUTreeView->topLevelItemCount(), 0);
    EXPECT_EQ(page->ZRUListView->topLevelItemCount(), 0);
    ASSERT_GE(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(form->MsgLineCount() - 1).toStdString(), TGUXPage::NoPortsText);

    // "采集": nothing to sample, said again; the unit is not asked.
    form->MsgClear();
    const std::size_t requests = sim->requestCount();
    page->ZRU1SampleBtn->click();
    EXPECT_FALSE(page->ZRU1SampleBtn->Down());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_EQ(sim->requestCount(), requests);
    ASSERT_EQ(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(0).toStdString(), TGUXPage::NoPortsText);
    EXPECT_EQ(page->ZRUTreeView->topLevelItemCount(), 0);
}
