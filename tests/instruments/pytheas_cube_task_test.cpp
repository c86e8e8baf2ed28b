// G01's task: the rules of the reference-channel and order stages on hand-made values,
// the frame on hand-written QNH files (good, short, absurd) with the refusals made before
// any output exists, and a synthetic lens array scanned through an etalon whose order
// the search must find.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "common/numerics.h"
#include "common/parameter_file.h"
#include "common/usable_value.h"
#include "instruments/pytheas_cube.h"
#include "instruments/qnh_file.h"
#include "instruments/tiger_cube.h"
#include "instruments/tiger_positions.h"
#include "nucleus/task_body.h"
#include "tests/support/lens_array_lamp.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

QnhRecord Lens(float x1, float x2, float y1, float y2, float p0, float flag = 0.0f) {
    QnhRecord r;
    r.x1 = x1, r.x2 = x2, r.y1 = y1, r.y2 = y2;
    r.xc = (x1 + x2) * 0.5f, r.yc = (y1 + y2) * 0.5f;
    r.p0 = p0, r.flag = flag;
    return r;
}

// Where an etalon whose gap is 793 x 6562.78 A at channel 0 and grows by one free
// spectral range at 6562.78 A over 24 channels passes a wavelength.
double EtalonChannelOf(double lambda) {
    const double n = std::ceil(793.0 * 6562.78 / lambda);
    return 24.0 * (n * lambda / 6562.78 - 793.0);
}

// ---- rules ----

TEST(PytheasRules, LensesAndSpot) {
    const struct {
        const char* what;
        QnhRecord lens;
        bool usable;
    } cases[] = {
        {"inside", Lens(0, 79, 0, 23, 5), true},
        {"rejected by its flag", Lens(0, 79, 0, 23, 5, -1), false},
        {"rejected by X1 -1", Lens(-1, 79, 0, 23, 5), false},
        {"past the right edge", Lens(10, 80, 0, 3, 5), false},
        {"below the last row", Lens(10, 20, 21, 24, 5), false},
        {"above the first row", Lens(10, 20, -2, 1, 5), false},
        {"upside down", Lens(10, 20, 5, 3, 5), false},
    };
    for (const auto& c : cases) EXPECT_EQ(PytheasLensUsable(c.lens, 80, 24), c.usable) << c.what;

    std::vector<QnhRecord> lenses = {Lens(0, 9, 0, 9, 1), Lens(0, 9, 0, 10, 1), Lens(0, 9, 0, 8, 1),
                                     Lens(0, 9, 0, 40, 1, -1)};
    const PytheasSpot spot = PytheasSpotSize(lenses, 1);
    EXPECT_EQ(spot.height, 10);
    EXPECT_EQ(spot.halfWidth, 3);
    EXPECT_EQ(spot.lenses, 3);
    EXPECT_EQ(PytheasSpotSize(lenses, 0).halfWidth, 0);
    lenses[1].y2 = 11;  // 31 / 3 rows: truncated
    EXPECT_EQ(PytheasSpotSize(lenses, 1).height, 10);
    EXPECT_EQ(PytheasSpotSize({Lens(0, 9, 0, 9, 1, -1)}, 1).lenses, 0);
}

TEST(PytheasRules, LineColumnsAndScanChannels) {
    QnhRecord r = Lens(0, 60, 0, 3, 10.5f);
    r.coefficients = {-3000.0f, 0.5f};  // 2 A per pixel from 6000 A
    EXPECT_FLOAT_EQ(PytheasLineColumn(r, 6020.0f, 64), 20.5f);
    EXPECT_EQ(PytheasLineColumn(r, 6110.0f, 64), -1.0f);  // column 65.5 is past lx - 1
    EXPECT_EQ(PytheasLineColumn(r, 5970.0f, 64), -1.0f);  // column -4.5
    r.p0 = -1.0f;
    EXPECT_EQ(PytheasLineColumn(r, 6020.0f, 64), -1.0f);

    // Symmetric peaks lie at their centre; the stronger of two lines wins, the first
    // on a tie; a flat profile has no line; a line still open at the last channel is none.
    const std::vector<float> one = {0, 0, 1, 5, 1, 0, 0, 0};
    EXPECT_NEAR(MeasureScanChannel(one), 3.0f, 1e-5);
    const std::vector<float> two = {0, 4, 9, 4, 0, 0, 6, 10, 6, 0};
    EXPECT_NEAR(MeasureScanChannel(two), 7.0f, 1e-5);
    const std::vector<float> tie = {0, 6, 10, 6, 0, 0, 6, 10, 6, 0};
    EXPECT_NEAR(MeasureScanChannel(tie), 2.0f, 1e-5);
    EXPECT_EQ(MeasureScanChannel(std::vector<float>(8, 3.0f)), -1.0f);
    EXPECT_EQ(MeasureScanChannel(std::vector<float>{0, 0, 0, 1, 5}), -1.0f);
    // An Airy peak between channels: the mid-level search sits near its true place.
    std::vector<float> airy(24);
    const double f = std::pow(2.0 * 12.0 / M_PI, 2.0);
    for (int c = 0; c < 24; ++c) {
        const double s = std::sin(M_PI * (c - 10.4) / 24.0);
        airy[static_cast<std::size_t>(c)] = static_cast<float>(100.0 / (1.0 + f * s * s));
    }
    EXPECT_NEAR(MeasureScanChannel(airy), 10.4f, 0.15f);
}

TEST(PytheasRules, ReferenceLineAndLineChannels) {
    // Three lenses, two lines; lens 2 is invalid and must not count.
    const std::vector<float> m = {5, 9, 6, -1, 0, 20};
    EXPECT_EQ(ChooseReferenceLine(m, {true, true, false}, 2), 0);  // means 5.5 and 4: -1 counts
    EXPECT_EQ(ChooseReferenceLine(m, {true, false, true}, 2), 1);  // 2.5 and 14.5
    EXPECT_EQ(ChooseReferenceLine(std::vector<float>{4, 4}, {true}, 2), 0);  // equal: the first
    EXPECT_EQ(ChooseReferenceLine(m, {false, false, false}, 2), 0);

    const struct {
        const char* what;
        std::vector<float> values;
        float channel, sigma;
    } cases[] = {
        {"identical in every lens", {7.25f, 7.25f, 7.25f}, 7.25f, 0.0f},
        {"a single lens", {3.5f}, 3.5f, 0.0f},
        {"unmeasured values are left out", {-1.0f, 4.0f, 6.0f}, 5.0f, std::sqrt(2.0f)},
        // Twelve at 10 and one at 20: mean 10.77, sigma 2.77; 20 lies 9.2 away, beyond 3 sigma.
        {"an outlier is clipped", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 20}, 10.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const std::optional<LineChannel> line = ClippedLineChannel(c.values);
        ASSERT_TRUE(line.has_value()) << c.what;
        EXPECT_NEAR(line->channel, c.channel, 1e-5) << c.what;
        EXPECT_NEAR(line->sigma, c.sigma, 1e-5) << c.what;
    }
    // A line no lens measured has no channel, not channel 0.
    EXPECT_FALSE(ClippedLineChannel(std::vector<float>{-1.0f, -1.0f}).has_value());
    EXPECT_FALSE(ClippedLineChannel({}).has_value());
}

