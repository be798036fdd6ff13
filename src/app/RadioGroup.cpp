/*
 * Builds a titled box of exclusive radio buttons from a string list and tracks the chosen index,
 * emitting Click only when that index changes. setting_ counts nested calls of the program's own;
 * while it is above zero, buttonToggled ignores the toggles Qt sends, so SetItemIndex emits Click
 * itself exactly once. SetItems and SetColumns rebuild every button.
 */
#include "app/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include <algorithm>

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    layout_ = new QGridLayout(this);
    connect(group_, &QButtonGroup::idToggled, this, &TRadioGroup::buttonToggled);
}

void TRadioGroup::rebuild() {
    ++setting_;
    for (QAbstractButton* b : group_->buttons()) {
        group_->removeButton(b);
        delete b;
    }
    // The row count is the item count divided by the columns, rounded up, and at least 1. For
    // example, 8 items in 2 columns give 4 rows, so item 5 lands in row 1, column 1.
    const int rows = std::max(1, (static_cast<int>(items_.size()) + columns_ - 1) / columns_);
    for (int i = 0; i < items_.size(); ++i) {
        auto* b = new QRadioButton(items_[i], this);
        if (!objectName().isEmpty()) b->setObjectName(objectName() + "_" + QString::number(i));
        group_->addButton(b, i);
        // Filled column by column, as the form library lays out its items.
        layout_->addWidget(b, i % rows, i / rows);
    }
    // New buttons start unchecked, so the index is -1, with no Click.
    index_ = -1;
    --setting_;
}

void TRadioGroup::SetItems(const QStringList& items) {
    items_ = items;
    rebuild();
}

void TRadioGroup::SetColumns(int columns) {
    columns_ = std::max(1, columns);
    // The old index survives the rebuild only while it still names an item.
    const int keep = index_;
    rebuild();
    ++setting_;
    if (QRadioButton* b = Button(keep)) b->setChecked(true);
    index_ = Button(keep) ? keep : -1;
    --setting_;
}

QRadioButton* TRadioGroup::Button(int i) const {
    return qobject_cast<QRadioButton*>(group_->button(i));
}

void TRadioGroup::SetItemIndex(int index) {
    if (!Button(index)) index = -1;
    if (index == index_) return;
    ++setting_;
    if (index < 0) {
        // An exclusive group never unchecks its last button by itself.
        group_->setExclusive(false);
        for (QAbstractButton* b : group_->buttons())
            b->setChecked(false);
        group_->setExclusive(true);
    } else {
        Button(index)->setChecked(true);
    }
    --setting_;
    index_ = index;
    emit Click();
}

void TRadioGroup::buttonToggled(int id, bool checked) {
    // Each change fires once for the button going off and once for the one coming on; only the
    // latter counts.
    if (setting_ || !checked || id == index_) return;
    index_ = id;
    emit Click();
}
