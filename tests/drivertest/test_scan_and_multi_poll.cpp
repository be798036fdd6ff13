// The address scan and the multi-device poll of the driver-library page,
// against the sample device answering by address, with "zeb2000.ini"
// fixtures in a temporary working directory.
#include "DllPageFixture.h"

#include <QCheckBox>
#include <QStatusBar>
#include <QToolButton>

#include "support/ScopedGlobal.h"

#include <atomic>
#include <thread>

using namespace drivertest;
using namespace std::chrono_literals;

namespace {

class MultiPollTest : public DllPageTest {
protected:
    void SetUp() override {
        DllPageTest::SetUp();
        cwd = std::make_unique<zebtest::ScopedChdir>(dir.path());
    }
    void TearDown() override {
        cwd.reset();
        DllPageTest::TearDown();
    }
    std::unique_ptr<zebtest::ScopedChdir> cwd;
};

TEST_F(MultiPollTest, EachBrokenListFileShowsItsOneLineAndCallsNothing) {
    struct Case {
        const char* name;
        const char* ini; // nullptr: no file
        const char* line;
    } cases[] = {
        {"no file", nullptr, "不存在zeb2000.ini或设备数量设置不正确"},
        {"no count", "[Equip]\nSignalsOfAEquip=5\n", "不存在zeb2000.ini或设备数量设置不正确"},
        {"count 0", "[Equip]\nTotalEquips=0\nSignalsOfAEquip=5\n", "不存在zeb2000.ini或设备数量设置不正确"},
        {"count 257", "[Equip]\nTotalEquips=257\nSignalsOfAEquip=5\n",
         "不存在zeb2000.ini或设备数量设置不正确"},
        {"too many", "[Equip]\nTotalEquips=10\nSignalsOfAEquip=300\n", "设备数量过多,请重新设置"},
        {"no signal count", "[Equip]\nTotalEquips=2\nEquip1=1\nEquip2=2\n", "信号数量设置不正确"},
        {"signals 1025", "[Equip]\nTotalEquips=1\nSignalsOfAEquip=1025\nEquip1=1\n", "信号数量设置不正确"},
        {"missing third", "[Equip]\nTotalEquips=3\nSignalsOfAEquip=5\nEquip1=1\nEquip2=2\n",
         "设备地址设置不正确"},
        {"address too big", "[equip]\ntotalequips=1\nSIGNALSOFAEQUIP=5\nEquip1=70000\n",
         "设备地址设置不正确"},
        {"address -1", "[Equip]\nTotalEquips=1\nSignalsOfAEquip=5\nEquip1=-1\n", "设备地址设置不正确"},
        {"address empty", "[Equip]\nTotalEquips=2\nSignalsOfAEquip=5\nEquip1=0\nEquip2=\n",
         "设备地址设置不正确"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.file("zeb2000.ini"));
        if (c.ini) dir.write("zeb2000.ini", c.ini);
        // A file taken as good would start the poll: released at its first
        // watcher tick, so the checks below fail instead of the test hanging.
        runLoop(page->MultiEquipQueryBtn, [] { return true; });
        EXPECT_EQ(lines(), QStringList({QString::fromUtf8(c.line)}));
        EXPECT_FALSE(page->MultiEquipQueryBtn->isChecked());
        EXPECT_TRUE(device.requests().empty());
        EXPECT_FALSE(pty.portOpen());
        EXPECT_FALSE(IsLoaded(library));
        EXPECT_EQ(CommBusy, 0);
    }
}

TEST_F(MultiPollTest, SilentDeviceBlockShowsFailLinesNamedByItsOwnChannels) {
    dir.write("libsample.TXT", "n0\nn1\nn2\n");
    page->DLLMessageBtn->click();
    dir.write("zeb2000.ini",
              "; two devices\n[Equip]\nTotalEquips = 2\nSignalsOfAEquip=20\nEquip1=11\nEquip2=12\n");
    device.answer(11, "OK|N0=1.5|S2=ok|N25=9");
    runLoop(page->MultiEquipQueryBtn, [&] { return PollCount >= 2 && device.requests().size() >= 4; });

    std::vector<std::string> args;
    for (const auto& r : device.requests())
        args.push_back(std::to_string(r.address) + ":" + r.argument);
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
              (std::vector<std::string>{"11:0", "12:20", "11:0", "12:20"}));

