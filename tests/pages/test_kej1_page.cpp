// The KEJ-1 page beyond its channel grid: the clock, the boost-charge
// threshold and the sampling mode, the sampling loop with its six reads, and
// the cell-voltage bar chart, rendered offscreen. The battery monitor is the
// "$" simulator on a pseudo-terminal at address 1.
#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/StringGrid.h"
#include "comm/QtHooks.h"
#include "devices/KEJ1.h"
#include "pages/KEJ1Page.h"
#include "sim/DollarSim.h"
#include "support/BlankPages.h"
#include "support/CommaLocale.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zebtest::DialogCall;
using Fault = sim::DollarSim::Fault;

// ---- pure texts --------------------------------------------------------------------------

TEST(Kej1Texts, DeviceClockTextsShowAsSeventeenCharactersWhateverTheyHold) {
    const struct {
        const char* device;
        const char* shown;
    } cases[] = {
        {"124109071103", "03-11-07 09:41:12"},    {"000000010124", "24-01-01 00:00:00"},
        {"1a2B3c4D5e6F", "6F-5E-4D 3C:2B:1A"}, // hex pairs that are no decimal digits
        {"124109071103XYZ", "03-11-07 09:41:12"}, {"12G109071103", "03-11-07 09:?\?:12"},
        {"12 109071103", "03-11-07 09:?\?:12"},   {"12410907110", "?\?-11-07 09:41:12"},
        {"1241", "?\?-?\?-?\? ?\?:41:12"},        {"", "?\?-?\?-?\? ?\?:?\?:?\?"},
    };
    // The length check runs for every case, including the empty text, so the shown clock keeps a
    // fixed width of 17 characters whatever the device sent.
    for (const auto& c : cases) {
        const std::string shown = FormatDeviceTime(c.device);
        EXPECT_EQ(shown, c.shown) << c.device;
        EXPECT_EQ(shown.size(), 17u) << c.device;
    }
}

TEST(Kej1Texts, ThePageClockBecomesTheDeviceDigitsOnlyWhenEveryFieldIsDecimal) {
    // This is the inverse of FormatDeviceTime: "03-11-07 09:41:12" turns into the pairs in reverse
    // order, "124109071103". A text is refused if any of its six fields is not two ASCII decimal
    // digits, or if a dash or colon is out of place. The character between date and time and any
    // text after the 17th character are not looked at.
    const struct {
        const char* page;
        const char* device; // nullptr: refused
    } cases[] = {
        {"03-11-07 09:41:12", "124109071103"},
        {"99-01-28 00:00:00", "000000280199"},
        {"03-11-07 09:41:12 and more", "124109071103"},
        {"03-11-07T09:41:12", "124109071103"}, // the blank's place is not checked
        {"03/11/07 09:41:12", nullptr},
        {"03-11-07", nullptr},
        {"03-11-07 09:41:1", nullptr},
        {"03-11-0x 09:41:12", nullptr},
        {"03-11-07 09:41: 2", nullptr},
        {"+3-11-07 09:41:12", nullptr},
        {"03-11-07 09-41:12", nullptr},
        {"03-11-07 09:41-12", nullptr},
        {"03-11-07 09:41:1\xEF\xBC\x92", nullptr}, // a full-width digit
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> device = DeviceClockText(c.page);
        if (c.device) {
            ASSERT_TRUE(device.has_value()) << c.page;
            EXPECT_EQ(*device, c.device) << c.page;
            // The round trip must give back the page text with any trailing text dropped and
            // character 8 shown as a blank. For example "03-11-07T09:41:12" comes back as
            // "03-11-07 09:41:12".
            EXPECT_EQ(FormatDeviceTime(*device),
                      std::string(c.page).substr(0, 8) + " " + std::string(c.page).substr(9, 8))
                << c.page;
        } else {
            EXPECT_FALSE(device.has_value()) << c.page;
        }
    }
}

TEST(Kej1Texts, TheThresholdShowsTheSingleValueWidenedWithFifteenDigits) {
    // The expected texts are the float widened and printed with at most 15 significant digits,
    // trailing zeros dropped. 2.35f is stored just below 2.35, so it shows as "2.34999990463257",
    // while 2.5f is exact and shows as "2.5".
    const struct {
        float value;
        const char* shown;
    } cases[] = {{2.35f, "2.34999990463257"},
                 {2.5f, "2.5"},
                 {0.0f, "0"},
                 {-1.25f, "-1.25"},
                 {0.1f, "0.100000001490116"}};
    for (const auto& c : cases)
        EXPECT_EQ(BoostThresholdText(c.value).toStdString(), c.shown) << c.value;
}

// ---- the page ----------------------------------------------------------------------------

