#include "app/Startup.h"
#include "drivertest/DllTestPage.h"
#include "pages/GUXPage.h"
#include "pages/QDL2Page.h"
#include "pages/VOT1CfgForm.h"
#include "pages/VOT1Page.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    RegisterDllTestPage();
    RegisterGUXPage();
    RegisterQDL2Page();
    RegisterVOT1Page();
    RegisterVOT1CfgForms();
    return WinMain(argc, argv, [] {
        // The first argument is a driver library to show and test.
        const QStringList args = QCoreApplication::arguments();
        if (args.size() > 1) SetDllCommandLinePath(args.at(1));
    });
}