TEST(PytheasRules, VerificationTextHasNoFinalNewline) {
    const std::vector<QnhRecord> lenses = {Lens(4, 60, 2, 5, 10), Lens(-1, 60, 9, 12, 10), Lens(7, 70, 16, 19, 3)};
    const std::vector<float> r = {8.8614f, -1.0f, 0.0f};
    EXPECT_EQ(FormatPytheasVerification(lenses, {true, false, true}, r),
              "Zero wavelength verification file :\n(numlens, ix1+1, iy1, ix2, iy2, channel)"
              "\n1 5 3 61 6 9.861\n2 0 10 61 13 No measure\n3 8 17 71 20 1.000");
}

TEST(PytheasRules, OrderSearchRange) {
    const std::vector<float> wl = {6532.882f, 6598.953f};
    // Channels an etalon of order 793 at 6562.78 A gives over a 24-channel scan.
    auto channel = [](double order, double lambda) {
        const double n = std::ceil(order * 6562.78 / lambda);
        return static_cast<float>(24.0 * (n * lambda / 6562.78 - order));
    };
    const std::vector<float> M = {channel(793, wl[0]), channel(793, wl[1])};
    const OrderSearch s = SearchInterferenceOrder(793, 6562.78f, wl, M, 24);
    EXPECT_EQ(s.first, 753);
    ASSERT_EQ(s.deviations.size(), 80u);  // 753 .. 832
    EXPECT_EQ(s.best, 793);
    EXPECT_LT(s.deviations[793 - 753], 0.05);
    EXPECT_GT(s.deviations[792 - 753], 0.2);
    EXPECT_GT(s.deviations[794 - 753], 0.2);
    // The distance is cyclic: a measure one whole scan away is no deviation.
    const std::vector<float> wrapped = {M[0], M[1] + 24.0f};
    EXPECT_NEAR(OrderDeviation(793, 6562.78f, wl, wrapped, 24), s.deviations[793 - 753], 1e-3);
    for (int p = 753; p <= 832; ++p) {
        const double d = s.deviations[static_cast<std::size_t>(p - 753)];
        EXPECT_GE(d, 0.0);
        EXPECT_LE(d, 12.0);
    }
    EXPECT_EQ(SearchInterferenceOrder(20, 6562.78f, wl, M, 24).deviations.size(), 3u);  // 19 .. 21
}

// ---- lens spectra and resampling ----

TEST(PytheasResampling, RowWeightsChannelsAndShift) {
    EXPECT_EQ(PytheasRowWeights(2, 5, 3.5f), (std::vector<float>{7, 9, 9, 7}));
    // Rows more than five from the centre add nothing; they never subtract.
    EXPECT_EQ(PytheasRowWeights(0, 8, 1.0f), (std::vector<float>{8, 10, 8, 6, 4, 2, 0, 0, 0}));

    const struct {
        double channel, folded;
    } folds[] = {{3.25, 3.25}, {-0.5, 23.5}, {24.0, 0.0}, {-24.0, 0.0}, {49.5, 1.5}, {-24e6 - 0.5, 23.5}};
    for (const auto& f : folds) EXPECT_NEAR(FoldChannel(f.channel, 24), f.folded, 1e-6) << f.channel;
    EXPECT_TRUE(std::isnan(FoldChannel(std::nan(""), 24)));
    EXPECT_TRUE(std::isnan(FoldChannel(INFINITY, 24)));

    EXPECT_NEAR(PytheasShift(6532.882f, 6532.882f, 793, 6562.78f, 24), 0.0, 1e-3);
    // The etalon passes 6583.45 A this many channels after 6532.882 A (cyclically).
    const double shift = PytheasShift(6583.45f, 6532.882f, 793, 6562.78f, 24);
    const double expected = EtalonChannelOf(6583.45) - EtalonChannelOf(6532.882);
    EXPECT_NEAR(FoldChannel(shift - expected + 12.0, 24) - 12.0, 0.0, 0.15);
}

