// The JOQ page offscreen with its tab shown, against the simulated
// concentrator on a pseudo-terminal, with scripted dialogs and a temporary
// folder: the equipment and signal lists and their one change path, the
// equipment window, "JOQ.CFG", the table read and write, and the commands.
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "app/TextCodec.h"
#include "comm/LineLedger.h"
#include "comm/QtHooks.h"
#include "devices/ErrorTexts.h"
#include "devices/JOQ.h"
#include "devices/JOQConfigFile.h"
#include "pages/JOQEquipForm.h"
#include "pages/JOQPage.h"
#include "pages/JoqPageFixture.h"
#include "platform/win.h"
#include "sim/JoqSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using joqtest::Bytes;
using sim::JoqSim;

// Adds three helpers to the shared page fixture: the line speeds of configuration reads, a fresh
// simulator on the same line, and UTF-8 to GB18030 conversion.
class JoqPage : public joqtest::JoqPageFixture {
protected:
    // The line speed of every configuration read, as the simulator saw it.
    std::vector<unsigned> configBauds() const {
        std::vector<unsigned> out;
        // requestBauds pairs each request's CID2 with the speed it arrived at. Keeping only 0x53
        // leaves the speeds at which search probes and parameter reads went out, in order.
        for (const auto& [cid2, baud] : bus->requestBauds())
            if (cid2 == 0x53) out.push_back(baud);
        return out;
    }
    // A fresh concentrator at address 1 on the same line.
    void restartSim() {
        // The old simulator is destroyed before the new one is built on the same pseudo-terminal
        // fd, so two never serve the line together. The new one's request log starts empty, which
        // cases rely on to count only their own requests.
        bus.reset();
        bus = std::make_unique<JoqSim>(pty.deviceFd());
        bus->setAddress(1);
        bus->start();
    }
    static std::string Gb(const char* utf8) {
        // The byte count comes from size(), so zero bytes inside the converted text stay in the
        // string.
        const QByteArray b = TextToGb18030(QString::fromUtf8(utf8));
        return std::string(b.constData(), static_cast<std::size_t>(b.size()));
    }
};

// ---- rows -------------------------------------------------------------------

TEST_F(JoqPage, AddDeleteAndTheThirtyRowLimit) {
    // With its tab shown, the page leaves the equipment sheet current.
    EXPECT_EQ(page->PageControl6->currentWidget(), page->TabSheet25);
    for (int i = 0; i < 3; ++i)
        page->JOQAddEquipBtn->click();
    ASSERT_EQ(list()->topLevelItemCount(), 3);
    // A new row shows address 0, no signals, a numbered default name, period 0 and remark 无.
    EXPECT_EQ(row(0), (std::vector<std::string>{"0", "0", "设备1", "0", "无"}));
    EXPECT_EQ(row(2)[2], "设备3");
    EXPECT_EQ(JOQDevice->GetEquipCount(), 3);
    // Clicks four through thirty-one: the thirty-first add is refused, so the list and the device
    // count both stop at 30.
    for (int i = 3; i < 31; ++i)
        page->JOQAddEquipBtn->click();
    EXPECT_EQ(list()->topLevelItemCount(), 30);
    EXPECT_EQ(JOQDevice->GetEquipCount(), 30);

    // No to the question changes nothing.
    list()->setCurrentItem(list()->topLevelItem(0));
    // The scripted No answers the delete question, so the list and the device must both keep all
    // 30 rows.
    dialogs.answerBox(ui::IDNO);
    page->JOQDeleteEquipBtn->click();
    EXPECT_EQ(lastBox(), "确实要删除[设备1]吗?");
    EXPECT_EQ(list()->topLevelItemCount(), 30);
    EXPECT_EQ(JOQDevice->GetEquipCount(), 30);
}

TEST_F(JoqPage, DeletingTheOnlyRowClearsTheSignalList) {
    addRows({{4, 3}});
    ASSERT_EQ(signalList()->topLevelItemCount(), 3);
    // Deleting the last row leaves no current row. The signal list must then be empty rather than
    // keep that row's three signals.
    page->JOQDeleteEquipBtn->click();
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_EQ(JOQDevice->GetEquipCount(), 0);
    EXPECT_EQ(signalList()->topLevelItemCount(), 0);
}

TEST_F(JoqPage, EditingRowsResizesEntriesAndRebuildsTheSignalList) {
    addRows({{5, 3}});
    EXPECT_EQ(row(0)[0], "5");
    EXPECT_EQ(JOQDevice->GetEquip(0)->address, 5);
    ASSERT_EQ(signalCaptions(), (std::vector<std::string>{"0", "1", "2"}));
    for (int k = 0; k < 3; ++k) {
        // Zero flags show image 11 and state image 0; the flag test further on shows the switch
        // image and state image 1.
        EXPECT_EQ(TJOQPage::RowImage(signalList()->topLevelItem(k)), 11);
        EXPECT_EQ(TJOQPage::RowStateImage(signalList()->topLevelItem(k)), 0);
    }

    // 5 to 2 signals keeps the first two flags.
    edit(0, 5, 5);
    JOQDevice->GetEquip(0)->Signals()[0].flags = 0x05;
    JOQDevice->GetEquip(0)->Signals()[1].flags = 0x04;
    edit(0, 5, 2);
    ASSERT_EQ(JOQDevice->GetEquip(0)->GetSignalCount(), 2);
    EXPECT_EQ(JOQDevice->GetEquip(0)->Signals()[0].flags, 0x05);
    EXPECT_EQ(JOQDevice->GetEquip(0)->Signals()[1].flags, 0x04);

    // A row of 4 after one of 3: captions 3..6.
    edit(0, 5, 3);
    // Captions continue across rows: row 0 holds signals 0..2, so row 1's four are numbered 3..6.
    // Selecting row 0 and then row 1 makes the list rebuild for row 1.
    page->JOQAddEquipBtn->click();
    edit(1, 7, 4);
    list()->setCurrentItem(list()->topLevelItem(0));
    list()->setCurrentItem(list()->topLevelItem(1));
    EXPECT_EQ(signalCaptions(), (std::vector<std::string>{"3", "4", "5", "6"}));
}

TEST_F(JoqPage, TheWindowRefusesNamesThatDoNotReadBackAndForgetsADeletedRow) {
    addRows({{1, 1}});
    // Empty, two words, or a leading space: each is refused with the format box. The address stays
    // 1 though the spin box says 9, and Button2 closes the window for the next try.
    for (const char* bad : {"", "two words", " lead"}) {
        list()->setCurrentItem(list()->topLevelItem(0));
        page->ItemJOQEditEquipClick();
        JOQEquipInfoForm->EquipNameBox->setText(QString::fromUtf8(bad));
        JOQEquipInfoForm->CSpinEdit1->setValue(9);
        JOQEquipInfoForm->Button1->click();
        EXPECT_EQ(lastBox(), "数据格式不正确！") << bad;
        EXPECT_EQ(row(0)[0], "1") << bad;
        JOQEquipInfoForm->Button2->click();
    }
    // The window caps the address at 255 and the signal count at 1800, the most the configuration
    // file holds.
    EXPECT_EQ(JOQEquipInfoForm->CSpinEdit1->maximum(), 255);
    EXPECT_EQ(JOQEquipInfoForm->CSpinEdit2->maximum(), 1800);

    // The window stays open while its row is deleted: OK then changes nothing.
    list()->setCurrentItem(list()->topLevelItem(0));
    // The window is open on row 0 when that row is deleted and a new row 0 is added. OK must then
    // close without writing 77 into the new row.
    page->ItemJOQEditEquipClick();
    page->JOQDeleteEquipBtn->click();
    page->JOQAddEquipBtn->click();
    JOQEquipInfoForm->CSpinEdit1->setValue(77);
    JOQEquipInfoForm->Button1->click();
    EXPECT_FALSE(JOQEquipInfoForm->isVisible());
    EXPECT_EQ(row(0)[0], "0");
    EXPECT_EQ(JOQDevice->GetEquip(0)->address, 0);
}

