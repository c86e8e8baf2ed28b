// The null walk's cases for the bodies of instruments/ (tests/app/null_walk.h): each runs
// QNwT1 in batch mode on clean inputs, then with a null at one place, and finds every
// result that does not read that place as in the clean run.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/null_walk.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/lens_array_lamp.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

constexpr float kNull = -3.1e38f;

// The first n values of a data file (values come first, little-endian as written here).
std::vector<float> Values(const std::string& path, std::size_t n) {
    const std::string bytes = ReadAll(path);
    std::vector<float> v(n, 0.0f);
    EXPECT_GE(bytes.size(), n * sizeof(float)) << path;
    if (bytes.size() >= n * sizeof(float)) std::memcpy(v.data(), bytes.data(), n * sizeof(float));
    return v;
}

bool HoldsValue(const float* v, int n) {
    for (int k = 0; k < n; ++k)
        if (v[k] > -3.0e38f && std::isfinite(v[k])) return true;
    return false;
}

// The number a book line ends with, -1 when the line is not there.
long BookedNumber(const BatchWork& work, const std::string& head) {
    const std::string qnl = ReadAll(work.File("obs.QNL"));
    const std::size_t at = qnl.rfind(head);
    return at == std::string::npos ? -1 : std::stol(qnl.substr(at + head.size()));
}

// ---- SPEC_HIGH_FLUX ----

void WalkHighFlux() {
    constexpr int lx = 16, ly = 6, lz = 3;
    constexpr float gain[8] = {1.2f, 0.8f, 1.0f, 1.0f, 1.1f, 0.9f, 1.0f, 1.0f};
    BatchWork work(lx, ly, lz);
    const std::string d = work.Dir();
    std::vector<float> ref(lx * ly), cube = Ramp(static_cast<std::size_t>(lx) * ly * lz, 1.0f);
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x) ref[static_cast<std::size_t>(y * lx + x)] = 100.0f * gain[x % 8];
    WriteCubeFile(work.File("in.QN3"), lx, ly, lz, cube);
    const std::string macro = "SPEC_HIGH_FLUX fref=" + d + "ref.QN2 fin=" + d + "in.QN3 fout=" + d +
                              "out.QN3 nbdim=3 ls=8 min=0.00000 max=1.00000 ;\n";
    auto run = [&](const std::vector<float>& reference) {
        WriteImageFile(work.File("ref.QN2"), lx, ly, reference);
        EXPECT_EQ(work.RunMacro(macro), kBatchExitEndOfFile) << work.ErrorOutput();
        return Values(work.File("out.QN3"), cube.size());
    };
    const std::vector<float> clean = run(ref);
    // One null: its line and its column weigh as in the clean run.
    std::vector<float> holed = ref;
    holed[2 * lx + 3] = kNull;
    EXPECT_EQ(run(holed), clean);
    // Column 3 null in every line: no factor, written as it is; the other group as clean.
    for (int y = 0; y < ly; ++y) holed[static_cast<std::size_t>(y * lx + 3)] = kNull;
    const std::vector<float> out = run(holed);
    for (std::size_t i = 0; i < cube.size(); ++i) {
        const int x = static_cast<int>(i / lz) % lx;
        if (x == 3) {
            EXPECT_EQ(out[i], cube[i]) << i;
        } else if (x >= 8) {
            EXPECT_EQ(out[i], clean[i]) << i;
        }
    }
}

// ---- TIGER_POS and TIGER_CUBE ----

struct TigerWork {
    LensSpectraImages im = MakeLensSpectra();
    int lx = im.options.lx, ly = im.options.ly;
    BatchWork work{lx, ly, 1};
    std::string d = work.Dir();

