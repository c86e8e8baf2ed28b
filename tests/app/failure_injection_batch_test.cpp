// Every task keyword run by QNwT1 in command-line batch mode through the same three faults,
// put into the program by the preload library: an output that cannot be created, a write
// that fails part-way (a disk that fills) and a read that fails part-way. Each run must end
// on the runtime error (exit 3) with the failed operation's own text as its third error
// line, without "Correct end" or " Ended" in the history, and leave every file of its
// directory byte for byte as it was: the inputs, the older outputs, and no temporary.
//
// Each row first runs its statement without a fault, which proves the statement and its
// files good and leaves the outputs that the faulty runs must then keep.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "fabryperot/seeing_ops.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/key_domains.h"
#include "nucleus/statement_files.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_body.h"
#include "tests/app/path_audit.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/exposure_files.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/lens_array_images.h"
#include "tests/support/lens_array_lamp.h"
#include "tests/support/photon_observation.h"

namespace qnw::test {
namespace {

namespace fs = std::filesystem;

// A data file's values and trailer as the tests' own writer lays them out.
constexpr std::size_t kTrailerBytes = 256;

// ---- the files of the rows ------------------------------------------------------------

// The common cube and image: 48 x 40 x 12, so that a cube's values fill more than the
// first block the library reads (a read can fail after some rows went through).
constexpr int kLx = 48, kLy = 40, kLz = 12;

std::vector<float> Smooth(std::size_t n, float base) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = base + 10.0f * std::sin(0.37f * static_cast<float>(i)) + static_cast<float>(i % 7);
    return v;
}

void CommonFiles(const BatchWork& w) {
    WriteCubeFile(w.File("in.QN3"), kLx, kLy, kLz, Smooth(kLx * kLy * kLz, 100.0f));
    WriteCubeFile(w.File("in2.QN3"), kLx, kLy, kLz, Smooth(kLx * kLy * kLz, 50.0f));
    WriteImageFile(w.File("img.QN2"), kLx, kLy, Smooth(kLx * kLy, 20.0f));
    WriteImageFile(w.File("img2.QN2"), kLx, kLy, Smooth(kLx * kLy, 30.0f));
    fs::create_directories(w.File("sub"));
}

// The Fabry-Perot rows: a scanned cube of rings with one line, its phase map, and the
// parameters of the scan.
constexpr int kFpLx = 40, kFpLy = 32, kFpLz = 24;

void FabryPerotFiles(const BatchWork& w) {
    w.WriteScannedLineParameters(kFpLx, kFpLy, kFpLz);
    FabryPerotScene scene;
    scene.lx = kFpLx, scene.ly = kFpLy, scene.lz = kFpLz;
    scene.rings = {20.3f, 15.6f, 5.0f, 0.04f};
    scene.lines.push_back({});
    WriteCubeFile(w.File("cal.QN3"), kFpLx, kFpLy, kFpLz, scene.Cube());
    scene.lines[0].sigma = 1.5f;
    WriteCubeFile(w.File("obj.QN3"), kFpLx, kFpLy, kFpLz, scene.Cube());
    WriteImageFile(w.File("prb.QN2"), kFpLx, kFpLy, scene.PhaseImage());
    std::vector<float> rv(kFpLx * kFpLy);
    for (std::size_t i = 0; i < rv.size(); ++i) rv[i] = static_cast<float>(i % kFpLx) - 20.0f;
    WriteImageFile(w.File("rv.QN2"), kFpLx, kFpLy, rv);
}

// The photometry rows: a sky line whose channel moves with the pixel's phase, its phase
// map, a zone, a profile and a photometric table.
constexpr int kSkyLx = 16, kSkyLy = 10, kSkyLz = 8;

void SkyFiles(const BatchWork& w) {
    std::vector<float> cube, phase;
    for (int y = 0; y < kSkyLy; ++y)
        for (int x = 0; x < kSkyLx; ++x) {
            phase.push_back(0.5f * static_cast<float>(x));
            for (int k = 0; k < kSkyLz; ++k) {
                const double d = std::remainder(k - 2.0 - 0.5 * x, static_cast<double>(kSkyLz));
                cube.push_back(static_cast<float>(100.0 + 500.0 * std::exp(-d * d / 2.0) + (k == 3 && x > 4 ? 90 : 0)));
            }
        }
    WriteCubeFile(w.File("sky.QN3"), kSkyLx, kSkyLy, kSkyLz, cube);
    WriteImageFile(w.File("ph.QN2"), kSkyLx, kSkyLy, phase);
    WriteAll(w.File("z.QNZ"), "1 1 16 10\r\n");
    std::string qn1, qnx;
    for (int k = 0; k < kSkyLz; ++k) {
        qn1 += std::to_string(k + 1) + " " + std::to_string(100 + 10 * k) + "\n";
        qnx += "2.5 -100.0  !channel #" + std::to_string(k + 1) + " : A and B for Y=AX+B\r\n";
    }
    WriteAll(w.File("p.QN1"), qn1);
    WriteAll(w.File("p.QNX"), qnx);
}

// The seeing rows: a star of FWHM 4 moving half a pixel a channel, and seeing files.
constexpr int kStarLx = 32, kStarLy = 32, kStarLz = 3;

void StarFiles(const BatchWork& w) {
    std::vector<float> cube;
    const double sigma = 4.0 / 2.3548200450309493;
    for (int y = 0; y < kStarLy; ++y)
        for (int x = 0; x < kStarLx; ++x)
            for (int k = 0; k < kStarLz; ++k) {
                const double ex = x - 15.0 - 0.5 * k, ey = y - 15.0;
                cube.push_back(float(5.0 + 500.0 * std::exp(-(ex * ex + ey * ey) / (2 * sigma * sigma))));
            }
    WriteCubeFile(w.File("star.QN3"), kStarLx, kStarLy, kStarLz, cube);
    WriteImageFile(w.File("ph.QN2"), kStarLx, kStarLy, std::vector<float>(kStarLx * kStarLy, 0.0f));
    for (const char* name : {"a.QNS", "b.QNS"}) {
        std::string qns;
        for (int k = 0; k < kStarLz; ++k) qns += QnsLine(-0.5f * static_cast<float>(k), 0.0f, 4.0f, k + 1);
        WriteAll(w.File(name), qns + kQnsCaption);
    }
}

void LensArrayFiles(const BatchWork& w) {
    const LensArrayImage im = MakeLensArrayImage();
    WriteImageFile(w.File("cont.QN2"), im.lx, im.ly, im.values);
}

void LensSpectraFiles(const BatchWork& w) {
    const LensSpectraImages im = MakeLensSpectra();
    const int lx = im.options.lx, ly = im.options.ly;
    WriteImageFile(w.File("lamp.QN2"), lx, ly, im.calibration);
    WriteImageFile(w.File("night.QN2"), lx, ly, im.observation);
    WriteAll(w.File("neon.txt"), NeonWavelengthList());
    WriteAll(w.File("pos.TXT"), LensSpectraPositions(im));
    fs::create_directories(w.File("out"));
}

// Three lenses of 4 rows at 2 A per pixel, the two lamp lines 33 columns apart.
constexpr int kPyLx = 80, kPyLy = 24, kPyLz = 24;

void PytheasFiles(const BatchWork& w) {
    constexpr float lines[2] = {6532.882f, 6598.953f};
    auto put = [](std::string& bytes, float v) { bytes += FloatBytes(v, std::endian::native != std::endian::little); };
    auto etalon = [](double lambda, int channel) {
        const double gap = 6562.78 * (793.0 + channel / 24.0);
        const double s = std::sin(M_PI * gap / lambda);
        return 1.0 / (1.0 + std::pow(24.0 / M_PI, 2.0) * s * s);
    };
    const float boxes[3][2] = {{4, 2}, {10, 9}, {16, 16}};
    std::string qnh;
    for (float v : {3.0f, 0.0f, 40.0f, 12.0f, 1.0f, 1.0f, 2.0f, 6.0f}) put(qnh, v);
    for (float l : lines) put(qnh, l);
    std::vector<float> calib(static_cast<std::size_t>(kPyLx) * kPyLy * kPyLz, 0.0f), night(calib.size(), 0.0f);
    for (const auto& b : boxes) {
        const float p0 = b[0] + 17.3f;
        for (float v : {b[0], b[0] + 60, b[1], b[1] + 3, b[0] + 30, b[1] + 1.5f, p0, 0.0f, -6532.882f * 0.5f, 0.5f})
            put(qnh, v);
        for (int y = static_cast<int>(b[1]); y <= static_cast<int>(b[1]) + 3; ++y)
            for (int x = 0; x < kPyLx; ++x)
                for (int c = 0; c < kPyLz; ++c) {
                    const std::size_t at = (static_cast<std::size_t>(y) * kPyLx + x) * kPyLz + c;
                    for (float l : lines)
                        calib[at] += static_cast<float>(
                            100.0 * std::exp(-0.5 * std::pow((x - p0 - (l - lines[0]) * 0.5) / 0.8, 2.0)) * etalon(l, c));
                    night[at] = static_cast<float>(
                        100.0 * std::exp(-0.5 * std::pow((x - p0 - (6583.45 - lines[0]) * 0.5) / 0.8, 2.0)) *
                        etalon(6583.45, c));
                }
    }
    WriteAll(w.File("coef.QNH"), qnh);
    WriteCubeFile(w.File("calib.QN3"), kPyLx, kPyLy, kPyLz, calib);
    WriteCubeFile(w.File("night.QN3"), kPyLx, kPyLy, kPyLz, night);
    fs::create_directories(w.File("out"));
}

// The photon-counting row: a log, its event files and the chosen boxes.
void PhotonFiles(const BatchWork& w) {
    fs::create_directories(w.File("obs"));
    PhotonObservationPlan plan;
    plan.framesPerFile = 50;
    GeneratePhotonObservation(w.File("obs"), plan);
    WriteAll(w.File("qnw_temp_1.tmp"), "4\n2\n1\n1\n1\n1\n1\n1\n1\n1\n");
}

// The event files the photon-counting row's log lists: every channel of every cycle.
std::vector<std::string> QnaFilesOfTheLog() {
    std::vector<std::string> names;
    for (int cycle = 1; cycle <= 2; ++cycle)
        for (int channel = 1; channel <= 4; ++channel) {
            char name[32];
            std::snprintf(name, sizeof name, "obs/OBSA%2.2d%2.2d.QNA", cycle, channel);
            names.push_back(name);
        }
    return names;
}

// The tuning row: a FITS image of a vertical line.
void FitsFiles(const BatchWork& w) {
    std::vector<float> v(40 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            v[std::size_t(y * 40 + x)] = static_cast<float>(std::round(300.0 * std::exp(-4.0 * std::log(2.0) * (x - 20) * (x - 20) / 4.0)));
    WriteAll(w.File("scan.FITS"), FitsImageBytes(-32, 40, 30, v));
}

// ---- the table --------------------------------------------------------------------------

// An input whose reads fail part-way. A data file fails at the last byte of its values
// that the trailer's own read leaves alone; a text file in its middle.
struct FailingRead {
    std::string name;
    bool dataFile = true;
    bool trailer = false;  // a data file read only for its trailer: the read fails there
};

struct Row {
    const char* keyword;
    int lx, ly, lz;                                // the working parameter file's dimensions
    std::function<void(const BatchWork&)> files;   // the inputs
    std::string statement;                         // "@" stands for the working directory
    std::vector<std::string> outputs;              // every file the statement writes
    std::vector<FailingRead> reads;                // the inputs whose reads fail
    const char* note = "";                         // why a fault does not apply
    bool trailerWrites = false;                    // the statement writes trailers only
    const char* refusal = nullptr;                 // a function not available: its first line
    // Outputs their body still writes in place rather than through the run's outputs:
    // their own faults are left out, and their change is no failure of the row.
    std::vector<std::string> inPlace = {};
    // Files the run reads because another names them, whether it opens them or not: each
    // must be declared to the run as an input.
    std::vector<std::string> named = {};
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.keyword; }

std::string Keyed(const std::string& statement, const std::string& dir) {
    std::string s;
    for (char c : statement) s += c == '@' ? dir : std::string(1, c);
    return s;
}

const std::vector<Row>& Rows() {
    const std::string none14 = [] {
        std::string s;
        for (int k = 2; k <= 15; ++k) s += " f" + std::to_string(k) + "=NONE";
        return s;
    }();
    static const std::vector<Row> rows = {
        {"DUMMY", kLx, kLy, kLz, CommonFiles, "DUMMY ;", {}, {}, "reads and writes no file"},
        {"SUM3D2D", kLx, kLy, kLz, CommonFiles, "SUM3D2D fin=@in.QN3 fout=@o_sum.QN2 ;", {"o_sum.QN2"}, {{"in.QN3"}}},
        {"EXTRACT3D2D", kLx, kLy, kLz, CommonFiles, "EXTRACT3D2D fin=@in.QN3 fout=@o_ext.QN2 chnl=2 ;",
         {"o_ext.QN2"}, {{"in.QN3"}}},
        {"INSERT2D3D", kLx, kLy, kLz, CommonFiles, "INSERT2D3D fin=@img.QN2 fout=@in.QN3 chnl=2 ;", {"in.QN3"},
         {{"img.QN2"}}},
        {"MINMAX", kLx, kLy, kLz, CommonFiles, "MINMAX fin=@in.QN3 ;", {}, {{"in.QN3"}}, "writes no file"},
        {"ARITHM", kLx, kLy, kLz, CommonFiles, "ARITHM fin=@in.QN3 fout=@o_ar.QN3 oper=0 a=1 b=1 ;", {"o_ar.QN3"},
         {{"in.QN3"}}},
        {"ARITHM2", kLx, kLy, kLz, CommonFiles, "ARITHM2 fin1=@in.QN3 fin2=@in2.QN3 fout=@o_ar2.QN3 oper=0 a=1 b=1 ;",
         {"o_ar2.QN3"}, {{"in.QN3"}, {"in2.QN3"}}},
        {"ARITHM3", kLx, kLy, kLz, CommonFiles, "ARITHM3 fin1=@in.QN3 fin2=@img.QN2 fout=@o_ar3.QN3 oper=0 a=1 b=1 ;",
         {"o_ar3.QN3"}, {{"in.QN3"}, {"img.QN2"}}},
        {"SMOOTHZ", kLx, kLy, kLz, CommonFiles, "SMOOTHZ fin=@in.QN3 fout=@o_sz.QN3 square=3 ;", {"o_sz.QN3"},
         {{"in.QN3"}}},
        {"SMOOTHXY", kLx, kLy, kLz, CommonFiles, "SMOOTHXY fin=@in.QN3 fout=@o_sxy.QN3 square=3 ;", {"o_sxy.QN3"},
         {{"in.QN3"}}},
        {"CONVOLZ", kLx, kLy, kLz, CommonFiles, "CONVOLZ fin=@in.QN3 fout=@o_cz.QN3 mode=0 gauss=2 ;", {"o_cz.QN3"},
         {{"in.QN3"}}},
        {"DECONVOLZ", kLx, kLy, kLz, CommonFiles,
         "DECONVOLZ fin=@in.QN3 fout=@o_dz.QN3 mode=1 fref=@in2.QN3 center=0 ;", {"o_dz.QN3"},
         {{"in.QN3"}, {"in2.QN3"}}},
        {"CONVOLXY", kLx, kLy, kLz, CommonFiles, "CONVOLXY fin=@in.QN3 fout=@o_cxy.QN3 mode=0 lorentz=1.5 ;", {},
         {}, "not available: refused before any file is opened", false, "The spatial convolution is not available"},
        {"DECONVOLXY", kLx, kLy, kLz, CommonFiles, "DECONVOLXY fin=@in.QN3 fout=@o_dxy.QN3 mode=0 square=3 ;", {},
         {}, "not available: refused before any file is opened", false,
         "The spatial deconvolution is not available"},
        {"2D_ENHANCE", kLx, kLy, kLz, CommonFiles,
         "2D_ENHANCE fin=@img.QN2 fout=@o_enh.QN2 x1=2 y1=2 x2=12 y2=12 x0=6 y0=6 bkgd=5 sigma=1.5 ;",
         {"o_enh.QN2"}, {{"img.QN2"}}},
        {"SUB_ENTITY", kLx, kLy, kLz, CommonFiles,
         "SUB_ENTITY fin=@in.QN3 fout=@sub/o_sub.QN3 fadp=@sub/o_sub.QNP nbdim=3 x1=1 x2=40 stepx=3 modex=0 "
         "y1=2 y2=39 stepy=4 modey=1 z1=2 z2=5 stepz=2 modez=1 ;",
         {"sub/o_sub.QN3", "sub/o_sub.QNP", "sub/o_sub.QNQ"}, {{"in.QN3"}}},
        {"GEOMETRY", kLx, kLy, kLz, CommonFiles,
         "GEOMETRY oper=0 fin=@in.QN3 fout=@o_geo.QN3 shiftX=0.5 shiftY=1.000000 shiftZ=1.000000 subst=-1 ;",
         {"o_geo.QN3"}, {{"in.QN3"}}},
        {"SIGMA", kLx, kLy, kLz, CommonFiles, "SIGMA fin=@in.QN3 fout=@o_sig.QN3 oper=0 deriv=1 sigma=4 iter=3 ;",
         {"o_sig.QN3"}, {{"in.QN3"}}},
        {"SUBSTR_CONT", kLx, kLy, kLz, CommonFiles, "SUBSTR_CONT fin=@in.QN3 fout=@o_sc.QN3 oper=0 mode_emiss=0 ;",
         {"o_sc.QN3"}, {{"in.QN3"}}},
        {"CORRECT", kLx, kLy, kLz, CommonFiles, "CORRECT fin=@in.QN3 fout=@o_cor.QN3 oper=1 from2=3 to2=6 ;",
         {"o_cor.QN3"}, {{"in.QN3"}}},
        {"MOSAIC", kLx, kLy, kLz, CommonFiles,
         "MOSAIC fin1=@img.QN2 fin2=@img2.QN2 fout=@o_mos.QN2 mode=0 x0=5 y0=3 lx=48 ly=40 lz=1 ;", {"o_mos.QN2"},
         {{"img.QN2"}, {"img2.QN2"}}},
        {"USER_CUBE", kLx, kLy, kLz, CommonFiles,
         "USER_CUBE fin=@in.QN3 fout=@sub/o_uc.QN3 fadp=@sub/o_uc.QNP nb_channels=4 lambda1=6562.78 "
         "delta_lambda=0.219 ;",
         {"sub/o_uc.QN3", "sub/o_uc.QNP", "sub/o_uc.QNQ"}, {{"in.QN3"}}},
        {"FILL_DUMMY", kLx, kLy, kLz, CommonFiles, "FILL_DUMMY fout=@o_fd.QN3 nbdim=3 value=2.5 ;", {"o_fd.QN3"}, {},
         "reads no file"},
        {"PECULIAR_CORR", kLx, kLy, kLz, CommonFiles, "PECULIAR_CORR fin=@in.QN3 fout=@o_pc.QN3 oper=0 ;",
         {"o_pc.QN3"}, {{"in.QN3"}}},
        {"COPYPAR", kLx, kLy, kLz, CommonFiles, "COPYPAR fin=@in.QN3 fout=@in2.QN3 oper=0 ;", {"in2.QN3"},
         {{"in.QN3", true, true}}, "", true},
        {"PHASE", kFpLx, kFpLy, kFpLz, FabryPerotFiles,
         "PHASE fin=@cal.QN3 ph_bru=@o_bru.QN2 ph_prb=@o_prb.QN2 cal_rv=@o_crv.QN2 cal_sum=@o_csum.QN2 "
         "xl1=6554.0 xc=21 yc=17 ellipt=1 center=0 p_pf=609 lmbd_p=6562.78 lmbd_cal=6598.95 "
         "lmbd_scancal=6598.95 lmbd_obj=6562.78 lmbd_scanobj=6562.78 minangle=0 maxangle=360 minradius=0 "
         "maxradius=99999 elliptCCD=0 algorithm=1 chg_chnls=2 ;",
         {"o_bru.QN2", "o_prb.QN2", "o_crv.QN2", "o_csum.QN2"}, {{"cal.QN3"}}},
        {"LAMBDA", kFpLx, kFpLy, kFpLz, FabryPerotFiles, "LAMBDA fin=@obj.QN3 ph_prb=@prb.QN2 fout=@o_lam.QN3 ;",
         {"o_lam.QN3"}, {{"obj.QN3"}, {"prb.QN2"}}},
        {"MONORV", kFpLx, kFpLy, kFpLz, FabryPerotFiles,
         "MONORV fin=@obj.QN3 fmono=@o_mono.QN2 fcont=@o_cont.QN2 frv=@o_rv.QN2 fwidths=@o_wid.QN2 "
         "mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=2 ;",
         {"o_mono.QN2", "o_cont.QN2", "o_rv.QN2", "o_wid.QN2"}, {{"obj.QN3"}}},
        {"CORRRV", kFpLx, kFpLy, kFpLz, FabryPerotFiles, "CORRRV fref=@rv.QN2 fin=@obj.QN3 fout=@o_shift.QN3 xc=21 yc=17 ;",
         {"o_shift.QN3"}, {{"obj.QN3"}, {"rv.QN2"}}},
        {"OLDPHASE", kFpLx, kFpLy, kFpLz, FabryPerotFiles, "OLDPHASE fin=@prb.QN2 fout=@o_old.NQ2 ;",
         {"o_old.NQ2", "o_old.%%%"}, {{"prb.QN2"}}},
        {"SUBSTRACT_OH", kSkyLx, kSkyLy, kSkyLz, SkyFiles,
         "SUBSTRACT_OH fin=@sky.QN3 fout=@o_oh.QN3 fzones=@z.QNZ fbmp=@o_oh.BMP ftxt=@o_oh.TXT mode_ref=0 "
         "mode_cont=0 nbpass=3 fact1=0.7 fact2=0.9 fact3=1.0 mode_prof=0 ;",
         {"o_oh.QN3", "o_oh.BMP", "o_oh.TXT"}, {{"sky.QN3"}, {"z.QNZ", false}}, "", false, nullptr},
        {"CORREL_OH", kSkyLx, kSkyLy, kSkyLz, SkyFiles,
         "CORREL_OH fin=@sky.QN3 ph_prb=@ph.QN2 fzones=@z.QNZ fphotom=@o_coh.QNX mode_ref=0 control_bmp=1 "
         "bkgd=0.15 high=0.9 beam=3 phase_corr=0 ;",
         {"o_coh.QNX", "COH_0000.BMP", "COH_0008.BMP"}, {{"sky.QN3"}, {"z.QNZ", false}}},
        {"ROUGH_PHOTOM", kSkyLx, kSkyLy, kSkyLz, SkyFiles,
         "ROUGH_PHOTOM fin=@sky.QN3 fzones=@z.QNZ fphotom=@o_rp.QNX mode_ref=0 fbmp=@o_rp.BMP bkgd=0 "
         "min=-3.1E+38 max=3.1E+38 ;",
         {"o_rp.QNX", "o_rp.BMP"}, {{"sky.QN3"}, {"z.QNZ", false}}},
        {"PHOTOM_CHNL", kSkyLx, kSkyLy, kSkyLz, SkyFiles, "PHOTOM_CHNL fin=@sky.QN3 fout=@o_pch.QN3 fphotom=@p.QNX ;",
         {"o_pch.QN3"}, {{"sky.QN3"}, {"p.QNX", false}}},
        {"SUBSTCONT", kSkyLx, kSkyLy, kSkyLz, SkyFiles,
         "SUBSTCONT fin=@sky.QN3 fout=@o_scn.QN3 fzones=@z.QNZ fbmp=@o_scn.BMP ftxt=@o_scn.TXT mode_ref=0 "
         "mode_prof=1 fprof=@p.QN1 pix=1 reject=1 mode=0 ;",
         {"o_scn.QN3", "o_scn.BMP", "o_scn.TXT"}, {{"sky.QN3"}, {"z.QNZ", false}, {"p.QN1", false}}},
        {"SEEING", kStarLx, kStarLy, kStarLz, StarFiles,
         "SEEING fin=@star.QN3 fseeing=@o_see.QNS fbmp=@o_see.BMP xc=16 yc=16 box=21 ;", {"o_see.QNS", "o_see.BMP"},
         {{"star.QN3"}}, "", false, nullptr},
        {"MIX_SEEING", kStarLx, kStarLy, kStarLz, StarFiles,
         "MIX_SEEING f1=@a.QNS fact1=1.000000 f2=@b.QNS fact2=1.000000 fseeing=@o_mix.QNS fbmp=@o_mix.BMP ;",
         {"o_mix.QNS", "o_mix.BMP"}, {{"b.QNS", false}}, "", false, nullptr},
        {"CORRECT_SEEING", kStarLx, kStarLy, kStarLz, StarFiles,
         "CORRECT_SEEING fin=@star.QN3 fout=@o_cs.QN3 fseeing=@a.QNS ph_prb=@ph.QN2 oper=2 seeing_max=1000 "
         "interp=1 ;",
         {"o_cs.QN3"}, {{"star.QN3"}, {"ph.QN2"}, {"a.QNS", false}}},
        {"TUNE_INSTR", 40, 30, 2, FitsFiles,
         "TUNE_INSTR format=4 mode=0 line1=1 line2=30 col1=1 col2=40 f1=@scan.FITS" + none14 + " ;", {},
         {{"scan.FITS", false}}, "writes no file"},
        {"TIGER_POS", 256, 192, 1, LensArrayFiles,
         "TIGER_POS fcont=@cont.QN2 fverif=@o_tv.QN2 fpos=@o_pos.TXT fverif2=@o_tv2.QN2 felimin=@o_te.QN2" +
             LensArrayExtractionKeys(MakeLensArrayImage()) + " ;",
         {"o_tv.QN2", "o_pos.TXT", "o_tv2.QN2", "o_te.QN2"}, {{"cont.QN2"}}},
        {"TIGER_CUBE", 192, 96, 1, LensSpectraFiles,
         "TIGER_CUBE fcalib=@lamp.QN2 fpos=@pos.TXT fwl=@neon.txt fverif=@o_verif.QN2 fin=@night.QN2 "
         "threshold=20 height=1 mode=0 degree=1 x1=0 x2=0 sigma=3 xc=0 yc=0 wlref=6562.78 mode_ref=0 space=1 "
         "angle=0 xl1=6400 xl2=6700 stepz=5 lens=15.2 n=0 fout=@out/cube.QN3 fadp=@out/cube.QNP "
         "fpytheas=@o_coef.QNH fverif2=@out/o_vcal.QN3 ;",
         {"o_verif.QN2", "out/cube.QN3", "out/cube.QNP", "out/cube.QNQ", "o_coef.QNH", "out/o_vcal.QN3"},
         {{"lamp.QN2"}, {"night.QN2"}, {"pos.TXT", false}, {"neon.txt", false}}},
        {"PYTHEAS_CUBE", kPyLx, kPyLy, kPyLz, PytheasFiles,
         "PYTHEAS_CUBE fcalib=@calib.QN3 fin=@night.QN3 p_pf=793 lmbd_p=6562.780 lmbd_scanobj=6562.780 "
         "mode_order=0 integ=1 xl1=6570.0000 xl2=6600.0000 stepz=0.1250 wlref=6583.450 fout=@out/cube.QN3 "
         "fadp=@out/cube.QNP fpytheas=@coef.QNH fverif=@out/o_zero.QN2 fverif2=@out/o_zero.TXT ;",
         {"out/cube.QN3", "out/cube.QNP", "out/cube.QNQ", "out/o_zero.QN2", "out/o_zero.TXT"},
         {{"calib.QN3"}, {"night.QN3"}, {"coef.QNH", false}}},
        {"SPEC_HIGH_FLUX", kLx, kLy, kLz, CommonFiles,
         "SPEC_HIGH_FLUX fref=@img.QN2 fin=@in.QN3 fout=@o_hf.QN3 nbdim=3 ls=2 min=0.00000 max=1.00000 ;",
         {"o_hf.QN3"}, {{"in.QN3"}, {"img.QN2"}}},
        {"INTEGR_QNA", 32, 32, 4, PhotonFiles,
         "INTEGR_QNA fin=@obs/OBSA.QNT fout=@o_qna.QN3 ftmp=@qnw_temp_1.tmp norm=0 reman=0 rempix=0 parasit=0 "
         "sigma_parasit=5 ;",
         {"o_qna.QN3"}, {{"OBSA.QNT", false}, {"OBSA0102.QNA", false}, {"qnw_temp_1.tmp", false}}, "", false,
         nullptr, {}, QnaFilesOfTheLog()},
    };
    return rows;
}

// A keyword as a test name: letters and digits, 2D_ENHANCE as Enhance.
std::string KeywordTestName(const ::testing::TestParamInfo<Row>& info) {
    std::string name = info.param.keyword;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name[0] == '2' ? "Enhance" + name.substr(2) : name;
}

// ---- the runs -----------------------------------------------------------------------------

// Every file of the directory and below, but the ones each run writes for itself (the
// macro, the error output, the history, the information, book and log files).
std::map<std::string, std::string> Files(const BatchWork& work) {
    std::map<std::string, std::string> files;
    const fs::path top = work.Dir();
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), top).string();
        if (name == "m.QNM" || name == "err.txt" || name == "obs.QNL" || name.rfind("__", 0) == 0) continue;
        files[name] = ReadAll(e.path().string());
    }
    return files;
}

