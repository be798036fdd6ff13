// The QDL-2 page offscreen against the simulated ">" bus on a pseudo-terminal,
// with scripted dialogs: reading the module file, showing a module's
// channels, sampling once, and the address search with its stop, its delay
// and its range checks.
#include "app/DllTestMain.h"
#include "app/Page.h"
#include "app/StringGrid.h"
#include "comm/QtHooks.h"
#include "devices/QDL2.h"
#include "pages/QDL2Page.h"
#include "sim/QDL2Sim.h"
#include "support/BlankPages.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScopedGlobal.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::QDL2Sim;
using zebtest::DialogCall;
using Fault = QDL2Sim::Fault;

const char* const OneModule = "12:A\t0 A 0 4095 0 100\n";

QDL2Sim::RawValues Raws(std::initializer_list<std::pair<int, int>> set) {
    QDL2Sim::RawValues raw{};
    for (auto [channel, value] : set)
        raw[static_cast<std::size_t>(channel)] = value;
    return raw;
}

class Qdl2Page : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        chdir = std::make_unique<zebtest::ScopedChdir>(work.path());
        // A fresh device: the module file is read once per run.
        delete QDL2Device;
        QDL2Device = new DVQDL2;
        bus = std::make_unique<QDL2Sim>(pty.deviceFd());
        bus->start();
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        RegisterQDL2Page();
        form = std::make_unique<TMainForm>();
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        page = form->findChild<TQDL2Page*>("TabSheet5");
        ASSERT_NE(page, nullptr);
        storedTabVisible = form->PageControl1->isTabVisible(form->PageControl1->indexOf(page));
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(page), true);
        form->ShowPage("TabSheet5");
        QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                         [this](const QString& m) { statuses.push_back(m.toStdString()); });
    }
    void TearDown() override {
        form.reset();
        bus.reset();
        delete QDL2Device;
        QDL2Device = nullptr;
        ClearPageRegistrations();
        CommBusy = 0;
        chdir.reset();
        ui::resetHooks();
    }

    // Reads a module file through the page's button and dialog.
    void readFile(const std::string& text) {
        dialogs.answerFile(work.write("QDL2.CFG", text));
        page->QDL2ReadCfg->click();
    }
    // Runs step every few milliseconds while a handler's own loop runs; step
    // returns false when it is done.
    void drive(std::function<bool()> step) { driveModalLoop(form.get(), std::move(step)); }
    // Notes whether the success panel shows while the next handler runs.
    void watchSuccessPanel() {
        panelSeen = false;
        drive([this] {
            if (!form->SuccessBox->isHidden()) panelSeen = true;
            return !panelSeen;
        });
    }
    std::vector<std::string> row(int r) {
        std::vector<std::string> cells;
        for (int c = 0; c < page->StringGrid2->ColCount(); ++c)
            cells.push_back(page->StringGrid2->Cell(c, r).toStdString());
        return cells;
    }
    bool sawStatus(const std::string& s) const {
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }
    std::vector<std::string> requestsOnLine() const {
        std::vector<std::string> raw;
        for (const auto& r : bus->requests())
            raw.push_back(r.raw);
        return raw;
    }
    std::vector<std::string> msgLines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < form->MsgLineCount(); ++i)
            lines.push_back(form->MsgLine(i).toStdString());
        return lines;
    }
    void setRange(const char* first, const char* last, const char* delay) {
        page->QDL2StartAddr->setText(first);
        page->QDL2EndAddr->setText(last);
        page->ComboBox4->setCurrentText(delay);
    }

    zebtest::TempDir work;
    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<zebtest::ScopedChdir> chdir;
    std::unique_ptr<QDL2Sim> bus;
    std::unique_ptr<TMainForm> form;
    TQDL2Page* page = nullptr;
    std::vector<std::string> statuses;
    bool panelSeen = false;
    bool storedTabVisible = true;
};

// ---- the page itself -------------------------------------------------------------

