/*
 * Checks the way from a text catalogue of etalons to the figures shown under the mouse, and the
 * fixed reference tables beside it. One reader lists the etalons with their limits, a second
 * fetches the curve of the etalon at a given index, so both have to number the blocks alike. The
 * read-out then turns a mouse pixel into a wavelength through the plot, interpolates the record's
 * curve there and derives finesse, order and resolution as text. A figure that cannot be derived
 * becomes a message instead of a number.
 */
#include "tools/etalon_catalogue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tools/reference_tables.h"

namespace qnw {
namespace {

// The finesse is pi * sqrt(R) / (1 - R) with R one minus the argument: 0.1 gives 3.1416 * 0.9487 /
// 0.1 = 29.80. At 1.0 R is 0 and so is the finesse. At 1.5 R would be -0.5, whose root is not a
// number, so the result is 0 there too.
TEST(EtalonCatalogue, ReflectiveFinesseOfKnownCoatings) {
    EXPECT_NEAR(ReflectiveFinesse(0.1f), 29.80f, 0.005f);  // R = 90 %
    EXPECT_EQ(ReflectiveFinesse(1.0f), 0.0f);
    EXPECT_EQ(ReflectiveFinesse(1.5f), 0.0f);
}

// Two etalons, the first without its closing dashes, the second with an unknown order
// and a CR LF line end; a name line too long for the reader.
TEST(EtalonCatalogue, ReadsNamesValuesAndCurves) {
    // In a block the name line starts with PF; the order with its wavelength, the wavelength
    // limits and the finesse limits follow, one pair to a line, then the curve. Dashes, the next
    // PF line or the end of the file close it. Text outside a block is skipped.
    test::TempDir dir;
    // 118 characters, more than the reader keeps of a name.
    const std::string longName = "PF long " + std::string(110, 'x');
    test::WriteAll(dir.file("pf.txt"),
                   "Header text, not an etalon\n"
                   "PF 793 test\n793 6562.78\n5000 8000\n0 50\n"
                   "6000 0.2\n7000 0.1\n"
                   "PF spare\r\n0 0\r\n4000 9000\r\n0 30\r\n5000 0.3\r\n6000 0.4\r\n-----\r\n"
                   "remark between blocks\n" +
                       longName + "\n1838 6562.78\n6000 7000\n5 25\n6500 0.05");
    const EtalonCatalogue c = ReadEtalonNames(dir.file("pf.txt"));
    ASSERT_TRUE(c.opened);
    // Checked with ASSERT because the lines below index the three entries.
    ASSERT_EQ(c.etalons.size(), 3u);
    EXPECT_FALSE(c.truncated);
    EXPECT_EQ(c.etalons[0].name, "PF 793 test");
    EXPECT_EQ(c.etalons[0].p, 793);
    EXPECT_FLOAT_EQ(c.etalons[0].lambdaP, 6562.78f);
    EXPECT_FLOAT_EQ(c.etalons[0].lambdaMax, 8000.0f);
    EXPECT_FLOAT_EQ(c.etalons[0].finesseMax, 50.0f);
    EXPECT_EQ(c.etalons[1].name, "PF spare");
    EXPECT_EQ(c.etalons[1].p, 0);
    EXPECT_FLOAT_EQ(c.etalons[1].finesseMax, 30.0f);
    // The long line is cut, and its rest is not taken for the order line.
    EXPECT_EQ(c.etalons[2].name, longName.substr(0, kEtalonLineLength));
    EXPECT_EQ(c.etalons[2].p, 1838);
    EXPECT_FLOAT_EQ(c.etalons[2].finesseMin, 5.0f);

    // The index is the position in the list from ReadEtalonNames, which the comparison of names
    // confirms for each block. Curve 0 must stop at 7000, since the next PF line ends it even
    // without dashes.
    struct Case {
        int k;
        std::vector<float> wavelengths;
    };
    for (const Case& t : {Case{0, {6000, 7000}}, Case{1, {5000, 6000}}, Case{2, {6500}}}) {
        const EtalonRecordRead r = ReadEtalonRecord(dir.file("pf.txt"), t.k);
        ASSERT_TRUE(r.record.found) << t.k;
        EXPECT_EQ(r.record.summary.name, c.etalons[static_cast<std::size_t>(t.k)].name);
        std::vector<float> got;
        for (const auto& p : r.record.points) got.push_back(p.wavelength);
        EXPECT_EQ(got, t.wavelengths) << t.k;
    }
    // Two different failures: an index past the last block leaves found false, a missing file
    // leaves opened false.
    EXPECT_FALSE(ReadEtalonRecord(dir.file("pf.txt"), 3).record.found);
    EXPECT_FALSE(ReadEtalonNames(dir.file("absent.txt")).opened);
    EXPECT_FALSE(ReadEtalonRecord(dir.file("absent.txt"), 0).opened);
}

TEST(EtalonCatalogue, StopsAtCapacity) {
    test::TempDir dir;
    std::string text;
    // The loop bound is inclusive, so the file holds one block more than kMaxEtalons. The surplus
    // etalon is dropped and truncated is set, while those already read are kept.
    for (int i = 0; i <= kMaxEtalons; ++i) text += "PF " + std::to_string(i) + "\n1 1\n1 2\n1 2\n-----\n";
    test::WriteAll(dir.file("many.txt"), text);
    const EtalonCatalogue c = ReadEtalonNames(dir.file("many.txt"));
    EXPECT_EQ(c.etalons.size(), static_cast<std::size_t>(kMaxEtalons));
    EXPECT_TRUE(c.truncated);

    text = "PF long curve\n1 1\n1 2\n1 2\n";
    // Again one more than the limit, this time in points of a single curve, with wavelengths
    // rising by 1 from 4000.
    for (int i = 0; i <= kMaxEtalonCurvePoints; ++i) text += std::to_string(4000 + i) + " 0.5\n";
    test::WriteAll(dir.file("long.txt"), text);
    const EtalonRecordRead r = ReadEtalonRecord(dir.file("long.txt"), 0);
    EXPECT_EQ(r.record.points.size(), static_cast<std::size_t>(kMaxEtalonCurvePoints));
    EXPECT_TRUE(r.truncated);
}

TEST(EtalonCatalogue, ScaleRefusals) {
    struct Case {
        const char *xmin, *xmax, *ymin, *ymax, *refusal;
    };
    // Each refused row has one bad field. Text that is no number is blamed on its own field; equal
    // limits, which leave a scale of zero length, are blamed on the maximum.
    const Case cases[] = {
        {"4000", "8000", "0", "50", ""},
        {"abc", "8000", "0", "50", "Invalid XMIN scale field"},
        {"4000", "", "0", "50", "Invalid XMAX scale field"},
        {"4000", "4000", "0", "50", "Invalid XMAX scale field"},
        {"4000", "8000", "z", "50", "Invalid YMIN scale field"},
        {"4000", "8000", "0", "?", "Invalid YMAX scale field"},
        {"4000", "8000", "10", "10", "Invalid YMAX scale field"},
    };
    for (const Case& t : cases) {
        // A new plot for each row, so that scales accepted earlier cannot carry over into the next
        // call.
        EtalonPlot plot;
        EXPECT_EQ(ReadEtalonScales(t.xmin, t.xmax, t.ymin, t.ymax, plot), t.refusal) << t.xmin << " " << t.xmax
                                                                                    << " " << t.ymin << " " << t.ymax;
    }
}

class EtalonReadoutTest : public ::testing::Test {
protected:
    // The frame's left border falls on 6562.78 A.
    EtalonPlot Plot() const {
        EtalonPlot plot;
        // The frame spans 1000 A and starts at the wavelength Record gives to the order, so a
        // mouse at x0 reads the order at its own wavelength without any scaling.
        plot.lambdaMin = 6562.78f, plot.lambdaMax = 7562.78f;
        return plot;
    }
    static EtalonRecord Record(int p, std::vector<EtalonCurvePoint> points) {
        EtalonRecord r;
        // Passing 0 as p makes a record whose order is unknown.
        r.summary.p = p, r.summary.lambdaP = 6562.78f;
        r.points = std::move(points);
        return r;
    }
    static constexpr float kClight = 299705.0f;
};

TEST_F(EtalonReadoutTest, OrderRangeAndResolutionAtTheOrdersWavelength) {
    const EtalonPlot plot = Plot();
    // The curve is flat at 0.1, so interpolation gives 10 % wherever the mouse falls between 6000
    // and 8000 A.
    const EtalonRecord r = Record(793, {{6000, 0.1f}, {8000, 0.1f}});
    // The mouse on the frame's left and bottom borders is inside.
    const EtalonReadout o = ComputeEtalonReadout(plot, r, plot.x0, plot.Y1(), kClight);
    EXPECT_EQ(o.values[0], "6562.8");
    EXPECT_EQ(o.values[1], "10.0");
    EXPECT_EQ(o.values[2], "90.0");
    EXPECT_EQ(o.values[3], "29.8");
    EXPECT_EQ(o.values[4], "793");
    // One order spans lambda / p = 6562.78 / 793 = 8.276 A, or clight / p = 299705 / 793 = 377.94
    // km/s.
    EXPECT_EQ(o.values[5], "8.276");
    EXPECT_EQ(o.values[6], "377.94");
    // The resolution is order times finesse, 793 * 29.80, about 23635. It is shown without
    // decimals, hence the tolerance of 1. The last two values divide the spans by the finesse:
    // 8.276 / 29.80 = 0.278 A and 377.94 / 29.80 = 12.68 km/s.
    EXPECT_NEAR(std::stod(o.values[7]), 793.0 * ReflectiveFinesse(0.1f), 1.0);
    EXPECT_EQ(o.values[8], "0.278");
    EXPECT_EQ(o.values[9], "12.68");
}

TEST_F(EtalonReadoutTest, OutsideTheFrameOrTheCurve) {
    const EtalonPlot plot = Plot();
    const EtalonRecord r = Record(793, {{6000, 0.1f}, {8000, 0.1f}});
    // The first two positions lie one pixel beyond the left and the bottom border, which
    // themselves still count as inside.
    for (const auto& [x, y] : {std::pair{plot.x0 - 1, 100}, std::pair{100, plot.Y1() + 1},
                               std::pair{-1, -1}}) {
        const EtalonReadout o = ComputeEtalonReadout(plot, r, x, y, kClight);
        EXPECT_EQ(o.values[0], "out of range");
        EXPECT_EQ(o.values[3], "out of range");
        EXPECT_EQ(o.values[4], "not available");
    }
    // One point, or a curve ending before the mouse: nothing to interpolate.
    for (const EtalonRecord& one : {Record(793, {{6562.78f, 0.1f}}), Record(793, {{6000, 0.1f}, {6500, 0.1f}})}) {
        // The single point lies exactly at the mouse's wavelength and still gives no value,
        // because a value needs an interval between two points.
        const EtalonReadout o = ComputeEtalonReadout(plot, one, plot.x0, 100, kClight);
        EXPECT_EQ(o.values[1], "out of range");
        EXPECT_EQ(o.values[9], "not available");
    }
}

TEST_F(EtalonReadoutTest, PointBelongsToTheIntervalEndingThereAndRepeatsAreSkipped) {
    const EtalonPlot plot = Plot();
    const EtalonRecord r =
        Record(0, {{6000, 0.2f}, {6562.78f, 0.1f}, {6562.78f, 0.5f}, {7000, 0.5f}});
    // At x0 the wavelength is 6562.78, the end of the interval from 6000, so the value is 0.1 and
    // not the 0.5 of the repeated point. The interval between the two equal wavelengths has no
    // width, and interpolating in it would divide by zero.
    const EtalonReadout o = ComputeEtalonReadout(plot, r, plot.x0, 100, kClight);
    EXPECT_EQ(o.values[1], "10.0");
    // Order 0 is unknown: the order read-outs stay unavailable.
    for (int i = 4; i < 10; ++i) EXPECT_EQ(o.values[static_cast<std::size_t>(i)], "not available");
    // Just right of the repeated wavelength, the interval after it.
    const EtalonReadout next = ComputeEtalonReadout(plot, r, plot.x0 + 1, 100, kClight);
    // Both ends of the interval up to 7000 are 0.5, so the result does not depend on how many
    // angstroems one pixel covers.
    EXPECT_EQ(next.values[1], "50.0");
}

TEST_F(EtalonReadoutTest, NoReflectionResolvesNothing) {
    // With nothing reflected the finesse is 0 and the resolution 793 * 0 = 0, which can still be
    // shown. The smallest resolved steps would divide by that zero, so they are not available,
    // while the order does not need the finesse and stays.
    const EtalonReadout o =
        ComputeEtalonReadout(Plot(), Record(793, {{6000, 1.0f}, {8000, 1.0f}}), 30, 100, kClight);
    EXPECT_EQ(o.values[3], "0.0");
    EXPECT_EQ(o.values[4], "793");
    EXPECT_EQ(o.values[7], "0");
    EXPECT_EQ(o.values[8], "not available");
    EXPECT_EQ(o.values[9], "not available");
}

TEST(QueensgateConstants, CellsOfTheTable) {
    // Accented letters are written as their UTF-8 bytes. A hex escape takes in every hex digit
    // that follows it, so a letter from a to f directly after one would change the byte; here a g
    // follows.
    const char* const expected[10][12] = {
        {"CS100 \\ PF etalon", "YK 795", "YK 2604", "YK 500", "YK 600", "YK 1938", "SAO 260",
         "CFHT 1162", "CFHT 80", "Qbc 1060", "Qbc 735", "San Pedro Martir"},
        {"YK1 // Chili", "2.35   V", "2.660", "2.424", "2.528", "2.525", "2.504", "2.746", "2.464", "", "", ""},
        {"YK2 Ser SAO", "9.17", "10.385", "9.333   V", "9.852", "9.851", "9.773", "10.719", "9.615", "", "", ""},
        {"YK3 Ser OHP", "9.210   V", "10.429", "9.501", "9.908   V", "9.765", "9.842", "10.794", "9.683", "", "",
         ""},
        {"YK4 // BAO", "", "", "", "", "", "", "", "", "", "", ""},
        {"YK5-ESO-IR // Chili", "9.150   V", "10.327", "9.396", "9.798", "9.830   V", "9.720", "", "9.563", "", "",
         ""},
        {"CFHT //", "2.327", "2.635", "2.394", "2.497", "2.500", "2.480", "2.720", "2.440", "", "", ""},
        {"M\xC3\xA9gantic 1 //", "", "", "", "", "", "", "", "", "", "9.22", ""},
        {"M\xC3\xA9gantic 2 Ser", "", "", "", "", "", "", "", "", "", "", ""},
        {"San Pedro Martir", "", "", "", "", "", "", "", "", "", "", ""},
    };
    const QueensgateGrid& grid = QueensgateConstants();
    for (std::size_t r = 0; r < 12; ++r)
        for (std::size_t c = 0; c < 13; ++c) {
            // The grid has 12 rows and 13 columns, two rows and one column more than the expected
            // table. The test on r and c keeps the index inside the smaller array and requires the
            // surplus cells to be empty.
            const std::string want = r < 10 && c < 12 ? expected[r][c] : "";
            EXPECT_EQ(grid[r][c], want) << r << "," << c;
        }
}

TEST(ReferenceWavelengths, EveryLineOnceWithItsUnit) {
    // Counts how often a text occurs, starting each search one byte after the last hit. Applied to
    // the unit with its leading space, it gives the number of wavelengths in a list.
    auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const std::string a = " \xC3\x85";
    EXPECT_EQ(count(NeonWavelengthsText(), a), 57);
    EXPECT_EQ(count(HeliumWavelengthsText(), a), 13);
    EXPECT_EQ(count(SodiumWavelengthsText(), a), 21);
    EXPECT_EQ(count(NebularWavelengthsText(), a), 23);
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // the heading.
    EXPECT_EQ(NeonWavelengthsText().rfind("N\xC3\xA9on :", 0), 0u);
    EXPECT_NE(NeonWavelengthsText().find("\n(Ne I)"), std::string::npos);
    EXPECT_NE(NeonWavelengthsText().find("9148.68 \xC3\x85"), std::string::npos);
    EXPECT_NE(HeliumWavelengthsText().find("10829.088 \xC3\x85"), std::string::npos);
    EXPECT_NE(SodiumWavelengthsText().find("22056.44 \xC3\x85"), std::string::npos);
    EXPECT_NE(NebularWavelengthsText().find("H b\xC3\xAAta"), std::string::npos);
    EXPECT_NE(NebularWavelengthsText().find("[OI]     5577.35 \xC3\x85"), std::string::npos);
}

// The order and its wavelength are each read by their value, on a line of any length: an
// order that is not a whole number of the int range is no order (never cut, never held at
// a limit), and a wavelength that is no finite float is none.
TEST(EtalonCatalogue, ReadsEachNumberOfALineByItsValue) {
    test::TempDir dir;
    struct Case {
        std::string orderLine;
        int p;
        float lambdaP;
    };
    // The largest int is 2147483647, so 2147483648 is the first value too large. A refused order
    // also leaves the wavelength at 0, although 6562.78 could be read; a refused wavelength leaves
    // the order as it was. 1e39 is beyond the float range. The lines with 1000 zeros and 10000
    // spaces show that the length limit for names does not apply to number lines.
    const Case cases[] = {
        {"793 6562.78", 793, 6562.78f},
        {"1e1 6562.78", 10, 6562.78f},
        {"400e-2 6562.78", 4, 6562.78f},
        {"3e9 6562.78", 0, 0.0f},
        {"-3e9 6562.78", 0, 0.0f},
        {"2147483648 6562.78", 0, 0.0f},
        {"793.5 6562.78", 0, 0.0f},
        {"793 " + std::string(1000, '0') + "6562.78", 793, 6562.78f},
        {"793" + std::string(10000, ' ') + "6562.78", 793, 6562.78f},
        {"793 nan", 793, 0.0f},
        {"793 1e39", 793, 0.0f},
    };
    std::string text;
    for (const Case& c : cases) text += "PF etalon\n" + c.orderLine + "\n5000 8000\n0 50\n-----\n";
    test::WriteAll(dir.file("pf.txt"), text);
    const EtalonCatalogue catalogue = ReadEtalonNames(dir.file("pf.txt"));
    // A size mismatch must stop the test here, since the loop indexes both lists together.
    ASSERT_EQ(catalogue.etalons.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Names the failing row by its first 40 characters, as one of the lines is over 10000
        // long.
        SCOPED_TRACE(cases[i].orderLine.substr(0, 40));
        EXPECT_EQ(catalogue.etalons[i].p, cases[i].p);
        EXPECT_EQ(catalogue.etalons[i].lambdaP, cases[i].lambdaP);
        // The finesse limits come two lines after the order line, so 50 here shows that a bad
        // order line does not shift the reading of those that follow.
        EXPECT_EQ(catalogue.etalons[i].finesseMax, 50.0f);
    }
}

}  // namespace
}  // namespace qnw
