#include "app/Startup.h"

#include "app/DllTAbout.h"
#include "app/DllTerminal.h"
#include "app/DllTestMain.h"
#include "app/PortSet.h"
#include "app/QtDialogs.h"
#include "comm/Commview1.h"
#include "comm/QtHooks.h"
#include "platform/ui_hooks.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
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

std::vector<std::pair<std::function<void()>, std::function<void()>>>& toolForms() {
    static std::vector<std::pair<std::function<void()>, std::function<void()>>> forms;
    return forms;
}

} // namespace

void RegisterToolForms(std::function<void()> create, std::function<void()> destroy) {
    toolForms().emplace_back(std::move(create), std::move(destroy));
}

void ClearToolFormRegistrations() {
    toolForms().clear();
}

void CreateForms() {
    new TMainForm; // sets MainForm
    About = new TAbout;
    PortCfgForm = new TPortCfgForm(*MainForm->CommPortBox, *MainForm->CurrCfg, MainForm);
    TerminalForm();
    // The parameter windows; the history and equipment windows are created
    // here in their order as they come to exist.
    for (const auto& form : toolForms())
        if (form.first) form.first();
    CommView = new TCommView;
}

void DestroyForms() {
    delete CommView;
    CommView = nullptr;
    for (auto it = toolForms().rbegin(); it != toolForms().rend(); ++it)
        if (it->second) it->second();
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