TEST_F(JoqPage, FlagsGoToTheShownEntryEvenAfterAZeroSignalRow) {
    // Row 0 has no signals. The flags set on the third shown signal must reach row 1's third
    // signal and leave its first untouched.
    addRows({{1, 0}, {2, 3}});
    list()->setCurrentItem(list()->topLevelItem(1));
    ASSERT_EQ(signalCaptions(), (std::vector<std::string>{"0", "1", "2"}));
    selectSignal(2);
    // ItemToSwitch and ItemInfiltrate together give flags 0x05, image 12 and state image 1.
    // ItemToAnalog and ItemFiltrate bring the flags back to 0 and the image to 11.
    page->ItemToSwitch->trigger();
    page->ItemInfiltrate->trigger();
    EXPECT_EQ(JOQDevice->GetEquip(1)->Signals()[2].flags, 0x05);
    EXPECT_EQ(JOQDevice->GetEquip(1)->Signals()[0].flags, 0x00);
    EXPECT_EQ(TJOQPage::RowImage(signalList()->topLevelItem(2)), 12);
    EXPECT_EQ(TJOQPage::RowStateImage(signalList()->topLevelItem(2)), 1);
    page->ItemToAnalog->trigger();
    page->ItemFiltrate->trigger();
    EXPECT_EQ(JOQDevice->GetEquip(1)->Signals()[2].flags, 0x00);
    EXPECT_EQ(TJOQPage::RowImage(signalList()->topLevelItem(2)), 11);
}

TEST_F(JoqPage, ValueTexts) {
    // Kind 0 prints the float with three decimals. Kind 1 prints its 32 bits as lowercase hex, so
    // 0xAB34 copied bit for bit into a float shows ab34.
    EXPECT_EQ(TJOQPage::ValueText(0, 1.5f).toStdString(), "1.500");
    float bits;
    const std::uint32_t raw = 0xAB34;
    std::memcpy(&bits, &raw, 4);
    EXPECT_EQ(TJOQPage::ValueText(1, bits).toStdString(), "ab34");
    // A rebuild shows the value text as a refresh does.
    addRows({{1, 1}});
    JOQDevice->GetEquip(0)->Signals()[0].valueKind = 1;
    JOQDevice->GetEquip(0)->Signals()[0].value = bits;
    // Adding a row and then switching away and back rebuilds the signal list, which must show the
    // kind-1 value as hex, as a refresh does.
    page->JOQAddEquipBtn->click();
    list()->setCurrentItem(list()->topLevelItem(1));
    list()->setCurrentItem(list()->topLevelItem(0));
    EXPECT_EQ(signalList()->topLevelItem(0)->text(1).toStdString(), "ab34");
}

// ---- JOQ.CFG --------------------------------------------------------------------

TEST_F(JoqPage, SavesAndLoadsTheConfigurationFile) {
    addRows({{1, 2}});
    edit(0, 1, 2, "UPS");
    JOQDevice->GetEquip(0)->Signals()[0].flags = 0x05;
    JOQDevice->GetEquip(0)->Signals()[1].flags = 0x04;
    JOQDevice->SetSamplePeriod(60);
    const std::string path = (work.path() / "JOQ.CFG").string();
    dialogs.answerFile(path);
    page->JOQSaveCfg->trigger();
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The saved layout is the header, then the device count and period (1, 60), then per device
    // its address, signal count and name, then one line per signal. Flags 0x05 are written as 1 1
    // and 0x04 as 0 1.
    EXPECT_EQ(f.readAll().toStdString(), "[JOQ.CFG]\r\n1\t60\r\n1\t2\tUPS\r\n1\t1\t-\r\n0\t1\t-\r\n");
    f.close();

    // Loading it over another table gives the same table, remark "无".
    page->JOQAddEquipBtn->click();
    // Loading over a two-row table replaces it whole: one row, period 60, and remark 无, since the
    // file carries no remark field.
    dialogs.answerFile(path);
    page->ItemJOQLoadEquip->trigger();
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_EQ(row(0), (std::vector<std::string>{"1", "2", "UPS", "60", "无"}));
    ASSERT_EQ(JOQDevice->GetEquipCount(), 1);
    EXPECT_EQ(JOQDevice->GetEquip(0)->Signals()[0].flags, 0x05);
    EXPECT_EQ(JOQDevice->GetEquip(0)->Signals()[1].flags, 0x04);
    EXPECT_EQ(JOQDevice->GetSamplePeriod(), 60);

    // An existing file is replaced only on Yes.
    dialogs.answerFile(path);
    // With No to the overwrite question, the file keeps period 60 even though the device now holds
    // 5.
    dialogs.answerBox(ui::IDNO);
    JOQDevice->SetSamplePeriod(5);
    page->JOQSaveCfg->trigger();
    EXPECT_EQ(lastBox(), path + "文件已存在,要覆盖吗?");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("[JOQ.CFG]\r\n1\t60"));
}

