// Statement values a user writes by hand, run as a user runs them: QNwT1 in command-line
// batch mode on one small working directory. Every refused statement stops the macro with
// its three error lines and leaves no output behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

struct RefusalCase {
    const char* keyword;    // what the case is about
    std::string statement;  // one statement of the macro
    std::string line;       // a line of the three error lines
};

// The names in the working directory but the run's own macro, error output, history and
// scratch files ("__book15.tmp" and the like).
std::set<std::string> DataNames(const BatchWork& work) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(work.Dir())) {
        const std::string name = e.path().filename().string();
        if (name != "m.QNM" && name != "err.txt" && name != "obs.QNL" && name.rfind("__", 0) != 0)
            names.insert(name);
    }
    return names;
}

// Runs each case as a macro of its own and checks that it stopped on the expected line
// and that it left no file behind.
void ExpectRefused(const BatchWork& work, const std::vector<RefusalCase>& cases) {
    const std::set<std::string> before = DataNames(work);
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(work.RunMacro(c.statement + "\n"), kBatchExitRuntimeError) << c.keyword;
        const std::string err = work.ErrorOutput();
        EXPECT_NE(err.find(c.line), std::string::npos) << c.keyword << ": " << err;
        EXPECT_EQ(DataNames(work), before) << c.keyword;
    }
}

