// The convolution dialog's model (captions, refusals, statements, the filter's profile)
// and the profile tester's computation on generated cubes.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_table.h"
#include "cubeops/convolution_ops.h"
#include "cubeops/fft_kit.h"
#include "cubeops/profile_test_ops.h"
#include "nucleus/task_table.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::RefusalOf;

// Checks the dialog's rules without a window, then runs the profile tester on small cubes written
// to a temporary folder. A state starts from Named, a case changes it, and ExecuteConvolution
// turns it into a refusal or into values from which the macro text is built; CheckTestComputation
// judges the same kind of state for a test run. RefreshSmoothingCells follows a choice of fixed
// filter, so that the cells agree with it before a statement or profile is made. For the tester,
// the cube has to be on disk before RunProfileTest, which returns curves or a refusal and must
// leave no file open.
ConvolutionDialogState Named(int mode, const char* in = "/d/a.QN3", const char* out = "/d/b.QN3") {
    ConvolutionDialogState s;
    s.kernel.mode = mode;
    s.kernel.inputName = in;
    s.kernel.outputName = out;
    RefreshSmoothingCells(s.kernel);
    return s;
}

// A refusal comes back as text too, so a case that is refused by mistake fails with the refusal's
// first line in the message instead of an exception from std::get.
std::string Statement(const ConvolutionDialogState& s) {
    const DialogOutcome<ConvolutionValues> outcome = ExecuteConvolution(s);
    if (const auto* r = std::get_if<DialogRefusal>(&outcome)) return "refused: " + r->line1;
    return BuildDeconvolutionMacro(std::get<ConvolutionValues>(outcome));
}

TEST(ConvolutionDialogModel, Statements) {
    struct Case {
        const char* what;
        int mode;
        std::function<void(ConvolutionDialogState&)> set;
        const char* statement;
    };
    // The first case sets nothing but the reference name, so its text also pins the defaults:
    // deconvolution, a reference read from a file (mode=1) and centred profiles (center=0).
    const Case cases[] = {
        {"B18 defaults with a reference", kConvolutionSpectral,
         [](ConvolutionDialogState& s) { s.referenceName = "/d/ref.QN3"; },
         "DECONVOLZ fin=/d/a.QN3 fout=/d/b.QN3 mode=1 fref=/d/ref.QN3 center=0 ;"},
        {"not centred", kConvolutionSpectral,
         [](ConvolutionDialogState& s) {
             s.referenceName = "/d/ref.QN3";
             // The key counts the other way round from its name: center=1 means that the profiles
             // are not centred.
             s.noCenter = true;
             s.deconvolution = false;
         },
         "CONVOLZ fin=/d/a.QN3 fout=/d/b.QN3 mode=1 fref=/d/ref.QN3 center=1 ;"},
        {"uniform Gaussian 2, convolution", kConvolutionSpectral,
         [](ConvolutionDialogState& s) {
             // Without a reference file the statement changes to mode=0 and carries the filter's
             // own key in place of fref and center.
             s.referenceFromFile = false;
             s.deconvolution = false;
             s.kernel.filterKind = kFilterGauss;
             s.kernel.esigma = '2';
             RefreshSmoothingCells(s.kernel);
         },
         "CONVOLZ fin=/d/a.QN3 fout=/d/b.QN3 mode=0 gauss=2 ;"},
        {"B19 ignores the reference choice", kConvolutionSpatial,
         [](ConvolutionDialogState& s) { s.kernel.squareItem = 1; RefreshSmoothingCells(s.kernel); },
         "DECONVOLXY fin=/d/a.QN3 fout=/d/b.QN3 mode=0 square=5 ;"},
        {"B19 Lorentzian convolution", kConvolutionSpatial,
         [](ConvolutionDialogState& s) {
             s.deconvolution = false;
             s.kernel.filterKind = kFilterLorentz;
             s.kernel.ewidth = "1.5";
             RefreshSmoothingCells(s.kernel);
         },
         "CONVOLXY fin=/d/a.QN3 fout=/d/b.QN3 mode=0 lorentz=1.5 ;"},
        {"predefined kernel", kConvolutionSpectral,
         [](ConvolutionDialogState& s) {
             s.referenceFromFile = false;
             s.kernel.filterKind = kFilterPredefined;
             // The item counts from 0 and the key from 1, so item 3 is written as other=4.
             s.kernel.otherItem = 3;
             RefreshSmoothingCells(s.kernel);
         },
         "DECONVOLZ fin=/d/a.QN3 fout=/d/b.QN3 mode=0 other=4 ;"},
        {"user kernel saved", kConvolutionSpectral,
         [](ConvolutionDialogState& s) {
             s.referenceFromFile = false;
             s.kernel.filterKind = kFilterUser;
             // The statement carries just the path of the user matrix, not its values; the test
             // writes no file there.
             s.kernel.userMatrixName = "/d/user.txt";
         },
         "DECONVOLZ fin=/d/a.QN3 fout=/d/b.QN3 mode=0 user=/d/user.txt ;"},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps one case's filter or operation from leaking into the
        // next.
        ConvolutionDialogState s = Named(c.mode);
        c.set(s);
        EXPECT_EQ(Statement(s), c.statement) << c.what;
    }
}