// The watched text of one file: its stem and its extension, which its temporary name
// keeps too ("." stem ".qnwtmp." ... "." extension).
std::string PatternOf(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot == std::string::npos) return base;
    return base.substr(0, dot + 1) + "*" + base.substr(dot + 1);
}

std::string Preload(const std::string& op, const std::string& path, long long after) {
    return std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' QNW_FAULT_OP=" + op + " QNW_FAULT_PATH='" + path +
           "' QNW_FAULT_AFTER=" + std::to_string(after);
}

// The byte of an input whose read fails: for a data file the last one before the block
// where its trailer's read starts (so the file opens, and its values are read partly);
// for a text file its middle.
long long FailingByte(const BatchWork& work, const FailingRead& r) {
    if (!r.dataFile) {
        for (const auto& e : fs::recursive_directory_iterator(work.Dir()))
            if (e.path().filename().string().find(r.name) != std::string::npos && e.is_regular_file())
                return static_cast<long long>(e.file_size() / 2);
        return 0;
    }
    const long long values = static_cast<long long>(fs::file_size(work.File(r.name))) - static_cast<long long>(kTrailerBytes);
    return r.trailer ? values + 8 : values / 4096 * 4096 - 1;
}

struct Fault {
    std::string what;         // shown on a failure
    std::string environment;  // the preload and its settings
    std::function<bool(const std::string&)> thirdLine;
};

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The fixed third lines that some failures carry, as their functions word them, in place
// of the library's or the system's text.
enum class FaultKind { kCreate, kWrite, kRead };

