// The smoothing filters and the dialog's model without a window: the grid each filter
// shows, the user matrix file, the refusals and the statements byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/text_utils.h"
#include "cubeops/smoothing_kernels.h"
#include "cubeops/smoothing_ops.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Cells are stored row by row, so row 8, column 8 is index 8 * 17 + 8 = 144, the centre. Nothing
// checks the range: row and column must stay within 0..16.
std::string At(const SmoothingCells& cells, int row, int column) {
    return cells[static_cast<std::size_t>(row * kKernelSide + column)];
}

// The mode is set first and has to survive the reset. The closing refresh fills the cells for the
// default filter, so a test that changes the state afterwards must refresh again before it reads
// them.
SmoothingDialogState Fresh(int mode) {
    SmoothingDialogState s;
    s.mode = mode;
    ResetSmoothingState(s);
    RefreshSmoothingCells(s);
    return s;
}

TEST(SmoothingKernels, GaussianAndLorentzianCellsAsShown) {
    SmoothingDialogState s = Fresh(kSmoothingSpatial);
    s.filterKind = kFilterGauss;
    s.esigma = "2.0";
    RefreshSmoothingCells(s);
    // A refresh rewrites the edit text as well as the cells: "2.0" comes back with four decimals
    // and a leading blank.
    EXPECT_EQ(s.esigma, " 2.0000");
    EXPECT_EQ(At(s.cells, 8, 8), "10.000");
    EXPECT_EQ(At(s.cells, 8, 9), "5.000");
    EXPECT_EQ(At(s.cells, 9, 9), "2.500");
    // Two rows above the centre d^2 is 4, and with FWHM 2 the weight is 10 x 2^-4 = 0.625.
    EXPECT_EQ(At(s.cells, 6, 8), "0.625");
    EXPECT_EQ(At(s.cells, 10, 10), "0.");  // distance sqrt(8): under 0.1
    EXPECT_EQ(At(s.cells, 8, 16), "0.");

    // The width is not set here, so the values below also pin the width the reset leaves, which is
    // 2.
    s.filterKind = kFilterLorentz;
    RefreshSmoothingCells(s);
    EXPECT_EQ(At(s.cells, 8, 9), "5.000");
    EXPECT_EQ(At(s.cells, 8, 0), "0.154");  // 10 / 65
    // At a corner d^2 is 64 + 64 = 128, and 10 / 129 = 0.078 falls under the 0.1 cut, while 10 /
    // 65 on the centre row stays above it.
    for (const auto& [r, c] : {std::pair{0, 0}, {0, 16}, {16, 0}, {16, 16}}) EXPECT_EQ(At(s.cells, r, c), "0.");
}