TEST(ConvolutionDialogModel, RefusalsInTheirOrder) {
    // Two refusals are expected per state because the two checks ask for different things: a
    // missing output name or an unsaved user matrix stops the execution but not the test run.
    struct Case {
        std::function<void(ConvolutionDialogState&)> set;
        DialogRefusal execute, test;
    };
    // Has the same text that RefusalOf gives for an accepted outcome, so acceptance and refusal
    // can be compared in one way for both checks.
    const DialogRefusal accepted{"(accepted)", "", ""};
    // The order shows where two things are missing at once. With no input name the reference is
    // missing as well, yet the input is reported; with no output name the test run passes over it
    // and stops at the reference.
    const Case cases[] = {
        {[](ConvolutionDialogState& s) { s.kernel.outputName.clear(); },
         {kNamesNotKnown, "", ""}, DialogRefusal{"(missing reference)", "", ""}},
        {[](ConvolutionDialogState& s) { s.kernel.inputName.clear(); },
         {kNamesNotKnown, "", ""}, {"Inputdata file is not known", "", ""}},
        {[](ConvolutionDialogState&) {},
         {"Input 3D reference profile data file is not known", "", ""},
         {"Input 3D reference profile data file is not known", "", ""}},
        {[](ConvolutionDialogState& s) { s.referenceName = "/d/my ref.QN3"; },
         {"SPACES are not allowed in file or directory names !", "/d/my ref.QN3", ""},
         {"SPACES are not allowed in file or directory names !", "/d/my ref.QN3", ""}},
        {[](ConvolutionDialogState& s) {
             s.referenceFromFile = false;
             // The filter is chosen but userMatrixName stays empty. A statement needs that file,
             // while the test run accepts the state without it.
             s.kernel.filterKind = kFilterUser;  // never saved
         },
         {"User matrix file is not known", "", ""}, accepted},
        {[](ConvolutionDialogState& s) { s.kernel.mode = kConvolutionSpatial; }, accepted, accepted},
    };
    for (const Case& c : cases) {
        // This start has both file names but no reference name, so it is refused when left
        // untouched. The last case switches to the spatial mode, where no reference is asked for,
        // and both checks accept it.
        ConvolutionDialogState s = Named(kConvolutionSpectral);
        c.set(s);
        EXPECT_EQ(RefusalOf(ExecuteConvolution(s)), c.execute) << c.execute.line1;
        const MaybeRefusal test = CheckTestComputation(s);
        // The text in brackets is a marker in the table, not a message: for that case the first
        // line is compared with kReferenceNotKnown instead.
        if (c.test.line1 != "(missing reference)")
            EXPECT_EQ(test.value_or(accepted), c.test) << c.test.line1;
        else
            EXPECT_EQ(test.value_or(accepted).line1, kReferenceNotKnown);
    }
}