bool FixedHint(FaultKind kind, const std::string& third) {
    static const std::set<std::string> creating = {
        kCreateHint,
        kOpenHintName,  // an output made from a copy of another file
        "Is directory existing, file locked by another user or disk full ?",
        "Is the disk full or the file locked by another user ?",
    };
    static const std::set<std::string> writing = {
        kCreateHint,  // the parameter files
        "Is the disk full ?",
        "Is the disk full or the file locked by another user ?",
    };
    static const std::set<std::string> reading = {
        kOpenHintName,  // E01's channel file, which fails to open or read alike
        "Is the disk full ?",
        "The file is corrupted or locked by a writing user",
    };
    switch (kind) {
        case FaultKind::kCreate: return creating.contains(third);
        case FaultKind::kWrite: return writing.contains(third);
        case FaultKind::kRead: return reading.contains(third);
    }
    return false;
}

class FailureInjection : public ::testing::TestWithParam<Row> {};

TEST_P(FailureInjection, EveryFaultEndsTheRunAndKeepsEveryFile) {
    const Row& row = GetParam();
    BatchWork work(row.lx, row.ly, row.lz);
    row.files(work);
    const std::string statement = Keyed(row.statement, work.Dir()) + "\n";
    const auto inputs = Files(work);
    if (row.refusal) {
        EXPECT_EQ(work.RunMacro(statement), kBatchExitRuntimeError);
        EXPECT_NE(work.ErrorOutput().find(std::string("\n") + row.refusal + "\n"), std::string::npos)
            << work.ErrorOutput();
        EXPECT_EQ(Files(work), inputs);
        return;
    }
    ASSERT_EQ(work.RunMacro(statement), kBatchExitEndOfFile) << statement << work.ErrorOutput();
    // The outputs of the run become the user's older files, each with bytes of its own that
    // no later run would write again.
    for (const std::string& out : row.outputs) {
        ASSERT_TRUE(fs::exists(work.File(out))) << out;
        if (!inputs.contains(out)) WriteAll(work.File(out), "the user's older " + out + "\n");
    }

    const std::string created = std::strerror(EACCES), full = std::strerror(ENOSPC), unreadable = std::strerror(EIO);
    std::vector<Fault> faults;
    const auto inPlace = [&](const std::string& out) {
        return std::find(row.inPlace.begin(), row.inPlace.end(), out) != row.inPlace.end();
    };
    for (const std::string& out : row.outputs)
        if (!inPlace(out))
        faults.push_back({"creating " + out, Preload("create", PatternOf(out), 0), [&](const std::string& third) {
                              return FixedHint(FaultKind::kCreate, third) || third == created;
                          }});
    // The first value of each output cannot be written (its trailer, at its end, can).
    for (const std::string& out : row.outputs)
        if (!inPlace(out))
        faults.push_back({"writing " + out,
                          Preload("write-at", PatternOf(out),
                                  row.trailerWrites ? static_cast<long long>(fs::file_size(work.File(out)) - kTrailerBytes + 8) : 0),
                          [&](const std::string& third) {
                              return (StartsWith(third, "KXE") &&
                                      (third.find(" Write ") != std::string::npos || third.find(" Close ") != std::string::npos)) ||
                                     third == full || FixedHint(FaultKind::kWrite, third);
                          }});
    for (const FailingRead& r : row.reads) {
        // (A data file whose values fit in the block of its trailer's read cannot fail part-way.)
        ASSERT_GE(FailingByte(work, r), 0) << r.name;
        faults.push_back({"reading " + r.name, Preload("read", r.dataFile ? PatternOf(r.name) : r.name, FailingByte(work, r)),
                          [&](const std::string& third) {
                              return (StartsWith(third, "KXE") && third.find(" Read ") != std::string::npos) ||
                                     third == unreadable || FixedHint(FaultKind::kRead, third);
                          }});
    }

    for (const Fault& f : faults) {
        SCOPED_TRACE(std::string(row.keyword) + ", " + f.what);
        const auto before = Files(work);
        const std::string history = ReadAll(work.File("obs.QNL"));
        EXPECT_EQ(work.RunMacro(statement, f.environment), kBatchExitRuntimeError) << work.ErrorOutput();
        const std::string err = work.ErrorOutput();
        const std::size_t title = err.find("Runtime error task #");
        ASSERT_NE(title, std::string::npos) << err;
        // The title, the statement's line, then the three error lines.
        std::vector<std::string> lines;
        for (std::size_t at = err.find('\n', err.find('\n', title) + 1) + 1; lines.size() < 3 && at < err.size();) {
            const std::size_t end = err.find('\n', at);
            lines.push_back(err.substr(at, end - at));
            at = end == std::string::npos ? err.size() : end + 1;
        }
        ASSERT_EQ(lines.size(), 3u) << err;
        EXPECT_FALSE(lines[0].empty()) << err;
        EXPECT_TRUE(f.thirdLine(lines[2])) << err;
        const std::string qnl = ReadAll(work.File("obs.QNL")).substr(history.size());
        EXPECT_EQ(qnl.find("Correct end"), std::string::npos) << qnl;
        EXPECT_EQ(qnl.find(" Ended"), std::string::npos) << qnl;
        const auto after = Files(work);
        std::string changed;
        for (const auto& [name, bytes] : after)
            if ((!before.contains(name) || before.at(name) != bytes) && !inPlace(name)) changed += " " + name;
        for (const auto& [name, bytes] : before)
            if (!after.contains(name)) changed += " -" + name;
        EXPECT_EQ(changed, "");
    }
}

