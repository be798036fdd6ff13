// An offscreen QApplication shared by every test of a test program, with the
// program's Qt hooks installed (live waits, event dispatch, port monitor
// feed).
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>

class QApplication;

// Creates the application (the program's own ZebApplication) on first use (offscreen unless QT_QPA_PLATFORM
// is set), installs the Qt hooks and keeps number formatting in the "C" locale.
QApplication& ensureQtApp();

// Dispatches events until pred() holds or the deadline passes; pred()'s last
// value.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds deadline = std::chrono::seconds(5));
