// Input on real widgets as a user gives it: a slider's handle dragged by its
// grip, the mouse on a string grid's cells and title bars, an action carried
// out by an assistive tool (a screen reader) through the accessibility
// interface.
#pragma once

#include <QEvent>
#include <QPoint>
#include <QTimer>

class QComboBox;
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

// A left click (press and release) at a point of the widget's own
// coordinates, through the window system: it goes to whatever lies under
// the pointer there, and the focus follows the click.
void Click(QWidget* w, QPoint at);
// A key pressed and released on the widget, as the window system delivers it.
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
// Notches of the wheel (down when negative) at a point of the widget.
void Wheel(QWidget* w, QPoint at, int notches);
// A left click on cell (c, r), delivered to whatever lies over it.
void ClickCell(TStringGrid* grid, int c, int r);
// A double click on cell (c, r): each press goes to whatever lies over the
// cell at that moment, as the first click may have put an editor there.
void DoubleClickCell(TStringGrid* grid, int c, int r);
// Types text into data cell (c, r) key by key as the user does (the first
// character opens the cell's text editor, the rest go into it), then Enter.
// The grid's window is made active and the grid takes the focus first; the
// grid must be in view. False when no text editor opened.
bool TypeIntoCell(TStringGrid* grid, int c, int r, const QString& text);
// The drop-down's arrow and its text part, in its own coordinates.
QPoint ComboArrow(QComboBox* box);
QPoint ComboText(QComboBox* box);
// A click on entry index of the drop-down's open list (false when the list
// is not open or the entry not in view).
bool ClickListEntry(QComboBox* box, int index);

// Carries out a named accessibility action (QAccessibleActionInterface::
// toggleAction(), pressAction(), ...) on the widget, as an assistive tool
// does. False when the widget offers no actions.
bool AccessibleAction(QWidget* widget, const QString& action);
// The "toggle" action, which a check-style button offers.
bool AccessibleToggle(QWidget* widget);

// Closes whatever window a control opens modally, every 20 ms once started,
// so a walk over a window's controls goes on (each such window's own tests
// drive it). Counts what it closed.
class ModalCloser {
public:
    ModalCloser();
    void start() { timer_.start(); }
    void stop() { timer_.stop(); }
    int closed() const { return closed_; }

private:
    QTimer timer_;
    int closed_ = 0;
};

} // namespace zebtest
