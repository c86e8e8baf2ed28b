// CONVOLZ, DECONVOLZ, CONVOLXY and DECONVOLXY: the checks in order with nothing created
// before them, the information file, the moments a convolution must keep or add, the
// round trip, the reference cube, the mask, and the tester's pixel against the task's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "cubeops/convolution_ops.h"
#include "cubeops/fft_kit.h"
#include "cubeops/profile_test_ops.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

class ConvolutionTasks : public test::TaskTest {
protected:
    ConvolutionTasks()
        : TaskTest(3, 2, 64, {{"CONVOLZ", RunConvolZ}, {"DECONVOLZ", RunDeconvolZ},
                              {"CONVOLXY", RunConvolXY}, {"DECONVOLXY", RunDeconvolXY}}) {}

    // Pixel p holds a Gaussian line of FWHM 3 and height 100 on a sub-channel centre.
    std::vector<float> Lines() const {
        std::vector<float> v(static_cast<std::size_t>(lx_ * ly_ * lz_), 0.0f);
        for (int p = 0; p < lx_ * ly_; ++p) {
            const float centre = 20.0f + 4.3f * static_cast<float>(p);
            for (int k = 0; k < lz_; ++k) {
                const float d = (static_cast<float>(k) - centre) / 3.0f;
                v[static_cast<std::size_t>(p * lz_ + k)] = 100.0f * std::exp(-4.0f * std::log(2.0f) * d * d);
            }
        }
        return v;
    }
    std::string Io(const char* in, const char* out) const {
        return std::string(" fin=") + F(in) + " fout=" + F(out);
    }
    bool Exists(const char* name) const { return std::filesystem::exists(F(name)); }
};

struct Moments {
    double flux = 0, centroid = 0, variance = 0;
};
// The moments over channels from..to-1, as a line is measured in a window around it: far
// channels would weigh the rounding of the transforms by the square of their distance.
Moments MomentsOf(const float* v, int from, int to) {
    Moments m;
    for (int k = from; k < to; ++k) m.flux += v[k], m.centroid += k * static_cast<double>(v[k]);
    m.centroid /= m.flux;
    for (int k = from; k < to; ++k) m.variance += (k - m.centroid) * (k - m.centroid) * v[k];
    m.variance /= m.flux;
    return m;
}

TEST_F(ConvolutionTasks, ChecksInOrderBeforeAnyOutput) {
    WriteCube(F("cube.QN3"), Lines());
    SetSize(3, 2, 64);
    WriteImage(F("img.QN2"), std::vector<float>(6, 1.0f));
    const std::string none = F("none.QN3");
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    };
    const Case cases[] = {
        {"CONVOLZ fin=" + none + " fout=" + F("o.QN3") + " mode=0 square=5 ;",
         {"Error opening the 3D input data file", none, kOpenHintName}},
        {"CONVOLXY" + Io("img.QN2", "o.QN3") + " mode=0 square=5 ;",
         {"Input file is not 3D : nb dimensions = 2", F("img.QN2"), ""}},
        {"DECONVOLZ" + Io("cube.QN3", "o.QN3") + " mode=1 fref=" + none + " ;",
         {"Error opening the 3D reference data file", none, kOpenHintName}},
        {"DECONVOLZ" + Io("cube.QN3", "o.QN3") + " mode=1 fref=" + F("img.QN2") + " ;",
         {"Reference file is not 3D : nb dimensions = 2", F("img.QN2"), ""}},
        {"CONVOLXY" + Io("cube.QN3", "o.QN3") + " mode=0 square=5 ;",
         {"The spatial convolution is not available", F("cube.QN3"),
          "Use B18 for a convolution along the channels, B09 for a spatial kernel"}},
        {"DECONVOLXY" + Io("cube.QN3", "o.QN3") + " mode=0 gauss=2 ;",
         {"The spatial deconvolution is not available", F("cube.QN3"),
          "Use B18 for a convolution along the channels, B09 for a spatial kernel"}},
        {"CONVOLZ" + Io("cube.QN3", "o.QN3") + " mode=0 ;",
         {"No instrumental profile : give square, gauss, lorentz, other or user", F("cube.QN3"), ""}},
        {"CONVOLZ" + Io("cube.QN3", "o.QN3") + " mode=0 user=" + none + " ;",
         {"Error reading the user matrix file", none,
          "The file must hold 17 values, one at the start of each line"}},
        // "blur" along the channels is 1 0 0 0 1: its spectrum is 0 at an eighth of the rate.
        {"DECONVOLZ" + Io("cube.QN3", "o.QN3") + " mode=0 other=3 ;",
         {"The instrumental profile cannot be deconvolved", F("cube.QN3"),
          "Its spectrum holds a zero: choose a wider or another profile"}},
    };
    for (const Case& c : cases) {
        ExpectFailure(c.statement, c.lines);
        EXPECT_FALSE(Exists("o.QN3")) << c.statement;
    }
}

