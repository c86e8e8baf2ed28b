// The cube or map a function exists to make is its result: run by QNwT1 in command-line
// batch mode on inputs that leave that output without a usable value, every keyword with a
// main data output ends on the runtime error (exit 3), books no "Correct end" and leaves
// the older files of its output names byte for byte as they were, whatever its other
// outputs hold (the lens-array cubes' verification images hold values here). Where the
// function's own rule makes such an output the result (a null fill, "F2 = A" with A null,
// an extraction whose mask hides every pixel, a sum of nulls that is 0, photon counts)
// the run ends correctly. A seeing correction needs a measured seeing, a displacement
// correction does not.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "fabryperot/seeing_ops.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/statement_files.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/lens_array_lamp.h"
#include "tests/support/photon_observation.h"
#include "tests/support/pytheas_observation.h"

namespace qnw::test {
namespace {

namespace fs = std::filesystem;

constexpr int kLx = 16, kLy = 12, kLz = 8;
constexpr const char* kNothingFound = "Nothing found: no ";
constexpr const char* kNoValue = "Nothing found: no usable value in the output data file";

std::vector<float> Nulls(std::size_t n) { return std::vector<float>(n, kNullValue); }

// The cube rows' inputs: the measured cube and images all null, beside usable ones (a
// star moving half a pixel a channel, a profile cube, a phase map of zeros, a velocity
// map), a zone over the whole field, a profile, a photometric table and seeing tables,
// one with a measured seeing in every channel and one with none. The parameter file is
// that of a scanned line.
void CubeFiles(const BatchWork& w) {
    w.WriteScannedLineParameters(kLx, kLy, kLz);
    const std::size_t image = kLx * kLy, cube = image * kLz;
    WriteCubeFile(w.File("in.QN3"), kLx, kLy, kLz, Nulls(cube));
    WriteImageFile(w.File("img.QN2"), kLx, kLy, Nulls(image));
    WriteImageFile(w.File("img2.QN2"), kLx, kLy, Nulls(image));
    std::vector<float> star, profile, rv;
    const double sigma = 3.0 / 2.3548200450309493;
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x) {
            rv.push_back(static_cast<float>(x) - 8.0f);
            for (int k = 0; k < kLz; ++k) {
                const double ex = x - 7.0 - 0.5 * k, ey = y - 6.0;
                star.push_back(float(5.0 + 500.0 * std::exp(-(ex * ex + ey * ey) / (2 * sigma * sigma))));
                profile.push_back(k == 0 ? 1.0f : k == 1 || k == kLz - 1 ? 0.25f : 0.0f);
            }
        }
    WriteCubeFile(w.File("star.QN3"), kLx, kLy, kLz, star);
    WriteCubeFile(w.File("prof.QN3"), kLx, kLy, kLz, profile);
    WriteImageFile(w.File("ph.QN2"), kLx, kLy, std::vector<float>(image, 0.0f));
    WriteImageFile(w.File("rv.QN2"), kLx, kLy, rv);
    WriteAll(w.File("z.QNZ"), "1 1 16 12\r\n");
    std::string qn1, qnx, qns, blank;
    for (int k = 0; k < kLz; ++k) {
        qn1 += std::to_string(k + 1) + " " + std::to_string(100 + 10 * k) + "\n";
        qnx += "2.5 -100.0  !channel #" + std::to_string(k + 1) + " : A and B for Y=AX+B\r\n";
        qns += QnsLine(-0.5f * static_cast<float>(k), 0.0f, 3.0f, k + 1);
        blank += QnsLine(-0.5f * static_cast<float>(k), 0.0f, kNullValue, k + 1);
    }
    WriteAll(w.File("p.QN1"), qn1);
    WriteAll(w.File("p.QNX"), qnx);
    WriteAll(w.File("a.QNS"), qns + kQnsCaption);
    WriteAll(w.File("blank.QNS"), blank + kQnsCaption);
    fs::create_directories(w.File("sub"));
}

// The lens-array spectra with their lamp, positions and wavelengths: the observation null.
void LensSpectraFiles(const BatchWork& w) {
    const LensSpectraImages im = MakeLensSpectra();
    const int lx = im.options.lx, ly = im.options.ly;
    ParameterSet set;
    set.lx = lx, set.ly = ly, set.lz = 1;
    WriteAll(w.File("obs.QNP"), FormatParameterFile(set));
    WriteImageFile(w.File("lamp.QN2"), lx, ly, im.calibration);
    WriteImageFile(w.File("night.QN2"), lx, ly, Nulls(im.observation.size()));
    WriteAll(w.File("neon.txt"), NeonWavelengthList());
    WriteAll(w.File("pos.TXT"), LensSpectraPositions(im));
    fs::create_directories(w.File("out"));
}

// The scanned lens-array observation with its lamp cube, the night cube null or not.
void PytheasObservationFiles(const BatchWork& w, bool nullNight) {
    const PytheasObservation o = MakePytheasObservation();
    using O = PytheasObservation;
    ParameterSet set;
    set.lx = O::kLx, set.ly = O::kLy, set.lz = O::kLz;
    WriteAll(w.File("obs.QNP"), FormatParameterFile(set));
    WriteAll(w.File("coef.QNH"), o.qnh);
    WriteCubeFile(w.File("calib.QN3"), O::kLx, O::kLy, O::kLz, o.calibration);
    WriteCubeFile(w.File("night.QN3"), O::kLx, O::kLy, O::kLz, nullNight ? Nulls(o.night.size()) : o.night);
    fs::create_directories(w.File("out"));
}

void PytheasFiles(const BatchWork& w) { PytheasObservationFiles(w, true); }
void PytheasNightFiles(const BatchWork& w) { PytheasObservationFiles(w, false); }

// A photon-counting log with no photon but the frames' own edge events.
void PhotonFiles(const BatchWork& w) {
    ParameterSet set;
    set.lx = 32, set.ly = 32, set.lz = 4;
    WriteAll(w.File("obs.QNP"), FormatParameterFile(set));
    fs::create_directories(w.File("obs"));
    PhotonObservationPlan plan;
    plan.framesPerFile = 4;
    plan.rate = [](int, int, int) { return 0.0; };
    GeneratePhotonObservation(w.File("obs"), plan);
    WriteAll(w.File("qnw_temp_1.tmp"), "4\n2\n1\n1\n1\n1\n1\n1\n1\n1\n");
}

struct Row {
    std::string statement;                        // "@" stands for the working directory
    std::vector<std::string> outputs;             // every file the statement would write
    std::function<void(const BatchWork&)> files = CubeFiles;
    // The first error line the run fails with; nullptr: the run ends correctly.
    const char* failure = kNothingFound;

