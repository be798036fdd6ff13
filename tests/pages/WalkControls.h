// The controls a walk presses, found in the real windows: every button and
// action with a name. Radio buttons choose a value that a command button
// sends; they are pressed through that button.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zebtest {

struct WalkControl {
    std::string where; // the page's or window's name, as the walk knows it
    std::string name;  // the control's objectName
    QPointer<QObject> object;
};

// Each window under the name the walk gives it; a control seen twice is
// listed once.
inline std::vector<WalkControl> ControlsOf(const std::vector<std::pair<std::string, QWidget*>>& windows) {
    std::vector<WalkControl> out;
    std::set<std::string> seen;
    for (const auto& [where, w] : windows) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            if (b->objectName().isEmpty() || qobject_cast<QRadioButton*>(b)) continue;
            if (seen.insert(where + "/" + b->objectName().toStdString()).second)
                out.push_back({where, b->objectName().toStdString(), b});
        }
        for (QAction* a : w->findChildren<QAction*>()) {
            if (a->objectName().isEmpty() || a->isSeparator()) continue;
            if (seen.insert(where + "/" + a->objectName().toStdString()).second)
                out.push_back({where, a->objectName().toStdString(), a});
        }
    }
    return out;
}

// Each window under its own objectName.
inline std::vector<WalkControl> ControlsOf(const std::vector<QWidget*>& windows) {
    std::vector<std::pair<std::string, QWidget*>> named;
    for (QWidget* w : windows)
        named.emplace_back(w->objectName().toStdString(), w);
    return ControlsOf(named);
}

} // namespace zebtest
