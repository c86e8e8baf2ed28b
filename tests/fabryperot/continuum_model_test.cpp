// The continuum-subtraction dialog's checks in order and its statement, without a window.
#include <gtest/gtest.h>

#include <string>

#include "fabryperot/continuum_ops.h"
#include "tests/support/dialog_outcome.h"

namespace qnw {
namespace {

// Drives the continuum-subtraction dialog through plain functions. SubstContDefaults fills the
// fields from a directory, and this helper adds the three paths the defaults leave to the user,
// giving a form that is accepted. ExecuteSubstCont then returns either a refusal or a
// SubstContValues, and BuildSubstContMacro turns the values into the SUBSTCONT statement. The
// tests change a field or two of the accepted form at a time, so the result can be traced to that
// change.
SubstContFields Filled() {
    SubstContFields f = SubstContDefaults("/obs");
    f.input = "/obs/a.QN3";
    f.output = "/obs/b.QN3";
    f.zones = "/obs/z.QNZ";
    return f;
}

// The smoothing width must be an odd positive number and the rejection a number not below 0. The
// QN1 path is required only while interactive is set: the last case clears both and is accepted.
TEST(SubstContModel, DefaultsAndEveryRefusalInOrder) {
    const SubstContFields d = SubstContDefaults("/obs");
    EXPECT_EQ(d.bmp, "/obs/Scont.BMP");
    EXPECT_EQ(d.txt, "/obs/Scont.TXT");
    EXPECT_EQ(d.qn1, "/obs/PROFCONT.QN1");
    EXPECT_EQ(d.editPix, "1");
    EXPECT_EQ(d.editReject, "3");
    EXPECT_EQ(d.modeOut, 1);
    EXPECT_TRUE(d.interactive);
    struct Case {
        void (*change)(SubstContFields&);
        DialogRefusal refusal;
    } const cases[] = {
        {[](SubstContFields& f) { f.txt.clear(); }, {"Input or output data file is not known", "", ""}},
        {[](SubstContFields& f) { f.zones.clear(); }, {"Input or output data file is not known", "", ""}},
        {[](SubstContFields& f) { f.bmp = "/obs/a b.BMP"; },
         {"SPACES are not allowed in file or directory names !", "/obs/a b.BMP", ""}},
        {[](SubstContFields& f) { f.editPix = '4'; },
         {"Invalid smoothing pixel value", "must be odd (1,3,5,7,...) and positive", ""}},
        {[](SubstContFields& f) { f.editPix = '0'; },
         {"Invalid smoothing pixel value", "must be odd (1,3,5,7,...) and positive", ""}},
        {[](SubstContFields& f) { f.editPix = "-3"; },
         {"Invalid smoothing pixel value", "must be odd (1,3,5,7,...) and positive", ""}},
        {[](SubstContFields& f) { f.editPix = 'x'; },
         {"Invalid smoothing pixel value", "must be odd (1,3,5,7,...) and positive", ""}},
        {[](SubstContFields& f) { f.editReject = "-1"; }, {"Invalid rejection value", "", ""}},
        {[](SubstContFields& f) { f.editReject = ""; }, {"Invalid rejection value", "", ""}},
        {[](SubstContFields& f) { f.qn1.clear(); }, {"Output QN1 profile file is not known", "", ""}},
        {[](SubstContFields& f) {
             f.qn1.clear();
             f.interactive = false;
         },
         {"(accepted)", "", ""}},
    };
    for (const Case& c : cases) {
        SubstContFields f = Filled();
        c.change(f);
        EXPECT_EQ(test::RefusalOf(ExecuteSubstCont(f)), c.refusal) << c.refusal.line1;
    }
}

TEST(SubstContModel, StatementWithEitherProfile) {
    SubstContFields f = Filled();
    f.editPix = '5';
    f.editReject = '0';
    // std::get throws if the form was refused, which fails the test.
    SubstContValues v = std::get<SubstContValues>(ExecuteSubstCont(f));
    // The mask keys bring their own leading space, since they are placed directly behind mode=.
    v.maskKeys = " maskc_k1=2 maskc_k2=5";
    EXPECT_EQ(BuildSubstContMacro(v),
              "SUBSTCONT fin=/obs/a.QN3 fout=/obs/b.QN3 fzones=/obs/z.QNZ fbmp=/obs/Scont.BMP "
              "ftxt=/obs/Scont.TXT mode_ref=0 mode_prof=1 fprof=/obs/PROFCONT.QN1 pix=5 reject=0 mode=1 "
              "maskc_k1=2 maskc_k2=5 ;");
    // Without the interactive profile the statement carries mode_prof=0 and no fprof, although the
    // qn1 field is still filled. The values are built afresh, so the mask keys set above are gone.
    f.interactive = false;
    f.modeOut = 0;
    EXPECT_EQ(BuildSubstContMacro(std::get<SubstContValues>(ExecuteSubstCont(f))),
              "SUBSTCONT fin=/obs/a.QN3 fout=/obs/b.QN3 fzones=/obs/z.QNZ fbmp=/obs/Scont.BMP "
              "ftxt=/obs/Scont.TXT mode_ref=0 mode_prof=0 pix=5 reject=0 mode=0 ;");
}

}  // namespace
}  // namespace qnw
