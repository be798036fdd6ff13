// The WEF E1 module panel offscreen, hosted in a plain widget with the main
// window's frame, against the simulated E1 module on a pseudo-terminal with
// scripted dialogs: the write byte for byte, its answers, the read into the
// controls (through the interlocks), every answer length, the busy refusal,
// and the interlocks' table of resulting states.
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "comm/QtHooks.h"
#include "pages/ResetDuringExchange.h"
#include "pages/WEFNybPanel.h"
#include "sim/E1Sim.h"
#include "support/AnswerEnd.h"
#include "support/BlankPages.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScopedGlobal.h"
#include "support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::E1Sim;

// What the panel shows, control by control.
struct Shown {
    // The first seven ints are item indexes of the radio groups (-1 when no item is chosen, as the
    // read cases expect) plus the slider value; the defaulted == lets one EXPECT_EQ compare a
    // whole panel.
    int shixi, e1, tbk, data, p1, p2, fang, track;
    bool mode, crc4, link, linkEnabled, tbkEnabled, dataEnabled;
    bool operator==(const Shown&) const = default;
};

// Prints every field so that a failed comparison of two Shown values shows which control differs.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "shixi " << s.shixi << " e1 " << s.e1 << " tbk " << s.tbk << " data " << s.data << " p1 "
              << s.p1 << " p2 " << s.p2 << " fang " << s.fang << " track " << s.track << " mode " << s.mode
              << " crc4 " << s.crc4 << " link " << s.link << "/" << s.linkEnabled << " tbkEnabled "
              << s.tbkEnabled << " dataEnabled " << s.dataEnabled;
}

// Each test gets a fresh pseudo-terminal pair, a simulated E1 module on its device end, a main
// form pointed at the pair's port name and one panel hosted in a plain widget.
class WefNybPanel : public ::testing::Test {
protected:
    // The hooks are installed before commViewLog is replaced, and the module is started before the
    // form exists, so the first exchange already finds a module answering.
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        // Keeps only the bytes the monitor logs with direction 'R', so a test can check exactly
        // what a read delivered.
        ui::hooks().commViewLog = [this](std::uint32_t n, const std::uint8_t* b, char d) {
            if (d == 'R') monitorRead.append(reinterpret_cast<const char*>(b), n);
        };
        module = std::make_unique<E1Sim>(pty.deviceFd());
        module->start();
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        form = std::make_unique<TMainForm>();
        // Choosing the pair's port name in the form's port box is what sends the panel's exchanges
        // to the simulated module.
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        newPanel();
    }
    // The host goes first because the panel was built against the form; CommBusy is cleared so
    // that a test that left it set cannot refuse the next test's clicks.
    void TearDown() override {
        host.reset();
        form.reset();
        module.reset();
        ClearPageRegistrations();
        CommBusy = 0;
        ui::resetHooks();
    }
    // A panel in its start state.
    void newPanel() {
        // Replacing host drops the previous host; the panel is built with host as its parent and
        // is held here only as a raw pointer.
        host = std::make_unique<QWidget>();
        panel = new WEFNybPanel(*form, host.get());
        // Shown so that checks such as LabelSX->isHidden() reflect the panel's own choices rather
        // than an unshown parent.
        host->resize(700, 500);
        host->show();
    }
    // Reads the controls in Shown's field order through a const pointer, so taking a snapshot does
    // not touch the panel.
    Shown shown() const {
        const WEFNybPanel* p = panel;
        return {p->RadioShixi->ItemIndex(),      p->RadioE1->ItemIndex(),    p->RadioTBK->ItemIndex(),
                p->RadioData->ItemIndex(),       p->RadioP1->ItemIndex(),    p->RadioP2->ItemIndex(),
                p->serialFangxiang->ItemIndex(), p->TrackBarSX->value(),     p->ModeCheck->isChecked(),
                p->CheckCRC4->isChecked(),       p->EnableLink->isChecked(), p->EnableLink->isEnabled(),
                p->RadioTBK->isEnabled(),        p->RadioData->isEnabled()};
    }
    // Waits up to five seconds for n commands, then returns the whole log whether or not the wait
    // succeeded, so a short log fails the comparison instead of hanging.
    std::vector<std::string> commands(std::size_t n) {
        module->waitForCommands(n, 5s);
        return module->commands();
    }
    // Falls back to a placeholder so that a streamed failure message still reads sensibly when no
    // box appeared.
    std::string boxText() const {
        const auto b = dialogs.boxes();
        return b.empty() ? std::string("<no box>") : b.back().text;
    }
    std::string status() const { return form->StatusText().toStdString(); }
    // Clicks the item's own button as a user would, so whatever the click triggers in the panel
    // runs too.
    void pick(TRadioGroup* g, int item) { g->Button(item)->click(); }

    zebtest::PtyPair pty;
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<E1Sim> module;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<QWidget> host;
    WEFNybPanel* panel = nullptr;
    std::string monitorRead;
};