// Runs the steps in order from the event loop while a handler below runs its
// loop: each step's action once its condition holds (a step that waits more
// than 10 s fails the test and runs anyway, so the loop still ends).
class Script {
public:
    // Steps run in the order they were added, each at most once.
    void then(std::function<bool()> until, std::function<void()> action) {
        steps_.push_back({std::move(until), std::move(action)});
    }
    // A Script is started once; its timer lives as long as the Script, so a Script must outlive
    // the loop it drives.
    void start() {
        timer_ = std::make_unique<QTimer>();
        // The 10 s allowance is per step: it restarts each time a step's action has been taken.
        deadline_ = std::chrono::steady_clock::now() + 10s;
        QObject::connect(timer_.get(), &QTimer::timeout, [this] {
            if (next_ >= steps_.size()) return;
            Step& s = steps_[next_];
            const bool late = std::chrono::steady_clock::now() > deadline_;
            // The condition is polled every 2 ms until it holds or the deadline passes. A late
            // step still runs its action, so a release() in it still ends the handler's loop.
            if (!s.until() && !late) return;
            EXPECT_FALSE(late) << "script step " << next_ << " timed out";
            // The index and deadline advance before the action runs. If the action spins the event
            // loop and the timer fires again, it looks at the next step rather than repeating this
            // one.
            ++next_;
            deadline_ = std::chrono::steady_clock::now() + 10s;
            s.action();
        });
        timer_->start(2);
    }
    // runLoop checks this after the button's click has returned: every step must have run by then.
    bool done() const { return next_ == steps_.size(); }

private:
    struct Step {
        std::function<bool()> until;
        std::function<void()> action;
    };
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::unique_ptr<QTimer> timer_;
    std::chrono::steady_clock::time_point deadline_;
};

// Each test gets a fresh main form holding the blank pages and the KEJ-1 page. The "$" simulator
// listens on the device end of a pseudo-terminal, and every status-bar message is recorded.
class Kej1Page : public ::testing::Test {
protected:
    // Pages are registered before the form is constructed. The page is then looked up on the form
    // by its object name, and every test needs it.
    void SetUp() override {
        ensureQtApp();
        InstallQtHooks();
        fast = std::make_unique<zebtest::FastSleep>(100);
        ClearPageRegistrations();
        zebtest::RegisterBlankPages();
        RegisterKEJ1Page();
        form = std::make_unique<TMainForm>();
        // Unit number 1 matches the address given to the simulator below.
        form->UnitNoBox->setValue(1);
        page = form->findChild<TKEJ1Page*>("TabSheet3");
        ASSERT_NE(page, nullptr);
        // The simulator uses the device end of the pair, while the port box gets the name of the
        // other end, so the page's traffic reaches it.
        dollar = std::make_unique<sim::DollarSim>(pty.deviceFd(), 1);
        dollar->start();
        // Every message is kept, not just the last, so a status shown during an operation can
        // still be checked after a later one has replaced it.
        QObject::connect(form->StatusBar, &QStatusBar::messageChanged, form.get(),
                         [this](const QString& m) { statuses.push_back(m.toStdString()); });
        form->show();
        form->CommPortBox->setCurrentText(QString::fromStdString(pty.comName()));
        form->PageControl1->setTabVisible(form->PageControl1->indexOf(page), true);
        form->ShowPage("TabSheet3");
        // The loop timer is shortened so that sampling tests reach their passes quickly; the
        // failing-device test shortens it further.
        form->Timer1->setInterval(20);
        // Lets the show and the page switch take effect before a test touches the controls.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The form goes first, while the simulator behind the port still runs.
        form.reset();
        dollar.reset();
        ClearPageRegistrations();
        // These globals outlive the form, so they are cleared here; otherwise the next test would
        // start with the channel counted as busy.
        CommBusy = 0;
        PollTick = 0;
        fast.reset();
        // Undoes InstallQtHooks and the FastSleep hook so later tests see the default hooks.
        ui::resetHooks();
    }

    bool sawStatus(const std::string& s) const {
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }
    // Only boxes with the failure caption count. Confirmation boxes and other captions are
    // skipped, so a confirmation does not shift the indexes the tests use.
    std::vector<std::string> errorBoxes() const {
        std::vector<std::string> v;
        for (const DialogCall& c : dialogs.boxes())
            if (c.caption == "操作失败") v.push_back(c.text);
        return v;
    }
    // With nullptr every box is unticked, which the no-box test relies on.
    void tickOnly(QCheckBox* box) {
        for (QCheckBox* b : boxes())
            b->setChecked(b == box);
    }
    std::vector<QCheckBox*> boxes() const {
        return {page->CheckBox11, page->CheckBox12, page->CheckBox13,
                page->CheckBox14, page->CheckBox15, page->CheckBox16};
    }
    // Presses the sampling button; returns when the script has released it.
    void runLoop(Script& script) {
        script.start();
        page->KEJ1SampleBtn->click();
        EXPECT_TRUE(script.done());
        EXPECT_FALSE(page->KEJ1SampleBtn->Down());
        EXPECT_EQ(CommBusy, 0);
        EXPECT_TRUE(pty.waitPortClosed(5s));
    }
    // A second click on the down button is what ends the loop.
    void release() { page->KEJ1SampleBtn->click(); }

    std::unique_ptr<zebtest::FastSleep> fast;
    zebtest::ScriptedDialogs dialogs;
    zebtest::PtyPair pty;
    std::unique_ptr<sim::DollarSim> dollar;
    std::unique_ptr<TMainForm> form;
    TKEJ1Page* page = nullptr;
    std::vector<std::string> statuses;
};

