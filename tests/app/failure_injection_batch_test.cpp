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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <bit>
#include <optional>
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

// The last row of a keyword (its fullest statement); nullptr when it has none.
const Row* LastRowOf(std::string_view keyword) {
    const Row* found = nullptr;
    for (const Row& row : Rows())
        if (std::string_view(row.keyword) == keyword) found = &row;
    return found;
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


// ---- nulls, whatever their spelling ---------------------------------------------------------

// The ways an input may spell a null: the program's own value, a value below it, and NaN
// and the infinities. A data file takes the third as +inf, -inf and NaN in turn; a text
// file takes it as "nan" at its first place and "-inf" at its second.
struct NullSpelling {
    const char* name;
    float data[3];
    const char* text[2];
};

const NullSpelling kNullSpellings[] = {
    {"the null value", {kNullValue, kNullValue, kNullValue}, {"-3.1E+38", "-3.1E+38"}},
    {"-3.3E+38", {-3.3e38f, -3.3e38f, -3.3e38f}, {"-3.3E+38", "-3.3E38"}},
    {"NaN and the infinities",
     {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN()},
     {"nan", "-inf"}},
};

// The places of the rows' text inputs where a null is put: a profile's channels, a seeing
// line's offsets and seeing, a channel's A and another's B, a kernel's weight (one the
// kernel gives no weight, so that a null there has nothing to weigh), and where no value
// could be null, a zone's corner, a lens position, a wavelength, a star's coordinate.
// Selections and event files hold no number a null could take.
struct TextPlace {
    const char* file;
    int line;   // from 1
    int field;  // from 0, fields separated by blanks
};

const TextPlace kTextPlaces[] = {
    {"p.QN1", 3, 1},   {"p.QN1", 5, 1},   {"a.QNS", 2, 2},    {"a.QNS", 3, 1},   {"b.QNS", 2, 0},
    {"b.QNS", 3, 2},   {"p.QNX", 3, 0},   {"p.QNX", 5, 1},    {"k.txt", 1, 0},   {"kxy.txt", 1, 0},
    {"z.QNZ", 2, 2},   {"pos.TXT", 2, 0}, {"neon.txt", 2, 0}, {"pts.txt", 1, 0},
};

// Lines added to a text input before its null is put in: a second zone, whose corner takes
// the null, so that the first still holds pixels to measure.
const std::pair<const char*, const char*> kAddedLines[] = {{"z.QNZ", "2 2 8 5\r\n"}};

// The text with the given field of the given line replaced by `word`.
std::string WithField(const std::string& text, int line, int field, const std::string& word) {
    std::size_t at = 0;
    for (int l = 1; l < line && at != std::string::npos; ++l) {
        at = text.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return text;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    for (int f = 0;; ++f) {
        while (at < text.size() && blank(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !blank(text[end]) && text[end] != '\r' && text[end] != '\n') ++end;
        if (f == field) return text.substr(0, at) + word + text.substr(end);
        at = end;
    }
}

// Where a data file's values lie: in a QN2 or QN3 file first, in this machine's order,
// lx x ly x lz as its trailer says; in a FITS image of 32-bit reals after the header's
// blocks, big-endian, lx x ly as its header says.
struct ValueLayout {
    std::size_t at = 0;
    int lx = 0, ly = 0, lz = 1;
    bool bigEndian = false;
};

std::optional<ValueLayout> LayoutOf(const fs::path& path, const std::string& bytes) {
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ValueLayout l;
    if (extension == ".QN2" || extension == ".QN3") {
        if (bytes.size() < kTrailerBytes) return std::nullopt;
        const std::size_t trailer = bytes.size() - kTrailerBytes;
        const auto word = [&](int k) {
            std::int32_t v = 0;
            std::memcpy(&v, bytes.data() + trailer + 4 * static_cast<std::size_t>(k), sizeof v);
            return v;
        };
        l.lx = word(3), l.ly = word(4), l.lz = extension == ".QN3" ? word(5) : 1;
        if (static_cast<std::size_t>(l.lx) * l.ly * l.lz * sizeof(float) != trailer) return std::nullopt;
        return l;
    }
    if (extension != ".FITS") return std::nullopt;
    int bitpix = 0;
    for (std::size_t card = 0; card + 80 <= bytes.size(); card += 80) {
        const std::string key = bytes.substr(card, 8), value = bytes.substr(card + 10, 70);
        if (key == "BITPIX  ") bitpix = std::atoi(value.c_str());
        if (key == "NAXIS1  ") l.lx = std::atoi(value.c_str());
        if (key == "NAXIS2  ") l.ly = std::atoi(value.c_str());
        if (key == "END     ") {
            l.at = (card / 2880 + 1) * 2880;
            l.bigEndian = true;
            const std::size_t size = static_cast<std::size_t>(l.lx) * l.ly * sizeof(float);
            if (bitpix != -32 || l.at + size > bytes.size()) return std::nullopt;
            return l;
        }
    }
    return std::nullopt;
}

// Every data file of the folder whose values `change` may rewrite (value i set to v by
// `put(i, v)`), written back.
void RewriteDataFiles(const BatchWork& w,
                      const std::function<void(const ValueLayout&, const std::function<void(std::size_t, float)>&)>& change) {
    for (const auto& e : fs::recursive_directory_iterator(w.Dir())) {
        if (!e.is_regular_file()) continue;
        std::string bytes = ReadAll(e.path().string());
        const std::optional<ValueLayout> layout = LayoutOf(e.path(), bytes);
        if (!layout) continue;
        const bool otherOrder = layout->bigEndian != (std::endian::native == std::endian::big);
        change(*layout, [&](std::size_t i, float v) {
            bytes.replace(layout->at + i * sizeof(float), sizeof(float), FloatBytes(v, otherOrder));
        });
        WriteAll(e.path().string(), bytes);
    }
}

// Every data file among the inputs with every 11th value from the third on spelled as
// `s`, and every place of kTextPlaces that the folder holds.
void SpellNulls(const BatchWork& w, const NullSpelling& s) {
    RewriteDataFiles(w, [&](const ValueLayout& l, const std::function<void(std::size_t, float)>& put) {
        const std::size_t values = static_cast<std::size_t>(l.lx) * l.ly * l.lz;
        for (std::size_t i = 2, j = 0; i < values; i += 11, ++j) put(i, s.data[j % 3]);
    });
    for (const auto& [file, line] : kAddedLines)
        if (fs::exists(w.File(file))) WriteAll(w.File(file), ReadAll(w.File(file)) + line);
    std::map<std::string, int> seen;
    for (const TextPlace& p : kTextPlaces) {
        const std::string path = w.File(p.file);
        if (!fs::exists(path)) continue;
        WriteAll(path, WithField(ReadAll(path), p.line, p.field, s.text[seen[p.file]++ % 2]));
    }
}

// What a run gave: its end, its error lines and history with the folder's name and the
// times taken out, and every file it made or changed.
struct RunOutcome {
    int code = -1;
    std::string errors, history;
    std::map<std::string, std::string> outputs;
};

// The text with the folder's name as "@" and every time of day (hh:mm:ss) and date
// (dd/mm/yyyy, yyyy-mm-dd) as "#", so that two runs in two folders compare.
std::string Comparable(std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "@");
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto digits = [&](std::size_t from, std::size_t n) {
            for (std::size_t k = 0; k < n; ++k)
                if (from + k >= text.size() || !std::isdigit(static_cast<unsigned char>(text[from + k]))) return false;
            return true;
        };
        const auto at = [&](std::size_t k) { return i + k < text.size() ? text[i + k] : '\0'; };
        if (digits(i, 2) && at(2) == ':' && digits(i + 3, 2) && at(5) == ':' && digits(i + 6, 2)) {
            out += '#', i += 8;
        } else if (digits(i, 2) && at(2) == '/' && digits(i + 3, 2) && at(5) == '/' && digits(i + 6, 4)) {
            out += '#', i += 10;
        } else if (digits(i, 4) && at(4) == '-' && digits(i + 5, 2) && at(7) == '-' && digits(i + 8, 2)) {
            out += '#', i += 10;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Starts the row's statement in `work` (its inputs made, spelled by `spell`) and gives a
// function that waits for it and tells what it gave.
std::function<RunOutcome()> StartRow(const Row& row, BatchWork& work,
                                     const std::function<void(const BatchWork&)>& spell) {
    row.files(work);
    spell(work);
    auto before = std::make_shared<std::map<std::string, std::string>>(Files(work));
    const pid_t pid = work.StartMacro(Keyed(row.statement, work.Dir()) + "\n", "");
    return [pid, before, &work] {
        RunOutcome o;
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) o.code = WEXITSTATUS(status);
        o.errors = Comparable(work.ErrorOutput(), work.Dir());
        o.history = Comparable(ReadAll(work.File("obs.QNL")), work.Dir());
        for (const auto& [name, bytes] : Files(work))
            if (!before->contains(name) || before->at(name) != bytes) o.outputs[name] = bytes;
        return o;
    };
}

// What differs between two runs' outcomes, "" when nothing does. A control graphic carries
// the time it was drawn at: only its size is compared.
std::string Difference(const RunOutcome& a, const RunOutcome& b) {
    std::string d;
    if (a.code != b.code) d += " the end (" + std::to_string(a.code) + ", " + std::to_string(b.code) + ");";
    if (a.errors != b.errors) d += " the error lines;";
    if (a.history != b.history) d += " the history;";
    for (const auto& [name, bytes] : a.outputs) {
        const auto it = b.outputs.find(name);
        if (it == b.outputs.end()) {
            d += " " + name + " (made once);";
        } else if (fs::path(name).extension() == ".BMP" ? it->second.size() != bytes.size() : it->second != bytes) {
            d += " " + name + ";";
        }
    }
    for (const auto& [name, bytes] : b.outputs)
        if (!a.outputs.contains(name)) d += " " + name + " (made once);";
    return d;
}

// The rows the walks run: the table's, and the statements that read the files the table's
// leave out (profiles, kernels, more seeing files).
std::vector<Row> WalkedRows() {
    std::vector<Row> rows;
    for (const Row& row : Rows())
        if (!row.refusal) rows.push_back(row);
    for (const AuditRow& a : AuditRows()) rows.push_back(a.row);
    return rows;
}

// The rows' names in the walks' lists: the keyword and the row's place among the rows of
// that keyword ("SUBSTRACT_OH #2"), so that a row added for another keyword renames none.
std::vector<std::string> RowLabels(const std::vector<Row>& rows) {
    std::map<std::string, int> seen;
    std::vector<std::string> labels;
    for (const Row& row : rows) labels.push_back(row.keyword + std::string(" #") + std::to_string(++seen[row.keyword]));
    return labels;
}

// What a walk found at a place (`found`, "" for nothing) where `faults`, the walk's list of
// faults still to mend, may name it: a fault listed is shown, not failed, while it is
// found; once it is no longer found, the walk fails until it leaves the list.
void ExpectNothingFound(const std::set<std::string>& faults, const std::string& label, const std::string& found,
                        const std::string& details) {
    if (!faults.contains(label)) {
        EXPECT_EQ(found, "") << details;
    } else if (found.empty()) {
        ADD_FAILURE() << label << " is mended: take it off the walk's list";
    } else {
        std::cout << "[ still to mend ] " << label << ":" << found << "\n";
    }
}

// Every name a walk's list of faults gives is one of the labels it walked.
void ExpectListedLabelsWalked(const std::set<std::string>& faults, const std::set<std::string>& walked) {
    for (const std::string& label : faults) EXPECT_TRUE(walked.contains(label)) << "listed, and not walked: " << label;
}

// Rows whose bodies still tell a spelling of the null from the program's own. Each is a
// fault: the walk leaves it out, and shows what it still finds, until its body is mended
// and it leaves this list.
const std::set<std::string>& SpellingsStillToldApart() {
    static const std::set<std::string> rows = {};
    return rows;
}

// No body can tell one null from another: every keyword of the file table, with nulls
// spelled in each way in every data file and text input it reads, ends as it does with
// the program's own null, with the same error lines and history and the same bytes in
// every file it writes. The spellings of a row run side by side.
TEST(NullSpellings, NoKeywordCanTellOneNullFromAnother) {
    const std::vector<Row> rows = WalkedRows();
    const std::vector<std::string> labels = RowLabels(rows);
    std::set<std::string> walked;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::string& label = labels[i];
        SCOPED_TRACE(label + ": " + row.statement);
        std::vector<std::unique_ptr<BatchWork>> works;
        std::vector<std::function<RunOutcome()>> runs;
        for (const NullSpelling& s : kNullSpellings) {
            works.push_back(std::make_unique<BatchWork>(row.lx, row.ly, row.lz));
            runs.push_back(StartRow(row, *works.back(), [&s](const BatchWork& w) { SpellNulls(w, s); }));
        }
        std::vector<RunOutcome> outcomes;
        for (auto& wait : runs) outcomes.push_back(wait());
        for (std::size_t k = 1; k < outcomes.size(); ++k) {
            const std::string spelled = label + " with " + kNullSpellings[k].name;
            walked.insert(spelled);
            ExpectNothingFound(SpellingsStillToldApart(), spelled, Difference(outcomes[0], outcomes[k]),
                               "\n---- " + std::string(kNullSpellings[0].name) + ":\n" + outcomes[0].errors +
                                   "\n---- " + kNullSpellings[k].name + ":\n" + outcomes[k].errors);
        }
    }
    ExpectListedLabelsWalked(SpellingsStillToldApart(), walked);
}

// ---- nulls nearly everywhere, and where a body starts ----------------------------------------

// Every data file among the inputs with the values `isNull` picks (by pixel and channel,
// from 0, in a file of lx x ly x lz) set to null.
void NullWhere(const BatchWork& w, const std::function<bool(int x, int y, int k, int lx, int ly, int lz)>& isNull) {
    RewriteDataFiles(w, [&](const ValueLayout& l, const std::function<void(std::size_t, float)>& put) {
        for (int y = 0; y < l.ly; ++y)
            for (int x = 0; x < l.lx; ++x)
                for (int k = 0; k < l.lz; ++k)
                    if (isNull(x, y, k, l.lx, l.ly, l.lz))
                        put((static_cast<std::size_t>(y) * l.lx + x) * l.lz + k, kNullValue);
    });
}

// The columns of the rows' text inputs that hold values a null may take: a profile's
// channels, the seeings, the factors A, a kernel's weights.
const std::pair<const char*, int> kValueColumns[] = {{"p.QN1", 1}, {"a.QNS", 2}, {"b.QNS", 2},
                                                     {"p.QNX", 0}, {"k.txt", 0}, {"kxy.txt", 0}};

// Every value of kValueColumns that the folder holds written null but the one in the
// middle line (a caption, a line without the column, is left as it is).
void NullTextValuesButOne(const BatchWork& w) {
    for (const auto& [file, field] : kValueColumns) {
        const std::string path = w.File(file);
        if (!fs::exists(path)) continue;
        std::istringstream lines(ReadAll(path));
        std::vector<std::string> kept;
        for (std::string line; std::getline(lines, line);) kept.push_back(line + "\n");
        for (std::size_t i = 0; i < kept.size(); ++i) {
            std::istringstream fields(kept[i]);
            std::string word;
            for (int f = 0; f <= field && fields >> word; ++f) {}
            char* end = nullptr;
            std::strtod(word.c_str(), &end);
            const bool number = !word.empty() && end != nullptr && *end == '\0';
            if (number && i != kept.size() / 2) kept[i] = WithField(kept[i], 1, field, "-3.1E+38");
        }
        std::string text;
        for (const std::string& line : kept) text += line;
        WriteAll(path, text);
    }
}

// The value of a key of the statement as a number, or -1 when it gives none.
int StatementInteger(const std::string& statement, const std::string& key) {
    const std::size_t at = statement.find(" " + key + "=");
    return at == std::string::npos ? -1 : std::atoi(statement.c_str() + at + key.size() + 2);
}

// The places a body starts from: the first channel of every spectrum, the first line and
// column, the pixels about a centre or reference pixel the statement gives (the ring
// centre, the star, the reference velocity), and in the lens cubes (PytheasFiles) the
// first lens and the second calibration line of every lens.
std::function<bool(int, int, int, int, int, int)> StartingPlaces(const Row& row) {
    const int xc = StatementInteger(row.statement, "xc") - 1, yc = StatementInteger(row.statement, "yc") - 1;
    const bool lenses = std::string_view(row.keyword) == "PYTHEAS_CUBE";
    return [=](int x, int y, int k, int, int, int lz) {
        const bool centre = xc >= 0 && yc >= 0 && (x - xc) * (x - xc) + (y - yc) * (y - yc) <= 4;
        // The lenses' rows start at 2, 9 and 16, their first line at column 21.3, 27.3 and
        // 33.3, their second 33 columns further.
        const int lens = y >= 16 ? 2 : y >= 9 ? 1 : 0;
        const bool secondLine = std::abs(x - (54 + 6 * lens)) <= 2;
        return (lz > 1 && k == 0) || x == 0 || y == 0 || centre || (lenses && ((y >= 2 && y <= 5) || secondLine));
    };
}

// The book's marks of a measurement of nothing: a count of no pixel beside a value, a null
// or a value that is no number shown as a number. The statement's own line, and the lines
// that repeat the statement's limits, are left out.
std::string MeasurementsOfNothing(const std::string& book) {
    std::string found;
    std::istringstream lines(book);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Macro:") != std::string::npos || line.find("Min=") != std::string::npos ||
            line.find("Max=") != std::string::npos)
            continue;
        bool bad = false;
        for (const char* mark : {"[0 pixels]", "0.000 +/- 0.000", "309999999", "3.1e+38", "3.1E+38", "3.10E+38"})
            bad = bad || line.find(mark) != std::string::npos;
        std::string word;
        for (std::istringstream words(line); words >> word;) {
            for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            while (!word.empty() && (word.back() == ',' || word.back() == ';')) word.pop_back();
            const std::size_t eq = word.find('=');
            if (eq != std::string::npos) word = word.substr(eq + 1);
            if (!word.empty() && (word[0] == '-' || word[0] == '+')) word = word.substr(1);
            bad = bad || word == "nan" || word == "inf" || word == "infinity";
        }
        if (bad) found += "\n" + line;
    }
    return found;
}