TEST(ConvolutionDialogModel, CaptionsFollowTheModeAndTheOperation) {
    ConvolutionDialogState s = Named(kConvolutionSpectral);
    ConvolutionCaptions c = CaptionsOf(s);
    EXPECT_EQ(c.caption, "B18 QNw spectral convolution/deconvolution");
    EXPECT_EQ(c.title, "3D spectral deconvolution");
    EXPECT_EQ(c.userRadio, "User deconvol.");
    EXPECT_EQ(c.predefinedRadio, "Deconvol. 5 pix");
    EXPECT_EQ(c.sourceLabel, "Deconvolution mode");
    EXPECT_EQ(c.fileBox, "Deconvolution file");
    // Operation and mode change together here. The captions are a value computed from the state,
    // so CaptionsOf has to be called again to see the change.
    s.deconvolution = false;
    s.kernel.mode = kConvolutionSpatial;
    c = CaptionsOf(s);
    EXPECT_EQ(c.caption, "B19 QNw spatial convolution/deconvolution");
    EXPECT_EQ(c.code, "B19");
    EXPECT_EQ(c.title, "2D or 3D spatial convolution");
    EXPECT_EQ(c.inputLabel, "Input 2D or 3D file");
    EXPECT_EQ(c.userRadio, "User convolution");
    EXPECT_EQ(c.predefinedRadio, "Convolution 5 pix");
    EXPECT_EQ(c.sourceLabel, "Convolution mode");
    // The note names the operation in two phrases, and both have to follow the change to
    // convolution.
    EXPECT_NE(c.userNote.find("User convolution"), std::string::npos);
    EXPECT_NE(c.userNote.find("defined convolution"), std::string::npos);
    // The reset keeps the source and the operation.
    s.referenceFromFile = false;
    // A reference name is put in first so that its clearing can be seen; the input name is still
    // the one from Named.
    s.referenceName = "/d/r.QN3";
    ResetConvolutionState(s);
    EXPECT_FALSE(s.deconvolution);
    EXPECT_FALSE(s.referenceFromFile);
    EXPECT_TRUE(s.referenceName.empty());
    EXPECT_TRUE(s.kernel.inputName.empty());
}

TEST(ConvolutionDialogModel, UserMatrixFileCarriesThisDialogsTitle) {
    test::TempDir dir;
    ConvolutionDialogState s = Named(kConvolutionSpectral);
    s.kernel.filterKind = kFilterUser;
    // Both modes write to the same path, so the second save also has to replace the first file
    // completely.
    for (int mode : {kConvolutionSpectral, kConvolutionSpatial}) {
        s.kernel.mode = mode;
        const std::string path = dir.file("user.txt");
        // An empty result means success: the call returns something that tests true when the save
        // is refused.
        ASSERT_FALSE(SaveUserMatrix(s.kernel, path, ConvolutionUserFileTitle(mode)));
        const std::string text = test::ReadAll(path);
        const std::string first = text.substr(0, text.find('\n'));
        // The title is compared with the end of the first line, because a matrix value stands in
        // front of it on that line.
        EXPECT_EQ(first.substr(first.size() - std::string(ConvolutionUserFileTitle(mode)).size()),
                  ConvolutionUserFileTitle(mode));
        std::vector<float> values;
        // Zero means that the file was read. The number of values asked for depends on the mode,
        // so it must be the mode the file was saved in.
        EXPECT_EQ(ReadUserMatrixFile(path, UserMatrixValueCount(mode), values), 0);
    }
    // Lines far longer than a value and its comment are read through the bounded reader.
    std::string text;
    // Each line starts with its own number, counted from 1, so cell i must end up holding i + 1:
    // cell 0 shows 1.000 and cell 16 shows 17.000, rewritten with three decimals.
    for (int i = 1; i <= kKernelSide; ++i) text += std::to_string(i) + "    ! " + std::string(500, 'x') + "\n";
    test::WriteAll(dir.file("long.txt"), text);
    // The loop above ended in the spatial mode. The long file holds a single row of values, so the
    // spectral mode has to be set again before loading.
    s.kernel.mode = kConvolutionSpectral;
    ASSERT_FALSE(LoadUserMatrix(s.kernel, dir.file("long.txt")));
    EXPECT_EQ(s.kernel.cells[0], "1.000");
    EXPECT_EQ(s.kernel.cells[16], "17.000");
    EXPECT_STREQ(ConvolutionUserFileTitle(kConvolutionSpectral), " ! Spectral deconvolution user file");
    EXPECT_STREQ(ConvolutionUserFileTitle(kConvolutionSpatial), " ! Spatial deconvolution user file");
}