    std::string Keyword() const { return statement.substr(0, statement.find(' ')); }
};

std::string Keyed(const std::string& statement, const std::string& dir) {
    std::string s;
    for (char c : statement) s += c == '@' ? dir : std::string(1, c);
    return s;
}

std::vector<Row> Rows() {
    const char* const ends = nullptr;
    return {
        {"SUM3D2D fin=@in.QN3 fout=@o.QN2 ;", {"o.QN2"}, CubeFiles, ends},  // a sum of nulls is 0
        {"EXTRACT3D2D fin=@in.QN3 fout=@o.QN2 chnl=2 ;", {"o.QN2"}},
        {"EXTRACT3D2D fin=@star.QN3 fout=@o.QN2 chnl=2 maske_x1=1 maske_y1=1 maske_x2=16 maske_y2=12 ;",
         {"o.QN2"}, CubeFiles, ends},
        {"ARITHM fin=@in.QN3 fout=@o.QN3 oper=0 a=1 b=1 ;", {"o.QN3"}},
        {"ARITHM fin=@star.QN3 fout=@o.QN3 oper=5 a=-3.1E+38 b=0 ;", {"o.QN3"}, CubeFiles, ends},
        {"ARITHM2 fin1=@in.QN3 fin2=@in.QN3 fout=@o.QN3 oper=0 a=1 b=1 ;", {"o.QN3"}},
        {"ARITHM3 fin1=@in.QN3 fin2=@img.QN2 fout=@o.QN3 oper=0 a=1 b=1 ;", {"o.QN3"}},
        {"SMOOTHZ fin=@in.QN3 fout=@o.QN3 square=3 ;", {"o.QN3"}},
        {"SMOOTHXY fin=@in.QN3 fout=@o.QN3 square=3 ;", {"o.QN3"}},
        {"CONVOLZ fin=@in.QN3 fout=@o.QN3 mode=0 gauss=2 ;", {"o.QN3"}, CubeFiles, "No spectrum could be convolved"},
        {"DECONVOLZ fin=@in.QN3 fout=@o.QN3 mode=1 fref=@prof.QN3 center=0 ;", {"o.QN3"}, CubeFiles,
         "No spectrum could be deconvolved"},
        {"CONVOLXY fin=@in.QN3 fout=@o.QN3 mode=0 lorentz=1.5 ;", {"o.QN3"}, CubeFiles,
         "The spatial convolution is not available"},
        {"DECONVOLXY fin=@in.QN3 fout=@o.QN3 mode=0 square=3 ;", {"o.QN3"}, CubeFiles,
         "The spatial deconvolution is not available"},
        // A null image holds no reference PSF: refused before any output.
        {"2D_ENHANCE fin=@img.QN2 fout=@o.QN2 x1=2 y1=2 x2=10 y2=10 x0=6 y0=6 bkgd=5 sigma=1.5 ;", {"o.QN2"},
         CubeFiles, "Nothing found: the reference PSF box holds null pixels"},
        {"SUB_ENTITY fin=@in.QN3 fout=@sub/o.QN3 fadp=@sub/o.QNP nbdim=3 x1=1 x2=16 stepx=3 modex=0 "
         "y1=2 y2=11 stepy=4 modey=1 z1=2 z2=5 stepz=2 modez=1 ;",
         {"sub/o.QN3", "sub/o.QNP", "sub/o.QNQ"}},
        // The pixels the shift brings in from outside take the substitution value: null.
        {"GEOMETRY oper=0 fin=@in.QN3 fout=@o.QN3 shiftX=0.5 shiftY=1.000000 shiftZ=1.000000 subst=-3.1E+38 ;",
         {"o.QN3"}},
        {"SIGMA fin=@in.QN3 fout=@o.QN3 oper=0 deriv=1 sigma=4 iter=3 ;", {"o.QN3"}},
        {"SUBSTR_CONT fin=@in.QN3 fout=@o.QN3 oper=0 mode_emiss=0 ;", {"o.QN3"}},
        {"CORRECT fin=@in.QN3 fout=@o.QN3 oper=1 from2=3 to2=6 ;", {"o.QN3"}},
        {"MOSAIC fin1=@img.QN2 fin2=@img2.QN2 fout=@o.QN2 mode=0 x0=5 y0=3 lx=16 ly=12 lz=1 ;", {"o.QN2"}},
        {"USER_CUBE fin=@in.QN3 fout=@sub/o.QN3 fadp=@sub/o.QNP nb_channels=4 lambda1=6562.78 "
         "delta_lambda=0.219 ;",
         {"sub/o.QN3", "sub/o.QNP", "sub/o.QNQ"}},
        {"FILL_DUMMY fout=@o.QN3 nbdim=3 value=-3.1E+38 ;", {"o.QN3"}, CubeFiles, ends},
        {"PECULIAR_CORR fin=@in.QN3 fout=@o.QN3 oper=0 ;", {"o.QN3"}},
        {"SPEC_HIGH_FLUX fref=@img.QN2 fin=@in.QN3 fout=@o.QN3 nbdim=3 ls=2 min=0.00000 max=1.00000 ;",
         {"o.QN3"}},
        {"PHASE fin=@in.QN3 ph_bru=@o_bru.QN2 ph_prb=@o_prb.QN2 cal_rv=@o_crv.QN2 cal_sum=@o_csum.QN2 "
         "xl1=6554.0 xc=8 yc=6 ellipt=1 center=0 p_pf=609 lmbd_p=6562.78 lmbd_cal=6598.95 "
         "lmbd_scancal=6598.95 lmbd_obj=6562.78 lmbd_scanobj=6562.78 minangle=0 maxangle=360 minradius=0 "
         "maxradius=99999 elliptCCD=0 algorithm=1 chg_chnls=2 ;",
         {"o_bru.QN2", "o_prb.QN2", "o_crv.QN2", "o_csum.QN2"}, CubeFiles,
         "No measurable line at the approximated center of the rings"},
        {"LAMBDA fin=@in.QN3 ph_prb=@ph.QN2 fout=@o.QN3 ;", {"o.QN3"}},
        {"MONORV fin=@in.QN3 fmono=@o_mono.QN2 fcont=@o_cont.QN2 frv=@o_rv.QN2 fwidths=@o_wid.QN2 "
         "mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=2 ;",
         {"o_mono.QN2", "o_cont.QN2", "o_rv.QN2", "o_wid.QN2"}},
        {"CORRRV fref=@rv.QN2 fin=@in.QN3 fout=@o.QN3 xc=9 yc=6 ;", {"o.QN3"}},
        {"OLDPHASE fin=@img.QN2 fout=@o.NQ2 ;", {"o.NQ2", "o.%%%"}},
        {"SUBSTRACT_OH fin=@in.QN3 fout=@o.QN3 fzones=@z.QNZ fbmp=@o.BMP ftxt=@o.TXT mode_ref=0 "
         "mode_cont=0 nbpass=3 fact1=0.7 fact2=0.9 fact3=1.0 mode_prof=0 ;",
         {"o.QN3", "o.BMP", "o.TXT"}},
        {"PHOTOM_CHNL fin=@in.QN3 fout=@o.QN3 fphotom=@p.QNX ;", {"o.QN3"}},
        {"SUBSTCONT fin=@in.QN3 fout=@o.QN3 fzones=@z.QNZ fbmp=@o.BMP ftxt=@o.TXT mode_ref=0 "
         "mode_prof=1 fprof=@p.QN1 pix=1 reject=1 mode=0 ;",
         {"o.QN3", "o.BMP", "o.TXT"}},
        {"CORRECT_SEEING fin=@in.QN3 fout=@o.QN3 fseeing=@a.QNS ph_prb=@ph.QN2 oper=2 seeing_max=1000 "
         "interp=1 ;",
         {"o.QN3"}},
        // No channel's seeing was measured: nothing to correct the seeing with; the
        // displacements alone can still be corrected.
        {"CORRECT_SEEING fin=@star.QN3 fout=@o.QN3 fseeing=@blank.QNS ph_prb=@ph.QN2 oper=0 seeing_max=1000 "
         "interp=1 ;",
         {"o.QN3"}, CubeFiles, "Nothing found: no channel with a measured seeing"},
        {"CORRECT_SEEING fin=@star.QN3 fout=@o.QN3 fseeing=@blank.QNS ph_prb=@ph.QN2 oper=1 seeing_max=1000 "
         "interp=0 ;",
         {"o.QN3"}, CubeFiles, "Nothing found: no channel with a measured seeing"},
        {"CORRECT_SEEING fin=@star.QN3 fout=@o.QN3 fseeing=@blank.QNS ph_prb=@ph.QN2 oper=2 seeing_max=1000 "
         "interp=1 ;",
         {"o.QN3"}, CubeFiles, ends},
        {"TIGER_CUBE fcalib=@lamp.QN2 fpos=@pos.TXT fwl=@neon.txt fverif=@o_verif.QN2 fin=@night.QN2 "
         "threshold=20 height=1 mode=0 degree=1 x1=0 x2=0 sigma=3 xc=0 yc=0 wlref=6562.78 mode_ref=0 space=1 "
         "angle=0 xl1=6400 xl2=6700 stepz=5 lens=15.2 n=0 fout=@out/cube.QN3 fadp=@out/cube.QNP "
         "fpytheas=@o_coef.QNH fverif2=@out/o_vcal.QN3 ;",
         {"o_verif.QN2", "out/cube.QN3", "out/cube.QNP", "out/cube.QNQ", "o_coef.QNH", "out/o_vcal.QN3"},
         LensSpectraFiles, kNoValue},
        {"PYTHEAS_CUBE fcalib=@calib.QN3 fin=@night.QN3 p_pf=793 lmbd_p=6562.780 lmbd_scanobj=6562.780 "
         "mode_order=0 integ=1 xl1=6570.0000 xl2=6600.0000 stepz=0.1250 wlref=6583.450 fout=@out/cube.QN3 "
         "fadp=@out/cube.QNP fpytheas=@coef.QNH fverif=@out/o_zero.QN2 fverif2=@out/o_zero.TXT ;",
         {"out/cube.QN3", "out/cube.QNP", "out/cube.QNQ", "out/o_zero.QN2", "out/o_zero.TXT"}, PytheasFiles,
         kNoValue},
        // An order of 1 puts every wavelength of the cube out of the scan.
        {"PYTHEAS_CUBE fcalib=@calib.QN3 fin=@night.QN3 p_pf=793 lmbd_p=1 lmbd_scanobj=6562.780 "
         "mode_order=0 integ=1 xl1=6570.0000 xl2=6600.0000 stepz=0.1250 wlref=6583.450 fout=@out/cube.QN3 "
         "fadp=@out/cube.QNP fpytheas=@coef.QNH fverif=@out/o_zero.QN2 fverif2=@out/o_zero.TXT ;",
         {"out/cube.QN3", "out/cube.QNP", "out/cube.QNQ", "out/o_zero.QN2", "out/o_zero.TXT"}, PytheasNightFiles,
         kNoValue},
        // Photon counts are never null: frames of no photon count 0.
        {"INTEGR_QNA fin=@obs/OBSA.QNT fout=@o.QN3 ftmp=@qnw_temp_1.tmp norm=0 reman=0 rempix=0 parasit=0 "
         "sigma_parasit=5 ;",
         {"o.QN3"}, PhotonFiles, ends},
    };
}

// A new keyword with a main data output is walked here once it has a row.
TEST(MainOutput, EveryKeywordWithAMainDataOutputHasARow) {
    std::set<std::string> covered;
    for (const Row& row : Rows()) covered.insert(row.Keyword());
    for (const StatementFiles& files : StatementFileTable()) {
        if (*files.mainOutput == '\0') continue;
        EXPECT_TRUE(covered.contains(files.keyword)) << files.keyword << " has no row";
    }
}

// The rows run as separate programs, a few at a time.
TEST(MainOutput, AnOutputOfNullsFailsTheRunUnlessTheFunctionsRuleMakesItTheResult) {
    const std::vector<Row> rows = Rows();
    struct Run {
        std::unique_ptr<BatchWork> work;
        std::map<std::string, std::string> older;
        std::string statement;
        pid_t pid = -1;
        int exit = -1;
    };
    std::vector<Run> runs(rows.size());
    constexpr std::size_t kAtOnce = 4;
    std::size_t next = 0, running = 0, done = 0;
    auto wait = [&] {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        for (Run& r : runs)
            if (r.pid == pid) r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        --running;
        ++done;
    };
    while (done < rows.size()) {
        if (next < rows.size() && running < kAtOnce) {
            Run& r = runs[next];
            const Row& row = rows[next++];
            r.work = std::make_unique<BatchWork>(kLx, kLy, kLz);
            row.files(*r.work);
            for (const std::string& name : row.outputs) {
                r.older[name] = "older " + name + "\n";
                WriteAll(r.work->File(name), r.older[name]);
            }
            r.statement = Keyed(row.statement, r.work->Dir());
            r.pid = r.work->StartMacro(r.statement + "\n", "");
            ASSERT_GT(r.pid, 0);
            ++running;
        } else {
            wait();
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Run& r = runs[i];
        SCOPED_TRACE(row.statement);
        const std::string history = ReadAll(r.work->File("obs.QNL"));
        if (row.failure == nullptr) {
            EXPECT_EQ(r.exit, kBatchExitEndOfFile) << r.work->ErrorOutput();
            EXPECT_NE(history.find("Correct end"), std::string::npos) << history;
            continue;
        }
        EXPECT_EQ(r.exit, kBatchExitRuntimeError);
        EXPECT_NE(r.work->ErrorOutput().find(std::string("\n") + row.failure), std::string::npos)
            << r.work->ErrorOutput();
        EXPECT_EQ(history.find("Correct end"), std::string::npos) << history;
        for (const auto& [name, bytes] : r.older)
            EXPECT_TRUE(ReadAll(r.work->File(name)) == bytes) << name << " was replaced";
    }
}

}  // namespace
}  // namespace qnw::test
