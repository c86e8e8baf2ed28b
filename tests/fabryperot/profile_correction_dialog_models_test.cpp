// The profile-shift and channel-photometry dialogs' checks and statements, without a window.
#include <gtest/gtest.h>

#include <string>

#include "fabryperot/channel_photometry_ops.h"
#include "fabryperot/velocity_shift_ops.h"
#include "tests/support/dialog_outcome.h"

namespace qnw {
namespace {

// Checks the two dialogs' models by passing field values straight to Execute, which yields either
// a refusal or the values that the Build function turns into a statement. Mask keys are added to
// those values between the two steps, and the output name has a separate check.
TEST(CorrRVModel, ChecksInOrderAndBuildsTheStatement) {
    // The fields follow the order of the statement: fref, fin, fout, then the X and Y positions as
    // text.
    const CorrRVFields good{"V", "A", "B", "1", "1"};
    struct Case {
        CorrRVFields fields;
        DialogRefusal refusal;
    } const cases[] = {
        {{"", "A", "B", "1", "1"}, {"Input or output data file is not known", "", ""}},
        {{"V", "A", "B b", "1", "1"}, {"SPACES are not allowed in file or directory names !", "B b", ""}},
        {{"V", "A", "B", "0", "1"}, {"Invalid \"X\" value", "", ""}},
        {{"V", "A", "B", "41", "1"}, {"Invalid \"X\" value", "", ""}},
        {{"V", "A", "B", "", "1"}, {"Invalid \"X\" value", "", ""}},
        {{"V", "A", "B", "40", "31"}, {"Invalid \"Y\" value", "", ""}},
        {{"V", "A", "B", "40", "0"}, {"Invalid \"Y\" value", "", ""}},
    };
    // 40 and 30 are the largest X and Y accepted, counting from 1, so 0, 41 and 31 are refused.
    // The Y cases use X 40, and reaching the Y message shows that the last column passes.
    for (const Case& c : cases) EXPECT_EQ(test::RefusalOf(ExecuteCorrRV(c.fields, 40, 30)), c.refusal);
    auto outcome = ExecuteCorrRV(good, 40, 30);
    ASSERT_TRUE(std::holds_alternative<CorrRVValues>(outcome));
    CorrRVValues v = std::get<CorrRVValues>(outcome);
    EXPECT_EQ(BuildCorrRVMacro(v), "CORRRV fref=V fin=A fout=B xc=1 yc=1 ;");
    v = std::get<CorrRVValues>(ExecuteCorrRV({"V", "A", "B", "40", "30"}, 40, 30));
    // The keys are inserted as they are, so the text must bring its own leading space. Left empty,
    // it adds nothing before the closing " ;".
    v.maskKeys = " maskc_k1=2 maskc_k2=5";
    EXPECT_EQ(BuildCorrRVMacro(v), "CORRRV fref=V fin=A fout=B xc=40 yc=30 maskc_k1=2 maskc_k2=5 ;");

    EXPECT_FALSE(CheckCorrRVOutput("/w/B.QN3"));
    // The extension is matched by case here, unlike in CheckPhotomOutput below.
    EXPECT_EQ(CheckCorrRVOutput("/w/B.qn3"),
              (DialogRefusal{"The data output file must have a .QN3 extension", "/w/B.qn3", ""}));
}

TEST(PhotomModel, ChecksAndBuildsTheStatement) {
    EXPECT_EQ(test::RefusalOf(ExecutePhotom({"A", "B", ""})).line1, "Input or output data file is not known");
    // The second line of the refusal names the file that contains the space.
    EXPECT_EQ(test::RefusalOf(ExecutePhotom({"A", "B", "X x"})).line2, "X x");
    PhotomValues v = std::get<PhotomValues>(ExecutePhotom({"A", "B", "X"}));
    EXPECT_EQ(BuildPhotomChnlMacro(v), "PHOTOM_CHNL fin=A fout=B fphotom=X ;");
    v.maskKeys = " maski_x1=2";
    EXPECT_EQ(BuildPhotomChnlMacro(v), "PHOTOM_CHNL fin=A fout=B fphotom=X maski_x1=2 ;");

    EXPECT_FALSE(CheckPhotomOutput("/w/B.QN3"));
    EXPECT_FALSE(CheckPhotomOutput("/w/B.qn3"));  // any case
    EXPECT_EQ(CheckPhotomOutput("/w/B.QN2"),
              (DialogRefusal{"The data output file must have a .QN3 extension", "/w/B.QN2", ""}));
}

}  // namespace
}  // namespace qnw