TEST(ConvolutionDialogModel, EveryFilterMakesAProfileOnTheMiddleChannel) {
    SmoothingDialogState k;
    k.mode = kSmoothingSpectral;
    struct Case {
        int kind, item;
        float atCentre, besideCentre;
    };
    // The box has a centre 0.001 higher than its neighbours, which gives a flat top one clear
    // maximum for PeakIndex; the tolerance of 1e-4 is fine enough to see it. For a FWHM of 2, one
    // channel from the centre is the half-height point, so Gaussian and Lorentzian both fall from
    // 10 to 5 there.
    const Case cases[] = {
        {kFilterSquare, 1, 10.001f, 10.0f},     // 5 channels
        {kFilterGauss, 0, 10.0f, 5.0f},         // FWHM "2.0"
        {kFilterLorentz, 0, 10.0f, 5.0f},
        {kFilterPredefined, 4, 10.0f, -1.0f},   // "Detail": middle row 0 -1 10 -1 0
    };
    for (const Case& c : cases) {
        k.filterKind = c.kind;
        // The list that does not belong to the filter under test goes back to item 0, so no choice
        // from an earlier case remains when the cells are refreshed.
        k.squareItem = c.kind == kFilterSquare ? c.item : 0;
        k.otherItem = c.kind == kFilterPredefined ? c.item : 0;
        RefreshSmoothingCells(k);
        // With 24 channels the middle is index 24 / 2 = 12, counted from 0.
        const std::vector<float> p = MakeInstrumentalProfile(FilterOfDialog(k), 24);
        EXPECT_NEAR(p[12], c.atCentre, 1e-4) << c.kind;
        EXPECT_NEAR(p[11], c.besideCentre, 1e-4) << c.kind;
        EXPECT_NEAR(p[13], c.besideCentre, 1e-4) << c.kind;
        EXPECT_EQ(PeakIndex(p), 12) << c.kind;
    }
    // A user row typed on the spectral grid's visible row.
    k.filterKind = kFilterUser;
    // The cells still hold the last predefined kernel, so they are cleared before the row is
    // typed.
    for (std::string& cell : k.cells) cell = '0';
    // Cell 8 is the middle of the row and lands on channel 12, so cells 7 and 9 land on 11 and 13.
    // The values 2 and 1 differ so that a mirrored row would be noticed.
    k.cells[7] = '2';
    k.cells[8] = '6';
    k.cells[9] = '1';
    const std::vector<float> user = MakeInstrumentalProfile(FilterOfDialog(k), 24);
    EXPECT_EQ(user[11], 2.0f);
    EXPECT_EQ(user[12], 6.0f);
    EXPECT_EQ(user[13], 1.0f);
    // The statement's keys: a later one replaces an earlier one.
    ProfileFilter keys;
    keys.square = 3;
    keys.gauss = 4.0f;
    const std::vector<float> g = MakeInstrumentalProfile(keys, 24);
    // Two channels from the centre is the half height of a FWHM of 4, hence 5. A box of 3 covers
    // channels 11 to 13 and would leave channel 10 outside, so this value tells the two keys
    // apart.
    EXPECT_NEAR(g[10], 5.0f, 1e-4);
}

// ---- the tester ----

