// The channel report: its text byte for byte, the tables' formulas at their edges, and the
// parameter sets that cannot be tabulated.
#include <string>

#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "tools/channel_tables.h"

namespace qnw {
namespace {

// xikms is 365.5 although xil * clight / xlneb gives about 365.34, so the report shows which of
// the two a line uses: the interfringe line prints 365.50, while the velocity table moves by
// 365.34 from one order to the next.
ParameterSet TwoChannelSet() {
    ParameterSet set;
    set.parameterFileName = "/obs/run1/m33.QNP";
    set.lz = 2;
    set.p = 793;
    set.xlp = 6562.78f;
    set.xleta = 6598.95f;
    set.xlbeta = 6598.95f;
    set.xlneb = 6562.78f;
    set.xlbneb = 6563.5f;
    set.vr0 = 100.0f;
    set.corrv = -10.5f;
    set.xil = 8.0f;
    set.xikms = 365.5f;
    set.xl1 = 6560.0f;
    set.clight = 299705.0f;
    return set;
}

// Channel 2 at order 0 lies at xl1 + xil / lz = 6560 + 4 = 6564 A, and each order adds 8 A. Its
// velocity is (6564 - xlneb) * clight / xlneb + corrv = 45.22 km/s; worked by hand with 6562.78 it
// comes to 45.21, because the float holds about 6562.7798. The table leaves vr0 out, but the
// lambda at mean RV uses it: 100 - 10.5 = 89.5 km/s gives 6564.74 A.
TEST(ChannelTables, ReportIsWrittenLineByLine) {
    const std::string expected =
        "DADEVu  QNwT1  --  Information on channels  [A02]  --  05/03/2001     21:07:09\n"
        "\nParameter file                : m33.QNP"
        "\nNb of channels                : 2"
        "\nInterference order            : 793 at   6562.78 Angstroems"
        "\nCalibration reference lambda  :   6598.95 Angstroems"
        "\nCalibration scanning lambda   :   6598.95 Angstroems"
        "\nObject zero lambda            :   6562.78 Angstroems"
        "\nObject scanning lambda        :   6563.50 Angstroems"
        "\nObject mean radial velocity   :    100.00 km/s"
        "\nHeliocentric correction       :    -10.50 km/s"
        "\nObject lambda at mean RV      :   6564.74 Angstroems for     89.50 km/s"
        "\nInterfringe                   :      8.00 Angstroems"
        "\nInterfringe                   :    365.50 km/s"
        "\nOne channel                   :      4.00 Angstroems"
        "\nOne channel                   :    182.75 km/s"
        "\nReference dephased channel #1 :   6560.00 Angstroems"
        "\n\n\n1) Channels -> wavelength (Angstroems)"
        "\n\n  Chnl     -3        -2        -1         0        +1        +2        +3\n"
        "\n    1   6536.00   6544.00   6552.00   6560.00   6568.00   6576.00   6584.00"
        "\n    2   6540.00   6548.00   6556.00   6564.00   6572.00   6580.00   6588.00"
        "\n\n\n2) Channels -> radial velocities (km/s) [with heliocentric correction]"
        "\n\n  Chnl     -3        -2        -1         0        +1        +2        +3\n"
        "\n    1  -1233.46   -868.12   -502.78   -137.45    227.89    593.23    958.57"
        "\n    2  -1050.79   -685.45   -320.12     45.22    410.56    775.90   1141.24";
    // The stamp is passed in as text, so the comparison does not depend on the clock. The last
    // table row has no closing line feed.
    EXPECT_EQ(FormatChannelTables(TwoChannelSet(), "05/03/2001     21:07:09"), expected);
}

TEST(ChannelTables, OneChannelGivesOneLinePerTableAndTheWholeInterfringe) {
    ParameterSet set = TwoChannelSet();
    set.lz = 1;
    const std::string report = FormatChannelTables(set, "x");
    // With lz = 1 the channel width is xil / 1 and xikms / 1. Both lines are searched as one
    // string, so they must also stay adjacent and in this order.
    EXPECT_NE(report.find("\nOne channel                   :      8.00 Angstroems"
                          "\nOne channel                   :    365.50 km/s"),
              std::string::npos);
    EXPECT_NE(report.find("\n    1   6536.00"), std::string::npos);
    // Row numbers are padded to five characters; the line feed and the spaces keep the search from
    // matching a 2 inside some other figure.
    EXPECT_EQ(report.find("\n    2 "), std::string::npos);
}

TEST(ChannelTables, VelocitiesWithoutCorrectionStepByOneChannelWidth) {
    ParameterSet set = TwoChannelSet();
    set.corrv = 0.0f;
    set.lz = 24;
    // Without this line the expected step would be 365.5 / 24 = 15.229 km/s against a computed
    // 15.222, outside the tolerance of 1e-3.
    set.xikms = set.xil * set.clight / set.xlneb;  // consistent with the interfringe
    const double first = (set.xl1 - set.xlneb) * static_cast<double>(set.clight) / set.xlneb;
    // k counts from 0, so k = 0 is the row the report numbers 1, and at order 0 it falls on xl1.
    EXPECT_NEAR(ChannelVelocity(set, 0, 0), first, 1e-6);
    for (int k = 1; k < set.lz; ++k)
        EXPECT_NEAR(ChannelVelocity(set, k, 0) - ChannelVelocity(set, k - 1, 0),
                    set.xikms / set.lz, 1e-3);
    // The neighbouring orders are one interfringe away, the correction is added as is.
    EXPECT_NEAR(ChannelWavelength(set, 5, 1) - ChannelWavelength(set, 5, 0), set.xil, 1e-9);
    // Taken before corrv changes, since the velocity is computed from the set at each call. 12.25
    // is exact in float, which allows the tight tolerance.
    const double uncorrected = ChannelVelocity(set, 3, -2);
    set.corrv = 12.25f;
    EXPECT_NEAR(ChannelVelocity(set, 3, -2) - uncorrected, 12.25, 1e-9);
}

TEST(ChannelTables, SetsThatWouldDivideByZeroAreRefused) {
    struct Case {
        int lz;
        float xlneb, clight;
        const char* line2;
    };
    // Each row spoils one field of a set that otherwise passes, so the second line of the refusal
    // can be tied to that field.
    const Case cases[] = {
        {0, 6562.78f, 299705.0f, "The number of channels must be at least 1"},
        {-3, 6562.78f, 299705.0f, "The number of channels must be at least 1"},
        {24, 0.0f, 299705.0f, "The object zero lambda and the light velocity must be above 0"},
        {24, 6562.78f, 0.0f, "The object zero lambda and the light velocity must be above 0"},
    };
    for (const Case& c : cases) {
        ParameterSet set = TwoChannelSet();
        set.lz = c.lz;
        set.xlneb = c.xlneb;
        set.clight = c.clight;
        const MaybeRefusal refusal = CheckChannelTableParameters(set);
        ASSERT_TRUE(refusal.has_value()) << c.line2;
        EXPECT_EQ(*refusal, (DialogRefusal{"Impossible to tabulate the channels", c.line2, ""}));
    }
    EXPECT_FALSE(CheckChannelTableParameters(TwoChannelSet()).has_value());
}

TEST(ChannelTables, BuildsFromTheCurrentParametersAndRefusesWithoutWriting) {
    // BuildChannelTables takes no argument and works from the current parameters, which are shared
    // state, so they have to be set before the call.
    SetCurrentParameters(TwoChannelSet());
    const auto report = BuildChannelTables();
    ASSERT_TRUE(std::holds_alternative<std::string>(report));
    const std::string& text = std::get<std::string>(report);
    // The stamp is today's: only its shape is known.
    ASSERT_GT(text.size(), 80u);
    // The size check comes first because substr throws when it starts past the end. The heading
    // fills 55 characters, the date the next 10 with its first slash at 57, and five spaces follow
    // from 65.
    EXPECT_EQ(text.substr(0, 55), "DADEVu  QNwT1  --  Information on channels  [A02]  --  ");
    EXPECT_EQ(text[57], '/');
    EXPECT_EQ(text.substr(55 + 10, 5), "     ");
    ParameterSet empty = TwoChannelSet();
    empty.lz = 0;
    SetCurrentParameters(empty);
    EXPECT_TRUE(std::holds_alternative<DialogRefusal>(BuildChannelTables()));
    // Puts default parameters back, so that a later test in the same program does not inherit the
    // set with zero channels.
    SetCurrentParameters(ParameterSet{});
}

}  // namespace
}  // namespace qnw
