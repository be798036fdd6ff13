// Every page's buttons take their hints by one rule: "short|long" gives the
// short part as tool tip and the long one to the status line. A page that
// set its hint by hand would show the bar and both parts in its tool tip.
#include "app/ToolButtons.h"
#include "pages/AllPagesFixture.h"
#include "support/QtApp.h"

#include <QAbstractButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct HintCase {
    const char* hint;
    const char* toolTip;
    const char* statusTip;
};

void PrintTo(const HintCase& c, std::ostream* os) {
    *os << c.hint;
}

class ButtonHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(ButtonHint, ShortPartIsTheToolTipLongPartTheStatusLine) {
    ensureQtApp();
    QToolButton b;
    SetButtonHint(&b, QString::fromUtf8(GetParam().hint));
    EXPECT_EQ(b.toolTip().toStdString(), GetParam().toolTip);
    EXPECT_EQ(b.statusTip().toStdString(), GetParam().statusTip);
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonHint,
                         ::testing::Values(HintCase{"读板卡信息|读当前地址下的板卡信息", "读板卡信息",
                                                    "读当前地址下的板卡信息"},
                                           HintCase{"查看历史数据", "查看历史数据", "查看历史数据"},
                                           HintCase{"|只有长说明", "", "只有长说明"},
                                           HintCase{"短|长|还有一段", "短", "长|还有一段"}));

class PageButtonHints : public ::testing::Test, public zebtest::AllPagesWindow {
protected:
    void SetUp() override { open({.show = false}); }
    void TearDown() override { close(); }
};

TEST_F(PageButtonHints, NoButtonOnAnyPageShowsTheHintSeparator) {
    int withHint = 0;
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
        if (b->toolTip().isEmpty() && b->statusTip().isEmpty()) continue;
        ++withHint;
        EXPECT_FALSE(b->toolTip().contains('|'))
            << b->objectName().toStdString() << ": " << b->toolTip().toStdString();
    }
    EXPECT_GT(withHint, 40); // every page's tool bar was searched
}

struct PageButton {
    const char* button;
    const char* toolTip;
    const char* statusTip;
};

void PrintTo(const PageButton& c, std::ostream* os) {
    *os << c.button;
}

class PageButtonHint : public PageButtonHints, public ::testing::WithParamInterface<PageButton> {};

TEST_P(PageButtonHint, SplitsItsTwoPartHint) {
    auto* b = form->findChild<QAbstractButton*>(GetParam().button);
    ASSERT_NE(b, nullptr) << GetParam().button;
    EXPECT_EQ(b->toolTip().toStdString(), GetParam().toolTip);
    EXPECT_EQ(b->statusTip().toStdString(), GetParam().statusTip);
}

// One two-part hint from every page that has them, each page's buttons made
// by its own code.
INSTANTIATE_TEST_SUITE_P(
    EveryPage, PageButtonHint,
    ::testing::Values(PageButton{"WEFBoardInfoBtn", "读板卡信息", "读当前地址下的板卡信息"},
                      PageButton{"DeviceSet", "对VOT-1参数设置", "此操作需将JP1跳线跳至DEBUG位置"},
                      PageButton{"VOT1SetBtn", "对VOT-1参数设置", "此操作需将JP1跳线跳至DEBUG位置"},
                      PageButton{"JOQSearchAddrBtn", "查找JOQ的地址",
                                 "查找JOQ的地址和通讯波特率(点对点通讯)"},
                      PageButton{"ZRUListFileBtn", "列文件", "显示GUX-1上的文件"},
                      PageButton{"KEJ1HisData", "查看历史数据", "查看历史数据"}));

} // namespace