// Every path the run touches in its folder was declared to it, every declared name comes
// from the statement, and every file another names is declared an input.
void ExpectAuditClean(const Row& row, const char* pending = nullptr) {
    BatchWork work(row.lx, row.ly, row.lz);
    row.files(work);
    const std::string statement = Keyed(row.statement, work.Dir()) + "\n";
    const PathAuditResult audit = AuditRun(work, statement, row.named);
    EXPECT_EQ(audit.exitCode, row.refusal ? kBatchExitRuntimeError : kBatchExitEndOfFile) << work.ErrorOutput();
    if (pending) {
        // A declaration still to come: the audit must see the gap until it is made.
        EXPECT_NE(audit.undeclared + audit.unexplained + audit.namedMissing + audit.outside + audit.unstated, "")
            << pending << ": now declared, the row's note can go";
        return;
    }
    EXPECT_EQ(audit.undeclared, "") << "touched without being declared";
    EXPECT_EQ(audit.unexplained, "") << "declared, and derived from no name of the statement";
    EXPECT_EQ(audit.namedMissing, "") << "named by another file, and not declared an input";
    EXPECT_EQ(audit.outside, "") << "written outside the working folder";
    EXPECT_EQ(audit.unstated, "") << "file keys the statement's own step did not take before the task began";
}

TEST_P(FailureInjection, TouchesNoPathItsRunDidNotDeclare) { ExpectAuditClean(GetParam()); }

// The statements of the table's keywords that read or write the files it leaves out: a
// profile a key names, unweighted tables, an old-format input with its companion, event
// files a log lists that the channel file leaves out.
struct AuditRow {
    Row row;
    const char* pending = nullptr;  // a declaration still to come, and why
};

void PrintTo(const AuditRow& a, std::ostream* os) { *os << a.row.keyword; }

void UserKernelFiles(const BatchWork& w) {
    CommonFiles(w);
    std::string kernel;
    for (int i = 0; i < 17; ++i) kernel += i == 8 ? "1.0\n" : i == 7 || i == 9 ? "0.5\n" : "0\n";
    WriteAll(w.File("k.txt"), kernel);
}

// A spatial kernel of 17 x 17 values, one a line: a point in the middle.
void UserMatrixFiles(const BatchWork& w) {
    CommonFiles(w);
    std::string matrix;
    for (int i = 0; i < 17 * 17; ++i) matrix += i == 8 * 17 + 8 ? "1.0\n" : "0\n";
    WriteAll(w.File("kxy.txt"), matrix);
}

void PointsFiles(const BatchWork& w) {
    CommonFiles(w);
    WriteAll(w.File("pts.txt"), "10 10 13 8\r\n20 15 23 13\n");
}

void OldFormatFiles(const BatchWork& w) {
    FabryPerotFiles(w);
    ASSERT_EQ(w.RunMacro(Keyed("OLDPHASE fin=@prb.QN2 fout=@old.NQ2 ;\n", w.Dir())), kBatchExitEndOfFile)
        << w.ErrorOutput();
}

void UnselectedQnaFiles(const BatchWork& w) {
    PhotonFiles(w);
    // Channel 2 of cycle 1 is left out.
    WriteAll(w.File("qnw_temp_1.tmp"), "4\n2\n1\n0\n1\n1\n1\n1\n1\n1\n");
}

const std::vector<AuditRow>& AuditRows() {
    static const std::vector<AuditRow> rows = {
        {{"CONVOLZ", kLx, kLy, kLz, UserKernelFiles, "CONVOLZ fin=@in.QN3 fout=@o_cz.QN3 mode=0 user=@k.txt ;", {}, {}}},
        {{"CONVOLZ", kLx, kLy, kLz, UserKernelFiles,
          "CONVOLZ fin=@in.QN3 fout=@o_cz.QN3 mode=1 fref=@in2.QN3 user=@k.txt ;", {}, {}, "", false, nullptr, {},
          {"k.txt"}}},
        {{"SMOOTHZ", kLx, kLy, kLz, UserKernelFiles, "SMOOTHZ fin=@in.QN3 fout=@o_sz.QN3 user=@k.txt ;", {}, {}}},
        {{"SMOOTHXY", kLx, kLy, kLz, UserMatrixFiles, "SMOOTHXY fin=@in.QN3 fout=@o_sxy.QN3 user=@kxy.txt ;", {}, {}}},
        {{"DECONVOLZ", kLx, kLy, kLz, UserKernelFiles,
          "DECONVOLZ fin=@in.QN3 fout=@o_dz.QN3 mode=1 fref=@in2.QN3 center=0 user=@k.txt ;", {}, {}, "", false,
          nullptr, {}, {"k.txt"}}},
        {{"GEOMETRY", kLx, kLy, kLz, PointsFiles, "GEOMETRY oper=3 fin=@img.QN2 fout=@o_geo.QN2 fsuper=@pts.txt subst=0 ;",
          {}, {}}},
        {{"GEOMETRY", kLx, kLy, kLz, PointsFiles,
          "GEOMETRY oper=1 fin=@img.QN2 fout=@o_geo.QN2 inversX=1 inversY=0 inversZ=0 fsuper=@pts.txt ;", {}, {}, "",
          false, nullptr, {}, {"pts.txt"}}},
        {{"SUBSTRACT_OH", kSkyLx, kSkyLy, kSkyLz, SkyFiles,
          "SUBSTRACT_OH fin=@sky.QN3 fout=@o_oh.QN3 fzones=@z.QNZ fbmp=@o_oh.BMP ftxt=@o_oh.TXT mode_ref=0 "
          "mode_cont=0 nbpass=1 fact1=0.7 mode_prof=1 fprof=@p.QN1 ;",
          {}, {}}},
        // The reference image that weighs the night-sky and photometry tasks' zones.
        {{"SUBSTRACT_OH", kSkyLx, kSkyLy, kSkyLz, SkyFiles,
          "SUBSTRACT_OH fin=@sky.QN3 fout=@o_oh.QN3 fzones=@z.QNZ fbmp=@o_oh.BMP ftxt=@o_oh.TXT mode_ref=1 "
          "fref=@ph.QN2 mode_cont=0 nbpass=1 fact1=0.7 mode_prof=0 ;",
          {}, {}}},
        {{"CORREL_OH", kSkyLx, kSkyLy, kSkyLz, SkyFiles,
          "CORREL_OH fin=@sky.QN3 ph_prb=@ph.QN2 fzones=@z.QNZ fphotom=@o_coh.QNX mode_ref=1 fref=@ph.QN2 "
          "control_bmp=0 bkgd=0.15 high=0.9 beam=3 phase_corr=0 ;",
          {}, {}}},
        {{"ROUGH_PHOTOM", kSkyLx, kSkyLy, kSkyLz, SkyFiles,
          "ROUGH_PHOTOM fin=@sky.QN3 fzones=@z.QNZ fphotom=@o_rp.QNX mode_ref=1 fref=@ph.QN2 fbmp=@o_rp.BMP "
          "bkgd=0 min=-3.1E+38 max=3.1E+38 ;",
          {}, {}}},
        {{"MIX_SEEING", kStarLx, kStarLy, kStarLz, StarFiles,
          "MIX_SEEING f1=@a.QNS fact1=1 f2=@b.QNS fseeing=@o_mix.QNS fbmp=@o_mix.BMP ;", {}, {}, "", false, nullptr,
          {}, {"a.QNS", "b.QNS"}}},
        {{"MIX_SEEING", kStarLx, kStarLy, kStarLz, StarFiles,
          "MIX_SEEING f1=@a.QNS fact1=1 f2=@b.QNS fact2=1 f3=@a.QNS fact3=1 f4=@b.QNS fact4=1 f5=@a.QNS fact5=1 "
          "f6=@b.QNS fact6=1 f7=@a.QNS fact7=1 f8=@b.QNS fact8=1 fseeing=@o_mix.QNS fbmp=@o_mix.BMP ;",
          {}, {}, "", false, nullptr, {}, {"a.QNS", "b.QNS"}}},
        // Every exposure key given a file (one exposure taken fifteen times).
        {{"TUNE_INSTR", 40, 30, 2, FitsFiles,
          [] {
              std::string s = "TUNE_INSTR format=4 mode=0 line1=1 line2=30 col1=1 col2=40";
              for (int k = 1; k <= 15; ++k) s += " f" + std::to_string(k) + "=@scan.FITS";
              return s + " ;";
          }(),
          {}, {}}},
        {{"OLDPHASE", kFpLx, kFpLy, kFpLz, OldFormatFiles, "OLDPHASE fin=@old.NQ2 fout=@o_new.NQ2 ;", {}, {}}},
        {{"INTEGR_QNA", 32, 32, 4, UnselectedQnaFiles,
          "INTEGR_QNA fin=@obs/OBSA.QNT fout=@o_qna.QN3 ftmp=@qnw_temp_1.tmp norm=0 reman=0 rempix=0 parasit=0 "
          "sigma_parasit=5 ;",
          {}, {}, "", false, nullptr, {}, QnaFilesOfTheLog()}},
    };
    return rows;
}

