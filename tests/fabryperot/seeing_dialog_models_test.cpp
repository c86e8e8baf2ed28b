// The seeing and seeing-merge dialogs' checks and statements, without a window.
#include <gtest/gtest.h>

#include <string>

#include "fabryperot/seeing_ops.h"
#include "tests/support/dialog_outcome.h"

namespace qnw {
namespace {

// Fills the dialogs' field structs by hand and passes them to the Execute functions, which give
// back either a refusal, compared by its first line, or a values struct. That struct goes to the
// matching Build function, whose statement must match to the character. Each test makes its own
// fields, so the tests can run in any order.
TEST(SeeingModel, BoxChoicesStartAt21) {
    EXPECT_EQ(SeeingBoxChoiceText(0), "user value");
    EXPECT_EQ(SeeingBoxChoiceText(kSeeingDefaultBoxChoice), "21x21 pixels");
    EXPECT_EQ(SeeingBoxChoiceText(kSeeingBoxChoiceCount - 1), "201x201 pixels");
    // The edit field's initial text has to agree with the default choice above, 21x21.
    EXPECT_EQ(SeeingFields{}.editBox, "21");
}

TEST(SeeingModel, ChecksInOrderAndBuildsTheStatement) {
    const SeeingFields good{"A", "S", "B", "1", "1", "21"};
    // The third row has both an empty yc and a bad box; the coordinate message wins, so
    // coordinates are checked before the box. -3 is odd, yet gets the even-size message.
    struct Case {
        SeeingFields fields;
        const char* line1;
    } const cases[] = {
        {{"A", "", "B", "1", "1", "21"}, "Input or output data file is not known"},
        {{"A", "S", "B", "x", "1", "21"}, "Illegal (integer) coordinate"},
        {{"A", "S", "B", "1", "", "x"}, "Illegal (integer) coordinate"},
        {{"A", "S", "B", "1", "1", "x"}, "Illegal (integer) box size"},
        {{"A", "S", "B", "1", "1", "6"}, "Box size must be odd integer (Ex: 5, 13) and not even (Ex: 6, 12)"},
        {{"A", "S", "B", "1", "1", "-3"}, "Box size must be odd integer (Ex: 5, 13) and not even (Ex: 6, 12)"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::RefusalOf(ExecuteSeeing(c.fields)).line1, c.line1);
    const auto outcome = ExecuteSeeing(good);
    ASSERT_TRUE(std::holds_alternative<SeeingValues>(outcome));
    EXPECT_EQ(BuildSeeingMacro(std::get<SeeingValues>(outcome)),
              "SEEING fin=A fseeing=S fbmp=B xc=1 yc=1 box=21 ;");
}

TEST(MixSeeingModel, ChecksAndBuildsTheStatement) {
    MixSeeingFields f;
    f.qnsName = 'S';
    f.bitmapName = 'B';
    EXPECT_EQ(test::RefusalOf(ExecuteMixSeeing(f)).line1, "Input or output data file is not known");
    f.inputNames[0] = 'A';
    f.inputNames[2] = 'C';
    f.weights[2] = '3';
    f.weights[6] = "heavy";
    // Slot 7 has no file name, but its weight must still parse; index 6 is reported as #7.
    EXPECT_EQ(test::RefusalOf(ExecuteMixSeeing(f)).line1,
              "Illegal relative weight of the input QNS file #7");
    f.weights[6] = "1.";
    const auto outcome = ExecuteMixSeeing(f);
    ASSERT_TRUE(std::holds_alternative<MixSeeingValues>(outcome));
    // Unnamed slots are left out and the others keep their numbers, so index 2 becomes f3. Weight
    // 1 was never set here: it is the fields' default.
    EXPECT_EQ(BuildMixSeeingMacro(std::get<MixSeeingValues>(outcome)),
              "MIX_SEEING f1=A fact1=1.000000 f3=C fact3=3.000000 fseeing=S fbmp=B ;");
    f.bitmapName.clear();
    EXPECT_EQ(test::RefusalOf(ExecuteMixSeeing(f)).line1, "Input or output data file is not known");
}

}  // namespace
}  // namespace qnw
