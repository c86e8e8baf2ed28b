// The wavelength-cube and line-map dialogs' checks, proposed names and statements,
// without a window.
#include <gtest/gtest.h>

#include <string>

#include "fabryperot/line_maps_ops.h"
#include "fabryperot/wavelength_ops.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Checks the window-free models behind the LAMBDA and MONORV dialogs, from default fields to the
// finished statement. In both, an Execute function takes the fields and returns either a refusal
// with lines of text or a values struct, and a Build function turns those values into the
// statement, so an accepted Execute has to come before Build. The MONORV model can also ask about
// output files that already exist, through a callback passed to Execute.
TEST(LambdaModel, ProposesThePhaseChecksAndBuildsTheStatement) {
    LambdaFields f = LambdaDefaultFields("/obs");
    EXPECT_EQ(f.phaseName, "/obs/Phas_prb.QN2");
    EXPECT_EQ(test::RefusalOf(ExecuteLambda(f)),
              (DialogRefusal{"Input or output data file is not known", "", ""}));
    f.inputName = "/obs/a b.QN3";
    f.outputName = "/obs/B.QN3";
    // A blank inside a name is refused, and the second line shows the name concerned.
    EXPECT_EQ(test::RefusalOf(ExecuteLambda(f)).line2, "/obs/a b.QN3");
    f.inputName = "/obs/A.QN3";
    const auto outcome = ExecuteLambda(f);
    ASSERT_TRUE(std::holds_alternative<LambdaValues>(outcome));
    EXPECT_EQ(BuildLambdaMacro(std::get<LambdaValues>(outcome)),
              "LAMBDA fin=/obs/A.QN3 ph_prb=/obs/Phas_prb.QN2 fout=/obs/B.QN3 ;");

    EXPECT_FALSE(CheckLambdaOutput("/obs/B.QN3"));
    // The extension is compared with its case, so .qn3 is refused just as .QN2 or no extension is.
    for (const char* refused : {"/obs/B.qn3", "/obs/B.QN2", "/obs/B"})
        EXPECT_EQ(CheckLambdaOutput(refused),
                  (DialogRefusal{"The data output file must have .QN3 extension", refused, ""}));
}

TEST(MonoRVModel, FreshDialogGivesTheDefaultStatement) {
    MonoRVFields f = MonoRVDefaultFields("/w", "");
    f.inputName = "/w/C.QN3";
    const auto outcome = ExecuteMonoRV(f, {});
    ASSERT_TRUE(std::holds_alternative<MonoRVValues>(outcome));
    EXPECT_EQ(BuildMonoRVMacro(std::get<MonoRVValues>(outcome)),
              "MONORV fin=/w/C.QN3 fmono=/w/Mono_.QN2 fcont=/w/Cont_.QN2 frv=/w/RV_.QN2 "
              "fwidths=/w/Width_.QN2 mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=2 ;");
}

TEST(MonoRVModel, SuffixRenamesTheOutputsAndEditsFallBack) {
    MonoRVFields f = MonoRVDefaultFields("/w", "");
    f.suffix = "n1";
    // The suffix reaches the four names when the defaults are set again; changing the field alone
    // leaves them as they were.
    SetMonoRVDefaultNames(f, "/w");
    EXPECT_EQ(f.outputs, (std::array<std::string, 4>{"/w/Mono_n1.QN2", "/w/Cont_n1.QN2", "/w/RV_n1.QN2",
                                                     "/w/Width_n1.QN2"}));
    f.inputName = "/w/C.QN3";
    f.emissionIndex = 1;
    f.slopeChange = false;
    // Unreadable edits do not refuse the dialog but fall back: 25 for editMono, 2 for editSlope,
    // 10 for editCont. The slope value is filled in even though the statement for algorithm 2
    // leaves chg_chnls out.
    f.editMono = "";
    f.editSlope = "x";
    f.editCont = "none";
    f.modeCont = kContinuumPercent;
    auto v = std::get<MonoRVValues>(ExecuteMonoRV(f, {}));
    EXPECT_EQ(v.chgChnls, 2);
    EXPECT_EQ(BuildMonoRVMacro(v),
              "MONORV fin=/w/C.QN3 fmono=/w/Mono_n1.QN2 fcont=/w/Cont_n1.QN2 frv=/w/RV_n1.QN2 "
              "fwidths=/w/Width_n1.QN2 mode_emiss=1 algorithm=2 pc_mono=25 mode_cont=1 pc_cont=10 ;");
    f.editMono = "40";
    // The lowest mode gives mode_cont=3 with no pc_cont after it, unlike the percent mode above.
    f.modeCont = kContinuumLowest;
    v = std::get<MonoRVValues>(ExecuteMonoRV(f, {}));
    EXPECT_EQ(v.pcMono, 40);
    EXPECT_NE(BuildMonoRVMacro(v).find(" algorithm=2 pc_mono=40 mode_cont=3 ;"), std::string::npos);
}

TEST(MonoRVModel, RefusesAndAsksAboutExistingOutputs) {
    test::TempDir dir;
    const std::string wd = dir.path().string();
    MonoRVFields f = MonoRVDefaultFields(wd, "");
    EXPECT_EQ(test::RefusalOf(ExecuteMonoRV(f, {})).line1, "Input or output data file is not known");
    f.inputName = wd + "/C.QN3";
    f.outputs[kWidthMap] = wd + "/W idth.QN2";
    EXPECT_EQ(test::RefusalOf(ExecuteMonoRV(f, {})).line2, wd + "/W idth.QN2");
    // Puts back a width name without the blank, or the refusal just tested would hide the question
    // that comes next.
    SetMonoRVDefaultNames(f, wd);

    test::WriteAll(f.outputs[kVelocityMap], "old");
    std::array<std::string, 4> asked;
    // Returning true asks to choose other names, which ends Execute in a refusal without text;
    // returning false, as further down, accepts the names as they are.
    const auto reselect = [&asked](const std::array<std::string, 4>& lines) {
        asked = lines;
        return true;
    };
    EXPECT_EQ(test::RefusalOf(ExecuteMonoRV(f, reselect)), SilentRefusal());
    // The callback gets one slot per output, in the order of the outputs array, and a slot is
    // empty when its file does not exist.
    EXPECT_EQ(asked, (std::array<std::string, 4>{"", "", ShownPath(f.outputs[kVelocityMap]), ""}));
    EXPECT_TRUE(std::holds_alternative<MonoRVValues>(
        ExecuteMonoRV(f, [](const std::array<std::string, 4>&) { return false; })));

    EXPECT_FALSE(CheckMonoRVOutput("/w/RV.QN2"));
    EXPECT_EQ(CheckMonoRVOutput("/w/RV.qn2"),
              (DialogRefusal{"The data output file must have .QN2 extension", "/w/RV.qn2", ""}));
}

}  // namespace
}  // namespace qnw
