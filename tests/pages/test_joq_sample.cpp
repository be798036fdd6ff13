// The JOQ page's sampling loop offscreen with its tab shown, against the
// simulated concentrator on a pseudo-terminal: what each option puts on the
// wire per pass, the counters and the message window, the refresh of the
// signal list, the end of the loop, and table edits and page changes while
// it runs.
#include "pages/JoqPageFixture.h"

#include "app/Page.h"
#include "devices/ErrorTexts.h"
#include "platform/win.h"
#include "support/ScopedGlobal.h"

#include <QAction>
#include <QLabel>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using joqtest::Bytes;
using sim::JoqSim;
using Clock = std::chrono::steady_clock;

class JoqSample : public joqtest::JoqPageFixture {
protected:
    void SetUp() override {
        JoqPageFixture::SetUp();
        // Passes run when a test sets PollTick, unless it speeds the timer up.
        form->Timer1->setInterval(3'600'000);
    }

    // Presses "采集" and runs the loop; step is called every few milliseconds
    // from inside it and returns false to have the button raised again (the
    // loop then ends after its pass). False when it ran for 20 s.
    bool runLoop(const std::function<bool()>& step) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        bool timedOut = false;
        QTimer driver;
        driver.setInterval(2);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (Clock::now() > deadline)
                timedOut = true;
            else if (step())
                return;
            driver.stop();
            if (page->JOQSample->Down()) page->JOQSample->click();
        });
        driver.start();
        page->JOQSample->click();
        return !timedOut;
    }
    // Passes one after another (the timer at its quickest).
    void tickFast() { form->Timer1->setInterval(1); }
    void option(int index) { page->JOQSampleRadioGroup->SetItemIndex(index); }

    // The CID2 of every request, and the INFO of the block reads, in order.
    std::vector<int> cids() const {
        std::vector<int> out;
        for (const auto& r : bus->requests())
            out.push_back(r.cid2);
        return out;
    }
    std::vector<int> blockGroups() const {
        std::vector<int> out;
        for (const auto& r : requests(0x22))
            out.push_back(r.info.empty() ? -1 : r.info[0]);
        return out;
    }
    std::vector<std::string> shownValues() const {
        std::vector<std::string> out;
        for (int i = 0; i < signalList()->topLevelItemCount(); ++i)
            out.push_back(signalList()->topLevelItem(i)->text(1).toStdString());
        return out;
    }
    std::vector<std::string> msgLines() const {
        std::vector<std::string> out;
        for (int i = 0; i < form->MsgLineCount(); ++i)
            out.push_back(form->MsgLine(i).toStdString());
        return out;
    }
    // Removes every row (and entry).
    void clearRows() {
        while (list()->topLevelItemCount() > 0) {
            list()->setCurrentItem(list()->topLevelItem(0));
            page->JOQDeleteEquipBtn->click();
        }
    }
    // The table's and the simulator's signals all get these flags.
    void setAllFlags(std::uint8_t flags) {
        for (int s = 0; s < JOQDevice->GetSignalTotal(); ++s) {
            JOQDevice->SignalAt(s)->flags = flags;
            bus->setNibble(s, flags);
        }
    }
    static float FromBits(std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Answers cid2 only once the test lets it, after telling it was asked.
    void holdAnswer(std::uint8_t cid2, std::function<JoqSim::Reply()> reply) {
        bus->on(cid2, [this, reply](const JoqSim::Request&) {
            asked = true;
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (!released && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return reply();
        });
    }
    void expectEnded() {
        EXPECT_FALSE(page->JOQSample->Down());
        EXPECT_EQ(CommBusy, 0);
        EXPECT_EQ(form->CommHandle, win::INVALID_HANDLE_VALUE); // the port is closed
    }

    std::atomic<bool> asked{false}, released{false};
};

// ---- option 0: blocks before filtering -------------------------------------------

TEST_F(JoqSample, BlocksCoverTheTableWholeAndEachCounts) {
    option(0);
    tickFast();
    struct Case {
        std::vector<std::pair<int, int>> rows;
        std::vector<int> groups; // per pass
    } cases[] = {
        {{{1, 120}, {2, 130}}, {0, 1, 2}},
        {{{1, 100}, {2, 100}}, {0, 1}}, // 200 signals: no empty block 2
        {{{1, 0}}, {}},                 // no signals: nothing asked, nothing counted
    };
    for (const auto& c : cases) {
        clearRows();
        addRows(c.rows);
        bus->clearLog();
        const int per = static_cast<int>(c.groups.size());
        int looks = 0;
        ASSERT_TRUE(runLoop([&] { return per > 0 ? PollCount < 2 * per : ++looks < 40; }));
        // Whole passes only: the loop ends after the pass that was running.
        std::vector<int> expected;
        const int passes = per > 0 ? PollCount / per : 0;
        for (int p = 0; p < passes; ++p)
            expected.insert(expected.end(), c.groups.begin(), c.groups.end());
        EXPECT_EQ(blockGroups(), expected) << per;
        EXPECT_EQ(PollCount, passes * per);
        EXPECT_EQ(PollSuccessCount, passes * per);
        if (per > 0) {
            EXPECT_GE(passes, 2);
            EXPECT_EQ(form->TXConterMsg->text().toStdString(), "第" + std::to_string(PollCount) + "次采集");
            // The passes' progress text does not outlive the loop.
            EXPECT_EQ(form->StatusText().toStdString(), "");
        } else {
            EXPECT_EQ(form->TXConterMsg->text().toStdString(), "开始采集通讯");
            EXPECT_EQ(form->SuccessMsg->text().toStdString(), "无成功记录");
        }
        expectEnded();
    }
}

TEST_F(JoqSample, OnlyTheBlockTheListShowsRefreshesIt) {
    // Rows of 120, 20 and 110 signals; the list shows the second (120..139).
    addRows({{1, 120}, {2, 20}, {3, 110}});
    bus->setEquipment({{1, 120}, {2, 20}, {3, 110}});
    for (int s = 0; s < 250; ++s)
        bus->setAnalog(s, 5.0f);
    list()->setCurrentItem(list()->topLevelItem(1));
    ASSERT_EQ(signalCaptions().front(), "120");
    ASSERT_EQ(shownValues().front(), "0.000");
    // Values the list has not shown yet: a refresh would show them.
    for (int s = 120; s < 140; ++s)
        JOQDevice->SignalAt(s)->value = 7.0f;
    option(0);

    // Block 1 refused: blocks 0 and 2 arrive and must not refresh the list.
    bus->refuseGroup(1);
    ASSERT_TRUE(runLoop([] { return PollCount < 3; }));
    EXPECT_EQ(blockGroups(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(PollFailCount, 1);
    EXPECT_EQ(msgLines(), (std::vector<std::string>{"CID2无效"}));
    EXPECT_EQ(JOQDevice->SignalAt(0)->value, 5.0f);   // block 0 stored
    EXPECT_EQ(JOQDevice->SignalAt(249)->value, 5.0f); // block 2 stored
    EXPECT_EQ(shownValues().front(), "0.000");

    bus->refuseGroup(1, false);
    ASSERT_TRUE(runLoop([] { return PollCount < 3; }));
    EXPECT_EQ(shownValues(), std::vector<std::string>(20, "5.000"));
}

TEST_F(JoqSample, BlocksAboveTheDevicesGroupsFailWithoutTraffic) {
    addRows({{1, 300}, {2, 300}, {3, 150}});
    option(0);
    ASSERT_TRUE(runLoop([] { return PollCount < 8; }));
    EXPECT_EQ(blockGroups(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(PollCount, 8);
    EXPECT_EQ(PollSuccessCount, 6);
    EXPECT_EQ(PollFailCount, 2);
    EXPECT_EQ(msgLines(), (std::vector<std::string>{"数据格式错误", "数据格式错误"}));
    EXPECT_EQ(form->FailMsg->text().toStdString(), "已失败2次");
}

// ---- options 1 to 3 ---------------------------------------------------------------------

TEST_F(JoqSample, AllDataWithFlagOneAcknowledgesAndShowsWordsInHex) {
    addRows({{1, 3}});
    bus->setEquipment({{1, 3}});
    setAllFlags(EquipSignal::KeptBit);
    bus->setDataFlag(1);
    bus->setAnalog(0, 1.5f);
    bus->setAnalog(1, FromBits(0xAB34));
    bus->setAnalog(2, 2.0f);
    list()->setCurrentItem(list()->topLevelItem(0));
    ASSERT_EQ(page->JOQSampleRadioGroup->ItemIndex(), 3); // "过滤后所有数据" at start
    tickFast();
    ASSERT_TRUE(runLoop([] { return PollCount < 2; }));
    const int passes = PollCount;
    std::vector<int> expected;
    for (int p = 0; p < passes; ++p)
        expected.insert(expected.end(), {0x2C, 0x2B, 0x33});
    EXPECT_EQ(cids(), expected);
    EXPECT_EQ(PollSuccessCount, passes);
    EXPECT_EQ(form->SuccessMsg->text().toStdString(), "已成功" + std::to_string(passes) + "次");
    // The second and third signal of a device carry words.
    EXPECT_EQ(shownValues(), (std::vector<std::string>{"1.500", "ab34", "40000000"}));
    expectEnded();
}

TEST_F(JoqSample, TheOptionIsReadAtEveryPass) {
    addRows({{1, 2}});
    bus->setEquipment({{1, 2}});
    setAllFlags(EquipSignal::KeptBit | EquipSignal::SwitchBit);
    bus->setSwitch(0, 1);
    bus->setSwitch(1, 0xFE);
    list()->setCurrentItem(list()->topLevelItem(0));
    option(1);
    int next = 1;
    ASSERT_TRUE(runLoop([&] {
        if (PollCount < next) return true;
        switch (next++) {
        case 1:
            option(2);
            break;
        case 2:
            option(-1); // none chosen: a pass is counted and reads nothing
            break;
        default:
            return false;
        }
        PollTick = 1;
        return true;
    }));
    EXPECT_EQ(cids(), (std::vector<int>{0x23, 0x24}));
    EXPECT_EQ(PollCount, 3);
    EXPECT_EQ(PollSuccessCount, 2);
    EXPECT_EQ(shownValues(), (std::vector<std::string>{"1.000", "254.000"}));
}

TEST_F(JoqSample, ASilentConcentratorCountsFailuresAndTheMessageWindowStartsOver) {
    fast.reset();
    fast = std::make_unique<zebtest::FastSleep>(100); // silence costs 50 ms a read
    addRows({{1, 2}});
    bus->requireBaud(1); // never the line's speed: silent
    option(1);
    tickFast();
    int most = 0;
    ASSERT_TRUE(runLoop([&] {
        most = std::max(most, form->MsgLineCount());
        return PollFailCount < 17;
    }));
    const int failed = PollFailCount;
    ASSERT_GE(failed, 17);
    EXPECT_EQ(PollSuccessCount, 0);
    EXPECT_EQ(form->FailMsg->text().toStdString(), "已失败" + std::to_string(failed) + "次");
    // Up to 16 lines, then cleared before the 17th.
    EXPECT_EQ(most, 16);
    EXPECT_EQ(form->MsgLineCount(), failed - 16);
    EXPECT_EQ(JOQDevice->GetError(), 11);
    EXPECT_EQ(msgLines().back(), JOQDevice->GetErrorText());
    expectEnded();
}

// ---- starting and ending ----------------------------------------------------------------

TEST_F(JoqSample, ASecondClickEndsTheLoopAfterThePassInProgress) {
    fast.reset(); // real steps: the held answer must not time out
    addRows({{1, 2}});
    bus->setEquipment({{1, 2}});
    setAllFlags(EquipSignal::KeptBit);
    bus->setDataFlag(1);
    option(3);
    // The first pass runs; the second waits for its data flag until the
    // button has been raised.
    bool clicked = false;
    ASSERT_TRUE(runLoop([&] {
        if (PollCount == 1 && PollSuccessCount == 1 && !asked) {
            holdAnswer(0x2C, [] { return JoqSim::Reply::Ok({1}); });
            PollTick = 1;
        }
        if (!asked || clicked) return true;
        clicked = true;
        page->JOQSample->click(); // raised while the pass waits
        released = true;
        return false;
    }));
    EXPECT_TRUE(clicked);
    // The second pass went on to its end after the click, and no third began.
    EXPECT_EQ(cids(), (std::vector<int>{0x2C, 0x2B, 0x33, 0x2C, 0x2B, 0x33}));
    EXPECT_EQ(PollCount, 2);
    EXPECT_EQ(form->TXConterMsg->text().toStdString(), "第2次采集");
    EXPECT_EQ(form->SuccessMsg->text().toStdString(), "已成功2次");
    expectEnded();
}

TEST_F(JoqSample, AStartWhileTheChannelIsBusyReleasesTheButtonSilently) {
    addRows({{1, 2}});
    zebtest::ScopedGlobal busy(CommBusy, 1);
    page->JOQSample->click();
    EXPECT_FALSE(page->JOQSample->Down());
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_TRUE(bus->requests().empty());
    EXPECT_EQ(CommBusy, 1);
}

TEST_F(JoqSample, TheLoopRunsOnUnderAnotherPageUntilTheResetItem) {
    addRows({{1, 1}});
    option(1);
    tickFast();
    int atHide = -1;
    ASSERT_TRUE(runLoop([&] {
        if (atHide < 0 && PollCount >= 1) {
            TPage* other = form->Page("TabSheet1");
            form->PageControl1->setTabVisible(form->PageControl1->indexOf(other), true);
            form->ShowPage("TabSheet1"); // the page has no hide handler
            atHide = PollCount;
        }
        if (atHide < 0 || PollCount < atHide + 2) return true;
        EXPECT_TRUE(page->JOQSample->Down());
        form->ItemReset->trigger(); // answered Yes: every loop released
        return false;
    }));
    EXPECT_EQ(dialogs.boxes().back().caption, "提示");
    expectEnded();
    EXPECT_FALSE(form->ItemReset->isEnabled());
}

TEST_F(JoqSample, ATableEditedWhileAReadWaitsGetsTheValuesAsItNowStands) {
    fast.reset(); // real steps: the held answer must not time out
    addRows({{1, 2}});
    setAllFlags(EquipSignal::KeptBit);
    list()->setCurrentItem(list()->topLevelItem(0));
    holdAnswer(0x23, [] {
        std::string floats;
        for (float v : {10.0f, 11.0f, 12.0f, 13.0f})
            floats += JoqSim::FloatHex(v);
        return JoqSim::Reply::Text(floats);
    });
    option(1);
    ASSERT_TRUE(runLoop([&] {
        if (!asked) return true;
        if (!released) {
            // The entry grows from 2 to 4 signals (its records move) while
            // the read waits for its answer.
            edit(0, 1, 4);
            for (int k = 2; k < 4; ++k)
                JOQDevice->GetEquip(0)->Signals()[static_cast<std::size_t>(k)].flags = EquipSignal::KeptBit;
            released = true;
            return true;
        }
        return PollCount < 1 || PollSuccessCount + PollFailCount < 1;
    }));
    ASSERT_EQ(PollSuccessCount, 1);
    const auto& s = JOQDevice->GetEquip(0)->Signals();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[3].value, 13.0f);
    EXPECT_EQ(shownValues(), (std::vector<std::string>{"10.000", "11.000", "12.000", "13.000"}));
}

} // namespace