TEST_F(ConvolutionTasks, InformationFileOfFixedAndReferenceProfiles) {
    SetSize(2, 1, 24);
    WriteCube(F("c.QN3"), std::vector<float>(48, 1.0f));
    ASSERT_EQ(Run("CONVOLZ" + Io("c.QN3", "o.QN3") + " mode=0 square=5 ;"), 0) << Errors().ErrorMessage;
    EXPECT_EQ(Info(), "CONVOLUTION\n=> Spectral deconvolution <=\n-> Input file  : " + F("c.QN3") +
                          "\n-> Output file : " + F("o.QN3") +
                          "\n-> mode : using a fixed matrix\n-> Mode square : 5  channels\n");
    std::vector<float> spike(48, 0.0f);
    spike[12] = spike[36] = 1.0f;  // a profile of one channel: its spectrum has no zero
    WriteCube(F("p.QN3"), spike);
    ASSERT_EQ(Run("DECONVOLZ" + Io("c.QN3", "o.QN3") + " mode=1 fref=" + F("p.QN3") + " center=1 ;"), 0)
        << Errors().ErrorMessage;
    EXPECT_EQ(Info(), "DECONVOLUTION\n=> Spectral deconvolution <=\n-> Input file  : " + F("c.QN3") +
                          "\n-> Output file : " + F("o.QN3") + "\n-> mode : using a 3D reference file\n"
                          "-> Reference file  : " + F("p.QN3") + "\n-> Profiles NOT centered\n");
}

TEST_F(ConvolutionTasks, ConvolutionKeepsFluxAndCentroidAndAddsTheProfileVariance) {
    const std::vector<float> in = Lines();
    WriteCube(F("in.QN3"), in);
    ASSERT_EQ(Run("CONVOLZ" + Io("in.QN3", "c.QN3") + " mode=0 gauss=2 ;"), 0) << Errors().ErrorMessage;
    EXPECT_NE(Book().find("Correct end"), std::string::npos);
    const std::vector<float> out = ReadCube(F("c.QN3"));
    ProfileFilter filter;
    filter.gauss = 2.0f;
    const std::vector<float> profile = MakeInstrumentalProfile(filter, lz_);
    const double profileVariance = MomentsOf(profile.data(), 0, lz_).variance;
    for (int p = 0; p < lx_ * ly_; ++p) {
        const int from = 20 + 4 * p - 12, to = 20 + 4 * p + 14;  // 6 line FWHMs each way
        const Moments a = MomentsOf(in.data() + p * lz_, from, to);
        const Moments b = MomentsOf(out.data() + p * lz_, from, to);
        EXPECT_NEAR(b.flux / a.flux, 1.0, 1e-4) << p;
        EXPECT_NEAR(b.centroid, a.centroid, 0.01) << p;
        EXPECT_NEAR(b.variance - a.variance, profileVariance, 1e-3) << p;
    }

    // Deconvolution by the same profile gives the lines back.
    ASSERT_EQ(Run("DECONVOLZ" + Io("c.QN3", "d.QN3") + " mode=0 gauss=2 ;"), 0) << Errors().ErrorMessage;
    const std::vector<float> back = ReadCube(F("d.QN3"));
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(back[i], in[i], 1e-3 * 100.0) << i;

    // The tester's first curve at a pixel is the task's output there.
    ProfileTestSetup setup;
    setup.sign = 1;
    setup.inputName = F("in.QN3");
    setup.filter = filter;
    const ProfileTestOutcome t = RunProfileTest(setup, {"2", "2", "1", "64"}, CurrentParameters());
    ASSERT_FALSE(t.refusal);
    const int pixel = 1 * lx_ + 1, peak = PeakIndex(std::vector<float>(in.begin() + pixel * lz_,
                                                                       in.begin() + (pixel + 1) * lz_));
    for (int k = 0; k < lz_; ++k)
        EXPECT_FLOAT_EQ(t.curves.first[static_cast<std::size_t>((k - peak + lz_ / 2 + lz_) % lz_)],
                        out[static_cast<std::size_t>(pixel * lz_ + k)])
            << k;
}