TEST(PytheasResampling, PixelFromTinyBlocks) {
    const int lx = 12, lz = 4;
    // Lens columns 3 .. 6; the value at column x, channel c is 10 x + c.
    PytheasLensBlock block;
    block.first = 3, block.width = 4;
    for (int x = 3; x <= 6; ++x)
        for (int c = 0; c < lz; ++c) block.values.push_back(static_cast<float>(10 * x + c));
    const std::vector<float> oneColumn = {4.25f, 0.0f};  // every wavelength at column 4.25
    const std::vector<float> dispersed = {0.0f, 1.0f};   // wavelength 4 at column 4, 5 at 5
    auto source = [&](const std::vector<float>& coefficients, float reference, float weight = 1.0f,
                      const PytheasLensBlock* b = nullptr) {
        return PytheasSource{b ? b : &block, reference, 0.0f, weight, coefficients};
    };
    std::vector<float> out(2, -1.0f);

    // w 0, one candidate at distance 0: the bilinear value of the lens, not ten times it.
    const std::vector<double> shift = {0.0, 0.5};
    ASSERT_TRUE(ResamplePytheasPixel(std::vector<PytheasSource>{source(oneColumn, 1.0f)}, shift, 1.0f, 1.0f, 0, lx,
                                     lz, out));
    EXPECT_NEAR(out[0], 42.5f + 1.0f, 1e-4);
    EXPECT_NEAR(out[1], 42.5f + 1.5f, 1e-4);
    // Channel lz is channel 0 of the same column: 3.5 lies between channels 3 and 0.
    ASSERT_TRUE(ResamplePytheasPixel(std::vector<PytheasSource>{source(oneColumn, 3.0f)}, shift, 1.0f, 1.0f, 0, lx,
                                     lz, out));
    EXPECT_NEAR(out[1], 42.5f + 1.5f, 1e-4);
    // With w 1 the columns 3.25 .. 5.25 weigh 8, 10, 8 and their mean is the middle one.
    ASSERT_TRUE(ResamplePytheasPixel(std::vector<PytheasSource>{source(oneColumn, 1.0f)}, shift, 1.0f, 1.0f, 1, lx,
                                     lz, out));
    EXPECT_NEAR(out[0], 43.5f, 1e-4);
    // A column outside the lens's block gives no sample: at column 6 (w 1) only 5 and 6 are
    // read, weights 8 and 10.
    ASSERT_TRUE(ResamplePytheasPixel(std::vector<PytheasSource>{source({6.0f, 0.0f}, 0.0f)}, shift, 1.0f, 1.0f, 1, lx,
                                     lz, out));
    EXPECT_NEAR(out[0], (8 * 50.0f + 10 * 60.0f) / 18.0f, 1e-3);
    // Wholly outside: null.
    ASSERT_TRUE(ResamplePytheasPixel(std::vector<PytheasSource>{source({9.0f, 0.0f}, 0.0f)}, shift, 1.0f, 1.0f, 0, lx,
                                     lz, out));
    EXPECT_EQ(out[0], kNullValue);

    // A wavelength within w columns of a detector edge abandons the pixel, out untouched.
    std::fill(out.begin(), out.end(), -1.0f);
    const std::vector<float> nearRight = {6.0f, 1.0f};  // wavelengths 4 and 5 at columns 10 and 11
    EXPECT_FALSE(ResamplePytheasPixel(std::vector<PytheasSource>{source(nearRight, 0.0f)}, shift, 4.0f, 1.0f, 1, lx,
                                      lz, out));
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_TRUE(ResamplePytheasPixel(std::vector<PytheasSource>{source(dispersed, 0.0f)}, shift, 4.0f, 1.0f, 1, lx,
                                     lz, out));
    EXPECT_FALSE(ResamplePytheasPixel(std::vector<PytheasSource>{source(dispersed, 0.0f)}, shift, 0.0f, 1.0f, 1, lx,
                                      lz, out));  // wavelength 0 at column 0

    // Two candidates weigh 1 - d/L each; a null value leaves its lens out of that channel.
    PytheasLensBlock nulls = block;
    std::fill(nulls.values.begin(), nulls.values.end(), 100.0f);
    nulls.values[1 * lz + 0] = kNullValue;  // column 4, channel 0
    const std::vector<float> atFour = {4.0f, 0.0f};
    const std::vector<PytheasSource> two = {source(atFour, 0.0f, 0.75f), source(atFour, 0.0f, 0.25f, &nulls)};
    ASSERT_TRUE(ResamplePytheasPixel(two, std::vector<double>{0.0, 1.0}, 1.0f, 1.0f, 0, lx, lz, out));
    EXPECT_NEAR(out[0], 40.0f, 1e-4);
    EXPECT_NEAR(out[1], 0.75f * 41.0f + 0.25f * 100.0f, 1e-4);
    // A null under a weight of 1e-6 or less counts as zero, in a column as in a channel.
    ASSERT_TRUE(ResamplePytheasPixel(std::vector<PytheasSource>{source({3.0000002f, 0.0f}, 0.0f, 1.0f, &nulls)},
                                     std::vector<double>{0.0, 1.0 - 1e-7}, 1.0f, 1.0f, 0, lx, lz, out));
    EXPECT_EQ(out[0], 100.0f);
    EXPECT_EQ(out[1], 100.0f);
}

// ---- the task ----

// A detector of lenses whose spectra run along the rows at 2 A per pixel. Each lens shows
// the calibration lines in its own columns; `scan(lens, line, channel)` gives a line's
// intensity in each channel of the calibration scan.
struct LensArray {
    int lx = 80, ly = 24, lz = 24;
    std::vector<float> wavelengths = {6532.882f, 6598.953f};
    std::vector<QnhRecord> lenses;
    float angle = 0, x0 = 40, y0 = 12, d = 1, lensDistance = 6;

    static QnhRecord At(float x1, float y1, float p0, float flag = 0.0f) {
        QnhRecord r = Lens(x1, x1 + 60, y1, y1 + 3, p0, flag);
        r.coefficients = {-6532.882f * 0.5f, 0.5f};
        return r;
    }
    std::string Qnh() const {
        QnhFile f;
        f.angle = angle, f.x0 = x0, f.y0 = y0, f.d = d, f.lens = lensDistance, f.degree = 1;
        f.wavelengths = wavelengths;
        f.records = lenses;
        return FormatQnhFile(f);
    }
    std::vector<float> Calibration(const std::function<double(int, int, int)>& scan) const {
        std::vector<float> cube(static_cast<std::size_t>(lx) * ly * lz, 0.0f);
        for (std::size_t i = 0; i < lenses.size(); ++i) {
            const QnhRecord& r = lenses[i];
            if (r.x1 < 0) continue;
            for (std::size_t k = 0; k < wavelengths.size(); ++k) {
                const double column = r.p0 + (wavelengths[k] - 6532.882) * 0.5;
                for (int x = static_cast<int>(column) - 2; x <= static_cast<int>(column) + 3; ++x) {
                    if (x < 0 || x >= lx) continue;
                    const double g = std::exp(-0.5 * std::pow((x - column) / 0.8, 2.0));
                    for (int y = static_cast<int>(r.y1); y <= static_cast<int>(r.y2); ++y) {
                        if (y < 0 || y >= ly) continue;
                        float* s = cube.data() + (static_cast<std::size_t>(y) * lx + x) * lz;
                        for (int c = 0; c < lz; ++c)
                            s[c] += static_cast<float>(100.0 * g * scan(static_cast<int>(i), static_cast<int>(k), c));
                    }
                }
            }
        }
        return cube;
    }
};

// The etalon of the scan: its gap 2e is 793 x 6562.78 A at channel 0 and grows by one free
// spectral range at 6562.78 A over the 24 channels; finesse 12.
double Etalon(double lambda, int channel) {
    const double gap = 6562.78 * (793.0 + channel / 24.0);
    const double f = std::pow(2.0 * 12.0 / M_PI, 2.0);
    const double s = std::sin(M_PI * gap / lambda);
    return 1.0 / (1.0 + f * s * s);
}

class PytheasTask : public test::TaskTest {
protected:
    using TaskTest::TaskTest;
    void SetUp() override { std::filesystem::create_directories(F("out")); }

