// An image wider than a float counts exactly: 2^24 + 1 columns.
#include <gtest/gtest.h>

#include "nucleus/statement_parser.h"
#include "nucleus/task_body.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

constexpr int kWide = (1 << 24) + 1;

class WideImage : public test::TaskTest {
protected:
    WideImage() : TaskTest(kWide, 1, 1, {}) {}
};

TEST_F(WideImage, TheDefaultMaskBoxReachesTheLastColumn) {
    // A float slot would hold 2^24 and leave the last column out of every task.
    auto run = env_.Attach(0, "MINMAX fin=w.QN2 ;");
    ASSERT_EQ(ParseTaskStatement(*run), 0);
    TaskBodyRuntime body(*run);
    ASSERT_EQ(body.PrepareMask(), 0);
    EXPECT_EQ(body.Mask().Values().innerX2, kWide);
    EXPECT_EQ(body.Masked(1.0f, kWide - 1, 0, -1), 0);
}

TEST_F(WideImage, AGivenMaskBoxKeepsEveryDigit) {
    // Its float slot holds 2^24: the box would take in the column before it.
    auto run = env_.Attach(0, "MINMAX fin=w.QN2 maski_x1=16777217 ;");
    ASSERT_EQ(ParseTaskStatement(*run), 0);
    TaskBodyRuntime body(*run);
    ASSERT_EQ(body.PrepareMask(), 0);
    EXPECT_EQ(body.Mask().Values().innerX1, kWide);
    EXPECT_EQ(body.Masked(1.0f, kWide - 1, 0, -1), 0);
    EXPECT_EQ(body.Masked(1.0f, kWide - 2, 0, -1), 1);
}

}  // namespace
}  // namespace qnw