TEST_F(ConvolutionTasks, ReferenceCubeGivesEachPixelItsProfile) {
    SetSize(2, 1, 10);  // not a power of two: the direct transform
    std::vector<float> in(20, 0.0f), ref(20, 0.0f);
    in[3] = 8.0f, in[10 + 6] = 4.0f;
    // Pixel 1: a peak of 2 at channel 7 and 1 at channel 8: centred, the 1 is one lag later.
    ref[7] = 2.0f, ref[8] = 1.0f;
    ref[10 + 0] = 1.0f;  // pixel 2: a single channel
    WriteCube(F("in.QN3"), in);
    WriteCube(F("ref.QN3"), ref);
    ASSERT_EQ(Run("CONVOLZ" + Io("in.QN3", "o.QN3") + " mode=1 fref=" + F("ref.QN3") + " center=0 ;"), 0)
        << Errors().ErrorMessage;
    std::vector<float> out = ReadCube(F("o.QN3"));
    EXPECT_NEAR(out[3], 8.0f * 2.0f / 3.0f, 1e-5);
    EXPECT_NEAR(out[4], 8.0f / 3.0f, 1e-5);
    EXPECT_NEAR(out[10 + 6], 4.0f, 1e-5);
    // Not centred, channel 5 is lag 0: pixel 1's peak lies two lags later.
    ASSERT_EQ(Run("CONVOLZ" + Io("in.QN3", "o.QN3") + " mode=1 fref=" + F("ref.QN3") + " center=1 ;"), 0);
    out = ReadCube(F("o.QN3"));
    EXPECT_NEAR(out[5], 8.0f * 2.0f / 3.0f, 1e-5);
    EXPECT_NEAR(out[6], 8.0f / 3.0f, 1e-5);
}

TEST_F(ConvolutionTasks, MaskedChannelsAndBlankSpectra) {
    SetSize(2, 1, 8);
    std::vector<float> in(16, 0.0f);
    in[4] = 6.0f;
    in[8 + 2] = kNullValue;
    WriteCube(F("in.QN3"), in);
    ASSERT_EQ(Run("CONVOLZ" + Io("in.QN3", "o.QN3") + " mode=0 square=3 maskc_k1=1 maskc_k2=4 ;"), 0)
        << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("o.QN3"));
    EXPECT_NEAR(out[3], 2.0f, 1e-3);   // channel 4 (1-based) is convolved
    EXPECT_EQ(out[4], 6.0f);           // channel 5 is left as read
    EXPECT_EQ(out[5], 0.0f);
    // A blank reaches every channel of a circular operation: the result is undefined.
    EXPECT_EQ(out[8], kNullValue);
    EXPECT_EQ(out[8 + 6], 0.0f);       // outside the mask's channels
    EXPECT_NE(Book().find("1 spectra left undefined"), std::string::npos);
}