TEST_F(Kej1Page, TheStartingStateOfTheControls) {
    // The clock starts with a fixed placeholder text, not the host's time.
    EXPECT_EQ(page->KEJTIME->text(), "99-01-28 00:00:00");
    // The combo box is editable and holds three items but starts with empty text, so a set with
    // nothing chosen sends nothing.
    EXPECT_EQ(page->SampleMode->currentText(), "");
    EXPECT_TRUE(page->SampleMode->isEditable());
    ASSERT_EQ(page->SampleMode->count(), 3);
    EXPECT_EQ(page->SampleMode->itemText(0), "快采");
    EXPECT_EQ(page->SampleMode->itemText(1), "慢采");
    EXPECT_EQ(page->Label6->text(), "通");
    EXPECT_TRUE(page->GreenLamp->isVisible());
    EXPECT_FALSE(page->RedLamp->isVisible());
    // The chart stays hidden until the chart button is pressed.
    EXPECT_FALSE(page->DrawGrid1->isVisible());
    EXPECT_TRUE(page->CheckBox11->isChecked());
    for (QCheckBox* b : boxes())
        EXPECT_EQ(b->isChecked(), b == page->CheckBox11) << b->text().toStdString();
    // The loop and chart buttons are check style, in their places, and not on the menu.
    QStringList order;
    // Collects the object names of the toolbar's widgets in toolbar order; actions without a
    // widget are skipped.
    for (QAction* a : page->KEJToolBar->actions())
        if (auto* w = page->KEJToolBar->widgetForAction(a)) order << w->objectName();
    EXPECT_EQ(order, QStringList({"KEJ1ReadConfig", "KEJ1Refurbish", "KEJ1SampleBtn", "KEJ1HisData",
                                  "KEJ1RefurbishAll", "KEJ1SaveCfg", "KEJ1LoadCfg", "KEJ1BAR"}));
    EXPECT_TRUE(page->KEJ1SampleBtn->isCheckable());
    EXPECT_TRUE(page->KEJ1BAR->isCheckable());
    EXPECT_EQ(page->KEJ1BAR->text(), "均流效果");
    // The sampling loop can only be started from the toolbar button, not from the Operation menu.
    for (QAction* item : form->OperationItem->actions())
        EXPECT_NE(item->text(), "采集数据");
}

// With "均流效果" down, the chart takes the room beside the controls: the
// clock and threshold edits still show their whole texts, at the size the
// main window is shown with.
TEST_F(Kej1Page, TheChartLeavesTheClockAndThresholdTheirWidth) {
    page->KEJ1BAR->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->DrawGrid1->isVisible());
    // The bar test draws each cell 7 pixels wide, so 30 cells need at least 210 pixels.
    EXPECT_GE(page->DrawGrid1->width(), 30 * 7) << "the 30 bars in view";
    page->KEJTIME->setText("03-11-07 09:41:12");
    page->BoostChargeValue->setText("2.34999990463257");
    // Each text's pixel width must fit inside the edit's contents, minus its text margins and 4
    // more pixels, at the size the window was shown with.
    for (QLineEdit* e : {page->KEJTIME, page->BoostChargeValue}) {
        const QMargins m = e->textMargins();
        EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()),
                  e->contentsRect().width() - m.left() - m.right() - 4)
            << e->objectName().toStdString();
    }
    // Beside the controls, not over them.
    const QRect chart(page->DrawGrid1->mapTo(page, QPoint(0, 0)), page->DrawGrid1->size());
    const QRect clock(page->KEJTIME->mapTo(page, QPoint(0, 0)), page->KEJTIME->size());
    EXPECT_FALSE(chart.intersects(clock));
    page->KEJ1BAR->click();
    EXPECT_FALSE(page->DrawGrid1->isVisible());
}

// ---- clock ---------------------------------------------------------------------------------

TEST_F(Kej1Page, TheDeviceClockShowsAndAConfirmedSetSendsItsDigits) {
    // The model's clock is edited before the read so the shown text can only come from the
    // device's answer.
    dollar->editModel([](sim::DollarSim::Model& m) { m.clock = "124109071103"; });
    page->KEJ1TimeBtn->click();
    EXPECT_EQ(page->KEJTIME->text(), "03-11-07 09:41:12");
    EXPECT_TRUE(sawStatus("正在采集从机时间..."));
    EXPECT_TRUE(dialogs.boxes().empty());

    // The model gets a different clock first, so the model matching the page afterwards proves the
    // write arrived.
    dollar->editModel([](sim::DollarSim::Model& m) { m.clock = "000000010124"; });
    dollar->clearLog();
    // The answer is queued before the click because the confirmation box is shown inside the
    // handler.
    dialogs.answerBox(ui::IDYES);
    page->KEJSetTimeBtn->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // The question carries the page's clock text after a carriage return.
    EXPECT_EQ(dialogs.boxes()[0].text, "确实要将下列时间刷新到KEJ-1吗？\r03-11-07 09:41:12");
    EXPECT_EQ(dialogs.boxes()[0].caption, "操作确认");
    ASSERT_EQ(dollar->frames().size(), 1u);
    EXPECT_EQ(dollar->frames()[0], "$0159C00C124109071103019D\r");
    // The stored digits are the page text converted by DeviceClockText.
    EXPECT_EQ(dollar->model().clock, "124109071103");
    EXPECT_TRUE(sawStatus("正在设置从机时间:03-11-07 09:41:12"));
    EXPECT_TRUE(sawStatus("操作成功!"));

    // No: nothing is sent.
    dollar->clearLog();
    // The earlier box is cleared so the count below covers only this press.
    dialogs.clear();
    dialogs.answerBox(ui::IDNO);
    page->KEJSetTimeBtn->click();
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dollar->received().empty());
    // Answering no also leaves the port closed: the channel is taken only after the confirmation.
    EXPECT_FALSE(pty.portOpen());
}