    TigerWork() {
        WriteImageFile(work.File("cont.QN2"), lx, ly, im.continuum);
        WriteAll(work.File("pos.TXT"), LensSpectraPositions(im));
        WriteAll(work.File("neon.txt"), NeonWavelengthList());
        std::filesystem::create_directories(work.File("out"));
    }
    std::string Positions(const std::vector<float>& continuum) {
        WriteImageFile(work.File("cont.QN2"), lx, ly, continuum);
        EXPECT_EQ(work.RunMacro("TIGER_POS fcont=" + d + "cont.QN2 fverif=" + d + "e.QN2 fpos=" + d +
                                "found.TXT fverif2=" + d + "s.QN2 felimin=" + d +
                                "x.QN2 threshold=50 length=60 width=5 lmini=10 wmini=1 yc=0 xc=0 "
                                "dxh=0 dyh=0 dxv=0 dyv=0 mode=0 geo=0 ;\n"),
                  kBatchExitEndOfFile)
            << work.ErrorOutput();
        return ReadAll(work.File("found.TXT"));
    }
    // The cube about the origin (100, 50): output pixel (xo, yo) is detector point
    // (xo + 1, yo + 1).
    struct Result {
        std::vector<float> cube, verify;
        std::string qnh;
    };
    Result Cube(const std::vector<float>& lamp, const std::vector<float>& night) {
        WriteImageFile(work.File("lamp.QN2"), lx, ly, lamp);
        WriteImageFile(work.File("night.QN2"), lx, ly, night);
        EXPECT_EQ(work.RunMacro("TIGER_CUBE fcalib=" + d + "lamp.QN2 fpos=" + d + "pos.TXT fwl=" + d +
                                "neon.txt fverif=" + d + "verif.QN2 fin=" + d +
                                "night.QN2 threshold=20 height=1 mode=0 degree=1 x1=0 x2=0 sigma=3 "
                                "xc=100 yc=50 wlref=6562.78 mode_ref=1 space=1 angle=0 xl1=6400 xl2=6700 "
                                "stepz=5 lens=15.2 n=0 fout=" + d + "out/cube.QN3 fadp=" + d +
                                "out/cube.QNP fpytheas=" + d + "coef.QNH fverif2=" + d + "out/verif_calib.QN3 ;\n"),
                  kBatchExitEndOfFile)
            << work.ErrorOutput();
        const std::size_t n = static_cast<std::size_t>(lx) * ly * 61;
        return {Values(work.File("out/cube.QN3"), n), Values(work.File("out/verif_calib.QN3"), n),
                ReadAll(work.File("coef.QNH"))};
    }
    // Whether output pixel p lies farther than the lens distance from spectrum s: it does
    // not read that spectrum.
    bool Far(std::size_t p, const LensSpectrum& s) const {
        const double xo = static_cast<double>(p % static_cast<std::size_t>(lx)) + 1;
        const double yo = static_cast<double>(p / static_cast<std::size_t>(lx)) + 1;
        return std::hypot(xo - (s.x1 + s.x2) * 0.5, yo - (s.peakRow + 0.5)) > 15.2 + 0.5;
    }
    // The QNH record of spectrum s (ten values after the header and five wavelengths).
    static std::string Record(const std::string& qnh, std::size_t s) { return qnh.substr(52 + 40 * s, 40); }
};

// A null in the rows of a spectrum of the commonest height (the reference profile), then
// in those of a spectrum made a row taller (its own profile places its window).
void WalkTigerPositions() {
    TigerWork t;
    const LensSpectrum& tall = t.im.spectra[6];
    std::vector<float> continuum = t.im.continuum;
    for (int x = tall.x1; x <= tall.x2; ++x)
        continuum[static_cast<std::size_t>((tall.peakRow - 2) * t.lx + x)] =
            continuum[static_cast<std::size_t>((tall.peakRow - 1) * t.lx + x)];
    const std::string clean = t.Positions(continuum);
    ASSERT_FALSE(clean.empty());
    for (const LensSpectrum* s : {static_cast<const LensSpectrum*>(&t.im.spectra[4]), &tall})
        for (const int row : {s->peakRow, s->peakRow + 1}) {
            std::vector<float> holed = continuum;
            holed[static_cast<std::size_t>(row * t.lx + s->x1 + 7)] = kNull;
            EXPECT_EQ(t.Positions(holed), clean) << s->x1 << "," << row;
        }
}

