// Status reporting of the main window: the status line, the boxes and the
// success panel for each kind.
#include "app/DllTestMain.h"
#include "support/BlankPages.h"
#include "support/QtApp.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MainFormStatus : public ::testing::Test {
protected:
    // Blank pages are registered before each fresh TMainForm is built and shown; dialogs records
    // every box the form opens.
    void SetUp() override {
        ensureQtApp();
        zebtest::RegisterBlankPages();
        form = std::make_unique<TMainForm>();
        form->show();
    }
    zebtest::ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormStatus, SuccessPanelStartsHidden) {
    EXPECT_FALSE(form->SuccessBox->isVisible());
    EXPECT_EQ(form->SuccessBox->text(), QString::fromUtf8(" 操作成功！"));
}

struct BoxCase {
    int kind;
    // caption is nullptr for the kinds that must open no box.
    const char* caption; // nullptr: no box
    unsigned icon;
};

TEST_F(MainFormStatus, KindsThatOnlyWriteOrAddABox) {
    const BoxCase cases[] = {
        {1, "操作失败", ui::MB_ICONERROR},
        {3, "操作成功", ui::MB_ICONWARNING},
        {5, nullptr, 0},
        {4, nullptr, 0},
        {-1, nullptr, 0},
        {0, nullptr, 0},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        // The text carries a \r second line, and the status line must keep it whole.
        const QString text = QString::fromUtf8("状态%1\r第二行").arg(c.kind);
        form->ShowStatus(text, c.kind);
        EXPECT_EQ(form->StatusText(), text) << c.kind;
        EXPECT_FALSE(form->SuccessBox->isVisible()) << c.kind;
        if (c.caption) {
            const auto boxes = dialogs.boxes();
            ASSERT_EQ(boxes.size(), 1u) << c.kind;
            EXPECT_EQ(boxes[0].text, text.toStdString());
            EXPECT_EQ(boxes[0].caption, c.caption);
            // Only the icon bits are compared through the MB_ICONS mask, so the button flags do
            // not matter.
            EXPECT_EQ(boxes[0].type & ui::MB_ICONS, c.icon);
        } else {
            EXPECT_TRUE(dialogs.boxes().empty()) << c.kind;
        }
    }
}

// Kind 0 processes pending events, so a zero-delay timer fires before ShowStatus returns.
TEST_F(MainFormStatus, KindZeroDispatchesPendingEvents) {
    bool delivered = false;
    QTimer::singleShot(0, [&] { delivered = true; });
    form->ShowStatus("x", 0);
    EXPECT_TRUE(delivered);
}

// Kind 2 blocks for at least 500 ms while events still run: the 200 ms timer fires inside the call
// and sees the panel, which is hidden again when the call returns.
TEST_F(MainFormStatus, KindTwoShowsThePanelForHalfASecond) {
    bool seenDuring = false;
    QTimer::singleShot(200, [&] { seenDuring = form->SuccessBox->isVisible(); });
    QElapsedTimer clock;
    clock.start();
    form->ShowStatus(QString::fromUtf8("操作成功"), 2);
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_TRUE(seenDuring);
    EXPECT_FALSE(form->SuccessBox->isVisible());
    EXPECT_EQ(form->StatusText(), QString::fromUtf8("操作成功"));
    EXPECT_TRUE(dialogs.boxes().empty());
}

// Kind 8 shows the panel and keeps it through other kinds such as 5; kind 9 or kind 2 hides it.
TEST_F(MainFormStatus, KindEightHoldsThePanelUntilNineOrTwo) {
    form->ShowStatus("a", 8);
    EXPECT_TRUE(form->SuccessBox->isVisible());
    form->ShowStatus("b", 5);
    EXPECT_TRUE(form->SuccessBox->isVisible());
    form->ShowStatus("c", 9);
    EXPECT_FALSE(form->SuccessBox->isVisible());
    form->ShowStatus("d", 8);
    form->ShowStatus("e", 2);
    EXPECT_FALSE(form->SuccessBox->isVisible());
}

TEST_F(MainFormStatus, HintsGoToTheStatusLine) {
    form->ShowHint(QString::fromUtf8("提示文本"));
    EXPECT_EQ(form->StatusText(), QString::fromUtf8("提示文本"));
    // A status tip event sent to the form reaches the status line just as ShowHint does.
    QStatusTipEvent tip(QString::fromUtf8("按钮说明"));
    QApplication::sendEvent(form.get(), &tip);
    EXPECT_EQ(form->StatusText(), QString::fromUtf8("按钮说明"));

    // The mouse entering a control of the window shows that control's hint,
    // and leaving it clears the line, as the hint handler of the tool bar
    // buttons expects.
    auto* button = new QToolButton(form->centralWidget());
    button->setStatusTip(QString::fromUtf8("采集一次"));
    button->show();
    // Enter and Leave are sent straight to the button; Leave sets the line to an empty string.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(form->StatusText(), QString::fromUtf8("采集一次"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(form->StatusText(), QString());
}

} // namespace
