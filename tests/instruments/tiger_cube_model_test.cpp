// F02's dialog model: the first showing, the settings and wavelength files, the degree
// proposals, Execute's refusals in their order and the statement.
#include <gtest/gtest.h>

#include <string>

#include "instruments/tiger_cube.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Width and height differ, so an exchange of the two would show in the default origin, which is
// the middle of the image: 64 and 48.
constexpr int kLx = 128, kLy = 96;

// Fields Execute accepts.
TigerCubeFields Filled() {
    // The origin mode and the sense keep their defaults, automatic and 0. The tests below start
    // from this set and change a field or two.
    TigerCubeFields f;
    f.fcalib = "/obs/lamp.QN2", f.fpos = "/obs/TIGER_pos.TXT", f.fin = "/obs/night.QN2";
    f.fout = "/out/cube.QN3", f.fadp = "/out/cube.QNP", f.fpytheas = "/obs/coef.QNH";
    f.fverif = "/obs/TIGER_measured_calib.QN2", f.fverif2 = "/out/verif_calib.QN3";
    // A char assigned to a std::string makes a string of that one character, so '3' is the same
    // field text as "3".
    f.editExtLeft = '3', f.editExtRight = '4', f.editSeuil = "12.5", f.editHeight = '2';
    f.editPoly = '2', f.editEcart = "3.", f.editNumero = '1', f.editDist = "10.5";
    f.editL = '1', f.editTilt = "-3", f.editXorg = "64", f.editYorg = "48";
    f.editXl1 = "6400", f.editXl2 = "6700", f.editXlstep = '5', f.exlneb = "6562.78";
    return f;
}

TEST(TigerCubeShowing, AFreshWorkingDirectoryShowsTheDefaults) {
    test::TempDir dir;
    // The directory is empty, so there is no settings file to read and the fields fall back to
    // their defaults.
    const TigerCubeFields f = ShowTigerCubeFields(TigerCubeFields{}, dir.path().string(), kLx, kLy);
    EXPECT_EQ(f.editExtLeft, "0");
    EXPECT_EQ(f.editExtRight, "0");
    EXPECT_EQ(f.editEcart, "3.");
    for (const std::string* empty : {&f.editSeuil, &f.editL, &f.editDist, &f.editTilt, &f.editXl1,
                                     &f.editXl2, &f.editXlstep, &f.exlneb})
        EXPECT_EQ(*empty, "");
    // The origin fields are filled even in automatic mode, with the same middle of the image that
    // the caption announces.
    EXPECT_TRUE(f.autoOrigin);
    EXPECT_EQ(f.editXorg, "64");
    EXPECT_EQ(f.editYorg, "48");
    EXPECT_EQ(TigerOriginCaption(kLx, kLy), "automatic origin (Xo=64  Yo=48)");
    EXPECT_EQ(f.editPoly, "1");
    EXPECT_EQ(f.editNumero, "0");
    EXPECT_EQ(f.editHeight, "0");
    // Nothing was read, so the degree of 1 above is a proposal for an empty grid and may still
    // change as wavelengths are entered.
    EXPECT_FALSE(f.degreeLoaded);
    // These three names are built from the working directory; they do not come from the empty
    // fields passed in.
    EXPECT_EQ(f.fpos, dir.file("TIGER_pos.TXT"));
    EXPECT_EQ(f.fverif, dir.file("TIGER_measured_calib.QN2"));
    EXPECT_EQ(f.fpytheas, dir.file("PYTHEAS_coefficients.QNH"));
}

TEST(TigerCubeShowing, ProposesADegreeFromTheGridUntilOneWasRead) {
    // The proposed degree is half the number of rows, rounded down and held between 1 and 9. So 5
    // rows give 2, 17 give 8, and 40 would give 20 but stop at 9, while 0 and 1 row are raised to
    // 1.
    const struct {
        int rows, degree;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {17, 8}, {18, 9}, {40, 9}};
    for (const auto& c : cases) {
        TigerCubeFields f;
        for (int k = 0; k < c.rows; ++k) f.grid[static_cast<std::size_t>(k)] = std::to_string(6000 + k);
        SetDefaultDegree(f);
        EXPECT_EQ(f.editPoly, std::to_string(c.degree)) << c.rows << " wavelengths";
        // Once a degree counts as loaded, one more wavelength must not move it. With 3 rows the
        // fourth would otherwise raise the proposal from 1 to 2, and with 17 the next would raise
        // it from 8 to 9.
        f.degreeLoaded = true;
        f.grid[static_cast<std::size_t>(c.rows)] = "7000";
        SetDefaultDegree(f);
        EXPECT_EQ(f.editPoly, std::to_string(c.degree)) << "frozen";
    }
    TigerCubeFields f;
    f.grid[0] = "6563", f.grid[1] = 'x', f.grid[2] = "6700", f.grid[3] = "6800";
    EXPECT_EQ(CountWavelengthRows(f), 0);  // the list ends at the cell that does not read
}