    std::string Statement(const std::string& keys = "p_pf=793 lmbd_p=6562.78 mode_order=0 integ=1 "
                                                    "xl1=6570 xl2=6600 stepz=0.125") {
        return "PYTHEAS_CUBE fcalib=" + F("calib.QN3") + " fin=" + F("night.QN3") + " " + keys +
               " lmbd_scanobj=6562.78 wlref=6583.45 fout=" + F("out/cube.QN3") + " fadp=" + F("out/cube.QNP") +
               " fpytheas=" + F("coef.QNH") + " fverif=" + F("out/PYTHEAS_zero_wl.QN2") +
               " fverif2=" + F("out/PYTHEAS_zero_wl.TXT") + " ;";
    }
    bool AnyOutput() const {
        for (const char* name : {"out/cube.QN3", "out/cube.QNP", "out/PYTHEAS_zero_wl.QN2", "out/PYTHEAS_zero_wl.TXT"})
            if (std::filesystem::exists(F(name))) return true;
        return false;
    }
    bool Booked(const std::string& line) const { return Book().find(line) != std::string::npos; }
    // The lines follow one another in the book (each after the one before it).
    bool BookedInOrder(std::initializer_list<const char*> lines) const {
        const std::string book = Book();
        std::size_t at = 0;
        for (const char* line : lines) {
            at = book.find(line, at);
            if (at == std::string::npos) return false;
        }
        return true;
    }
    // The deviation booked for order p, -1 when the order was not searched.
    double BookedDeviation(int p) const {
        const std::string book = Book(), key = Format("order %d : deviation = ", p);
        const std::size_t at = book.find(key);
        return at == std::string::npos ? -1.0 : std::stod(book.substr(at + key.size()));
    }

    // The outputs of Statement() on an observation of one narrow emission line, [N II]
    // 6583.45 A, seen through the etalon, with the coefficients `qnh`: within L of a usable
    // lens every channel is measured, the line's barycentre above half its peak lies at its
    // wavelength and its width is the etalon's (free spectral range / finesse, about
    // 0.7 A), and the verification image holds the reference channel; farther away the
    // pixel stays null. Pixels within 0.01 of L are not judged.
    struct LineCube {
        TigerFrame frame;
        int measured = 0, blank = 0;
    };
    void CheckLineCube(const QnhFile& qnh, double reference, LineCube& line) {
        constexpr double kLine = 6583.45;
        ParameterSet out;
        out.parameterFileName = F("out/cube.QNP");
        ASSERT_EQ(ReadParameterFile(out), 0);
        ASSERT_EQ(out.lz, 241);
        EXPECT_FLOAT_EQ(out.xlneb, 6583.45f);
        const std::vector<float> cube = ReadValues(F("out/cube.QN3"), out);
        ParameterSet image = out;
        image.lz = 1;
        const std::vector<float> verify = ReadValues(F("out/PYTHEAS_zero_wl.QN2"), image);
        const TigerFrame frame = ComputeTigerFrame(lx_, ly_, qnh.x0, qnh.y0, qnh.angle, qnh.d, 6570, 6600, 0.125f);
        line.frame = frame;
        ASSERT_EQ(frame.nx, out.lx);
        ASSERT_EQ(frame.ny, out.ly);
        const float lens = qnh.lens;
        for (int yo = 0; yo < frame.ny; ++yo)
            for (int xo = 0; xo < frame.nx; ++xo) {
                float px = 0, py = 0;
                TigerDetectorPoint(frame, qnh.d, xo, yo, px, py);
                float nearest = 1e30f;
                for (const QnhRecord& r : qnh.records)
                    if (r.Usable()) nearest = std::min(nearest, std::hypot(px - r.xc, py - r.yc));
                const float* v = cube.data() + (static_cast<std::size_t>(yo) * frame.nx + xo) * 241;
                const float zero = verify[static_cast<std::size_t>(yo) * frame.nx + xo];
                if (nearest > lens + 0.01f) {
                    ++line.blank;
                    for (int k = 0; k < 241; ++k) ASSERT_EQ(v[k], kNullValue) << xo << "," << yo;
                    ASSERT_EQ(zero, kNullValue);
                    continue;
                }
                if (nearest > lens - 0.01f) continue;
                ++line.measured;
                ASSERT_NEAR(zero, reference, 0.1) << xo << "," << yo;
                float peak = 0;
                for (int k = 0; k < 241; ++k) {
                    ASSERT_NE(v[k], kNullValue) << xo << "," << yo << " channel " << k;
                    peak = std::max(peak, v[k]);
                }
                // The barycentre of the line above half its peak, and the width at half peak.
                double flux = 0, moment = 0;
                int first = -1, last = -1;
                for (int k = 0; k < 241; ++k) {
                    if (v[k] <= 0.5f * peak) continue;
                    if (first < 0) first = k;
                    last = k;
                    flux += v[k] - 0.5 * peak;
                    moment += (v[k] - 0.5 * peak) * (6570.0 + 0.125 * k);
                }
                ASSERT_NEAR(moment / flux, kLine, 0.1) << xo << "," << yo;
                auto crossing = [&](int inside, int outside) {
                    const double f = (v[inside] - 0.5 * peak) / (v[inside] - v[outside]);
                    return 6570.0 + 0.125 * (inside + f * (outside - inside));
                };
                const double width = crossing(last, last + 1) - crossing(first, first - 1);
                ASSERT_NEAR(width, 8.32 / 12.0, 0.15) << xo << "," << yo;
            }
    }
};

class PytheasCubeTask : public PytheasTask {
protected:
    PytheasCubeTask() : PytheasTask(80, 24, 24, {{"PYTHEAS_CUBE", RunPytheasCube}}) {}

    void WriteInputs(const LensArray& a, const std::function<double(int, int, int)>& scan) {
        test::WriteAll(F("coef.QNH"), a.Qnh());
        WriteCube(F("calib.QN3"), a.Calibration(scan));
        WriteCube(F("night.QN3"), std::vector<float>(static_cast<std::size_t>(a.lx) * a.ly * a.lz, 1.0f));
    }
};

LensArray ThreeLenses() {
    LensArray a;
    a.lenses = {LensArray::At(4, 2, 12.3f), LensArray::At(8, 9, 20.7f), LensArray::At(6, 16, 15.0f)};
    return a;
}

