// The driver-library page driven offscreen: the sample library talks to the
// sample device over a pseudo-terminal (and over the network path on a
// loopback peer) and the page lists what it reports.
#include "DllPageFixture.h"

#include "app/DllTerminal.h"
#include "comm/CommPort.h"
#include "comm/Commview1.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStringEncoder>
#include <QTabWidget>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "support/LoopbackPeer.h"
#include "support/ScopedGlobal.h"
#include "support/WidgetInput.h"

using namespace drivertest;
using namespace std::chrono_literals;

namespace {

// The three information lines the sample reports. kInfo2 is exactly 128 characters, the split's
// cut length, so it is listed uncut.
const QString kInfo1 = "SampleDriver V1.0";
const QString kInfo2 = QString(120, 'A') + QString(8, 'B');
const QString kInfo3 = "Zeb2000 test library";

// Device texts as a device in the field sends them.
std::string gb(const char* utf8) {
    // Turns a UTF-8 literal into GB18030 bytes held in a std::string, for answer bodies and the
    // expected results built from them.
    QStringEncoder enc("GB18030");
    return QByteArray(enc.encode(QString::fromUtf8(utf8))).toStdString();
}

void writeNames(const std::string& path, int count) {
    // Writes count names, one per CRLF line, in GB18030. The file is closed when f leaves scope. A
    // failed ASSERT only returns from this helper, not from the calling test.
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QStringEncoder gb("GB18030");
    for (int i = 0; i < count; ++i)
        f.write(gb.encode(QString::fromUtf8("通道%1\r\n").arg(i)));
}

TEST_F(DllPageTest, CommandLinePathFillsFilePathAndListsInfoBeforeShownAndOnEveryShow) {
    // The form is rebuilt after SetDllCommandLinePath, so its constructor sees the path.
    form.reset();
    SetDllCommandLinePath(QString::fromStdString(library));
    makeForm();
    // makeForm set FilePath afterwards; the constructor's show already listed.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(lines(), QStringList({kInfo1, kInfo2, kInfo3}));
    // Listing the information loads the library only for the call; it is unmapped again
    // afterwards.
    EXPECT_FALSE(IsLoaded(library));

    // FilePath is edited and the list cleared. Leaving the page and coming back must restore the
    // command-line path and list the information again.
    page->FilePath->setText("/elsewhere/lib.so");
    page->ListBox->clear();
    // TabSheet2's tab is made visible before ShowPage moves to it.
    form->PageControl1->setTabVisible(form->PageControl1->indexOf(form->Page("TabSheet2")), true);
    form->ShowPage("TabSheet2");
    form->ShowPage("TabSheet1");
    EXPECT_EQ(page->FilePath->text().toStdString(), library);
    EXPECT_EQ(lines(), QStringList({kInfo1, kInfo2, kInfo3}));
}

TEST_F(DllPageTest, ChannelNameFileFillsTableAndNameButtonListsIt) {
    // 700 names are written. The count stops at 600, and the information button reports that count
    // after the three information lines.
    writeNames(dir.file("libsample.TXT"), 700);
    page->DLLMessageBtn->click();
    EXPECT_EQ(ChannelNameCount, 600);
    EXPECT_EQ(lines(), QStringList({kInfo1, kInfo2, kInfo3, QString::fromUtf8("已预定义600个通道名称")}));
    // The name button replaces the list with the names themselves, one row each.
    page->ChannelNameBtn->click();
    ASSERT_EQ(page->ListBox->count(), 600);
    EXPECT_EQ(page->ListBox->item(599)->text(), QString::fromUtf8("通道599"));

    // Without the file the names are no longer used.
    std::filesystem::remove(dir.file("libsample.TXT"));
    // The information button reads the file again each time. With the file gone, the count drops
    // to zero and no count line is added.
    page->DLLMessageBtn->click();
    EXPECT_EQ(ChannelNameCount, 0);
    EXPECT_EQ(lines(), QStringList({kInfo1, kInfo2, kInfo3}));
}

TEST_F(DllPageTest, SingleTestListsEveryResultKindAndClosesThePort) {
    // Only channels 0–2 get names. So the card line (channel 3), channel 4 and channel 700 have no
    // suffix, and each field of the body yields one listed line.
    writeNames(dir.file("libsample.TXT"), 3);
    page->DLLMessageBtn->click();
    device.answer(5, "OK|N0=12.5|S1=abc|I2|K3=1,FF|Z4|N700=2");
    form->UnitNoBox->setValue(5);
    // Two rounds show that each click replaces the list rather than adding to it, and that the tag
    // is rewritten before every call.
    for (int round = 0; round < 2; ++round) {
        page->TestButton->click();
        EXPECT_EQ(
            lines(),
            QStringList({QString::fromUtf8("开始测试，请稍候..."),
                         QString::fromUtf8("[ 0]       12.500  通道0"),
                         QString::fromUtf8("[ 1]        abc通道1"), QString::fromUtf8("[ 2]  无效数据通道2"),
                         QString::fromUtf8("[卡号]   00000001000000FF  "), QString::fromUtf8("[ 4]        "),
                         QString::fromUtf8("[700]        2.000  "), QString::fromUtf8("测试结束!")}));
    }
    auto requests = device.requests();
    // One request per click; the list is filled from that single exchange.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.op, 'Q');
        EXPECT_EQ(r.address, 5);
        // Mode 1 is the serial path over the pseudo-terminal; the network test expects 3.
        EXPECT_EQ(r.mode, 1);
        // The library scribbles over the tag; the page rewrites it each call.
        EXPECT_EQ(r.tagHex, kTagHex);
        EXPECT_EQ(r.argument, "0");
    }
    // After a single test, the busy flag is released, the port is closed, the library is unloaded
    // and no box was shown.
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(2s));
    EXPECT_FALSE(IsLoaded(library));
    EXPECT_EQ(dialogs.count(), 0u);
}