// Rows whose bodies still book a measurement of nothing. Each is a fault: the walk leaves
// it out, and shows what it still finds, until its body is mended and it leaves this list.
const std::set<std::string>& NothingStillBooked() {
    static const std::set<std::string> rows = {};
    return rows;
}

// Nulls everywhere but one value, in the data and in the text inputs' values, and nulls
// at the places each body starts from: every keyword of the file table refuses, leaves the
// place as it was, or books what it left unmeasured; it never ends on anything but its end
// or the runtime error, and never books a measurement of nothing. The two runs of a row go
// side by side.
TEST(NullPlaces, EveryKeywordLeavesUnmeasuredWhatHoldsNoValue) {
    std::vector<Row> rows = WalkedRows();
    // The ring centre measured, and so the place it starts from.
    rows.push_back(TableRowWith("PHASE", "center=0", "center=1"));
    const auto allButOne = [](int x, int y, int k, int lx, int ly, int lz) {
        return !(x == lx / 2 && y == ly / 2 && k == lz / 2);
    };
    const std::vector<std::string> labels = RowLabels(rows);
    std::set<std::string> walked;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        BatchWork everywhere(row.lx, row.ly, row.lz), starts(row.lx, row.ly, row.lz);
        const std::pair<std::string, std::function<RunOutcome()>> runs[] = {
            {labels[i] + " all but one value",
             StartRow(row, everywhere, [&](const BatchWork& w) {
                 NullWhere(w, allButOne);
                 NullTextValuesButOne(w);
             })},
            {labels[i] + " where bodies start",
             StartRow(row, starts, [&](const BatchWork& w) { NullWhere(w, StartingPlaces(row)); })},
        };
        for (const auto& [label, wait] : runs) {
            SCOPED_TRACE(label + ": " + row.statement);
            walked.insert(label);
            const RunOutcome o = wait();
            EXPECT_TRUE(o.code == kBatchExitEndOfFile || o.code == kBatchExitRuntimeError)
                << o.code << "\n" << o.errors << o.history;
            ExpectNothingFound(NothingStillBooked(), label, MeasurementsOfNothing(o.errors + o.history), o.history);
        }
    }
    ExpectListedLabelsWalked(NothingStillBooked(), walked);
}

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