// Every number key reads only a whole finite number, a word without "=" stops the
// statement, and keys a body cannot run without are required.
TEST(StatementValuesBatch, TheParserRefusesWhatNoNumberOrPairIs) {
    BatchWork work(2, 2, 2);
    WriteImageFile(work.File("i.QN2"), 2, 2, {1, 2, 3, 4});
    WriteImageFile(work.File("j.QN2"), 2, 2, {5, 6, 7, 8});
    WriteCubeFile(work.File("c.QN3"), 2, 2, 2, Ramp(8));
    const std::string shift = "GEOMETRY oper=0 fin=i.QN2 fout=o.QN2 shiftY=0 shiftZ=0 subst=-1 ";
    const std::vector<RefusalCase> cases = {
        {"GEOMETRY", shift + "shiftX=abc ;", "The value of \"shiftX\" is not a finite number"},
        {"GEOMETRY", shift + "shiftX=nan ;", "The value of \"shiftX\" is not a finite number"},
        {"GEOMETRY", shift + "shiftX=inf ;", "The value of \"shiftX\" is not a finite number"},
        {"GEOMETRY", shift + "shiftX=-inf ;", "The value of \"shiftX\" is not a finite number"},
        {"2D_ENHANCE",
         "2D_ENHANCE fin=i.QN2 fout=o.QN2 x1=1 y1=1 x2=2 y2=2 x0=1 y0=1 sigma=nan ;",
         "The value of \"sigma\" is not a finite number"},
        {"MOSAIC", "MOSAIC fin1=i.QN2 fin2=j.QN2 fout=o.QN2 mode=0 x0=1 y0=1 lx=2 ly=2 a=inf ;",
         "The value of \"a\" is not a finite number"},
        {"ARITHM", "ARITHM fin=i.QN2 fout=o.QN2 oper=0 a= b=0 ;",
         "The value of \"a\" is not a finite number"},
        {"ARITHM", "ARITHM fin=i.QN2 fout=o.QN2 oper=0 a=1.5x b=0 ;",
         "The value of \"a\" is not a finite number"},
        {"ARITHM", "ARITHM fin=i.QN2 fout=o.QN2 oper=0 a=1 b=0 maskv_v1=nan ;",
         "The value of \"maskv_v1\" is not a finite number"},
        // A blank inside a name: the rest of the name would be dropped, and every key after it.
        {"PHOTOM_CHNL", "PHOTOM_CHNL fin=c.QN3 fphotom=p.QNX fout=my o.QN2 ;",
         "The word \"o.QN2\" after \"fout\" has no \"=\""},
        {"ARITHM", "ARITHM fin=i.QN2 fout=o.QN2 oper=0 a=1 then b=0 ;",
         "The word \"then\" after \"a\" has no \"=\""},
        // Without oper the copy would pick its fields by a silent 0.
        {"COPYPAR", "COPYPAR fin=i.QN2 fout=j.QN2 ;", "parameter \"oper\" is missing"},
    };
    ExpectRefused(work, cases);
    EXPECT_EQ(ReadAll(work.File("j.QN2")), [&] {
        TempDir fresh;
        WriteImageFile(fresh.file("j.QN2"), 2, 2, {5, 6, 7, 8});
        return ReadAll(fresh.file("j.QN2"));
    }());

    // The forms a number is written in still run.
    ASSERT_EQ(work.RunMacro("ARITHM fin=i.QN2 fout=o.QN2 oper=0 a=2. b=-0.5 ;\n"
                            "ARITHM fin=o.QN2 fout=p.QN2 oper=0 a=1e0 b=+.5 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_TRUE(std::filesystem::exists(work.File("p.QN2")));
}

// Every closed set and every size of the cube and image operations, checked before any
// file is made.
TEST(StatementValuesBatch, CubeOperationsRefuseValuesOutsideTheirSets) {
    BatchWork work(4, 3, 4);
    WriteImageFile(work.File("i.QN2"), 4, 3, Ramp(12));
    WriteCubeFile(work.File("c.QN3"), 4, 3, 4, Ramp(48));
    const std::string io = " fin=c.QN3 fout=o.QN3";
    const auto illegal = [](const char* key) {
        return std::string("Illegal value of the parameter \"") + key + "\"";
    };
    const std::vector<RefusalCase> cases = {
        {"ARITHM", "ARITHM fin=i.QN2 fout=o.QN2 oper=9 a=1 b=0 ;", "Invalid arithmetic operation"},
        {"ARITHM2", "ARITHM2 fin1=i.QN2 fin2=i.QN2 fout=o.QN2 oper=13 a=1 b=1 ;",
         "Invalid arithmetic operation"},
        {"ARITHM3", "ARITHM3 fin1=c.QN3 fin2=i.QN2 fout=o.QN3 oper=4 a=1 b=1 ;",
         "Invalid arithmetic operation"},
        {"SUM3D2D", "SUM3D2D fin=c.QN3 fout=o.QN2 first=0 ;", "Invalid first channel"},
        {"EXTRACT3D2D", "EXTRACT3D2D fin=c.QN3 fout=o.QN2 chnl=5 ;", "Invalid channel number"},
        {"INSERT2D3D", "INSERT2D3D fin=i.QN2 fout=c.QN3 chnl=0 ;", "Invalid channel number"},
        {"SUBSTR_CONT", "SUBSTR_CONT" + io + " oper=4 mode_emiss=0 ;", illegal("oper")},
        {"SUBSTR_CONT", "SUBSTR_CONT" + io + " oper=0 mode_emiss=2 ;", illegal("mode_emiss")},
        {"SUBSTR_CONT", "SUBSTR_CONT" + io + " oper=3 n=5 mode_emiss=0 ;", "Error for n value"},
        {"CORRECT", "CORRECT" + io + " oper=3 from1=1 to1=2 ;", illegal("oper")},
        {"PECULIAR_CORR", "PECULIAR_CORR" + io + " oper=2 ;", illegal("oper")},
        {"MOSAIC", "MOSAIC fin1=i.QN2 fin2=i.QN2 fout=o.QN2 mode=5 x0=1 y0=1 lx=4 ly=3 ;",
         illegal("mode")},
        {"SIGMA", "SIGMA" + io + " oper=3 sigma=3 iter=2 ;", illegal("oper")},
        {"SIGMA", "SIGMA" + io + " oper=0 sigma=3 iter=2 deriv=2 ;", illegal("deriv")},
        {"SIGMA", "SIGMA" + io + " oper=0 sigma=3 iter=-1 ;", illegal("iter")},
        {"SMOOTHZ", "SMOOTHZ" + io + " square=-3 ;", illegal("square")},
        {"SMOOTHXY", "SMOOTHXY" + io + " gauss=-1 ;", illegal("gauss")},
        {"SMOOTHXY", "SMOOTHXY" + io + " lorentz=-2 ;", illegal("lorentz")},
        {"SMOOTHZ", "SMOOTHZ" + io + " other=8 ;", illegal("other")},
        // A negative width once left the data unchanged, or ran as its opposite.
        {"CONVOLZ", "CONVOLZ" + io + " mode=0 square=-5 ;", illegal("square")},
        {"CONVOLZ", "CONVOLZ" + io + " mode=0 gauss=-2 ;", illegal("gauss")},
        {"DECONVOLZ", "DECONVOLZ" + io + " mode=0 lorentz=-1 ;", illegal("lorentz")},
        {"CONVOLXY", "CONVOLXY" + io + " mode=2 square=3 ;", illegal("mode")},
        {"DECONVOLXY", "DECONVOLXY" + io + " mode=1 fref=c.QN3 center=2 ;", illegal("center")},
        {"GEOMETRY", "GEOMETRY oper=4 fin=i.QN2 fout=o.QN2 ;", "Invalid geometric operation"},
        {"GEOMETRY", "GEOMETRY oper=1 fin=i.QN2 fout=o.QN2 inversX=2 ;", illegal("inversX")},
        {"SUB_ENTITY", "SUB_ENTITY" + io + " fadp=s.QNP nbdim=3 x1=1 x2=2 stepx=3 modex=0 y1=1 "
                       "y2=3 stepy=1 modey=0 z1=1 z2=4 stepz=1 modez=0 ;", "stepx value is illegal"},
        {"SUB_ENTITY", "SUB_ENTITY" + io + " fadp=s.QNP nbdim=3 x1=1 x2=4 stepx=1 modex=2 y1=1 "
                       "y2=3 stepy=1 modey=0 z1=1 z2=4 stepz=1 modez=0 ;", "parameter modex is illegal"},
        {"SUB_ENTITY", "SUB_ENTITY" + io + " fadp=s.QNP nbdim=4 x1=1 x2=4 stepx=1 modex=0 y1=1 "
                       "y2=3 stepy=1 modey=0 ;", "parameter nbdim is illegal"},
        {"USER_CUBE", "USER_CUBE" + io + " fadp=s.QNP nb_channels=0 lambda1=6563 delta_lambda=1 ;",
         "nb_channels parameter value is illegal"},
        {"FILL_DUMMY", "FILL_DUMMY fout=o.QN3 nbdim=4 value=1 ;", "Invalid number of dimensions"},
        {"2D_ENHANCE", "2D_ENHANCE fin=i.QN2 fout=o.QN2 x1=1 y1=1 x2=9 y2=2 x0=1 y0=1 sigma=1 ;",
         "Invalid x1,y1,x2 or y2 value"},
    };
    ExpectRefused(work, cases);
}

// The Fabry-Perot chain's sets and sizes, the beam that once ran for minutes and the cuts
// of the photometry.
TEST(StatementValuesBatch, FabryPerotFunctionsRefuseValuesOutsideTheirSets) {
    BatchWork work(4, 3, 4);
    WriteImageFile(work.File("i.QN2"), 4, 3, Ramp(12));
    WriteCubeFile(work.File("c.QN3"), 4, 3, 4, Ramp(48));
    WriteAll(work.File("z.QNZ"), "1 1 4 3");
    const auto illegal = [](const char* key) {
        return std::string("Illegal value of the parameter \"") + key + "\"";
    };
    const std::string correl = "CORREL_OH fin=c.QN3 ph_prb=i.QN2 fzones=z.QNZ fphotom=p.QNX mode_ref=0 ";
    const std::string seeing = "CORRECT_SEEING fin=c.QN3 fout=o.QN3 fseeing=s.QNS ph_prb=i.QN2 ";
    const std::string oh = "SUBSTRACT_OH fin=c.QN3 fout=o.QN3 fzones=z.QNZ fbmp=b.BMP ftxt=t.TXT ";
    const std::string mono = "MONORV fin=c.QN3 fmono=m.QN2 fcont=n.QN2 frv=v.QN2 fwidths=w.QN2 mode_cont=3 ";
    const std::string phase = "PHASE fin=c.QN3 xl1=6560 ph_prb=p.QN2 cal_rv=r.QN2 cal_sum=s.QN2 "
                              "xc=2 yc=2 ellipt=1 center=0 p_pf=793 lmbd_p=6562.78 lmbd_cal=6598.95 "
                              "lmbd_scancal=6562.78 lmbd_obj=6562.78 lmbd_scanobj=6562.78 "
                              "minangle=0 maxangle=360 minradius=0 maxradius=100 elliptCCD=1 ";
    const std::string cont = "SUBSTCONT fin=c.QN3 fout=o.QN3 fzones=z.QNZ fbmp=b.BMP ftxt=t.TXT ";
    const std::vector<RefusalCase> cases = {
        // The beam loop once ran for minutes over a beam of 2^31 pixels.
        {"CORREL_OH", correl + "bkgd=0.1 high=0.9 beam=2147483647 phase_corr=0 ;",
         illegal("beam")},
        {"CORREL_OH", correl + "bkgd=0.1 high=0.9 beam=-1 phase_corr=0 ;", illegal("beam")},
        {"CORREL_OH", correl + "bkgd=0.1 high=0.9 beam=3 phase_corr=2 ;", illegal("phase_corr")},
        {"CORREL_OH", correl + "bkgd=0.1 high=0.9 beam=3 phase_corr=0 control_bmp=3 ;",
         illegal("control_bmp")},
        // An absent high is 0: below the background cut, no point would remain.
        {"CORREL_OH", correl + "bkgd=0.15 beam=3 phase_corr=0 ;",
         "The background noise cut must be below the high level cut"},
        {"CORREL_OH", correl + "bkgd=0.5 high=0.4 beam=3 phase_corr=0 ;",
         "The background noise cut must be below the high level cut"},
        {"SEEING", "SEEING fin=c.QN3 fseeing=s.QNS fbmp=b.BMP xc=2 yc=2 box=4 ;", "Box size must be"},
        {"SEEING", "SEEING fin=c.QN3 fseeing=s.QNS fbmp=b.BMP xc=2 yc=2 box=2147483647 ;",
         "Too much memory asked for the analysis box"},
        {"CORRECT_SEEING", seeing + "oper=3 seeing_max=2 interp=0 ;", illegal("oper")},
        {"CORRECT_SEEING", seeing + "oper=-1 seeing_max=2 interp=0 ;", illegal("oper")},
        {"CORRECT_SEEING", seeing + "oper=0 seeing_max=2 interp=2 ;", illegal("interp")},
        {"CORRECT_SEEING", seeing + "oper=0 seeing_max=-1 interp=0 ;", illegal("seeing_max")},
        {"SUBSTRACT_OH", oh + "mode_ref=0 nbpass=1 fact1=1 mode_cont=5 ;", illegal("mode_cont")},
        {"SUBSTRACT_OH", oh + "mode_ref=2 nbpass=1 fact1=1 mode_cont=0 ;", illegal("mode_ref")},
        {"SUBSTRACT_OH", oh + "mode_ref=0 nbpass=1 fact1=1 mode_cont=0 mode_prof=2 ;",
         illegal("mode_prof")},
        {"SUBSTRACT_OH", oh + "mode_ref=0 nbpass=1 fact1=1 mode_cont=2 cont=1.5 ;",
         illegal("cont")},
        {"SUBSTRACT_OH", oh + "mode_ref=0 nbpass=4 fact1=1 mode_cont=0 ;", "Invalid number of passes"},
        {"MONORV", mono + "algorithm=1 chg_chnls=2 mode_emiss=2 ;", "Invalid profile type"},
        {"MONORV", mono + "algorithm=3 mode_emiss=0 ;", "Invalid profile analysis algorithm"},
        {"MONORV", mono + "algorithm=1 chg_chnls=-1 mode_emiss=0 ;",
         "Invalid number of channels of changed slope"},
        {"MONORV", mono + "algorithm=2 pc_mono=-5 mode_emiss=0 ;", "Invalid monochromatic percentage"},
        {"MONORV", "MONORV fin=c.QN3 fmono=m.QN2 fcont=n.QN2 frv=v.QN2 fwidths=w.QN2 algorithm=1 "
                   "mode_emiss=0 mode_cont=4 ;", "Invalid continuum mode"},
        {"PHASE", phase + "algorithm=1 chg_chnls=-1 ;", illegal("chg_chnls")},
        {"PHASE", phase + "algorithm=2 pc_mono=-5 ;", illegal("pc_mono")},
        {"PHASE", phase + "algorithm=3 ;", "Invalid peak measurement algorithm"},
        // The old format's phase is an image: a cube gave a file nothing can read.
        {"OLDPHASE", "OLDPHASE fin=c.QN3 fout=Phas_org.NQ2 ;", "Input file is not 2D !"},
        {"SUBSTCONT", cont + "mode_prof=2 pix=1 ;", illegal("mode_prof")},
        {"SUBSTCONT", cont + "mode_prof=0 pix=1 mode=2 ;", illegal("mode")},
        {"SUBSTCONT", cont + "mode_prof=0 pix=2 ;", "pix"},
        {"TUNE_INSTR", "TUNE_INSTR format=5 mode=0 line1=1 line2=1 col1=1 col2=2 f1=i.QN2 f2=NONE "
                       "f3=NONE f4=NONE f5=NONE f6=NONE f7=NONE f8=NONE f9=NONE f10=NONE f11=NONE "
                       "f12=NONE f13=NONE f14=NONE f15=NONE ;", "Invalid input format"},
        {"TUNE_INSTR", "TUNE_INSTR format=3 mode=3 line1=1 line2=1 col1=1 col2=2 f1=i.QN2 f2=NONE "
                       "f3=NONE f4=NONE f5=NONE f6=NONE f7=NONE f8=NONE f9=NONE f10=NONE f11=NONE "
                       "f12=NONE f13=NONE f14=NONE f15=NONE ;", "Invalid analysis mode"},
    };
    ExpectRefused(work, cases);

    // A cube whose dimensions disagree with the parameter file says so, in numbers.
    WriteCubeFile(work.File("big.QN3"), 5, 3, 4, Ramp(60));
    EXPECT_EQ(work.RunMacro(
                  "PHASE fin=big.QN3" + phase.substr(std::string("PHASE fin=c.QN3").size()) +
                  "algorithm=1 chg_chnls=2 ;\n"),
              kBatchExitRuntimeError);
    EXPECT_NE(work.ErrorOutput().find("Error opening the input data file"), std::string::npos);
    EXPECT_NE(work.ErrorOutput().find("The file is 5 x 3 x 4, the parameter file gives 4 x 3 x 4"),
              std::string::npos)
        << work.ErrorOutput();
}

// Values outside their keys' domains, as users reported them: each stops the macro on its
// three lines before any file is made.
TEST(StatementValuesBatch, ValuesOutsideTheirDomainsStopBeforeAnyFile) {
    BatchWork work(12, 3, 4);
    WriteCubeFile(work.File("c.QN3"), 12, 3, 4, Ramp(144));
    WriteImageFile(work.File("v.QN2"), 12, 3, Ramp(36));
    WriteAll(work.File("z.QNZ"), "1 1 4 3");
    const std::vector<RefusalCase> cases = {
        {"CORRRV", "CORRRV fref=v.QN2 fin=c.QN3 fout=o.QN3 xc=0 yc=1 ;", "Invalid \"X\" value"},
        {"CORRRV", "CORRRV fref=v.QN2 fin=c.QN3 fout=o.QN3 xc=13 yc=1 ;", "\"xc\" must lie between 1 and 12"},
        {"CORRECT", "CORRECT fin=c.QN3 fout=o.QN3 oper=1 from1=-5 to1=2000000000 ;", "from1=-5"},
        {"CORRECT", "CORRECT fin=c.QN3 fout=o.QN3 oper=2 from1=1 to1=5 ;", "\"to1\" must lie between 1 and 4"},
        {"FILL_DUMMY", "FILL_DUMMY fout=d.QN3 nbdim=3 value=1e39 ;", "The value of \"value\" is not a finite number"},
        {"SUBSTRACT_OH", "SUBSTRACT_OH fin=c.QN3 fout=o.QN3 fzones=z.QNZ fbmp=b.BMP ftxt=t.TXT mode_ref=0 "
                         "nbpass=2 fact1=0.7 mode_cont=0 mode_prof=0 ;", "parameter \"fact2\" is missing"},
    };
    ExpectRefused(work, cases);
}

// A key whose omission takes a stated default runs as the statement that gives it.
TEST(StatementValuesBatch, AStatedDefaultLeftOutRunsAsGiven) {
    BatchWork work(2, 2, 5);
    // One emission line per pixel, peaking in the middle channel.
    std::vector<float> cube;
    for (int p = 0; p < 4; ++p)
        for (const float v : {1.0f, 3.0f, 10.0f + p, 3.0f, 1.5f}) cube.push_back(v);
    WriteCubeFile(work.File("c.QN3"), 2, 2, 5, cube);
    const auto maps = [](const std::string& s) {
        return " fmono=m" + s + ".QN2 fcont=n" + s + ".QN2 frv=v" + s + ".QN2 fwidths=w" + s + ".QN2";
    };
    ASSERT_EQ(work.RunMacro("MONORV fin=c.QN3" + maps("1") + " mode_emiss=0 algorithm=1 chg_chnls=1 mode_cont=2 ;\n"
                            "MONORV fin=c.QN3" + maps("2") + " mode_emiss=0 algorithm=1 chg_chnls=1 ;\n"
                            "SUM3D2D fin=c.QN3 fout=s1.QN2 first=1 last=5 ;\n"
                            "SUM3D2D fin=c.QN3 fout=s2.QN2 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    for (const char* map : {"m", "n", "v", "w", "s"})
        EXPECT_EQ(ReadAll(work.File(std::string(map) + "1.QN2")), ReadAll(work.File(std::string(map) + "2.QN2")))
            << map;
}

// The lens-array and photon-counting reductions and the parameter copy.
TEST(StatementValuesBatch, InstrumentFunctionsRefuseValuesOutsideTheirSets) {
    BatchWork work(4, 3, 4);
    WriteImageFile(work.File("i.QN2"), 4, 3, Ramp(12));
    WriteCubeFile(work.File("c.QN3"), 4, 3, 4, Ramp(48));
    const auto illegal = [](const char* key) {
        return std::string("Illegal value of the parameter \"") + key + "\"";
    };
    const auto pos = [](const std::string& keys) {
        return "TIGER_POS fcont=i.QN2 fverif=v.QN2 fverif2=w.QN2 fpos=p.TXT felimin=e.TXT "
               "threshold=1 width=2 wmini=0 dxh=3 dyh=0 dxv=0 dyv=3 mode=0 xc=2 yc=2 " + keys + " ;";
    };
    const auto cube = [](const std::string& keys) {
        return "TIGER_CUBE fcalib=i.QN2 fin=i.QN2 fpos=p.TXT fwl=w.TMP fverif=v.QN2 threshold=1 "
               "degree=1 x1=0 x2=0 sigma=3 xc=2 yc=2 wlref=6563 space=1 angle=0 xl1=6500 "
               "xl2=6600 stepz=1 fout=o.QN3 fadp=o.QNP fpytheas=o.QNH fverif2=u.QN3 " + keys + " ;";
    };
    const auto qna = [](const std::string& keys) {
        return "INTEGR_QNA fin=l.QNT fout=o.QN3 ftmp=t.TMP rempix=1 sigma_parasit=3 " + keys + " ;";
    };
    const std::vector<RefusalCase> cases = {
        // A length of 0 gave an empty positions file and a correct end.
        {"TIGER_POS", pos("length=0 geo=0"), "Error in SPECTRUM MAXIMUM LENGTH input field"},
        {"TIGER_POS", pos("length=10 lmini=-1 geo=0"), "Error in SPECTRUM MINIMUM LENGTH input field"},
        {"TIGER_POS", pos("length=10 geo=2"), illegal("geo")},
        {"TIGER_POS", pos("length=10 width=0 geo=0"), "Error in SPECTRUM MAXIMUM WIDTH input field"},
        // Without a lens distance every pixel of the cube stayed null.
        {"TIGER_CUBE", cube("lens=0 mode=0 mode_ref=0 n=0"), "Error in LENS DISTANCE"},
        {"TIGER_CUBE", cube("lens=-5 mode=0 mode_ref=0 n=0"), "Error in LENS DISTANCE"},
        {"TIGER_CUBE", cube("lens=2 mode=2 mode_ref=0 n=0"), illegal("mode")},
        {"TIGER_CUBE", cube("lens=2 mode=0 mode_ref=3 n=0"), illegal("mode_ref")},
        {"TIGER_CUBE", cube("lens=2 mode=0 mode_ref=0 n=-1"), illegal("n")},
        {"INTEGR_QNA", qna("norm=2 reman=0 parasit=0"), illegal("norm")},
        {"INTEGR_QNA", qna("norm=0 reman=2 parasit=0"), illegal("reman")},
        {"INTEGR_QNA", qna("norm=0 reman=0 parasit=2"), illegal("parasit")},
        {"SPEC_HIGH_FLUX", "SPEC_HIGH_FLUX fin=c.QN3 fout=o.QN3 fref=i.QN2 nbdim=3 ls=0 min=0.3 max=0.9 ;",
         "Invalid periodic X pattern value"},
        {"SPEC_HIGH_FLUX", "SPEC_HIGH_FLUX fin=c.QN3 fout=o.QN3 fref=i.QN2 nbdim=4 ls=2 min=0.3 max=0.9 ;",
         "Invalid number of dimensions"},
        {"COPYPAR", "COPYPAR fin=i.QN2 fout=c.QN3 oper=9 ;", "Invalid copy operation"},
    };
    ExpectRefused(work, cases);
}

// A seeing box far wider than the image holds one box, not one per channel: it runs in a
// process that may not map more than 256 MB (a box of 4001 x 4001 floats is 64 MB, eight
// would be 512 MB; the rest is the program's own start and the room its control graphic
// asks before the font system's first load). The C library gets one heap arena: each
// further arena reserves 64 MB of address space, and how many the threads of a run make
// depends on how they happen to meet, so a loaded machine could fail a correct run.
TEST(StatementValuesBatch, AWideSeeingBoxRunsInLittleMemory) {
    BatchWork work(8, 8, 8);
    WriteCubeFile(work.File("c.QN3"), 8, 8, 8, Ramp(512));
    TempDir settings;
    WriteAll(work.File("m.QNM"), "SEEING fin=c.QN3 fseeing=s.QNS fbmp=b.BMP xc=4 yc=4 box=4001 ;\n");
    const std::string command =
        "ulimit -v 262144 && " +
        ProgramCommand("QNwT1", work.Dir() + " obs.QNP m.QNM", settings.path().string(), "/dev/null",
                       work.File("err.txt"), "MALLOC_ARENA_MAX=1");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kBatchExitEndOfFile) << work.ErrorOutput();
    EXPECT_TRUE(std::filesystem::exists(work.File("s.QNS")));
}

}  // namespace
}  // namespace qnw::test
