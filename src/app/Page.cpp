#include "app/Page.h"

#include "app/CheckButton.h"

#include <QAbstractButton>

#include <map>
#include <mutex>

#include "app/PageRegistry.h"

TPage::TPage(TMainForm& main, const QString& sheetName, const QString& title) : main_(main), title_(title) {
    setObjectName(sheetName);
}

void TPage::StopLoops() {
    SetButtonDown(LoopButton(), false);
}

namespace {
std::vector<std::pair<QString, PageFactory>>& registry() {
    static std::vector<std::pair<QString, PageFactory>> r;
    return r;
}
} // namespace

void RegisterPage(const QString& sheetName, PageFactory factory) {
    for (auto& entry : registry())
        if (entry.first == sheetName) {
            entry.second = std::move(factory);
            return;
        }
    registry().emplace_back(sheetName, std::move(factory));
}

void ClearPageRegistrations() {
    registry().clear();
}

const std::vector<std::pair<QString, PageFactory>>& RegisteredPages() {
    return registry();
}