TEST_F(JoqPage, ADeviceWithMoreSignalsThanTheFileHoldsNeverEntersTheTable) {
    addRows({{20, 1}});
    const std::string before = tableSnapshot();
    // A concentrator with a 2000-signal device: refused by name, the table
    // as it was.
    bus->setEquipment({{3, 2}, {7, 2000}});
    // 2000 signals at address 7 exceed the file's 1800, so the read is refused by address, changes
    // nothing and leaves CommBusy at 0.
    page->JOQReadJOQCfgBtn->click();
    EXPECT_EQ(lastBox(), "地址为7的设备有2000个信号,超过配置表能保存的1800个,设备表未改动");
    EXPECT_EQ(tableSnapshot(), before);
    EXPECT_EQ(CommBusy, 0);

    // 1800 signals, the most the file holds: into the table, into the file,
    // and back exactly.
    bus->setEquipment({{3, 2}, {7, 1800}});
    // Exactly 1800 signals are accepted, and the table must come back unchanged after a save and a
    // load.
    page->JOQReadJOQCfgBtn->click();
    ASSERT_EQ(list()->topLevelItemCount(), 2);
    EXPECT_EQ(row(1)[1], "1800");
    ASSERT_EQ(JOQDevice->GetEquip(1)->GetSignalCount(), 1800);
    JOQDevice->GetEquip(1)->Signals()[1799].flags = 0x05;
    const std::string read = tableSnapshot();
    const std::string path = (work.path() / "JOQ.CFG").string();
    {
        // A file already at the path makes the save ask before overwriting; Yes is queued for that
        // question.
        std::ofstream old(path);
        old << "[JOQ.CFG]\n0\t0\n";
    }
    dialogs.clear();
    dialogs.answerFile(path);
    dialogs.answerBox(ui::IDYES);
    page->JOQSaveCfg->trigger();
    // One overwrite question per save, ours.
    ASSERT_EQ(dialogs.count(zebtest::DialogCall::Kind::SaveFile), 1u);
    EXPECT_TRUE(dialogs.calls()[0].ownOverwritePrompt);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, path + "文件已存在,要覆盖吗?");
    const std::string saved = work.read("JOQ.CFG");
    // Count the newlines: header and period (2), two device lines (2), the two signals of address
    // 3 (2), and 1800 signals of address 7, giving 1806.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 2 + 2 + 2 + 1800);
    EXPECT_NE(saved.find("7\t1800\t\xC9\xE8\xB1\xB8"
                         "7\r\n"),
              std::string::npos); // 设备7 in GB18030
    // The last signal, with flags 0x05, writes 1 1 on the file's final 7-byte line, so it must be
    // found within the last 8 bytes.
    EXPECT_NE(saved.find("1\t1\t-\r\n", saved.size() - 8), std::string::npos);

    page->JOQAddEquipBtn->click();
    dialogs.answerFile(path);
    page->ItemJOQLoadEquip->trigger();
    // Loading the saved file over an added row gives back exactly the table the read produced.
    EXPECT_EQ(tableSnapshot(), read);

    // The window: a name changed alone leaves the count as it was.
    list()->setCurrentItem(list()->topLevelItem(1));
    page->ItemJOQEditEquipClick();
    EXPECT_EQ(JOQEquipInfoForm->CSpinEdit2->value(), 1800);
    // Only the name changes. OK must not resize the 1800 signals or clear the last one's flags.
    JOQEquipInfoForm->EquipNameBox->setText("UPS");
    JOQEquipInfoForm->Button1->click();
    EXPECT_EQ(row(1)[1], "1800");
    EXPECT_EQ(row(1)[2], "UPS");
    EXPECT_EQ(JOQDevice->GetEquip(1)->GetSignalCount(), 1800);
    EXPECT_EQ(JOQDevice->GetEquip(1)->Signals()[1799].flags, 0x05);
}

TEST_F(JoqPage, ASaveThatFailsKeepsTheOldFileAndSaysWhy) {
    addRows({{1, 2}});
    // The folder named missing does not exist, so the file cannot be opened. The box under 操作失败
    // must start with the message, the path and a carriage return on each side of the path.
    const std::string path = (work.path() / "missing" / "JOQ.CFG").string();
    dialogs.answerFile(path);
    page->JOQSaveCfg->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败");
    EXPECT_EQ(dialogs.boxes()[0].text.rfind("打不开文件！\r" + path + "\r", 0), 0u)
        << dialogs.boxes()[0].text;
}

TEST_F(JoqPage, ABadFileLeavesListAndTableAsTheyWere) {
    addRows({{3, 2}});
    std::string before = tableSnapshot();
    const std::string good = "[JOQ.CFG]\n1\t60\n1\t2\tUPS\n1\t1\t-\n0\t1\t-\n";
    // Each text is loaded in turn. A leading /note still loads. A stray word, a missing header,
    // too few signal lines, address 256, 1801 signals, period 66 or a non-numeric period is
    // refused.
    struct Case {
        std::string text;
        bool loads;
    } cases[] = {
        {"/note " + good, true},
        {"abc " + good, false},
        {"1\t60\n1\t2\tUPS\n1\t1\t-\n0\t1\t-\n", false},
        {"[JOQ.CFG]\n1\t60\n1\t2\tUPS\n", false},
        {"[JOQ.CFG]\n1\t60\n256\t2\tUPS\n1\t1\t-\n0\t1\t-\n", false},
        {"[JOQ.CFG]\n1\t60\n1\t1801\tUPS\n", false},
        {"[JOQ.CFG]\n1\t66\n1\t2\tUPS\n1\t1\t-\n0\t1\t-\n", false},
        {"[JOQ.CFG]\n1\tx\n", false},
    };
    for (const auto& c : cases) {
        dialogs.answerFile(work.write("in.cfg", c.text));
        dialogs.clear();
        page->ItemJOQLoadEquip->trigger();
        if (c.loads) {
            EXPECT_EQ(row(0), (std::vector<std::string>{"1", "2", "UPS", "60", "无"})) << c.text;
            // A good load becomes the new baseline, so later refusals are compared with the table
            // it produced.
            before = tableSnapshot();
            continue;
        }
        EXPECT_EQ(lastBox(), "文件格式不对！") << c.text;
        EXPECT_EQ(tableSnapshot(), before) << c.text;
    }
}

TEST(JoqCfgFile, ASignalLineEndsAtItsLineEnd) {
    // Any whitespace separates fields, so the header and the period share a line. The trailing
    // word on the first signal line is skipped up to its newline, and B is still read.
    const auto t = ParseJOQCfg("[JOQ.CFG] 2 10\n4 1 A\n1 0 - anything\n5 0 B\n");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->entries.size(), 2u);
    EXPECT_EQ(t->entries[0].flags, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(t->entries[1].name, "B");
    // The rest of a signal line is skipped: here, the second entry with it.
    EXPECT_FALSE(ParseJOQCfg("[JOQ.CFG] 2 10 4 1 A 1 0 - 5 0 B"));
}