void WalkTigerCube() {
    TigerWork t;
    const TigerWork::Result clean = t.Cube(t.im.calibration, t.im.observation);
    const std::size_t ns = t.im.spectra.size();
    const LensSpectrum& s = t.im.spectra[4];
    const std::size_t pixels = static_cast<std::size_t>(t.lx) * t.ly;
    auto expectFarAsClean = [&](const std::vector<float>& got, const std::vector<float>& want, const char* what) {
        int wrong = 0;
        for (std::size_t p = 0; p < pixels; ++p)
            if (t.Far(p, s) && std::memcmp(&got[p * 61], &want[p * 61], 61 * sizeof(float)) != 0 && ++wrong <= 3)
                ADD_FAILURE() << what << ": pixel " << p << " reads no value of the null's spectrum";
    };
    const int lineColumn = static_cast<int>(std::lround(s.Column(kNeonLines[2], 20)));
    {
        // A null of the lamp in one row of a line: every other spectrum as clean; the
        // observation's cube far from that spectrum as clean.
        std::vector<float> lamp = t.im.calibration;
        lamp[static_cast<std::size_t>((s.peakRow + 1) * t.lx + lineColumn)] = kNull;
        const TigerWork::Result r = t.Cube(lamp, t.im.observation);
        for (std::size_t k = 0; k < ns; ++k) {
            if (k != 4) {
                EXPECT_EQ(TigerWork::Record(r.qnh, k), TigerWork::Record(clean.qnh, k)) << k;
            }
        }
        expectFarAsClean(r.cube, clean.cube, "lamp null, object");
        expectFarAsClean(r.verify, clean.verify, "lamp null, verification");
    }
    {
        // The line's column null in every row of the band: unmeasured, not a dip to 0.
        // The spectrum loses that line and is not calibrated; the others stay as clean.
        std::vector<float> lamp = t.im.calibration;
        for (int y = s.peakRow - 1; y <= s.peakRow + 2; ++y) lamp[static_cast<std::size_t>(y * t.lx + lineColumn)] = kNull;
        const TigerWork::Result r = t.Cube(lamp, t.im.observation);
        float x1 = 0;
        std::memcpy(&x1, TigerWork::Record(r.qnh, 4).data(), sizeof x1);
        EXPECT_EQ(x1, -1.0f);
        for (std::size_t k = 0; k < ns; ++k) {
            if (k != 4) {
                EXPECT_EQ(TigerWork::Record(r.qnh, k), TigerWork::Record(clean.qnh, k)) << k;
            }
        }
    }
    {
        // A null of the observation: the calibration and the QNH as clean, the cube far
        // from that spectrum as clean, and the book counts the spectra holding a value.
        std::vector<float> night = t.im.observation;
        night[static_cast<std::size_t>(s.peakRow * t.lx + lineColumn)] = kNull;
        const TigerWork::Result r = t.Cube(t.im.calibration, night);
        EXPECT_EQ(r.qnh, clean.qnh);
        EXPECT_TRUE(r.verify == clean.verify);
        expectFarAsClean(r.cube, clean.cube, "observation null");
        long holding = 0;
        for (std::size_t p = 0; p < pixels; ++p) holding += HoldsValue(&r.cube[p * 61], 61);
        EXPECT_EQ(BookedNumber(t.work, "Nb total of object measured spectra : "), holding);
    }
}

// ---- PYTHEAS_CUBE ----

constexpr int kPyLx = 80, kPyLy = 24, kPyLz = 24;
constexpr float kPyLines[2] = {6532.882f, 6598.953f};
constexpr float kPyBoxes[4][2] = {{4, 1}, {10, 6}, {16, 11}, {7, 16}};

double Etalon(double lambda, int channel) {
    const double gap = 6562.78 * (793.0 + channel / 24.0);
    const double s = std::sin(M_PI * gap / lambda);
    return 1.0 / (1.0 + std::pow(24.0 / M_PI, 2.0) * s * s);
}

std::size_t PyAt(int x, int y, int c) { return (static_cast<std::size_t>(y) * kPyLx + x) * kPyLz + c; }