TEST(TigerCubeWavelengths, SavedAsWrittenAndLoadedOverTheGrid) {
    test::TempDir dir;
    TigerCubeFields f;
    for (int k = 0; k < 8; ++k) f.grid[static_cast<std::size_t>(k)] = std::to_string(6000 + 100 * k);
    // The odd value shows that decimals survive the saving, which writes six of them whatever was
    // typed.
    f.grid[3] = "6300.25";
    const WavelengthSave saved = SaveWavelengthTable(f, dir.file("TIGER_wl.tmp"));
    EXPECT_TRUE(saved.written);
    EXPECT_FALSE(saved.error);
    EXPECT_EQ(test::ReadAll(dir.file("TIGER_wl.tmp")),
              "6000.000000\n6100.000000\n6200.000000\n6300.250000\n6400.000000\n6500.000000\n"
              "6600.000000\n6700.000000\n");

    // Five values over eight rows: rows 6 to 8 stay, and no degree is proposed.
    test::WriteAll(dir.file("five.txt"), "5000 5100.5\n5200\r\n5300 5400 junk 5500\n");
    // Eight filled rows would propose a degree of 4, so a 1 that is still there after loading
    // shows that no proposal was made.
    f.editPoly = '1';
    ASSERT_TRUE(LoadWavelengthTable(f, dir.file("five.txt")));
    // Loaded values are rewritten with three decimals, which sets them apart from the rows left
    // alone, such as "6500" below.
    EXPECT_EQ(f.grid[0], "5000.000");
    EXPECT_EQ(f.grid[1], "5100.500");
    EXPECT_EQ(f.grid[4], "5400.000");
    // Blanks, line feeds and carriage returns all separate values, and reading stops at "junk".
    // The 5500 behind it is never loaded, so row 6 keeps its old text.
    EXPECT_EQ(f.grid[5], "6500");
    EXPECT_EQ(f.grid[7], "6700");
    EXPECT_EQ(f.grid[8], "");
    EXPECT_EQ(f.editPoly, "1");
    EXPECT_FALSE(LoadWavelengthTable(f, dir.file("missing.txt")));

    // A cell that does not read ends the list there, with its row number.
    f.grid[2] = "x6200";
    // The rows ahead of the bad cell are still formatted. The message counts from 1, so grid[2] is
    // reported as wavelength #3.
    const WavelengthTableText cut = FormatWavelengthTable(f);
    EXPECT_EQ(cut.text, "5000.000000\n5100.500000\n");
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(*cut.error, (DialogRefusal{"Error reading input wavelength #3", "INVALID FIELD", ""}));
    // So does a null, whatever its spelling: the task would refuse its line.
    for (const char* null : {"-3.1E+38", "-3.4e38", "-3.3E38"}) {
        f.grid[2] = null;
        const WavelengthTableText nulled = FormatWavelengthTable(f);
        EXPECT_EQ(nulled.text, "5000.000000\n5100.500000\n") << null;
        EXPECT_TRUE(nulled.error) << null;
    }
}

