#include "AllPages.h"
#include "app/Startup.h"
#include "drivertest/DllTestPage.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    RegisterAllPages();
    return WinMain(argc, argv, [] {
        // The first argument is a driver library to show and test.
        const QStringList args = QCoreApplication::arguments();
        if (args.size() > 1) SetDllCommandLinePath(args.at(1));
    });
}