// Start state: one slot (item 1) with the slider at 1, video item 0, data item 3 (the 9600bps
// item), every tick clear, and link, video and data groups enabled.
const Shown Start{1, 0, 0, 3, 0, 0, 0, 1, false, false, false, true, true, true};

TEST_F(WefNybPanel, StartStateSheetsAndTexts) {
    EXPECT_EQ(panel->objectName(), "NybPanel");
    ASSERT_EQ(panel->PageControl3->count(), 5);
    const char* sheets[] = {"E1接口", "串口速率", "模式设置", "数据口屏蔽", "数据方向"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(panel->PageControl3->tabText(i).toStdString(), sheets[i]);
    EXPECT_EQ(panel->PageControl3->currentWidget(), panel->TabSheet27) << "数据口屏蔽 active at start";
    EXPECT_EQ(shown(), Start);
    EXPECT_EQ(panel->LabelSX->text().toStdString(), "1");
    EXPECT_EQ(panel->TrackBarSX->minimum(), 1);
    EXPECT_EQ(panel->TrackBarSX->maximum(), 31);
    EXPECT_FALSE(panel->RadioP1->isEnabled()) << "display only";
    EXPECT_FALSE(panel->RadioP2->isEnabled());
    EXPECT_EQ(panel->RadioTBK->Items(), (QStringList{"48Kbps", "64Kbps", "112kbps"}));
    EXPECT_EQ(panel->RadioData->Items()[3].toStdString(), "9600bps");
    EXPECT_EQ(panel->RadioShixi->Items()[0].toStdString(), "不占用时隙");
    EXPECT_EQ(panel->WefNybSetButton->text().toStdString(), "参数设置");
    EXPECT_EQ(panel->WefNybReadButton->text().toStdString(), "参数读取");
}

// Each case starts from a new panel and a cleared module log, so the sent command carries only
// that case's choices on top of the start state.
TEST_F(WefNybPanel, WriteSendsTheControlsByteForByte) {
    struct Case {
        const char* what;
        std::function<void(WEFNybPanel*)> choose;
        const char* sent;
    } cases[] = {
        {"two slots from 7, 112k, 9600",
         [this](WEFNybPanel* p) {
             p->TrackBarSX->setValue(7);
             pick(p->RadioShixi, 2);
             pick(p->RadioTBK, 2);
         },
         "$QHFA0C010708020c03\r"},
        {"no slot", [this](WEFNybPanel* p) { pick(p->RadioShixi, 0); }, "$QHFA0C180101000c03\r"},
        {"two slots at 31",
         [this](WEFNybPanel* p) {
             // Two slots cannot start at 31, so picking two slots moves the slider to 30, and the
             // command carries slots 1e and 1f, where one slot at 31 carries 1f twice.
             p->TrackBarSX->setValue(31);
             pick(p->RadioShixi, 2);
             EXPECT_EQ(p->TrackBarSX->value(), 30);
         },
         "$QHFA0C011e1f020c03\r"},
        {"one slot at 31", [](WEFNybPanel* p) { p->TrackBarSX->setValue(31); }, "$QHFA0C001f1f000c03\r"},
        {"every tick, 1200, 120 ohm, slave direction",
         [this](WEFNybPanel* p) {
             p->ModeCheck->setChecked(true);
             p->CheckCRC4->setChecked(true);
             p->EnableLink->setChecked(true);
             pick(p->RadioE1, 1);
             pick(p->serialFangxiang, 1);
             pick(p->RadioData, 0);
         },
         "$QHFA0Ce60101006003\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new panel per case, because the choices of one case would otherwise stay in the
        // controls for the next.
        newPanel();
        module->clearLog();
        c.choose(panel);
        panel->WefNybSetButton->click();
        // ASSERT, so a missing or extra command ends the case before the status and box checks.
        ASSERT_EQ(commands(1), std::vector<std::string>{c.sent});
        EXPECT_EQ(module->received(), c.sent) << "exactly the command";
        EXPECT_EQ(status(), "操作成功");
        EXPECT_TRUE(dialogs.boxes().empty()) << boxText();
        EXPECT_EQ(CommBusy, 0);
        // The next case starts only after the panel has closed the port, so the next write does
        // not find it still held.
        EXPECT_TRUE(pty.waitPortClosed(5s));
    }
}

TEST_F(WefNybPanel, WriteAnswers) {
    zebtest::FastSleep fast(5);
    struct Case {
        const char* what;
        std::function<void()> shape;
        std::string box; // "" : success panel
    } cases[] = {
        {"accepted", [] {}, ""},
        {"refused", [this] { module->setReturnCode(1); }, "设置不成功！"},
        {"silent", [this] { module->setSilent(true); }, "设备未应答"},
        {"five bytes", [this] { module->setCutTo(5); }, "返回字节数不正确:5字节(应为8Byte)"},
    };
    // Each case reuses the same panel; only the module's answer shape changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        // All three shapes are reset before each case's own shape, so a refusal, silence or cut
        // left by the previous case does not carry over.
        module->setReturnCode(0);
        module->setSilent(false);
        module->setCutTo(std::nullopt);
        c.shape();
        panel->WefNybSetButton->click();
        // An empty expected box means success: no dialog and the success status. Any failure must
        // give exactly one box, captioned with the failure title; the length message expects 8
        // bytes for a write.
        if (c.box.empty()) {
            EXPECT_TRUE(dialogs.boxes().empty()) << boxText();
            EXPECT_EQ(status(), "操作成功");
        } else {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(boxText(), c.box);
            EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败");
        }
        EXPECT_EQ(CommBusy, 0);
    }
}

// A video rate group with no chosen item (-1) stops the write before the port is used; the 200 ms
// wait must time out with nothing received.
TEST_F(WefNybPanel, AWriteWithoutAVideoRateIsRefusedAndSendsNothing) {
    panel->RadioTBK->SetItemIndex(-1);
    panel->WefNybSetButton->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(boxText(), WEFNybPanel::NoVideoRateText);
    EXPECT_FALSE(module->waitForCommands(1, 200ms));
    EXPECT_EQ(module->received(), "");
}

// Builds module settings with both slot fields equal, since the read cases give one slot byte.
E1Sim::Settings settings(std::uint8_t flags, std::uint8_t slot, std::uint8_t video, std::uint8_t divisor) {
    E1Sim::Settings s;
    s.flags = flags;
    s.firstSlot = slot;
    s.secondSlot = slot;
    s.video = video;
    s.divisor = divisor;
    return s;
}

// The divisor picks the data item as the cases show: 0x18 gives 2, 0x0C gives 3, 0x06 gives 4, and
// 0x40 matches no item, leaving -1. Video 3 matches no video item either.
TEST_F(WefNybPanel, ReadSetsTheControlsThroughTheInterlocks) {
    struct Case {
        const char* what;
        E1Sim::Settings module;
        Shown expected;
    } cases[] = {
        {"flags 25, slot 0a, video 02, divisor 18",
         settings(0x25, 0x0A, 0x02, 0x18),
         {2, 1, 2, 2, 0, 0, 0, 10, false, true, false, false, true, true}},
        {"divisor 0c",
         settings(0x00, 0x03, 0x00, 0x0C),
         {1, 0, 0, 3, 0, 0, 0, 3, false, false, false, true, true, true}},
        {"divisor 40: no data rate",
         settings(0x00, 0x03, 0x00, 0x40),
         {1, 0, 0, -1, 0, 0, 0, 3, false, false, false, true, true, true}},
        {"video 3: no video rate",
         settings(0x00, 0x05, 0x03, 0x0C),
         {1, 0, -1, 3, 0, 1, 0, 5, false, false, false, false, true, true}},
        {"bit 0 clear selects one slot even with both ports closed",
         settings(0x18 | 0x80 | 0x40 | 0x02, 0xFF, 0x00, 0x06),
         {1, 0, 0, 4, 1, 1, 1, 31, true, false, true, true, true, true}},
    };
    // Each case starts from a new panel, so the expected state depends only on the module's
    // settings and the interlocks the read passes through.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newPanel();
        module->clearLog();
        module->setSettings(c.module);
        panel->WefNybReadButton->click();
        // The read command is the same whatever the module holds.
        ASSERT_EQ(commands(1), std::vector<std::string>{"$QHFB00\r"});
        EXPECT_EQ(module->received(), "$QHFB00\r");
        EXPECT_TRUE(dialogs.boxes().empty()) << boxText();
        EXPECT_EQ(status(), "操作成功");
        EXPECT_EQ(shown(), c.expected);
    }
}

