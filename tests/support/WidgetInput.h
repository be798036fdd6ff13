// Input on real widgets as a user gives it: a slider's handle dragged by its
// grip, an action carried out by an assistive tool (a screen reader) through
// the accessibility interface.
#pragma once

class QSlider;
class QString;
class QWidget;

namespace zebtest {

// Presses the left button on the slider's handle, moves dx pixels along it
// and releases. False when the handle is not where the mouse can take it.
bool DragSliderHandle(QSlider* slider, int dx);

// Carries out a named accessibility action (QAccessibleActionInterface::
// toggleAction(), pressAction(), ...) on the widget, as an assistive tool
// does. False when the widget offers no actions.
bool AccessibleAction(QWidget* widget, const QString& action);
// The "toggle" action, which a check-style button offers.
bool AccessibleToggle(QWidget* widget);

} // namespace zebtest