// Two faults at once: the last rename of the commit fails, and so does every rename of the
// undo that would put an older file back (as on a disk remounted read-only between the
// two). The run fails and names, after its three error lines and each in a line of its
// own and whole, every output that holds the new file and the backup that holds its older
// file. The run's records still say that it did not commit: the next run in the folder
// rolls it back, so that every output holds its older file again and nothing of ours stays.
TEST_P(CommitFailure, AnUndoThatCannotPutAFileBackKeepsItAndSaysWhere) {
    const Row& row = GetParam();
    BatchWork work(row.lx, row.ly, row.lz);
    row.files(work);
    const std::string statement = Keyed(row.statement, work.Dir()) + "\n";
    const auto inputs = Files(work);
    // The run's files in the order they took their names: the last one's rename fails.
    const std::vector<std::string> renamed = RenamedByARun(work, statement, inputs);
    ASSERT_GE(renamed.size(), 2u);
    std::map<std::string, std::string> olders;
    for (const auto& [name, bytes] : Files(work))
        if (!inputs.contains(name)) {
            olders[name] = "the user's older " + name + "\n";
            WriteAll(work.File(name), olders[name]);
        }
    EXPECT_EQ(work.RunMacro(statement, std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' QNW_RENAME_FAIL_TO='" +
                                           renamed.back() + "' QNW_OWN_RENAME_PATH=.qnwbak. QNW_RENAME_FAIL_FROM=1"),
              kBatchExitRuntimeError);
    const std::string err = work.ErrorOutput();
    const std::size_t lines = err.find("\nError renaming the output file\n" + renamed.back() + "\n" +
                                       std::strerror(EIO) + "\n");
    ASSERT_NE(lines, std::string::npos) << err;
    const std::string after = err.substr(lines);
    for (std::size_t i = 0; i + 1 < renamed.size(); ++i) {
        const std::string& out = renamed[i];
        SCOPED_TRACE(out);
        EXPECT_NE(after.find("\n" + out + " holds the new file\n"), std::string::npos) << err;
        const std::size_t at = after.find(" holds the older file of " + out + "\n");
        ASSERT_NE(at, std::string::npos) << err;
        const std::size_t start = after.rfind('\n', at) + 1;
        const std::string backup = after.substr(start, at - start);
        EXPECT_NE(backup.find(".qnwbak."), std::string::npos) << backup;
        EXPECT_EQ(ReadAll(backup), olders[fs::relative(out, work.Dir()).string()]) << backup;
    }

    // The next run in the folders, which writes another file in each, sweeps them.
    std::set<std::string> folders;
    for (const auto& [name, bytes] : olders) folders.insert(DirectoryPart(name));
    std::string later;
    for (const std::string& folder : folders)
        later += "ARITHM fin=later_in.QN2 fout=" + folder + "later.QN2 oper=0 a=2 b=0 ;\n";
    WriteImageFile(work.File("later_in.QN2"), row.lx, row.ly, std::vector<float>(row.lx * row.ly, 1.0f));
    ASSERT_EQ(work.RunMacro(later), kBatchExitEndOfFile) << work.ErrorOutput();
    for (const auto& [name, bytes] : olders) EXPECT_EQ(ReadAll(work.File(name)), bytes) << name;
    EXPECT_EQ(OwnFileNamesIn(work), "");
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

// A zone file line that is not four numbers stops every task that reads zones, its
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
        for (const auto& [zones, line] : {std::pair{"2 2 4x 4\r\n", 1}, std::pair{"1 1 16 10\r\na b c d\r\n", 2}})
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

// A run that fits under a memory limit fits under every higher one: the room a body's
// thread keeps for its heap (address space the limit counts before any of it is used)
// never makes a higher limit refuse what a lower one let through. SUBSTRACT_OH draws its
// control graphic, whose first text loads the font system, so it walks the limits where
// that load is judged.
TEST(SystemLimitsClaim, ARunThatFitsUnderALimitFitsUnderEveryHigherOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#endif
    const Row* oh = LastRowOf("SUBSTRACT_OH");
    ASSERT_NE(oh, nullptr);
    BatchWork work(oh->lx, oh->ly, oh->lz);
    oh->files(work);
    const std::string statement = Keyed(oh->statement, work.Dir()) + "\n";
    const rlim_t baseline = BaselineLimit(RLIMIT_AS);
    rlim_t firstPass = 0;
    for (rlim_t limit = baseline; limit <= baseline + 160 * kMegabyte; limit += kLimitStep) {
        SCOPED_TRACE("address-space limit of " + std::to_string(limit / kMegabyte) + " MB");
        const auto before = Files(work);
        const LimitedEnd end = RunLimited(work, statement, RLIMIT_AS, limit);
        ASSERT_EQ(end.signal, 0) << work.ErrorOutput();
        if (end.code == kBatchExitEndOfFile) {
            if (firstPass == 0) firstPass = limit;
            continue;
        }
        EXPECT_EQ(firstPass, 0u) << "refused above " << firstPass / kMegabyte << " MB:\n" << work.ErrorOutput();
        EXPECT_EQ(end.code, kBatchExitRuntimeError) << work.ErrorOutput();
        EXPECT_TRUE(NamesTheRefusal(work.ErrorOutput())) << work.ErrorOutput();
        EXPECT_EQ(Files(work), before);
    }
    EXPECT_GT(firstPass, 0u);
}

// The memory a run's thread holds in reserve from its start is given back before the
// first rename of its commit, so that the commit's own steps find it when the body took
// all that the limits leave. The order is read from the thread's own mappings and renames.
TEST(SystemLimitsClaim, TheRunsMemoryReserveIsGivenBackBeforeItsCommit) {
    const Row* oh = LastRowOf("SUBSTRACT_OH");
    ASSERT_NE(oh, nullptr);
    BatchWork work(oh->lx, oh->ly, oh->lz);
    oh->files(work);
    const std::string log = work.File("memory_events.txt");
    ASSERT_EQ(work.RunMacro(Keyed(oh->statement, work.Dir()) + "\n",
                            std::string("LD_PRELOAD='") + QNW_MEMORY_EVENTS + "' QNW_MEMORY_EVENTS='" + log + "'"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    struct Event {
        std::string thread, what, address, bytes;
    };
    std::vector<Event> events;
    std::istringstream lines(ReadAll(log));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        Event e;
        words >> e.thread >> e.what >> e.address >> e.bytes;
        events.push_back(e);
    }
    const auto firstRename = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.what == "rename"; });
    ASSERT_NE(firstRename, events.end()) << ReadAll(log);
    // Held by the committing thread, mapped whole and given back whole before its rename.
    bool heldThenGivenBack = false;
    for (auto map = events.begin(); map != firstRename; ++map) {
        if (map->thread != firstRename->thread || map->what != "map" || std::stoull(map->bytes) < 4u << 20) continue;
        heldThenGivenBack |= std::any_of(map + 1, firstRename, [&](const Event& e) {
            return e.thread == map->thread && e.what == "unmap" && e.address == map->address && e.bytes == map->bytes;
        });
    }
    EXPECT_TRUE(heldThenGivenBack) << ReadAll(log);
}

// A system that refuses a new thread, at each thread the program starts in turn (its
// signal watch, the macro's replay, the statement's run): the program ends on the runtime
// error naming the cause, never on a signal, and the directory stays as it was; once every
// thread it needs is let through, the statement runs.
TEST(RefusedThreads, EachThreadRefusedInTurnEndsTheRunNamingItsCause) {
    const Row* sum = LastRowOf("SUM3D2D");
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