TEST_F(Qdl2Page, HiddenTabControlsTitlesAndOperationMenu) {
    EXPECT_FALSE(storedTabVisible) << "hidden as stored";
    EXPECT_EQ(form->PageControl1->tabText(form->PageControl1->indexOf(page)).toStdString(), "QDL-2");

    EXPECT_EQ(row(0), (std::vector<std::string>{"通道号", "类型", "采集数据", "X0", "X1", "K", "B"}));
    EXPECT_EQ(page->StringGrid2->RowCount(), 16);
    EXPECT_FALSE(page->StringGrid2->Editing()) << "the grid only shows";
    EXPECT_EQ(page->QDL2StartAddr->text().toStdString(), "0");
    EXPECT_EQ(page->QDL2EndAddr->text().toStdString(), "255");
    EXPECT_EQ(page->ComboBox4->currentText().toStdString(), "500");
    EXPECT_EQ(page->ComboBox4->count(), 6);
    EXPECT_TRUE(page->QDL2SearchAddrBtn->isCheckable());
    EXPECT_EQ(page->QDL2SearchAddrBtn->text().toStdString(), "查找地址");
    // The check-style search and the two hidden buttons are not on the menu.
    std::vector<std::string> items;
    for (QAction* a : form->OperationItem->actions())
        items.push_back(a->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"读取配置", "采集数据"}));
    EXPECT_FALSE(page->QDL2SaveCfg->isVisible());
    EXPECT_FALSE(page->QDL2Control->isVisible());
}

// ---- reading the file --------------------------------------------------------------

TEST_F(Qdl2Page, ReadingTheFileShowsTheFirstModuleOnce) {
    readFile(OneModule);
    ASSERT_EQ(dialogs.count(DialogCall::Kind::OpenFile), 1u);
    const DialogCall open = dialogs.calls().front();
    EXPECT_EQ(open.caption, "请选择配置文件");
    EXPECT_EQ(open.value, "QDL2.CFG");
    EXPECT_NE(open.filter.find("*.CFG"), std::string::npos);
    EXPECT_NE(open.filter.find("*.cfg"), std::string::npos) << "either letter case";
    EXPECT_EQ(form->UnitNoBox->value(), 12);
    EXPECT_EQ(page->QDL2AddrBox->currentText().toStdString(), "12");
    EXPECT_EQ(page->QDL2AddrBox->count(), 1);
    EXPECT_EQ(row(1), (std::vector<std::string>{"A0", "A", "", "0", "4095", "0.024", "0.000"}));
    EXPECT_EQ(page->StringGrid2->RowCount(), 2);
    EXPECT_TRUE(dialogs.boxes().empty());

    // Read once per run: a second click opens no dialog.
    page->QDL2ReadCfg->click();
    EXPECT_EQ(dialogs.count(DialogCall::Kind::OpenFile), 1u);
}

// A kind field in Chinese shows as the word the file holds, in the file's
// own encoding: the code page, or UTF-8 when the whole file is.
TEST_F(Qdl2Page, AChineseKindFieldShowsAsItsWordInACodePageFile) {
    readFile("12:A\t4 \xB5\xE7\xD1\xB9 0 100 0 10 50 1\n");
    ASSERT_EQ(page->StringGrid2->RowCount(), 2);
    EXPECT_EQ(row(1), (std::vector<std::string>{"A4", "电压", "", "0", "100", "0.100", "0.000"}));
}

TEST_F(Qdl2Page, AChineseKindFieldShowsAsItsWordInAUtf8File) {
    readFile("12:A\t4 \xE7\x94\xB5\xE5\x8E\x8B 0 100 0 10 50 1\n");
    ASSERT_EQ(page->StringGrid2->RowCount(), 2);
    EXPECT_EQ(row(1), (std::vector<std::string>{"A4", "电压", "", "0", "100", "0.100", "0.000"}));
}