TEST(TigerCubeSettings, WrittenAsTypedAndReadBackValueByValue) {
    test::TempDir dir;
    TigerCubeFields f = Filled();
    // Both settings are moved away from their defaults, so reading them back proves that they
    // passed through the file.
    f.sense = 1;
    f.autoOrigin = false;
    const std::string text = FormatTigerCubeSettings(f);
    EXPECT_EQ(text,
              "3\n4\n12.5\n1\n2\n1\n-3\n1\n64\n48\n6400\n6700\n5\n3.\n10.5\n6562.78\n1\n"
              "/obs/TIGER_measured_calib.QN2\n/out/verif_calib.QN3\n/obs/lamp.QN2\n/obs/TIGER_pos.TXT\n"
              "/out/cube.QN3\n/obs/night.QN2\n/out/cube.QNP\n/obs/coef.QNH\n2\n\n");
    // The showing looks for the settings under this name in the working directory, so the text has
    // to be stored exactly there.
    test::WriteAll(dir.file("TIGER_par2.tmp"), text);
    const TigerCubeFields r = ShowTigerCubeFields(TigerCubeFields{}, dir.path().string(), kLx, kLy);
    EXPECT_EQ(r.editExtLeft, "3");
    // The threshold is kept as text and filled with blanks to 13 characters, unlike the numeric
    // fields below, which are reformatted with a fixed number of decimals.
    EXPECT_EQ(r.editSeuil, "12.5         ");
    EXPECT_EQ(r.sense, 1);
    EXPECT_EQ(r.editPoly, "2");
    // A degree read from the settings is the user's own, so it is marked as loaded and
    // SetDefaultDegree leaves it alone.
    EXPECT_TRUE(r.degreeLoaded);
    EXPECT_EQ(r.editL, "1.000");
    EXPECT_EQ(r.editTilt, "-3.00");
    EXPECT_FALSE(r.autoOrigin);
    EXPECT_EQ(r.editXorg, "64.00");
    EXPECT_EQ(r.editXl2, "6700.00");
    EXPECT_EQ(r.editEcart, "3.00");
    EXPECT_EQ(r.editDist, "10.500");
    EXPECT_EQ(r.exlneb, "6562.780");
    EXPECT_EQ(r.editNumero, "1");
    EXPECT_EQ(r.fcalib, "/obs/lamp.QN2");
    EXPECT_EQ(r.fout, "/out/cube.QN3");
    EXPECT_EQ(r.fpytheas, "/obs/coef.QNH");
    EXPECT_EQ(r.editHeight, "2");
}

TEST(TigerCubeSettings, FailedReadsTakeTheirFallBacks) {
    const std::string good =
        "3\n4\n12.5\n0\n2\n1\n-3\n0\n64\n48\n6400\n6700\n5\n3.\n10.5\n6562.78\n1\n"
        "/v.QN2\n/v.QN3\n/c.QN2\n/p.TXT\n/o.QN3\n/i.QN2\n/o.QNP\n/h.QNH\n2\n\n";
    // Lines count from 1. The loop steps over line - 1 line ends, then the text up to the next one
    // is replaced. The line end itself stays, so even an empty value leaves the numbering of the
    // later lines intact.
    auto with = [&good](int line, const std::string& value) {
        std::string t = good;
        std::size_t at = 0;
        for (int k = 1; k < line; ++k) at = t.find('\n', at) + 1;
        t.replace(at, t.find('\n', at) - at, value);
        return t;
    };
    TigerCubeFields before;
    // A name set beforehand makes it visible whether a read overwrote the field or left it alone.
    before.fverif2 = "/kept.QN3";
    auto read = [&](const std::string& text) {
        TigerCubeFields f = before;
        ParseTigerCubeSettings(&text, kLx, kLy, f);
        return f;
    };
    EXPECT_EQ(read(with(3, "x")).editSeuil, "0            ");
    EXPECT_EQ(read(with(6, "")).editL, "0.000");
    EXPECT_TRUE(read(with(8, "0")).autoOrigin);
    // An unreadable origin mode counts as a typed origin; it takes a readable 0 to make it
    // automatic.
    EXPECT_FALSE(read(with(8, "?")).autoOrigin);
    // An unreadable origin falls back to the middle of the image, here with two decimals because
    // it passes through the formatting of read values.
    EXPECT_EQ(read(with(9, "?")).editXorg, "64.00");
    EXPECT_EQ(read(with(10, "?")).editYorg, "48.00");
    EXPECT_EQ(read(with(14, "?")).editEcart, "3.00");
    EXPECT_EQ(read(with(17, "?")).editNumero, "1");
    // The second verification name keeps its former value when its line is empty or "(NULL)". The
    // other names tried below become empty instead.
    EXPECT_EQ(read(with(19, "(NULL)")).fverif2, "/kept.QN3");
    EXPECT_EQ(read(with(19, "")).fverif2, "/kept.QN3");
    EXPECT_EQ(read(with(20, "")).fcalib, "");  // an empty line shifts nothing
    EXPECT_EQ(read(with(21, "")).fpos, "");
    EXPECT_EQ(read(with(21, "")).fout, "/o.QN3");
    EXPECT_EQ(read(with(26, "")).editHeight, "0");
    // Values 1, 2, 4 or 5 unreadable: the defaults, a sense already read kept.
    for (int line : {1, 2, 4, 5}) {
        const std::string sense1 = with(4, "1");
        std::string t = sense1;
        std::size_t at = 0;
        for (int k = 1; k < line; ++k) at = t.find('\n', at) + 1;
        t.replace(at, t.find('\n', at) - at, "?");
        const TigerCubeFields f = read(t);
        EXPECT_EQ(f.editExtLeft, "0") << line;
        // "3." and "64" are the plain defaults. Had the reading gone on value by value, they would
        // appear as "3.00" and "64.00".
        EXPECT_EQ(f.editEcart, "3.") << line;
        EXPECT_EQ(f.editSeuil, "") << line;
        EXPECT_EQ(f.editXorg, "64") << line;
        EXPECT_FALSE(f.degreeLoaded) << line;
        EXPECT_EQ(f.sense, line == 5 ? 1 : 0) << line;
    }
    TigerCubeFields missing = before;
    // A null pointer in place of the text stands for a settings file that could not be read, and
    // gives the same defaults.
    ParseTigerCubeSettings(nullptr, kLx, kLy, missing);
    EXPECT_EQ(missing.editExtRight, "0");
    EXPECT_EQ(missing.editYorg, "48");
}