class ProfileTester : public ::testing::Test {
protected:
    static constexpr int kLx = 3, kLy = 2, kLz = 24;
    // Sets names and sizes but writes no file, so each test decides which files exist. The default
    // fields choose pixel (2, 1), counted from 1, and the whole range of channels 1 to 24.
    void SetUp() override {
        set.lx = kLx;
        set.ly = kLy;
        set.lz = kLz;
        setup.inputName = dir.file("in.QN3");
        setup.referenceName = dir.file("ref.QN3");
        fields = {"2", "1", "1", "24"};
    }
    // Every spectrum: a Gaussian line of FWHM 3 on channel `centre`, pixel (2, 1) on 7.
    void WriteLines() {
        std::vector<float> values(kLx * kLy * kLz, 0.0f);
        for (int pixel = 0; pixel < kLx * kLy; ++pixel) {
            std::vector<float> line(kLz);
            MakeGaussProfile(line, pixel == 1 ? 7.0f : 15.0f, 100.0f, 3.0f);
            // A cube's values are stored spectrum by spectrum: channel k of a pixel is at pixel *
            // kLz + k, and pixel (2, 1) is index 1.
            std::copy(line.begin(), line.end(), values.begin() + pixel * kLz);
        }
        test::WriteCubeFile(setup.inputName, kLx, kLy, kLz, values);
    }
    // Goes through the tool's whole file table rather than known entries, so a file left open is
    // found wherever it was placed.
    bool AllClosed() {
        for (int n = 0; n < kFileTableEntries; ++n)
            if (KxeIsOpen(FileTableForSlot(kToolSlot), n)) return false;
        return true;
    }

    test::TempDir dir;
    ParameterSet set;
    ProfileTestSetup setup;
    ProfileTestFields fields;
};

