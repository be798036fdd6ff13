// The skeleton of a one-shot device command on a real port with the "~"
// simulator: busy refusal, a missing device object refused with one box and
// no port opened, the init error with the device's text, the outcome shown by
// its named kind, the reset item ending the command, the tool-window kind and
// the question a page installs before the channel opens.
#include "DeviceFixture.h"

#include "comm/Commovl.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>

namespace {

using namespace std::chrono_literals;

class DeviceCommandTest : public DeviceFixture {
protected:
    void TearDown() override {
        form->SetBracketBeforeOpen({});
        DeviceFixture::TearDown();
    }
    // Nothing reached the device end of the pseudo-terminal.
    bool nothingSent() { return pty.readExactly(1, 0ms).empty() && sim->requests().empty(); }
};

TEST_F(DeviceCommandTest, BusyRefusesSilentlyUnlessTheHandlerHasItsOwnText) {
    CommBusy = 1;
    {
        DeviceCommand cmd(*form, nullptr, &device);
        EXPECT_FALSE(cmd.Ready());
        EXPECT_FALSE(cmd.Begin());
        EXPECT_FALSE(cmd.Held());
    }
    EXPECT_TRUE(dialogs.boxes().empty());
    {
        DeviceCommand cmd(*form, nullptr, &device);
        cmd.SayWhenBusy(QString::fromUtf8("初始化出错:\r请先停止当前操作！"));
        EXPECT_FALSE(cmd.Begin());
    }
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.sawBox("初始化出错:\r请先停止当前操作！", "操作失败"));
    EXPECT_EQ(CommBusy.load(), 1) << "another operation's flag is left alone";
    EXPECT_FALSE(pty.portOpen());
    EXPECT_TRUE(nothingSent());
}

TEST_F(DeviceCommandTest, MissingDeviceIsRefusedOnceAndNoPortOpens) {
    const win::HANDLE before = form->CommHandle;
    DeviceCommand cmd(*form, nullptr, nullptr);
    EXPECT_FALSE(cmd.Ready());
    EXPECT_FALSE(cmd.Begin()) << "Begin after a refused Ready";
    ASSERT_EQ(dialogs.boxes().size(), 1u) << "one box, not one per step";
    EXPECT_EQ(dialogs.boxes()[0].text, NoDeviceText);
    EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败");
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_EQ(form->CurrentBracket(), 0u);
    EXPECT_FALSE(pty.portOpen());
    EXPECT_EQ(form->CommHandle, before);

    // A loop's begin step refuses the same way.
    CommBracket bracket(*form);
    EXPECT_FALSE(BeginDeviceBracket(*form, bracket, nullptr, nullptr));
    EXPECT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_TRUE(nothingSent());
}

TEST_F(DeviceCommandTest, RefusedAddressShowsTheInitErrorWithTheDeviceText) {
    form->UnitNoBox->setValue(256);
    {
        DeviceCommand cmd(*form, nullptr, &device);
        EXPECT_FALSE(cmd.Begin());
    }
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "初始化出错:\r" + device.GetErrorText());
    EXPECT_EQ(dialogs.boxes()[0].caption, "操作失败");
    EXPECT_EQ(device.GetError(), 20);
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_TRUE(portClosed());

    // A handler's own prefix (the collectors show the bare device text).
    dialogs.clear();
    {
        DeviceCommand cmd(*form, nullptr, &device);
        cmd.InitError({});
        EXPECT_FALSE(cmd.Begin());
    }
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, device.GetErrorText());
    EXPECT_TRUE(nothingSent());
}

TEST_F(DeviceCommandTest, PortThatCannotOpenIsSaidOnceWithoutAStaleDeviceError) {
    device.SetError(3); // left by an earlier command
    win::MapComPort(16, (dir.path() / "no-such-tty").string());
    form->CommPortBox->setCurrentText("COM16");
    {
        DeviceCommand cmd(*form, nullptr, &device);
        EXPECT_FALSE(cmd.Begin());
    }
    ASSERT_EQ(dialogs.boxes().size(), 1u) << "the port routine's box only";
    EXPECT_EQ(dialogs.boxes()[0].text.find("初始化出错"), std::string::npos);
    EXPECT_EQ(CommBusy.load(), 0);
    win::MapComPort(16, "");
}