TEST_F(JoqPage, NamesReadAsUtf8WhenValidElseGb18030) {
    // The same name as raw GB18030 bytes and as UTF-8 must both read as 设备.
    for (const std::string& name : {std::string("\xC9\xE8\xB1\xB8"), std::string("设备")}) {
        dialogs.answerFile(work.write("n.cfg", "[JOQ.CFG]\r\n1\t0\r\n2\t0\t" + name + "\r\n"));
        page->ItemJOQLoadEquip->trigger();
        ASSERT_EQ(list()->topLevelItemCount(), 1);
        EXPECT_EQ(row(0)[2], "设备");
    }
    // Saved back in GB18030.
    dialogs.answerFile(work.write("out.cfg", ""));
    // However the name was read, the save writes it as GB18030 bytes.
    page->JOQSaveCfg->trigger();
    QFile f(QString::fromStdString((work.path() / "out.cfg").string()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\xC9\xE8\xB1\xB8"));
}

// ---- the table with the concentrator -----------------------------------------------

TEST_F(JoqPage, WritesTheTableAndRefusesTwoRowsOfOneAddress) {
    // Two devices with 3 and 300 signals, sent with the version selector at its starting item.
    addRows({{1, 3}, {9, 300}});
    page->JOQRefreshJOQ->click();
    EXPECT_EQ(dialogs.boxes().front().text, "确实要将信号配置刷新到JOQ吗？");
    const auto tables = requests(0x52);
    ASSERT_EQ(tables.size(), 1u);
    // 545 bytes are one sub-command byte, a 32-byte address bitmap and a 16-bit count for each of
    // 256 addresses: 1 + 32 + 512.
    ASSERT_EQ(tables[0].info.size(), 545u);
    // Sub-command, the bits of addresses 1 and 9, their counts by address.
    const Bytes& t = tables[0].info;
    // Address a sets bit 0x80 >> a%8 in byte 1 + a/8, so 1 and 9 each give 0x40, in bytes 1 and 2.
    // Its count is big-endian at 33 + 2a: 3 at bytes 35-36, and 300 (0x012C) at bytes 51-52.
    EXPECT_EQ((Bytes{t[0], t[1], t[2], t[35], t[36], t[51], t[52]}),
              (Bytes{0x12, 0x40, 0x40, 0x00, 0x03, 0x01, 0x2C}));
    auto attributes = requests(0x32);
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes[0].info.size(), 500u);
    EXPECT_TRUE(sawStatus("操作成功"));

    // Item 1 selects the version-2 layout, whose attribute block is 1000 bytes instead of 500.
    page->JoqVersionSelect->SetItemIndex(1);
    page->JOQRefreshJOQ->click();
    attributes = requests(0x32);
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[1].info.size(), 1000u);

    // A failed equipment table stops the write before any attribute request goes out.
    bus->setResult(JoqSim::ResultEquipTable, 1);
    page->JOQRefreshJOQ->click();
    EXPECT_EQ(lastBox(), "发送设备地址表不成功:\r错误信息:命令执行失败");
    EXPECT_EQ(requests(0x32).size(), 2u);

    // Two rows of one address: nothing on the wire.
    const auto sent = bus->requests().size();
    // Setting row 1 to address 1 duplicates row 0. The refusal names the address and sends
    // nothing.
    edit(1, 1, 300);
    page->JOQRefreshJOQ->click();
    EXPECT_NE(lastBox().find("1"), std::string::npos);
    EXPECT_EQ(bus->requests().size(), sent);
}

// A table the concentrator could take only half of is refused before the
// first request: not even the equipment table goes out, and the tool's table
// stays as it was.
TEST_F(JoqPage, ATableThatCannotBeWrittenWholeSendsNothing) {
    struct Case {
        const char* name;
        int versionItem;   // 0 "1.0版本", 1 the version-2 layout
        int first, second; // signals of the two devices
        int period;
        const char* refusal; // null: written
    } cases[] = {
        {"v1 600", 0, 600, 0, 10, "发送信号配置表不成功:\r错误信息:JOQ信号量大于600个"},
        {"v1 300+300", 0, 300, 300, 10, "发送信号配置表不成功:\r错误信息:JOQ信号量大于600个"},
        {"v1 599", 0, 599, 0, 10, nullptr},
        {"v2 1000+801", 1, 1000, 801, 10, "发送信号配置表不成功:\r错误信息:数据长度越界"},
        {"v2 1000+800", 1, 1000, 800, 10, nullptr},
        {"period 66", 0, 10, 0, 66, "发送信号配置表不成功:\r错误信息:数据格式错误"},
        {"period 65", 0, 10, 0, 65, nullptr},
    };
    // The cases set these limits: version 1 takes at most 599 signals in total, version 2 at most
    // 1800, and the period at most 65. One more than each is refused.
    addRows({{1, 1}, {2, 0}});
    for (const auto& c : cases) {
        page->JoqVersionSelect->SetItemIndex(c.versionItem);
        edit(0, 1, c.first);
        edit(1, 2, c.second);
        ASSERT_EQ(JOQDevice->GetSignalTotal(), c.first + c.second) << c.name;
        JOQDevice->SetSamplePeriod(static_cast<std::uint16_t>(c.period));
        const std::string before = tableSnapshot();
        // A fresh simulator per case means an empty request log proves that nothing of this case
        // went out.
        restartSim();
        dialogs.clear();
        page->JOQRefreshJOQ->click();
        if (c.refusal) {
            EXPECT_EQ(lastBox(), c.refusal) << c.name;
            EXPECT_TRUE(bus->requests().empty()) << c.name;
        } else {
            EXPECT_EQ(requests(0x52).size(), 1u) << c.name;
            EXPECT_EQ(requests(0x32).size(), 1u) << c.name;
            EXPECT_TRUE(sawStatus("操作成功")) << c.name;
        }
        // Whether refused or written, the tool's own table is left unchanged.
        EXPECT_EQ(tableSnapshot(), before) << c.name;
        EXPECT_EQ(CommBusy, 0) << c.name;
    }
}

TEST_F(JoqPage, ReadsTheTableIntoTheRows) {
    addRows({{20, 1}, {21, 1}, {22, 1}, {23, 1}, {24, 1}});
    edit(0, 20, 1, "A");
    edit(1, 21, 1, "B");
    // The concentrator holds two devices where the tool had five rows. The rows are replaced, the
    // names A and B are kept by position, and 30000 ms shows as a period of 30.
    bus->setEquipment({{3, 2}, {10, 4}});
    bus->setBauds(9600, 4800, 0x1E);
    bus->setPeriodMs(30000);
    page->JOQReadJOQCfgBtn->click();
    ASSERT_EQ(list()->topLevelItemCount(), 2);
    EXPECT_EQ(row(0), (std::vector<std::string>{"3", "2", "A", "30", "无"}));
    EXPECT_EQ(row(1), (std::vector<std::string>{"10", "4", "B", "30", "无"}));
    EXPECT_EQ(JOQDevice->GetEquipCount(), 2);
    EXPECT_EQ(JOQDevice->GetEquip(1)->address, 10);
    EXPECT_EQ(page->JOQEquipCDataBits->value(), 7);
    EXPECT_EQ(page->JOQEquipStopBits->value(), 2);
    EXPECT_EQ(page->JOQEquipChkBit->currentText().toStdString(), "偶校验");
    EXPECT_EQ(page->JOQEquipBaud->currentText().toStdString(), "4800");
}

TEST_F(JoqPage, AFailedReadLeavesWhatTheStepsBeforeItLeft) {
    addRows({{20, 1}, {21, 1}});
    const std::string before = tableSnapshot();
    bus->setEquipment({{3, 2}});
    // The parameter read fails before anything else changes, so the table stays as it was.
    bus->setReturnCode(0x53, 0x04, 1);
    page->JOQReadJOQCfgBtn->click();
    EXPECT_EQ(lastBox().rfind("读取智能设备通讯参数不成功:\r错误信息:", 0), 0u) << lastBox();
    EXPECT_EQ(tableSnapshot(), before);
    EXPECT_EQ(CommBusy, 0);

    // The table read succeeds, the attribute read fails: the rows of the
    // table read stay.
    bus->setReturnCode(0x27, 0x04, 1);
    page->JOQReadJOQCfgBtn->click();
    EXPECT_EQ(lastBox().rfind("操作不成功:\r错误信息:", 0), 0u) << lastBox();
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_EQ(row(0)[0], "3");
    EXPECT_EQ(JOQDevice->GetEquipCount(), 1);
    EXPECT_EQ(CommBusy, 0);
}

// ---- the commands ------------------------------------------------------------------