struct PytheasWork {
    BatchWork work{kPyLx, kPyLy, kPyLz};
    std::string d = work.Dir();
    std::vector<float> calib, night;

    PytheasWork() : calib(static_cast<std::size_t>(kPyLx) * kPyLy * kPyLz, 0.0f), night(calib.size(), 0.0f) {
        std::string qnh;
        const auto put = [&](float v) { qnh += FloatBytes(v, std::endian::native != std::endian::little); };
        for (float v : {4.0f, 0.0f, 40.0f, 12.0f, 1.0f, 1.0f, 2.0f, 6.0f}) put(v);
        for (float w : kPyLines) put(w);
        for (const auto& b : kPyBoxes) {
            const float p0 = b[0] + 17.3f;
            for (float v : {b[0], b[0] + 60, b[1], b[1] + 3, b[0] + 30, b[1] + 1.5f, p0, 0.0f, -6532.882f * 0.5f, 0.5f})
                put(v);
            for (int y = static_cast<int>(b[1]); y <= static_cast<int>(b[1]) + 3; ++y)
                for (int x = 0; x < kPyLx; ++x)
                    for (int c = 0; c < kPyLz; ++c) {
                        float& v = calib[PyAt(x, y, c)];
                        for (float w : kPyLines)
                            v += static_cast<float>(100.0 * std::exp(-0.5 * std::pow((x - p0 - (w - kPyLines[0]) * 0.5) / 0.8, 2.0)) *
                                                    Etalon(w, c));
                        night[PyAt(x, y, c)] = static_cast<float>(
                            10.0 + 100.0 * std::exp(-0.5 * std::pow((x - p0 - (6583.45 - kPyLines[0]) * 0.5) / 0.8, 2.0)) *
                                       Etalon(6583.45, c));
                    }
        }
        WriteAll(work.File("coef.QNH"), qnh);
        std::filesystem::create_directories(work.File("out"));
    }
    struct Result {
        std::vector<float> cube;
        std::string text;
    };
    Result Run(const std::vector<float>& calibration, const std::vector<float>& observation) {
        WriteCubeFile(work.File("calib.QN3"), kPyLx, kPyLy, kPyLz, calibration);
        WriteCubeFile(work.File("night.QN3"), kPyLx, kPyLy, kPyLz, observation);
        EXPECT_EQ(work.RunMacro("PYTHEAS_CUBE fcalib=" + d + "calib.QN3 fin=" + d +
                                "night.QN3 p_pf=793 lmbd_p=6562.780 lmbd_scanobj=6562.780 mode_order=0 integ=1 "
                                "xl1=6570.0000 xl2=6600.0000 stepz=0.1250 wlref=6583.450 fout=" + d +
                                "out/cube.QN3 fadp=" + d + "out/cube.QNP fpytheas=" + d + "coef.QNH fverif=" + d +
                                "out/PYTHEAS_zero_wl.QN2 fverif2=" + d + "out/PYTHEAS_zero_wl.TXT ;\n"),
                  kBatchExitEndOfFile)
            << work.ErrorOutput();
        return {Values(work.File("out/cube.QN3"), static_cast<std::size_t>(kPyLx) * kPyLy * 241),
                ReadAll(work.File("out/PYTHEAS_zero_wl.TXT"))};
    }
    // Whether output pixel p (frame about (40, 12): detector point (xo + 1, yo + 1)) lies
    // farther than the lens distance 6 from lens n.
    static bool Far(std::size_t p, int n) {
        const double xo = static_cast<double>(p % kPyLx) + 1, yo = static_cast<double>(p / kPyLx) + 1;
        return std::hypot(xo - (kPyBoxes[n][0] + 30), yo - (kPyBoxes[n][1] + 1.5)) > 6.5;
    }
};