TEST_F(ConvolutionTasks, ValuesNearTheFloatRangeConvolveAndInfinitiesAreBlanks) {
    SetSize(3, 1, 16);
    std::vector<float> in(48, 0.0f);
    in[4] = 3.0e38f;                                     // pixel 1: a spike at the top of the range
    in[16 + 7] = std::numeric_limits<float>::infinity();  // pixel 2: no number
    for (int k = 0; k < 16; ++k) in[32 + std::size_t(k)] = 6.0f;
    WriteCube(F("in.QN3"), in);
    ASSERT_EQ(Run("CONVOLZ" + Io("in.QN3", "o.QN3") + " mode=0 square=3 ;"), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("o.QN3"));
    for (int k = 0; k < 16; ++k) {
        const float spike = k >= 3 && k <= 5 ? 1.0e38f : 0.0f;
        EXPECT_NEAR(out[std::size_t(k)], spike, 1.0e34f) << k;  // 1e-4 of the spike
        EXPECT_EQ(out[16 + std::size_t(k)], kNullValue) << k;
        EXPECT_NEAR(out[32 + std::size_t(k)], 6.0f, 1e-5f) << k;
    }
    EXPECT_NE(Book().find("1 spectra left undefined"), std::string::npos) << Book();
    // A spectrum transformed at a smaller scale leaves its masked channels as read, to the bit.
    SetSize(1, 1, 8);
    const std::vector<float> near{3e38f, 1e38f, 2e38f, 1e38f, 1.58825891e38f, 1.61001808e38f, 1.6320753e38f, 1.65443473e38f};
    WriteCube(F("near.QN3"), near);
    ASSERT_EQ(Run("CONVOLZ" + Io("near.QN3", "n.QN3") + " mode=0 square=3 maskc_k1=1 maskc_k2=4 ;"), 0)
        << Errors().ErrorMessage;
    const std::vector<float> kept = ReadCube(F("n.QN3"));
    for (std::size_t k = 4; k < 8; ++k) EXPECT_EQ(kept[k], near[k]) << k;
    SetSize(3, 1, 16);
    // Its inverse brings the spike back; a value the inverse pushes past the float range
    // would be a counted null, never an infinity.
    ASSERT_EQ(Run("DECONVOLZ" + Io("o.QN3", "d.QN3") + " mode=0 gauss=1.5 ;"), 0) << Errors().ErrorMessage;
    for (const float v : ReadCube(F("d.QN3"))) EXPECT_TRUE(std::isfinite(v)) << v;
}

TEST_F(ConvolutionTasks, NothingToConvolveWithIsAFailure) {
    SetSize(2, 1, 16);
    std::vector<float> in(32);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 93.5f + float(i % 16) * 4.2f;
    WriteCube(F("in.QN3"), in);
    WriteCube(F("zero.QN3"), std::vector<float>(32, 0.0f));
    std::vector<float> blank = in;
    blank[3] = blank[16 + 9] = kNullValue;
    WriteCube(F("blank.QN3"), blank);
    test::WriteAll(F("o.QN3"), "older");
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    } const cases[] = {
        // A box over every channel: its spectrum is 0 at every frequency but the mean.
        {"DECONVOLZ" + Io("in.QN3", "o.QN3") + " mode=0 square=16 ;",
         {"The instrumental profile cannot be deconvolved", F("in.QN3"),
          "Its spectrum holds a zero: choose a wider or another profile"}},
        {"CONVOLZ" + Io("in.QN3", "o.QN3") + " mode=1 fref=" + F("zero.QN3") + " center=0 ;",
         {"No spectrum could be convolved", F("zero.QN3"),
          "Every spectrum or its reference profile is blank, all 0 or cannot be deconvolved"}},
        {"DECONVOLZ" + Io("in.QN3", "o.QN3") + " mode=1 fref=" + F("zero.QN3") + " center=0 ;",
         {"No spectrum could be deconvolved", F("zero.QN3"),
          "Every spectrum or its reference profile is blank, all 0 or cannot be deconvolved"}},
        {"CONVOLZ" + Io("blank.QN3", "o.QN3") + " mode=0 square=3 ;",
         {"No spectrum could be convolved", F("blank.QN3"), "Every spectrum holds a blank value"}},
    };
    for (const Case& c : cases) {
        ExpectFailure(c.statement, c.lines);
        EXPECT_EQ(test::ReadAll(F("o.QN3")), "older") << c.statement;
    }
}

}  // namespace
}  // namespace qnw
