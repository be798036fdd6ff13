// The registered pages, in the order of their tabs (for the main window).
#pragma once

#include "app/Page.h"

#include <vector>

struct PageRegistration {
    QString sheetName;
    PageTab tab;
    PageFactory factory;
};

std::vector<PageRegistration> RegisteredPages();
