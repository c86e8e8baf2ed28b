// G01's dialog model: the first showing, the settings file written as typed and read
// back reformatted, Execute's refusals in their order, the statement and the names of
// the verification files.
#include <gtest/gtest.h>

#include <string>

#include "instruments/pytheas_cube.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Fields Execute accepts.
PytheasCubeFields Filled() {
    // The numbers are strings, as in the dialog's edit fields, so each test can replace one with
    // text that does not parse.
    PytheasCubeFields f;
    f.fpytheas = "/obs/coef.QNH", f.fcalib = "/obs/calib.QN3", f.fin = "/obs/night.QN3";
    f.fout = "/out/cube.QN3", f.fadp = "/out/cube.QNP";
    f.fverif = "/out/PYTHEAS_zero_wl.QN2", f.fverif2 = "/out/PYTHEAS_zero_wl.TXT";
    f.ep = "793", f.exlp = "6562.78", f.exlbneb = "6562.78", f.exlneb = "6583.45";
    f.editXl1 = "6570", f.editXl2 = "6600", f.editXlstep = "0.125";
    return f;
}

// With no settings file in the directory, the numbers are emptied, the boxes and the coefficient
// file return to their defaults, and the observation's name is carried over.
TEST(PytheasCubeShowing, AFreshWorkingDirectoryShowsTheDefaults) {
    test::TempDir dir;
    PytheasCubeFields previous = Filled();
    // Both boxes are set opposite to their defaults, so a value carried over from the previous use
    // would show.
    previous.spot = false, previous.order = true;
    const PytheasCubeFields f = ShowPytheasCubeFields(previous, dir.path().string());
    EXPECT_EQ(f.fpytheas, dir.file("PYTHEAS_coefficients.QNH"));
    EXPECT_TRUE(f.spot);
    EXPECT_FALSE(f.order);
    for (const std::string* empty : {&f.ep, &f.exlp, &f.exlbneb, &f.exlneb, &f.editXl1, &f.editXl2,
                                     &f.editXlstep})
        EXPECT_EQ(*empty, "");
    EXPECT_EQ(f.fin, "/obs/night.QN3");  // the names of the previous use stay
    // With every number empty, the refusal names the interference order, the first field checked.
    EXPECT_EQ(test::RefusalOf(ExecutePytheasCube(f)).line1, "Error in INTERFERENCE ORDER input field");
}

TEST(PytheasCubeShowing, SettingsAreWrittenAsTypedAndShownReformatted) {
    test::TempDir dir;
    PytheasCubeFields typed = Filled();
    typed.ep = "793.7", typed.exlp = "6562.78", typed.exlneb = "6583.4567", typed.editXl1 = "6570.126";
    typed.spot = false, typed.order = true;
    const std::string text = FormatPytheasSettings(typed);
    // One value per line: seven numbers, the spot and order boxes as 0 or 1, seven file names and
    // an empty last line. Parsing goes by position, so the order of the lines is the format.
    EXPECT_EQ(text,
              "793.7\n6562.78\n6562.78\n6583.4567\n6570.126\n6600\n0.125\n0\n1\n"
              "/out/PYTHEAS_zero_wl.QN2\n/out/PYTHEAS_zero_wl.TXT\n/obs/calib.QN3\n/out/cube.QN3\n"
              "/obs/night.QN3\n/out/cube.QNP\n/obs/coef.QNH\n\n");
    test::WriteAll(dir.file("PYTHEAS_par1.tmp"), text);
    // Starts from default fields, so the values checked below must come from the file or from the
    // defaults, not from the typed fields.
    const PytheasCubeFields f = ShowPytheasCubeFields(PytheasCubeFields{}, dir.path().string());
    // The order is cut to its integer part, not rounded: 793.7 shows as 793.
    EXPECT_EQ(f.ep, "793");
    // Left-aligned in 13 characters, so the trailing blanks belong to the expected text. The same
    // number in exlbneb shows with three decimals instead.
    EXPECT_EQ(f.exlp, "6562.78      ");
    EXPECT_EQ(f.exlbneb, "6562.780");
    EXPECT_EQ(f.exlneb, "6583.457");
    EXPECT_EQ(f.editXl1, "6570.13");
    EXPECT_EQ(f.editXl2, "6600.00");
    // 0.125 is exact in binary and lies halfway between two decimals, so it rounds to the even
    // digit, 0.12. A step shown again has thus lost the precision it was typed with.
    EXPECT_EQ(f.editXlstep, "0.12");
    EXPECT_FALSE(f.spot);
    EXPECT_TRUE(f.order);
    EXPECT_EQ(f.fverif, "/out/PYTHEAS_zero_wl.QN2");
    EXPECT_EQ(f.fverif2, "/out/PYTHEAS_zero_wl.TXT");
    EXPECT_EQ(f.fcalib, "/obs/calib.QN3");
    EXPECT_EQ(f.fout, "/out/cube.QN3");
    EXPECT_EQ(f.fin, "/obs/night.QN3");
    EXPECT_EQ(f.fadp, "/out/cube.QNP");
    EXPECT_EQ(f.fpytheas, "/obs/coef.QNH");  // the file's coefficients stand over the default

    // Unreadable values: numbers 0, the spot box checked, the order box not, names kept.
    PytheasCubeFields over = Filled();
    // The x and six empty lines stand for the seven numbers, the two no for the boxes, and (null)
    // for the first name, which leaves the earlier name in place. The text ends there, without the
    // other names.
    ParsePytheasSettings("x\n\n\n\n\n\n\nno\nno\n(null)\n", over);
    EXPECT_EQ(over.ep, "0");
    EXPECT_EQ(over.exlp, "0            ");
    EXPECT_EQ(over.editXlstep, "0.00");
    EXPECT_TRUE(over.spot);
    EXPECT_FALSE(over.order);
    EXPECT_EQ(over.fverif, "/out/PYTHEAS_zero_wl.QN2");
}

