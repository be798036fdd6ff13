// A radio group with an item index (VCL TRadioGroup): a titled box of
// exclusive radio buttons, one per item.
//
// Click runs exactly when ItemIndex changes, however it changes: a click or
// the arrow keys of the user, an assistive tool, or the program's own
// SetItemIndex. Setting the index it already has runs nothing, and clicking
// the item already chosen runs nothing. ItemIndex is -1 when no item is
// chosen (at start, or after SetItemIndex(-1), which unchecks all).
//
// How a page uses it:
//   WEFBoardType = new TRadioGroup("板类型", this);
//   WEFBoardType->setObjectName("WEFBoardType");
//   WEFBoardType->SetItems({"CPUA", "AI", "DI", "DO", "BAT", "VOT", "IO", "E1"});
//   WEFBoardType->SetColumns(2);
//   connect(WEFBoardType, &TRadioGroup::Click, this, &Page::WEFBoardTypeClick);
//   WEFBoardType->SetItemIndex(1);   // runs WEFBoardTypeClick once, when it was not 1
// Each item's button has the objectName "<group name>_<index>" for tests
// (give the group its objectName before SetItems).
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString& caption, QWidget* parent = nullptr);

    // Replaces the items; the index becomes -1 (no Click).
    void SetItems(const QStringList& items);
    QStringList Items() const { return items_; }
    int ItemIndex() const { return index_; }
    // An index outside the items is taken as -1.
    void SetItemIndex(int index);
    void SetColumns(int columns);
    // The button of item i (nullptr outside the items).
    QRadioButton* Button(int i) const;

signals:
    void Click();

private:
    void rebuild();
    void buttonToggled(int id, bool checked);

    QStringList items_;
    int index_ = -1;
    int columns_ = 1;
    int setting_ = 0; // inside SetItems / SetItemIndex
    QButtonGroup* group_ = nullptr;
    QGridLayout* layout_ = nullptr;
};