class PathAudit : public ::testing::TestWithParam<AuditRow> {};

TEST_P(PathAudit, TouchesNoPathItsRunDidNotDeclare) { ExpectAuditClean(GetParam().row, GetParam().pending); }

INSTANTIATE_TEST_SUITE_P(NamedFiles, PathAudit, ::testing::ValuesIn(AuditRows()),
                         [](const ::testing::TestParamInfo<AuditRow>& info) {
                             return info.param.row.keyword + std::string("_") + std::to_string(info.index);
                         });

// An output that takes the name of a file the run reads because another names it, or of a
// name the task gives a file of its own: refused before anything is made, so every file
// of the folder stays as it was and none is added.
struct NamedOutputRow {
    Row row;               // its statement names the file as an output
    const char* refusal;   // the first error line
};

void PrintTo(const NamedOutputRow& n, std::ostream* os) { *os << n.row.keyword; }

// The table's row of the keyword, each `from` of its statement put as its `to`.
Row TableRowWith(const char* keyword, std::initializer_list<std::pair<std::string, std::string>> changes) {
    for (Row row : Rows())
        if (std::string(row.keyword) == keyword) {
            for (const auto& [from, to] : changes) {
                const std::size_t at = row.statement.find(from);
                EXPECT_NE(at, std::string::npos) << from;
                if (at != std::string::npos) row.statement.replace(at, from.size(), to);
            }
            return row;
        }
    return {};
}
Row TableRowWith(const char* keyword, const std::string& from, const std::string& to) {
    return TableRowWith(keyword, {{from, to}});
}

const std::vector<NamedOutputRow>& NamedOutputRows() {
    constexpr const char* kIsInput = "The output file is also an input file of the task";
    constexpr const char* kTwoOutputs = "Two output files of the task have the same name";
    static const std::vector<NamedOutputRow> rows = {
        {{"CONVOLZ", kLx, kLy, kLz, UserKernelFiles, "CONVOLZ fin=@in.QN3 fout=@k.txt mode=0 user=@k.txt ;", {}, {}}, kIsInput},
        {{"CONVOLZ", kLx, kLy, kLz, UserKernelFiles,
          "CONVOLZ fin=@in.QN3 fout=@k.txt mode=1 fref=@in2.QN3 user=@k.txt ;", {}, {}}, kIsInput},
        {{"SMOOTHZ", kLx, kLy, kLz, UserKernelFiles, "SMOOTHZ fin=@in.QN3 fout=@k.txt user=@k.txt ;", {}, {}}, kIsInput},
        {{"MIX_SEEING", kStarLx, kStarLy, kStarLz, StarFiles,
          "MIX_SEEING f1=@a.QNS fact1=1 f2=@b.QNS fseeing=@b.QNS fbmp=@o_mix.BMP ;", {}, {}}, kIsInput},
        {{"INTEGR_QNA", 32, 32, 4, UnselectedQnaFiles,
          "INTEGR_QNA fin=@obs/OBSA.QNT fout=@obs/OBSA0102.QNA ftmp=@qnw_temp_1.tmp norm=0 reman=0 rempix=0 "
          "parasit=0 sigma_parasit=5 ;", {}, {}}, kIsInput},
        {{"MIX_SEEING", kStarLx, kStarLy, kStarLz, StarFiles,
          "MIX_SEEING f1=@a.QNS fact1=1 f2=@b.QNS fseeing=@o_mix.QNS fbmp=@b.QNS ;", {}, {}}, kIsInput},
        // Files a key names that the statement's mode leaves unread.
        {{"CONVOLZ", kLx, kLy, kLz, CommonFiles, "CONVOLZ fin=@in.QN3 fout=@in2.QN3 mode=0 gauss=2 fref=@in2.QN3 ;",
          {}, {}}, kIsInput},
        {{"GEOMETRY", kLx, kLy, kLz, PointsFiles,
          "GEOMETRY oper=1 fin=@img.QN2 fout=@pts.txt inversX=1 inversY=0 inversZ=0 fsuper=@pts.txt ;", {}, {}},
         kIsInput},
        {TableRowWith("SUBSTCONT", {{"mode_prof=1", "mode_prof=0"}, {"fout=@o_scn.QN3", "fout=@p.QN1"}}), kIsInput},
        {TableRowWith("SUBSTCONT", {{"mode_prof=1", "mode_prof=0"}, {"fbmp=@o_scn.BMP", "fbmp=@p.QN1"}}), kIsInput},
        {TableRowWith("SUBSTCONT", {{"mode_prof=1", "mode_prof=0"}, {"ftxt=@o_scn.TXT", "ftxt=@p.QN1"}}), kIsInput},
        {TableRowWith("SUBSTRACT_OH", {{"mode_prof=0 ;", "mode_prof=0 fprof=@p.QN1 ;"}, {"fout=@o_oh.QN3", "fout=@p.QN1"}}),
         kIsInput},
        {TableRowWith("SUBSTRACT_OH", {{"mode_prof=0 ;", "mode_prof=0 fprof=@p.QN1 ;"}, {"ftxt=@o_oh.TXT", "ftxt=@p.QN1"}}),
         kIsInput},
        {TableRowWith("CORREL_OH", "fphotom=@o_coh.QNX", "fphotom=@COH_0002.BMP"), kTwoOutputs},
        {TableRowWith("SUB_ENTITY", "fout=@sub/o_sub.QN3", "fout=@sub/o_sub.QNQ"), kTwoOutputs},
        {TableRowWith("USER_CUBE", "fout=@sub/o_uc.QN3", "fout=@sub/o_uc.QNQ"), kTwoOutputs},
        {TableRowWith("TIGER_CUBE", "fout=@out/cube.QN3", "fout=@out/cube.QNQ"), kTwoOutputs},
        {TableRowWith("PYTHEAS_CUBE", "fout=@out/cube.QN3", "fout=@out/cube.QNQ"), kTwoOutputs},
    };
    return rows;
}

class NamedOutput : public ::testing::TestWithParam<NamedOutputRow> {};

TEST_P(NamedOutput, IsRefusedAndChangesNothing) {
    const Row& row = GetParam().row;
    BatchWork work(row.lx, row.ly, row.lz);
    row.files(work);
    WriteAll(work.File("obs.QNL"), "the user's history\n");
    const auto before = Files(work);
    EXPECT_EQ(work.RunMacro(Keyed(row.statement, work.Dir()) + "\n"), kBatchExitRuntimeError);
    EXPECT_NE(work.ErrorOutput().find(std::string("\n") + GetParam().refusal + "\n"), std::string::npos)
        << work.ErrorOutput();
    EXPECT_EQ(Files(work), before);
    const std::string history = ReadAll(work.File("obs.QNL"));
    EXPECT_EQ(history.find("Correct end"), std::string::npos) << history;
}

INSTANTIATE_TEST_SUITE_P(FilesAnotherNames, NamedOutput, ::testing::ValuesIn(NamedOutputRows()),
                         [](const ::testing::TestParamInfo<NamedOutputRow>& info) {
                             return info.param.row.keyword + std::string("_") + std::to_string(info.index);
                         });

