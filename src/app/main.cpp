#include "app/DllTestMain.h"
#include "app/QtDialogs.h"
#include "comm/Commview1.h"
#include "comm/QtHooks.h"
#include "pages/GUXPage.h"

#include <QApplication>
#include <clocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QtDialogService dialogs;
    ui::setDialogService(&dialogs);
    InstallQtHooks();
    RegisterGUXPage();
    auto* mainForm = new TMainForm;
    CommView = new TCommView;
    mainForm->show();
    mainForm->FormShow();
    const int rc = app.exec();
    delete CommView;
    delete mainForm;
    ui::setDialogService(nullptr);
    return rc;
}
