// C01's dialog model: what a showing loads, Execute's refusals in their order with what
// the earlier checks stored, the existing-outputs choice, the parameter file, and the
// statement, which the task then runs on generated rings.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/error_box.h"
#include "common/execution_mask.h"
#include "common/parameter_set.h"
#include "fabryperot/phase_dialog_model.h"
#include "fabryperot/phase_ops.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

// Drives the phase dialog's model as plain data: texts in PhaseFields go through ExecutePhase with
// a mask and a callback, and come back as a refusal or as the values that BuildPhaseMacro turns
// into a statement. ExecutePhase also changes the process-wide current parameters and the mask it
// is given, so the tests read both after the call. The fixture sets the parameters first, because
// the default fields are loaded from them. Its callback records what it was shown, and env_ lists
// the parameter file writes. A second fixture runs the built statement as a task on a generated
// cube and compares the images with the known phase.
class PhaseDialogModel : public ::testing::Test {
protected:
    PhaseDialogModel() {
        ModifyCurrentParameters([](ParameterSet& s) {
            s.xc = 256.0f;
            s.yc = 250.5f;
            s.ellipt = 1.0f;
            s.mode_e = 0;
        });
        fields_ = PhaseDefaultFields(CurrentParameters());
        // The default fields have no input name, which ExecutePhase refuses. With one filled in,
        // fields_ is acceptable as it stands and a test alters only what it is about.
        fields_.inputName = env_.dir_.file("cal.QN3");
        ResetMaskSettings(mask_, 512, 512, 24);
    }
    DialogOutcome<PhaseValues> Execute(bool reselect = false) {
        // The callback stands in for the question about existing outputs: true means choose other
        // names, false means overwrite. The counter shows whether it was asked at all.
        return ExecutePhase(fields_, mask_, [this, reselect](const std::array<std::string, 4>& lines) {
            shownLines_ = lines;
            ++prompts_;
            return reselect;
        });
    }

    // Declared first, so it is ready before the constructor body changes and reads the current
    // parameters, and it is destroyed after the other members.
    test::NucleusEnv env_;
    PhaseFields fields_;
    MaskSettings mask_;
    std::array<std::string, 4> shownLines_;
    int prompts_ = 0;
};

TEST_F(PhaseDialogModel, ShowingLoadsTheSetAndTheDefaults) {
    const std::string wd = env_.dir_.path().string();
    const PhaseFields f = PhaseDefaultFields(CurrentParameters());
    EXPECT_EQ(f.inputName, "");
    EXPECT_EQ(f.outputs, (std::array<std::string, 4>{wd + "/Phas_bru.QN2", wd + "/Phas_prb.QN2",
                                                     wd + "/RV_cal.QN2", wd + "/Sum_cal.QN2"}));
    // No comma is put between the first two texts, so the leading "11" is x1 = 1 followed by y1 =
    // 1.
    EXPECT_EQ(f.editX1 + f.editY1 + "," + f.editX2 + "," + f.editY2, "11,512,512");
    // The numbers are right-aligned to eight characters, so the leading blanks are part of the
    // expected text.
    EXPECT_EQ(f.editXc, "  256.00");
    EXPECT_EQ(f.editYc, "  250.50");
    EXPECT_EQ(f.editEllipt, " 1.00000");
    EXPECT_EQ(f.editMinAngle + "|" + f.editMaxAngle, "   0.000| 360.000");
    EXPECT_EQ(f.editMinRadius + "|" + f.editMaxRadius, "    0.00|99999.00");
    EXPECT_EQ(f.editSlope, "2");
    EXPECT_EQ(f.editMono, "20");
    EXPECT_TRUE(f.compute);
    EXPECT_FALSE(f.fixedLevels);

    ParameterSet s;
    s.xlbneb = 6563.0f;
    s.xil = 10.74426f;
    s.xleta = 6598.953f;
    // The middle is xlbneb less half of xil, rounded to a whole number: 6563 - 5.372 = 6557.628
    // gives 6558.
    EXPECT_EQ(LoadMidText(s), "  6558.000");
    EXPECT_EQ(MidLabelText(s), "Mid spectrum (  6558.000 A)");
    EXPECT_EQ(LoadCalibrationText(s), "  6598.953");
    EXPECT_EQ(CalibrationLabelText(s), "Calibration (  6598.953 A)");
    s.xil = 1.0f;  // 6562.5: an exact half goes toward zero
    EXPECT_EQ(MidSpectrumWavelength(s), 6562.0f);
    EXPECT_EQ(PhaseScanningTexts(s)[0], "793");
    EXPECT_EQ(PhaseScanningTexts(s)[7], "      0.00");

    EXPECT_STREQ(PhaseCheckCaption(true), "of center");
    EXPECT_STREQ(PhaseCheckCaption(false), "of center and ellipticity");
    // The ratio switch reaches the current parameters at once, without an Execute.
    SetCcdRatio(true);
    EXPECT_EQ(CurrentParameters().mode_e, 1);
    SetCcdRatio(false);
    EXPECT_EQ(CurrentParameters().mode_e, 0);
}