TEST_F(JoqPage, SearchFindsTheRateAndTheAddress) {
    // The concentrator is at address 5 and answers the broadcast address only at 19200, while the
    // user's address is 7.
    bus->setAddress(5);
    bus->answerBroadcast(true);
    bus->requireBaud(19200);
    form->UnitNoBox->setValue(7);
    page->JOQSearchAddrBtn->click();
    EXPECT_FALSE(page->JOQSearchAddrBtn->Down());
    std::vector<std::string> rates;
    for (const auto& s : statuses)
        if (s.rfind("正在用", 0) == 0) rates.push_back(s);
    // The first try uses the line's current 9600 and posts no rate status. The search then falls
    // from 57600 until 19200 answers.
    EXPECT_EQ(rates,
              (std::vector<std::string>{"正在用57600波特率", "正在用38400波特率", "正在用19200波特率"}));
    EXPECT_EQ(lastBox(), "查到的地址为:5\r波特率为19200");
    // The rate and address found become the port setting and unit number for later operations.
    EXPECT_EQ(form->CurrCfg->currentText().toStdString(), "19200,N,8,1");
    EXPECT_EQ(form->UnitNoBox->value(), 5);
    // Every request asks address 255, at the speed the line ran at.
    for (const auto& r : requests(0x53))
        EXPECT_EQ(r.raw, "~20FFD0530000FD76\r");
    EXPECT_EQ(configBauds(), (std::vector<unsigned>{9600, 57600, 38400, 19200}));
}

TEST_F(JoqPage, ASilentSearchTriesEveryRateOnce) {
    // A required rate of 1 matches no rate offered, so no probe gets an answer.
    bus->requireBaud(1);
    page->JOQSearchAddrBtn->click();
    std::vector<std::string> rates;
    for (const auto& s : statuses)
        if (s.rfind("正在用", 0) == 0) rates.push_back(s);
    // Seven probes go out: 9600 first, with no status, then six statuses. The unit number is left
    // at the broadcast 255.
    EXPECT_EQ(rates.size(), 6u);
    EXPECT_EQ(std::count(rates.begin(), rates.end(), "正在用9600波特率"), 0);
    EXPECT_EQ(configBauds(), (std::vector<unsigned>{9600, 57600, 38400, 19200, 4800, 2400, 1200}));
    EXPECT_EQ(lastBox(), "未查到JOQ地址。\r请检查线路是否正确，并确认是否为点对点通讯。");
    EXPECT_EQ(form->UnitNoBox->value(), 255);
    // Each rate's probe expects silence: none leaves an answer owed.
    EXPECT_EQ(CommLedgerCounts().owed, 0u);
    EXPECT_EQ(CommOwedAnswers(), 0u);
}

TEST_F(JoqPage, RaisingTheSearchButtonStopsItBetweenRates) {
    bus->requireBaud(1);
    // The callback returns true to keep waiting until the 38400 status shows, then raises the
    // button once and stops watching.
    driveModalLoop(form.get(), [this] {
        if (!sawStatus("正在用38400波特率")) return true;
        page->JOQSearchAddrBtn->click(); // raises it
        return false;
    });
    // This click starts the search. Raising the button mid-search stops it before the 4800 try,
    // and it still ends with the not-found box.
    page->JOQSearchAddrBtn->click();
    EXPECT_FALSE(page->JOQSearchAddrBtn->Down());
    EXPECT_FALSE(sawStatus("正在用4800波特率"));
    EXPECT_EQ(lastBox(), "未查到JOQ地址。\r请检查线路是否正确，并确认是否为点对点通讯。");
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(JoqPage, ARefusedBracketPutsTheUsersAddressBack) {
    form->UnitNoBox->setValue(12);
    // An unparsable port setting makes the bracket refuse, so the search sends nothing and must
    // put back the user's 12.
    form->CurrCfg->setCurrentText("no,such,setting"); // the port does not open
    page->JOQSearchAddrBtn->click();
    EXPECT_EQ(form->UnitNoBox->value(), 12);
    EXPECT_TRUE(bus->requests().empty());
    EXPECT_FALSE(page->JOQSearchAddrBtn->Down());
}

TEST_F(JoqPage, AddressesAndFraming) {
    for (const char* bad : {"255", "-1"}) {
        // Widening the range lets 255 and -1 reach the page's own check, as typed input would.
        page->JOQAddr->setRange(-5, 300); // as if typed
        dialogs.answerInput(bad);
        page->JOQChanngeAddrBtn->click();
        EXPECT_EQ(lastBox(), "输入地址必须在0～254之间") << bad;
    }
    EXPECT_TRUE(requests(0x52).empty());
    // 0 and 254, the ends of the allowed range, go out as sub-command 0x10 followed by the
    // address. The simulator then moves to that address so the next command is answered.
    for (int a : {0, 254}) {
        dialogs.answerInput(std::to_string(a));
        page->JOQChanngeAddrBtn->click();
        ASSERT_FALSE(requests(0x52).empty());
        EXPECT_EQ(requests(0x52).back().info, (Bytes{0x10, static_cast<std::uint8_t>(a)}));
        EXPECT_EQ(form->UnitNoBox->value(), a);
        bus->setAddress(static_cast<std::uint8_t>(a));
    }
    page->JOQEquipBaud->setCurrentText("19200");
    page->JOQSetEquipCommBtn->click();
    // 19200 is 0x00004B00, sent big-endian after sub-command 0x13.
    EXPECT_EQ(requests(0x52).back().info, (Bytes{0x13, 0x00, 0x00, 0x4B, 0x00, 0x33}));

    const auto sent = bus->requests().size();
    // A rate that is not offered, a non-number and a device rate of zero are each refused before
    // any request, and the port setting keeps 9600.
    for (const char* bad : {"19201", "abc"}) {
        page->JOQBaud->setCurrentText(bad);
        page->JOQSetJOQBaudBtn->click();
    }
    page->JOQEquipBaud->setCurrentText("0");
    page->JOQSetEquipCommBtn->click();
    EXPECT_EQ(bus->requests().size(), sent);
    EXPECT_EQ(form->CurrCfg->currentText().toStdString(), "9600,N,8,1");
}

TEST_F(JoqPage, DownloadsADriverInBlocks) {
    std::string file(300, '\0');
    for (int i = 0; i < 300; ++i)
        file[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + 1);
    dialogs.answerFile(work.write("A.DRV", file));
    page->JOQDownLoadFileBtn->click();
    const auto blocks = bus->driverBlocks();
    // The driver area goes out whole: 510 blocks, each a 2-byte big-endian index plus 128 data
    // bytes. 510 × 128 = 65280, and the file is zero-padded to that.
    ASSERT_EQ(blocks.size(), 510u);
    std::string store;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_EQ(blocks[b].size(), 130u);
        EXPECT_EQ(blocks[b][0] * 256 + blocks[b][1], static_cast<int>(b));
        store.append(blocks[b].begin() + 2, blocks[b].end());
    }
    // Block 258 carries index 258 = 1 × 256 + 2.
    EXPECT_EQ(blocks[258][0], 1);
    EXPECT_EQ(blocks[258][1], 2);
    std::string padded = file;
    padded.resize(65280, '\0');
    EXPECT_EQ(store, padded);
    EXPECT_TRUE(sawStatus("文件传送成功!"));
    EXPECT_TRUE(page->ProgressBar->isHidden());
}