TEST(PytheasCubeExecute, ChecksInOrder) {
    // Each row spoils one or two fields of an accepted set. Where two are spoiled, the expected
    // message is that of the field checked first: an empty exlp is reported before an empty
    // exlbneb, a bad step before a missing file name.
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. Assigning a
        // character such as 'p' to a field makes it a one-character string.
        void (*change)(PytheasCubeFields&);
        const char* message;
    } cases[] = {
        {"order", [](PytheasCubeFields& f) { f.ep = 'p'; }, "Error in INTERFERENCE ORDER input field"},
        {"order wavelength first of the rest",
         [](PytheasCubeFields& f) { f.exlp = ""; f.exlbneb = ""; },
         "Error in INTERFERENCE ORDER WAVELENGTH input field"},
        {"scanning", [](PytheasCubeFields& f) { f.exlbneb = '?'; }, "Error in SCANNING WAVELENGTH input field"},
        {"object line", [](PytheasCubeFields& f) { f.exlneb = ""; }, "Error in OBJECT LINE WAVELENGTH input field"},
        {"start", [](PytheasCubeFields& f) { f.editXl1 = 'a'; }, "Illegal STARTING WAVELENGTH"},
        {"end", [](PytheasCubeFields& f) { f.editXl2 = ""; }, "Illegal ENDING WAVELENGTH"},
        {"step 0", [](PytheasCubeFields& f) { f.editXlstep = '0'; }, "Illegal WAVELENGTH STEP"},
        {"step below 0", [](PytheasCubeFields& f) { f.editXlstep = "-0.5"; }, "Illegal WAVELENGTH STEP"},
        {"step before names", [](PytheasCubeFields& f) { f.editXlstep = 'x'; f.fin.clear(); },
         "Illegal WAVELENGTH STEP"},
        {"no observation", [](PytheasCubeFields& f) { f.fin.clear(); }, "Input or output data file is not known"},
        {"no coefficients", [](PytheasCubeFields& f) { f.fpytheas.clear(); },
         "Input or output data file is not known"},
        {"blank in a name", [](PytheasCubeFields& f) { f.fverif2 = "/out/zero wl.TXT"; }, nullptr},
    };
    for (const auto& c : cases) {
        // Filled anew for each row, so that no change carries over into the next.
        PytheasCubeFields f = Filled();
        c.change(f);
        const DialogRefusal r = test::RefusalOf(ExecutePytheasCube(f));
        // A null message asks only for some refusal, without fixing its words.
        if (c.message) {
            EXPECT_EQ(r.line1, c.message) << c.what;
        } else {
            EXPECT_FALSE(r.line1.empty()) << c.what;
        }
    }
    // Not tested: the new parameter and verification names may be empty, the range reversed.
    PytheasCubeFields f = Filled();
    f.fadp.clear(), f.fverif.clear();
    // The end, 6500, is now below the start, 6570, and the dialog still accepts it.
    f.editXl2 = "6500";
    EXPECT_TRUE(std::holds_alternative<PytheasCubeValues>(ExecutePytheasCube(f)));
}

TEST(PytheasCubeExecute, StatementKeysInTheirOrder) {
    PytheasCubeFields f = Filled();
    f.ep = "793.9";  // its integer part
    // All four box combinations, to show that order sets only mode_order and spot only integ.
    for (const bool spot : {true, false})
        for (const bool order : {true, false}) {
            f.spot = spot, f.order = order;
            const auto outcome = ExecutePytheasCube(f);
            // Fatal, since std::get below would throw if the outcome were a refusal.
            ASSERT_TRUE(std::holds_alternative<PytheasCubeValues>(outcome));
            EXPECT_EQ(BuildPytheasCubeMacro(std::get<PytheasCubeValues>(outcome)),
                      std::string("PYTHEAS_CUBE fcalib=/obs/calib.QN3 fin=/obs/night.QN3 p_pf=793 "
                                  "lmbd_p=6562.780 lmbd_scanobj=6562.780 mode_order=") +
                          (order ? "1" : "0") + " integ=" + (spot ? "1" : "0") +
                          " xl1=6570.0000 xl2=6600.0000 stepz=0.1250 wlref=6583.450 fout=/out/cube.QN3 "
                          "fadp=/out/cube.QNP fpytheas=/obs/coef.QNH fverif=/out/PYTHEAS_zero_wl.QN2 "
                          "fverif2=/out/PYTHEAS_zero_wl.TXT ;");
        }
}

TEST(PytheasCubeExecute, VerificationFilesGoBesideTheCube) {
    // Everything up to the last slash is kept, blanks included, and only the file name is
    // replaced. A cube name without a directory gives a bare name, with no slash put before it.
    EXPECT_EQ(PytheasVerifImageName("/data/run 2/cube.QN3"), "/data/run 2/PYTHEAS_zero_wl.QN2");
    EXPECT_EQ(PytheasVerifTextName("/data/cube.QN3"), "/data/PYTHEAS_zero_wl.TXT");
    EXPECT_EQ(PytheasVerifTextName("cube.QN3"), "PYTHEAS_zero_wl.TXT");
}

}  // namespace
}  // namespace qnw