TEST_F(PhaseDialogModel, OutputExtensionsAreQn2InAnyCase) {
    const char* texts[] = {"The PHAS_BRU output file must have .QN2 extension",
                           "The PHAS_PRB output file must have .QN2 extension",
                           "The CAL_RV output file must have .QN2 extension",
                           "The SUM_CAL output file must have .QN2 extension"};
    for (int i = 0; i < 4; ++i) {
        // The cast ties the enumerators 0 to 3 to the order of the texts, which is also the order
        // of the outputs array: rough phase, parabolic phase, velocity, sum. Reordering one means
        // reordering the others.
        const auto which = static_cast<PhaseOutput>(i);
        EXPECT_FALSE(CheckPhaseOutput(which, "/obs/x.qn2"));
        EXPECT_FALSE(CheckPhaseOutput(which, "/obs/x.QN2"));
        EXPECT_EQ(CheckPhaseOutput(which, "/obs/x.txt"), (DialogRefusal{texts[i], "/obs/x.txt", ""}));
    }
}

TEST_F(PhaseDialogModel, RefusesInOrderKeepingWhatEarlierChecksStored) {
    // A fresh showing has no input name.
    EXPECT_EQ(test::RefusalOf(ExecutePhase(PhaseDefaultFields(CurrentParameters()), mask_, {})),
              (DialogRefusal{"Some input or output files are not known", "", ""}));

    struct Case {
        std::map<std::string, std::string> edits;
        DialogRefusal refusal;
    };
    const std::string blank = env_.dir_.file("a b.QN2");
    // The corner values 0 and 513 lie one step outside the 512 pixels the mask was reset to. A
    // number outside its domain, such as slope -1, is refused with the same text as one that
    // cannot be read.
    const Case cases[] = {
        {{{"out0", ""}}, {"Some input or output files are not known", "", ""}},
        {{{"out3", blank}}, {kBlanksInNameText, blank, ""}},
        {{{"xl1", "lambda"}}, {"Invalid wavelength reference for channel 1", "", ""}},
        {{{"x2", "0"}}, {"Invalid 2D including mask", "", ""}},
        {{{"x2", "513"}}, {"Invalid 2D including mask", "", ""}},
        {{{"y1", "?"}}, {"Invalid 2D including mask", "", ""}},
        {{{"yc", ""}}, {"Invalid value for the center of the rings", "", ""}},
        {{{"ellipt", "x"}}, {"Invalid value for X/Y pixel ratio", "", ""}},
        {{{"maxr", "far"}}, {"Invalid value in the selective sector box", "", ""}},
        {{{"slope", "two"}}, {"Invalid value in Nb of channels profile measurement", "", ""}},
        {{{"mono", ""}}, {"Invalid value in Mono ch profile measurement", "", ""}},
        {{{"slope", "-1"}}, {"Invalid value in Nb of channels profile measurement", "", ""}},  // its domain
    };
    for (const Case& c : cases) {
        // The fields are copied so that edits do not pile up from case to case. mask_ and the
        // current parameters are not copied, so whatever a case stores there stays for the next
        // one.
        PhaseFields f = fields_;
        for (const auto& [key, text] : c.edits) {
            // The last arm serves "mono" and any key not named above it, so a new key needs an arm
            // of its own.
            std::string* edit = key == "out0"     ? &f.outputs[0]
                                : key == "out3"   ? &f.outputs[3]
                                : key == "xl1"    ? &f.editXl1
                                : key == "x2"     ? &f.editX2
                                : key == "y1"     ? &f.editY1
                                : key == "yc"     ? &f.editYc
                                : key == "ellipt" ? &f.editEllipt
                                : key == "maxr"   ? &f.editMaxRadius
                                : key == "slope"  ? &f.editSlope
                                                  : &f.editMono;
            *edit = text;
        }
        EXPECT_EQ(test::RefusalOf(ExecutePhase(f, mask_, {})), c.refusal) << c.edits.begin()->first;
    }
    EXPECT_TRUE(env_.Writes().empty());

    // A refusal at the ratio keeps the wavelength, the box corners and the centre.
    fields_.editXl1 = "6550.5";
    // The first corner is deliberately the larger one. Corners may come in either order and are
    // stored as typed, not swapped, as the checks for 300 and 10 below show.
    fields_.editX1 = "300";
    fields_.editX2 = "10";
    fields_.editXc = "100.25";
    fields_.editYc = "90";
    fields_.editEllipt = "";
    ASSERT_EQ(test::RefusalOf(Execute()).line1, "Invalid value for X/Y pixel ratio");
    const ParameterSet s = CurrentParameters();
    EXPECT_EQ(s.xl1, 6550.5f);
    EXPECT_EQ(s.xc, 100.25f);
    EXPECT_EQ(s.yc, 90.0f);
    // The refused field itself is not stored: the ratio is still the 1.0 set by the fixture.
    EXPECT_EQ(s.ellipt, 1.0f);
    EXPECT_EQ(mask_.innerX1, 300);
    EXPECT_EQ(mask_.innerX2, 10);
    // What the earlier checks stored lives in memory only; a refused Execute writes no parameter
    // file.
    EXPECT_TRUE(env_.Writes().empty());
}