TEST_F(JoqPage, DriverBlockRetriesAndLimits) {
    const std::string file(10, 'x');
    // With a driver-block result of 1 and a third argument of 2, all 510 blocks still go through.
    // With 3 the transfer ends in the EPROM failure box.
    bus->setResult(JoqSim::ResultDriverBlock, 1, 2);
    dialogs.answerFile(work.write("B.DRV", file));
    page->JOQDownLoadFileBtn->click();
    EXPECT_EQ(bus->driverBlocks().size(), 510u);

    bus->setResult(JoqSim::ResultDriverBlock, 1, 3);
    dialogs.answerFile(work.write("B.DRV", file));
    dialogs.clear();
    page->JOQDownLoadFileBtn->click();
    EXPECT_EQ(lastBox(), "文件传送失败!\r错误信息:\rEPROM写入失败");

    const auto sent = bus->requests().size();
    // 65281 bytes is one more than the area holds. The box names the 65280 limit, and no request
    // goes out.
    dialogs.answerFile(work.write("C.DRV", std::string(65281, 'y')));
    page->JOQDownLoadFileBtn->click();
    EXPECT_NE(lastBox().find("65280"), std::string::npos);
    EXPECT_EQ(bus->requests().size(), sent);
}

// The reset item chosen in the middle of a driver download stops the
// transfer as it stops a loop: no failure box blames the concentrator, and
// the channel is free for the next operation.
TEST_F(JoqPage, TheResetItemEndsADownloadQuietly) {
    const std::string driver = work.write("Q.DRV", std::string(3000, 'q'));
    constexpr int HeldBlock = 5;
    // The answer to block 5 is held while the reset item is chosen, so blocks 0 through 5 were
    // requested, six in all.
    joqtest::ResetWhileAnswerHeld reset(*form, *bus, 0x41, [](const JoqSim::Request& r) {
        return r.info.size() >= 2 && r.info[0] * 256 + r.info[1] == HeldBlock;
    });
    dialogs.answerFile(driver);
    page->JOQDownLoadFileBtn->click();
    reset.end();

    ASSERT_TRUE(reset.asked());
    EXPECT_EQ(reset.requests(), HeldBlock + 1);
    for (const auto& box : dialogs.boxes())
        EXPECT_NE(box.caption, "操作失败") << box.text;
    EXPECT_FALSE(sawStatus("文件传送成功!"));
    // The status counts the five blocks answered before the stop, out of 510.
    EXPECT_EQ(form->StatusText().toStdString(), "已发送5/510帧后中止");
    EXPECT_TRUE(page->ProgressBar->isHidden());
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(form->CurrentBracket(), 0u);

    // The next operation has the channel.
    restartSim();
    bus->setProductNo("AFTER");
    page->GetJOQProductNo->click();
    EXPECT_EQ(page->JOQProductNoBox->text().toStdString(), "AFTER");
}

// The reset item chosen while the table write waits for the concentrator's
// answer to the signal table: the tool stopped it, the concentrator did not
// fail it, and the status line says the equipment table had gone out.
TEST_F(JoqPage, TheResetItemEndsATableWriteSayingWhereItStopped) {
    addRows({{1, 3}, {9, 4}});
    // Holding the answer to 0x32 stops the write after the equipment table (0x52) has been
    // answered.
    joqtest::ResetWhileAnswerHeld reset(*form, *bus, 0x32);
    page->JOQRefreshJOQ->click();
    reset.end();

    ASSERT_TRUE(reset.asked());
    EXPECT_EQ(requests(0x52).size(), 1u);
    for (const auto& box : dialogs.boxes())
        EXPECT_NE(box.caption, "操作失败") << box.text;
    EXPECT_FALSE(sawStatus("操作成功"));
    EXPECT_EQ(form->StatusText().toStdString(), "已发送设备地址表后中止");
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(form->CurrentBracket(), 0u);

    // The next write goes through.
    restartSim();
    dialogs.clear();
    page->JOQRefreshJOQ->click();
    EXPECT_EQ(requests(0x32).size(), 1u);
    EXPECT_TRUE(sawStatus("操作成功"));
}

TEST_F(JoqPage, ProductNumberAndControlResultsAndStates) {
    // 40 characters are cut to 30, and 5 are zero-padded to 30.
    page->JOQProductNoBox->setText(QString(40, 'Z'));
    page->SetJOQProductNo->click();
    EXPECT_EQ(bus->writtenProductNo(), Bytes(30, 'Z'));
    page->JOQProductNoBox->setText("ABCDE");
    page->SetJOQProductNo->click();
    Bytes expected{'A', 'B', 'C', 'D', 'E'};
    expected.resize(30, 0);
    EXPECT_EQ(bus->writtenProductNo(), expected);
    bus->setProductNo("SN-42");
    page->JOQProductNoBox->clear();
    page->GetJOQProductNo->click();
    EXPECT_EQ(page->JOQProductNoBox->text().toStdString(), "SN-42");

    addRows({{0, 0}, {9, 0}});
    Bytes result(32, 0);
    // A set bit marks a failed device: 0x80 in byte 0 is address 0, so address 9 reports success.
    result[0] = 0x80;
    bus->setControlResult(result);
    page->JOQControlRTNBtn->click();
    ASSERT_EQ(form->MsgLineCount(), 2);
    EXPECT_EQ(form->MsgLine(0).toStdString(), "设备1(地址:0)  失败");
    EXPECT_EQ(form->MsgLine(1).toStdString(), "设备2(地址:9)  成功");

    // Byte 0 is zero, so the driver is said not to run. Byte 1's 0x80 sets address 0, shown as
    // image 0, while address 9 shows image 1.
    Bytes state(33, 0);
    state[1] = 0x80; // address 0 set
    bus->setEquipState(state);
    dialogs.clear();
    page->JOQEquipStateBtn->click();
    ASSERT_FALSE(dialogs.boxes().empty());
    EXPECT_EQ(dialogs.boxes().front().text, "设备驱动程序未运行");
    EXPECT_EQ(dialogs.boxes().front().caption, "DRV信息");
    EXPECT_EQ(TJOQPage::RowImage(list()->topLevelItem(0)), 0);
    EXPECT_EQ(TJOQPage::RowImage(list()->topLevelItem(1)), 1);
}

