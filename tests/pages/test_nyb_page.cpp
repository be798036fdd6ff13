// The NYB2000 page offscreen against the simulated module on a
// pseudo-terminal, with scripted dialogs: the commands of both protocols byte
// for byte, the record into lamps and port controls, every answer length, and
// the flash command that gets no answer.
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/PopupMenu.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "comm/QtHooks.h"
#include "devices/NYB2000.h"
#include "pages/NYBPage.h"
#include "pages/ResetDuringExchange.h"
#include "sim/NybSim.h"
#include "support/AnswerEnd.h"
#include "support/BlankPages.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScopedGlobal.h"
#include "support/ScriptedDialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::NybSim;

// The sixteen configuration bytes that the controls hold at start. Element i lines up with element
// i of Shown::values, as the first test checks. The 95 write sends them after 0x02, and the 98
// write sends them after its header and the guard.
const std::string DefaultConfig("\x01\x01\x01\x01\x01\x01\x01\x01\x02\x02\x02\x02\x01\x01\x01\x01", 16);
// NYBWriteGuard as a string, so that expected commands can be built by concatenation. The 98 write
// and the flash command carry it right after their four-byte header. The 23-byte write (4 + guard
// + 16) and the seven-byte flash command make it three bytes long.
const std::string Guard(NYBWriteGuard.begin(), NYBWriteGuard.end());

// What the port controls show, as the 16 configuration bytes would carry them
// (-1 for a group without a selection).
struct Shown {
    // Sixteen values in configuration-byte order: the four program IDs, then the four states,
    // slots and directions, with port 1 first in each group.
    std::vector<int> values;
    // The defaulted equality lets one EXPECT_EQ compare a whole snapshot and print both sides on a
    // mismatch.
    bool operator==(const Shown&) const = default;
};

// Each test gets a fresh pseudo-terminal pair with the simulated module on its device end. It also
// gets a main form built from the blank pages plus the NYB page, and scripted dialogs that record
// boxes instead of showing them.
class NybPage : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        // The monitor feed. Bytes marked 'R' were read and bytes marked 'W' were written, so tests
        // can compare exactly what crossed the port rather than what the page decoded.
        ui::hooks().commViewLog = [this](std::uint32_t n, const std::uint8_t* b, char d) {
            if (d == 'R') monitorRead.append(reinterpret_cast<const char*>(b), n);
            if (d == 'W') monitorWritten.append(reinterpret_cast<const char*>(b), n);
        };
        // The simulator listens on the device end from here on, so every command a test sends has
        // something to answer it.
        module = std::make_unique<NybSim>(pty.deviceFd());
        module->start();
        // Registrations left by an earlier test are cleared. The form is then constructed, and the
        // findChild below expects to find the registered NYB page in it as TabSheetNYB.
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        RegisterNYBPage();
        form = std::make_unique<TMainForm>();
        // Points the page's commands at the pseudo-terminal.
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        page = form->findChild<TNYBPage*>("TabSheetNYB");
        ASSERT_NE(page, nullptr);
        const int index = form->PageControl1->indexOf(page);
        // The stored visibility is recorded before the tab is forced visible;
        // HiddenTabDefaultsAlarmTextsAndMenu expects it to be hidden.
        storedTabVisible = form->PageControl1->isTabVisible(index);
        form->PageControl1->setTabVisible(index, true);
        form->ShowPage("TabSheetNYB");
    }
    void TearDown() override {
        // The form goes first, then the simulator. CommBusy is zeroed so that a busy flag left by
        // one test cannot make the next one refuse. resetHooks drops the monitor lambda, which
        // captures this fixture.
        form.reset();
        module.reset();
        ClearPageRegistrations();
        CommBusy = 0;
        ui::resetHooks();
    }

    // Button 1 selects the 98 protocol, whose commands start with NYQ. Button 0, the start-up
    // choice, selects 95.
    void choose98() { page->NYBProGroup->Button(1)->click(); }
    Shown shown() const {
        Shown s;
        for (std::size_t p = 0; p < 4; ++p)
            s.values.push_back(page->PortProgramID[p]->ItemIndex());
        for (std::size_t p = 0; p < 4; ++p)
            s.values.push_back(page->PortState[p]->ItemIndex());
        for (std::size_t p = 0; p < 4; ++p)
            s.values.push_back(page->PortSlot[p]->value());
        for (std::size_t p = 0; p < 4; ++p)
            s.values.push_back(page->PortDirection[p]->ItemIndex());
        return s;
    }
    std::vector<int> lamps() const {
        // Row-major, two entries per row: column 0 is the slave lamp and column 1 the master lamp.
        // A lamp reads 1 when green and 3 when its alarm bit is set.
        std::vector<int> l;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 2; ++c)
                l.push_back(page->NYBGrid->Lamp(c, r));
        return l;
    }
    std::string status() const { return form->StatusText().toStdString(); }
    // The commands the module saw, waiting for the n-th.
    std::vector<std::string> commands(std::size_t n) {
        // The result of the wait is ignored: after at most five seconds, whatever commands have
        // arrived are returned.
        module->waitForCommands(n, 5s);
        return module->commands();
    }

    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<NybSim> module;
    std::unique_ptr<TMainForm> form;
    TNYBPage* page = nullptr;
    bool storedTabVisible = true;
    std::string monitorRead, monitorWritten;
};