// Each measurement field is held to its key's domain under its own algorithm only.
TEST_F(PhaseDialogModel, MeasurementFieldsKeepTheirAlgorithmsDomain) {
    PhaseFields levels = fields_;
    levels.editMono = "200";
    levels.editSlope = "-1";
    // With fixed levels chosen, the mono field is checked and the slope field is not. The slope
    // stays at -1 through both calls, so the second is accepted although the other algorithm would
    // refuse it. The limit for mono lies between 199 and 200.
    levels.fixedLevels = true;
    EXPECT_EQ(test::RefusalOf(ExecutePhase(levels, mask_, {})).line1, "Invalid value in Mono ch profile measurement");
    levels.editMono = "199";
    EXPECT_FALSE(std::holds_alternative<DialogRefusal>(ExecutePhase(levels, mask_, {})));
}

TEST_F(PhaseDialogModel, ExistingOutputsAskAndReselectingChangesNothing) {
    // One existing output is enough to raise the question; its content does not matter.
    std::ofstream(fields_.outputs[kParabolicPhase]) << "x";
    fields_.editXc = "10";
    const ParameterSet before = CurrentParameters();
    // Choosing other names ends Execute with a refusal that has no message to show.
    EXPECT_TRUE(IsSilentRefusal(test::RefusalOf(Execute(true))));
    EXPECT_EQ(prompts_, 1);
    // The callback gets one line per output, in the order of the outputs array, and a line is
    // empty where that file does not exist.
    EXPECT_EQ(shownLines_, (std::array<std::string, 4>{"", ShownPath(fields_.outputs[1]), "", ""}));
    // The question comes before anything is stored: the centre typed as 10 must not reach the set
    // until the user agrees to overwrite. This differs from a refusal at a later field, which
    // keeps what was stored before it.
    EXPECT_EQ(CurrentParameters().xc, before.xc);
    EXPECT_TRUE(env_.Writes().empty());

    // Overwriting goes on to the statement.
    EXPECT_TRUE(std::holds_alternative<PhaseValues>(Execute(false)));
    EXPECT_EQ(CurrentParameters().xc, 10.0f);
}