// The slider is moved to 9 first, so that any change a failed read made would show against the
// start state.
TEST_F(WefNybPanel, SilenceAndShortAnswersLeaveTheControls) {
    zebtest::FastSleep fast(5);
    panel->TrackBarSX->setValue(9);
    const Shown before = shown();
    module->setSettings(settings(0xFF, 0x0A, 0x02, 0x18));
    module->setSilent(true);
    panel->WefNybReadButton->click();
    EXPECT_EQ(boxText(), "设备未应答");
    EXPECT_EQ(shown(), before);
    module->setSilent(false);
    module->setCutTo(5);
    // Cleared so that only the second read's bytes are compared.
    monitorRead.clear();
    dialogs.clear();
    panel->WefNybReadButton->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // A read answer must be 20 bytes long, where a write answer must be 8.
    EXPECT_EQ(boxText(), "返回字节数不正确:5字节(应为20Byte)");
    EXPECT_EQ(monitorRead, "$QHFB") << "the bytes that came, no stale tail";
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(CommBusy, 0);
}

// Random answers of 0 to 25 bytes from a fixed seed (29), so any failure repeats exactly.
TEST_F(WefNybPanel, EveryAnswerLengthAndAnyByteValues) {
    zebtest::FastSleep fast(5);
    std::mt19937 random(29);
    for (std::size_t length = 0; length <= 25; ++length) {
        SCOPED_TRACE(length);
        newPanel();
        dialogs.clear();
        std::string answer;
        for (std::size_t i = 0; i < length; ++i)
            answer.push_back(static_cast<char>(random() & 0xFF));
        module->setReadAnswer(answer);
        const Shown before = shown();
        {
            // The condition handed to AnswerEnd holds once the module has answered one more
            // command than before this click.
            const std::size_t sent = module->answeredCommands() + 1;
            zebtest::AnswerEnd end([&] { return module->answeredCommands() >= sent; });
            panel->WefNybReadButton->click();
        }
        // Zero bytes count as no answer, 1 to 19 bytes give the length message with the count that
        // arrived, and 20 or more decode into controls that stay in range.
        if (length == 0) {
            EXPECT_EQ(boxText(), "设备未应答");
        } else if (length < 20) {
            EXPECT_EQ(boxText(), "返回字节数不正确:" + std::to_string(length) + "字节(应为20Byte)");
            EXPECT_EQ(shown(), before);
        } else {
            // 20 bytes (or the first 20 of more) decode, whatever they are.
            EXPECT_TRUE(dialogs.boxes().empty()) << boxText();
            const Shown s = shown();
            EXPECT_GE(s.tbk, -1);
            EXPECT_LE(s.tbk, 2);
            EXPECT_GE(s.track, 1);
            EXPECT_LE(s.track, 31);
        }
        EXPECT_EQ(CommBusy, 0);
    }
}

