// A run whose measurement found nothing, or whose outputs would hold no usable value, is
// no result: run by QNwT1 in command-line batch mode on an input of nulls, an input of
// zeros and a threshold nothing passes, every measuring keyword ends on the runtime error
// (exit 3) with "Nothing found: ..." as its first error line, books no "Correct end", and
// leaves the older outputs of its names byte for byte as they were. Where the function's
// own rule pins a result for such an input (a sum of 0, the empty selection's extremes,
// coefficients of 1 when the lowest channel is 0), the run keeps it and ends correctly.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "fabryperot/seeing_ops.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/lens_array_images.h"

namespace qnw::test {
namespace {

constexpr int kLx = 16, kLy = 12, kLz = 8;

// What fills the measured inputs of a row.
enum class Input { kNulls, kZeros, kUsual };

const char* NameOf(Input input) {
    switch (input) {
        case Input::kNulls: return "nulls";
        case Input::kZeros: return "zeros";
        case Input::kUsual: return "usual values";
    }
    return "";
}

// The inputs every cube row reads: the measured cube and image all `fill`, a phase map of
// zeros, a velocity map, one zone over the whole field, a profile, a photometric table and
// seeing tables. The parameter file is that of a scanned line.
void CubeFiles(const BatchWork& w, float fill) {
    w.WriteScannedLineParameters(kLx, kLy, kLz);
    WriteCubeFile(w.File("in.QN3"), kLx, kLy, kLz, std::vector<float>(kLx * kLy * kLz, fill));
    WriteImageFile(w.File("img.QN2"), kLx, kLy, std::vector<float>(kLx * kLy, fill));
    WriteImageFile(w.File("ph.QN2"), kLx, kLy, std::vector<float>(kLx * kLy, 0.0f));
    std::vector<float> rv(kLx * kLy);
    for (std::size_t i = 0; i < rv.size(); ++i) rv[i] = static_cast<float>(i % kLx) - 8.0f;
    WriteImageFile(w.File("rv.QN2"), kLx, kLy, rv);
    WriteAll(w.File("z.QNZ"), "1 1 16 12\r\n");
    std::string qn1, qnx, qns, blank;
    for (int k = 0; k < kLz; ++k) {
        qn1 += std::to_string(k + 1) + " " + std::to_string(100 + 10 * k) + "\n";
        qnx += "2.5 -100.0  !channel #" + std::to_string(k + 1) + " : A and B for Y=AX+B\r\n";
        qns += QnsLine(-0.5f * static_cast<float>(k), 0.0f, 4.0f, k + 1);
        blank += QnsLine(0.0f, 0.0f, kNullValue, k + 1);
    }
    WriteAll(w.File("p.QN1"), qn1);
    WriteAll(w.File("p.QNX"), qnx);
    WriteAll(w.File("a.QNS"), qns + kQnsCaption);
    WriteAll(w.File("blank.QNS"), blank + kQnsCaption);
    WriteImageFile(w.File("tune.QN2"), kLx, kLy, std::vector<float>(kLx * kLy, fill));
}

// The lens-array image, or one of the same size all `fill`.
void LensFiles(const BatchWork& w, Input input, float fill) {
    const LensArrayImage im = MakeLensArrayImage();
    WriteImageFile(w.File("cont.QN2"), im.lx, im.ly,
                   input == Input::kUsual ? im.values : std::vector<float>(im.values.size(), fill));
}

struct Row {
    const char* keyword;
    std::string statement;             // "@" stands for the working directory
    std::vector<std::string> outputs;  // every file the statement would write
    std::vector<Input> inputs;         // the inputs it is run on
    bool lensArray = false;
    bool pinned = false;               // the function's rule pins a result: the run keeps it
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.keyword; }

std::string Keyed(const std::string& statement, const std::string& dir) {
    std::string s;
    for (char c : statement) s += c == '@' ? dir : std::string(1, c);
    return s;
}

std::vector<Row> Rows() {
    std::string tune = " f1=@tune.QN2";
    for (int k = 2; k <= 15; ++k) tune += " f" + std::to_string(k) + "=NONE";
    const std::vector<Input> both = {Input::kNulls, Input::kZeros};
    const std::vector<Input> nulls = {Input::kNulls};
    return {
        {"MONORV",
         "MONORV fin=@in.QN3 fmono=@o_mono.QN2 fcont=@o_cont.QN2 frv=@o_rv.QN2 fwidths=@o_wid.QN2 "
         "mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=2 ;",
         {"o_mono.QN2", "o_cont.QN2", "o_rv.QN2", "o_wid.QN2"}, both},
        {"SUBSTRACT_OH",
         "SUBSTRACT_OH fin=@in.QN3 fout=@o_oh.QN3 fzones=@z.QNZ fbmp=@o_oh.BMP ftxt=@o_oh.TXT mode_ref=0 "
         "mode_cont=0 nbpass=3 fact1=0.7 fact2=0.9 fact3=1.0 mode_prof=0 ;",
         {"o_oh.QN3", "o_oh.BMP", "o_oh.TXT"}, both},
        {"CORREL_OH",
         "CORREL_OH fin=@in.QN3 ph_prb=@ph.QN2 fzones=@z.QNZ fphotom=@o_coh.QNX mode_ref=0 control_bmp=0 "
         "bkgd=0.15 high=0.9 beam=3 phase_corr=0 ;",
         {"o_coh.QNX"}, both},
        {"ROUGH_PHOTOM",
         "ROUGH_PHOTOM fin=@in.QN3 fzones=@z.QNZ fphotom=@o_rp.QNX mode_ref=0 fbmp=@o_rp.BMP bkgd=0 "
         "min=-3.1E+38 max=3.1E+38 ;",
         {"o_rp.QNX", "o_rp.BMP"}, nulls},
        {"SUBSTCONT",
         "SUBSTCONT fin=@in.QN3 fout=@o_scn.QN3 fzones=@z.QNZ fbmp=@o_scn.BMP ftxt=@o_scn.TXT mode_ref=0 "
         "mode_prof=1 fprof=@p.QN1 pix=1 reject=1 mode=0 ;",
         {"o_scn.QN3", "o_scn.BMP", "o_scn.TXT"}, both},
        {"SEEING", "SEEING fin=@in.QN3 fseeing=@o_see.QNS fbmp=@o_see.BMP xc=8 yc=6 box=5 ;",
         {"o_see.QNS", "o_see.BMP"}, both},
        {"MIX_SEEING",
         "MIX_SEEING f1=@blank.QNS fact1=1.000000 f2=@blank.QNS fact2=2.000000 fseeing=@o_mix.QNS "
         "fbmp=@o_mix.BMP ;",
         {"o_mix.QNS", "o_mix.BMP"}, nulls},
        {"TUNE_INSTR", "TUNE_INSTR format=3 mode=0 line1=1 line2=12 col1=1 col2=16" + tune + " ;", {}, both},
        {"TIGER_POS",
         "TIGER_POS fcont=@cont.QN2 fverif=@o_tv.QN2 fpos=@o_pos.TXT fverif2=@o_tv2.QN2 felimin=@o_te.QN2" +
             LensArrayExtractionKeys(MakeLensArrayImage()) + " ;",
         {"o_tv.QN2", "o_pos.TXT", "o_tv2.QN2", "o_te.QN2"}, both, true},
        {"SPEC_HIGH_FLUX",
         "SPEC_HIGH_FLUX fref=@img.QN2 fin=@in.QN3 fout=@o_hf.QN3 nbdim=3 ls=2 min=0.00000 max=1.00000 ;",
         {"o_hf.QN3"}, both},
        {"CORRRV", "CORRRV fref=@rv.QN2 fin=@in.QN3 fout=@o_shift.QN3 xc=9 yc=6 ;", {"o_shift.QN3"}, nulls},
        {"LAMBDA", "LAMBDA fin=@in.QN3 ph_prb=@ph.QN2 fout=@o_lam.QN3 ;", {"o_lam.QN3"}, nulls},
        {"CORRECT_SEEING",
         "CORRECT_SEEING fin=@in.QN3 fout=@o_cs.QN3 fseeing=@a.QNS ph_prb=@ph.QN2 oper=2 seeing_max=1000 "
         "interp=1 ;",
         {"o_cs.QN3"}, nulls},
        {"PHOTOM_CHNL", "PHOTOM_CHNL fin=@in.QN3 fout=@o_pch.QN3 fphotom=@p.QNX ;", {"o_pch.QN3"}, nulls},
        {"SMOOTHZ", "SMOOTHZ fin=@in.QN3 fout=@o_sz.QN3 square=3 ;", {"o_sz.QN3"}, nulls},
        {"USER_CUBE",
         "USER_CUBE fin=@in.QN3 fout=@o_uc.QN3 fadp=@o_uc.QNP nb_channels=4 lambda1=6562.78 delta_lambda=0.219 ;",
         {"o_uc.QN3", "o_uc.QNP"}, nulls},
        // The functions' own rules for such inputs.
        {"SUM3D2D", "SUM3D2D fin=@in.QN3 fout=@o_sum.QN2 ;", {"o_sum.QN2"}, nulls, false, true},
        {"MINMAX", "MINMAX fin=@in.QN3 ;", {}, nulls, false, true},
        {"ROUGH_PHOTOM",
         "ROUGH_PHOTOM fin=@in.QN3 fzones=@z.QNZ fphotom=@o_rp.QNX mode_ref=0 fbmp=@o_rp.BMP bkgd=0 "
         "min=-3.1E+38 max=3.1E+38 ;",
         {"o_rp.QNX", "o_rp.BMP"}, {Input::kZeros}, false, true},
    };
}

class NothingFound : public ::testing::TestWithParam<Row> {};

TEST_P(NothingFound, FailsAndKeepsTheOlderOutputs) {
    const Row& row = GetParam();
    std::vector<Input> inputs = row.inputs;
    // A threshold that no pixel passes.
    if (row.lensArray) inputs.push_back(Input::kUsual);
    for (const Input input : inputs) {
        SCOPED_TRACE(NameOf(input));
        BatchWork work(kLx, kLy, kLz);
        const float fill = input == Input::kNulls ? kNullValue : 0.0f;
        CubeFiles(work, fill);
        std::string statement = row.statement;
        if (row.lensArray) {
            const LensArrayImage im = MakeLensArrayImage();
            ParameterSet set;
            set.lx = im.lx, set.ly = im.ly, set.lz = 1;
            WriteAll(work.File("obs.QNP"), FormatParameterFile(set));
            LensFiles(work, input, fill);
            if (input == Input::kUsual) statement = statement.substr(0, statement.size() - 1) + "threshold=1E+09 ;";
        }
        std::map<std::string, std::string> older;
        for (const std::string& name : row.outputs) {
            older[name] = "older " + name + "\n";
            WriteAll(work.File(name), older[name]);
        }
        const int exit = work.RunMacro(Keyed(statement, work.Dir()) + "\n");
        const std::string history = ReadAll(work.File("obs.QNL"));
        if (row.pinned) {
            EXPECT_EQ(exit, kBatchExitEndOfFile) << work.ErrorOutput();
            EXPECT_NE(history.find("Correct end"), std::string::npos) << history;
            continue;
        }
        EXPECT_EQ(exit, kBatchExitRuntimeError) << statement;
        EXPECT_NE(work.ErrorOutput().find("\nNothing found: no "), std::string::npos) << work.ErrorOutput();
        EXPECT_EQ(history.find("Correct end"), std::string::npos) << history;
        for (const auto& [name, bytes] : older) EXPECT_TRUE(ReadAll(work.File(name)) == bytes) << name << " was replaced";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMeasuringKeyword, NothingFound, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.keyword) + (info.param.pinned ? "_pinned" : "");
                         });

}  // namespace
}  // namespace qnw::test