TEST_F(PhaseDialogModel, AcceptedExecuteUpdatesTheSetAndWritesTheParameterFile) {
    fields_.editXl1 = "6554";
    fields_.editX1 = "300";
    fields_.editX2 = "10";
    fields_.editXc = "256.567";
    fields_.compute = false;
    const auto outcome = Execute();
    ASSERT_TRUE(std::holds_alternative<PhaseValues>(outcome)) << test::RefusalOf(outcome).line1;
    EXPECT_EQ(prompts_, 0);
    const ParameterSet s = CurrentParameters();
    // Switching compute off sets mode_c to 1, the value that goes out as the statement's center
    // key and makes the task use the given centre instead of a measured one.
    EXPECT_EQ(s.mode_c, 1);
    EXPECT_EQ(s.p1, 794);  // derived anew from the new channel 1
    // xil follows from the new channel 1 wavelength and its order: 6554 / 794 is about 8.254.
    EXPECT_NEAR(s.xil, 6554.0f / static_cast<float>(s.p1), 1e-3f);
    const auto writes = env_.Writes();
    ASSERT_EQ(writes.size(), 3u);
    // The order of the writes is checked as well as their number: 3 comes first, then 1 and 2.
    EXPECT_EQ(writes[0].second, 3);
    EXPECT_EQ(writes[1].second, 1);
    EXPECT_EQ(writes[2].second, 2);
    // The text starts with a blank because it is put straight behind the previous key of the
    // statement.
    EXPECT_EQ(PhaseMaskKeys(mask_, s), " maski_x1=300 maski_x2=10 maski_y1=1 maski_y2=512");
}

TEST_F(PhaseDialogModel, StatementFromTheSetAsExecuteLeftIt) {
    // The values are filled by hand, without ExecutePhase, so that only the formatting is tested.
    // Fields not set here show the defaults of ParameterSet.
    PhaseValues v;
    v.fin = "/obs/cal.QN3";
    // The array holds velocity before sum, but the statement names cal_sum before cal_rv, so the
    // two must not be paired by position.
    v.outputs = {"/obs/bru.QN2", "/obs/prb.QN2", "/obs/rv.QN2", "/obs/sum.QN2"};
    v.set.xl1 = 6554.0f;
    v.set.xc = 256.567f;
    v.set.yc = 250.5f;
    // The ratio goes out with two decimals, so 1.01234 becomes 1.01; the centre is rounded
    // likewise, 256.567 to 256.57.
    v.set.ellipt = 1.01234f;
    v.set.mode_c = 0;
    v.set.mode_e = 1;
    v.set.p = 609;
    v.set.min_r = 12.5f;
    v.slope = 3;
    EXPECT_EQ(BuildPhaseMacro(v),
              "PHASE fin=/obs/cal.QN3 ph_bru=/obs/bru.QN2 ph_prb=/obs/prb.QN2 cal_sum=/obs/sum.QN2"
              " cal_rv=/obs/rv.QN2 xl1=6554.000000 xc=256.57 yc=250.50 ellipt=1.01 center=0"
              " elliptCCD=1 p_pf=609 lmbd_p=6562.780 lmbd_cal=6598.953 lmbd_scancal=6598.953"
              " lmbd_obj=6562.780 lmbd_scanobj=6562.780 minangle=0.000 maxangle=360.000"
              " minradius=12.500 maxradius=99999.000 algorithm=1 chg_chnls=3 ;");
    // The same values are reused with slope still 3, so the check below proves that chg_chnls is
    // left out because of the algorithm and not because the field is empty.
    v.fixedLevels = true;
    v.mono = 20;
    v.maskKeys = " maski_x1=300 maski_x2=10 maski_y1=1 maski_y2=512";
    const std::string fixed = BuildPhaseMacro(v);
    EXPECT_NE(fixed.find(" maxradius=99999.000 maski_x1=300 maski_x2=10 maski_y1=1 maski_y2=512"
                         " algorithm=2 pc_mono=20 ;"),
              std::string::npos)
        << fixed;
    EXPECT_EQ(fixed.find("chg_chnls"), std::string::npos);
}

