// Whether every control of a window can be seen at the size the window has:
// the engineer cannot edit, or even notice, a limit whose row lies below the
// window's edge or a field hidden under a neighbouring panel.
//
// A control here is a visible child that takes input or shows a value:
// buttons, edits, spin and combo boxes, sliders, item views, text views,
// labels and progress bars (the inner parts of composite controls, such as a
// spin box's edit or a view's scroll bars, belong to their owner). For each
// one, its whole rectangle must lie inside every widget it sits in, up to the
// window's client area, and no sibling stacked above it (at any level) may
// overlap it. A QScrollArea is the one place where a control may lie beyond
// what is shown: it is in sight when it lies inside the area's scrolled
// widget, which the user brings to it by scrolling.
//
// Cells count as controls too. A grid (QTableView) shows every row and every
// column inside its viewport as it stands; a list (QTreeView) shows every
// column inside its viewport and reaches its rows by scrolling, since the
// records it lists grow without bound.
#pragma once

#include <QStringList>

class QWidget;

namespace zebtest {

// Whether w is a control in the sense above.
bool ShowsOrTakesValue(const QWidget* w);

// One line per control of window (at its current size, tab and scroll
// positions) that is not wholly in sight; empty when all are.
QStringList ControlsOutOfSight(QWidget* window);

// The same for every page of every tab widget of window in turn (each shown
// for a moment, the first page shown again afterwards): one line per fault,
// each naming the tab it was found on.
QStringList ControlsOutOfSightOnEveryTab(QWidget* window);

} // namespace zebtest