TEST_F(PytheasCubeTask, RefusesWhatNoCubeCanComeFromBeforeCreatingAnything) {
    const auto gauss = [](int, int k, int c) { return std::exp(-0.5 * std::pow(c - 6.0 - 4 * k, 2.0)); };
    LensArray good = ThreeLenses();
    WriteInputs(good, gauss);
    const std::string qnh = good.Qnh();
    LensArray rejected = good;
    for (QnhRecord& r : rejected.lenses) r.flag = -1.0f;
    LensArray flat = good;
    flat.d = 0.0f;
    LensArray behind = good;  // no spectrum within a negative distance: an all-blank cube
    behind.lensDistance = -5.0f;
    LensArray noSampling = good, noDistance = good;  // damaged: no finite value stored
    noSampling.d = std::numeric_limits<float>::quiet_NaN();
    noDistance.lensDistance = std::numeric_limits<float>::infinity();
    LensArray fine = good;  // every side allowed, the cube of 7900 x 2300 x 241 values not
    fine.d = 0.01f;
    LensArray oneLine = good;  // no second line to find the order from
    oneLine.wavelengths.resize(1);
    std::string absurd = qnh;
    const float degree = 12.0f;
    std::memcpy(absurd.data() + 20, &degree, 4);
    const std::string bad = "Error reading the output QNH Pytheas binary file";
    const struct {
        const char* what;
        std::string file;  // the QNH bytes, or empty for none
        std::string keys;
        TaskErrorLines lines;
    } cases[] = {
        {"no coefficient file", "", "",
         {"Error opening the binary output Pytheas file", F("coef.QNH"),
          "Is file present, locked by another user or disk full ?"}},
        {"short", qnh.substr(0, qnh.size() - 4), "", {bad, F("coef.QNH"), "Is the the file locked by another user ?"}},
        {"absurd degree", absurd, "", {bad, F("coef.QNH"), "Invalid polynomial degree in the header"}},
        {"one calibration line", oneLine.Qnh(), "",
         {bad, F("coef.QNH"), "Invalid number of calibration wavelengths in the header"}},
        {"no valid lens", rejected.Qnh(), "",
         {"No valid spectrum in the QNH Pytheas file", F("coef.QNH"),
          "(run F02 again on a calibration image of this detector)"}},
        {"a sampling that would make terabytes", fine.Qnh(), "",
         {"Output cube dimensions too large", "D=0.01 stepz=0.125", "(increase the wavelength step)"}},
        {"D 0", flat.Qnh(), "", {"Error in X Y SAMPLING of the QNH Pytheas file", "D=0", "(must be positive non zero)"}},
        {"L below 0", behind.Qnh(), "", {"Error in LENS DISTANCE of the QNH Pytheas file", "L=-5", "(must be positive or zero)"}},
        {"D NaN", noSampling.Qnh(), "",
         {"Error in X Y SAMPLING of the QNH Pytheas file", "D=not a number", "(must be positive non zero)"}},
        {"L infinite", noDistance.Qnh(), "",
         {"Error in LENS DISTANCE of the QNH Pytheas file", "L=beyond the float range", "(must be positive or zero)"}},
        {"step 0", qnh, "p_pf=793 lmbd_p=6562.78 mode_order=0 integ=1 xl1=6570 xl2=6600 stepz=0",
         {"Error in WAVELENGTH STEP", "stepz=0", "(must be positive non zero)"}},
        {"range reversed", qnh, "p_pf=793 lmbd_p=6562.78 mode_order=0 integ=1 xl1=6600 xl2=6570 stepz=1",
         {"Error in WAVELENGTH RANGE", "xl1=6600.0000 xl2=6570.0000",
          "(the ending wavelength must not be below the starting one)"}},
        {"order 0", qnh, "p_pf=0 lmbd_p=6562.78 mode_order=0 integ=1 xl1=6570 xl2=6600 stepz=1",
         {"Error in INTERFERENCE ORDER", "p_pf=0", "\"p_pf\" must lie between 1 and 2045222520"}},
        {"no calibration cube", qnh, "", {}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(F("coef.QNH"));
        if (!c.file.empty()) test::WriteAll(F("coef.QNH"), c.file);
        std::string statement = c.keys.empty() ? Statement() : Statement(c.keys);
        TaskErrorLines lines = c.lines;
        if (lines.ErrorMessage.empty()) {
            statement.replace(statement.find("calib.QN3"), 9, "none.QN3");
            lines = {"Error opening the input 3D calibration data file", F("none.QN3"),
                     "Invalid name, invalid directory, file already open or incoherent dimensions ?"};
        }
        ExpectFailure(statement, lines);
        EXPECT_FALSE(AnyOutput()) << c.what;
        // A value outside its key's domain is refused before the body's first step.
        const std::string what = c.what;
        if (what != "step 0" && what != "order 0") {
            EXPECT_TRUE(Booked("OK. No final error #2 ...")) << c.what;
        }
        EXPECT_FALSE(Booked("OK. No final error #1 ...")) << c.what;
    }
}

TEST_F(PytheasCubeTask, FrameSpotAndNewParameterSet) {
    LensArray a = ThreeLenses();
    a.x0 = 30.4f, a.y0 = 11.6f;
    a.lenses[1].y2 = a.lenses[1].y1 + 9;  // heights 4, 10 and 4: H 6
    WriteInputs(a, [](int, int k, int c) { return std::exp(-0.5 * std::pow(c - 6.0 - 4 * k, 2.0)); });
    ParameterSet before = CurrentParameters();
    EXPECT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    EXPECT_TRUE(Booked("Mean height of the spectra : 6\n"));
    EXPECT_TRUE(Booked("Integration of the pupil spots : width 5 pix ; height 6 pix\n"));
    // Angle 0 and D 1: the detector's size, the origin at (X0 - 1, Y0 - 1) rounded.
    EXPECT_TRUE(Booked("Output cube dimensions : 80 24 241\n"));
    EXPECT_TRUE(Booked("Reference origin position in output frame : 29 11\n"));
    ParameterSet out;
    out.parameterFileName = F("out/cube.QNP");
    ASSERT_EQ(ReadParameterFile(out), 0);
    EXPECT_EQ(out.modefp, 2);
    EXPECT_EQ(out.lx, 80);
    EXPECT_EQ(out.ly, 24);
    EXPECT_EQ(out.lz, 241);
    EXPECT_FLOAT_EQ(out.xil, 241 * 0.125f);
    EXPECT_FLOAT_EQ(out.xl1, 6570.0f);
    EXPECT_FLOAT_EQ(out.xlneb, 6583.45f);
    const ParameterSet after = CurrentParameters();
    EXPECT_EQ(after.lx, before.lx);
    EXPECT_EQ(after.lz, before.lz);
    EXPECT_EQ(after.xl1, before.xl1);
    EXPECT_EQ(after.modefp, 2);

    EXPECT_EQ(Run(Statement("p_pf=793 lmbd_p=6562.78 mode_order=0 integ=0 xl1=6570 xl2=6600 stepz=0.125")), 0);
    EXPECT_TRUE(Booked("No integration of the pupil spots along the spectrum\n"));
}

TEST_F(PytheasCubeTask, ReferenceChannelsOfEveryLens) {
    // Line 0 peaks at channel 3 and line 1 at channels 8, 9 and 10 of lenses 0, 1 and 2:
    // line 1 has the greater mean and is the reference.
    LensArray a = ThreeLenses();
    a.lz = 16;
    SetSize(80, 24, 16);
    a.lenses.push_back(LensArray::At(-1, 2, 12.0f));        // 3: rejected by F02
    a.lenses.push_back(LensArray::At(4, 9, 12.0f, -1.0f));  // 4: rejected by its flag
    a.lenses.push_back(LensArray::At(4, 22, 12.0f));        // 5: its box leaves the detector
    a.lenses.push_back(LensArray::At(0, 16, -4.0f));        // 6: its first line left of the detector
    a.lenses.push_back(LensArray::At(14, 2, 50.0f));        // 7: its reference line past the right edge
    a.lenses.push_back(LensArray::At(10, 9, 40.0f));        // 8: no peak in its first line
    WriteInputs(a, [](int lens, int k, int c) {
        if (lens == 8 && k == 0) return 1.0;
        const double at = k == 1 ? 8.0 + lens : lens == 7 ? 5.0 : 3.0;
        return std::exp(-0.5 * std::pow(c - at, 2.0));
    });
    EXPECT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    EXPECT_TRUE(Booked("microlenses 1-9 / 9\n"));
    EXPECT_TRUE(Booked("Nuber of the most intense calibration line = 2\n"));
    // Lens 7 has no reference channel: it takes no part, so line 0 is the same channel in
    // every lens left (sigma 0, every value kept).
    EXPECT_TRUE(Booked("calibration line 6532.882 : channel 3.000 +/- 0.000\n"));
    EXPECT_TRUE(Booked("calibration line 6598.953 : channel 9.000 +/- 1.000\n"));
    EXPECT_TRUE(BookedInOrder({"Correct end", "If final error, don't care... result is OK\n",
                               "OK. No final error #1 ...\n", "OK. No final error #2 ..."}));
    // 1-based boxes and reference channels; no newline after the last lens.
    EXPECT_EQ(test::ReadAll(F("out/PYTHEAS_zero_wl.TXT")),
              "Zero wavelength verification file :\n(numlens, ix1+1, iy1, ix2, iy2, channel)"
              "\n1 5 3 65 6 9.000\n2 9 10 69 13 10.000\n3 7 17 67 20 11.000\n4 0 3 60 6 No measure"
              "\n5 5 10 65 13 No measure\n6 5 23 65 26 No measure\n7 1 17 61 20 No measure"
              "\n8 15 3 75 6 No measure\n9 11 10 71 13 No measure");
    // No lens dropped is ever a pixel's nearest: the verification image holds the 0-based
    // reference channels of lenses 0 to 2, or null.
    ParameterSet image;
    image.parameterFileName = F("out/cube.QNP");
    ASSERT_EQ(ReadParameterFile(image), 0);
    image.lz = 1;
    int seen = 0;
    for (float v : ReadValues(F("out/PYTHEAS_zero_wl.QN2"), image)) {
        if (v == kNullValue) continue;
        ++seen;
        EXPECT_NEAR(v, std::clamp(std::round(v), 8.0f, 10.0f), 1e-3) << v;
    }
    EXPECT_GT(seen, 0);
}

// The lamp's Ne I lines through the etalon: the order found is the etalon's.
TEST_F(PytheasCubeTask, FindsTheEtalonsInterferenceOrder) {
    LensArray a = ThreeLenses();
    a.lenses.push_back(LensArray::At(10, 19, 5.5f));
    WriteInputs(a, [&a](int, int k, int c) { return Etalon(a.wavelengths[static_cast<std::size_t>(k)], c); });
    EXPECT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    const std::string book = Book();
    auto deviation = [this](int p) { return BookedDeviation(p); };
    EXPECT_LT(deviation(793), 0.05);
    EXPECT_GT(deviation(792), 0.2);
    EXPECT_GT(deviation(794), 0.2);
    EXPECT_GE(deviation(753), 0.0);
    EXPECT_GE(deviation(832), 0.0);
    EXPECT_EQ(deviation(752), -1.0);
    EXPECT_EQ(deviation(833), -1.0);
    EXPECT_TRUE(BookedInOrder({"Result : best interference order found is 793 at 6562.780\n",
                               "This interference order will be used in computations\n"}));
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string key = Format("calibration line %.3f : channel ", static_cast<double>(a.wavelengths[k]));
        const std::size_t at = book.find(key);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::stod(book.substr(at + key.size())), EtalonChannelOf(a.wavelengths[k]), 0.1);
    }

    // Enforced: the same search in full, then the order asked for.
    EXPECT_EQ(Run(Statement("p_pf=795 lmbd_p=6562.78 mode_order=1 integ=1 xl1=6570 xl2=6600 stepz=0.125")), 0);
    EXPECT_TRUE(Booked("order 755 : deviation = "));
    EXPECT_TRUE(Booked("order 834 : deviation = "));
    EXPECT_TRUE(BookedInOrder({"order 834 : deviation = ", "Result : best interference order found is 793 at 6562.780\n",
                               "This interference order WILL NOT BE USED in computations\n",
                               "THE USER REQUESTED TO ENFORCE the interference order to 795\n"}));
}