// The kernels the smoothing tasks are checked against, worked by hand: the Gaussian
// weight is 10 x 2^(-4 d^2 / FWHM^2), the Lorentzian 10 x (W/2)^2 / (d^2 + (W/2)^2), and
// a weight under 0.1 is 0.
TEST(SmoothingKernels, WeightsWorkedByHand) {
    const struct {
        const char* what;
        SpatialKernel kernel;
        // Offsets from the centre cell, dx along the columns and dy along the rows. Both signs
        // occur in the cases, so a kernel filled on one side only would fail.
        int dx, dy;
        float weight;
    } cases[] = {
        {"gauss 2, centre", GaussKernel(2.0f), 0, 0, 10.0f},
        {"gauss 2, d 1", GaussKernel(2.0f), 1, 0, 5.0f},
        {"gauss 2, d 1 along y", GaussKernel(2.0f), 0, -1, 5.0f},
        {"gauss 2, d sqrt 2", GaussKernel(2.0f), 1, 1, 2.5f},
        {"gauss 2, d 2", GaussKernel(2.0f), -2, 0, 0.625f},
        {"gauss 2, d sqrt 5", GaussKernel(2.0f), 2, -1, 0.3125f},
        {"gauss 2, d sqrt 8: 0.039 is cut", GaussKernel(2.0f), 2, 2, 0.0f},
        {"gauss 4, d 2", GaussKernel(4.0f), 0, 2, 5.0f},
        {"lorentz 2, d 1", LorentzKernel(2.0f), 1, 0, 5.0f},
        {"lorentz 2, d 3", LorentzKernel(2.0f), 0, 3, 1.0f},
        {"lorentz 2, d 8", LorentzKernel(2.0f), -8, 0, 10.0f / 65.0f},
        {"lorentz 2, a corner: 10 / 129 is cut", LorentzKernel(2.0f), 8, 8, 0.0f},
        {"lorentz 3.5, d 1", LorentzKernel(3.5f), 1, 0, 30.625f / 4.0625f},
        {"lorentz 3.5, a corner", LorentzKernel(3.5f), -8, -8, 30.625f / 131.0625f},
    };
    for (const auto& c : cases) {
        // For dx = -2, dy = 0 this reads index 8 * 17 + 8 - 2 = 142.
        const float w = c.kernel[static_cast<std::size_t>((kKernelCentre + c.dy) * kKernelSide + kKernelCentre + c.dx)];
        // The tolerance is absolute, 1e-4, scaled to the peak weight of 10 and not to the weight
        // under test.
        EXPECT_NEAR(w, c.weight, 1e-5f * 10.0f) << c.what;
    }
    // The second argument is the width: a distance of 0 would give the peak, 10. A zero width must
    // give a plain 0, although the Gaussian formula would divide by zero there.
    EXPECT_EQ(GaussWeight(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(LorentzWeight(1.0f, 0.0f), 0.0f);
}

TEST(SmoothingKernels, PredefinedKernels) {
    // Kernels are numbered from 1 and the array from 0, hence the n - 1 below.
    int sums[kPredefinedKernelCount] = {};
    for (int n = 1; n <= kPredefinedKernelCount; ++n)
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) sums[n - 1] += PredefinedKernelWeight(n, r, c);
    // Each sum is what a weighted mean divides by. The seventh kernel sums to 0, so where all its
    // weights apply there is no mean to form.
    EXPECT_EQ(std::vector<int>(sums, sums + 7), (std::vector<int>{13, 100, 16, 16, 6, 2, 0}));
    // The seventh kernel's middle row is not symmetric, so these three cells also catch a kernel
    // stored mirrored.
    EXPECT_EQ(PredefinedKernelWeight(7, 2, 1), -1);
    EXPECT_EQ(PredefinedKernelWeight(7, 2, 4), -1);  // its middle row: 0 -1 9 -1 -1
    EXPECT_EQ(PredefinedKernelWeight(7, 2, 0), 0);
    // A number past the table gives weight 0, and number 0 gives an all-zero kernel, so neither
    // reads outside the table.
    EXPECT_EQ(PredefinedKernelWeight(8, 2, 2), 0);
    EXPECT_EQ(PredefinedKernel(0), SpatialKernel{});

    // Spectral mode: "Smooth +" on the visible row, columns 6..10.
    SmoothingDialogState s = Fresh(kSmoothingSpectral);
    s.filterKind = kFilterPredefined;
    // List items count from 0 and kernels from 1: item 1 is kernel 2.
    s.otherItem = 1;
    RefreshSmoothingCells(s);
    std::vector<std::string> row;
    for (int c = 0; c < kKernelSide; ++c) row.push_back(At(s.cells, 0, c));
    // The 5 x 5 kernel sits centred on column 8 of the 17, so columns 0..5 and 11..16 keep "0.".
    std::vector<std::string> want(17, "0.");
    want[6] = "   1.", want[7] = "   5.", want[8] = "  44.", want[9] = "   5.", want[10] = "   1.";
    EXPECT_EQ(row, want);
}

TEST(SmoothingDialogModel, SquareSizesFromTheListOrTyped) {
    SmoothingDialogState s = Fresh(kSmoothingSpatial);
    // The default square is 3 wide, half-width 1: offset (-1, +1) lies inside it, and a cell two
    // rows up lies outside.
    EXPECT_EQ(At(s.cells, 7, 9), "1.");
    EXPECT_EQ(At(s.cells, 6, 8), "0.");
    s.squareItem = kSquareTypeYourself;
    // An even size drops to the odd one below: 10 gives half-width 4, a side of 2 * 4 + 1 = 9.
    // Cell (4, 12) is then a corner of the square.
    s.typedSize = "10";
    EXPECT_FALSE(RefreshSmoothingCells(s).ErrorBox());
    EXPECT_EQ(s.squareHalfWidth, 4);
    EXPECT_EQ(At(s.cells, 4, 12), "1.");

    // Not a size: the answer shows "input error", the grid and the half-width stay.
    for (const char* bad : {"abc", "", "0.5", "-7"}) {
        // Each bad text starts from a fresh copy of the accepted state, so the half-width of 4
        // checked below can only be the one kept from "10".
        SmoothingDialogState t = s;
        t.typedSize = bad;
        const SmoothingRefresh r = RefreshSmoothingCells(t);
        EXPECT_TRUE(r.typedSizeRefused) << bad;
        EXPECT_EQ(t.typedSize, "input error");
        EXPECT_EQ(t.squareHalfWidth, 4);
        EXPECT_EQ(t.cells, s.cells);
    }
    EXPECT_EQ(CellErrorLines(), (DialogRefusal{"Cell input error(s)", "Correct them please...", ""}));
    // Half-width 250 is a side of 501, far wider than the 17 x 17 grid can show.
    EXPECT_EQ(kSquareSizeItems[22].halfWidth, 250);
}

// The filter is left at its default, the square, so this also shows that a refresh checks both
// widths whichever filter is chosen.
TEST(SmoothingDialogModel, FwhmEditsFallBackToThree) {
    SmoothingDialogState s = Fresh(kSmoothingSpatial);
    for (const char* bad : {"-1", "", "x"}) {
        s.esigma = bad;
        // Assigning a char replaces the whole text with "0". It is set again on each pass because
        // the refresh reformats it.
        s.ewidth = '0';
        RefreshSmoothingCells(s);
        EXPECT_EQ(s.esigma, " 3.0000") << bad;
        EXPECT_EQ(s.ewidth, " 0.0000");  // 0 is accepted
    }
}

TEST(SmoothingDialogModel, UserCellsAreCheckedAndKeptOnTheirRow) {
    SmoothingDialogState s = Fresh(kSmoothingSpectral);
    s.filterKind = kFilterUser;
    s.cells.fill("0");
    s.cells[3] = "2.5";
    s.cells[4] = 'x';
    // Only the leading number counts: -1e1 is read as -10 and the letters after it are dropped, so
    // this cell is no error.
    s.cells[5] = " -1e1junk";
    const SmoothingRefresh r = RefreshSmoothingCells(s);
    EXPECT_EQ(r.cellErrors, 1);
    EXPECT_EQ(s.cells[3], "2.500");
    // The refused cell's text is replaced by this word, which gives no number either. The writer
    // below therefore meets it and repeats 2.5 from cell 3.
    EXPECT_EQ(s.cells[4], "erreur");
    EXPECT_EQ(s.cells[5], "-10.000");
    EXPECT_EQ(s.cells[0], "0.");
    // The writer repeats the value before a cell that gives no number.
    const std::vector<float> values = UserMatrixValuesOfCells(s.cells, kSmoothingSpectral);
    ASSERT_EQ(values.size(), 17u);
    EXPECT_EQ(values[4], 2.5f);
}

// Saves a spectral kernel, reloads it into a second state, then cuts the same text to probe the
// reader's limits. The seventh kernel is used because its asymmetry would show a reversed order.
TEST(SmoothingDialogModel, UserMatrixFileRoundTrip) {
    test::TempDir dir;
    SmoothingDialogState s = Fresh(kSmoothingSpectral);
    s.filterKind = kFilterPredefined;
    s.otherItem = 6;
    RefreshSmoothingCells(s);
    ASSERT_FALSE(SaveUserMatrix(s, dir.file("k.TXT")));
    EXPECT_EQ(s.userMatrixName, dir.file("k.TXT"));
    const std::string text = test::ReadAll(dir.file("k.TXT"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "              0    ! i= 1 j= 1  ! Spectral smoothing user file\n");
    // The i in the file counts from 1, so i= 9 is column 8, the centre, with weight 9. In a
    // spectral file j stays 1.
    EXPECT_NE(text.find("\n              9    ! i= 9 j= 1 \n"), std::string::npos);

    SmoothingDialogState t = Fresh(kSmoothingSpectral);
    ASSERT_FALSE(LoadUserMatrix(t, dir.file("k.TXT")));
    EXPECT_EQ(At(t.cells, 0, 8), "9.000");
    // Offset +2 holds -1 while offset -2 holds 0, so this cell also proves the direction.
    EXPECT_EQ(At(t.cells, 8, 10), "-1.000");  // spectral: the centre row too

    // Sixteen lines are not a spectral kernel; the cells read stay.
    std::size_t at = 0;
    // Each pass steps just past the next line feed, so at ends up as the length of the first
    // sixteen lines.
    for (int i = 0; i < 16; ++i) at = text.find('\n', at) + 1;
    test::WriteAll(dir.file("short.TXT"), text.substr(0, at));
    EXPECT_EQ(LoadUserMatrix(t, dir.file("short.TXT")),
              (DialogRefusal{"Error reading the user matrix file", "", ""}));
    // A last line without its line feed still counts.
    test::WriteAll(dir.file("nolf.TXT"), text.substr(0, text.size() - 1));
    std::vector<float> values;
    EXPECT_EQ(ReadUserMatrixFile(dir.file("nolf.TXT"), 17, values), 0);

    // Spatial files hold 289 lines.
    SmoothingDialogState xy = Fresh(kSmoothingSpatial);
    ASSERT_FALSE(SaveUserMatrix(xy, dir.file("xy.TXT")));
    const std::string spatial = test::ReadAll(dir.file("xy.TXT"));
    EXPECT_EQ(std::count(spatial.begin(), spatial.end(), '\n'), 289);
    EXPECT_NE(spatial.find("! i= 1 j= 1  ! Spatial smoothing user file\n"), std::string::npos);
    // Indexes are padded to two characters, and the title stands on the first line only.
    EXPECT_NE(spatial.find("! i=17 j=17 \n"), std::string::npos);
    EXPECT_EQ(SaveUserMatrix(xy, dir.file("no/dir/x.TXT")),
              (DialogRefusal{"Error writing the user matrix file", "", ""}));
}

// A user matrix line is read whole, however long: its number by its value whatever the
// number of its digits or the blanks before it. A null in any spelling (nan, an infinity,
// one beyond the float range) is the one null, a weight that weighs nothing; hexadecimal
// reads as the number before its letters.
TEST(SmoothingDialogModel, UserMatrixLinesOfAnyLength) {
    struct Case {
        std::string line;
        // An empty value means the line must be refused. An expected 0 is still a value, so the
        // test below on c.value checks presence and not the number.
        std::optional<float> value;
    };
    // Two limits matter here: -3.3E+38 fits a float and still reads as the null, while a number
    // too small for a float becomes 0 and is no error.
    const Case cases[] = {
        {"2.5    ! i= 1 j= 1", 2.5f},
        {std::string(10000, ' ') + "2.5", 2.5f},
        {std::string(1000, '0') + "2.5", 2.5f},
        {"0." + std::string(1000, '0') + "1", 0.0f},
        {"25e-1 " + std::string(10000, 'x'), 2.5f},
        {"nan", kNullValue},
        {"inf", kNullValue},
        {"-3.3E+38", kNullValue},
        {"0x10", 0.0f},  // the number 0, then a word
        {"1e39", kNullValue},
        {"words", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 30));
        std::string text;
        // The line under test is the ninth of 17, between valid ones, so a line split or merged by
        // its length would shift the values or change their count.
        for (int i = 0; i < 17; ++i) text += (i == 8 ? c.line : std::string("1")) + "\n";
        std::vector<float> values;
        const int result = ParseUserMatrix(text, 17, values);
        if (c.value) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(values[8], *c.value);
        } else {
            // The result is nonzero, and the eight values read before the bad line stay in the
            // vector.
            EXPECT_EQ(result, 1);
            EXPECT_EQ(values.size(), 8u);
        }
    }
}