TEST_F(DllPageTest, FailingAddressShowsCodeAndReturnMessage) {
    // The device's error code 7 goes to the list line, and its GB18030 text is decoded into the
    // message window.
    device.answer(7, "E7;" + gb("设备故障"));
    form->UnitNoBox->setValue(7);
    page->TestButton->click();
    EXPECT_EQ(lines().last(), QString::fromUtf8("未收到数据!(7)"));
    EXPECT_EQ(msgLines().last(), QString::fromUtf8("设备故障"));
    // A silent device: the library's own code and text.
    form->UnitNoBox->setValue(8);
    // Address 8 has no answer. The library times out and reports its own code 9 and its own text.
    page->TestButton->click();
    EXPECT_EQ(lines().last(), QString::fromUtf8("未收到数据!(9)"));
    EXPECT_EQ(msgLines().last(), QString::fromUtf8("设备无应答"));
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(DllPageTest, DeviceTextsThroughTheLibraryAreShownExactly) {
    // The first four are also valid UTF-8 byte sequences in GB18030.
    const char* const words[] = {"状态", "停止", "水位", "漏水", "电压", "温度", "Pump-1"};
    std::string body = "OK";
    QStringList expected = {QString::fromUtf8("开始测试，请稍候...")};
    for (int i = 0; i < 7; ++i) {
        body += "|S" + std::to_string(i) + "=" + gb(words[i]);
        // %2d pads single digits, giving "[ 1]" and matching the formatter's bracket.
        expected << QString::asprintf("[%2d]        ", i) + QString::fromUtf8(words[i]);
    }
    expected << QString::fromUtf8("测试结束!");
    device.answer(1, body);
    form->UnitNoBox->setValue(1);
    page->TestButton->click();
    EXPECT_EQ(lines(), expected);

    // ReturnMessage's text, the same way.
    for (const char* word : {"状态", "停止"}) {
        // Error texts go through the same GB18030 decoding as results.
        device.answer(2, "E4;" + gb(word));
        form->UnitNoBox->setValue(2);
        page->TestButton->click();
        EXPECT_EQ(msgLines().last(), QString::fromUtf8(word));
    }
}

TEST_F(DllPageTest, LibraryWithoutQueryGivesTheBoxAndChangesNothingElse) {
    std::string noQuery = dir.file("libnoquery.so");
    std::filesystem::copy_file(ZEB_SAMPLE_DRIVER_NOQUERY, noQuery);
    page->FilePath->setText(QString::fromStdString(noQuery));
    // Each of the four buttons gives the same box exactly once, and none stays checked. So a loop
    // button that cannot start comes back up.
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(page->TestButton), static_cast<QAbstractButton*>(page->DLLSampleBtn),
          static_cast<QAbstractButton*>(page->AddFindBtn),
          static_cast<QAbstractButton*>(page->MultiEquipQueryBtn)}) {
        dialogs.clear();
        b->click();
        EXPECT_TRUE(dialogs.sawBox("动态库格式不对或不适用此版本", "动态链接库错误"));
        EXPECT_EQ(dialogs.count(), 1u);
        EXPECT_FALSE(b->isChecked());
    }
    dialogs.clear();
    // The trace test has a box of its own wording.
    page->TraceTest->click();
    EXPECT_TRUE(dialogs.sawBox("此动态库不支持跟踪测试功能，请与动态库开发者联系。", "动态链接库错误"));
    // The information button lists a single line when the library offers no information.
    page->DLLMessageBtn->click();
    EXPECT_EQ(lines(), QStringList({QString::fromUtf8("无动态库版本信息!")}));
    // None of these paths keeps the library loaded, opens the port, holds the busy flag or sends a
    // request.
    EXPECT_FALSE(IsLoaded(noQuery));
    EXPECT_FALSE(pty.portOpen());
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(device.requests().empty());
}