TEST_F(NybPage, HiddenTabDefaultsAlarmTextsAndMenu) {
    EXPECT_FALSE(storedTabVisible) << "hidden as stored";
    // The tab may be hidden, but it keeps its title and the 95 default.
    EXPECT_EQ(form->PageControl1->tabText(form->PageControl1->indexOf(page)).toStdString(), "NYB2000");
    EXPECT_EQ(page->NYBProGroup->ItemIndex(), 0);
    EXPECT_EQ(page->NYBProGroup->title().toStdString(), "盒式NYB2000");
    EXPECT_FALSE(page->NYBFlashWriteAction->isVisible());
    EXPECT_FALSE(page->NYBFlashWrite->isEnabled());
    ASSERT_EQ(page->NYBPortTabs->count(), 4);
    EXPECT_EQ(page->NYBPortTabs->tabText(3).toStdString(), "Port 4");
    EXPECT_EQ(page->findChild<TRadioGroup*>("Port3Direction"), page->PortDirection[2]);
    EXPECT_EQ(page->findChild<QSpinBox*>("Port2Slot"), page->PortSlot[1]);
    EXPECT_EQ(page->PortSlot[0]->minimum(), 1);
    EXPECT_EQ(page->PortSlot[0]->maximum(), 31);
    EXPECT_EQ(shown(), (Shown{{1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1}}));

    EXPECT_EQ(page->NYBGrid->ColCount(), 3);
    EXPECT_EQ(page->NYBGrid->RowCount(), 16);
    // 174 pixels, or the width the longest alarm text needs at the font.
    EXPECT_GE(page->NYBGrid->ColWidth(2), 174);
    for (const char* text : TNYBPage::AlarmTexts)
        EXPECT_LT(page->NYBGrid->fontMetrics().horizontalAdvance(QString::fromUtf8(text)),
                  page->NYBGrid->ColWidth(2))
            << text;
    EXPECT_FALSE(page->NYBGrid->isEnabled());
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(page->NYBGrid->Cell(2, r).toStdString(), TNYBPage::AlarmTexts[r]);
    EXPECT_EQ(page->NYBGrid->Cell(2, 0).toStdString(), "Loss of Signal");
    EXPECT_EQ(page->NYBGrid->Cell(2, 15).toStdString(), "2ms Receive Clock");
    EXPECT_TRUE(page->NYBGrid->Table()->selectedItems().isEmpty());
    EXPECT_EQ(lamps(), std::vector<int>(32, 1)) << "all green at start";

    std::vector<std::string> items;
    for (QAction* a : form->OperationItem->actions())
        items.push_back(a->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"读取配置", "刷新配置"}));
}