// One state is mended step by step, so each refusal appears only once the ones before it are
// cured: missing names, then blanks in names, then the user matrix file.
TEST(SmoothingDialogModel, RefusalsInTheirOrder) {
    SmoothingDialogState s = Fresh(kSmoothingSpatial);
    auto refusal = [](const SmoothingDialogState& st) { return test::RefusalOf(ExecuteSmoothing(st)); };
    EXPECT_EQ(refusal(s).line1, "Input or output data file is not known");
    s.inputName = "/obs/a b.QN2";
    s.outputName = "/obs/o.QN2";
    EXPECT_EQ(refusal(s), (DialogRefusal{"SPACES are not allowed in file or directory names !",
                                         "/obs/a b.QN2", ""}));
    s.inputName = "/obs/a.QN2";
    // The matrix file name matters only for the user filter: with the square still chosen the
    // state is accepted.
    EXPECT_EQ(refusal(s).line1, "(accepted)");
    s.filterKind = kFilterUser;
    s.userMatrixName.clear();
    EXPECT_EQ(refusal(s), (DialogRefusal{"User matrix file is not known", "", ""}));
    s.userMatrixName = "/obs/my kernel.TXT";
    EXPECT_EQ(refusal(s).line2, "/obs/my kernel.TXT");

    EXPECT_FALSE(CheckSmoothingOutput("/obs/o.QN3"));
    EXPECT_FALSE(CheckSmoothingOutput("/obs/o.QN2"));
    // The path is 97 characters, so the refusal shows it abbreviated to 80. The lower-case
    // extension is what gets it refused: the check is case-sensitive.
    const std::string longName = "/" + std::string(90, 'd') + "/o.qn3";
    EXPECT_EQ(CheckSmoothingOutput(longName),
              (DialogRefusal{"The data output file must have .QN2 or .QN3 extension",
                             AbbreviateText(longName, 80), ""}));
}