    ASSERT_EQ(page->ListBox->count(), TDllTestPage::MultiQueryLines);
    EXPECT_EQ(page->ListBox->item(0)->text(), "[ 0]        1.500  n0");
    EXPECT_EQ(page->ListBox->item(1)->text(), " ");
    EXPECT_EQ(page->ListBox->item(2)->text(), "[ 2]        okn2");
    // Device 1's channel 25 lands on device 2's block, and is overwritten by
    // its FAIL line.
    EXPECT_EQ(page->ListBox->item(20)->text(), "[20]        FAILn0");
    EXPECT_EQ(page->ListBox->item(22)->text(), "[22]        FAILn2");
    for (int l = 23; l < 40; ++l)
        EXPECT_EQ(page->ListBox->item(l)->text(), QString::asprintf("[%2d]        FAIL", l));
    EXPECT_EQ(page->ListBox->item(40)->text(), " ");
    EXPECT_EQ(PollSuccessCount, PollFailCount);
    EXPECT_EQ(form->UnitNoBox->value(), 12);
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(2s));
    EXPECT_FALSE(IsLoaded(library));
}

TEST_F(MultiPollTest, NetworkPathHoldsTheBracketAndRefusesTheFramedMode) {
    dir.write("zeb2000.ini", "[Equip]\nTotalEquips=1\nSignalsOfAEquip=4\nEquip1=3\n");
    page->Link->IPCheck->click();
    // Framed mode: its own list line.
    page->MultiEquipQueryBtn->click();
    EXPECT_EQ(lines(), QStringList({QString::fromUtf8("不支持的采集方式！")}));
    page->Link->SetStyleIndex(1);
    page->Link->StyleSelectClick();
    page->MultiEquipQueryBtn->click();
    EXPECT_EQ(lines(), QStringList({QString::fromUtf8("未建立正确的串口或网络连接！")}));

    Converter converter;
    ASSERT_NO_FATAL_FAILURE(connectConverter(converter, "OK|N1=2"));
    SampleDevice& netDevice = *converter.device;
    bool busy = false;
    runLoop(page->MultiEquipQueryBtn, [&] {
        busy = CommBusy == 1;
        return PollCount >= 1 && !netDevice.requests().empty();
    });
    EXPECT_TRUE(busy);
    EXPECT_EQ(netDevice.requests()[0].mode, 3);
    EXPECT_EQ(page->ListBox->item(1)->text(), "[ 1]        2.000  ");
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(NetConnected, 1);
    page->Link->Button5Click();
}

TEST_F(DllPageTest, ScanWithNothingAnsweringEndsAt256AndReleasesItsButton) {
    // Nothing answers here, so no answer can be missed: the library's short
    // wait keeps six silent addresses quick.
    setenv("ZEB_SAMPLE_TIMEOUT_MS", "150", 1);
    form->UnitNoBox->setValue(250);
    // No runLoop stop: the scan ends by itself.
    runLoop(page->AddFindBtn, [] { return false; });
    std::vector<int> addresses;
    for (const auto& r : device.requests())
        addresses.push_back(r.address);
    EXPECT_EQ(addresses, (std::vector<int>{250, 251, 252, 253, 254, 255}));
    EXPECT_EQ(form->UnitNoBox->value(), 256);
    EXPECT_EQ(form->StatusText(), QString::fromUtf8("地址:255通讯不成功!"));
    EXPECT_EQ(page->ListBox->count(), TDllTestPage::SampleLines);
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(2s));
    EXPECT_FALSE(IsLoaded(library));
}

