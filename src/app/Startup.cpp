#include "app/Startup.h"

#include "app/DllTAbout.h"
#include "app/DllTerminal.h"
#include "app/DllTestMain.h"
#include "app/PortSet.h"
#include "app/QtDialogs.h"
#include "comm/Commview1.h"
#include "comm/QtHooks.h"
#include "platform/ui_hooks.h"
#include "platform/win.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
#include <csignal>
#include <exception>
#include <utility>
#include <vector>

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

QTranslator* InstallQtTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

namespace {

struct StartupForm {
    std::function<void()> create, destroy;
};

std::vector<StartupForm>& startupForms() {
    static std::vector<StartupForm> forms;
    return forms;
}

} // namespace

void RegisterStartupForm(std::function<void()> create, std::function<void()> destroy) {
    startupForms().push_back({std::move(create), std::move(destroy)});
}

void ClearStartupForms() {
    startupForms().clear();
}

void CreateForms() {
    new TMainForm; // sets MainForm
    About = new TAbout;
    PortCfgForm = new TPortCfgForm(*MainForm->CommPortBox, *MainForm->CurrCfg, MainForm);
    TerminalForm();
    // The parameter, history and equipment windows are created here in their
    // order as they come to exist.
    for (const auto& f : startupForms())
        if (f.create) f.create();
    CommView = new TCommView;
    // Reading the traffic or the about box changes nothing an operation does.
    ActsDuringOperation(CommView);
    ActsDuringOperation(About);
}

void DestroyForms() {
    delete CommView;
    CommView = nullptr;
    for (auto f = startupForms().rbegin(); f != startupForms().rend(); ++f)
        if (f->destroy) f->destroy();
    delete Terminal; // its reader was stopped when the main window closed
    delete About;
    About = nullptr;
    delete MainForm; // the settings dialog goes with it
}

void QuitWithMainForm(QApplication& app, TMainForm& form) {
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(&form, &TMainForm::Closed, &app, [] { QCoreApplication::quit(); });
}

int WinMain(int argc, char** argv, const std::function<void()>& beforeForms) {
    ZebApplication app(argc, argv);
    // Qt sets the C locale from the environment: frames and files need the
    // "." decimal point whatever the user's language.
    std::setlocale(LC_NUMERIC, "C");
    // A file-size limit (ulimit -f) makes a write that passes it fail with
    // EFBIG, which the save reports, instead of ending the tool.
    std::signal(SIGXFSZ, SIG_IGN);
    // A converter that goes away must not take the tool with it: a write on
    // its socket fails and the link is reported lost.
    win::IgnoreBrokenPipe();
    InstallQtTranslations(app);
    QtDialogService dialogs;
    ui::setDialogService(&dialogs);
    InstallQtHooks();
    if (beforeForms) beforeForms();
    CreateForms();
    QuitWithMainForm(app, *MainForm);
    MainForm->show();
    MainForm->FormShow();
    app.exec();
    DestroyForms();
    ui::resetHooks();
    ui::setDialogService(nullptr);
    return 0;
}