// The dialog's statement for a generated calibration gives the task's own results.
class PhaseDialogStatement : public test::TaskTest {
protected:
    // The sizes must match those of the generated scene and of the mask in the test below.
    PhaseDialogStatement() : TaskTest(80, 64, 24, {{"PHASE", RunPhase}}) {
        // Set before the test loads its fields, since PhaseDefaultFields takes its texts from the
        // current parameters.
        ModifyCurrentParameters([](ParameterSet& s) {
            s.p = 609;
            s.xlp = s.xlneb = s.xlbneb = 6562.78f;
            s.xleta = s.xlbeta = 6598.95f;
            s.mode_e = 0;
        });
    }
};

TEST_F(PhaseDialogStatement, RunsAsATaskOnGeneratedRings) {
    test::FabryPerotScene scene;
    scene.lx = 80, scene.ly = 64, scene.lz = 24;
    scene.rings = {40.4f, 31.7f, 2.0f, 0.01f};
    scene.lines.push_back({});
    WriteCube(F("cal.QN3"), scene.Cube());

    PhaseFields f = PhaseDefaultFields(CurrentParameters());
    f.inputName = F("cal.QN3");
    f.editXl1 = "6554.0";
    // The scene counts its centre from 0 and the fields count from 1, so the true centre is 41.4
    // and 32.7 here. The typed 41 and 33 are approximate on purpose, for the task has to measure
    // the centre itself.
    f.editXc = "41";
    f.editYc = "33";
    f.editEllipt = "1";
    MaskSettings mask;
    ResetMaskSettings(mask, 80, 64, 24);
    const auto outcome = ExecutePhase(f, mask, {});
    ASSERT_TRUE(std::holds_alternative<PhaseValues>(outcome)) << test::RefusalOf(outcome).line1;
    PhaseValues v = std::get<PhaseValues>(outcome);
    // The mask keys are added after Execute, from the mask as it left it. A box covering the whole
    // image needs no keys, hence the empty text.
    v.maskKeys = PhaseMaskKeys(mask, v.set);
    EXPECT_EQ(v.maskKeys, "");
    ASSERT_EQ(Run(BuildPhaseMacro(v)), 0) << Errors().ErrorMessage << "\n" << Book();

    const std::vector<float> truth = scene.PhaseImage();
    const std::vector<float> rough = ReadImage(F("Phas_bru.QN2"));
    const std::vector<float> sums = ReadImage(F("Sum_cal.QN2"));
    ASSERT_EQ(rough.size(), truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        // The distance is taken around the scan: phases 23.999 and 0.001 are 0.002 apart, not
        // almost 24.
        ASSERT_LT(test::CyclicDistance(rough[i], truth[i], 24), 0.01f) << i;
        // One sum is expected at all pixels, since the phase moves the line along the channels
        // without changing its total.
        ASSERT_NEAR(sums[i], 5057.0f, 0.1f) << i;
    }
    EXPECT_EQ(ReadImage(F("Phas_prb.QN2")).size(), truth.size());
    EXPECT_EQ(ReadImage(F("RV_cal.QN2")).size(), truth.size());
    EXPECT_NE(Book().find("Center coherence was checked and found to be correct"), std::string::npos);
    EXPECT_NE(Book().find("Correct end"), std::string::npos);
}

}  // namespace
}  // namespace qnw
