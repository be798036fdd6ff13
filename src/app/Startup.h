// The program's start-up: the application object that shows exceptions, the
// forms in their creation order, and the entry point.
#pragma once

#include <functional>

#include <QApplication>

class QTranslator;
class TMainForm;

// An exception that reaches the event loop is shown in a box and the tool
// goes on, as the platform's standard exception display did.
class ZebApplication : public QApplication {
public:
    ZebApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Creates the forms in their order (the main window, then the tool windows,
// which start hidden). Needs the application and its hooks.
void CreateForms();
// Deletes what CreateForms made, tool windows first.
void DestroyForms();

// The tool windows of the pages layer (the parameter windows), which the app
// layer cannot name: create makes them (hidden), destroy deletes them.
// CreateForms runs the creators after the terminal, in registration order;
// DestroyForms runs the destroyers first, in reverse order.
void RegisterToolForms(std::function<void()> create, std::function<void()> destroy);
void ClearToolFormRegistrations();

// Qt's own texts (file dialogs, standard buttons, their questions) in
// Chinese like the rest of the tool, whatever the machine's locale: installs
// Qt's Chinese translation on the application. Returns the installed
// translator (owned by the application), or null when the translation is not
// on the machine; the tool then runs with Qt's English texts.
QTranslator* InstallQtTranslations(QCoreApplication& app);

// Closing the main window ends the application, whatever tool windows are
// still shown; closing a tool window never does (not even while the main
// window sits in the notification area).
void QuitWithMainForm(QApplication& app, TMainForm& form);

// The entry point: application, C number format, dialog service, hooks,
// forms, the main window shown, the event loop. Returns 0.
// beforeForms runs once the application object exists (Qt has taken its own
// options out of the arguments) and before any form is created.
int WinMain(int argc, char** argv, const std::function<void()>& beforeForms = {});
