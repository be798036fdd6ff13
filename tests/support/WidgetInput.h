// Input on real widgets as a user gives it: a slider's handle dragged by its
// grip, the mouse on a string grid's cells and title bars, an action carried
// out by an assistive tool (a screen reader) through the accessibility
// interface.
#pragma once

#include <QEvent>
#include <QPoint>

class QSlider;
class QString;
class QWidget;
class TStringGrid;

namespace zebtest {

// Presses the left button on the slider's handle, moves dx pixels along it
// and releases. False when the handle is not where the mouse can take it.
bool DragSliderHandle(QSlider* slider, int dx);

// A mouse event at a point of the grid's own coordinates, sent to the part
// under it (the cells, the column titles or the row titles) as the window
// system would.
void GridMouse(TStringGrid* grid, QEvent::Type type, Qt::MouseButton button, QPoint at);
// A right-button click on cell (c, r) (title row or column included); the
// popup it opens is closed again, and its items are then triggered as after
// a choice.
void RightClickCell(TStringGrid* grid, int c, int r);

// Carries out a named accessibility action (QAccessibleActionInterface::
// toggleAction(), pressAction(), ...) on the widget, as an assistive tool
// does. False when the widget offers no actions.
bool AccessibleAction(QWidget* widget, const QString& action);
// The "toggle" action, which a check-style button offers.
bool AccessibleToggle(QWidget* widget);

} // namespace zebtest