TEST_F(DllPageTest, MissingFileOrNotALibraryGivesTheLoadFailure) {
    // Each with the cause the box names after the page's own words; a named
    // pipe with no writer must not be waited on (were it, the test would
    // hang).
    const std::string pipe = dir.file("pipe.so");
    // A named pipe with no writer; opening it for reading would block.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.so"));
    const std::pair<std::string, std::string> cases[] = {
        {dir.write("notalib.so", "plain text\n"), ""},
        {dir.file("missing.so"), "文件或文件夹不存在"},
        {dir.file("folder.so"), "这是一个文件夹"},
        {pipe, "这不是普通文件（管道或设备）"},
    };
    for (const auto& [path, cause] : cases) {
        SCOPED_TRACE(path);
        dialogs.clear();
        page->FilePath->setText(QString::fromStdString(path));
        page->TestButton->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.last().caption, "打开文件错误");
        // rfind at position 0 returning 0 is a starts-with check.
        EXPECT_EQ(dialogs.last().text.rfind("找不到该文件，请确认路径和文件名是否正确", 0), 0u);
        if (!cause.empty()) {
            EXPECT_EQ(dialogs.last().text.rfind("找不到该文件，请确认路径和文件名是否正确\r" + cause, 0), 0u)
                << dialogs.last().text;
        }
        EXPECT_EQ(lines(), QStringList({QString::fromUtf8("文件加载失败！")}));
        // The information button stays silent.
        dialogs.clear();
        // After a failed load, the information button shows no second box.
        page->DLLMessageBtn->click();
        EXPECT_EQ(dialogs.count(), 0u);
    }
}

TEST_F(DllPageTest, CallbackFromAnotherThreadIsRefused) {
    device.answer(1, "OK|N0=1|X1=2|N2=3");
    form->UnitNoBox->setValue(1);
    // Of the three fields, only N0 and N2 reach the list; X1 adds no line.
    page->TestButton->click();
    EXPECT_EQ(lines(), QStringList({QString::fromUtf8("开始测试，请稍候..."), "[ 0]        1.000  ",
                                    "[ 2]        3.000  ", QString::fromUtf8("测试结束!")}));
    // Outside a call into the library: refused as well.
    EXPECT_EQ(TDllTestPage::DllResultCallback(5, 0, 1.0f, 0, nullptr, nullptr), 0);
    EXPECT_EQ(page->ListBox->count(), 4);
}

