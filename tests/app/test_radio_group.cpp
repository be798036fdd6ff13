// The radio group adapter: its handler runs exactly when the item index
// changes, whether the user or the program changes it.
#include "app/RadioGroup.h"

#include "support/QtApp.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

void click(QWidget* w) {
    const QPointF at(5, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

TEST(RadioGroup, HandlerRunsOnlyWhenTheIndexChanges) {
    ensureQtApp();
    TRadioGroup group("板类型");
    group.setObjectName("WEFBoardType");
    group.SetItems({"CPUA", "AI", "DI", "DO"});
    group.SetColumns(2);
    group.show();
    std::vector<int> seen;
    QObject::connect(&group, &TRadioGroup::Click, [&] { seen.push_back(group.ItemIndex()); });
    EXPECT_EQ(group.ItemIndex(), -1);
    ASSERT_NE(group.findChild<QRadioButton*>("WEFBoardType_3"), nullptr);

    group.SetItemIndex(1);  // program, changed: runs
    group.SetItemIndex(1);  // program, same: nothing
    click(group.Button(1)); // user, same item: nothing
    click(group.Button(2)); // user, changed: runs once
    group.SetItemIndex(9);  // outside: -1
    group.SetItemIndex(-1); // same: nothing
    click(group.Button(0)); // user
    EXPECT_EQ(seen, (std::vector<int>{1, 2, -1, 0}));
    EXPECT_TRUE(group.Button(0)->isChecked());

    // Nothing checked after -1, and new items start with none.
    group.SetItemIndex(-1);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(group.Button(i)->isChecked());
    group.SetItems({"a", "b"});
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_EQ(seen.size(), 5u) << "new items run nothing";
}

} // namespace
