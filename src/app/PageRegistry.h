// The registered page factories, in registration order (for the main window).
#pragma once

#include "app/Page.h"

#include <utility>
#include <vector>

const std::vector<std::pair<QString, PageFactory>>& RegisteredPages();
