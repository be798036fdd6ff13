// The pages' tool-bar buttons and their hints. A hint is written
// "short|long": the short part is the tool tip, the long one goes to the
// status line; a hint without "|" serves as both.
#pragma once

#include <QString>

class QAbstractButton;
class QToolBar;
class QToolButton;

// Gives b its tool tip and status-line text from hint ("short|long").
void SetButtonHint(QAbstractButton* b, const QString& hint);

// A text-only tool button with its object name, caption and hint, added to
// bar. check: a CheckToolButton (app/CheckButton.h).
QToolButton* AddToolButton(QToolBar* bar, const char* name, const char* caption, const char* hint,
                           bool check = false);
