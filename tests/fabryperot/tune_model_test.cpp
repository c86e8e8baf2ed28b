// The H04 dialog model without windows: the sequence derived from a first file, the
// files left out, the reads and checks of Execute in their order, the statement.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fabryperot/tune_ops.h"
#include "tests/support/dialog_outcome.h"

namespace qnw {
namespace {

using test::RefusalOf;

// A directory holding these files.
auto Holding(std::set<std::string> files) {
    return [files = std::move(files)](const std::string& path) { return files.count(path) > 0; };
}

TEST(TuneModel, FirstFileFillsInTheSequenceBesideIt) {
    TuneFields f;
    f.shown[7] = "left from before";
    f.names[7] = "/old/X.QNA";
    ChooseTuneFile(f, 0, "/obs/PREF0101.QNA",
                   Holding({"/obs/PREF0102.QNA", "/obs/PREF0105.QNA", "/obs/PREF0205.QNA"}));
    EXPECT_EQ(f.names[0], "/obs/PREF0101.QNA");
    EXPECT_EQ(f.shown[0], "/obs/PREF0101.QNA");
    EXPECT_EQ(f.names[1], "/obs/PREF0102.QNA");
    EXPECT_EQ(f.shown[1], "/obs/PREF0102.QNA");
    EXPECT_EQ(f.names[4], "/obs/PREF0105.QNA");
    for (int k : {2, 3, 5, 6, 7, 8, 14}) EXPECT_EQ(f.shown[std::size_t(k)], "") << k;
    // An emptied edit keeps its stored name, which the statement no longer carries.
    EXPECT_EQ(f.names[7], "/old/X.QNA");
    f.editH = {"1", "2", "1", "2"};
    const TuneValues v = std::get<TuneValues>(ExecuteTune(f, 4, 4));
    EXPECT_EQ(v.files[1], "/obs/PREF0102.QNA");
    EXPECT_EQ(v.files[7], "");

    // Four-character extensions: a 13-character name.
    TuneFields fits;
    ChooseTuneFile(fits, 0, "/d/SCAN0101.FITS", Holding({"/d/SCAN0115.FITS"}));
    EXPECT_EQ(fits.names[14], "/d/SCAN0115.FITS");
    // A bare name stays in the current directory.
    TuneFields bare;
    ChooseTuneFile(bare, 0, "ABCD0101.QN2", Holding({"ABCD0103.QN2"}));
    EXPECT_EQ(bare.names[2], "ABCD0103.QN2");
}

TEST(TuneModel, OtherFirstNamesDeriveNothing) {
    const auto everything = [](const std::string&) { return true; };
    for (const char* first : {"/obs/PREF0201.QNA", "/obs/PREF0102.QNA", "/obs/SCAN1.QNA",
                              "/obs/PREFIX0101.QNA", "/obs/PREF01010.FIT", "/obs/PRE.Q",
                              "/obs/PREFxx01.QNA"}) {
        TuneFields f;
        f.shown[1] = "kept";
        ChooseTuneFile(f, 0, first, everything);
        EXPECT_EQ(f.shown[1], "kept") << first;
        EXPECT_EQ(f.names[0], first);
    }
    // Only the first file's button derives.
    TuneFields f;
    ChooseTuneFile(f, 3, "/obs/PREF0101.QNA", everything);
    EXPECT_EQ(f.shown[4], "");
    EXPECT_EQ(f.names[3], "/obs/PREF0101.QNA");
}

TEST(TuneModel, ChosenNamesAreShownShortened) {
    TuneFields f;
    const std::string longName = "/" + std::string(80, 'd') + "/PREF0101.QNA";
    ChooseTuneFile(f, 0, longName, [](const std::string&) { return false; });
    EXPECT_EQ(f.shown[0].size(), 70u);
    EXPECT_EQ(f.shown[0].substr(0, 3), "...");
    EXPECT_EQ(f.names[0], longName);
}

TEST(TuneModel, ExecuteReadsTheChosenModeAndChecksInOrder) {
    const std::string sl = "Invalid \"Starting line\" value", el = "Invalid \"Ending line\" value",
                      sc = "Invalid \"Starting column\" value",
                      ec = "Invalid \"Ending column\" value";
    struct Case {
        int mode;
        std::array<std::string, 4> edits;
        std::string refusal;
    };
    // A 20 x 10 image.
    const Case cases[] = {
        {0, {"x", "y", "1", "1"}, sl},   // the first edit that does not read
        {0, {"1", "", "z", "1"}, el},
        {0, {"1", "2", "", "1"}, sc},
        {0, {"1", "2", "3", "-"}, ec},
        {1, {"", "1", "1", "1"}, sc},    // Column
        {1, {"1", "1", "q", "1"}, sl},   // Starting line
        {2, {"1", "1", "1", ""}, el},    // Y2
        {2, {"1", "", "1", "1"}, sl},    // Y1
        {0, {"0", "5", "1", "1"}, sl},   // then the ranges: line1, line2, col1, col2
        {0, {"11", "5", "1", "1"}, sl},
        {0, {"1", "11", "21", "1"}, el},
        {0, {"1", "5", "21", "1"}, sc},
        {0, {"1", "5", "1", "21"}, ec},
        {0, {"10", "5", "3", "2"}, el},  // then the order of lines, of columns
        {0, {"5", "10", "3", "2"}, ec},
        {1, {"3", "2", "5", "10"}, ec},
        {2, {"1", "1", "2", "1"}, "The box is too small"},  // two pixels
        {0, {"1", "1", "1", "1"}, "(accepted)"},             // a one-pixel cut is measured
        {2, {"1", "1", "3", "1"}, "(accepted)"},
        {0, {" 7 ", "+8", "20", "20"}, "(accepted)"},
        {0, {" 7abc", "+8", "20", "20"}, "Invalid \"Starting line\" value"},  // read whole
    };
    for (const Case& c : cases) {
        TuneFields f;
        f.mode = c.mode;
        // The other modes' edits hold nonsense that must not be read.
        f.editH = f.editV = f.editB = {"?", "?", "?", "?"};
        (c.mode == 0 ? f.editH : c.mode == 1 ? f.editV : f.editB) = c.edits;
        EXPECT_EQ(RefusalOf(ExecuteTune(f, 20, 10)).line1, c.refusal)
            << c.mode << " " << c.edits[0] << "," << c.edits[1] << "," << c.edits[2] << ","
            << c.edits[3];
    }
    TuneFields f;
    f.editH = {"10", "5", "1", "1"};
    EXPECT_EQ(RefusalOf(ExecuteTune(f, 20, 10)), (DialogRefusal{el, "", ""}));
}

TEST(TuneModel, StatementCarriesTheBoundsOfEachModeAndNoneForEmptyEdits) {
    TuneFields f;
    f.format = 4;
    f.names[0] = f.shown[0] = "/obs/a.FITS";
    f.names[2] = "/obs/c.FITS";
    f.shown[2] = "(null)";  // reads as empty
    f.names[14] = "/obs/o.FITS";
    f.shown[14] = "...bs/o.FITS";  // a shortened edit still sends the stored name
    f.names[5] = "/obs/f.FITS";  // chosen, then suppressed
    f.shown[5] = "/obs/f.FITS";
    SuppressTuneFile(f, 5);
    f.editH = {"3", "4", "5", "6"};
    f.editV = {"5", "6", "3", "4"};
    f.editB = {"5", "3", "6", "4"};
    std::string files = " f1=/obs/a.FITS";
    for (int k = 2; k <= 14; ++k) files += " f" + std::to_string(k) + "=NONE";
    files += " f15=/obs/o.FITS ;";
    for (int mode = 0; mode < 3; ++mode) {
        f.mode = mode;
        const auto outcome = ExecuteTune(f, 10, 10);
        ASSERT_TRUE(std::holds_alternative<TuneValues>(outcome)) << mode;
        EXPECT_EQ(BuildTuneInstrMacro(std::get<TuneValues>(outcome)),
                  "TUNE_INSTR format=4 mode=" + std::to_string(mode) +
                      " line1=3 line2=4 col1=5 col2=6" + files);
    }
    // The fields of a new dialog send NONE for every file.
    TuneFields fresh;
    fresh.editH = {"1", "1", "1", "1"};
    const std::string statement = BuildTuneInstrMacro(std::get<TuneValues>(ExecuteTune(fresh, 5, 5)));
    EXPECT_NE(statement.find(" f1=NONE f2=NONE"), std::string::npos) << statement;
    EXPECT_NE(statement.find(" f15=NONE ;"), std::string::npos) << statement;
}

TEST(TuneModel, FormatChoosesTheOpenDialog) {
    EXPECT_EQ(TuneFileKindOf(0), TuneFileKind::kQna);
    EXPECT_EQ(TuneFileKindOf(1), TuneFileKind::kQna);
    EXPECT_EQ(TuneFileKindOf(2), TuneFileKind::kQna);
    EXPECT_EQ(TuneFileKindOf(3), TuneFileKind::kData2D);
    EXPECT_EQ(TuneFileKindOf(4), TuneFileKind::kFits);
}

}  // namespace
}  // namespace qnw