TEST_F(DllPageTest, TrafficGoesToThePortMonitorOnlyWhileSpyIsTicked) {
    TCommView* saved = CommView;
    // The global monitor is swapped for a local one. The EXPECTs do not return early, so the
    // restore at the end always runs.
    TCommView monitor;
    CommView = &monitor;
    monitor.show();
    monitor.CheckBox1->setChecked(false);
    device.answer(1, "OK|N0=1");
    form->UnitNoBox->setValue(1);

    // With CheckBox2 off, neither the sent nor the received text reaches the monitor.
    monitor.CheckBox2->setChecked(false);
    page->TestButton->click();
    EXPECT_TRUE(monitor.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(monitor.Memo2->toPlainText().isEmpty());
    EXPECT_EQ(lines().size(), 3);

    monitor.CheckBox2->setChecked(true);
    page->TestButton->click();
    // With CheckBox2 on, the outgoing request appears in Memo1 and the device's reply in Memo2.
    EXPECT_TRUE(monitor.Memo1->toPlainText().contains("#Q;1;1;"));
    EXPECT_TRUE(monitor.Memo2->toPlainText().contains("!1;OK|N0"));
    // Traffic adds no list line.
    EXPECT_EQ(lines().size(), 3);
    CommView = saved;
}

TEST_F(DllPageTest, NetworkPathUsesTheSocketInModeThreeAndHoldsTheBracket) {
    Converter converter;
    chooseConverterLink();
    // connectConverter's ASSERTs return only from the helper. Wrapping it makes a connection
    // failure stop this test.
    ASSERT_NO_FATAL_FAILURE(connectConverter(converter));
    SampleDevice& netDevice = *converter.device;

    page->TestButton->click();
    EXPECT_EQ(lines(), QStringList({QString::fromUtf8("开始测试，请稍候..."), "[ 1]        4.500  ",
                                    QString::fromUtf8("测试结束!")}));
    // The network device records on its own thread, so the count is awaited before it is read.
    ASSERT_TRUE(netDevice.waitForRequests(1));
    ASSERT_EQ(netDevice.requests().size(), 1u);
    // Mode 3 is the network path, and the pseudo-terminal device sees nothing.
    EXPECT_EQ(netDevice.requests()[0].mode, 3);
    EXPECT_TRUE(device.requests().empty());

    // Continuous sampling on the socket holds CommBusy, so a single test
    // started meanwhile does nothing (it would swap the library under the
    // loop).
    bool sawBusy = false;
    // After two polls, the single test is clicked from inside the sampling loop. It must change
    // nothing while CommBusy is held.
    runLoop(page->DLLSampleBtn, [&] {
        if (PollCount >= 2) {
            sawBusy = CommBusy == 1;
            page->TestButton->click();
            return true;
        }
        return false;
    });
    EXPECT_TRUE(sawBusy);
    // The list keeps the sampling layout of SampleLines rows. Row 1 still shows channel 1, so the
    // refused test did not overwrite it.
    EXPECT_EQ(page->ListBox->count(), TDllTestPage::SampleLines);
    EXPECT_EQ(page->ListBox->item(1)->text(), "[ 1]        4.500  ");
    EXPECT_EQ(CommBusy, 0);
    // The socket stays the channel.
    EXPECT_EQ(NetConnected, 1);
    page->TestButton->click();
    EXPECT_EQ(lines().last(), QString::fromUtf8("测试结束!"));

    // Not connected: the channel check refuses.
    page->Link->Button5Click();
    page->TestButton->click();
    EXPECT_EQ(lines().last(), QString::fromUtf8("未建立正确的串口或网络连接！"));
    // The framed mode is refused with its box.
    page->Link->SetStyleIndex(0);
    page->Link->StyleSelectClick();
    dialogs.clear();
    page->TestButton->click();
    EXPECT_TRUE(dialogs.sawBox("暂不支持的采集方式！", "错误"));
}

TEST_F(DllPageTest, ContinuousSamplingFollowsThePollingPattern) {
    // Address 1 answers channel 3 plus two channels outside the rows checked below. Address 2
    // answers with an error, for the failure half of the test.
    device.answer(1, "OK|N3=1.5|N600=9|N-2=9");
    device.answer(2, "E5;" + gb("坏"));
    form->UnitNoBox->setValue(1);
    // Stops once two polls have run and the device has recorded two requests.
    runLoop(page->DLLSampleBtn, [&] { return PollCount >= 2 && device.requests().size() >= 2; });
    EXPECT_EQ(page->ListBox->count(), TDllTestPage::SampleLines);
    EXPECT_EQ(page->ListBox->item(3)->text(), "[ 3]        1.500  ");
    // In sampling, rows are indexed by channel. A row that no field filled holds a single space,
    // as the checks up to row 499 show.
    for (int i : {0, 1, 2, 4, 499})
        EXPECT_EQ(page->ListBox->item(i)->text(), " ");
    EXPECT_EQ(form->TXConterMsg->text(), QString::fromUtf8("第%1次采集").arg(int(PollCount)));
    EXPECT_EQ(PollSuccessCount, PollCount);
    EXPECT_EQ(form->FailMsg->text(), QString::fromUtf8("无失败记录"));
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(2s));
    EXPECT_FALSE(IsLoaded(library));

    // Failures count and their texts go to the message window, which is
    // cleared first once it holds more than 15 lines.
    form->MsgClear();
    for (int i = 0; i < 16; ++i)
        form->MsgAdd(QString::number(i));
    form->UnitNoBox->setValue(2);
    runLoop(page->DLLSampleBtn, [&] { return PollFailCount >= 1; });
    EXPECT_EQ(form->FailMsg->text(), QString::fromUtf8("已失败%1次").arg(int(PollFailCount)));
    ASSERT_GE(form->MsgLineCount(), 1);
    EXPECT_EQ(msgLines().first(), QString::fromUtf8("坏"));
    // The bound allows for further failures added after the clear, before the loop stops.
    EXPECT_LE(form->MsgLineCount(), 16);

    // Showing another page ends the loop and sets the caption back.
    form->PageControl1->setTabVisible(form->PageControl1->indexOf(form->Page("TabSheet2")), true);
    runLoop(page->DLLSampleBtn, [&] {
        if (PollCount < 1) return false;
        form->ShowPage("TabSheet2");
        return true;
    });
    EXPECT_EQ(page->DLLSampleBtn->text(), QString::fromUtf8("连续采集"));
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(2s));
}