TEST(TigerCubeExecute, RefusesInOrder) {
    // Each case spoils the accepted fields in one way and names the refusal expected. Cases that
    // break two fields fix the order of the checks: a bad threshold is reported before a missing
    // input file, and a blank in a file name before a bad numero.
    struct Case {
        const char* what;
        void (*change)(TigerCubeFields&);
        DialogRefusal refusal;
    } cases[] = {
        {"x origin", [](TigerCubeFields& f) { f.editXorg = 'a'; }, {"Illegal X ORIGIN", "", ""}},
        {"y origin", [](TigerCubeFields& f) { f.editYorg = ""; }, {"Illegal Y ORIGIN", "", ""}},
        {"threshold", [](TigerCubeFields& f) { f.editSeuil = ""; f.fin.clear(); },
         {"Error in THRESHOLD input field", "", ""}},
        {"no input", [](TigerCubeFields& f) { f.fin.clear(); }, {"Input or output data file is not known", "", ""}},
        {"no coefficient file", [](TigerCubeFields& f) { f.fpytheas.clear(); },
         {"Input or output data file is not known", "", ""}},
        {"blank in a name", [](TigerCubeFields& f) { f.fverif2 = "/out/my verif.QN3"; f.editNumero = '?'; },
         {"SPACES are not allowed in file or directory names !", "/out/my verif.QN3", ""}},
        {"numero", [](TigerCubeFields& f) { f.editNumero = '?'; }, {"Illegal NUMERO", "", ""}},
        {"height", [](TigerCubeFields& f) { f.editHeight = ""; }, {"Illegal SPECTRUM HEIGHT", "", ""}},
        {"degree", [](TigerCubeFields& f) { f.editPoly = ""; }, {"Illegal POLYNOMIAL DEGREE", "", ""}},
        {"left", [](TigerCubeFields& f) { f.editExtLeft = '-'; }, {"Illegal EXTENSION X LEFT", "", ""}},
        {"right", [](TigerCubeFields& f) { f.editExtRight = ""; }, {"Illegal EXTENSION X RIGHT", "", ""}},
        {"sigma", [](TigerCubeFields& f) { f.editEcart = ""; }, {"Illegal SIGMA DEVIATION", "", ""}},
        {"sampling", [](TigerCubeFields& f) { f.editL = ""; }, {"Illegal X Y SAMPLING", "", ""}},
        {"tilt", [](TigerCubeFields& f) { f.editTilt = ""; }, {"Illegal TILT", "", ""}},
        {"start", [](TigerCubeFields& f) { f.editXl1 = ""; }, {"Illegal STARTING WAVELENGTH", "", ""}},
        {"end", [](TigerCubeFields& f) { f.editXl2 = ""; }, {"Illegal ENDING WAVELENGTH", "", ""}},
        {"step 0", [](TigerCubeFields& f) { f.editXlstep = '0'; }, {"Illegal WAVELENGTH STEP", "", ""}},
        {"step below 0", [](TigerCubeFields& f) { f.editXlstep = "-0.5"; }, {"Illegal WAVELENGTH STEP", "", ""}},
        {"lens", [](TigerCubeFields& f) { f.editDist = ""; }, {"Illegal LENS DISTANCE", "", ""}},
        {"reference", [](TigerCubeFields& f) { f.exlneb = ""; }, {"Illegal REFERENCE WAVELENGTH", "", ""}},
        {"a degree of 12", [](TigerCubeFields& f) { f.editPoly = "12"; }, {"Illegal POLYNOMIAL DEGREE", "", ""}},
        {"no verification names", [](TigerCubeFields& f) { f.fverif.clear(); f.fverif2.clear(); },
         {"(accepted)", "", ""}},
    };
    for (const Case& c : cases) {
        // The fields are filled anew for each case, so one fault cannot carry over into the next.
        TigerCubeFields f = Filled();
        c.change(f);
        // RefusalOf gives "(accepted)" when there was no refusal, which is how the last case shows
        // that the verification names may be left empty.
        EXPECT_EQ(test::RefusalOf(ExecuteTigerCube(f, "/obs")), c.refusal) << c.what;
    }
}

