// H08b's numbers: the selected wavelength and its range, the telescopes' mean
// inclinations, the shifted passbands, the exact tilt against the exact law of a tilted
// filter, the settings file and the night-sky reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "tools/filter_curves.h"

namespace qnw {
namespace {

// The tests below rest on these values: centre 6600 A, width 30 A, peak 70 %, and a measured shift
// of 24.92 A at 10 degrees. A change to one of them moves the expected numbers.
InterferenceFilter H1() {
    return {"H1", 0, 6600.0f, 30.0f, 70.0f, 0.0f, 20.0f, 0.2f, 10.0f, 24.92f, 5.0f, "50x50", "Halpha"};
}

std::string Fixed(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

TEST(FilterCurveNumbers, SelectedWavelengthAndItsRange) {
    FilterCurveSettings s;
    s.vr = 3000.0f;
    const float lambda = SelectedLambda(s, kDefaultClight);
    EXPECT_EQ(Fixed("%.3f", lambda), "6628.472");
    float xmin = 0, xmax = 0;
    // The range gets round limits 50 A apart that hold the wavelength, not limits centred exactly
    // on 6628.472.
    RecentreRange(lambda, xmin, xmax);
    EXPECT_EQ(Fixed("%.1f", xmin) + " - " + Fixed("%.1f", xmax), "6600.0 - 6650.0");
    // Mode 2 takes the redshift in place of the velocity: 6562.78 x 1.01 = 6628.4078. Mode 3
    // returns the observed wavelength unchanged, hence the exact comparison below.
    s.lambdaMode = 2;
    s.z = 0.01f;
    EXPECT_NEAR(SelectedLambda(s, kDefaultClight), 6628.4078f, 1e-3);
    s.lambdaMode = 3;
    s.observed = 5007.5f;
    EXPECT_EQ(SelectedLambda(s, kDefaultClight), 5007.5f);
}

// In mode 2 the angle follows from the aperture ratio alone: F/8 gives atan(1/16) = 3.576 degrees.
// Mode 3 returns the inclination as entered. For telescope 7 in mode 1 the expected value is the
// root mean square of two radii, 95.3 and 25.5, over the focal length 953, turned into degrees.
TEST(FilterCurveNumbers, MeanInclinationOfEachOpticsMode) {
    struct Case {
        int mode, telescope;
        float n, inclination;
        std::string shown;
    } cases[] = {
        {1, 1, 8, 0, "2.721"},  {2, 1, 8, 0, "3.576"}, {3, 1, 8, 4.25f, "4.250"},
        {2, 1, 0, 0, "0.000"},  // F/0: no beam, no division
        {1, 7, 8, 0, Fixed("%.3f", std::sqrt((std::pow(95.3 / 953, 2) + std::pow(25.5 / 953, 2)) / 2) * 180 / 3.14159)},
    };
    for (const Case& c : cases) {
        FilterCurveSettings s;
        s.opticsMode = c.mode, s.telescope = c.telescope, s.apertureN = c.n, s.inclination = c.inclination;
        EXPECT_EQ(Fixed("%.3f", MeanInclination(s)), c.shown) << c.mode << " " << c.telescope;
    }
    // Telescope numbers start at 1, and each one up to the count needs a positive focal length
    // because the inclination divides by it. Number 11 gives a null pointer, not a default
    // telescope, so a caller has to test the result.
    for (int t = 1; t <= kTelescopeCount; ++t) EXPECT_GT(TelescopeOf(t)->focal, 0.0f) << t;
    EXPECT_EQ(TelescopeOf(7)->focal, 953.0f);
    EXPECT_EQ(TelescopeOf(8)->focal, 720.0f);
    EXPECT_EQ(TelescopeOf(11), nullptr);
}

TEST(FilterCurveNumbers, PassbandsShiftWithTemperatureAndInclination) {
    InterferenceFilter f = H1();
    EXPECT_FLOAT_EQ(ShiftedCentre(f, 20.0f, 0.0f), 6600.0f);
    EXPECT_FLOAT_EQ(ShiftedCentre(f, 30.0f, 0.0f), 6599.8f);             // -0.1 x 0.2 a degree
    EXPECT_NEAR(ShiftedCentre(f, 20.0f, 10.0f), 6600.0f - 24.92f, 1e-3);  // the measured shift
    // The shift grows with the square of the angle: half of the 10 degrees gives a quarter of
    // 24.92 A, that is 6.23 A, and a centre near 6593.77 A.
    EXPECT_NEAR(ShiftedCentre(f, 20.0f, 5.0f), 6600.0f - 24.92f / 4, 1e-3);
    EXPECT_FLOAT_EQ(FilterTransmission(f, 6600.0f, 6600.0f), 0.7f);
    EXPECT_NEAR(FilterTransmission(f, 6600.0f, 6615.0f), 0.35f, 1e-4);  // half maximum at half width
    f.iRef2 = 0.0f;  // no measured inclination shift
    EXPECT_FLOAT_EQ(ShiftedCentre(f, 20.0f, 3.0f), 6600.0f);
    // A zero width gives no transmission even at the centre, where a profile scaled by the width
    // would have nothing to divide by.
    f.width = 0.0f;
    EXPECT_EQ(FilterTransmission(f, 6600.0f, 6600.0f), 0.0f);
}

TEST(FilterCurveNumbers, ExactTiltFollowsTheLawOfATiltedFilter) {
    const std::vector<InterferenceFilter> list = {H1()};
    // The tilt inverts the quadratic shift law: 6587.5 A lies 12.5 A below the centre, and 10 x
    // sqrt(12.5 / 24.92) = 7.082 degrees. The filter is at its reference temperature, so no
    // thermal shift enters.
    const ExactTilt t = ComputeExactTilt(list, "H1", "6587.5", 20.0f, 0.0f);
    ASSERT_TRUE(t.error.empty());
    EXPECT_EQ(Fixed("%.3f", t.tilt), "7.082");
    // lambda = lambda0 sqrt(1 - sin^2 i / n^2), n = 2: the measured 24.92 A at 10 degrees
    // is this law's, and so is the tilt for 6587.5 A, within 0.05 degree.
    EXPECT_NEAR(6600.0 * (1 - std::sqrt(1 - std::pow(std::sin(10 * M_PI / 180), 2) / 4)), 24.92, 0.005);
    // This solves the exact law for the angle. It gives 7.067 degrees against 7.082 from the
    // quadratic form, so the approximation costs about 0.015 degree here.
    const double exact = std::asin(2.0 * std::sqrt(1 - std::pow(6587.5 / 6600.0, 2))) * 180 / M_PI;
    EXPECT_EQ(Fixed("%.3f", exact), "7.067");
    EXPECT_NEAR(t.tilt, exact, 0.05);
    // The three values are 50, 75 and 100 times the tangent of the tilt: tan(7.082 degrees) =
    // 0.12424 gives 6.212, 9.318 and 12.424.
    EXPECT_EQ(Fixed("%.3f", t.r50) + " " + Fixed("%.3f", t.r75) + " " + Fixed("%.3f", t.r100),
              "6.212 9.318 12.424");
    // The mean inclination of the beam is already a tilt.
    EXPECT_NEAR(ComputeExactTilt(list, "H1", "6587.5", 20.0f, 2.721f).tilt, t.tilt - 2.721f, 1e-4);
}

TEST(FilterCurveNumbers, ExactTiltRefusals) {
    // Each copy of H1 breaks one condition of the tilt formula: Z has no shift to scale by, S has
    // no angle at which a shift was measured, and R shifts toward the red.
    InterferenceFilter noShift = H1(), sameAngles = H1(), redward = H1();
    noShift.identification = "Z", noShift.deltaI = 0.0f;
    sameAngles.identification = "S", sameAngles.iRef2 = 0.0f;
    redward.identification = "R", redward.deltaI = -5.0f;
    const std::vector<InterferenceFilter> list = {H1(), noShift, sameAngles, redward};
    using Lines = std::vector<std::string>;
    // The refusal is compared as a complete list of lines, so a missing or extra line fails too.
    // H1 refuses 6610 A because tilting moves its passband only to shorter wavelengths, below 6600
    // A.
    struct Case {
        const char* name;
        const char* lambda;
        Lines error;
    } cases[] = {
        {"H1", "x65", {"Invalid TILT LAMBDA field"}},
        {"H1", "", {"Invalid TILT LAMBDA field"}},
        {"H9", "6590", {"Impossible to find filter identification", "nomz"}},
        {"H1", "6610",
         {"Filter cannot be redshifted !", "Lambda filter (with temperature) = 6600.00", "Requested lambda = 6610.00"}},
        {"Z", "6500", {"This filter data gives a null deviation for inclination", "Look to the input data file filter list !"}},
        {"S", "6590", {"This filter has no real information inclination effect"}},
        {"R", "6590",
         {"This filter data gives a deviation toward the red for inclination", "Look to the input data file filter list !"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputeExactTilt(list, c.name, c.lambda, 20.0f, 0.0f).error, c.error) << c.name;
}

TEST(FilterCurveSettingsFile, SeventeenLinesReadBackAndFieldRules) {
    FilterCurveSettings s;
    s.name = "NGC7331";
    s.telescope = 4;
    const std::string text = FormatFilterCurveSettings(s);
    // The first 32 characters stop just before the sixth line end. They pin the order of the
    // leading fields, with the telescope number 4 on the second line, and the six decimals of the
    // real values.
    EXPECT_EQ(text.substr(0, 32), "1\n4\n1\n8.000000\n2.600000\n0.000000");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
    FilterCurveSettings back;
    ASSERT_TRUE(ParseFilterCurveSettings(text, back));
    EXPECT_EQ(FormatFilterCurveSettings(back), text);
    // Four lines are too few. The refused text must leave the target at its defaults, although
    // those lines could be read by themselves.
    FilterCurveSettings untouched;
    EXPECT_FALSE(ParseFilterCurveSettings("1\n1\n1\n8\n", untouched));
    EXPECT_EQ(FormatFilterCurveSettings(untouched), FormatFilterCurveSettings(FilterCurveSettings{}));

    // These entries are set by position, so they depend on the order in which the structure
    // declares its members. Reordering the members would put the texts in the wrong fields without
    // a compile error.
    FilterCurveEntries e{"0", "2.6", "8", "0", "0", "6562.78", "6562.78", "6562.78", "15", "6540", "6590", "40", "M31"};
    FilterCurveSettings read;
    EXPECT_EQ(ReadFilterCurveFields(e, read), std::nullopt);
    EXPECT_EQ(read.name, "M31");
    FilterCurveEntries bad = e;
    bad.temperature = "warm";
    // 6000 is a readable value, so finding xmin still at 6540 shows that reading stopped at the
    // temperature. The settings are reset first to clear what the earlier successful read stored.
    bad.xmin = "6000";
    read = FilterCurveSettings{};
    EXPECT_EQ(ReadFilterCurveFields(bad, read), "TEMPERATURE");
    EXPECT_EQ(read.xmin, 6540.0f);  // entries after the bad one keep their values
    bad = e;
    // Equal limits are refused like reversed ones. The new maximum must not be kept, since 6540 to
    // 6540 would be a range of zero width.
    bad.xmax = "6540";
    EXPECT_EQ(ReadFilterCurveFields(bad, read), "X MAX <= X MIN !");
    EXPECT_LT(read.xmin, read.xmax);  // the range every scale divides by stays usable
    bad = e;
    bad.fsN = "0";
    EXPECT_EQ(ReadFilterCurveFields(bad, read), "OPTICAL RATIO");
}

// The bytes are taken from the integer word by shifts, low byte first, so the result does not
// depend on the byte order of the machine. The copy into the word gets the bits of the float
// without an aliasing violation.
std::vector<unsigned char> Records(const std::vector<float>& values) {
    std::vector<unsigned char> bytes;
    for (float v : values) {
        std::uint32_t w = 0;
        std::memcpy(&w, &v, 4);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(w >> (8 * b)));
    }
    return bytes;
}

TEST(NightSkyReader, LittleEndianRecordsAtMostTheFirst3500) {
    // A record is two floats, wavelength then intensity, so these four values make 16 bytes and
    // two lines. The stray seventeenth byte is dropped.
    std::vector<unsigned char> bytes = Records({6553.61f, 1.5f, 6568.78f, 2.25f});
    bytes.push_back(0x42);  // a part record at the end
    const std::vector<NightSkyLine> lines = ParseNightSky(bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].wavelength, 6568.78f);
    EXPECT_EQ(lines[1].intensity, 2.25f);
    // The input buffer must come out of the reader unchanged.
    EXPECT_EQ(bytes[0], Records({6553.61f})[0]);
    EXPECT_TRUE(ParseNightSky(Records({5577.34f})).empty());  // shorter than one record
    std::vector<float> many;
    for (int i = 0; i < 3600; ++i) many.insert(many.end(), {6000.0f + i, 1.0f});
    EXPECT_EQ(ParseNightSky(Records(many)).size(), 3500u);
    // A record whose wavelength is not a number is skipped alone, and the one after it is still
    // read.
    EXPECT_EQ(ParseNightSky(Records({NAN, 1.0f, 6300.3f, 9.0f})).size(), 1u);
}

TEST(NightSkyReader, TheShippedCatalogueShowsTheLinesAroundHalphaAndOI) {
    // The catalogue has to lie in the test binary directory. The size checks stop the test early
    // if it is absent or cut short, before the line comparisons would fail one by one.
    const std::vector<NightSkyLine> sky = ReadNightSkyFile(std::string(QNW_TEST_BIN_DIR) + "/qnw_oh.dat");
    ASSERT_GT(sky.size(), 2000u);
    ASSERT_LE(sky.size(), kNightSkyRecords);
    // An interval without a line gives 0, so a dark neighbourhood only asks the peak to be
    // positive.
    auto strongest = [&](float from, float to) {
        float v = 0.0f;
        for (const NightSkyLine& l : sky)
            if (l.wavelength >= from && l.wavelength <= to) v = std::max(v, l.intensity);
        return v;
    };
    // Each line stands well above the sky 3 A away on either side.
    for (float line : {6553.6f, 6568.8f, 6577.3f, 6596.6f, 6604.3f, 5577.3f, 6300.3f, 6363.8f}) {
        // The half-angstrom margin allows for the rounded wavelengths in the list, while the two
        // sky windows begin 3 A away so that the line itself stays out of them.
        const float peak = strongest(line - 0.5f, line + 0.5f);
        EXPECT_GT(peak, 5.0f * strongest(line - 3.5f, line - 3.0f)) << line;
        EXPECT_GT(peak, 5.0f * strongest(line + 3.0f, line + 3.5f)) << line;
    }
}

}  // namespace
}  // namespace qnw