// The grid stays out of the user's reach, but its alarm texts (the key to
// the lamps) are drawn in the normal text colour, not the grey of a
// disabled control.
TEST_F(NybPage, TheAlarmTextsReadInTheNormalTextColour) {
    TStringGrid* grid = page->NYBGrid;
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_EQ(grid->Table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Grabbing renders the disabled grid offscreen. The darkest grey in the first alarm text's
    // cell must then lie within 60 grey levels of the palette's active text colour.
    const QImage shot = grid->grab().toImage();
    const QRect cell = grid->CellRect(2, 0);
    ASSERT_FALSE(cell.isEmpty());
    int darkest = 255;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    const QColor text = grid->palette().color(QPalette::Active, QPalette::Text);
    EXPECT_LE(darkest, qGray(text.rgb()) + 60) << "the text is drawn dark, as enabled text is";
}
TEST_F(NybPage, FlashButtonExactlyWhileThe98ProtocolIsChosen) {
    choose98();
    EXPECT_TRUE(page->NYBFlashWriteAction->isVisible());
    EXPECT_TRUE(page->NYBFlashWrite->isEnabled());
    std::vector<std::string> items;
    for (QAction* a : form->OperationItem->actions())
        items.push_back(a->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"读取配置", "刷新配置", "写入FlashRAM"}));
    page->NYBProGroup->Button(0)->click();
    EXPECT_FALSE(page->NYBFlashWriteAction->isVisible());
    EXPECT_FALSE(page->NYBFlashWrite->isEnabled());
}

TEST_F(NybPage, ReadSendsTheProtocolsCommandAndTakesTheRecord) {
    struct Case {
        bool p98;
        std::string command;
    } cases[] = {{false, std::string("\x00", 1)}, {true, std::string("NYQ\x01", 4)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p98 ? "98" : "95");
        module->clearLog();
        monitorWritten.clear();
        if (c.p98) choose98();
        // Alarm byte k covers column k % 2 and rows 8 × (k / 2) to 8 × (k / 2) + 7, one bit per
        // row. Byte 1 is therefore master rows 0–7, and 0x05 sets bits 0 and 2.
        module->setAlarms({0x00, 0x05, 0x00, 0x00});
        const std::string config("\x03\x02\x01\x00\x00\x01\x00\x01\x1F\x01\x10\x07\x00\x01\x01\x00", 16);
        module->setConfig({});
        std::array<std::uint8_t, 16> cfg{};
        std::copy(config.begin(), config.end(), cfg.begin());
        module->setConfig(cfg);
        page->NYBCfgRead->click();
        EXPECT_EQ(module->received(), c.command) << "exactly the command";
        EXPECT_EQ(monitorWritten, c.command);
        EXPECT_EQ(status(), "操作成功");
        // Byte 1 = 05: master lamps of rows 0 and 2 red.
        for (int r = 0; r < 16; ++r) {
            EXPECT_EQ(page->NYBGrid->Lamp(0, r), 1) << "slave row " << r;
            EXPECT_EQ(page->NYBGrid->Lamp(1, r), r == 0 || r == 2 ? 3 : 1) << "master row " << r;
        }
        // The configuration bytes appear unchanged in the controls, for example 0x1F becomes slot
        // 31 and 0x10 becomes slot 16.
        EXPECT_EQ(shown(), (Shown{{3, 2, 1, 0, 0, 1, 0, 1, 31, 1, 16, 7, 0, 1, 1, 0}}));
        EXPECT_TRUE(dialogs.boxes().empty());
        EXPECT_TRUE(pty.waitPortClosed(2s)) << "the port closed after the read";
    }
}

TEST_F(NybPage, TheGrabbedGridShowsTheLampsInTheirCells) {
    // 0x01 in byte 0 is slave row 0. 0x80 in byte 3 is bit 7 of master rows 8–15, which is row 15.
    module->setAlarms({0x01, 0x00, 0x00, 0x80});
    page->NYBCfgRead->click();
    ASSERT_EQ(status(), "操作成功");
    page->NYBGrid->resize(260, 400);
    const QImage image = page->NYBGrid->grab().toImage();
    auto colourAt = [&](int c, int r) {
        const QRect cell = page->NYBGrid->CellRect(c, r);
        // The sample point is nine pixels inside the cell, moved from viewport coordinates to grid
        // coordinates. It is scaled by the image's pixel ratio because the grab can be denser than
        // logical pixels.
        const QPoint p =
            page->NYBGrid->Table()->viewport()->mapTo(page->NYBGrid, cell.topLeft()) + QPoint(1 + 8, 1 + 8);
        return image.pixelColor(p * image.devicePixelRatio());
    };
    EXPECT_EQ(colourAt(0, 0), TLampList::Colour(3)) << "slave alarm 0";
    EXPECT_EQ(colourAt(1, 15), TLampList::Colour(3)) << "master alarm 15";
    EXPECT_EQ(colourAt(1, 0), TLampList::Colour(1));
    EXPECT_EQ(colourAt(0, 15), TLampList::Colour(1));
}

