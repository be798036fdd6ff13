#include "app/CheckButton.h"

#include <QSignalBlocker>

CheckToolButton::CheckToolButton(QWidget* parent) : QToolButton(parent) {
    setCheckable(true);
    // A click (mouse, keyboard, the accessibility "press") turns the state
    // in nextCheckState and then emits clicked: the Click comes from clicked,
    // once, after the button has redrawn itself.
    connect(this, &QAbstractButton::clicked, this, &CheckToolButton::Click);
    // A change of state outside a click (the accessibility "toggle", which
    // sets the state without clicking) is the user's too, unless it is the
    // program's own SetDown.
    connect(this, &QAbstractButton::toggled, this, [this] {
        if (clicking_ == 0 && settingDown_ == 0) emit Click();
    });
}

void CheckToolButton::SetDown(bool down) {
    ++settingDown_;
    setChecked(down);
    --settingDown_;
}

void CheckToolButton::nextCheckState() {
    ++clicking_;
    QToolButton::nextCheckState();
    --clicking_;
}

void SetButtonDown(QAbstractButton* button, bool down) {
    if (!button) return;
    if (auto* check = qobject_cast<CheckToolButton*>(button)) {
        check->SetDown(down);
        return;
    }
    QSignalBlocker block(button);
    button->setChecked(down);
}
