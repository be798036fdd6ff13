// The one home of the tests' Qt start-up, waiting and acting: an offscreen
// QApplication shared by every test of a test program, with the program's Qt
// hooks installed (live waits, event dispatch, port monitor feed); a wait
// that dispatches events until a condition holds; and steps run while a
// handler's own modal or nested loop runs.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>

class QApplication;
class QObject;

// Creates the application (the program's own ZebApplication) on first use (offscreen unless QT_QPA_PLATFORM
// is set), installs the Qt hooks and keeps number formatting in the "C" locale.
QApplication& ensureQtApp();

// Dispatches events until pred() holds or the deadline passes; pred()'s last
// value.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Runs step every few milliseconds (on a timer owned by owner) while a
// handler's own loop runs (a modal box, a nested wait); step returns false
// when it is done.
void driveModalLoop(QObject* owner, std::function<bool()> step);