// Refused texts must be caught before any traffic and before the busy flag is raised, so the
// channel stays free.
TEST_F(Kej1Page, BadClockTextsAreRefusedBeforeTheChannelIsTaken) {
    for (const char* text : {"03/11/07 09:41:12", "03-11-07", "03-11-0x 09:41:12"}) {
        dialogs.clear();
        page->KEJTIME->setText(QString::fromUtf8(text));
        page->KEJSetTimeBtn->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u) << text;
        EXPECT_EQ(dialogs.boxes()[0].text, "时间格式不正确!") << text;
        EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败") << text;
    }
    EXPECT_TRUE(dollar->received().empty());
    EXPECT_EQ(CommBusy, 0);
}

TEST_F(Kej1Page, ClockFailuresShowTheDevicesReason) {
    // A scripted failure makes the simulator reject the set. The box text ends with the reason
    // from the device's answer.
    dollar->editModel([](sim::DollarSim::Model& m) { m.failures.push_back({0x59, -1, 5, 1}); });
    page->KEJTIME->setText("03-11-07 09:41:12");
    page->KEJSetTimeBtn->click();
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0], "设置从机时间不成功\r错误信息:\rR:操作失败");

    const QString before = page->KEJTIME->text();
    dialogs.clear();
    // Silence leaves the read without an answer. The box then ends with the device object's own
    // error text, taken after the failure.
    dollar->misbehave(Fault::Silence);
    page->KEJ1TimeBtn->click();
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0], "采集从机时间不成功\r错误信息:\r" + KEJ1Device->GetErrorText());
    EXPECT_EQ(KEJ1Device->GetError(), 11);
    // A failed read leaves the clock text as it was.
    EXPECT_EQ(page->KEJTIME->text(), before);
    EXPECT_TRUE(pty.waitPortClosed(5s));
}

// ---- threshold -------------------------------------------------------------------------------

TEST_F(Kej1Page, TheThresholdReadsAsItsWidenedValueAndSetsWithoutAQuestion) {
    // The expected set frame below depends on this encoding of 2.35f.
    ASSERT_EQ(sim::SimEncodeFloat(2.35f), 0x024B3333u);
    dollar->editModel([](sim::DollarSim::Model& m) { m.boost = 2.35f; });
    page->KEJ1BoostChargeValueBtn->click();
    // A read shows the widened float, not the typed "2.35".
    EXPECT_EQ(page->BoostChargeValue->text(), "2.34999990463257");
    EXPECT_TRUE(sawStatus("正在采集均充门限..."));

    dollar->editModel([](sim::DollarSim::Model& m) { m.boost = 0; });
    dollar->clearLog();
    // Unlike the clock, setting the threshold asks no question: no box appears.
    page->BoostChargeValue->setText("2.35");
    page->KEJ1SetBoostChargeValueBtn->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    // The simulator logs requests on its own, so the test waits for the request before reading the
    // log.
    ASSERT_TRUE(dollar->waitForRequests(1, std::chrono::seconds(5)));
    ASSERT_EQ(dollar->frames().size(), 1u);
    EXPECT_EQ(dollar->frames()[0], "$015A4004024B33330152\r");
    EXPECT_FLOAT_EQ(dollar->model().boost, 2.35f);
    EXPECT_TRUE(sawStatus("正在设置均充门限..."));
    EXPECT_TRUE(sawStatus("操作成功!"));

    // Both the set and the read fail, one after the other, and each gets its own box.
    dollar->editModel([](sim::DollarSim::Model& m) {
        m.failures.push_back({0x5A, -1, 5, 1});
        m.failures.push_back({0x4A, -1, 5, 1});
    });
    page->KEJ1SetBoostChargeValueBtn->click();
    page->KEJ1BoostChargeValueBtn->click();
    ASSERT_EQ(errorBoxes().size(), 2u);
    EXPECT_EQ(errorBoxes()[0], "均充门限设置不成功\r错误信息:\rR:操作失败");
    EXPECT_EQ(errorBoxes()[1], "均充门限采集不成功\r错误信息:\rR:操作失败");
    // The failed read leaves the typed text in the edit.
    EXPECT_EQ(page->BoostChargeValue->text(), "2.35");
}

