#include "app/Startup.h"
#include "pages/GUXPage.h"

int main(int argc, char** argv) {
    RegisterGUXPage();
    return WinMain(argc, argv);
}
