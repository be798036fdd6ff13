/*
 * Holds the base page's construction and a function-local registry of page factories. RegisterPage
 * adds or replaces an entry by sheet name, ClearPageRegistrations empties it, and RegisteredPages
 * hands out a copy ordered by tab place.
 */
#include "app/Page.h"

#include "app/CheckButton.h"

#include <QAbstractButton>

#include <algorithm>

#include "app/PageRegistry.h"

TPage::TPage(TMainForm& main, const QString& sheetName, const QString& title) : main_(main), title_(title) {
    setObjectName(sheetName);
}

void TPage::StopLoops() {
    SetButtonDown(LoopButton(), false);
}

namespace {
std::vector<PageRegistration>& registry() {
    static std::vector<PageRegistration> r;
    return r;
}
} // namespace

void RegisterPage(const QString& sheetName, PageTab tab, PageFactory factory) {
    // A repeated sheet name keeps the slot of its first registration, so ties on place still
    // follow first-registration order.
    for (auto& entry : registry())
        if (entry.sheetName == sheetName) {
            entry.tab = tab;
            entry.factory = std::move(factory);
            return;
        }
    registry().push_back({sheetName, tab, std::move(factory)});
}

void ClearPageRegistrations() {
    registry().clear();
}

std::vector<PageRegistration> RegisteredPages() {
    std::vector<PageRegistration> pages = registry();
    std::stable_sort(pages.begin(), pages.end(), [](const PageRegistration& a, const PageRegistration& b) {
        return a.tab.place < b.tab.place;
    });
    return pages;
}
