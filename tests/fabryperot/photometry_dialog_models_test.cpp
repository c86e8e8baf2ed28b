// The photometry dialogs' models: defaults, the checks of Execute in order, and the
// statements they compose.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fabryperot/correl_oh_ops.h"
#include "fabryperot/photometry_common.h"
#include "fabryperot/rough_photom_ops.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::RefusalOf;

// Gives a form that ExecuteCorrelOH accepts as it stands: the four required names are filled in
// and everything else keeps its struct default. The refusal table spoils a fresh copy for each
// case and the statement test begins from the same form, so a changed default shows up in the
// expected statement text.
CorrelOHFields NamedCorrelOH() {
    CorrelOHFields f;
    f.input = "/obs/raw.QN3";
    f.phase = "/obs/Phas_prb.QN2";
    f.zones = "/obs/sky.QNZ";
    f.qnx = "/obs/coef.QNX";
    return f;
}

TEST(CorrelOHModel, DefaultsProposeThePhaseMapOnlyWhenItExists) {
    test::TempDir dir;
    CorrelOHFields previous;
    // The earlier form holds marked values to show what carries over: phaseCorr survives, while
    // referenceFlag comes back false and beamItem 7 comes back as 2.
    previous.phaseCorr = true;
    previous.beamItem = 7;
    previous.referenceFlag = true;
    CorrelOHFields f = CorrelOHDefaults(dir.path().string(), previous);
    // The directory is still empty, so no phase map is proposed. Once Phas_prb.QN2 is written
    // below, the same call with the same arguments returns its full path.
    EXPECT_EQ(f.phase, "");
    EXPECT_TRUE(f.phaseCorr);
    EXPECT_FALSE(f.referenceFlag);
    EXPECT_EQ(f.beamItem, 2);
    EXPECT_EQ(f.editLimit1, "0.15");
    EXPECT_EQ(f.editLimit2, "0.90");
    test::WriteAll(dir.file("Phas_prb.QN2"), "x");
    f = CorrelOHDefaults(dir.path().string(), previous);
    EXPECT_EQ(f.phase, dir.file("Phas_prb.QN2"));
    EXPECT_EQ(CorrelOHBitmapPattern("/obs"), "/obs/COH_nnnn.BMP");
    // Item n stands for a square of 2n+1 pixels a side: 0 gives 1, 9 gives 19, and the default
    // item 2 becomes beam=5 in the statement.
    EXPECT_EQ(CorrelOHBeamItemText(0), "1 pixel only");
    EXPECT_EQ(CorrelOHBeamItemText(9), "19x19 pixels");
}

TEST(CorrelOHModel, ChecksInOrder) {
    struct Case {
        std::function<void(CorrelOHFields&)> change;
        DialogRefusal refusal;
    } cases[] = {
        {[](CorrelOHFields& f) { f.phase.clear(); }, {"Input or output data file is not known", "", ""}},
        {[](CorrelOHFields& f) { f.zones = "/obs/my sky.QNZ"; },
         {"SPACES are not allowed in file or directory names !", "/obs/my sky.QNZ", ""}},
        {[](CorrelOHFields& f) { f.useReference = true; }, {"Photometric reference file is not known", "", ""}},
        {[](CorrelOHFields& f) {
             // Ticking the box is what makes the reference name required, since the untouched form
             // passes with none. A name that is given must then pass the same space check as the
             // others, and the refusal carries it as its second line.
             f.useReference = true;
             f.reference = "/obs/a ref.QN2";
         },
         {"SPACES are not allowed in file or directory names !", "/obs/a ref.QN2", ""}},
        {[](CorrelOHFields& f) { f.editLimit1 = 'x'; }, {"Illegal BACKGROUND NOISE CUT field", "", ""}},
        {[](CorrelOHFields& f) { f.editLimit1 = "1.5"; },
         {"BACKGROUND NOISE CUT must be between 0. and 1.", "", ""}},
        {[](CorrelOHFields& f) { f.editLimit2 = ""; }, {"Illegal HIGH LEVEL CUT field", "", ""}},
        {[](CorrelOHFields& f) { f.editLimit2 = "-0.1"; }, {"HIGH LEVEL CUT must be between 0. and 1.", "", ""}},
    };
    // The form is rebuilt for each case so that changes do not pile up. The expected first line is
    // printed on failure to tell which case broke.
    for (const Case& c : cases) {
        CorrelOHFields f = NamedCorrelOH();
        c.change(f);
        EXPECT_EQ(RefusalOf(ExecuteCorrelOH(f)), c.refusal) << c.refusal.line1;
    }
    // The output name has its own check, apart from Execute. An empty optional means accepted, and
    // a lower-case extension passes.
    EXPECT_EQ(CheckQnxOutputName("/obs/c.qnx"), std::nullopt);
    EXPECT_EQ(CheckQnxOutputName("/obs/c.QN2"),
              (DialogRefusal{"The data output file must have .QNX extension", "/obs/c.QN2", ""}));
}

