// PENDING: replaced once the curve window and the board file reader land.
#include "pages/WEFPage.h"
void TWEFPage::WEFHisDataClick() {}
void TWEFPage::WEFSaveConfigClick() {}
void TWEFPage::WEFLoadConfigClick() {}