TEST_F(Qdl2Page, AFileThatCannotBeReadSaysSoAndAnotherCanBeChosen) {
    struct Case {
        const char* what;
        std::function<std::string()> path;
    } cases[] = {
        {"missing", [&] { return work.file("NONE.CFG"); }},
        {"no module", [&] { return work.write("EMPTY.CFG", "\n\n"); }},
        {"eleven modules",
         [&] {
             std::string text;
             for (int m = 0; m < 11; ++m)
                 text += std::to_string(m) + ":A\t0 A 0 10 0 1\n\n";
             return work.write("BIG.CFG", text);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        dialogs.answerFile(c.path());
        page->QDL2ReadCfg->click();
        // The page's words first; a file that cannot be read adds itself and
        // the cause.
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败");
        EXPECT_EQ(dialogs.boxes()[0].text.rfind("读配置文件不成功", 0), 0u) << dialogs.boxes()[0].text;
        EXPECT_EQ(page->QDL2AddrBox->count(), 0);
    }
    // Still no file read: the next click asks again.
    dialogs.clear();
    readFile(OneModule);
    EXPECT_EQ(dialogs.count(DialogCall::Kind::OpenFile), 1u);
    EXPECT_EQ(form->UnitNoBox->value(), 12);
}

TEST_F(Qdl2Page, ChoosingAnAddressShowsItsModule) {
    readFile("12:A\t0 A 0 4095 0 100\n3 S 0 10 0 1 1\n\n13:M\t0 S 1\n15 S\n\n14:A\t\n");
    EXPECT_EQ(page->QDL2AddrBox->count(), 3);
    EXPECT_EQ(row(2), (std::vector<std::string>{"A3", "S", "", "0", "10", "0.100", "0.000"}));

    struct Case {
        const char* typed;
        int unitNo;
        int columns;
        std::vector<std::vector<std::string>> rows; // rows 1..
    } cases[] = {
        {"13", 13, 3, {{"S0", "S", ""}, {"S15", "S", ""}}},
        {"12",
         12,
         7,
         {{"A0", "A", "", "0", "4095", "0.024", "0.000"}, {"A3", "S", "", "0", "10", "0.100", "0.000"}}},
        {"14", 14, 7, {}}, // a module without channels
        {"77", 77, 7, {}}, // no module there: no rows of another address
        {"12x",
         12,
         7,
         {{"A0", "A", "", "0", "4095", "0.024", "0.000"}, {"A3", "S", "", "0", "10", "0.100", "0.000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        page->QDL2AddrBox->lineEdit()->selectAll();
        page->QDL2AddrBox->lineEdit()->insert(c.typed); // as typed: textEdited
        EXPECT_EQ(form->UnitNoBox->value(), c.unitNo);
        EXPECT_EQ(page->StringGrid2->ColCount(), c.columns);
        EXPECT_EQ(page->StringGrid2->RowCount(), static_cast<int>(c.rows.size()) + 1);
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(row(static_cast<int>(r) + 1), c.rows[r]);
        EXPECT_EQ(page->StringGrid2->Cell(0, 0).toStdString(), "通道号");
        if (c.columns == 7) {
            EXPECT_EQ(page->StringGrid2->Cell(6, 0).toStdString(), "B") << "titles written again";
        }
    }
    // A choice from the list works as typing does.
    page->QDL2AddrBox->setCurrentIndex(1);
    emit page->QDL2AddrBox->activated(1);
    EXPECT_EQ(form->UnitNoBox->value(), 13);
    EXPECT_EQ(page->StringGrid2->ColCount(), 3);
}

// ---- sampling ------------------------------------------------------------------------

TEST_F(Qdl2Page, SamplingShowsEachRowsOwnChannel) {
    // Rows name channels 3 and 0 in that order: each shows its own channel.
    readFile("12:A\t3 A 0 4095 0 100\n0 A 0 4095 0 10\n\n13:A\t0 A 0 4095 0 1\n");
    bus->addAnalog(12, Raws({{0, 4095}, {3, 3000}}));
    watchSuccessPanel();
    page->QDL2SampleBtn->click();
    EXPECT_EQ(requestsOnLine(), std::vector<std::string>{">0CLBF\r"});
    EXPECT_EQ(page->StringGrid2->Cell(2, 1).toStdString(), "73.260");
    EXPECT_EQ(page->StringGrid2->Cell(2, 2).toStdString(), "10.000");
    EXPECT_TRUE(panelSeen) << "the success panel";
    EXPECT_TRUE(sawStatus("操作成功"));
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(CommBusy.load(), 0);

    // Showing another address, then this one again: the sampled column is empty.
    page->ShowQDL2Config(13);
    page->ShowQDL2Config(12);
    EXPECT_EQ(page->StringGrid2->Cell(2, 1).toStdString(), "");
    EXPECT_EQ(page->StringGrid2->Cell(2, 2).toStdString(), "");
}

TEST_F(Qdl2Page, SamplingAnswersAndRefusals) {
    zebtest::FastSleep fast; // the line's settle after each failed answer
    readFile(OneModule);
    bus->addAnalog(12, Raws({{0, 3000}}));
    page->QDL2SampleBtn->click();
    ASSERT_EQ(page->StringGrid2->Cell(2, 1).toStdString(), "73.260");
    bus->setRaw(12, 0, 0);

    struct Case {
        const char* what;
        Fault fault;
        const char* box;
    } cases[] = {
        {"wrong sum", Fault::BadSum, "采集模拟量数据失败"},
        {"short data", Fault::ShortData, "采集模拟量数据失败"},
        {"refused", Fault::Refuse, "采集模拟量数据失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        bus->misbehave(c.fault);
        page->QDL2SampleBtn->click();
        EXPECT_TRUE(dialogs.sawBox(c.box, "操作失败"));
        EXPECT_EQ(page->StringGrid2->Cell(2, 1).toStdString(), "73.260") << "the grid keeps its values";
    }
}

TEST_F(Qdl2Page, SamplingASwitchModule) {
    readFile("13:M\t0 S 1\n15 S\n");
    bus->addSwitch(13, 0x8001);
    page->QDL2SampleBtn->click();
    EXPECT_EQ(requestsOnLine(), std::vector<std::string>{">0DMC1\r"});
    EXPECT_EQ(row(1), (std::vector<std::string>{"S0", "S", "0"})) << "inverted";
    EXPECT_EQ(row(2), (std::vector<std::string>{"S15", "S", "1"}));
    bus->misbehave(Fault::BadSum);
    page->QDL2SampleBtn->click();
    EXPECT_TRUE(dialogs.sawBox("采集开关量数据失败", "操作失败"));
}

TEST_F(Qdl2Page, SamplingThatSendsNothing) {
    bus->addAnalog(12, Raws({}));
    // Before any file.
    form->UnitNoBox->setValue(12);
    page->QDL2SampleBtn->click();
    EXPECT_TRUE(dialogs.sawBox("请先读取配置", "操作失败"));
    EXPECT_EQ(CommBusy.load(), 0);

    readFile(OneModule);
    // At an address that no module has.
    dialogs.clear();
    form->UnitNoBox->setValue(20);
    page->QDL2SampleBtn->click();
    EXPECT_TRUE(dialogs.boxes().empty());

    // At an address the bracket refuses: the reason is shown.
    form->UnitNoBox->setValue(300);
    page->QDL2SampleBtn->click();
    DVQDL2 d;
    d.SetError(err::BadAddress);
    EXPECT_TRUE(dialogs.sawBox("初始化出错:\r" + d.GetErrorText(), "操作失败"));

    // While another operation holds the channel.
    dialogs.clear();
    form->UnitNoBox->setValue(12);
    zebtest::ScopedGlobal busy(CommBusy, 1);
    page->QDL2SampleBtn->click();
    busy.Restore();
    EXPECT_TRUE(dialogs.boxes().empty());

    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(bus->received(), "") << "nothing on the line";
}

// ---- the address search --------------------------------------------------------------

TEST_F(Qdl2Page, SearchFindsTheAnsweringAddress) {
    bus->addAnalog(1, Raws({}), 'X');
    setRange("0", "2", "200");
    watchSuccessPanel();
    page->QDL2SearchAddrBtn->click();
    EXPECT_EQ(requestsOnLine(), (std::vector<std::string>{">00AA1\r", ">01AA2\r", ">02AA3\r"}));
    EXPECT_EQ(msgLines(), std::vector<std::string>{"找到地址:1X"});
    EXPECT_TRUE(sawStatus("操作完成"));
    EXPECT_TRUE(panelSeen);
    EXPECT_TRUE(sawStatus("正在查找地址2"));
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_FALSE(page->QDL2SearchAddrBtn->Down());
    EXPECT_EQ(page->QDL2SearchAddrBtn->text().toStdString(), "查找地址");
    EXPECT_EQ(CommBusy.load(), 0);

    // Nobody answers.
    bus->removeModule(1);
    page->QDL2SearchAddrBtn->click();
    EXPECT_TRUE(dialogs.sawBox(TQDL2Page::SearchFailedText, "操作失败"));
    EXPECT_EQ(page->QDL2SearchAddrBtn->text().toStdString(), "查找地址");
}

TEST_F(Qdl2Page, SearchRangesAndDelays) {
    zebtest::FastSleep fast{20};
    // 250 to 256: seven frames, the last with three address digits.
    setRange("250", "256", "200");
    page->QDL2SearchAddrBtn->click();
    // The last frame has had its shortened wait: the simulator may not have
    // read it yet on a loaded machine.
    bus->waitForRequests(7, 5s);
    const auto frames = requestsOnLine();
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames.front(), ">FAAC8\r");
    EXPECT_EQ(frames.back(), ">100AD2\r");

    // Delays: at least 100 ms an address, waited in dispatching steps.
    struct Delay {
        const char* text;
        std::uint64_t perAddress;
    } delays[] = {{"50", 100}, {"800", 800}, {"x", 100}, {"300ms", 300}};
    std::size_t sent = 7;
    for (const Delay& d : delays) {
        SCOPED_TRACE(d.text);
        setRange("0", "2", d.text);
        fast.reset();
        page->QDL2SearchAddrBtn->click();
        EXPECT_EQ(fast.delayMs(), 3 * d.perAddress);
        EXPECT_EQ(fast.sleepCalls(), 0u) << "no plain sleep";
        // Read by the simulator before the log is cleared below.
        sent += 3;
        EXPECT_TRUE(bus->waitForRequests(sent, 5s));
    }

    // Invalid ranges send nothing; the button stays down with "停止".
    struct Range {
        const char* first;
        const char* last;
    } invalid[] = {{"10", "5"}, {"-1", "2"}, {"0", "257"}};
    for (const Range& r : invalid) {
        SCOPED_TRACE(std::string(r.first) + ".." + r.last);
        bus->clearLog();
        setRange(r.first, r.last, "200");
        page->QDL2SearchAddrBtn->click();
        EXPECT_TRUE(page->QDL2SearchAddrBtn->Down());
        EXPECT_EQ(page->QDL2SearchAddrBtn->text().toStdString(), "停止");
        EXPECT_EQ(CommBusy.load(), 0);
        page->QDL2SearchAddrBtn->click(); // released
        EXPECT_FALSE(page->QDL2SearchAddrBtn->Down());
        EXPECT_EQ(page->QDL2SearchAddrBtn->text().toStdString(), "查找地址");
        waitUntil([] { return false; }, 50ms);
        EXPECT_EQ(bus->received(), "");
    }

    // The address box above 255: the bracket's refusal is shown, the button up.
    dialogs.clear();
    form->UnitNoBox->setValue(256);
    setRange("0", "2", "200");
    page->QDL2SearchAddrBtn->click();
    DVQDL2 d;
    d.SetError(err::BadAddress);
    EXPECT_TRUE(dialogs.sawBox("初始化出错:\r" + d.GetErrorText(), "操作失败"));
    EXPECT_FALSE(page->QDL2SearchAddrBtn->Down());
    EXPECT_EQ(page->QDL2SearchAddrBtn->text().toStdString(), "查找地址");
}

TEST_F(Qdl2Page, ASearchEndsAfterTheCurrentAddress) {
    struct Case {
        const char* what;
        std::function<void()> stop;
    } cases[] = {
        {"a click", [&] { page->QDL2SearchAddrBtn->click(); }},
        {"the reset item",
         [&] {
             dialogs.answerBox(ui::IDYES);
             form->ItemResetClick();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus->clearLog();
        setRange("0", "255", "200");
        bool stopped = false;
        drive([&] {
            if (bus->requestCount() < 2) return true;
            stopped = true;
            c.stop();
            return false;
        });
        page->QDL2SearchAddrBtn->click();
        EXPECT_TRUE(stopped);
        EXPECT_LE(bus->requestCount(), 3u) << "ended after the current address";
        EXPECT_FALSE(page->QDL2SearchAddrBtn->Down());
        EXPECT_EQ(page->QDL2SearchAddrBtn->text().toStdString(), "查找地址");
        EXPECT_EQ(CommBusy.load(), 0);
    }
}

TEST_F(Qdl2Page, LeavingThePageLeavesASearchRunning) {
    setRange("0", "5", "100");
    bool left = false;
    std::size_t afterLeaving = 0;
    drive([&] {
        if (!left && bus->requestCount() >= 1) {
            form->ShowPage("TabSheet1");
            left = true;
            afterLeaving = bus->requestCount();
        }
        return !left;
    });
    page->QDL2SearchAddrBtn->click();
    EXPECT_TRUE(left);
    ASSERT_TRUE(bus->waitForRequests(6, std::chrono::seconds(5)));
    EXPECT_EQ(bus->requestCount(), 6u) << "every address was asked";
    EXPECT_LT(afterLeaving, 6u);
    EXPECT_EQ(page->QDL2SampleBtn->text().toStdString(), "采集数据");
}

// 采集 at a module that answers only after the read gave up, then at once
// 采集 at another module of the bus: the late answer carries no address, so
// it is dropped as the first module's, and the second module's row shows its
// own value.
TEST_F(Qdl2Page, AFailedSampleAtOneModuleLeavesNoValueForTheNext) {
    readFile("1:A\t0 A 0 4095 0 4095\n\n12:A\t0 A 0 4095 0 4095\n");
    ASSERT_EQ(form->UnitNoBox->value(), 1);
    bus->addAnalog(1, Raws({{0, 100}}));
    bus->addAnalog(12, Raws({{0, 1200}}));
    std::atomic<long> gaveUp{0};
    bus->answerOnceGivenUp([&] { return gaveUp.load(); }, std::chrono::milliseconds(300));
    page->QDL2SampleBtn->click();
    ASSERT_TRUE(dialogs.sawBox("采集模拟量数据失败", "操作失败"));
    EXPECT_EQ(page->StringGrid2->Cell(2, 1).toStdString(), "");
    ASSERT_EQ(bus->heldAnswers(), 1u) << "module 1 holds its answer";
    ++gaveUp;
    bus->answerOnceGivenUp({});

    dialogs.clear();
    form->UnitNoBox->setValue(12);
    page->QDL2SampleBtn->click();
    EXPECT_TRUE(dialogs.boxes().empty()) << dialogs.boxes().front().text;
    EXPECT_EQ(page->QDL2AddrBox->currentText().toStdString(), "12");
    EXPECT_EQ(page->StringGrid2->Cell(2, 1).toStdString(), "1200.000") << "module 12's own value";
    const auto frames = requestsOnLine();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], QDL2Sim::RequestFrame(12, 'L'));
}

} // namespace