// The threshold must be a finite float written with "." as the decimal mark. A comma, trailing
// text, hex, inf, nan, the empty text and 1e40, which is beyond float range, are all refused.
TEST_F(Kej1Page, ThresholdTextsThatAreNoFiniteSingleAreRefusedWhateverTheLocale) {
    zebtest::CommaDecimalNumeric comma;
    // Without the comma locale the comma case would test nothing, so the test stops if the locale
    // cannot be set.
    ASSERT_TRUE(comma.active()) << comma.error();
    for (const char* text : {"abc", "2,35", "2.35x", "inf", "nan", "1e40", "", "0x2"}) {
        dialogs.clear();
        page->BoostChargeValue->setText(text);
        page->KEJ1SetBoostChargeValueBtn->click();
        ASSERT_EQ(errorBoxes().size(), 1u) << text;
        EXPECT_EQ(errorBoxes()[0], "数值不正确!") << text;
    }
    EXPECT_TRUE(dollar->received().empty());
    // "." is the decimal mark under a comma locale too.
    page->BoostChargeValue->setText("2.35");
    page->KEJ1SetBoostChargeValueBtn->click();
    ASSERT_TRUE(dollar->waitForRequests(1, std::chrono::seconds(5)));
    ASSERT_EQ(dollar->frames().size(), 1u);
    EXPECT_EQ(dollar->frames()[0], "$015A4004024B33330152\r");
}

// ---- sampling mode ----------------------------------------------------------------------------

TEST_F(Kej1Page, OnlyTheTwoModeTextsAreSentAndReadsShowThem) {
    // Only the two item texts, matched exactly, are sent: 慢采 as mode 0 and 快采 as mode 1. Partial,
    // padded or other texts send nothing, show no status and open no box.
    const struct {
        const char* text;
        const char* frame; // nullptr: nothing sent, nothing shown
        std::uint8_t mode;
    } sets[] = {
        {"慢采", "$01571001000069\r", 0},
        {"快采", "$0157100101006A\r", 1},
        {"中采", nullptr, 0},
        {"快", nullptr, 0},
        {" 快采", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : sets) {
        dollar->clearLog();
        // The model mode is reset to 7 before each set, so a sent value visibly replaces it.
        dollar->editModel([](sim::DollarSim::Model& m) { m.sampleMode = 7; });
        dialogs.clear();
        statuses.clear();
        page->SampleMode->setCurrentText(QString::fromUtf8(c.text));
        page->KEJ1SetSampleSpeedBtn->click();
        if (c.frame) {
            ASSERT_TRUE(dollar->waitForRequests(1, std::chrono::seconds(5)));
            ASSERT_EQ(dollar->frames().size(), 1u) << c.text;
            EXPECT_EQ(dollar->frames()[0], c.frame);
            EXPECT_EQ(dollar->model().sampleMode, c.mode);
            EXPECT_TRUE(sawStatus("正在设置KEJ-1采样为“" + std::string(c.text) + "”方式..."));
            EXPECT_TRUE(sawStatus("操作成功"));
        } else {
            EXPECT_TRUE(dollar->received().empty()) << c.text;
            EXPECT_TRUE(statuses.empty()) << c.text;
            EXPECT_TRUE(dialogs.boxes().empty()) << c.text;
        }
    }

    // The read shows item 1's text for 0 and item 0's text for any nonzero value, 0x80 included.
    for (std::uint8_t mode : {0, 1, 0x80}) {
        dollar->editModel([mode](sim::DollarSim::Model& m) { m.sampleMode = mode; });
        page->KEJ1SampleSpeedBtn->click();
        EXPECT_EQ(page->SampleMode->currentText(), mode ? "快采" : "慢采");
    }
    dialogs.clear();
    // The combo box still shows 快采 from the last read, so the failed set names that mode.
    dollar->editModel([](sim::DollarSim::Model& m) { m.failures.push_back({0x57, -1, 5, 1}); });
    page->KEJ1SetSampleSpeedBtn->click();
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(errorBoxes()[0], "设置KEJ-1采样为快采方式不成功\r错误信息:\rR:操作失败");
}

// Both a rejected read and no answer at all empty the mode text. The box names the cause.
TEST_F(Kej1Page, AFailedModeReadEmptiesTheModeAndSaysWhy) {
    const struct {
        std::function<void(sim::DollarSim&)> fail;
        const char* reason;
    } cases[] = {
        {[](sim::DollarSim& d) { d.editModel([](auto& m) {
                                     m.failures.push_back({0x47, -1, 5, 1});
                                 }); },
         "R:操作失败"},
        {[](sim::DollarSim& d) { d.misbehave(Fault::Silence); }, "设备未应答"},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        // The mode is set before each failure so that emptying it can be seen.
        page->SampleMode->setCurrentText(QString::fromUtf8("快采"));
        c.fail(*dollar);
        page->KEJ1SampleSpeedBtn->click();
        EXPECT_EQ(page->SampleMode->currentText(), "");
        ASSERT_EQ(errorBoxes().size(), 1u);
        EXPECT_EQ(errorBoxes()[0], "取KEJ-1采样方式不成功\r错误信息:\r" + std::string(c.reason));
    }
}

// ---- the sampling loop ---------------------------------------------------------------------------

TEST_F(Kej1Page, EachStepShowsItsStatusAndItsValuesAndAFailureOnlyWhatItsStepSays) {
    // Each row ticks one box and expects its request frame first, the value its success shows, and
    // what a failed pass leaves. Values, clock and threshold keep their last text after a failure,
    // while mode and fuse are emptied.
    const struct {
        QCheckBox* TKEJ1Page::*box;
        const char* status;
        const char* frame;
        std::function<void(sim::DollarSim::Model&)> model;
        std::function<QString(TKEJ1Page&)> shown;
        const char* success;
        const char* failure; // what a failed read leaves
    } steps[] = {
        {&TKEJ1Page::CheckBox11, "正在采集量化数据...", "$014200000043\r",
         [](auto& m) { m.values[36] = 1.25f; }, [](TKEJ1Page& p) { return p.StringGrid3->Cell(2, 37); },
         "1.250", "1.250"},
        {&TKEJ1Page::CheckBox12, "正在采集原始数据...", "$014300000044\r", [](auto& m) { m.raw[0] = -4.5f; },
         [](TKEJ1Page& p) { return p.StringGrid3->Cell(3, 1); }, "-4.500", "-4.500"},
        {&TKEJ1Page::CheckBox13, "正在采集从机时间...", "$01490000004A\r",
         [](auto& m) { m.clock = "124109071103"; }, [](TKEJ1Page& p) { return p.KEJTIME->text(); },
         "03-11-07 09:41:12", "03-11-07 09:41:12"},
        {&TKEJ1Page::CheckBox14, "正在采集均充门限...", "$014A0000004B\r", [](auto& m) { m.boost = 2.35f; },
         [](TKEJ1Page& p) { return p.BoostChargeValue->text(); }, "2.34999990463257", "2.34999990463257"},
        {&TKEJ1Page::CheckBox15, "正在取KEJ-1采样方式...", "$014700000048\r",
         [](auto& m) { m.sampleMode = 0; }, [](TKEJ1Page& p) { return p.SampleMode->currentText(); }, "慢采",
         ""},
        {&TKEJ1Page::CheckBox16, "正在取KEJ-1熔丝状态...", "$014B0000004C\r", [](auto& m) { m.fuse = 0; },
         [](TKEJ1Page& p) { return p.Label6->text(); }, "断", ""},
    };
    // Holds the frame of the step before, so leftovers from its failing loop can be skipped.
    const char* previous = nullptr;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.status);
        tickOnly(page->*s.box);
        dollar->editModel(s.model);
        dollar->clearLog();
        statuses.clear();
        Script ok;
        ok.then([] { return PollSuccessCount >= 1; }, [this] { release(); });
        runLoop(ok);
        EXPECT_TRUE(sawStatus(s.status));
        std::vector<std::string> frames = dollar->frames();
        // On a loaded machine the simulator may take the last request of the
        // previous step's failing loop only after the log was cleared.
        while (previous && !frames.empty() && frames.front() == previous)
            frames.erase(frames.begin());
        previous = s.frame;
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0], s.frame);
        EXPECT_EQ(s.shown(*page).toStdString(), s.success);

        dollar->misbehave(Fault::Silence, -1);
        form->MsgClear();
        Script bad;
        bad.then([] { return PollFailCount >= 1; }, [this] { release(); });
        runLoop(bad);
        dollar->clearFaults();
        // The failing loop reports no success although the loop before it succeeded, so the
        // counters start over at each loop.
        EXPECT_EQ(PollSuccessCount, 0);
        EXPECT_EQ(s.shown(*page).toStdString(), s.failure);
        ASSERT_GE(form->MsgLineCount(), 1);
        // A silent device is reported in the message window with this text, whichever read failed.
        EXPECT_EQ(form->MsgLine(0).toStdString(), "设备未应答");
    }
}