// The text's line of lens n (from 1).
std::string LensLine(const std::string& text, int n) {
    const std::size_t at = text.find("\n" + std::to_string(n) + " ");
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

void WalkPytheasCalibration() {
    PytheasWork w;
    const PytheasWork::Result clean = w.Run(w.calib, w.night);
    const int column = static_cast<int>(kPyBoxes[1][0] + 17.3f), row = static_cast<int>(kPyBoxes[1][1]);
    int peak = 0;
    for (int c = 1; c < kPyLz; ++c)
        if (Etalon(kPyLines[0], c) > Etalon(kPyLines[0], peak)) peak = c;
    {
        // One null in lens 1's rows at its first line: that channel's sum is worth the
        // others' (the lamp's rows are alike), and everything is as clean.
        std::vector<float> calib = w.calib;
        calib[PyAt(column, row + 2, peak)] = kNull;
        const PytheasWork::Result r = w.Run(calib, w.night);
        EXPECT_EQ(r.text, clean.text);
        EXPECT_TRUE(r.cube == clean.cube);
    }
    {
        // That channel null in every row: unmeasured, so the line there is no line and
        // lens 1 has no measure; the other lenses keep theirs.
        std::vector<float> calib = w.calib;
        for (int y = row; y <= row + 3; ++y) calib[PyAt(column, y, peak)] = kNull;
        const PytheasWork::Result r = w.Run(calib, w.night);
        EXPECT_NE(LensLine(r.text, 2).find("No measure"), std::string::npos) << r.text;
        for (const int n : {1, 3, 4}) EXPECT_EQ(LensLine(r.text, n), LensLine(clean.text, n)) << n;
        const std::size_t pixels = static_cast<std::size_t>(kPyLx) * kPyLy;
        for (std::size_t p = 0; p < pixels; ++p)
            if (PytheasWork::Far(p, 1)) {
                ASSERT_EQ(std::memcmp(&r.cube[p * 241], &clean.cube[p * 241], 241 * sizeof(float)), 0) << p;
            }
    }
}

void WalkPytheasObservation() {
    PytheasWork w;
    const PytheasWork::Result clean = w.Run(w.calib, w.night);
    std::vector<float> night = w.night;
    night[PyAt(static_cast<int>(kPyBoxes[1][0]) + 33, static_cast<int>(kPyBoxes[1][1]) + 1, 5)] = kNull;
    const PytheasWork::Result r = w.Run(w.calib, night);
    EXPECT_EQ(r.text, clean.text);
    const std::size_t pixels = static_cast<std::size_t>(kPyLx) * kPyLy;
    long holding = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        holding += HoldsValue(&r.cube[p * 241], 241);
        if (PytheasWork::Far(p, 1)) {
            ASSERT_EQ(std::memcmp(&r.cube[p * 241], &clean.cube[p * 241], 241 * sizeof(float)), 0) << p;
        }
    }
    EXPECT_EQ(BookedNumber(w.work, "Nb total of object measured spectra : "), holding);
}

}  // namespace

std::vector<NullWalkCase> InstrumentNullWalk() {
    return {
        {"SPEC_HIGH_FLUX.linesums", WalkHighFlux},
        {"SPEC_HIGH_FLUX.columnfactors", WalkHighFlux},
        {"TIGER_POS.referenceprofile", WalkTigerPositions},
        {"TIGER_POS.ownprofile", WalkTigerPositions},
        {"TIGER_CUBE.calibprofile", WalkTigerCube},
        {"TIGER_CUBE.extraction", WalkTigerCube},
        {"TIGER_CUBE.combination", WalkTigerCube},
        {"TIGER_CUBE.measuredcount", WalkTigerCube},
        {"PYTHEAS_CUBE.calibblock", WalkPytheasCalibration},
        {"PYTHEAS_CUBE.scanchannel", WalkPytheasCalibration},
        {"PYTHEAS_CUBE.linechannels", WalkPytheasCalibration},
        {"PYTHEAS_CUBE.order", WalkPytheasCalibration},
        {"PYTHEAS_CUBE.lensblock", WalkPytheasObservation},
        {"PYTHEAS_CUBE.resampling", WalkPytheasObservation},
        {"PYTHEAS_CUBE.measuredcount", WalkPytheasObservation},
    };
}

}  // namespace qnw::test