TEST_F(NybPage, ShortAndMissingAnswersChangeNothingAndTheMonitorShowsWhatCame) {
    page->NYBCfgRead->click(); // a first good read: all green, defaults
    const Shown before = shown();
    const std::vector<int> lampsBefore = lamps();
    module->setAlarms({0xFF, 0xFF, 0xFF, 0xFF});
    // The module sends only the first 12 of its 20 bytes: the four alarm bytes and the first eight
    // configuration bytes, which is exactly what the monitor must show.
    module->setCutTo(12);
    monitorRead.clear();
    page->NYBCfgRead->click();
    EXPECT_EQ(status(), "返回字节数不正确:12字节(应为20Byte)");
    EXPECT_TRUE(dialogs.sawBox("返回字节数不正确:12字节(应为20Byte)"));
    EXPECT_EQ(monitorRead.size(), 12u) << "the bytes received, no stale tail";
    EXPECT_EQ(monitorRead, std::string(4, '\xFF') + DefaultConfig.substr(0, 8));
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(lamps(), lampsBefore);

    // A silent module leaves the controls and lamps as they were and sets only the status.
    module->setSilent(true);
    page->NYBCfgRead->click();
    EXPECT_EQ(status(), "设备未应答");
    EXPECT_EQ(lamps(), lampsBefore);
}

// A record that comes after the read gave up carries no command byte: it is
// owed, and the next command waits for it before it goes out, shows it as
// received and drops it, so a module that then stays silent is "设备未应答",
// not that late record; the read after it takes the module's own.
TEST_F(NybPage, ALateRecordIsDroppedBeforeTheNextCommandGoesOut) {
    // Shortens the waits so that the silent read gives up quickly.
    zebtest::FastSleep fast(5);
    // Starts the owed count from zero, so that the single silent read below leaves exactly one.
    CommForgetOwed();
    page->NYBCfgRead->click();
    ASSERT_EQ(status(), "操作成功");
    const Shown before = shown();
    const std::vector<int> lampsBefore = lamps();

    module->setSilent(true);
    page->NYBCfgRead->click();
    EXPECT_EQ(status(), "设备未应答");
    EXPECT_EQ(CommOwedAnswers(), 1u) << "the record may still come";

    // The late record (every alarm set, slot 7) arrives at the first wait of
    // the next read: while it waits for the owed record, or, without that,
    // while it waits for its own answer.
    std::string late = std::string(4, '\xFF') + DefaultConfig;
    // The late record is four alarm bytes followed by the configuration. Offset 8 + 4 is
    // configuration byte 8, the first slot, so all four slots read 7.
    late.replace(8 + 4, 4, 4, '\x07');
    // The wrapper pushes the late record on the first wait only, then defers to the saved hook.
    // The saved hook is put back after the click, so later reads wait normally.
    const auto wait = ui::hooks().waitForInput;
    bool sent = false;
    ui::hooks().waitForInput = [&](int fd, unsigned ms) {
        if (!sent) {
            sent = true;
            module->sendRaw(late);
        }
        return wait(fd, ms);
    };
    monitorRead.clear();
    module->clearLog();
    page->NYBCfgRead->click();
    ui::hooks().waitForInput = wait;
    ASSERT_TRUE(sent);
    EXPECT_EQ(status(), "设备未应答");
    // The bytes were read and reached the monitor, but the unchanged controls and lamps show that
    // they were discarded.
    EXPECT_EQ(monitorRead, late) << "shown as received, and dropped";
    // Only one command reached the module, so the late record did not produce a resend.
    EXPECT_EQ(commands(1).size(), 1u);
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(lamps(), lampsBefore);

    module->setSilent(false);
    page->NYBCfgRead->click();
    EXPECT_EQ(status(), "操作成功");
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(lamps(), lampsBefore);
    // A good read with nothing arriving late leaves nothing owed.
    EXPECT_EQ(CommOwedAnswers(), 0u);
}