// The bitmaps are read in one length: the production number (30 bytes of
// text) answered to either of them is refused, and nothing of it is shown.
TEST_F(JoqPage, TheBitmapReadsShowNothingOfTheProductionNumber) {
    // 30 bytes: 15 characters and 15 zeros, a length matching neither bitmap answer (32 and 33
    // bytes).
    bus->setProductNo("JOQ-2026-000123" + std::string(15, '\0'));
    addRows({{0, 0}, {9, 0}});
    const int before[2] = {TJOQPage::RowImage(list()->topLevelItem(0)),
                           TJOQPage::RowImage(list()->topLevelItem(1))};
    form->MsgClear();
    form->MsgAdd("earlier");

    // The state read is answered with the production number's reply. No driver box and no row
    // image change may follow.
    bus->answerAs(0x54, 0x2A);
    dialogs.clear();
    statuses.clear();
    page->JOQEquipStateBtn->click();
    EXPECT_FALSE(sawStatus("操作成功"));
    for (const auto& box : dialogs.boxes())
        EXPECT_NE(box.caption, "DRV信息") << "the driver flag is read from no other answer";
    EXPECT_EQ(TJOQPage::RowImage(list()->topLevelItem(0)), before[0]);
    EXPECT_EQ(TJOQPage::RowImage(list()->topLevelItem(1)), before[1]);

    // The same holds for the control result: the message window keeps only its earlier line.
    bus->answerAs(0x28, 0x2A);
    statuses.clear();
    page->JOQControlRTNBtn->click();
    EXPECT_FALSE(sawStatus("操作成功"));
    ASSERT_EQ(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(0).toStdString(), "earlier") << "no device named failed or succeeded";

    // The concentrator's own answers are shown again.
    statuses.clear();
    page->JOQEquipStateBtn->click();
    EXPECT_TRUE(sawStatus("操作成功"));
}

TEST_F(JoqPage, ResetAndMultitaskingSendTheirCommandAfterAYes) {
    struct Case {
        QToolButton* button;
        std::uint8_t command;
        const char* question;
    } cases[] = {
        {page->JOQReset, 18, "确实要复位JOQ吗？"},
        {page->MulTiStart, 16, "确实要  开启多任务 吗？"},
        {page->MulTiStop, 17, "确实要 关闭多任务 吗？"},
    };
    // Each button is clicked three times. No sends nothing; Yes sends its command byte under 0x51;
    // return code 0x04 gives the CID2 box. clearLog empties the log so the next button's first
    // check starts clean.
    for (const auto& c : cases) {
        const std::string caption = c.button->text().toStdString();
        dialogs.clear();
        dialogs.answerBox(ui::IDNO);
        c.button->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u) << caption;
        EXPECT_EQ(dialogs.boxes()[0].text, c.question);
        EXPECT_EQ(dialogs.boxes()[0].caption, "操作确认");
        EXPECT_TRUE(requests(0x51).empty()) << caption;

        statuses.clear();
        c.button->click();
        ASSERT_FALSE(requests(0x51).empty()) << caption;
        EXPECT_EQ(requests(0x51).back().info, (Bytes{c.command}));
        EXPECT_TRUE(sawStatus("操作成功")) << caption;

        bus->setReturnCode(0x51, 0x04, 1);
        c.button->click();
        EXPECT_EQ(lastBox(), caption + "不成功:\r错误信息:CID2无效");
        bus->clearLog();
        EXPECT_EQ(CommBusy, 0);
    }
    // Only the commands the simulator accepted are recorded, in click order.
    EXPECT_EQ(bus->resets(), (Bytes{18, 16, 17}));
}

TEST_F(JoqPage, ClearingTheDriver) {
    dialogs.answerBox(ui::IDNO);
    page->JOQClearDRVBtn->click();
    EXPECT_EQ(lastBox(), "确实要清除JOQ上的设备驱动程序吗？");
    EXPECT_EQ(dialogs.boxes().back().caption, "操作确认");
    EXPECT_EQ(bus->clearDriverCount(), 0);
    EXPECT_TRUE(bus->requests().empty());

    // Without a scripted No, the clear goes out once and succeeds.
    page->JOQClearDRVBtn->click();
    EXPECT_EQ(bus->clearDriverCount(), 1);
    EXPECT_EQ(requests(0x42).back().raw, "~2001D0420000FDA3\r");
    EXPECT_TRUE(sawStatus("操作成功"));

    // A result code of 1 gives the command-failed text. An answer missing its result byte gives
    // the data-length text.
    bus->setResult(JoqSim::ResultClearDriver, 1, 1);
    page->JOQClearDRVBtn->click();
    EXPECT_EQ(lastBox(), "操作不成功:\r错误信息:命令执行失败");
    bus->misbehaveJoq(JoqSim::JoqFault::NoResultByte);
    page->JOQClearDRVBtn->click();
    EXPECT_EQ(lastBox(), "操作不成功:\r错误信息:R:数据长度错误");
}

TEST_F(JoqPage, DriverInformationReplacesTheMessageWindow) {
    form->MsgAdd("old line");
    form->MsgAdd("another");
    // GB18030 text up to its zero byte.
    bus->setDriverText(Gb("驱动程序 V1.2") + std::string(1, '\0') + "junk");
    // The window is emptied and holds only the text before the zero byte, decoded from GB18030.
    page->JOQGetDRVInfoBtn->click();
    ASSERT_EQ(form->MsgLineCount(), 1);
    EXPECT_EQ(form->MsgLine(0).toStdString(), "驱动程序 V1.2");
    EXPECT_TRUE(sawStatus("操作成功"));

    // A failed read leaves the window's earlier text in place.
    bus->setReturnCode(0x29, 0x04, 1);
    page->JOQGetDRVInfoBtn->click();
    EXPECT_EQ(lastBox(), "操作不成功:\r错误信息:CID2无效");
    EXPECT_EQ(form->MsgLine(0).toStdString(), "驱动程序 V1.2");
}

TEST_F(JoqPage, TheControlStringGoesAsOneHundredBytesOfGb18030) {
    struct Case {
        const char* text;
        std::string bytes; // before the zero fill
    } cases[] = {
        {"开门 1", Gb("开门 1")},
        {"", ""},
    };
    for (const auto& c : cases) {
        page->JoqControlStrBox->setText(QString::fromUtf8(c.text));
        page->JOQSendControlStrBtn->click();
        ASSERT_FALSE(bus->controlStrings().empty()) << c.text;
        // The expected bytes are the GB18030 text zero-filled to 100, so an empty box sends 100
        // zeros.
        Bytes expected(c.bytes.begin(), c.bytes.end());
        expected.resize(100, 0);
        EXPECT_EQ(bus->controlStrings().back(), expected) << c.text;
    }
    // 150 characters are cut to the first 100.
    page->JoqControlStrBox->setText(QString(150, 'x'));
    page->JOQSendControlStrBtn->click();
    EXPECT_EQ(bus->controlStrings().back(), Bytes(100, 'x'));
    EXPECT_TRUE(sawStatus("操作成功"));

    bus->setReturnCode(0x30, 0x06, 1);
    page->JOQSendControlStrBtn->click();
    EXPECT_EQ(lastBox(), "操作不成功:\r错误信息:无效数据");
}

TEST_F(JoqPage, TheUpstreamRateAndTheAddressFromTheSheet) {
    page->JOQBaud->setCurrentText("38400");
    page->JOQSetJOQBaudBtn->click();
    // 38400 is 0x00009600, sent big-endian after sub-command 0x11.
    EXPECT_EQ(requests(0x52).back().info, (Bytes{0x11, 0x00, 0x00, 0x96, 0x00}));
    EXPECT_EQ(bus->upstreamBaud(), 38400u);
    EXPECT_TRUE(sawStatus("操作成功"));
    // The next operation opens the port at the concentrator's new rate.
    EXPECT_EQ(form->CurrCfg->currentText().toStdString(), "38400,N,8,1");

    // A refused change keeps the port at 38400, and the next request still goes out at that speed.
    bus->setResult(JoqSim::ResultSetBaudRate, 1, 1);
    page->JOQBaud->setCurrentText("4800");
    page->JOQSetJOQBaudBtn->click();
    EXPECT_EQ(lastBox(), "更改JOQ通讯速率不成功:\r错误信息:命令执行失败");
    EXPECT_EQ(form->CurrCfg->currentText().toStdString(), "38400,N,8,1");
    EXPECT_EQ(bus->requestBauds().back().second, 38400u);

    // "设置地址" takes the sheet's address.
    page->JOQAddr->setValue(3);
    // This button takes the sheet's spin box, while 改地址 asks for the address in an input box.
    page->JOQChangeJOQAddrBtn->click();
    EXPECT_EQ(requests(0x52).back().info, (Bytes{0x10, 0x03}));
    EXPECT_EQ(form->UnitNoBox->value(), 3);
    EXPECT_EQ(bus->ownAddress(), 3);
}