TEST_F(Kej1Page, WithOnlyTheFuseTickedEachPassShowsItAndAFailedPassEmptiesIt) {
    // Only the fuse box stays ticked: the loop does not tick the measured box when another box is
    // ticked.
    tickOnly(page->CheckBox16);
    Script script;
    // Two passes shown, counted by the loop: the simulator logs a request
    // before it answers it, so its count could let the change below reach
    // the second answer.
    script.then([this] { return PollSuccessCount >= 2 && page->Label6->text() == "通"; },
                [this] { dollar->editModel([](auto& m) { m.fuse = 0; }); });
    // After the fuse reads as open, a failure is scripted for every later fuse read, so the next
    // pass must empty the label.
    script.then([this] { return page->Label6->text() == "断"; },
                [this] { dollar->editModel([](auto& m) {
                             m.failures.push_back({0x4B, -1, 5, -1});
                         }); });
    script.then([this] { return page->Label6->text().isEmpty(); },
                [this] {
                    // Clearing the failures and setting fuse 2 must show the same text as at the
                    // start, so a nonzero fuse other than 1 counts as closed.
                    dollar->editModel([](auto& m) {
                        m.failures.clear();
                        m.fuse = 2;
                    });
                });
    script.then([this] { return page->Label6->text() == "通"; }, [this] { release(); });
    runLoop(script);
    // At least five fuse reads: two closed passes, one open, one failed and the final closed one.
    EXPECT_GE(dollar->requestCount(), 5u);
    for (const std::string& f : dollar->frames())
        EXPECT_EQ(f, "$014B0000004C\r");
    EXPECT_FALSE(page->CheckBox11->isChecked());
}

