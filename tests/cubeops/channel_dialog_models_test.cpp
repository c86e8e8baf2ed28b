// The B01-B04 dialog models without windows: every refusal, in its order, and the
// statements they compose.
#include <gtest/gtest.h>

#include <variant>

#include "cubeops/channel_ops.h"
#include "tests/support/dialog_outcome.h"

namespace qnw {
namespace {

using test::RefusalOf;

// Each row fails at one rule or breaks two at once, and the refusal that comes back shows which
// check runs first: missing names, then forbidden characters, then the first channel, then the
// last.
TEST(ChannelDialogModels, RefusalsComeInTheirOrder) {
    const std::string in = "/obs/in.QN3", out = "/obs/out.QN2";
    struct Case {
        SumFields sum;
        // Compared whole, so a row also pins the second line, which holds the offending path for a
        // bad name and stays empty for a missing name or a bad channel.
        DialogRefusal refusal;
    };
    // Where both names are bad, the input is the one reported; with "x" and "0" both channels are
    // bad, and the first is reported. A comma is refused with the same text as a space, and
    // 99999999999, too large for a 32-bit int, is refused rather than wrapped into range.
    const Case sums[] = {
        {{"", out, "1", "24"}, {"Input or output data file is not known", "", ""}},
        {{in, "", "1", "24"}, {"Input or output data file is not known", "", ""}},
        {{"/obs/my in.QN3", "/obs/o ut.QN2", "1", "24"},
         {"SPACES are not allowed in file or directory names !", "/obs/my in.QN3", ""}},
        {{in, "/obs/o,ut.QN2", "1", "24"},
         {"SPACES are not allowed in file or directory names !", "/obs/o,ut.QN2", ""}},
        {{in, out, "0", "24"}, {"Invalid first channel", "", ""}},
        {{in, out, "x", "0"}, {"Invalid first channel", "", ""}},
        {{in, out, "25", "24"}, {"Invalid first channel", "", ""}},
        {{in, out, "99999999999", "24"}, {"Invalid first channel", "", ""}},
        {{in, out, "1", "25"}, {"Invalid last channel", "", ""}},
        {{in, out, "1", ""}, {"Invalid last channel", "", ""}},
    };
    // 24 is the cube's channel count, so 25 is the first number above the range.
    for (const Case& c : sums) EXPECT_EQ(RefusalOf(ExecuteSum(c.sum, 24)), c.refusal) << c.sum.editFirst;

    EXPECT_EQ(RefusalOf(ExecuteExtract({in, "", "3"}, 24)).line1, "Input or output data file is not known");
    EXPECT_EQ(RefusalOf(ExecuteInsert({"/a b.QN2", out, "3"}, 24)).line2, "/a b.QN2");
    // Both ends of 1..24 are stepped over by one, and an empty or non-numeric field gets the same
    // refusal as a number out of range.
    for (const char* bad : {"0", "25", "-3", "", "abc"}) {
        EXPECT_EQ(RefusalOf(ExecuteExtract({in, out, bad}, 24)),
                  (DialogRefusal{"Invalid channel number", "", ""}))
            << bad;
        EXPECT_EQ(RefusalOf(ExecuteInsert({in, out, bad}, 24)).line1, "Invalid channel number");
    }
    // MINMAX writes no data file, so its message names the input alone.
    EXPECT_EQ(RefusalOf(ExecuteMinMax({""})), (DialogRefusal{"Input data file is not known", "", ""}));
    EXPECT_EQ(RefusalOf(ExecuteMinMax({"/x y.QN2"})).line1,
              "SPACES are not allowed in file or directory names !");
}

TEST(ChannelDialogModels, OutputExtensionIsComparedWithoutCase) {
    // A false result means the name is accepted; otherwise the result holds the refusal to show.
    EXPECT_FALSE(CheckOutputExtension("/obs/sum.qn2", kSumOutputExtension));
    EXPECT_FALSE(CheckOutputExtension("/obs/cube.Qn3", kInsertOutputExtension));
    EXPECT_EQ(CheckOutputExtension("/obs/sum.QN3", kExtractOutputExtension),
              (DialogRefusal{"The data output file must have .QN2 extension", "/obs/sum.QN3", ""}));
    // The path has 1 + 80 + 9 = 90 characters. The refusal drops the first 23 and puts "..."
    // before the last 67, giving 70 characters that still end in the file name.
    const std::string longName = "/" + std::string(80, 'd') + "/cube.QN2";
    EXPECT_EQ(CheckOutputExtension(longName, kInsertOutputExtension),
              (DialogRefusal{"The data output file must have .QN3 extension",
                             "..." + longName.substr(longName.size() - 67), ""}));
    // A name with no extension at all is refused too, not completed.
    EXPECT_TRUE(CheckOutputExtension("/obs/noext", "QN2"));
}

TEST(ChannelDialogModels, StatementsLeaveOutDefaultsAndCarryTheMaskKeys) {
    // std::get throws if the model refused the fields, so each of these lines also checks that
    // they are accepted. 1 and 24 are the ends of the cube, hence neither key is written.
    auto sum = std::get<SumValues>(ExecuteSum({"A", "B", "1", "24"}, 24));
    EXPECT_EQ(BuildSum3D2DMacro(sum), "SUM3D2D fin=A fout=B ;");
    // A first channel above the last is no error: it asks for a wrapping range. The blank before
    // 16 is skipped and does not reach the statement.
    sum = std::get<SumValues>(ExecuteSum({"A", "B", " 16", "4"}, 24));
    EXPECT_EQ(BuildSum3D2DMacro(sum), "SUM3D2D fin=A fout=B first=16 last=4 ;");
    sum = std::get<SumValues>(ExecuteSum({"A", "B", "1", "23"}, 24));
    EXPECT_EQ(BuildSum3D2DMacro(sum), "SUM3D2D fin=A fout=B last=23 ;");
    // The trailing blank does not hide that 24 is the default, so last= is still left out.
    sum = std::get<SumValues>(ExecuteSum({"A", "B", "3", "24 "}, 24));
    EXPECT_EQ(BuildSum3D2DMacro(sum), "SUM3D2D fin=A fout=B first=3 ;");
    // A field reads whole, as the statement's value would: trailing letters refuse it.
    EXPECT_EQ(RefusalOf(ExecuteSum({"A", "B", "3abc", "24"}, 24)).line1, "Invalid first channel");
    EXPECT_EQ(RefusalOf(ExecuteSum({"A", "B", "3", "24x"}, 24)).line1, "Invalid last channel");

    // The channel has no default to leave out: chnl is written even when it is the cube's last, as
    // in the insert below.
    auto channel = std::get<ChannelValues>(ExecuteExtract({"/d/c.QN3", "/d/i.QN2", "7"}, 24));
    EXPECT_EQ(BuildExtract3D2DMacro(channel), "EXTRACT3D2D fin=/d/c.QN3 fout=/d/i.QN2 chnl=7 ;");
    // The keys are appended as they stand, so their leading blank is what separates them from
    // chnl=7.
    channel.maskKeys = " maskc_k1=2 maskc_k2=5";
    EXPECT_EQ(BuildExtract3D2DMacro(channel),
              "EXTRACT3D2D fin=/d/c.QN3 fout=/d/i.QN2 chnl=7 maskc_k1=2 maskc_k2=5 ;");
    channel = std::get<ChannelValues>(ExecuteInsert({"I", "C", "24"}, 24));
    EXPECT_EQ(BuildInsert2D3DMacro(channel), "INSERT2D3D fin=I fout=C chnl=24 ;");
    auto minmax = std::get<MinMaxValues>(ExecuteMinMax({"F"}));
    EXPECT_EQ(BuildMinMaxMacro(minmax), "MINMAX fin=F ;");
    minmax.maskKeys = " maskv_v1=-3.2E+38";
    EXPECT_EQ(BuildMinMaxMacro(minmax), "MINMAX fin=F maskv_v1=-3.2E+38 ;");
}

TEST(ChannelDialogModels, SumKeepsChannelsOfAWrappingRange) {
    std::string kept;
    // With first 16 above last 4, channels 1-4 and 16-24 are kept and 5-15 dropped: 4 ones, 11
    // zeros, 9 ones.
    for (int k = 1; k <= 24; ++k) kept += SumKeepsChannel(16, 4, k) ? '1' : '0';
    EXPECT_EQ(kept, "111100000000000111111111");
    // Equal bounds are a range of one channel, not a wrap around the whole cube.
    EXPECT_TRUE(SumKeepsChannel(3, 3, 3));
    EXPECT_FALSE(SumKeepsChannel(3, 3, 4));
}

}  // namespace
}  // namespace qnw
