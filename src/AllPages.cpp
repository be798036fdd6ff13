/*
 * Calls each page's registration function once, in a fixed order, so that a single call of
 * RegisterAllPages registers every page listed here with the main window.
 */
#include "AllPages.h"

#include "drivertest/DllTestPage.h"
#include "pages/DUVPage.h"
#include "pages/GUXPage.h"
#include "pages/HisData.h"
#include "pages/JOQPage.h"
#include "pages/KEJ1Page.h"
#include "pages/NYBPage.h"
#include "pages/QDL2Page.h"
#include "pages/QDL3Page.h"
#include "pages/SIJ1Page.h"
#include "pages/VOT1CfgForm.h"
#include "pages/VOT1Page.h"
#include "pages/WEFPage.h"

void RegisterAllPages() {
    RegisterDllTestPage();
    RegisterGUXPage();
    RegisterKEJ1Page();
    RegisterQDL3Page();
    RegisterQDL2Page();
    RegisterVOT1Page();
    RegisterSIJ1Page();
    RegisterVOT1CfgForms();
    RegisterHisDataForm();
    RegisterWEFPage();
    RegisterNYBPage();
    RegisterJOQPage();
    RegisterDUVPage();
}
