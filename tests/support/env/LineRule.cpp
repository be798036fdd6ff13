// Linked into every test program: the rule that no request goes out on a line
// left unsettled is checked at the lowest write, on every path a test drives,
// and each test starts with a settled line.
#include "comm/LineSettle.h"
#include "platform/win.h"

#include <gtest/gtest.h>

namespace {

class LineRule : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        CommForgetUnsettled();
        CommResetSettleCounts();
        win::SetLineWriteWitness([] {
            if (CommLineUnsettled())
                ADD_FAILURE() << "a request went out on a line whose last answer failed, before it settled";
        });
    }
    void OnTestEnd(const testing::TestInfo&) override { win::SetLineWriteWitness({}); }
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new LineRule);
    return true;
}();

} // namespace