// CommBusy is 1 only for the two clicks and is restored before waiting, so the check sees only
// what those clicks sent.
TEST_F(WefNybPanel, WhileBusyNeitherButtonWritesAByte) {
    zebtest::ScopedGlobal busy(CommBusy, 1);
    panel->WefNybSetButton->click();
    panel->WefNybReadButton->click();
    busy.Restore();
    EXPECT_FALSE(module->waitForCommands(1, 200ms));
    EXPECT_EQ(module->received(), "");
    EXPECT_TRUE(dialogs.boxes().empty());
}

// The resulting states of each user choice (with the cascades): video rate,
// its enabled state, the two ports, the link tick and its enabled state.
struct Resulting {
    int tbk;
    bool tbkEnabled;
    int p1, p2;
    bool link, linkEnabled;
    bool operator==(const Resulting&) const = default;
};

// Prints "disabled" only for a disabled control, so a failed row reads like the table.
std::ostream& operator<<(std::ostream& os, const Resulting& r) {
    return os << "tbk " << r.tbk << (r.tbkEnabled ? "" : " disabled") << " ports " << r.p1 << "/" << r.p2
              << " link " << r.link << (r.linkEnabled ? "" : " disabled");
}

// Each row runs its before step on a new panel in the start state, then the act, and compares the
// six resulting values.
TEST_F(WefNybPanel, InterlocksGiveTheTableOfResultingStates) {
    struct Row {
        const char* action;
        std::function<void(WEFNybPanel*)> before; // from the start state
        std::function<void(WEFNybPanel*)> act;
        Resulting expected;
    } rows[] = {
        {"slots: none (video unchanged)",
         [](WEFNybPanel* p) { p->EnableLink->setChecked(true); },
         [this](WEFNybPanel* p) { pick(p->RadioShixi, 0); },
         {0, false, 1, 1, true, true}},
        {"slots: none (video 64k before)",
         [this](WEFNybPanel* p) { pick(p->RadioTBK, 1); },
         [this](WEFNybPanel* p) { pick(p->RadioShixi, 0); },
         {0, false, 1, 1, false, true}},
        {"slots: one, video was 112k",
         [this](WEFNybPanel* p) { pick(p->RadioShixi, 2); },
         [this](WEFNybPanel* p) { pick(p->RadioShixi, 1); },
         {1, true, 0, 1, false, false}},
        {"slots: one, video 48k",
         [this](WEFNybPanel* p) {
             // Going through no slot first, then ticking the link, sets up the return from no slot
             // to one slot.
             pick(p->RadioShixi, 0);
             p->EnableLink->setChecked(true);
         },
         [this](WEFNybPanel* p) { pick(p->RadioShixi, 1); },
         {0, true, 0, 0, true, true}},
        {"slots: two",
         [](WEFNybPanel* p) { p->EnableLink->setChecked(true); },
         [this](WEFNybPanel* p) { pick(p->RadioShixi, 2); },
         {2, true, 0, 0, false, false}},
        {"video 48k (one slot)",
         [this](WEFNybPanel* p) { pick(p->RadioTBK, 1); },
         [this](WEFNybPanel* p) { pick(p->RadioTBK, 0); },
         {0, true, 0, 0, false, true}},
        {"video 64k (one slot)",
         [](WEFNybPanel* p) { p->EnableLink->setChecked(true); },
         [this](WEFNybPanel* p) { pick(p->RadioTBK, 1); },
         {1, true, 0, 1, false, false}},
        {"video 112k (one slot)",
         [](WEFNybPanel*) {},
         [this](WEFNybPanel* p) { pick(p->RadioTBK, 2); },
         {0, true, 0, 0, false, true}},
        {"any video (two slots)",
         [this](WEFNybPanel* p) { pick(p->RadioShixi, 2); },
         [this](WEFNybPanel* p) { pick(p->RadioTBK, 0); },
         {2, true, 0, 0, false, false}},
        {"port sheet shown with no slot",
         [this](WEFNybPanel* p) {
             // SetItemIndex puts port 1 at item 0 and another sheet in front; showing the port
             // sheet is the act, after which both ports must be back at 1.
             pick(p->RadioShixi, 0);
             p->RadioP1->SetItemIndex(0);
             p->PageControl3->setCurrentIndex(0);
         },
         [](WEFNybPanel* p) { p->PageControl3->setCurrentWidget(p->TabSheet27); },
         {0, false, 1, 1, false, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        newPanel();
        row.before(panel);
        row.act(panel);
        // Read straight from the controls after the act, in Resulting's field order.
        const Resulting r{panel->RadioTBK->ItemIndex(),   panel->RadioTBK->isEnabled(),
                          panel->RadioP1->ItemIndex(),    panel->RadioP2->ItemIndex(),
                          panel->EnableLink->isChecked(), panel->EnableLink->isEnabled()};
        EXPECT_EQ(r, row.expected);
        EXPECT_TRUE(module->received().empty()) << "the interlocks send nothing";
    }
}

// One slot names the slider value and two slots the next slot too; at 31, two slots moves the
// slider to 30; no slot hides the label and disables the data rate; one slot again shows it, with
// the slider still at 30.
TEST_F(WefNybPanel, SlotLabelFollowsTheChoices) {
    panel->TrackBarSX->setValue(7);
    EXPECT_EQ(panel->LabelSX->text().toStdString(), "占用时隙:7");
    pick(panel->RadioShixi, 2);
    EXPECT_EQ(panel->LabelSX->text().toStdString(), "占用时隙:7及时隙:8");
    panel->TrackBarSX->setValue(31);
    EXPECT_EQ(panel->TrackBarSX->value(), 30);
    EXPECT_EQ(panel->LabelSX->text().toStdString(), "占用时隙:30及时隙31");
    pick(panel->RadioShixi, 0);
    EXPECT_TRUE(panel->LabelSX->isHidden());
    EXPECT_FALSE(panel->RadioData->isEnabled());
    pick(panel->RadioShixi, 1);
    EXPECT_FALSE(panel->LabelSX->isHidden());
    EXPECT_EQ(panel->LabelSX->text().toStdString(), "占用时隙:30");
}

} // namespace

// The reset item chosen while the module is asked: no box that blames the
// module, one status line, the channel free, and the next read goes through.
TEST_F(WefNybPanel, TheResetItemDuringAnExchangeStopsQuietly) {
    // The set button first, then the read button, each against a silent module.
    struct Case {
        const char* what;
        QAbstractButton* button;
    } cases[] = {{"set", panel->WefNybSetButton}, {"read", panel->WefNybReadButton}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Silence keeps the exchange open; the condition given to the helper holds once the
        // command has reached the module.
        module->setSilent(true);
        module->clearLog();
        zebtest::ClickAndStopQuietly(*form, dialogs, c.button,
                                     [this] { return !module->received().empty(); });
    }
    // With the module answering again, a read must succeed, which shows that the channel was left
    // free.
    module->setSilent(false);
    panel->WefNybReadButton->click();
    EXPECT_EQ(status(), "操作成功");
}
