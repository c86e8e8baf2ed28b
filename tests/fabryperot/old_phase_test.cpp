// OLDPHASE: the values of the old format, the dialog model and statement, and the body on
// a small image read back through the data-file library.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/data_file_format.h"
#include "common/error_box.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "fabryperot/old_phase_ops.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

// Checks the conversion to the old phase format from the single value up to the running task.
// OldPhaseValue folds a phase into a scan of lz channels and multiplies it by 100; ExecuteOldPhase
// turns two file names into a refusal or into values, and BuildOldPhaseMacro turns those values
// into the OLDPHASE statement. The task tests run such a statement on a 3 by 2 image and read the
// output back. Several pixels there repeat phases of the value table, so both levels have to agree
// on folding and nulls.
TEST(OldPhaseValue, FoldsIntoOneScanInHundredths) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float phase;
        int lz;
        float expected;
    };
    // Whole scans are added or removed first: -0.25 + 24 = 23.75 gives 2375, and -48.75 + 72 =
    // 23.25 gives 2325. Null and -3.2e38 come back unchanged, while NaN, the infinities and a scan
    // of 0 channels give null.
    const Case cases[] = {
        {-0.25f, 24, 2375.0f}, {24.0f, 24, 0.0f},      {48.5f, 24, 50.0f},   {0.0f, 24, 0.0f},
        {23.5f, 24, 2350.0f},  {-24.0f, 24, 0.0f},     {-48.75f, 24, 2325.0f},
        {kNullValue, 24, kNullValue},                   {-3.2e38f, 24, -3.2e38f},
        {NAN, 24, kNullValue}, {inf, 24, kNullValue},  {-inf, 24, kNullValue},
        {5.0f, 0, kNullValue},
        // Within a hundredth's rounding of the scan's end: the scan's start, never 2400.
        {23.999999f, 24, 0.0f}, {-0.000001f, 24, 0.0f}, {23.994f, 24, 2399.4f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(OldPhaseValue(c.phase, c.lz), c.expected) << c.phase << " lz " << c.lz;
    // Far-off phases end at once, inside the scan.
    for (float far : {1e30f, -1e30f, 3.0e38f, -2.9e38f}) {
        // Floats near 1e30 lie about 7.6e22 apart, so subtracting 24 changes nothing and a fold by
        // repeated steps would never finish. Only the range is checked.
        const float v = OldPhaseValue(far, 24);
        EXPECT_GE(v, 0.0f) << far;
        EXPECT_LT(v, 2400.0f) << far;
    }
}

TEST(OldPhaseModel, DefaultsRefusalsAndStatement) {
    const OldPhaseFields defaults = OldPhaseDefaultFields("/obs");
    EXPECT_EQ(defaults.inputName, "/obs/Phas_prb.QN2");
    EXPECT_EQ(defaults.outputName, "/obs/Phas_org.NQ2");

    struct Case {
        OldPhaseFields fields;
        DialogRefusal refusal;
    };
    // The third row has blanks in both names and reports the input's, which fixes the order of the
    // checks.
    const Case cases[] = {
        {{"", "/obs/o.NQ2"}, {"Input or output data file is not known", "", ""}},
        {{"/obs/p.QN2", ""}, {"Input or output data file is not known", "", ""}},
        {{"/obs/a b.QN2", "/obs/c d.NQ2"}, {kBlanksInNameText, "/obs/a b.QN2", ""}},
        {{"/obs/p.QN2", "/obs/c d.NQ2"}, {kBlanksInNameText, "/obs/c d.NQ2", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(test::RefusalOf(ExecuteOldPhase(c.fields)), c.refusal);

    const auto outcome = ExecuteOldPhase(defaults);
    ASSERT_TRUE(std::holds_alternative<OldPhaseValues>(outcome));
    EXPECT_EQ(BuildOldPhaseMacro(std::get<OldPhaseValues>(outcome)),
              "OLDPHASE fin=/obs/Phas_prb.QN2 fout=/obs/Phas_org.NQ2 ;");

    // The output's extension, case ignored.
    EXPECT_FALSE(CheckOldPhaseOutput("/obs/old.nq2"));
    // An empty MaybeRefusal means accepted, so EXPECT_FALSE is the passing case here.
    EXPECT_FALSE(CheckOldPhaseOutput("/obs/old.NQ2"));
    const MaybeRefusal refused = CheckOldPhaseOutput("/obs/old.QN2");
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, (DialogRefusal{"The old phase output file must have .NQ2 extension", "/obs/old.QN2", ""}));
}

class OldPhaseTask : public test::TaskTest {
protected:
    OldPhaseTask() : TaskTest(3, 2, 24, {{"OLDPHASE", RunOldPhase}}) {}
};

TEST_F(OldPhaseTask, WritesTheOldFormatImageAndItsCompanion) {
    // The statement names no scan length; the expected values rest on the 24 channels given to the
    // fixture.
    WriteImage(F("prb.QN2"), {-0.25f, 24.0f, 48.5f, kNullValue, 1.0e30f, 7.126f});
    ASSERT_EQ(Run("OLDPHASE fin=" + F("prb.QN2") + " fout=" + F("old.NQ2") + " ;"), 0)
        << Errors().ErrorMessage;
    const std::vector<float> values = ReadImage(F("old.NQ2"));
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[0], 2375.0f);
    EXPECT_EQ(values[1], 0.0f);
    EXPECT_EQ(values[2], 50.0f);
    EXPECT_TRUE(IsNull(values[3]));
    EXPECT_GE(values[4], 0.0f);
    EXPECT_LT(values[4], 2400.0f);
    // 7.126 gives 712.6 hundredths and is stored as 713: the task rounds to whole numbers, while
    // OldPhaseValue keeps the fraction, as in 2399.4.
    EXPECT_EQ(values[5], 713.0f);
    EXPECT_TRUE(FileExists(CompanionFileName(F("old.NQ2"), 2)));
    EXPECT_EQ(Info(), "=> Phase translation <=\n"
                      "-> 2D input DADEVu phase file : " + F("prb.QN2") + "\n"
                      "-> 2D output QUIRN phase file : " + F("old.NQ2") + "\n");
    EXPECT_NE(Book().find("Correct end"), std::string::npos);
}

TEST_F(OldPhaseTask, MissingInputFailsWithItsLines) {
    ExpectFailure("OLDPHASE fin=" + F("none.QN2") + " fout=" + F("old.NQ2") + " ;",
                  {"Error opening the input data file", F("none.QN2"),
                   "Is the directory name or file name correct or file already open ?"});
    // A run that cannot open its input must leave no output behind.
    EXPECT_FALSE(FileExists(F("old.NQ2")));
}

}  // namespace
}  // namespace qnw