TEST_F(DllPageTest, ControlTestSendsCommandValueAndHonoursItsRefusals) {
    page->TrackBar1->setValue(1250);
    // Setting 3 and then 2 ensures a change to 2 is signalled, whatever UpDown1 started at.
    page->UpDown1->setValue(3);
    page->UpDown1->setValue(2);
    // 1250 × 10^(2 − 4) = 12.5.
    EXPECT_EQ(page->ValBox->text(), "12.500");
    page->TrackBar1->setValue(10000);
    // 10000 × 10^(6 − 4) = 1000000.
    page->UpDown1->setValue(6);
    EXPECT_EQ(page->ValBox->text(), "1000000.000");
    page->TrackBar1->setValue(0);
    EXPECT_EQ(page->ValBox->text(), "0.000");
    // Back to 12.500 for the command sent below.
    page->UpDown1->setValue(2);
    page->TrackBar1->setValue(1250);

    device.answer(1, "OK");
    form->UnitNoBox->setValue(1);
    // Scripts the confirmation box's answer before the click that raises it.
    dialogs.answerBox(ui::IDOK);
    page->ControlBtn->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.last().caption, "控制确认");
    EXPECT_NE(dialogs.last().text.find("控制参数: 1\n设置值: 12.500"), std::string::npos);
    EXPECT_EQ(lines(), QStringList({QString::fromUtf8("发控制命令，请稍候..."),
                                    QString::fromUtf8("控制命令发送成功!")}));
    ASSERT_TRUE(device.waitForRequests(1));
    ASSERT_EQ(device.requests().size(), 1u);
    EXPECT_EQ(device.requests()[0].op, 'C');
    // The value is joined to the command with a comma; the refusal of "1,5" further down is
    // checked against this form.
    EXPECT_EQ(device.requests()[0].argument, "1,12.500");
    EXPECT_TRUE(pty.waitPortClosed(2s));

    // A device refusal.
    device.answer(1, "E3;" + gb("拒绝"));
    dialogs.answerBox(ui::IDOK);
    page->ControlBtn->click();
    EXPECT_EQ(lines(), QStringList({QString::fromUtf8("发控制命令，请稍候..."),
                                    QString::fromUtf8("控制失败!"), QString::fromUtf8("返回信息:拒绝")}));

    // Cancelled: nothing sent, the port closed again.
    device.clearRequests();
    dialogs.answerBox(ui::IDCANCEL);
    page->ControlBtn->click();
    EXPECT_EQ(lines(), QStringList({QString::fromUtf8("控制命令取消")}));
    EXPECT_TRUE(device.requests().empty());
    EXPECT_TRUE(pty.waitPortClosed(2s));
    EXPECT_EQ(CommBusy, 0);

    // A comma in the value: refused before anything is loaded.
    dialogs.clear();
    page->ValBox->setText("1,5");
    // Cleared first, so an empty list after the click shows that nothing was listed.
    page->ListBox->clear();
    page->ControlBtn->click();
    EXPECT_TRUE(dialogs.sawBox("设置值有非法字符，请重新输入", "输入值错误"));
    EXPECT_EQ(dialogs.count(), 1u);
    EXPECT_EQ(page->ListBox->count(), 0);

    // While another operation holds the channel: nothing at all.
    page->ValBox->setText("2");
    dialogs.clear();
    // CommBusy is held at 1 only for the click and restored right after it, before the checks.
    zebtest::ScopedGlobal busy(CommBusy, 1);
    page->ControlBtn->click();
    busy.Restore();
    EXPECT_EQ(dialogs.count(), 0u);
    EXPECT_EQ(page->ListBox->count(), 0);
    EXPECT_TRUE(device.requests().empty());
}

TEST_F(DllPageTest, TraceTestGrowsTheListAndEndsItsOwnBusyFlag) {
    device.answer(4, "OK|N0=1");
    // Address 5 is silent. Each silent round adds a no-data line with code 0.
    form->UnitNoBox->setValue(5); // silent
    bool busyInside = false;
    runLoop(page->TraceTest, [&] {
        // Records whether CommBusy was held during the loop; the flag must be released once the
        // loop ends.
        busyInside = CommBusy == 1;
        return page->ListBox->count() >= 4;
    });
    QStringList got = lines();
    ASSERT_GE(got.size(), 4);
    EXPECT_EQ(got[0], QString::fromUtf8("开始跟踪测试，请稍候..."));
    for (int i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i], QString::fromUtf8("未收到数据!(0)"));
    EXPECT_TRUE(busyInside);
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(2s));
    // Every request from the trace test uses op 'T'.
    for (const auto& r : device.requests())
        EXPECT_EQ(r.op, 'T');

    // Answers add their results and "测试结束!" each time.
    form->UnitNoBox->setValue(4);
    // With address 4 answering, each round adds its result line and the end line, so five lines
    // means the header plus at least two rounds started.
    runLoop(page->TraceTest, [&] { return page->ListBox->count() >= 5; });
    EXPECT_EQ(lines()[1], "[ 0]        1.000  ");
    EXPECT_EQ(lines()[2], QString::fromUtf8("测试结束!"));
}

