#include "app/Startup.h"

#include "app/DllTAbout.h"
#include "app/DllTestMain.h"
#include "app/QtDialogs.h"
#include "comm/Commview1.h"
#include "comm/QtHooks.h"
#include "platform/ui_hooks.h"

#include <clocale>
#include <exception>

ZebApplication::ZebApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ZebApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ui::dialogs().messageBox(e.what(), "Zeb2000", ui::MB_OK | ui::MB_ICONERROR);
    } catch (...) {
        ui::dialogs().messageBox("Unknown exception", "Zeb2000", ui::MB_OK | ui::MB_ICONERROR);
    }
    return false;
}

void CreateForms() {
    new TMainForm; // sets MainForm
    About = new TAbout;
    // The serial settings, terminal, parameter, history and equipment windows
    // are created here in their order as they come to exist.
    CommView = new TCommView;
}

void DestroyForms() {
    delete CommView;
    CommView = nullptr;
    delete About;
    About = nullptr;
    delete MainForm;
}

int WinMain(int argc, char** argv, const std::function<void()>& beforeForms) {
    ZebApplication app(argc, argv);
    // Qt sets the C locale from the environment: frames and files need the
    // "." decimal point whatever the user's language.
    std::setlocale(LC_NUMERIC, "C");
    QtDialogService dialogs;
    ui::setDialogService(&dialogs);
    InstallQtHooks();
    if (beforeForms) beforeForms();
    CreateForms();
    MainForm->show();
    MainForm->FormShow();
    app.exec();
    DestroyForms();
    ui::resetHooks();
    ui::setDialogService(nullptr);
    return 0;
}
