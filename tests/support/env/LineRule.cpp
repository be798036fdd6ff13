// Linked into every test program: the rule that no request takes an answer
// while the line still owes one is checked where every receive path takes its
// answer, on every path a test drives, and each test starts with nothing owed.
#include "comm/LineLedger.h"

#include <gtest/gtest.h>

namespace {

class LineRule : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        CommForgetOwed();
        CommResetLedgerCounts();
        CommSetAnswerWitness(
            [] { ADD_FAILURE() << "a request took an answer while the line still owed an earlier one"; });
    }
    void OnTestEnd(const testing::TestInfo&) override { CommSetAnswerWitness({}); }
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new LineRule);
    return true;
}();

} // namespace