TEST_F(NybPage, EveryAnswerLengthAndAnyByteValues) {
    // A fifth of the read time-out: a short answer still has 600 ms to arrive.
    zebtest::FastSleep fast(5);
    // A fixed seed, so every run tries the same byte values.
    std::mt19937 random(30);
    for (std::size_t length = 0; length <= 25; ++length) {
        SCOPED_TRACE(length);
        std::string answer;
        for (std::size_t i = 0; i < length; ++i)
            answer.push_back(static_cast<char>(random() & 0xFF));
        // Index 5 is configuration byte 1, a program ID. Seven exceeds its maximum of 3, so the
        // 20-byte case always has at least one out-of-range byte.
        if (length == 20) answer[5] = 7; // one byte out of range at least
        // Back to the defaults before each case.
        for (std::size_t p = 0; p < 4; ++p) {
            page->PortProgramID[p]->SetItemIndex(1);
            page->PortState[p]->SetItemIndex(1);
            page->PortSlot[p]->setValue(2);
            page->PortDirection[p]->SetItemIndex(1);
        }
        // Clearing AlarmStatus and rerunning the show handler turns every lamp green, so the
        // all-green check holds for each short length.
        page->AlarmStatus = {};
        page->TabSheetNYBShow();
        form->MsgClear();
        const Shown before = shown();
        module->setReadAnswer(answer);
        monitorRead.clear();
        {
            // A short answer is not waited out: once the module has sent it,
            // the read's remaining steps find nothing at once.
            const std::size_t sent = module->answeredCommands() + 1;
            // AnswerEnd ends the read's waits once the module has answered this command, so a
            // short answer costs no full time-out.
            zebtest::AnswerEnd end([&] { return module->answeredCommands() >= sent; });
            page->NYBCfgRead->click();
        }
        // Beyond 20 bytes, only the record's length is read.
        EXPECT_EQ(monitorRead, answer.substr(0, std::min<std::size_t>(length, 20)))
            << "what was read, and no more";
        if (length == 0) {
            EXPECT_EQ(status(), "设备未应答");
        } else if (length < 20) {
            EXPECT_EQ(status(), TNYBPage::WrongLengthText(static_cast<long>(length)).toStdString());
        }
        if (length < 20) {
            EXPECT_EQ(shown(), before);
            EXPECT_EQ(lamps(), std::vector<int>(32, 1));
            continue;
        }
        // 20 bytes or more: the first 20 are the record.
        EXPECT_EQ(status(), "操作成功");
        std::vector<int> expected;
        int outOfRange = 0;
        // Byte i belongs to field (i − 4) / 4: program ID 0–3, state 0–1, slot 1–31, direction
        // 0–1. An out-of-range slot keeps the 2 set above, and any other out-of-range field shows
        // -1. For example, answer[5] = 7 gives -1 and one message line.
        for (std::size_t i = 4; i < 20; ++i) {
            const int v = static_cast<std::uint8_t>(answer[i]);
            const std::size_t field = (i - 4) / 4;
            const int max = field == 0 ? 3 : field == 2 ? 31 : 1;
            const bool ok = field == 2 ? v >= 1 && v <= 31 : v <= max;
            if (!ok) ++outOfRange;
            expected.push_back(ok ? v : field == 2 ? 2 : -1);
        }
        EXPECT_EQ(shown(), Shown{expected});
        EXPECT_EQ(form->MsgLineCount(), outOfRange) << "one line per byte out of range";
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 2; ++c) {
                // This uses the same bit layout as the read test: byte c + 2 × (r / 8), bit r % 8.
                const int byte = static_cast<std::uint8_t>(answer[static_cast<std::size_t>(c + 2 * (r / 8))]);
                EXPECT_EQ(page->NYBGrid->Lamp(c, r), (byte >> (r % 8)) & 1 ? 3 : 1);
            }
    }
}