TEST(SmoothingDialogModel, StatementsByteForByte) {
    SmoothingDialogState s = Fresh(kSmoothingSpatial);
    s.inputName = "/obs/a.QN3";
    s.outputName = "/obs/b.QN3";
    // The state is taken by copy, so the refresh cannot rewrite the edits in s, and each step
    // below changes only the fields it names. A refusal would make std::get throw and fail the
    // test.
    auto statement = [](SmoothingDialogState st, const std::string& maskKeys = "") {
        RefreshSmoothingCells(st);
        SmoothingValues v = std::get<SmoothingValues>(ExecuteSmoothing(st));
        v.maskKeys = maskKeys;
        return BuildSmoothingMacro(v);
    };
    EXPECT_EQ(statement(s), "SMOOTHXY fin=/obs/a.QN3 fout=/obs/b.QN3 square=3 ;");
    s.squareItem = 22;
    EXPECT_EQ(statement(s), "SMOOTHXY fin=/obs/a.QN3 fout=/obs/b.QN3 square=501 ;");
    s.squareItem = kSquareTypeYourself;
    s.typedSize = "10";
    EXPECT_EQ(statement(s), "SMOOTHXY fin=/obs/a.QN3 fout=/obs/b.QN3 square=9 ;");
    s.filterKind = kFilterGauss;
    EXPECT_EQ(statement(s), "SMOOTHXY fin=/obs/a.QN3 fout=/obs/b.QN3 gauss=2 ;");
    // The refresh inside the helper turns -1 into the fallback width, so the statement carries 3
    // and not the typed text.
    s.esigma = "-1";
    EXPECT_EQ(statement(s), "SMOOTHXY fin=/obs/a.QN3 fout=/obs/b.QN3 gauss=3 ;");
    s.filterKind = kFilterLorentz;
    s.ewidth = "1.25";
    // The mask keys bring their own leading blank and go in as they are, between the kernel key
    // and the closing semicolon.
    EXPECT_EQ(statement(s, " maski_x1=3"),
              "SMOOTHXY fin=/obs/a.QN3 fout=/obs/b.QN3 lorentz=1.25 maski_x1=3 ;");
    s.mode = kSmoothingSpectral;
    s.filterKind = kFilterPredefined;
    // Item 6 is written as other=7, since the statement counts kernels from 1.
    s.otherItem = 6;
    EXPECT_EQ(statement(s), "SMOOTHZ fin=/obs/a.QN3 fout=/obs/b.QN3 other=7 ;");
    s.filterKind = kFilterUser;
    s.userMatrixName = "/obs/k.TXT";
    // The cells do not reach the statement: for a user kernel it names only the file, which the
    // task reads itself.
    s.cells.fill("1");
    EXPECT_EQ(statement(s), "SMOOTHZ fin=/obs/a.QN3 fout=/obs/b.QN3 user=/obs/k.TXT ;");
}

}  // namespace
}  // namespace qnw
