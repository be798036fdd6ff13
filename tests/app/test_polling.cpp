// The timer-paced polling loop against the simulated "~" device: counters
// and their texts, failures in the message window, ending by a second click
// or by a page change, and the busy and failed-start paths.
#include "DeviceFixture.h"
#include "support/ScopedGlobal.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

class Polling : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        showTestTab();
        form->Timer1->setInterval(20); // below the box's minimum, to keep the test short
        page->onLoopClick = [this] {
            form->RunPollingLoop(
                page->loopBtn,
                [this](CommBracket& b) {
                    if (b.Begin(page->loopBtn, &device)) return true;
                    form->ShowStatus(QString::fromUtf8("初始化出错:\r") +
                                         QString::fromStdString(device.GetErrorText()),
                                     1);
                    return false;
                },
                [this] {
                    ++passes;
                    busyDuringPass = busyDuringPass && CommBusy.load() == 1;
                    form->PollRead(
                        QString::fromUtf8("正在采集量化数据..."), [this] { return device.Probe(); },
                        [this] { ++shown; },
                        [this] { return QString::fromStdString(device.GetErrorText()); });
                    maxLines = std::max(maxLines, form->MsgLineCount());
                    if (afterPass) afterPass(passes);
                });
        };
    }
    // Runs the loop from a click until it ends.
    void runLoop() {
        page->loopBtn->click();
        loopEnded = true;
    }
    // Releases the loop button as a second click would, from inside the loop.
    void stopAfter(int n) {
        afterPass = [this, n](int p) {
            if (p == n) QTimer::singleShot(0, page->loopBtn, [this] { page->loopBtn->click(); });
        };
    }

    int passes = 0, shown = 0, maxLines = 0;
    bool busyDuringPass = true, loopEnded = false;
    std::function<void(int)> afterPass;
};

TEST_F(Polling, CountsPassesAndEndsAfterASecondClick) {
    stopAfter(5);
    runLoop();
    EXPECT_EQ(passes, 5) << "the release takes effect after the pass in progress";
    EXPECT_TRUE(busyDuringPass);
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(PollCount.load(), 5);
    EXPECT_EQ(PollSuccessCount.load(), 5);
    EXPECT_EQ(PollFailCount.load(), 0);
    EXPECT_EQ(form->TXConterMsg->text(), QString::fromUtf8("第5次采集"));
    EXPECT_EQ(form->SuccessMsg->text(), QString::fromUtf8("已成功5次"));
    EXPECT_EQ(form->FailMsg->text(), QString::fromUtf8("无失败记录"));
    // The passes' progress text does not outlive the loop.
    EXPECT_EQ(form->StatusText(), QString());
    EXPECT_FALSE(page->loopBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_TRUE(portClosed());
    EXPECT_EQ(sim->requestCount(), 5u);
}

TEST_F(Polling, FailingDeviceFillsMessagesToSixteenLinesAtMost) {
    zebtest::FastSleep fast;
    sim->misbehave(sim::TildeSim::Fault::Silence, -1);
    stopAfter(20);
    runLoop();
    EXPECT_EQ(passes, 20);
    EXPECT_EQ(PollFailCount.load(), 20);
    EXPECT_EQ(PollSuccessCount.load(), 0);
    EXPECT_EQ(form->FailMsg->text(), QString::fromUtf8("已失败20次"));
    EXPECT_EQ(form->SuccessMsg->text(), QString::fromUtf8("无成功记录"));
    EXPECT_EQ(maxLines, 16);
    EXPECT_EQ(form->MsgLineCount(), 4); // 16 lines, cleared at the 17th failure, then 4 more
    EXPECT_EQ(form->MsgLine(0).toStdString(), device.GetErrorText());
    EXPECT_TRUE(portClosed());
}

TEST_F(Polling, PageChangeReleasesTheLoopButton) {
    afterPass = [this](int p) {
        if (p == 1) page->loopBtn->setText(QString::fromUtf8("停止"));
        if (p == 3) QTimer::singleShot(0, form.get(), [this] { form->ItemDLLTEST->trigger(); });
    };
    runLoop();
    EXPECT_EQ(passes, 3);
    EXPECT_FALSE(page->loopBtn->isChecked());
    EXPECT_EQ(page->loopBtn->text(), QString::fromUtf8("采集数据"));
    EXPECT_EQ(form->CurrentPage()->objectName(), "TabSheet1");
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_TRUE(portClosed());
}

TEST_F(Polling, NoPassRunsBeforeItsTick) {
    // The first pass runs at once; once the pace timer is held after it, no
    // tick comes, so no second pass may run however long the loop waits.
    form->Timer1->setInterval(400);
    afterPass = [this](int p) {
        if (p != 1) return;
        form->Timer1->stop();
        PollTick = 0; // a slow pass may have outlasted a period
        QTimer::singleShot(150, page->loopBtn, [this] { page->loopBtn->click(); });
    };
    runLoop();
    EXPECT_EQ(passes, 1);
}

TEST_F(Polling, BusyChannelReturnsAtOnceWithTheButtonUp) {
    zebtest::ScopedGlobal busy(CommBusy, 1);
    runLoop();
    EXPECT_EQ(passes, 0);
    EXPECT_FALSE(pty.portOpen());
    EXPECT_FALSE(page->loopBtn->isChecked());
}

TEST_F(Polling, ResetItemEndsTheLoopAtOnce) {
    // Answered No the loop goes on; answered Yes it ends by itself, its
    // port closed, with no further pass.
    int passesAtReset = -1;
    afterPass = [this, &passesAtReset](int p) {
        if (p == 2) {
            dialogs.answerBox(ui::IDNO);
            QTimer::singleShot(0, form.get(), [this] { form->ItemReset->trigger(); });
        }
        if (p == 4) {
            dialogs.answerBox(ui::IDYES);
            QTimer::singleShot(0, form.get(), [this, &passesAtReset] {
                passesAtReset = passes;
                form->ItemReset->trigger();
            });
        }
        // Ends the loop by the button only if the reset did not.
        if (p == 8) QTimer::singleShot(0, page->loopBtn, [this] { page->loopBtn->click(); });
    };
    runLoop();
    EXPECT_EQ(passesAtReset, 4) << "a reset answered No leaves the loop running";
    EXPECT_EQ(passes, 4) << "the reset ends the loop before another pass";
    EXPECT_FALSE(page->loopBtn->isChecked());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_TRUE(portClosed());
    EXPECT_EQ(sim->requestCount(), 4u);
}

TEST_F(Polling, FailedStartShowsTheReason) {
    form->UnitNoBox->setValue(256);
    runLoop();
    EXPECT_EQ(passes, 0);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.last().caption, "操作失败");
    EXPECT_EQ(dialogs.last().text, "初始化出错:\r" + device.GetErrorText());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_FALSE(page->loopBtn->isChecked()) << "a failed start releases the button";
}

} // namespace