TEST_F(DllPageTest, TraceTestOverAHeldModemLineLeavesItOpen) {
    // The test opens and holds the line itself, as a linked modem would, so the trace test must
    // use it without closing it.
    win::HANDLE line = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    ASSERT_NE(line, win::INVALID_HANDLE_VALUE);
    form->CommHandle = line;
    form->ModemLinked = true;
    runLoop(page->TraceTest, [&] { return device.requests().size() >= 1; });
    EXPECT_TRUE(pty.portOpen());
    EXPECT_EQ(form->CommHandle, line);
    EXPECT_EQ(CommBusy, 0);
    // ModemLinked is cleared before the test closes the handle it opened.
    form->ModemLinked = false;
    CommCloseHandle(line);
}

TEST_F(DllPageTest, ResultListIsSavedLineForLineAndReplacesTheFile) {
    device.answer(1, "OK|N0=1|S1=" + gb("电压"));
    form->UnitNoBox->setValue(1);
    page->TestButton->click();
    // The target starts as 5000 bytes, longer than the results, so an in-place write would leave a
    // tail; the file must be replaced whole.
    std::string out = dir.write("Out.Txt", std::string(5000, 'x'));
    dialogs.answerFile(out);
    page->SaveResult->click();
    QFile saved(QString::fromStdString(out));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QByteArray bytes = saved.readAll();
    QStringEncoder gb("GB18030");
    QByteArray expected;
    // Each list line is GB18030 followed by CRLF, the last line included.
    for (const QString& l : lines())
        expected += gb.encode(l) + "\r\n";
    EXPECT_EQ(bytes, expected);
    // No temporary file is left beside it.
    int files = 0;
    // Counts every name starting with "Out.Txt", so a temporary sibling left behind would make the
    // count 2.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.path().filename().string().rfind("Out.Txt", 0) == 0;
    EXPECT_EQ(files, 1);

    // A folder that cannot be written: a clear message, nothing else.
    dialogs.clear();
    // A folder that does not exist: the box names the full path, and nothing else happens.
    dialogs.answerFile(dir.file("no/such/folder/Out.Txt"));
    page->SaveResult->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.last().caption, "操作失败");
    EXPECT_NE(dialogs.last().text.find(dir.file("no/such/folder/Out.Txt")), std::string::npos);
}

TEST_F(DllPageTest, ChooserTakesASharedObjectAndShowsItsInformation) {
    // The chosen file must replace this placeholder.
    page->FilePath->setText("x");
    dialogs.answerFile(library);
    page->SearchFile->click();
    EXPECT_EQ(dialogs.last().caption, "打开动态库文件");
    // The chooser's filter offers shared objects.
    EXPECT_NE(dialogs.last().filter.find("*.so"), std::string::npos);
    EXPECT_EQ(page->FilePath->text().toStdString(), library);
    EXPECT_EQ(lines(), QStringList({kInfo1, kInfo2, kInfo3}));
}

TEST_F(DllPageTest, PageLayoutAndMenu) {
    EXPECT_EQ(page->DisColumns->value(), 1);
    // More than one column turns on wrapping in the list; going back to 1 turns it off.
    page->DisColumns->setValue(3);
    EXPECT_TRUE(page->ListBox->isWrapping());
    page->DisColumns->setValue(1);
    EXPECT_FALSE(page->ListBox->isWrapping());
    EXPECT_FALSE(page->SpyGroup->isVisibleTo(page));
    EXPECT_EQ(page->Command->text(), "1");
    QStringList menu;
    for (QAction* a : form->OperationItem->actions())
        menu << a->text();
    EXPECT_EQ(menu, QStringList({QString::fromUtf8("测试"), QString::fromUtf8("版本信息"),
                                 QString::fromUtf8("通道名称"), "Terminal"}));
}

} // namespace

namespace {

TEST_F(DllPageTest, TerminalButtonOpensTheTerminalWhichKeepsTheTestsOff) {
    // While the terminal runs, it holds the channel. The test is refused with the connection
    // message, no request is sent, and the busy flag stays clear.
    page->TerminalBtn->click();
    ASSERT_TRUE(Terminal && Terminal->Running());
    device.answer(1, "OK");
    form->UnitNoBox->setValue(1);
    page->TestButton->click();
    EXPECT_EQ(lines().last(), QString::fromUtf8("未建立正确的串口或网络连接！"));
    EXPECT_TRUE(device.requests().empty());
    EXPECT_EQ(CommBusy, 0);
    // Once the terminal ends, the same test runs to its end line.
    Terminal->EndBtnClick();
    EXPECT_FALSE(Terminal->Running());
    page->TestButton->click();
    EXPECT_EQ(lines().last(), QString::fromUtf8("测试结束!"));
}

} // namespace

