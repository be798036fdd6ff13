// Qt-backed user-interface hooks: event dispatch and live waits on the
// user-interface thread, plain sleeps on workers, and the port monitor feed.
#pragma once

// Installs the hooks into ui::hooks(). Needs a QCoreApplication.
void InstallQtHooks();

// True on the thread that runs the application's event loop.
bool IsUiThread();

// Keeps dispatching events for ms milliseconds (an event loop with a timer);
// off the user-interface thread, or without an application, a plain sleep.
void QtDelayWithMessages(unsigned ms);

// Waits until bytes are waiting on the descriptor fd or ms have passed (true:
// bytes). On the user-interface thread a nested event loop watches fd with a
// socket notifier, so the window stays live; on a worker, poll().
bool QtWaitForInput(int fd, unsigned ms);