TEST(TigerCubeExecute, ComposesItsStatement) {
    TigerCubeFields f = Filled();
    // The second argument is the working directory. It supplies the path of the wavelength table,
    // fwl=/obs/TIGER_wl.tmp, which has no field of its own.
    const auto outcome = ExecuteTigerCube(f, "/obs");
    ASSERT_TRUE(std::holds_alternative<TigerCubeValues>(outcome));
    TigerCubeValues v = std::get<TigerCubeValues>(outcome);
    EXPECT_EQ(v.modeRef, 0);  // the automatic origin: the middle of the spectra
    const std::string statement = BuildTigerCubeMacro(v);
    // The comparison covers the blanks too. Threshold and sigma are filled up to 13 characters, so
    // "3." becomes a 3 followed by 12 blanks before the separator, while the other numbers get a
    // fixed count of decimals or none.
    EXPECT_EQ(statement,
              "TIGER_CUBE fcalib=/obs/lamp.QN2 fpos=/obs/TIGER_pos.TXT fwl=/obs/TIGER_wl.tmp "
              "fverif=/obs/TIGER_measured_calib.QN2 fin=/obs/night.QN2 threshold=12.5         "
              " height=2 mode=0 degree=2 x1=3 x2=4 sigma=3             xc=64.000 yc=48.000 "
              "wlref=6562.780 mode_ref=0 space=1.00000 angle=-3.000 xl1=6400.0000 xl2=6700.0000 "
              "stepz=5.0000 lens=10.50000 n=1 fout=/out/cube.QN3 fadp=/out/cube.QNP "
              "fpytheas=/obs/coef.QNH fverif2=/out/verif_calib.QN3 ;");
    // A typed origin switches mode_ref to 1, and the sense ends up in the statement as mode.
    f.autoOrigin = false;
    f.sense = 1;
    v = std::get<TigerCubeValues>(ExecuteTigerCube(f, "/obs"));
    EXPECT_EQ(v.modeRef, 1);
    EXPECT_NE(BuildTigerCubeMacro(v).find(" mode=1 "), std::string::npos);
}

TEST(TigerCubeNames, ButtonChecksAndTheVerificationCube) {
    // An empty result means that the name is accepted; the lower-case extension shows that case
    // does not matter here.
    EXPECT_FALSE(CheckTigerCubeOutputName("/out/cube.qn3"));
    EXPECT_EQ(CheckTigerCubeOutputName("/out/cube.QN2")->line1, "The data output file must have .QN3 extension");
    EXPECT_EQ(CheckPytheasName("/x.QNP")->line1, "The Pytheas output file must have .QNH extension");
    EXPECT_EQ(CheckWavelengthListName("/x.dat")->line1, "The wavelength output file must have .TXT extension");
    EXPECT_EQ(CheckTigerVerifName("/x.QN3")->line1, "The data output file must have .QN2 extension");
    // The verification cube goes beside the output cube: the directory is kept and the file name
    // replaced by a fixed one.
    EXPECT_EQ(TigerVerifCubeName("/out/deep/cube.QN3"), "/out/deep/verif_calib.QN3");
}

}  // namespace
}  // namespace qnw
