// A popup menu that remembers which control opened it (VCL PopupComponent),
// so one menu and one set of handlers can serve several grids.
//
// How a page uses it:
//   auto* menu = new TPopupMenu(this);
//   connect(menu, &QMenu::aboutToShow, ...);            // the OnPopup handler
//   grid->SetPopupMenu(menu);                           // opens after a right release
//   ...in an item's handler: auto* grid = qobject_cast<TStringGrid*>(menu->PopupComponent());
//   if (!grid) return;                                  // nobody opened it
//
// PopupComponent() is already set when aboutToShow runs, and stays set after
// the menu closes (an item's handler runs after the close), until the next
// Popup. It becomes null when that control is destroyed.
#pragma once

#include <QMenu>
#include <QPointer>

class TPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TPopupMenu(QWidget* parent = nullptr) : QMenu(parent) {}

    QWidget* PopupComponent() const { return component_; }
    // Records component and opens the menu at globalPos (does not block).
    void Popup(QWidget* component, const QPoint& globalPos) {
        component_ = component;
        popup(globalPos);
    }

private:
    QPointer<QWidget> component_;
};
