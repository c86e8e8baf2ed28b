// The seeing-correction dialog's checks, its statement and its preview of a QNS file,
// without a window.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fabryperot/seeing_correction_ops.h"
#include "fabryperot/seeing_ops.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Starts from one set of fields that passes and lets each case spoil a single field, so the
// refusal seen belongs to that field. ExecuteCorrectSeeing returns either a refusal or the values
// that BuildCorrectSeeingMacro turns into the statement.
TEST(CorrectSeeingModel, ChecksInOrderAndBuildsTheStatement) {
    CorrectSeeingFields good = CorrectSeeingDefaults("/obs");
    EXPECT_EQ(good.phaseName, "/obs/Phas_prb.QN2");
    EXPECT_EQ(good.editMax, "1000.");
    EXPECT_TRUE(good.avoidInterpolation);
    good.inputName = "/obs/a.QN3";
    good.outputName = "/obs/b.QN3";
    good.qnsName = "/obs/s.QNS";
    struct Case {
        void (*change)(CorrectSeeingFields&);
        DialogRefusal refusal;
    } const cases[] = {
        {[](CorrectSeeingFields& f) { f.qnsName.clear(); }, {"Input or output data file is not known", "", ""}},
        {[](CorrectSeeingFields& f) { f.outputName = "/obs/b c.QN3"; },
         {"SPACES are not allowed in file or directory names !", "/obs/b c.QN3", ""}},
        {[](CorrectSeeingFields& f) { f.editMax = "big"; }, {"Invalid \"Maximum seeing\" value", "", ""}},
        {[](CorrectSeeingFields& f) { f.phaseName = "no phase"; }, {"(accepted)", "", ""}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's change from reaching the next. The last case
        // expects acceptance although its phase name holds a space.
        CorrectSeeingFields f = good;
        c.change(f);
        const DialogRefusal r = test::RefusalOf(ExecuteCorrectSeeing(f));
        EXPECT_EQ(r.line1, c.refusal.line1);
        EXPECT_EQ(r.line2, c.refusal.line2);
    }

    good.editMax = " 4.25";
    good.oper = kCorrectSeeingOnly;
    CorrectSeeingValues v = std::get<CorrectSeeingValues>(ExecuteCorrectSeeing(good));
    // The mask keys bring their own leading blank, because they are put as they stand between the
    // interp value and the closing semicolon.
    v.maskKeys = " maskc_k1=2 maskc_k2=5";
    EXPECT_EQ(BuildCorrectSeeingMacro(v),
              "CORRECT_SEEING fin=/obs/a.QN3 fout=/obs/b.QN3 fseeing=/obs/s.QNS "
              "ph_prb=/obs/Phas_prb.QN2 oper=1 seeing_max=4.25          interp=0 maskc_k1=2 maskc_k2=5 ;");
    // The interp key is the reverse of this flag: true gave interp=0 above, false gives interp=1
    // below. The limit typed as "1000." comes out as 1000.
    good.avoidInterpolation = false;
    good.oper = kCorrectDisplacementOnly;
    good.editMax = "1000.";
    EXPECT_EQ(BuildCorrectSeeingMacro(std::get<CorrectSeeingValues>(ExecuteCorrectSeeing(good))),
              "CORRECT_SEEING fin=/obs/a.QN3 fout=/obs/b.QN3 fseeing=/obs/s.QNS "
              "ph_prb=/obs/Phas_prb.QN2 oper=2 seeing_max=1000          interp=1 ;");
}

TEST(CorrectSeeingModel, PreviewShowsTheTableAndProposesTheLargestSeeing) {
    test::TempDir dir;
    const std::string qns = dir.file("s.QNS");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // preview reads it. The caption after the three lines must not count as a channel.
    std::ofstream(qns, std::ios::binary) << QnsLine(0, 0, 2.5f, 1) + QnsLine(1, 0, 4.125f, 2) +
                                                QnsLine(0, 1, 4.125f, 3) + kQnsCaption;
    const auto outcome = PreviewSeeingTable(qns, 3);
    ASSERT_TRUE(std::holds_alternative<SeeingTablePreview>(outcome));
    const SeeingTablePreview& p = std::get<SeeingTablePreview>(outcome);
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(p.rows[0], std::make_pair(std::string("0"), std::string("   2.500")));
    EXPECT_EQ(p.rows[2], std::make_pair(std::string("2"), std::string("   4.125")));
    // Rows are numbered from 0 but the label counts from 1: the largest seeing stands in row 1 and
    // is announced as channel 2.
    EXPECT_EQ(p.label, "Seeing max :    4.125 pixels at chnl #2");  // the first that holds it
    EXPECT_EQ(p.maximum, "   4.125");

    EXPECT_EQ(test::RefusalOf(PreviewSeeingTable(qns, 4)).line1, "The ASCII QNS file holds 3 channels, not 4");
    EXPECT_EQ(test::RefusalOf(PreviewSeeingTable(dir.file("none.QNS"), 3)).line1,
              "Error opening the input ASCII QNS file");
    // Two numbers do not make a record, so this is a reading error and not a wrong number of
    // channels.
    std::ofstream(dir.file("bad.QNS")) << "1 2\n";
    EXPECT_EQ(test::RefusalOf(PreviewSeeingTable(dir.file("bad.QNS"), 3)).line1,
              "Error reading the input ASCII QNS file");
}

}  // namespace
}  // namespace qnw