TEST_F(NybPage, WriteWithTheDefaultControls) {
    struct Case {
        bool p98;
        bool refuse;
        std::string command;
        const char* status;
    } cases[] = {
        {false, false, std::string("\x02", 1) + DefaultConfig, "操作成功"},
        {false, true, std::string("\x02", 1) + DefaultConfig, "写配置不成功!"},
        {true, false, std::string("NYQ\x02", 4) + Guard + DefaultConfig, "操作成功"},
        {true, true, std::string("NYQ\x02", 4) + Guard + DefaultConfig, "写配置不成功!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.p98 ? "98 " : "95 ") + (c.refuse ? "refused" : "accepted"));
        if (c.p98) choose98();
        module->clearLog();
        module->setRefuseWrites(c.refuse);
        page->NYBCfgWrite->click();
        EXPECT_EQ(module->received(), c.command);
        EXPECT_EQ(c.command.size(), c.p98 ? 23u : 17u);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(dialogs.sawBox("写配置不成功!"), c.refuse);
        dialogs.clear();
    }
}

TEST_F(NybPage, AWriteWithAPortControlUnselectedSendsNothing) {
    // Port 3's state group loses its selection. The write refuses with one box and a status naming
    // the port, and nothing reaches the module within 200 ms.
    page->PortState[2]->SetItemIndex(-1);
    page->NYBCfgWrite->click();
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_NE(status().find("Port 3"), std::string::npos) << status();
    EXPECT_FALSE(module->waitForCommands(1, 200ms));
    EXPECT_EQ(module->received(), "");
}

TEST_F(NybPage, FlashSendsItsSevenBytesReadsNothingAndCannotConfirm) {
    choose98();
    page->NYBFlashWrite->click();
    ASSERT_TRUE(module->waitForCommands(1, 5s));
    // The four-byte NYQ header followed by the guard, with no configuration bytes.
    EXPECT_EQ(module->received(), std::string("NYQ\x08", 4) + Guard);
    EXPECT_EQ(module->flashWrites(), 1) << "the module saw its guard";
    EXPECT_TRUE(dialogs.sawBox(TNYBPage::FlashDoneText, "操作成功"));
    EXPECT_TRUE(monitorRead.empty()) << "nothing read";
}

TEST_F(NybPage, AFlashWriteThatFailsSaysSo) {
    choose98();
    // A held line whose device end then closed: the write fails. (The
    // device end's descriptor becomes /dev/null, which the pair closes.)
    const win::HANDLE line = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
    ASSERT_NE(line, win::INVALID_HANDLE_VALUE);
    form->CommHandle = line;
    form->ModemLinked = true;
    module.reset();
    const int null = ::open("/dev/null", O_RDWR);
    ASSERT_GE(::dup2(null, pty.deviceFd()), 0);
    ::close(null);
    page->NYBFlashWrite->click();
    form->ModemLinked = false;
    CommCloseHandle(line);
    form->CommHandle = win::INVALID_HANDLE_VALUE;
    EXPECT_TRUE(dialogs.sawBox("发送命令失败!"));
    EXPECT_FALSE(dialogs.sawBox(TNYBPage::FlashDoneText, "操作成功"));
}

TEST_F(NybPage, NoButtonPutsAByteOnTheLineWhileTheChannelIsBusy) {
    choose98();
    // With the channel marked busy, none of the three buttons may send a byte or show a box.
    // Restore clears the flag before the wait.
    zebtest::ScopedGlobal busy(CommBusy, 1);
    for (QToolButton* b : {page->NYBCfgRead, page->NYBCfgWrite, page->NYBFlashWrite})
        b->click();
    busy.Restore();
    EXPECT_FALSE(module->waitForCommands(1, 300ms));
    EXPECT_EQ(module->received(), "");
    EXPECT_TRUE(dialogs.boxes().empty());
}

} // namespace

// The reset item chosen while the module is asked: no box that blames the
// module, one status line, the channel free, and the next read goes through.
TEST_F(NybPage, TheResetItemDuringAnExchangeStopsQuietly) {
    // The module stays silent, so each exchange is still waiting when the reset item is chosen,
    // after the predicate sees that the command has arrived.
    struct Case {
        const char* what;
        QToolButton* button;
    } cases[] = {{"read", page->NYBCfgRead}, {"write", page->NYBCfgWrite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        module->setSilent(true);
        module->clearLog();
        zebtest::ClickAndStopQuietly(*form, dialogs, c.button,
                                     [this] { return !module->received().empty(); });
    }
    module->setSilent(false);
    // With the module answering again, a read succeeds. The reset left no busy channel and no owed
    // state behind.
    page->NYBCfgRead->click();
    EXPECT_EQ(status(), "操作成功");
}