TEST_F(DeviceCommandTest, OutcomeShowsTheNamedKinds) {
    DeviceCommand cmd(*form, nullptr, &device);
    ASSERT_TRUE(cmd.Begin());
    EXPECT_TRUE(form->ItemReset->isEnabled());

    // Success (kind 2): the status line, no box.
    EXPECT_TRUE(
        cmd.Outcome(device.Probe(), QString::fromUtf8("读取成功"), QString::fromUtf8("读取不成功\r")));
    EXPECT_EQ(form->StatusText(), QString::fromUtf8("读取成功"));
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_FALSE(form->SuccessBox->isVisible()) << "the panel is shown for a moment only";

    // Success shown as a box (kind 3).
    EXPECT_TRUE(cmd.Outcome(device.Probe(), QString::fromUtf8("写入成功"), {}, StatusKind::SuccessBox));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.sawBox("写入成功", "操作成功"));

    // Failure (kind 1): the prefix and the device's own text.
    sim->misbehave(sim::TildeSim::Fault::BadChecksum);
    EXPECT_FALSE(
        cmd.Outcome(device.Probe(), QString::fromUtf8("读取成功"), QString::fromUtf8("读取不成功\r")));
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[1].text, "读取不成功\r" + device.GetErrorText());
    EXPECT_EQ(dialogs.boxes()[1].caption, "操作失败");
    EXPECT_FALSE(device.GetErrorText().empty());

    // A read without a success text of its own shows nothing on success.
    dialogs.clear();
    form->ShowStatus("之前", StatusKind::Progress);
    EXPECT_TRUE(cmd.Outcome(device.Probe(), {}, QString::fromUtf8("读取不成功\r")));
    EXPECT_EQ(form->StatusText(), QString::fromUtf8("之前"));
    EXPECT_TRUE(dialogs.boxes().empty());

    // The panel kinds.
    form->ShowStatus("面板", StatusKind::PanelShown);
    EXPECT_TRUE(form->SuccessBox->isVisible());
    form->ShowStatus("面板", StatusKind::PanelHidden);
    EXPECT_FALSE(form->SuccessBox->isVisible());

    cmd.End();
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_TRUE(portClosed());
}

TEST_F(DeviceCommandTest, ResetItemEndsTheCommandAndANewOneWorks) {
    {
        DeviceCommand cmd(*form, nullptr, &device);
        ASSERT_TRUE(cmd.Begin());
        ASSERT_TRUE(pty.waitPortOpen(2s));
        form->ItemResetClick(); // the scripted box answers Yes
        EXPECT_FALSE(cmd.Held());
        EXPECT_EQ(CommBusy.load(), 0);
        EXPECT_TRUE(portClosed());
        EXPECT_FALSE(device.Probe()) << "the device no longer holds the channel";
    } // the command's end does not end anything a second time
    EXPECT_EQ(form->CurrentBracket(), 0u);

    DeviceCommand next(*form, nullptr, &device);
    ASSERT_TRUE(next.Begin());
    EXPECT_TRUE(device.Probe()) << device.GetErrorText();
}

TEST_F(DeviceCommandTest, ToolWindowKindEnablesTheResetItemOnly) {
    CommView->show();
    const std::uint8_t bytes[] = {1, 2, 3};
    CommViewLog(3, bytes, 'W');
    {
        DeviceCommand cmd(*form, nullptr, &device, BracketKind::ToolWindow);
        ASSERT_TRUE(cmd.Begin());
        EXPECT_EQ(CommBusy.load(), 1);
        EXPECT_TRUE(form->ItemReset->isEnabled()) << "the reset item can end a hung exchange";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no busy cursor";
        EXPECT_FALSE(CommView->Memo1->document()->isEmpty()) << "the monitor keeps its lines";
        EXPECT_TRUE(device.Probe());
    }
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_FALSE(form->ItemReset->isEnabled());
    EXPECT_TRUE(portClosed());
}

TEST_F(DeviceCommandTest, QuestionBeforeOpeningRefusesWithNothingOpenedAndKeepsASecondBeginOut) {
    int asked = 0;
    bool answer = false;
    bool secondBegun = true;
    form->SetBracketBeforeOpen([&](SampleBase* d) {
        ++asked;
        EXPECT_EQ(d, &device);
        // A click that arrives while the question is open.
        secondBegun = form->BeginComm(nullptr, &device);
        return answer;
    });
    {
        DeviceCommand cmd(*form, nullptr, &device);
        EXPECT_FALSE(cmd.Begin());
    }
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(secondBegun);
    EXPECT_FALSE(pty.portOpen());
    EXPECT_EQ(CommBusy.load(), 0);
    EXPECT_TRUE(dialogs.boxes().empty()) << "no init error for a question answered No";

    answer = true;
    {
        DeviceCommand cmd(*form, nullptr, &device);
        ASSERT_TRUE(cmd.Begin());
        EXPECT_TRUE(device.Probe());
    }
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(secondBegun);

    // Without a device nothing is asked (no port is opened either).
    ASSERT_TRUE(form->BeginComm(nullptr, nullptr));
    form->EndComm();
    EXPECT_EQ(asked, 2);
}

} // namespace