// A calibration line no lens measured takes no part in the order search: the other lines
// find the etalon's order as they do without it. With fewer than two lines measured no
// order is found, and a run that was to use it is refused.
TEST_F(PytheasCubeTask, ALineNoLensMeasuredTakesNoPartInTheOrderSearch) {
    LensArray a = ThreeLenses();
    a.lenses.push_back(LensArray::At(10, 19, 5.5f));
    a.wavelengths = {6532.882f, 6598.953f, 6583.45f};
    const auto scan = [&a](int, int k, int c) { return Etalon(a.wavelengths[static_cast<std::size_t>(k)], c); };
    WriteInputs(a, scan);
    // Every lens's rows null about the columns of the lines `gone`.
    const auto withoutLines = [&](std::initializer_list<std::size_t> gone) {
        std::vector<float> cube = a.Calibration(scan);
        for (const QnhRecord& r : a.lenses)
            for (std::size_t k : gone) {
                const int column = static_cast<int>(r.p0 + (a.wavelengths[k] - 6532.882f) * 0.5f);
                for (int y = static_cast<int>(r.y1); y <= static_cast<int>(r.y2); ++y)
                    for (int x = column - 2; x <= column + 3; ++x)
                        for (int c = 0; c < a.lz; ++c)
                            cube[(static_cast<std::size_t>(y) * a.lx + x) * a.lz + c] = kNullValue;
            }
        WriteCube(F("calib.QN3"), cube);
    };
    withoutLines({1});
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    EXPECT_TRUE(BookedInOrder({"calibration line 6532.882 : channel ",
                               "calibration line 6598.953 : not measured in any lens, left out of the order search\n",
                               "calibration line 6583.450 : channel ",
                               "Result : best interference order found is 793 at 6562.780\n"}))
        << Book();
    EXPECT_FALSE(Booked("calibration line 6598.953 : channel")) << Book();
    EXPECT_LT(BookedDeviation(793), 0.05);

    withoutLines({1, 2});
    ExpectFailure(Statement(), {"Nothing found: fewer than two calibration lines measured, no interference order",
                                F("calib.QN3"),
                                "Enforce the interference order (mode_order=1) or check the calibration lines"});
    // Enforced, the order needs no search.
    ASSERT_EQ(Run(Statement("p_pf=793 lmbd_p=6562.78 mode_order=1 integ=1 xl1=6570 xl2=6600 stepz=0.125")), 0)
        << Errors().ErrorMessage;
    EXPECT_TRUE(BookedInOrder({"No interference order searched: fewer than two calibration lines measured\n",
                               "THE USER REQUESTED TO ENFORCE the interference order to 793\n"}))
        << Book();
    EXPECT_EQ(BookedDeviation(793), -1.0);

    // No lens measured its first line: no lens is measured, and no most intense line is
    // booked for none.
    withoutLines({0});
    ExpectFailure(Statement(), {"No calibration line measured in any spectrum", F("calib.QN3"),
                                "(are the calibration scan and the QNH file of the same detector ?)"});
    EXPECT_FALSE(Booked("most intense calibration line")) << Book();
}