TEST_F(JoqPage, CommunicationParametersComeFromTheAddressedConcentratorOnly) {
    bus->setBauds(19200, 4800, 0x1E);
    // The answer fills the sheet's address, the upstream rate and the equipment framing fields.
    page->JOQGetCommParaBtn->click();
    EXPECT_TRUE(sawStatus("操作成功"));
    EXPECT_EQ(page->JOQAddr->value(), 1);
    EXPECT_EQ(page->JOQBaud->currentText().toStdString(), "19200");
    EXPECT_EQ(page->JOQEquipBaud->currentText().toStdString(), "4800");
    EXPECT_EQ(page->JOQEquipCDataBits->value(), 7);
    EXPECT_EQ(page->JOQEquipStopBits->value(), 2);
    EXPECT_EQ(page->JOQEquipChkBit->currentText().toStdString(), "偶校验");

    // Another concentrator's answer is refused by both reads; nothing changes.
    addRows({{4, 2}});
    const std::string before = tableSnapshot();
    const std::string foreign = std::string("读取智能设备通讯参数不成功:\r错误信息:") + ErrorTexts[20];
    bus->setBauds(9600, 1200, 0x03);
    // Each button gets its own OtherAddress fault. Both refuse the foreign answer with the same
    // text and leave the 4800 rate and the table as they were.
    for (QToolButton* button : {page->JOQGetCommParaBtn, page->JOQReadJOQCfgBtn}) {
        bus->misbehave(JoqSim::Fault::OtherAddress);
        button->click();
        EXPECT_EQ(lastBox(), foreign) << button->objectName().toStdString();
        EXPECT_EQ(page->JOQEquipBaud->currentText().toStdString(), "4800");
        EXPECT_EQ(tableSnapshot(), before);
    }
}

// The frame's reset item, chosen while a JOQ operation waits for the
// concentrator, ends its bracket: the operation comes to its end without
// touching the channel again, nothing stays busy or shown, and the next
// operation runs.
TEST_F(JoqPage, TheResetItemEndsEveryOperationSafely) {
    addRows({{1, 2}});
    const std::string driver = work.write("R.DRV", std::string(200, 'r'));
    struct Case {
        const char* name;
        std::uint8_t cid2; // held until the reset item was chosen
        std::function<void()> run;
    } cases[] = {
        {"查地址", 0x53, [&] { page->JOQSearchAddrBtn->click(); }},
        {"改地址", 0x52,
         [&] {
             dialogs.answerInput("5");
             page->JOQChanngeAddrBtn->click();
         }},
        {"设置地址", 0x52, [&] { page->JOQChangeJOQAddrBtn->click(); }},
        {"通讯速率", 0x52, [&] { page->JOQSetJOQBaudBtn->click(); }},
        {"设置通讯参数", 0x52, [&] { page->JOQSetEquipCommBtn->click(); }},
        {"读取通讯参数", 0x53, [&] { page->JOQGetCommParaBtn->click(); }},
        {"复位JOQ", 0x51, [&] { page->JOQReset->click(); }},
        {"开启多任务", 0x51, [&] { page->MulTiStart->click(); }},
        {"关闭多任务", 0x51, [&] { page->MulTiStop->click(); }},
        {"删除DRV", 0x42, [&] { page->JOQClearDRVBtn->click(); }},
        {"装载DRV", 0x41,
         [&] {
             dialogs.answerFile(driver);
             page->JOQDownLoadFileBtn->click();
         }},
        {"DRV信息", 0x29, [&] { page->JOQGetDRVInfoBtn->click(); }},
        {"读取", 0x2A, [&] { page->GetJOQProductNo->click(); }},
        {"下发", 0x55, [&] { page->SetJOQProductNo->click(); }},
        {"发送", 0x30, [&] { page->JOQSendControlStrBtn->click(); }},
        {"控制结果", 0x28, [&] { page->JOQControlRTNBtn->click(); }},
        {"运行状态", 0x54, [&] { page->JOQEquipStateBtn->click(); }},
        {"读配置", 0x53, [&] { page->JOQReadJOQCfgBtn->click(); }},
        {"写配置", 0x52, [&] { page->JOQRefreshJOQ->click(); }},
    };
    // Each case runs against a fresh simulator that answers the broadcast address, so the search
    // case also reaches its held request.
    for (const auto& c : cases) {
        restartSim();
        bus->answerBroadcast(true);
        form->UnitNoBox->setValue(1);
        form->CurrCfg->setCurrentText("9600,N,8,1");
        // The check runs when the reset item is about to be chosen. The item must be enabled while
        // the operation waits, and the callback returns whether it was.
        joqtest::ResetWhileAnswerHeld reset(*form, *bus, c.cid2, {}, [&] {
            const bool enabled = form->ItemReset->isEnabled();
            EXPECT_TRUE(enabled) << c.name;
            return enabled;
        });
        c.run();
        reset.end();
        EXPECT_TRUE(reset.asked()) << c.name;
        // Afterwards there is no busy count, no open scope or bracket, the port is closed, the
        // reset item is disabled, and no progress or animation shows.
        EXPECT_EQ(CommBusy, 0) << c.name;
        EXPECT_EQ(OperationScope::Depth(), 0) << c.name;
        EXPECT_EQ(form->CurrentBracket(), 0u) << c.name;
        EXPECT_EQ(form->CommHandle, win::INVALID_HANDLE_VALUE) << c.name;
        EXPECT_FALSE(form->ItemReset->isEnabled()) << c.name;
        EXPECT_FALSE(page->JOQSearchAddrBtn->Down()) << c.name;
        EXPECT_TRUE(page->ProgressBar->isHidden()) << c.name;
        EXPECT_TRUE(form->AnimateCopy->isHidden()) << c.name;

        // The channel is free for the next operation.
        restartSim();
        bus->setProductNo("NEXT");
        form->UnitNoBox->setValue(1);
        form->CurrCfg->setCurrentText("9600,N,8,1");
        // A bracket opened directly shows the channel is free: it must begin and read the new
        // simulator's product number.
        CommBracket next(*form);
        ASSERT_TRUE(next.Begin(nullptr, JOQDevice)) << c.name;
        std::string text;
        EXPECT_TRUE(JOQDevice->ReadProductNo(text)) << c.name;
        EXPECT_EQ(text, "NEXT") << c.name;
    }
}

} // namespace