TEST_F(DllPageTest, ScanStopsAtTheFirstAnsweringAddress) {
    device.answer(252, "OK|N2=7");
    form->UnitNoBox->setValue(250);
    runLoop(page->AddFindBtn, [] { return false; });
    EXPECT_EQ(device.requests().size(), 3u);
    EXPECT_EQ(form->UnitNoBox->value(), 252);
    EXPECT_EQ(form->SuccessMsg->text(), QString::fromUtf8("成功检测到地址252"));
    EXPECT_EQ(form->StatusText(), QString::fromUtf8("地址:252通讯成功!"));
    EXPECT_EQ(form->TXConterMsg->text(), QString::fromUtf8("地址252采集测试"));
    EXPECT_EQ(page->ListBox->item(2)->text(), "[ 2]        7.000  ");
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(DllPageTest, ScanStartedAbove255CallsNothing) {
    form->UnitNoBox->setValue(300);
    runLoop(page->AddFindBtn, [] { return false; });
    EXPECT_TRUE(device.requests().empty());
    EXPECT_EQ(form->UnitNoBox->value(), 300);
    EXPECT_EQ(CommBusy, 0);
    EXPECT_FALSE(IsLoaded(library));
    EXPECT_TRUE(pty.waitPortClosed(2s));
}

TEST_F(DllPageTest, LoopsRefuseWhileAnotherOperationHoldsTheChannel) {
    zebtest::ScopedGlobal busy(CommBusy, 1);
    for (QToolButton* b : {page->DLLSampleBtn, page->TraceTest, page->AddFindBtn, page->MultiEquipQueryBtn}) {
        b->click();
        EXPECT_FALSE(b->isChecked());
    }
    page->TestButton->click();
    busy.Restore();
    EXPECT_TRUE(device.requests().empty());
    EXPECT_FALSE(pty.portOpen());
    EXPECT_EQ(dialogs.count(), 0u);
}

TEST_F(MultiPollTest, ResetItemEndsEveryLoopOfThePage) {
    // The reset item is chosen from inside each running loop: answered No the
    // loop must go on, answered Yes it must end by itself (the test never
    // clicks the button unless the loop outlives the reset).
    dir.write("zeb2000.ini", "[Equip]\nTotalEquips=2\nSignalsOfAEquip=3\nEquip1=1\nEquip2=2\n");
    device.answer(1, "OK|N0=1");
    device.answer(2, "OK|N0=2");
    for (QToolButton* button :
         {page->DLLSampleBtn, page->TraceTest, page->AddFindBtn, page->MultiEquipQueryBtn}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // The scan walks on from a silent address; the others ask address 1.
        form->UnitNoBox->setValue(button == page->AddFindBtn ? 100 : 1);
        device.clearRequests();
        std::size_t requestsAtNo = 0, requestsAtYes = 0;
        bool answeredNo = false, answeredYes = false, outlived = false;
        QTimer watcher;
        watcher.setInterval(2);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            const std::size_t n = device.requests().size();
            if (!answeredNo && n >= 1) {
                answeredNo = true;
                requestsAtNo = n;
                dialogs.answerBox(ui::IDNO);
                form->ItemResetClick();
            } else if (answeredNo && !answeredYes && n >= requestsAtNo + 2) {
                answeredYes = true;
                requestsAtYes = n;
                dialogs.answerBox(ui::IDYES);
                form->ItemResetClick();
            } else if (answeredYes && button->isChecked() && n >= requestsAtYes + 3) {
                outlived = true;
                button->click();
            }
        });
        watcher.start();
        QTimer::singleShot(10000, button, [&] {
            if (button->isChecked()) {
                outlived = true;
                button->click();
            }
        });
        button->click();
        watcher.stop();
        EXPECT_TRUE(answeredNo);
        EXPECT_TRUE(answeredYes) << "a reset answered No ended the loop";
        EXPECT_FALSE(outlived) << "the loop ran on after the reset";
        EXPECT_FALSE(button->isChecked());
        EXPECT_LE(device.requests().size(), requestsAtYes + 2) << "at most the pass in progress";
        EXPECT_EQ(CommBusy, 0);
        EXPECT_TRUE(pty.waitPortClosed(2s));
        EXPECT_FALSE(IsLoaded(library));
    }
}

} // namespace

// The converter goes while each loop of the page runs over it: the library
// then writes to a socket whose peer has gone. The tool lives, the loop ends
// by itself at once instead of calling the library for tick after tick, and
// what it leaves names the lost link.
TEST_F(MultiPollTest, EveryLoopEndsNamingTheLostLinkWhenTheConverterGoes) {
    dir.write("zeb2000.ini", "[Equip]\nTotalEquips=3\nSignalsOfAEquip=4\nEquip1=3\nEquip2=4\nEquip3=5\n");
    struct Case {
        const char* name;
        QAbstractButton* button;
        const char* answer; // empty: the device stays silent
        std::size_t requestsBeforeCut;
    } cases[] = {
        {"连续采集", page->DLLSampleBtn, "OK|N1=4.5", 2},
        // Silent: the scan is waiting for an answer when the converter goes.
        {"地址检测", page->AddFindBtn, "", 1},
        {"多台采集", page->MultiEquipQueryBtn, "OK|N1=4.5", 2},
    };
    // A silent address waits for its answer until the converter goes, however
    // late on a loaded machine: a time-out would move the scan on.
    setenv("ZEB_SAMPLE_TIMEOUT_MS", "20000", 1);
    chooseConverterLink();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converter converter;
        ASSERT_NO_FATAL_FAILURE(connectConverter(converter, c.answer));
        if (!*c.answer) converter.device->silence(3);
        form->MsgWindow->clear();
        // The library's call blocks the window's thread: the converter goes
        // from a thread of its own, while a call waits for its answer.
        std::atomic<bool> cut{false};
        std::thread cutter([&] {
            if (!converter.device->waitForRequests(c.requestsBeforeCut, 10000)) return;
            converter.device.reset();
            converter.peer.closeConnection();
            cut = true;
        });
        runLoop(
            c.button, [] { return false; }, 15s); // the loop must end by itself
        cutter.join();
        EXPECT_TRUE(cut);
        EXPECT_EQ(NetConnected, 0);
        EXPECT_EQ(CommBusy, 0);
        EXPECT_FALSE(IsLoaded(library));
        EXPECT_EQ(form->StatusText(), QString::fromUtf8(NetLinkLostText));
        if (c.button != page->AddFindBtn) {
            EXPECT_EQ(msgLines().last(), QString::fromUtf8(NetLinkLostText))
                << msgLines().join('|').toStdString();
        } else {
            // The scan stopped where the link went: no address was skipped.
            EXPECT_EQ(form->UnitNoBox->value(), 3);
        }
    }
}
