// 2D_ENHANCE: the dialog's checks in order and its statement, and the task on a field of
// stars blurred by one PSF that is not Gaussian.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "cubeops/enhance_ops.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

using test::RefusalOf;

// Every case begins with fields that pass and changes just one, so the refusal it gets belongs to
// that one field. The two 512s are the image size the limits are held against: Y2 = 513 is one
// past it.
TEST(EnhanceModel, ChecksInOrder) {
    struct Case {
        EnhanceFields fields;
        DialogRefusal refusal;
    };
    // Only the names are set here; the box, centre, background and width keep their defaults,
    // which the cases lean on. X2 = 452 is refused because the default X1 is 453, and X0 = 481
    // because the default X2 is 480.
    auto with = [](auto change) {
        EnhanceFields f;
        f.inputName = "/obs/in.QN2";
        f.outputName = "/obs/out.QN2";
        change(f);
        return f;
    };
    // One refusal serves all four box limits, whether the limit is out of range, in reverse order
    // or not a number.
    const DialogRefusal box{kEnhanceBoxInvalid, kEnhanceBoxInvalid2, ""};
    const DialogRefusal centre{kEnhanceCentreInvalid, "", ""};
    const Case cases[] = {
        {with([](EnhanceFields& f) { f.outputName.clear(); }), {kNamesNotKnown, "", ""}},
        {with([](EnhanceFields& f) { f.inputName = "/obs/my in.QN2"; }),
         {"SPACES are not allowed in file or directory names !", "/obs/my in.QN2", ""}},
        {with([](EnhanceFields& f) { f.editX1 = "0"; }), box},  // limits count from 1
        {with([](EnhanceFields& f) { f.editY2 = "513"; }), box},
        {with([](EnhanceFields& f) { f.editX2 = "452"; }), box},
        {with([](EnhanceFields& f) { f.editY1 = "y"; }), box},
        {with([](EnhanceFields& f) { f.editX0 = "481"; }), centre},
        {with([](EnhanceFields& f) { f.editY0 = ""; }), centre},
        {with([](EnhanceFields& f) { f.editBack = "abc"; }), {kEnhanceBackgroundInvalid, "", ""}},
        {with([](EnhanceFields& f) { f.editFwhm = "-0.5"; }), {kEnhanceWidthInvalid, kEnhanceWidthInvalid2, ""}},
        {with([](EnhanceFields& f) { f.editFwhm = "w"; }), {kEnhanceWidthInvalid, kEnhanceWidthInvalid2, ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(RefusalOf(ExecuteEnhance(c.fields, 512, 512)), c.refusal);

    // A box of one pixel with its own centre, and a width of 0, are accepted.
    const auto one = ExecuteEnhance(with([](EnhanceFields& f) {
                                        // Column 1 and row 512 are the two ends of the range, so
                                        // this also shows that both ends are inclusive.
                                        f.editX1 = f.editX2 = f.editX0 = "1";
                                        f.editY1 = f.editY2 = f.editY0 = "512";
                                        f.editFwhm = "0";
                                    }),
                                    512, 512);
    ASSERT_TRUE(std::holds_alternative<EnhanceValues>(one));

    // The defaults, as the statement carries them.
    EnhanceValues v = std::get<EnhanceValues>(ExecuteEnhance(with([](EnhanceFields&) {}), 512, 512));
    // The numbers are padded with blanks to a common width, so the comparison fixes the spacing as
    // well as the values and the order of the keys.
    EXPECT_EQ(Build2DEnhanceMacro(v),
              "2D_ENHANCE fin=/obs/in.QN2 fout=/obs/out.QN2 x1=453           y1=21            "
              "x2=480           y2=54            x0=467           y0=34            bkgd=32.5          "
              "sigma=2.5           ;");

    // The extension is matched without regard to case: .qn2 passes, while .QN3 is refused with the
    // name on the second line.
    EXPECT_FALSE(CheckEnhanceOutput("/obs/out.qn2"));
    EXPECT_EQ(CheckEnhanceOutput("/obs/out.QN3"), (DialogRefusal{kEnhanceOutputQn2, "/obs/out.QN3", ""}));
}

// Builds an image of 96 by 80 pixels whose stars have known places and fluxes, so the task's
// output can be measured against exact figures instead of a stored result.
class EnhanceTask : public test::TaskTest {
protected:
    EnhanceTask() : TaskTest(96, 80, 4, {{"2D_ENHANCE", Run2DEnhance}}) {}

    // The weights 0.65, 0.3 and 0.05 add up to 1 and each Gaussian has unit volume, so a star's
    // flux is its total above the sky.
    static double Psf(double dx, double dy) {
        // A core of FWHM 3 holding 70 % of the flux, a halo of FWHM 9, a faint tail to one side.
        auto g = [](double r2, double fwhm) {
            // Turns a full width at half maximum into a variance. For a width of 3 this is 9 /
            // 5.545 = 1.623, and at r = 1.5 the exponent is -2.25 / 3.246 = -0.693, which gives
            // one half.
            const double s2 = fwhm * fwhm / (8.0 * std::numbers::ln2);
            return std::exp(-r2 / (2.0 * s2)) / (2.0 * std::numbers::pi * s2);
        };
        const double r2 = dx * dx + dy * dy;
        // The last term is centred 2 pixels to the right, which makes the PSF lopsided and moves
        // its centroid by 0.05 * 2 = 0.1 pixel in x.
        return 0.65 * g(r2, 3.0) + 0.3 * g(r2, 9.0) + 0.05 * g((dx - 2.0) * (dx - 2.0) + dy * dy, 4.0);
    }
    // Positions count from 0, as the array does, while the task's keys count from 1.
    struct Star {
        double x, y, flux;
    };
    static constexpr float kSky = 10.0f;
    // The stars stand far enough apart that the 17 by 17 windows used for measuring neither
    // overlap nor leave the image.
    std::vector<Star> stars{{20, 20, 5000}, {60, 18, 2000}, {30, 55, 8000}, {75, 60, 3000}, {48, 40, 4000}};
    std::vector<float> Field() const {
        std::vector<float> v(static_cast<std::size_t>(lx_ * ly_), kSky);
        for (int y = 0; y < ly_; ++y)
            for (int x = 0; x < lx_; ++x)
                for (const Star& s : stars)
                    v[static_cast<std::size_t>(y * lx_ + x)] += static_cast<float>(s.flux * Psf(x - s.x, y - s.y));
        return v;
    }
    // The box text must begin with a blank, since it is joined straight onto the output name. The
    // background of 10 equals kSky.
    std::string Statement(const char* box, float sigma) const {
        return "2D_ENHANCE fin=" + F("in.QN2") + " fout=" + F("out.QN2") + box +
               " bkgd=10 sigma=" + std::to_string(sigma) + " ;";
    }
};

TEST_F(EnhanceTask, EveryStarTakesTheGaussianOfTheWidthAsked) {
    WriteImage(F("in.QN2"), Field());
    // The box around the star at (31, 56) counted from 1.
    const char* box = " x1=19 y1=44 x2=43 y2=68 x0=31 y0=56";
    // One width is narrower than the PSF's core of 3 and the other wider, so both sharpening and
    // broadening are tried.
    for (const float sigma : {2.5f, 4.0f}) {
        ASSERT_EQ(Run(Statement(box, sigma)), 0) << Errors().ErrorMessage;
        EXPECT_NE(Book().find("Correct end"), std::string::npos);
        const std::vector<float> out = ReadImage(F("out.QN2"));
        for (const Star& s : stars) {
            double flux = 0, sxx = 0, syy = 0, cx = 0, cy = 0;
            const int r = 8;
            for (int y = static_cast<int>(s.y) - r; y <= static_cast<int>(s.y) + r; ++y)
                for (int x = static_cast<int>(s.x) - r; x <= static_cast<int>(s.x) + r; ++x) {
                    // The sky must come off first, or its 289 pixels would dominate the flux and
                    // the moments.
                    const double v = out[static_cast<std::size_t>(y * lx_ + x)] - kSky;
                    flux += v, cx += v * x, cy += v * y;
                }
            // The centroid has to be final before the second pass, which takes the variances about
            // it.
            cx /= flux, cy /= flux;
            for (int y = static_cast<int>(s.y) - r; y <= static_cast<int>(s.y) + r; ++y)
                for (int x = static_cast<int>(s.x) - r; x <= static_cast<int>(s.x) + r; ++x) {
                    const double v = out[static_cast<std::size_t>(y * lx_ + x)] - kSky;
                    sxx += v * (x - cx) * (x - cx), syy += v * (y - cy) * (y - cy);
                }
            // Averages the variances in x and y and converts back to a full width: a variance of
            // 1.127 gives 1.062 * 2.355 = 2.5. The statement's sigma is thus compared as a full
            // width at half maximum, not as a standard deviation.
            const double fwhm = std::sqrt(0.5 * (sxx + syy) / flux) * 2.0 * std::sqrt(2.0 * std::numbers::ln2);
            EXPECT_NEAR(flux / s.flux, 1.0, 0.02) << s.x << "," << s.y << " sigma " << sigma;
            EXPECT_NEAR(fwhm / sigma, 1.0, 0.1) << s.x << "," << s.y << " sigma " << sigma;
            EXPECT_NEAR(cx, s.x, 0.1);
            EXPECT_NEAR(cy, s.y, 0.1);
        }
    }
}

TEST_F(EnhanceTask, MaskedAndBlankPixelsKeepTheirInput) {
    std::vector<float> in = Field();
    // This pixel lies inside the mask's box, so it must stay null because it is null, not because
    // the mask leaves it out.
    in[5 * 96 + 5] = kNullValue;
    WriteImage(F("in.QN2"), in);
    ASSERT_EQ(Run("2D_ENHANCE fin=" + F("in.QN2") + " fout=" + F("out.QN2") +
                  " x1=19 y1=44 x2=43 y2=68 x0=31 y0=56 bkgd=10 sigma=0"
                  " maski_x1=1 maski_y1=1 maski_x2=40 maski_y2=80 ;"),
              0)
        << Errors().ErrorMessage;
    const std::vector<float> out = ReadImage(F("out.QN2"));
    EXPECT_EQ(out[5 * 96 + 5], kNullValue);
    EXPECT_NE(out[20 * 96 + 20], in[20 * 96 + 20]);  // inside the mask's box: enhanced
    // Two rows from the centre of the star at (60, 18), where enhancing would change the value, so
    // equality shows the pixel was left alone.
    EXPECT_EQ(out[20 * 96 + 60], in[20 * 96 + 60]);  // outside: as read
}

// A null takes no part in its neighbours' values: it is not given the background to be
// filtered with them. With a one-pixel reference the enhancement is a Gaussian smoothing,
// and a sky standing above the background given stays flat about the nulls.
TEST_F(EnhanceTask, ANullTakesNoPartInItsNeighbours) {
    // The sky is 30 against a given background of 10. A null filled with the background would
    // count as 0 where its neighbours have 20, and would pull them below 30.
    std::vector<float> in(96 * 80, 3.0f * kSky);
    // A diagonal pair, a corner of the image, and two nulls with a single valued pixel between
    // them.
    const std::pair<int, int> nulls[] = {{84, 5}, {85, 6}, {0, 0}, {50, 20}, {52, 20}};
    for (auto [x, y] : nulls) in[static_cast<std::size_t>(y * 96 + x)] = kNullValue;
    WriteImage(F("in.QN2"), in);
    ASSERT_EQ(Run("2D_ENHANCE fin=" + F("in.QN2") + " fout=" + F("out.QN2") +
                  " x1=10 y1=10 x2=10 y2=10 x0=10 y0=10 bkgd=10 sigma=2.5 ;"),
              0)
        << Errors().ErrorMessage;
    const std::vector<float> out = ReadImage(F("out.QN2"));
    EXPECT_EQ(Book().find("written as null"), std::string::npos) << Book();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (IsNullValue(in[i]))
            ASSERT_EQ(out[i], kNullValue) << i;
        else
            ASSERT_NEAR(out[i], 3.0f * kSky, 1e-3f) << i % 96 << "," << i / 96;
    }
}

TEST_F(EnhanceTask, FailuresLeaveNoOutput) {
    WriteImage(F("in.QN2"), std::vector<float>(96 * 80, kSky));
    // Twice the background, so the box has flux and only the null in it can cause the refusal.
    std::vector<float> holed(96 * 80, 2.0f * kSky);
    holed[12 * 96 + 11] = kNullValue;  // inside the box (x 12, y 13 counted from 1)
    WriteImage(F("holed.QN2"), holed);
    SetSize(96, 80, 4);
    WriteCube(F("cube.QN3"), std::vector<float>(96 * 80 * 4, 1.0f));
    const std::string out = " fout=" + F("out.QN2");
    const std::string none = F("none.QN2");
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    };
    // Valid for an image of this size, so a case using these keys fails because of its input file
    // alone.
    const char* keys = " x1=10 y1=10 x2=20 y2=20 x0=15 y0=15 bkgd=10 sigma=2 ;";
    // The limit of 20 pixels comes from the shorter side, 80 / 4; the longer side would give 24
    // and let 20.5 through.
    const Case cases[] = {
        {"2D_ENHANCE fin=" + none + out + keys, {"Error opening the 2D input data file", none, kOpenHintName}},
        {"2D_ENHANCE fin=" + F("cube.QN3") + out + keys,
         {"Error : input data file is not 2D", F("cube.QN3"), "The file is 3D (a cube)"}},
        {"2D_ENHANCE fin=" + F("in.QN2") + out + " x1=0 y1=10 x2=20 y2=20 x0=15 y0=15 bkgd=10 sigma=2 ;",
         {kEnhanceBoxInvalid, kEnhanceBoxInvalid2, ""}},
        {"2D_ENHANCE fin=" + F("in.QN2") + out + " x1=10 y1=10 x2=97 y2=20 x0=15 y0=15 bkgd=10 sigma=2 ;",
         {kEnhanceBoxInvalid, kEnhanceBoxInvalid2, ""}},
        {"2D_ENHANCE fin=" + F("in.QN2") + out + " x1=10 y1=10 x2=20 y2=20 x0=21 y0=15 bkgd=10 sigma=2 ;",
         {kEnhanceCentreInvalid, "", ""}},
        {"2D_ENHANCE fin=" + F("in.QN2") + out + " x1=10 y1=10 x2=20 y2=20 x0=15 y0=15 bkgd=10 sigma=-1 ;",
         {kEnhanceWidthInvalid, kEnhanceWidthInvalid2, ""}},
        // Wider than a quarter of the image (20 pixels), the Gaussian would carry the
        // fluxes past the edges: 1e30 made the whole image one constant.
        {"2D_ENHANCE fin=" + F("in.QN2") + out + " x1=10 y1=10 x2=20 y2=20 x0=15 y0=15 bkgd=10 sigma=1e30 ;",
         {kEnhanceWidthInvalid, "sigma=1e+30 is wider than a quarter of the image", "Give a width of at most 20 pixels"}},
        {"2D_ENHANCE fin=" + F("in.QN2") + out + " x1=10 y1=10 x2=20 y2=20 x0=15 y0=15 bkgd=10 sigma=20.5 ;",
         {kEnhanceWidthInvalid, "sigma=20.5 is wider than a quarter of the image", "Give a width of at most 20 pixels"}},
        // A flat sky at the background has no PSF to work from.
        {"2D_ENHANCE fin=" + F("in.QN2") + out + keys,
         {"The reference PSF has no flux above the background", F("in.QN2"),
          "Check the box limits and the background value"}},
        // A PSF not measured at one of its pixels is no PSF: the null is not the background.
        {"2D_ENHANCE fin=" + F("holed.QN2") + out + keys,
         {"Nothing found: the reference PSF box holds null pixels", F("holed.QN2"),
          "Put the box on a star whose pixels all hold a value"}},
    };
    // The cases share one output name and nothing is removed between them, so the check must hold
    // after each statement.
    for (const Case& c : cases) {
        ExpectFailure(c.statement, c.lines);
        EXPECT_FALSE(std::filesystem::exists(F("out.QN2"))) << c.statement;
    }
}

}  // namespace
}  // namespace qnw