TEST(CorrelOHModel, StatementsAndTheStickyReference) {
    CorrelOHFields f = NamedCorrelOH();
    auto outcome = ExecuteCorrelOH(f);
    ASSERT_TRUE(std::holds_alternative<CorrelOHValues>(outcome));
    // The cuts are parsed and written again as numbers, left-aligned in ten characters before the
    // separating space, so the expected text depends on the exact run of blanks.
    EXPECT_EQ(BuildCorrelOHMacro(std::get<CorrelOHValues>(outcome)),
              "CORREL_OH fin=/obs/raw.QN3 ph_prb=/obs/Phas_prb.QN2 fzones=/obs/sky.QNZ "
              "fphotom=/obs/coef.QNX mode_ref=0 control_bmp=0 bkgd=0.15       high=0.9        "
              "beam=5 phase_corr=0 ;");

    // A refused Execute with the box ticked keeps the reference for the rest of the showing.
    f.useReference = true;
    // The form is reused from here on, not rebuilt, because the next Execute must see what the
    // refused one left behind.
    f.reference = "/obs/ref.QN2";
    f.editLimit1 = 'x';
    EXPECT_EQ(RefusalOf(ExecuteCorrelOH(f)).line1, "Illegal BACKGROUND NOISE CUT field");
    // Unticking does not undo it: the statement below still has mode_ref=1 and fref, where the
    // first one had mode_ref=0 and no fref.
    f.useReference = false;
    // Assigning a char gives a one-character string, so this is the text "0". With the "1" below
    // it shows that the ends of the range are accepted, while 1.5 and -0.1 are refused above.
    f.editLimit1 = '0';
    f.editLimit2 = '1';
    f.controlBmp = true;
    f.beamItem = 0;
    f.phaseCorr = true;
    outcome = ExecuteCorrelOH(f);
    ASSERT_TRUE(std::holds_alternative<CorrelOHValues>(outcome));
    EXPECT_EQ(BuildCorrelOHMacro(std::get<CorrelOHValues>(outcome)),
              "CORREL_OH fin=/obs/raw.QN3 ph_prb=/obs/Phas_prb.QN2 fzones=/obs/sky.QNZ "
              "fphotom=/obs/coef.QNX mode_ref=1 fref=/obs/ref.QN2 control_bmp=1 bkgd=0          "
              "high=1          beam=1 phase_corr=1 ;");
}

// The rough photometry counterpart, also accepted unchanged. Here the bitmap is one of the four
// required names, and clearing it alone brings the refusal.
RoughPhotomFields NamedRoughPhotom() {
    RoughPhotomFields f;
    f.input = "/obs/raw.QN3";
    f.zones = "/obs/sky.QNZ";
    f.qnx = "/obs/r.QNX";
    f.bitmap = "/obs/r.BMP";
    return f;
}

TEST(RoughPhotomModel, ChecksInOrderAndStatements) {
    struct Case {
        std::function<void(RoughPhotomFields&)> change;
        DialogRefusal refusal;
    } cases[] = {
        {[](RoughPhotomFields& f) { f.bitmap.clear(); }, {"Input or output data file is not known", "", ""}},
        {[](RoughPhotomFields& f) { f.bitmap = "/obs/a b.BMP"; },
         {"SPACES are not allowed in file or directory names !", "/obs/a b.BMP", ""}},
        {[](RoughPhotomFields& f) { f.useReference = true; }, {"Photometric reference file is not known", "", ""}},
        {[](RoughPhotomFields& f) {
             // The box has to be ticked for the background text to be parsed at all, so this case
             // needs both changes.
             f.suppressBackground = true;
             f.editBkgd = "none";
         },
         {"Illegal BACKGROUND field", "", ""}},
        {[](RoughPhotomFields& f) { f.editMini = 'x'; }, {"Illegal MINI field", "", ""}},
        {[](RoughPhotomFields& f) { f.editMaxi = ""; }, {"Illegal MAXI field", "", ""}},
    };
    for (const Case& c : cases) {
        RoughPhotomFields f = NamedRoughPhotom();
        c.change(f);
        EXPECT_EQ(RefusalOf(ExecuteRoughPhotom(f)), c.refusal) << c.refusal.line1;
    }

    RoughPhotomFields f = NamedRoughPhotom();
    f.editBkgd = "junk";  // not read without "Suppress background"
    auto outcome = ExecuteRoughPhotom(f);
    ASSERT_TRUE(std::holds_alternative<RoughPhotomValues>(outcome));
    // The unread text leaves bkgd=0. The very wide min and max come from the form's defaults, not
    // from blank fields, since an empty MAXI is refused above.
    EXPECT_EQ(BuildRoughPhotomMacro(std::get<RoughPhotomValues>(outcome)),
              "ROUGH_PHOTOM fin=/obs/raw.QN3 fzones=/obs/sky.QNZ fphotom=/obs/r.QNX mode_ref=0 "
              "fbmp=/obs/r.BMP bkgd=0          min=-3.1E+38   max=3.1E+38    ;");
    // A minimum above the maximum is accepted.
    f.suppressBackground = true;
    f.editBkgd = "12.5";
    f.editMini = "100";
    f.editMaxi = "10";
    // With the box ticked, mode_ref turns to 1 and fref appears between it and fbmp.
    f.useReference = true;
    f.reference = "/obs/ref.QN2";
    outcome = ExecuteRoughPhotom(f);
    ASSERT_TRUE(std::holds_alternative<RoughPhotomValues>(outcome));
    EXPECT_EQ(BuildRoughPhotomMacro(std::get<RoughPhotomValues>(outcome)),
              "ROUGH_PHOTOM fin=/obs/raw.QN3 fzones=/obs/sky.QNZ fphotom=/obs/r.QNX mode_ref=1 "
              "fref=/obs/ref.QN2 fbmp=/obs/r.BMP bkgd=12.5       min=100        max=10         ;");
}

}  // namespace
}  // namespace qnw