TEST_F(Kej1Page, WithNoBoxTickedTheMeasuredValuesAreTickedAndReadAlone) {
    // With nothing ticked, the loop itself ticks the measured-values box.
    tickOnly(nullptr);
    dollar->editModel([](auto& m) {
        // Channel i holds 0.5·i, so row 1 must show "0.000" and row 37 (i = 36) must show
        // "18.000".
        for (int i = 0; i < 37; ++i)
            m.values[i] = 0.5f * i;
    });
    Script script;
    script.then([this] { return dollar->requestCount() >= 3; }, [this] { release(); });
    runLoop(script);
    EXPECT_TRUE(page->CheckBox11->isChecked());
    for (QCheckBox* b : boxes())
        EXPECT_EQ(b->isChecked(), b == page->CheckBox11) << b->text().toStdString();
    for (const std::string& f : dollar->frames())
        EXPECT_EQ(f, "$014200000043\r");
    EXPECT_EQ(page->StringGrid3->Cell(2, 1), "0.000");
    EXPECT_EQ(page->StringGrid3->Cell(2, 37), "18.000");
    // The counters of a loop that only succeeded.
    EXPECT_EQ(PollFailCount, 0);
    // Each pass of a loop that only succeeded counts once in both counters.
    EXPECT_EQ(PollCount, PollSuccessCount);
    EXPECT_EQ(form->TXConterMsg->text(), QString::fromUtf8("第%1次采集").arg(int(PollCount)));
    EXPECT_EQ(form->SuccessMsg->text(), QString::fromUtf8("已成功%1次").arg(int(PollSuccessCount)));
    EXPECT_EQ(form->FailMsg->text(), "无失败记录");
}

TEST_F(Kej1Page, AFailingDeviceIsCountedTheMessageWindowCappedAndHidingThePageEndsTheLoop) {
    // The scripted failure repeats for every measured read, so every pass fails.
    dollar->editModel([](auto& m) { m.failures.push_back({0x42, -1, 5, -1}); });
    form->Timer1->setInterval(5);
    int most = 0;
    Script script;
    script.then(
        [&] {
            // The largest line count seen while failures pile up shows that the message window is
            // capped: it must stay between 10 and 16 lines after 20 failures.
            most = std::max(most, form->MsgLineCount());
            return PollFailCount >= 20;
        },
        [this] { form->ShowPage("TabSheet1"); }); // leaving the page releases the button
    runLoop(script);
    EXPECT_LE(most, 16);
    EXPECT_GE(most, 10);
    EXPECT_EQ(page->KEJ1SampleBtn->text(), "采集数据");
    EXPECT_EQ(PollSuccessCount, 0);
    // Every pass failed, so the pass count equals the failure count.
    EXPECT_EQ(PollCount, PollFailCount);
    EXPECT_EQ(form->TXConterMsg->text(), QString::fromUtf8("第%1次采集").arg(int(PollCount)));
    EXPECT_EQ(form->FailMsg->text(), QString::fromUtf8("已失败%1次").arg(int(PollFailCount)));
    EXPECT_EQ(form->SuccessMsg->text(), "无成功记录");
}

// The six handlers are clicked while the fuse loop runs. Each must send nothing and open no box,
// even with valid texts in the edits.
TEST_F(Kej1Page, WhileTheLoopRunsEveryOtherHandlerSendsNothing) {
    tickOnly(page->CheckBox16);
    page->SampleMode->setCurrentText(QString::fromUtf8("快采"));
    page->BoostChargeValue->setText("2.5");
    std::size_t before = 0;
    Script script;
    script.then([this] { return dollar->requestCount() >= 1; },
                [&] {
                    before = dollar->requestCount();
                    // The clicks run inside the script's action, so they happen while the loop
                    // holds the channel.
                    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
                             page->KEJ1TimeBtn, page->KEJSetTimeBtn, page->KEJ1BoostChargeValueBtn,
                             page->KEJ1SetBoostChargeValueBtn, page->KEJ1SampleSpeedBtn,
                             page->KEJ1SetSampleSpeedBtn})
                        b->click();
                    release();
                });
    runLoop(script);
    EXPECT_TRUE(dialogs.boxes().empty());
    for (const std::string& f : dollar->frames())
        EXPECT_EQ(f, "$014B0000004C\r");
    // At most one more request may come after the clicks: a fuse read of the loop that was already
    // on its way.
    EXPECT_LE(dollar->requestCount(), before + 1);
}

TEST_F(Kej1Page, ALoopThatCannotBeginReleasesItsButtonAndSaysWhyOnce) {
    // An address the device refuses: its own reason.
    KEJ1Device->SetError(13); // a stale reason from an earlier operation
    // The device object refuses this unit number before any port is opened.
    form->UnitNoBox->setValue(300);
    page->KEJ1SampleBtn->click();
    EXPECT_FALSE(page->KEJ1SampleBtn->Down());
    ASSERT_EQ(errorBoxes().size(), 1u);
    EXPECT_EQ(KEJ1Device->GetError(), 20);
    // The box shows the device's current error text after a fixed prefix.
    EXPECT_EQ(errorBoxes()[0], "初始化出错:\r" + KEJ1Device->GetErrorText());
    // A port that cannot open: reported once, by the port routine.
    dialogs.clear();
    form->UnitNoBox->setValue(1);
    ::setenv("ZEB2000_COM16", "/nonexistent/tty", 1);
    form->CommPortBox->setCurrentText("COM16");
    page->KEJ1SampleBtn->click();
    ::unsetenv("ZEB2000_COM16");
    EXPECT_FALSE(page->KEJ1SampleBtn->Down());
    // Exactly one box appears, and it is not the initialisation message, so the open failure is
    // reported once.
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    for (const DialogCall& c : dialogs.boxes())
        EXPECT_EQ(c.text.find("初始化出错"), std::string::npos) << c.text;
    EXPECT_TRUE(dollar->received().empty());
    EXPECT_EQ(CommBusy, 0);
}