// A pipe a key names: read, it is refused before anything is made (nothing waits on it);
// named and left unread in the statement's mode, it is no concern of the run.
TEST(FilesAnotherNames, APipeIsRefusedWhereTheRunWouldReadIt) {
    const struct {
        int lx, ly, lz;
        std::function<void(const BatchWork&)> files;
        const char* statement;
        bool read;
    } cases[] = {
        {kLx, kLy, kLz, CommonFiles, "CONVOLZ fin=@in.QN3 fout=@o.QN3 mode=0 user=@pipe ;", true},
        {kLx, kLy, kLz, CommonFiles, "SMOOTHZ fin=@in.QN3 fout=@o.QN3 user=@pipe ;", true},
        {kStarLx, kStarLy, kStarLz, StarFiles, "MIX_SEEING f1=@pipe fact1=1 fseeing=@o.QNS fbmp=@o.BMP ;", true},
        {kLx, kLy, kLz, CommonFiles, "CONVOLZ fin=@in.QN3 fout=@o.QN3 mode=1 fref=@in2.QN3 user=@pipe ;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        BatchWork work(c.lx, c.ly, c.lz);
        c.files(work);
        ASSERT_EQ(::mkfifo(work.File("pipe").c_str(), 0644), 0);
        const int exit = work.RunMacro(Keyed(c.statement, work.Dir()) + "\n");
        if (!c.read) {
            EXPECT_EQ(exit, kBatchExitEndOfFile) << work.ErrorOutput();
            continue;
        }
        EXPECT_EQ(exit, kBatchExitRuntimeError);
        EXPECT_NE(work.ErrorOutput().find("\nThe input file is not a regular file\n"), std::string::npos)
            << work.ErrorOutput();
        EXPECT_FALSE(fs::exists(work.File(std::string(c.statement).find("QNS") != std::string::npos ? "o.QNS" : "o.QN3")));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, FailureInjection, ::testing::ValuesIn(Rows()),
                         KeywordTestName);

TEST(FailureInjectionTable, ListsEveryKeywordOnceWithTheStatementItRuns) {
    std::multiset<std::string> listed;
    for (const Row& row : Rows()) {
        listed.insert(row.keyword);
        EXPECT_EQ(row.statement.rfind(std::string(row.keyword) + " ", 0), 0u) << row.statement;
        // A row that leaves a fault out says why.
        if (row.outputs.empty() || row.reads.empty()) {
            EXPECT_STRNE(row.note, "") << row.keyword;
        }
    }
    std::multiset<std::string> keywords;
    for (const OperationEntry& op : OperationTable()) keywords.insert(op.keyword);
    EXPECT_EQ(listed, keywords);
}

// The audited statements name a file under every file key of every keyword's row of the
// statement file table, the keys a mode reads and the optional ones alike, so that the audit
// sees each taken before its task begins. Each file key they give is one of their row: a
// key the row leaves out fails here, and its statement fails the audit.
TEST(FailureInjectionTable, TheAuditedStatementsNameAFileUnderEveryFileKey) {
    std::map<std::string, std::set<std::string>> named;  // keyword: keys given a file
    std::vector<std::string> statements;
    for (const Row& row : Rows()) statements.push_back(row.statement);
    for (const AuditRow& a : AuditRows()) statements.push_back(a.row.statement);
    for (const std::string& statement : statements) {
        std::istringstream words(statement);
        std::string keyword;
        words >> keyword;
        const StatementFiles* files = FindStatementFiles(keyword);
        ASSERT_NE(files, nullptr) << keyword;
        std::vector<std::string> keys = StatementFileKeys(files->inputs);
        for (const std::string& key : StatementFileKeys(files->outputs)) keys.push_back(key);
        for (std::string word; words >> word;) {
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos || word.compare(eq + 1, 1, "@") != 0) continue;
            const std::string key = word.substr(0, eq);
            named[keyword].insert(key);
            EXPECT_TRUE(std::find(keys.begin(), keys.end(), key) != keys.end())
                << keyword << " " << key << ": a file key missing from the keyword's row";
        }
    }
    for (const StatementFiles& row : StatementFileTable()) {
        std::string missing;
        for (const char* list : {row.inputs, row.outputs})
            for (const std::string& key : StatementFileKeys(list))
                if (!named[row.keyword].contains(key)) missing += " " + key;
        EXPECT_EQ(missing, "") << row.keyword << ": no audited statement names a file under these keys";
    }
}


// ---- values that are not numbers -----------------------------------------------------------

// Every data file among the row's inputs (not one its run writes), with every 11th value
// from the third on set to +inf, -inf and NaN in turn, or to the null value.
void SpoilDataFiles(const BatchWork& w, const Row& row, bool nonFinite) {
    const float bad[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    const fs::path top = w.Dir();
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        std::string extension = e.path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string name = fs::relative(e.path(), top).string();
        if (!e.is_regular_file() || (extension != ".QN2" && extension != ".QN3") ||
            std::find(row.outputs.begin(), row.outputs.end(), name) != row.outputs.end())
            continue;
        std::string bytes = ReadAll(e.path().string());
        const std::size_t values = (bytes.size() - kTrailerBytes) / sizeof(float);
        for (std::size_t i = 2, j = 0; i < values; i += 11, ++j)
            bytes.replace(i * sizeof(float), sizeof(float), FloatBytes(nonFinite ? bad[j % 3] : kNullValue));
        WriteAll(e.path().string(), bytes);
    }
}

class NonFiniteValues : public ::testing::TestWithParam<Row> {};

// No task meets a NaN or an infinity in its data: the inputs holding them give exactly what
// the same inputs holding nulls there give (the run's end, its error lines, every output).
TEST_P(NonFiniteValues, GiveWhatNullsInTheirPlaceGive) {
    const Row& row = GetParam();
    if (row.refusal) GTEST_SKIP() << row.keyword << " is not available";
    BatchWork work(row.lx, row.ly, row.lz);
    const std::string parameters = ReadAll(work.File("obs.QNP"));
    const std::string statement = Keyed(row.statement, work.Dir()) + "\n";
    struct Outcome {
        int code;
        std::string errors;
        std::map<std::string, std::string> outputs;
    };
    const auto run = [&](bool nonFinite) {
        for (const auto& e : fs::directory_iterator(work.Dir())) fs::remove_all(e.path());
        WriteAll(work.File("obs.QNP"), parameters);
        row.files(work);
        SpoilDataFiles(work, row, nonFinite);
        Outcome o{work.RunMacro(statement), work.ErrorOutput(), {}};
        for (const std::string& out : row.outputs)
            o.outputs[out] = fs::exists(work.File(out)) ? ReadAll(work.File(out)) : "(no file)";
        return o;
    };
    const Outcome nulls = run(false), nonFinite = run(true);
    EXPECT_EQ(nonFinite.code, nulls.code) << nonFinite.errors << nulls.errors;
    EXPECT_EQ(nonFinite.errors, nulls.errors);
    for (const auto& [name, bytes] : nulls.outputs) {
        // A control graphic carries the time it was drawn at: only its size is compared.
        if (fs::path(name).extension() == ".BMP") {
            EXPECT_EQ(nonFinite.outputs.at(name).size(), bytes.size()) << name;
            continue;
        }
        EXPECT_TRUE(nonFinite.outputs.at(name) == bytes) << name << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, NonFiniteValues, ::testing::ValuesIn(Rows()),
                         KeywordTestName);

// ---- the commit -------------------------------------------------------------------------------

// The rows whose statement writes two files or more (an old-format output with its
// companion, a new parameter file with its spare, CORREL_OH's bitmaps count). The file
// table says which keywords write two files under their keys: each must have such a row.
std::vector<Row> MultiOutputRows() {
    std::vector<Row> rows;
    for (const StatementFiles& files : StatementFileTable()) {
        const Row* row = nullptr;
        for (const Row& r : Rows())
            if (files.keyword == std::string(r.keyword)) row = &r;
        const bool keys = StatementFileKeys(files.outputs).size() >= 2;
        if (row && !row->refusal && (keys || row->outputs.size() >= 2)) rows.push_back(*row);
    }
    return rows;
}

TEST(FailureInjectionTable, EveryKeywordWritingTwoFilesHasARowThatWritesThem) {
    for (const StatementFiles& files : StatementFileTable()) {
        if (StatementFileKeys(files.outputs).size() < 2) continue;
        bool found = false;
        for (const Row& r : MultiOutputRows()) found = found || files.keyword == std::string(r.keyword);
        EXPECT_TRUE(found) << files.keyword;
    }
}

// Runs the statement once and gives the files of the run that took their names, in the
// order they took them (the inputs left out).
template <typename Inputs>
std::vector<std::string> RenamedByARun(BatchWork& work, const std::string& statement, const Inputs& inputs) {
    TempDir records;
    const std::string log = records.file("renames");
    EXPECT_EQ(work.RunMacro(statement, std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' QNW_RENAME_LOG='" + log + "'"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    std::vector<std::string> renamed;
    std::istringstream lines(ReadAll(log));
    for (std::string line; std::getline(lines, line);) {
        const std::string name = fs::relative(line, work.Dir()).string();
        if (!inputs.contains(name) && Files(work).contains(name)) renamed.push_back(line);
    }
    return renamed;
}

class CommitFailure : public ::testing::TestWithParam<Row> {};

// The last rename of the run's commit fails: the run ends on the runtime error, every
// older file is back byte for byte, the name that was new is free again and nothing of
// ours is left.
TEST_P(CommitFailure, TheLastRenameFailingReplacesNothing) {
    const Row& row = GetParam();
    BatchWork work(row.lx, row.ly, row.lz);
    row.files(work);
    const std::string statement = Keyed(row.statement, work.Dir()) + "\n";
    const auto inputs = Files(work);
    // The run's files in the order they took their names.
    const std::vector<std::string> renamed = RenamedByARun(work, statement, inputs);
    ASSERT_GE(renamed.size(), 2u);
    const std::string last = renamed.back(), firstNew = renamed.front();
    for (const std::string& out : renamed) WriteAll(out, "the user's older " + out + "\n");
    fs::remove(firstNew);

    const auto before = Files(work);
    EXPECT_EQ(work.RunMacro(statement, std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' QNW_RENAME_FAIL_TO='" +
                                           last + "'"),
              kBatchExitRuntimeError);
    const std::string err = work.ErrorOutput();
    EXPECT_NE(err.find("\nError renaming the output file\n" + last + "\n" + std::strerror(EIO) + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(Files(work), before);
    EXPECT_FALSE(fs::exists(firstNew));
    std::string ours;
    for (const auto& e : fs::recursive_directory_iterator(work.Dir())) {
        std::string host;
        long pid = 0;
        if (ParseTemporaryName(e.path().filename().string(), host, pid)) ours += " " + e.path().string();
    }
    EXPECT_EQ(ours, "");
    const std::string qnl = ReadAll(work.File("obs.QNL"));
    EXPECT_EQ(qnl.find("Correct end"), qnl.rfind("Correct end")) << qnl;  // the first run's only
}

// Two faults at once: a rename of the commit fails, and so does the undo's own rename that
// would put the first output's older file back (as on a disk remounted read-only between
// the two). The run fails and names the output that holds the new
// file and the backup that holds the older one; the next run in the folder keeps that
// backup, so that every older file's bytes are still there.
TEST_P(CommitFailure, AnUndoThatCannotPutAFileBackKeepsItAndSaysWhere) {
    const Row& row = GetParam();
    BatchWork work(row.lx, row.ly, row.lz);
    row.files(work);
    const std::string statement = Keyed(row.statement, work.Dir()) + "\n";
    const auto inputs = Files(work);
    // The run's files in the order they took their names: the second one's rename fails.
    const std::vector<std::string> renamed = RenamedByARun(work, statement, inputs);
    ASSERT_GE(renamed.size(), 2u);
    std::vector<std::string> olders;
    for (const auto& [name, bytes] : Files(work))
        if (!inputs.contains(name)) {
            olders.push_back("the user's older " + name + "\n");
            WriteAll(work.File(name), olders.back());
        }
    EXPECT_EQ(work.RunMacro(statement, std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' QNW_RENAME_FAIL_TO='" +
                                           renamed[1] + "' QNW_OWN_RENAME_PATH=.qnwbak. QNW_RENAME_FAIL_FROM=1"),
              kBatchExitRuntimeError);
    const std::string err = work.ErrorOutput();
    // The backup's name ends the file line (whose start a long line cuts off).
    const std::size_t at = err.find(".qnwbak.");
    ASSERT_NE(at, std::string::npos) << err;
    const std::size_t start = err.rfind(' ', at) + 1;
    const std::string backup = err.substr(start, err.find('\n', at) - start);
    const auto held = [&] {
        std::string bytes;
        for (const auto& e : fs::recursive_directory_iterator(work.Dir()))
            if (e.path().filename() == backup) bytes = ReadAll(e.path().string());
        return bytes;
    };
    const std::string older = held();
    EXPECT_NE(std::find(olders.begin(), olders.end(), older), olders.end()) << backup << " holds " << older;
    // Every older file is there: under its name again, or under the backup's.
    std::set<std::string> kept;
    for (const auto& e : fs::recursive_directory_iterator(work.Dir()))
        if (e.is_regular_file()) kept.insert(ReadAll(e.path().string()));
    for (const std::string& o : olders) EXPECT_TRUE(kept.contains(o)) << o;

    // The next run in the folder, whose sweep meets the backup, keeps it.
    ASSERT_EQ(work.RunMacro(statement), kBatchExitEndOfFile) << work.ErrorOutput();
    EXPECT_EQ(held(), older) << backup;
}

INSTANTIATE_TEST_SUITE_P(EveryKeywordWritingTwoFiles, CommitFailure, ::testing::ValuesIn(MultiOutputRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name = info.param.keyword;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ---- parameter-file values and the run's budget ---------------------------------------------

// A value of the working parameter file set to what a hand-edited file may hold. `name` is
// the value it changes, as the table of uses below names it.
struct FileValueCase {
    const char* name;
    const char* what;
    std::function<void(ParameterSet&)> change;
};

const std::vector<FileValueCase>& FileValueCases() {
    static const std::vector<FileValueCase> cases = {
        {"lx", "lx=0", [](ParameterSet& s) { s.lx = 0; }},
        {"ly", "ly=0", [](ParameterSet& s) { s.ly = 0; }},
        {"lz", "lz=0", [](ParameterSet& s) { s.lz = 0; }},
        {"lx", "lx=ly=2^20", [](ParameterSet& s) { s.lx = s.ly = 1 << 20; }},
        {"lz size", "lz=2^30", [](ParameterSet& s) { s.lz = 1 << 30; }},
        {"p", "p=0", [](ParameterSet& s) { s.p = 0; }},
        {"xlneb", "xlneb=0", [](ParameterSet& s) { s.xlneb = 0.0f; }},
        {"xil", "xil=0 in spectrograph mode", [](ParameterSet& s) { s.modefp = 2, s.xil = 0.0f; }},
    };
    return cases;
}

// Whether the row's body divides or sizes by the value in the mode its statement runs.
bool Uses(const std::string& keyword, const std::string& value) {
    static const std::map<std::string, std::set<std::string>> beyondSizes = {
        {"MONORV", {"p", "xlneb", "xil"}}, {"CORRRV", {"p", "xlneb"}},
        {"USER_CUBE", {"p", "xil"}},       {"PHASE", {"p", "xlneb"}},
    };
    // These read or write images only, or take their depth from their statement.
    static const std::set<std::string> noDepth = {"2D_ENHANCE", "MOSAIC", "TIGER_POS", "TIGER_CUBE",
                                                  "TUNE_INSTR"};
    if (value == "lx" || value == "ly") return keyword != "MIX_SEEING";  // tables of channels only
    if (value == "lz") return !noDepth.contains(keyword);
    // The old phase format folds phases by the channels, whatever their number.
    if (value == "lz size") return !noDepth.contains(keyword) && keyword != "OLDPHASE";
    const auto it = beyondSizes.find(keyword);
    return it != beyondSizes.end() && it->second.contains(value);
}

// The peak memory of the program, in megabytes, and its exit code.
struct ProgramEnd {
    int code = -1;
    long peakMegabytes = 0;
};

ProgramEnd RunMeasured(const BatchWork& work, const std::string& macro) {
    const pid_t pid = work.StartMacro(macro, "");
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) return {};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024};
}

constexpr long kPeakMegabytes = 200;

class ParameterFileValues : public ::testing::TestWithParam<Row> {};

// Each value a body divides or sizes by, at 0 and at a size no machine holds, is refused
// before anything is allocated or created: the run ends on the runtime error with the
// directory as it was, and the program never grows past a small size. A value the body
// does not use leaves its run as it was, and costs no memory either.
TEST_P(ParameterFileValues, ZeroAndHugeValuesAreRefusedBeforeAnythingIsTaken) {
    const Row& row = GetParam();
    if (row.refusal || std::string(row.keyword) == "DUMMY") return;
    for (const FileValueCase& c : FileValueCases()) {
        SCOPED_TRACE(std::string(row.keyword) + " with " + c.what);
        BatchWork work(row.lx, row.ly, row.lz);
        row.files(work);
        ParameterSet set;
        set.lx = row.lx, set.ly = row.ly, set.lz = row.lz;
        c.change(set);
        WriteAll(work.File("obs.QNP"), FormatParameterFile(set));
        const auto before = Files(work);
        const ProgramEnd end = RunMeasured(work, Keyed(row.statement, work.Dir()) + "\n");
        EXPECT_LT(end.peakMegabytes, kPeakMegabytes);
        if (!Uses(row.keyword, c.name)) continue;
        EXPECT_EQ(end.code, kBatchExitRuntimeError) << work.ErrorOutput();
        EXPECT_EQ(Files(work), before);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, ParameterFileValues, ::testing::ValuesIn(Rows()),
                         KeywordTestName);

// The reals the parameter file stores as given, which every run takes only as finite
// numbers.
std::vector<std::string> StoredRealFields() {
    std::vector<std::string> fields;
    for (const KeyDomain& d : ParameterFieldDomains())
        if (!d.whereUsed && d.kind == ValueKind::kReal) fields.push_back(d.key);
    return fields;
}

class ParameterFields : public ::testing::TestWithParam<Row> {};

// A real field of the working parameter file that reads "nan" or "inf" ends every keyword's
// run on the runtime error, its lines naming the field, with the directory as it was; the
// same file with an order of 0 runs where the keyword reads no order, and names p where it
// does. The fields take turns along the rows, so that each is tried by some keyword with
// each spelling (the statement check itself walks every keyword and field in the domain
// tests). The two runs of a row go side by side.
TEST_P(ParameterFields, ANonFiniteFieldIsNamedAndAnUnreadOrderRuns) {
    const Row& row = GetParam();
    if (row.refusal) return;
    std::size_t index = 0;
    while (Rows()[index].keyword != std::string_view(row.keyword)) ++index;
    const std::vector<std::string> fields = StoredRealFields();
    const std::string field = fields[index % fields.size()];
    const bool infinite = index % 2 == 1;
    SCOPED_TRACE(std::string(row.keyword) + " with " + field + (infinite ? "=inf" : "=nan"));

    BatchWork bad(row.lx, row.ly, row.lz), noOrder(row.lx, row.ly, row.lz);
    std::map<std::string, std::string> before;
    for (BatchWork* work : {&bad, &noOrder}) {
        row.files(*work);
        ParameterSet set;
        set.parameterFileName = work->File("obs.QNP");
        ASSERT_EQ(ReadParameterFile(set), 0);
        if (work == &bad) {
            ASSERT_TRUE(SetParameterFieldValue(set, field, infinite ? HUGE_VAL : NAN));
            // In Fabry-Perot mode the interfringe is derived, whatever the file holds.
            if (field == "xil") set.modefp = 2;
        } else {
            set.p = 0;
        }
        WriteAll(work->File("obs.QNP"), FormatParameterFile(set));
    }
    before = Files(bad);
    const pid_t badRun = bad.StartMacro(Keyed(row.statement, bad.Dir()) + "\n", "");
    const pid_t noOrderRun = noOrder.StartMacro(Keyed(row.statement, noOrder.Dir()) + "\n", "");
    int badStatus = 0, noOrderStatus = 0;
    ASSERT_EQ(::waitpid(badRun, &badStatus, 0), badRun);
    ASSERT_EQ(::waitpid(noOrderRun, &noOrderStatus, 0), noOrderRun);

    ASSERT_TRUE(WIFEXITED(badStatus));
    EXPECT_EQ(WEXITSTATUS(badStatus), kBatchExitRuntimeError) << bad.ErrorOutput();
    const std::string lines =
        "\nIllegal value in the parameter file\n" + field +
        (infinite ? "=beyond the float range\n\"" : "=not a number\n\"") + field + "\"";
    EXPECT_NE(bad.ErrorOutput().find(lines), std::string::npos) << bad.ErrorOutput();
    EXPECT_EQ(Files(bad), before);

    ASSERT_TRUE(WIFEXITED(noOrderStatus));
    if (Uses(row.keyword, "p")) {
        EXPECT_EQ(WEXITSTATUS(noOrderStatus), kBatchExitRuntimeError) << noOrder.ErrorOutput();
        EXPECT_NE(noOrder.ErrorOutput().find("\np=0"), std::string::npos) << noOrder.ErrorOutput();
    } else {
        EXPECT_EQ(WEXITSTATUS(noOrderStatus), kBatchExitEndOfFile) << noOrder.ErrorOutput();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, ParameterFields, ::testing::ValuesIn(Rows()),
                         KeywordTestName);

// A zone file line that is not four finite numbers stops every task that reads zones, its
// lines naming the file and the line, with the directory as it was. The runs go side by side.
TEST(ZoneFileLines, ALineThatIsNotFourNumbersStopsEveryTaskThatReadsZones) {
    struct Case {
        const Row* row;
        const char* zones;
        int line;
        std::unique_ptr<BatchWork> work;
        std::map<std::string, std::string> before;
        pid_t pid = -1;
    };
    std::vector<Case> cases;
    for (const Row& row : Rows()) {
        if (row.statement.find(" fzones=") == std::string::npos) continue;
        for (const auto& [zones, line] : {std::pair{"2 2 nan 4\r\n", 1}, std::pair{"1 1 16 10\r\na b c d\r\n", 2}})
            cases.push_back({&row, zones, line, std::make_unique<BatchWork>(row.lx, row.ly, row.lz), {}});
    }
    ASSERT_GE(cases.size(), 8u);
    for (Case& c : cases) {
        c.row->files(*c.work);
        WriteAll(c.work->File("z.QNZ"), c.zones);
        c.before = Files(*c.work);
        c.pid = c.work->StartMacro(Keyed(c.row->statement, c.work->Dir()) + "\n", "");
    }
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.row->keyword) + " with " + c.zones);
        int status = 0;
        ASSERT_EQ(::waitpid(c.pid, &status, 0), c.pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kBatchExitRuntimeError) << c.work->ErrorOutput();
        const std::string lines = "\nError reading the ASCII zones coordinates file\n" + c.work->File("z.QNZ") +
                                  "\nLine " + std::to_string(c.line) + " does not hold 4 numbers\n";
        EXPECT_NE(c.work->ErrorOutput().find(lines), std::string::npos) << c.work->ErrorOutput();
        EXPECT_EQ(Files(*c.work), c.before);
    }
}

// The error lines name the value and what it must be, so that the user knows which line of
// the parameter file to mend.
TEST(ParameterFileValuesLines, NameTheValueAndWhatItMustBe) {
    BatchWork work(kFpLx, kFpLy, kFpLz);
    FabryPerotFiles(work);
    const std::string monorv = "MONORV fin=obj.QN3 fmono=m.QN2 fcont=c.QN2 frv=v.QN2 fwidths=w.QN2 "
                               "mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=2 ;\n";
    struct Case {
        std::function<void(ParameterSet&)> change;
        const char* lines;
    };
    const Case cases[] = {
        {[](ParameterSet& s) { s.p = 0; }, "Illegal value in the parameter file\np=0\n\"p\" must be 1 or more\n"},
        {[](ParameterSet& s) { s.xlneb = -1.0f; },
         "Illegal value in the parameter file\nxlneb=-1\n\"xlneb\" must be above 0\n"},
        {[](ParameterSet& s) { s.modefp = 2, s.xil = 0.0f; },
         "Illegal value in the parameter file\nxil=0\n\"xil\" must be a finite number other than 0\n"},
    };
    for (const Case& c : cases) {
        ParameterSet set;
        set.lx = kFpLx, set.ly = kFpLy, set.lz = kFpLz;
        c.change(set);
        WriteAll(work.File("obs.QNP"), FormatParameterFile(set));
        EXPECT_EQ(work.RunMacro(monorv), kBatchExitRuntimeError) << work.ErrorOutput();
        EXPECT_NE(work.ErrorOutput().find(c.lines), std::string::npos) << work.ErrorOutput();
        EXPECT_FALSE(fs::exists(work.File("v.QN2")));
    }
}

// A custom cube of two billion channels once took gigabytes and left a sparse temporary of
// a hundred: the disk its output would fill is counted before the file is made.
TEST(RunBudgetBatch, AnOutputNoDiskHoldsIsRefusedBeforeItIsCreated) {
    BatchWork work(kLx, kLy, kLz);
    CommonFiles(work);
    fs::create_directories(work.File("sub"));
    const auto before = Files(work);
    const ProgramEnd end = RunMeasured(
        work, "USER_CUBE fin=in.QN3 fout=sub/u.QN3 fadp=sub/u.QNP nb_channels=2000000000 "
              "lambda1=6562.78 delta_lambda=0.219 ;\n");
    EXPECT_EQ(end.code, kBatchExitRuntimeError);
    EXPECT_LT(end.peakMegabytes, kPeakMegabytes);
    EXPECT_NE(work.ErrorOutput().find("Not enough disk space for the output file\n"), std::string::npos)
        << work.ErrorOutput();
    EXPECT_EQ(Files(work), before);
    EXPECT_TRUE(fs::is_empty(work.File("sub")));
}

// ---- what the system refuses ----------------------------------------------------------

// How a run under a limit ended: its exit code (-1 for a signal, its number in `signal`).
struct LimitedEnd {
    int code = -1;
    int signal = 0;
};

LimitedEnd RunLimited(const BatchWork& work, const std::string& macro, int resource, rlim_t bytes,
                      const std::string& environment = "") {
    const pid_t pid = work.StartMacro(macro, environment, {{resource, bytes}});
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return {};
    if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0};
}

constexpr rlim_t kMegabyte = 1024 * 1024;
// Steps of 5 MB: finer than any stretch a run spends allocating (the font system's first
// load alone takes about 29 MB), so every such stretch meets a limit inside it, and coarse
// enough that the walk over every keyword and both limits stays a few minutes.
constexpr rlim_t kLimitStep = 5 * kMegabyte;

// The smallest limit, in steps, under which the program runs an empty statement to its
// end: the program's own size before any run asks for anything.
rlim_t MeasureBaselineLimit(int resource) {
    BatchWork work(kLx, kLy, kLz);
    rlim_t low = 0, high = 4096 * kMegabyte;  // low fails, high runs
    while (high - low > kLimitStep) {
        const rlim_t mid = (low + high) / 2;
        (RunLimited(work, "DUMMY ;\n", resource, mid).code == kBatchExitEndOfFile ? high : low) = mid;
    }
    return high;
}

rlim_t BaselineLimit(int resource) {
    static const std::map<int, rlim_t> baselines = {{RLIMIT_AS, MeasureBaselineLimit(RLIMIT_AS)},
                                                    {RLIMIT_DATA, MeasureBaselineLimit(RLIMIT_DATA)}};
    return baselines.at(resource);
}

// What a run refused its memory or a thread may say: the system's cause, or the memory
// rule's own refusal of a buffer the limits leave no room for.
bool NamesTheRefusal(const std::string& err) {
    return err.find("\n" + std::string(std::strerror(ENOMEM)) + "\n") != std::string::npos ||
           err.find("\n" + std::string(std::strerror(EAGAIN)) + "\n") != std::string::npos ||
           err.find("Too much memory asked for ") != std::string::npos;
}

struct LimitCase {
    const char* name;
    int resource;
};

class SystemLimits : public ::testing::TestWithParam<Row> {};

// Every keyword under an address-space limit and under a data limit, from just below what
// the program needs to start a run up to what this run needs: each run that does not
// reach its end ends on the runtime error naming the system's cause, never on a signal,
// and leaves every input and older output as it was.
TEST_P(SystemLimits, AMemoryLimitEndsTheRunNamingItsCauseAndKeepsEveryFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#endif
    const Row& row = GetParam();
    BatchWork work(row.lx, row.ly, row.lz);
    row.files(work);
    const std::string statement = Keyed(row.statement, work.Dir()) + "\n";
    if (!row.refusal) {
        const auto inputs = Files(work);
        ASSERT_EQ(work.RunMacro(statement), kBatchExitEndOfFile) << work.ErrorOutput();
        // An output the statement changes where it stands (a channel inserted, parameters
        // copied in) is read again by every later run: it stays the data file it is.
        for (const std::string& out : row.outputs)
            if (fs::exists(work.File(out)) && !inputs.contains(out))
                WriteAll(work.File(out), "the user's older " + out + "\n");
    }
    for (const LimitCase c : {LimitCase{"address space", RLIMIT_AS}, LimitCase{"data", RLIMIT_DATA}}) {
        int refused = 0;
        for (rlim_t limit = BaselineLimit(c.resource) - kLimitStep;; limit += kLimitStep) {
            SCOPED_TRACE(std::string(row.keyword) + " under a " + c.name + " limit of " +
                         std::to_string(limit / 1024) + " kB");
            ASSERT_LT(limit, BaselineLimit(c.resource) + 512 * kMegabyte);
            const auto before = Files(work);
            const LimitedEnd end = RunLimited(work, statement, c.resource, limit);
            ASSERT_EQ(end.signal, 0) << work.ErrorOutput();
            if (end.code == kBatchExitEndOfFile || (row.refusal && refused > 0)) break;
            ++refused;
            EXPECT_EQ(end.code, kBatchExitRuntimeError) << work.ErrorOutput();
            EXPECT_TRUE(NamesTheRefusal(work.ErrorOutput())) << work.ErrorOutput();
            EXPECT_EQ(Files(work), before);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(refused, 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, SystemLimits, ::testing::ValuesIn(Rows()),
                         KeywordTestName);

// The memory a body claims before it makes its buffers is measured against what the
// process's limits leave it: under an address-space or data limit that leaves less than an
// image and its copy, the run is refused with the memory rule's own lines before anything
// is read or made, and the same run without the limit goes through.
TEST(SystemLimitsClaim, ABufferTheLimitsLeaveNoRoomForIsRefusedByTheMemoryRule) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#endif
    constexpr int kSide = 2048;  // 16 MB an image
    BatchWork work(kSide, kSide, 1);
    WriteImageFile(work.File("big.QN2"), kSide, kSide, std::vector<float>(std::size_t(kSide) * kSide, 1.0f));
    const std::string statement =
        "2D_ENHANCE fin=big.QN2 fout=o_big.QN2 x1=2 y1=2 x2=12 y2=12 x0=6 y0=6 bkgd=0 sigma=1.5 ;\n";
    const auto before = Files(work);
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        SCOPED_TRACE(resource == RLIMIT_AS ? "address space" : "data");
        const LimitedEnd end = RunLimited(work, statement, resource, BaselineLimit(resource) + 16 * kMegabyte);
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.code, kBatchExitRuntimeError) << work.ErrorOutput();
        EXPECT_NE(work.ErrorOutput().find("\nToo much memory asked for the image and its copy\n"), std::string::npos)
            << work.ErrorOutput();
        EXPECT_EQ(Files(work), before);
    }
    EXPECT_EQ(work.RunMacro(statement), kBatchExitEndOfFile) << work.ErrorOutput();
}

// A system that refuses a new thread, at each thread the program starts in turn (its
// signal watch, the macro's replay, the statement's run): the program ends on the runtime
// error naming the cause, never on a signal, and the directory stays as it was; once every
// thread it needs is let through, the statement runs.
TEST(RefusedThreads, EachThreadRefusedInTurnEndsTheRunNamingItsCause) {
    const Row* sum = nullptr;
    for (const Row& row : Rows())
        if (std::string_view(row.keyword) == "SUM3D2D") sum = &row;
    ASSERT_NE(sum, nullptr);
    BatchWork work(sum->lx, sum->ly, sum->lz);
    sum->files(work);
    const std::string statement = Keyed(sum->statement, work.Dir()) + "\n";
    ASSERT_EQ(work.RunMacro(statement), kBatchExitEndOfFile) << work.ErrorOutput();
    for (const std::string& out : sum->outputs) WriteAll(work.File(out), "the user's older " + out + "\n");
    const auto before = Files(work);
    int allowed = 0;
    for (;; ++allowed) {
        SCOPED_TRACE("threads allowed: " + std::to_string(allowed));
        ASSERT_LT(allowed, 16);
        const std::string preload = std::string("LD_PRELOAD='") + QNW_REFUSED_THREADS +
                                    "' QNW_THREADS_ALLOWED=" + std::to_string(allowed);
        const int code = work.RunMacro(statement, preload);
        if (code == kBatchExitEndOfFile) break;
        EXPECT_EQ(code, kBatchExitRuntimeError) << work.ErrorOutput();
        EXPECT_NE(work.ErrorOutput().find("The system refused the task a thread\n"), std::string::npos)
            << work.ErrorOutput();
        EXPECT_NE(work.ErrorOutput().find("\n" + std::string(std::strerror(EAGAIN)) + "\n"), std::string::npos)
            << work.ErrorOutput();
        EXPECT_EQ(Files(work), before);
    }
    // The signal watch, the replay and the run at least.
    EXPECT_GE(allowed, 3);
}

}  // namespace
}  // namespace qnw::test