namespace {

TEST_F(DllPageTest, TerminalOnTheNetworkLinkKeepsEveryTestOffTheSocket) {
    Converter converter;
    chooseConverterLink();
    ASSERT_NO_FATAL_FAILURE(connectConverter(converter));
    SampleDevice& netDevice = *converter.device;

    // On the network link, a running terminal keeps every test off the socket.
    page->TerminalBtn->click();
    ASSERT_TRUE(Terminal && Terminal->Running());
    // The trace test takes no bracket of its own; a refused one returns at
    // once, one that runs is released by the first watcher tick.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(page->TraceTest),
                               static_cast<QAbstractButton*>(page->DLLSampleBtn)}) {
        dialogs.clear();
        // stop returns true at the first watcher tick. A refused click returns before any tick, so
        // the loop check passes either way.
        runLoop(b, [] { return true; });
        EXPECT_EQ(lines().last(), QString::fromUtf8("未建立正确的串口或网络连接！"));
        EXPECT_TRUE(dialogs.sawBox("打开端口错误: 该端口不可用或正在被其它程序使用", "端口错误"));
    }
    page->TestButton->click();
    EXPECT_EQ(lines().last(), QString::fromUtf8("未建立正确的串口或网络连接！"));
    EXPECT_TRUE(netDevice.requests().empty());
    EXPECT_EQ(CommBusy, 0);

    Terminal->EndBtnClick();
    ASSERT_FALSE(Terminal->Running());
    // After the terminal ends, the trace test reaches the socket in mode 3, releases the busy flag
    // and leaves the link connected.
    runLoop(page->TraceTest, [&] { return !netDevice.requests().empty(); });
    ASSERT_FALSE(netDevice.requests().empty());
    EXPECT_EQ(netDevice.requests()[0].op, 'T');
    EXPECT_EQ(netDevice.requests()[0].mode, 3);
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(NetConnected, 1);
    // Disconnects the link before the converter goes out of scope.
    page->Link->Button5Click();
}

TEST_F(DllPageTest, ARefusedScanLeavesTheTerminalsSocketTheLink) {
    Converter converter;
    chooseConverterLink();
    ASSERT_NO_FATAL_FAILURE(connectConverter(converter));
    // The link's socket handle, which the refused scan and the terminal's end must both leave in
    // place.
    const win::HANDLE socket = form->CommHandle;
    zebtest::LoopbackPeer& peer = converter.peer;
    SampleDevice& netDevice = *converter.device;

    page->TerminalBtn->click();
    ASSERT_TRUE(Terminal && Terminal->Running());
    // The scan asks for the channel while the terminal reads the socket: it
    // is refused, and the refusal must not replace the link's handle.
    page->AddFindBtn->click();
    EXPECT_FALSE(page->AddFindBtn->isChecked());
    EXPECT_TRUE(dialogs.sawBox("打开端口错误: 该端口不可用或正在被其它程序使用", "端口错误"));
    EXPECT_EQ(form->CommHandle, socket);
    // "返回" gives the socket back without closing it.
    Terminal->EndBtnClick();
    EXPECT_EQ(NetConnected, 1);
    EXPECT_EQ(form->CommHandle, socket);
    // waitEof being false within 100 ms shows the socket was not closed.
    EXPECT_FALSE(peer.waitEof(100ms));

    page->TestButton->click();
    EXPECT_EQ(lines().last(), QString::fromUtf8("测试结束!"));
    ASSERT_TRUE(netDevice.waitForRequests(1));
    ASSERT_TRUE(netDevice.waitForRequests(1));
    ASSERT_EQ(netDevice.requests().size(), 1u);
    page->Link->Button5Click();
    // Disconnecting closes the socket, and the peer sees end of file.
    EXPECT_TRUE(peer.waitEof(2s));
}