// The whole chain on one emission line, [N II] 6583.45 A, much narrower than the etalon's
// passband: each pixel near a lens shows it at its wavelength with the etalon's width.
TEST_F(PytheasCubeTask, EmissionLineCubeThroughTheEtalon) {
    constexpr double kLine = 6583.45;
    LensArray a;
    for (const auto& [x1, y1] : {std::pair{4, 1}, {10, 6}, {16, 11}, {7, 16}})
        a.lenses.push_back(LensArray::At(static_cast<float>(x1), static_cast<float>(y1), x1 + 17.3f));
    test::WriteAll(F("coef.QNH"), a.Qnh());
    WriteCube(F("calib.QN3"), a.Calibration([&a](int, int k, int c) {
        return Etalon(a.wavelengths[static_cast<std::size_t>(k)], c);
    }));
    std::vector<float> night(static_cast<std::size_t>(a.lx) * a.ly * a.lz, 0.0f);
    for (const QnhRecord& r : a.lenses) {
        const double column = r.p0 + (kLine - 6532.882) * 0.5;
        for (int y = static_cast<int>(r.y1); y <= static_cast<int>(r.y2); ++y)
            for (int x = 0; x < a.lx; ++x) {
                const double g = std::exp(-0.5 * std::pow((x - column) / 0.8, 2.0));
                for (int c = 0; c < a.lz; ++c)
                    night[(static_cast<std::size_t>(y) * a.lx + x) * a.lz + c] = static_cast<float>(100.0 * g * Etalon(kLine, c));
            }
    }
    WriteCube(F("night.QN3"), night);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;

    QnhFile qnh;
    ASSERT_EQ(ParseQnhFile(a.Qnh(), qnh), "");
    LineCube line;
    // Line 0 passes last: the reference.
    CheckLineCube(qnh, EtalonChannelOf(6532.882), line);
    if (HasFatalFailure()) return;
    const int measured = line.measured, blank = line.blank;
    const TigerFrame& frame = line.frame;
    EXPECT_GT(measured, 20);
    EXPECT_GT(blank, 0);
    EXPECT_TRUE(Booked(Format("Computing line %d/%d\n", 2 * frame.ny + 1, 2 * frame.ny + 1)));
    EXPECT_TRUE(Booked("buffering spectra 1-4 /4\n"));
    EXPECT_TRUE(BookedInOrder({"Step 2 : initializing the 3D ouptput file", "Step 3: buffering the individual lens spectra",
                               "Step 4: building the 3D ouptput file", "Computing line 1/",
                               "Nb total of object measured spectra : ", "Correct end"}));
}

// A null of the calibration cube in a lens's rows leaves every channel's sum over those
// rows worth the others' (rows of one lamp are alike): the lines, the order and the cube
// are those of the clean run. A pixel whose lenses were all null in the observation is
// a spectrum of nulls, which the book does not count as measured.
TEST_F(PytheasCubeTask, ANullOfTheCalibrationIsNoDipAndASpectrumOfNullsNoMeasure) {
    LensArray a;
    for (const auto& [x1, y1] : {std::pair{4, 1}, {10, 6}, {16, 11}, {7, 16}})
        a.lenses.push_back(LensArray::At(static_cast<float>(x1), static_cast<float>(y1), x1 + 17.3f));
    test::WriteAll(F("coef.QNH"), a.Qnh());
    std::vector<float> calib = a.Calibration([&a](int, int k, int c) {
        return Etalon(a.wavelengths[static_cast<std::size_t>(k)], c);
    });
    std::vector<float> night(static_cast<std::size_t>(a.lx) * a.ly * a.lz, 50.0f);
    WriteCube(F("calib.QN3"), calib);
    WriteCube(F("night.QN3"), night);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    const std::string cleanCube = test::ReadAll(F("out/cube.QN3"));
    const std::string cleanText = test::ReadAll(F("out/PYTHEAS_zero_wl.TXT"));
    // Lens 1's first line, at its brightest channel, in its second row.
    const QnhRecord& lens = a.lenses[1];
    const int column = static_cast<int>(lens.p0);
    int peak = 0;
    for (int c = 1; c < a.lz; ++c)
        if (Etalon(a.wavelengths[0], c) > Etalon(a.wavelengths[0], peak)) peak = c;
    calib[(static_cast<std::size_t>(lens.y1 + 1) * a.lx + column) * a.lz + peak] = kNullValue;
    WriteCube(F("calib.QN3"), calib);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    EXPECT_EQ(test::ReadAll(F("out/PYTHEAS_zero_wl.TXT")), cleanText);
    EXPECT_TRUE(test::ReadAll(F("out/cube.QN3")) == cleanCube);

    // Only lens 3 observed.
    const QnhRecord& seen = a.lenses[3];
    for (int y = 0; y < a.ly; ++y)
        if (y < seen.y1 || y > seen.y2)
            std::fill_n(night.begin() + static_cast<std::ptrdiff_t>(y) * a.lx * a.lz, a.lx * a.lz, kNullValue);
    WriteCube(F("night.QN3"), night);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    ParameterSet out;
    out.parameterFileName = F("out/cube.QNP");
    ASSERT_EQ(ReadParameterFile(out), 0);
    const std::vector<float> cube = ReadValues(F("out/cube.QN3"), out);
    int holding = 0, candidates = 0;
    const std::vector<float> verify = [&] {
        ParameterSet image = out;
        image.lz = 1;
        return ReadValues(F("out/PYTHEAS_zero_wl.QN2"), image);
    }();
    for (std::size_t p = 0; p < verify.size(); ++p) {
        candidates += verify[p] != kNullValue;
        holding += std::any_of(cube.begin() + static_cast<std::ptrdiff_t>(p * out.lz),
                               cube.begin() + static_cast<std::ptrdiff_t>((p + 1) * out.lz), IsUsableValue);
    }
    EXPECT_GT(holding, 0);
    EXPECT_LT(holding, candidates);
    EXPECT_TRUE(Booked(Format("Nb total of object measured spectra : %d\n", holding))) << Book();
}

