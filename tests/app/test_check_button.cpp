// The check-style tool button adapter: its handler runs once for every change
// of state the user makes, however it is made, and never for the program's
// own press and release.
#include "app/CheckButton.h"

#include "support/QtApp.h"
#include "support/WidgetInput.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace {

class CheckButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        button.setText("采集");
        button.resize(60, 40);
        button.show();
        QObject::connect(&button, &CheckToolButton::Click, [this] {
            downs.push_back(button.Down());
            if (onClick) onClick();
        });
    }
    QApplication& app = ensureQtApp(); // before any widget
    CheckToolButton button;
    std::vector<bool> downs; // Down() as each handler run saw it
    std::function<void()> onClick;
};

void mouseClick(QWidget* w) {
    const QPointF at = QRectF(w->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

void spaceKey(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(w, &release);
}

void accessibilityAction(QWidget* w, const QString& action) {
    // A check-style button offers "toggle"; "press" is still carried out.
    if (action == QAccessibleActionInterface::toggleAction()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(a && a->actionInterface() && a->actionInterface()->actionNames().contains(action));
    }
    ASSERT_TRUE(zebtest::AccessibleAction(w, action));
}

TEST_F(CheckButtonTest, EveryWayOfOperatingItRunsTheHandlerOncePerChange) {
    struct Way {
        const char* name;
        std::function<void(CheckToolButton*)> operate;
    };
    const Way ways[] = {
        {"mouse", [](CheckToolButton* b) { mouseClick(b); }},
        {"keyboard", [](CheckToolButton* b) { spaceKey(b); }},
        {"click()", [](CheckToolButton* b) { b->click(); }},
        {"accessibility press",
         [](CheckToolButton* b) { accessibilityAction(b, QAccessibleActionInterface::pressAction()); }},
        {"accessibility toggle",
         [](CheckToolButton* b) { accessibilityAction(b, QAccessibleActionInterface::toggleAction()); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        downs.clear();
        ASSERT_FALSE(button.Down());
        way.operate(&button);
        // Some ways end their click from the event loop.
        EXPECT_TRUE(waitUntil([&] { return !downs.empty(); }, 1000ms));
        waitUntil([] { return false; }, 50ms);
        EXPECT_EQ(downs, std::vector<bool>{true});
        EXPECT_TRUE(button.Down());
        way.operate(&button);
        EXPECT_TRUE(waitUntil([&] { return downs.size() >= 2; }, 1000ms));
        waitUntil([] { return false; }, 50ms);
        EXPECT_EQ(downs, (std::vector<bool>{true, false}));
        EXPECT_FALSE(button.Down());
    }
}

TEST_F(CheckButtonTest, TheProgramsOwnPressAndReleaseRunNoHandler) {
    button.SetDown(true);
    EXPECT_TRUE(button.Down());
    button.SetDown(false);
    SetButtonDown(&button, true);
    EXPECT_TRUE(button.Down());
    SetButtonDown(&button, false);
    EXPECT_FALSE(button.Down());
    waitUntil([] { return false; }, 50ms);
    EXPECT_TRUE(downs.empty());

    // A plain button released by the frame runs its clicked handler neither.
    QToolButton plain;
    plain.setCheckable(true);
    int plainRuns = 0;
    QObject::connect(&plain, &QToolButton::toggled, [&] { ++plainRuns; });
    SetButtonDown(&plain, true);
    EXPECT_TRUE(plain.isChecked());
    EXPECT_EQ(plainRuns, 0);
}

// A loop runs inside its handler until a second click releases the button:
// the second click runs the handler once, nested, seeing the button up, and
// the loop's own release from code adds no run.
TEST_F(CheckButtonTest, AClickDuringTheLoopReleasesItOnce) {
    int loops = 0;
    onClick = [&] {
        if (!button.Down()) return;
        ++loops;
        QTimer::singleShot(20,
                           [&] { accessibilityAction(&button, QAccessibleActionInterface::toggleAction()); });
        waitUntil([&] { return !button.Down(); }, 2000ms);
        button.SetDown(false);
    };
    mouseClick(&button);
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(downs, (std::vector<bool>{true, false}));
    EXPECT_FALSE(button.Down());
}

} // namespace