TEST_F(DllPageTest, ResetAndCloseDuringASingleTestOnASilentDevice) {
    form->UnitNoBox->setValue(7); // nobody answers address 7
    // Chosen while the test dispatches, right before it calls the library.
    bool closeAccepted = true;
    int busyAfterReset = -1;
    // A zero-delay timer fires from the event processing the click does. The reset releases
    // CommBusy at once, and close is refused while the test still runs.
    QTimer::singleShot(0, form.get(), [&] {
        dialogs.answerBox(ui::IDYES);
        form->ItemResetClick();
        busyAfterReset = CommBusy;
        dialogs.answerBox(ui::IDYES);
        closeAccepted = form->close();
    });
    page->TestButton->click();
    EXPECT_EQ(busyAfterReset, 0);
    EXPECT_FALSE(closeAccepted) << "no teardown under the running test";
    EXPECT_TRUE(dialogs.sawBox("请先停止当前操作，再退出系统！", "提示"));
    // No request reached the device, so the reset stopped the library call before it wrote.
    EXPECT_TRUE(device.requests().empty()) << "nothing reaches the port after the reset";
    EXPECT_TRUE(pty.waitPortClosed(2s));
    EXPECT_FALSE(IsLoaded(library));
    // With the test finished, a confirmed close goes through.
    dialogs.answerBox(ui::IDYES);
    EXPECT_TRUE(form->close());
}

TEST_F(DllPageTest, ControlCommandReachesTheLibraryInTheFieldCodePage) {
    device.answer(1, "OK");
    form->UnitNoBox->setValue(1);
    page->Command->setText(QString::fromUtf8("开关"));
    page->ValBox->setText("3.000");
    dialogs.answerBox(ui::IDOK);
    page->ControlBtn->click();
    ASSERT_TRUE(device.waitForRequests(1));
    ASSERT_EQ(device.requests().size(), 1u);
    QStringEncoder gb("GB18030");
    // The command and value reach the device byte for byte as GB18030, joined by a comma.
    const QByteArray expected = gb.encode(QString::fromUtf8("开关,3.000"));
    EXPECT_EQ(device.requests()[0].argument, expected.toStdString());
    EXPECT_EQ(lines().last(), QString::fromUtf8("控制命令发送成功!"));
}

} // namespace

// In the shown window the track bar is wide enough to be set with the mouse,
// and dragging its handle sets the value box.
TEST_F(DllPageTest, TrackBarIsWideEnoughToDrag) {
    form->show();
    form->ShowPage("TabSheet1");
    // waitUntil waits for the shown page to lay out before the width is read.
    ASSERT_TRUE(waitUntil([&] { return page->TrackBar1->isVisible(); }));
    EXPECT_GE(page->TrackBar1->width(), 100);
    EXPECT_EQ(page->TrackBar1->minimum(), 0);
    EXPECT_EQ(page->TrackBar1->maximum(), 10000);
    EXPECT_EQ(page->TrackBar1->tickInterval(), 500);
    EXPECT_EQ(page->TrackBar1->value(), 1250);

    const QString before = page->ValBox->text();
    // Dragging the handle 60 pixels moves it above the starting 1250. The value box then equals
    // ControlValueText for the new value, so the drag goes through the same formatting.
    ASSERT_TRUE(zebtest::DragSliderHandle(page->TrackBar1, 60));
    EXPECT_GT(page->TrackBar1->value(), 1250);
    EXPECT_NE(page->ValBox->text(), before);
    EXPECT_EQ(page->ValBox->text(), ControlValueText(page->TrackBar1->value(), page->UpDown1->value()));
}

// An assistive tool's "toggle" starts continuous sampling as a click does, a
// second toggle ends it, and neither runs the handler twice.
TEST_F(DllPageTest, LoopButtonsRunTheirHandlerThroughTheAccessibilityToggle) {
    device.answer(1, "OK|N3=1.5");
    form->UnitNoBox->setValue(1);
    bool toggledOff = false;
    QTimer watcher;
    watcher.setInterval(2);
    // Toggles once, from inside the sampling loop, after two polls. The toggle that started the
    // loop returns only when the loop ends.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (PollCount >= 2 && !toggledOff) {
            toggledOff = true;
            zebtest::AccessibleToggle(page->DLLSampleBtn);
        }
    });
    watcher.start();
    ASSERT_TRUE(zebtest::AccessibleToggle(page->DLLSampleBtn));
    watcher.stop();
    EXPECT_TRUE(toggledOff);
    // Down false shows the second toggle ended the loop.
    EXPECT_FALSE(page->DLLSampleBtn->Down());
    EXPECT_EQ(page->ListBox->item(3)->text(), "[ 3]        1.500  ");
    EXPECT_EQ(CommBusy, 0);
    EXPECT_TRUE(pty.waitPortClosed(2s));

    // The trace test through the toggle: a library without Test gives its box
    // once, and the button comes up.
    page->FilePath->setText(ZEB_SAMPLE_DRIVER_NOQUERY);
    dialogs.clear();
    ASSERT_TRUE(zebtest::AccessibleToggle(page->TraceTest));
    // Exactly one box shows the handler ran once for the toggle.
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.sawBox("此动态库不支持跟踪测试功能，请与动态库开发者联系。", "动态链接库错误"));
    EXPECT_FALSE(page->TraceTest->Down());
}