// A lens's rows weighed near the float range: the mean is the one the values give, never
// an overflow of the weighted sum.
TEST_F(PytheasCubeTask, AnObservationNearTheFloatRangeKeepsItsValues) {
    const LensArray a = ThreeLenses();
    std::vector<std::vector<float>> cubes;
    ParameterSet out;
    out.parameterFileName = F("out/cube.QNP");
    for (const float level : {1.0f, 3.0e38f}) {
        WriteInputs(a, [&a](int, int k, int c) { return Etalon(a.wavelengths[static_cast<std::size_t>(k)], c); });
        WriteCube(F("night.QN3"), std::vector<float>(static_cast<std::size_t>(a.lx) * a.ly * a.lz, level));
        ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
        ASSERT_EQ(ReadParameterFile(out), 0);
        cubes.push_back(ReadValues(F("out/cube.QN3"), out));
    }
    ASSERT_EQ(cubes[0].size(), cubes[1].size());
    int measured = 0;
    for (std::size_t i = 0; i < cubes[0].size(); ++i) {
        if (cubes[0][i] == kNullValue) {
            ASSERT_EQ(cubes[1][i], kNullValue) << i;
            continue;
        }
        ++measured;
        // With w = 1 a value is 10 times the mean (the along-spectrum weights are not
        // normalised): 3e39 does not fit a float and is a counted null.
        if (cubes[0][i] * 3.0e38 > FLT_MAX) ASSERT_EQ(cubes[1][i], kNullValue) << i;
        else ASSERT_NEAR(cubes[1][i] / 3.0e38f, cubes[0][i], 1e-5) << i;
    }
    EXPECT_GT(measured, 0);
}

// ---- from the continuum image to the cube ----

// F01 finds the spectra on a continuum image, F02 calibrates them on a lamp image at 2 A
// per pixel showing the Ne I lines 6532.882 and 6598.953 A, and G01 takes F02's
// coefficient file: the order found is the etalon's, and the [N II] line comes out at its
// wavelength with the etalon's width.
class PytheasChainTask : public PytheasTask {
protected:
    static constexpr int kLx = 192, kLy = 96, kLz = 24;
    PytheasChainTask()
        : PytheasTask(kLx, kLy, 1,
                      {{"TIGER_POS", RunTigerPos}, {"TIGER_CUBE", RunTigerCube}, {"PYTHEAS_CUBE", RunPytheasCube}}) {}
};

TEST_F(PytheasChainTask, ContinuumAndLampImagesThenTheCube) {
    const std::vector<float> neon = {6532.882f, 6598.953f};
    constexpr float kLine = 6583.45f;
    // Spectra of 48 columns covering 6510 .. 6606 A; one image per line as well, to scan.
    auto images = [](std::vector<float> lines) {
        test::LensSpectraOptions o;
        o.dispersion = 2.0f, o.lambdaStart = 6510.0f, o.lines = std::move(lines);
        return test::MakeLensSpectra(o);
    };
    const test::LensSpectraImages lamp = images(neon), first = images({neon[0]}), second = images({neon[1]}),
                                  nii = images({kLine});
    WriteImage(F("cont.QN2"), lamp.continuum);
    WriteImage(F("lamp.QN2"), lamp.calibration);
    WriteImage(F("night.QN2"), lamp.observation);
    test::WriteAll(F("neon.txt"), "6532.882\n6598.953\n");
    ASSERT_EQ(Run("TIGER_POS fcont=" + F("cont.QN2") + " fverif=" + F("e.QN2") + " fpos=" + F("pos.TXT") +
                  " fverif2=" + F("s.QN2") + " felimin=" + F("x.QN2") +
                  " threshold=50 length=60 width=5 lmini=10 wmini=1 yc=0 xc=0 dxh=0 dyh=0 dxv=0 dyv=0 mode=0 geo=0 ;"),
              0) << Errors().ErrorMessage;
    ASSERT_EQ(Run("TIGER_CUBE fcalib=" + F("lamp.QN2") + " fpos=" + F("pos.TXT") + " fwl=" + F("neon.txt") +
                  " fverif=" + F("verif.QN2") + " fin=" + F("night.QN2") +
                  " threshold=20 height=1 mode=0 degree=1 x1=0 x2=0 sigma=3 xc=0 yc=0 wlref=6562.78 mode_ref=0"
                  " space=1 angle=0 xl1=6520 xl2=6600 stepz=2 lens=" +
                  Format("%.5f", static_cast<double>(lamp.lensSpacing)) + " n=0 fout=" + F("out/tiger.QN3") +
                  " fadp=" + F("out/tiger.QNP") + " fpytheas=" + F("coef.QNH") + " fverif2=" +
                  F("out/verif_calib.QN3") + " ;"),
              0) << Errors().ErrorMessage;
    QnhFile qnh;
    ASSERT_EQ(ReadQnhFile(F("coef.QNH"), qnh), "");
    int usable = 0;
    for (const QnhRecord& r : qnh.records) usable += r.Usable() ? 1 : 0;
    EXPECT_EQ(usable, static_cast<int>(lamp.spectra.size()));

    // The scans: each line's image through the etalon at its own wavelength.
    SetSize(kLx, kLy, kLz);
    const std::size_t pixels = static_cast<std::size_t>(kLx) * kLy;
    std::vector<float> calib(pixels * kLz), night(pixels * kLz);
    for (std::size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < kLz; ++c) {
            const std::size_t at = p * kLz + static_cast<std::size_t>(c);
            calib[at] = static_cast<float>(first.calibration[p] * Etalon(neon[0], c) +
                                           second.calibration[p] * Etalon(neon[1], c));
            night[at] = static_cast<float>(nii.calibration[p] * Etalon(kLine, c));
        }
    WriteCube(F("calib.QN3"), calib);
    WriteCube(F("night.QN3"), night);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    EXPECT_LT(BookedDeviation(793), 0.05);
    EXPECT_GT(BookedDeviation(792), 0.2);
    EXPECT_GT(BookedDeviation(794), 0.2);
    EXPECT_TRUE(Booked("Result : best interference order found is 793 at 6562.780\n"));

    LineCube line;
    CheckLineCube(qnh, EtalonChannelOf(neon[0]), line);
    if (HasFatalFailure()) return;
    EXPECT_GT(line.measured, 1000);
    EXPECT_GT(line.blank, 0);
}

}  // namespace
}  // namespace qnw