// ---- the bar chart ---------------------------------------------------------------------------------

TEST_F(Kej1Page, BarsFillTheirShareOfTheCellInGreenFromTheBottom) {
    // A cell is 108 pixels high and its bar fills value/2.5 of it, rounded. For example 1.25 gives
    // 54 rows, 0.5 gives 21.6, which rounds to 22, and 2.4 gives 103.68, which rounds to 104.
    // Values above 2.5 fill the whole cell, and zero, negative and NaN values fill none.
    const struct {
        float v;
        int rows; // filled rows, counted from the bottom
    } cases[] = {
        {1.25f, 54}, {2.5f, 108}, {3.1f, 108}, {0.0f, 0}, {-1.0f, 0}, {NAN, 0}, {0.5f, 22}, {2.4f, 104},
    };
    const int n = static_cast<int>(std::size(cases));
    // Channels after the listed cases get 1.25, so they expect 54 rows.
    for (int c = 0; c < TKEJ1Page::BarCells; ++c)
        KEJ1Device->GetChannelRecord(c)->SetValue(c < n ? cases[c].v : 1.25f);
    page->KEJ1BAR->click();
    ASSERT_TRUE(page->KEJ1BAR->Down());
    ASSERT_TRUE(page->DrawGrid1->isVisible());
    // The chart is grabbed offscreen, so the pixels are those drawn by its own paint code.
    const QImage image = page->DrawGrid1->grab().toImage();
    const QRgb green = qRgb(0, 128, 0);
    const QRgb highlight = page->DrawGrid1->palette().color(QPalette::Highlight).rgb();
    for (int c = 0; c < TKEJ1Page::BarCells; ++c) {
        const int rows = c < n ? cases[c].rows : 54;
        int wrong = 0, lit = 0;
        // Cell c spans x = 7c to 7c + 6. Its first column must never be green, and its bar covers
        // rows 108 − rows to 107.
        for (int x = 7 * c; x < 7 * c + 7; ++x)
            for (int y = 0; y < 108; ++y) {
                // The alpha byte is masked off on both sides before comparing.
                const QRgb px = image.pixel(x, y) & 0xFFFFFF;
                const bool bar = x >= 7 * c + 1 && y >= 108 - rows;
                if ((px == (green & 0xFFFFFF)) != bar) ++wrong;
                // No pixel may carry the palette's highlight colour, so no selected cell is drawn.
                if (px == (highlight & 0xFFFFFF)) ++lit;
            }
        EXPECT_EQ(wrong, 0) << "column " << c;
        EXPECT_EQ(lit, 0) << "column " << c;
    }
    page->KEJ1BAR->click();
    EXPECT_FALSE(page->DrawGrid1->isVisible());
    // The chart can be hidden and shown again, and the column position reads BarCells once it is
    // back.
    page->KEJ1BAR->click();
    EXPECT_TRUE(page->DrawGrid1->isVisible());
    EXPECT_EQ(page->DrawGrid1->Col(), TKEJ1Page::BarCells);
}

TEST_F(Kej1Page, EachMeasuredValuePassRedrawsTheBarsWhileTheChartIsShown) {
    // Counts paint events without consuming them, so the chart still draws.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    page->DrawGrid1->installEventFilter(&counter);
    tickOnly(page->CheckBox11);
    page->KEJ1BAR->click();
    QCoreApplication::processEvents();
    // The paint from showing the chart is not counted.
    counter.paints = 0;
    // Channel 0 at 2.5 fills its whole cell, so pixel (3, 0) at the top of the bar must be green
    // after the passes.
    dollar->editModel([](auto& m) { m.values[0] = 2.5f; });
    Script script;
    script.then([] { return PollSuccessCount >= 3; }, [this] { release(); });
    runLoop(script);
    // Three successful passes must cause at least two repaints while the chart is shown.
    EXPECT_GE(counter.paints, 2);
    const QImage image = page->DrawGrid1->grab().toImage();
    EXPECT_EQ(image.pixel(3, 0) & 0xFFFFFF, qRgb(0, 128, 0) & 0xFFFFFF);

    // Hidden: the passes paint nothing.
    page->KEJ1BAR->click();
    QCoreApplication::processEvents();
    counter.paints = 0;
    Script hidden;
    hidden.then([] { return PollSuccessCount >= 3; }, [this] { release(); });
    runLoop(hidden);
    // With the chart hidden, no pass may paint it.
    EXPECT_EQ(counter.paints, 0);
}

} // namespace