TEST_F(ProfileTester, FieldChecksInOrder) {
    struct Case {
        ProfileTestFields fields;
        const char* line1;
    };
    // The bounds come from the 3 x 2 x 24 cube: X 0 and 4, Y 3 and channel 25 each lie one step
    // outside. Equal channels are refused like reversed ones, and the last case is the far corner
    // pixel with the shortest range allowed, two channels.
    const Case cases[] = {
        {{"0", "1", "1", "24"}, "Invalid input X field"},
        {{"4", "1", "1", "24"}, "Invalid input X field"},
        {{"x", "1", "1", "24"}, "Invalid input X field"},
        {{"1", "3", "1", "24"}, "Invalid input Y field"},
        {{"1", "1", "0", "24"}, "Invalid first graph channel field"},
        {{"1", "1", "1", "25"}, "Invalid last graph channel field"},
        {{"1", "1", "5", "5"}, "graph_channel_end must be > graph_channel_start"},
        {{"1", "1", "6", "5"}, "graph_channel_end must be > graph_channel_start"},
        {{"3", "2", "1", "2"}, "(accepted)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefusalOf(CheckProfileTestFields(c.fields, kLx, kLy, kLz)).line1, c.line1)
            << c.fields.editX << " " << c.fields.editY << " " << c.fields.editFirst << " " << c.fields.editLast;
}

TEST_F(ProfileTester, FileRefusalsCloseTheFiles) {
    // No input; an image as input; a reference that is an image; a reference missing.
    ProfileTestOutcome o = RunProfileTest(setup, fields, set);
    ASSERT_TRUE(o.refusal);
    EXPECT_EQ(*o.refusal, (DialogRefusal{"Error opening the 3D input data file", setup.inputName,
                                         "File used by another application ?"}));
    // An image under the cube's name can be opened, so the refusal now comes from the number of
    // dimensions, after the opening, and the file has to be closed on that path too.
    test::WriteImageFile(setup.inputName, kLx, kLy, std::vector<float>(kLx * kLy, 1.0f));
    o = RunProfileTest(setup, fields, set);
    ASSERT_TRUE(o.refusal);
    EXPECT_EQ(o.refusal->line1, "Error : the 3D input data file is not 3D !");
    EXPECT_TRUE(AllClosed());

    // A real cube replaces the image, so the input passes and the run gets as far as the
    // reference, which does not exist yet.
    WriteLines();
    setup.fromFile = true;
    o = RunProfileTest(setup, fields, set);
    ASSERT_TRUE(o.refusal);
    EXPECT_EQ(o.refusal->line1, "Error opening the 3D input referrence file");
    EXPECT_EQ(o.refusal->line3, "File used by another application ?");
    EXPECT_TRUE(AllClosed());
    test::WriteImageFile(setup.referenceName, kLx, kLy, std::vector<float>(kLx * kLy, 1.0f));
    o = RunProfileTest(setup, fields, set);
    ASSERT_TRUE(o.refusal);
    EXPECT_EQ(o.refusal->line1, "Error : the 3D input reference file is not 3D !");
    EXPECT_TRUE(AllClosed());
}

TEST_F(ProfileTester, ConvolvesOnePixelAndShowsThirtyTwoPositions) {
    WriteLines();
    // A sign of 1 asks for a convolution, -1 for a deconvolution.
    setup.sign = 1;
    setup.filter.gauss = 2.0f;
    const ProfileTestOutcome o = RunProfileTest(setup, fields, set);
    ASSERT_FALSE(o.refusal) << o.refusal->line1;
    EXPECT_TRUE(AllClosed());
    const ProfileTestCurves& c = o.curves;
    EXPECT_EQ(c.n, 24);
    // The graph has 32 positions for 24 channels, so it wraps round: position i shows the channel
    // i - 16 away from the peak, modulo 24, and eight channels appear twice.
    EXPECT_EQ(c.positions, 32);
    ASSERT_EQ(c.input.size(), 32u);
    EXPECT_EQ(c.firstCode, kFftOk);
    EXPECT_EQ(c.secondCode, kFftOk);
    // The line of pixel (2, 1) on the graph's middle, the profile's peak there too.
    EXPECT_EQ(PeakIndex(c.input), 16);
    EXPECT_FLOAT_EQ(c.input[16], 100.0f);
    EXPECT_EQ(PeakIndex(c.profile), 16);
    // Convolved: the same place and flux, wider; the inverse gives the line back.
    EXPECT_EQ(PeakIndex(c.first), 16);
    double in = 0.0, out = 0.0;
    // Positions 4 to 27 cover each of the 24 channels once; summing all 32 would count the
    // repeated ones twice and spoil the flux.
    for (int i = 4; i < 28; ++i) {
        in += c.input[static_cast<std::size_t>(i)];
        out += c.first[static_cast<std::size_t>(i)];
        EXPECT_NEAR(c.second[static_cast<std::size_t>(i)], c.input[static_cast<std::size_t>(i)], 1e-2);
    }
    EXPECT_NEAR(out, in, 1e-2);
    // Widths of Gaussians add in squares: FWHM 3 and 2 give about 3.61, so the peak drops to about
    // 100 * 3 / 3.61 = 83.
    EXPECT_LT(c.first[16], 90.0f);
    // The views repeat the spectrum: position 16 + 24 is out, 16 - 12 is 12 channels away.
    EXPECT_FLOAT_EQ(c.input[4], c.input[28]);
}

TEST_F(ProfileTester, AProfileWhoseSpectrumVanishesGivesErrorOneAndAZeroResult) {
    WriteLines();
    // Reference spectra: a comb on every other channel, whose spectrum is 0 at every
    // frequency but 0 and 12 — up to rounding.
    std::vector<float> ref(kLx * kLy * kLz, 0.0f);
    // Each pixel gets the same comb, so the result does not depend on which one the fields select.
    for (int pixel = 0; pixel < kLx * kLy; ++pixel)
        for (int k = 0; k < kLz; ++k) ref[static_cast<std::size_t>(pixel * kLz + k)] = k % 2 == 0 ? 1.0f : 0.0f;
    test::WriteCubeFile(setup.referenceName, kLx, kLy, kLz, ref);
    setup.fromFile = true;
    // Deconvolution divides by the profile's spectrum, which is why its zeros matter here; a
    // convolution would multiply by them.
    setup.sign = -1;
    const ProfileTestOutcome o = RunProfileTest(setup, fields, set);
    // A profile that cannot be inverted is not a refusal: the run completes and reports the
    // failure through firstCode.
    ASSERT_FALSE(o.refusal);
    EXPECT_EQ(o.curves.firstCode, kFftZeroInSpectrum);
    // The comparison is exact, so the curve must be cleared, not left with a partial result or
    // rounding noise.
    for (float v : o.curves.first) EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(AllClosed());
}

}  // namespace
}  // namespace qnw
