// B11 dialog model: the statements of the four operations, what each radio button resets,
// which groups each operation shows, and the refusals in their order.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "cubeops/geometry_ops.h"
#include "tests/support/dialog_outcome.h"

namespace qnw {
namespace {

// Base fields for a 512 by 400 file with both names filled in, so that a test meets only the
// refusal it provokes itself. The names are single characters assigned to strings.
GeometryFields Named(int oper = kGeometryShift) {
    GeometryFields f = GeometryDefaults(512, 400);
    f.inputName = 'A';
    f.outputName = 'B';
    f.oper = oper;
    return f;
}

// A refusal comes back as text instead of stopping the test, so a failed comparison shows why the
// fields were not accepted. The mask keys are put into the values after ExecuteGeometry has run,
// and BuildGeometryMacro places them at the end of the statement.
std::string Statement(const GeometryFields& f, const std::string& maskKeys = "") {
    const auto outcome = ExecuteGeometry(f);
    if (!std::holds_alternative<GeometryValues>(outcome)) return "refused: " + test::RefusalOf(outcome).line1;
    GeometryValues v = std::get<GeometryValues>(outcome);
    v.maskKeys = maskKeys;
    return BuildGeometryMacro(v);
}

TEST(GeometryModel, EachOperationWritesItsOwnKeys) {
    // The subst text and the blanks after it take 14 characters before the semicolon, whatever its
    // length: 8 + 6 for -3.1E+38 here, 1 + 13 for the 0 of the rotation below.
    EXPECT_EQ(Statement(Named()),
              "GEOMETRY oper=0 fin=A fout=B shiftX=0.000000 shiftY=0.000000 shiftZ=0.000000 "
              "subst=-3.1E+38      ;");
    GeometryFields f = Named(kGeometryInversion);
    f.inversX = f.inversZ = true;
    EXPECT_EQ(Statement(f, " maski_x1=2"),
              "GEOMETRY oper=1 fin=A fout=B inversX=1 inversY=0 inversZ=1 maski_x1=2 ;");
    f = Named(kGeometryRotation);
    f.editX = "1.5";
    f.editA = "-30";
    f.editScale = '0';
    f.editSubst = '0';
    EXPECT_EQ(Statement(f),
              "GEOMETRY oper=2 fin=A fout=B shiftX=1.500000 shiftY=0.000000 shiftZ=0.000000 "
              "angle=-30.000000 xc=257 yc=201 scale=0.000000 subst=0             ;");
    // The centre is written with five significant digits and no trailing zeros: 1234.5678 becomes
    // 1234.6, and the default 201.000000 becomes 201.
    f.editXc = "1234.5678";
    EXPECT_NE(Statement(f).find(" xc=1234.6 yc=201 "), std::string::npos);
    f = Named(kGeometrySuperposition);
    f.superName = "/d/pts.txt";
    f.editX = '7';  // hidden and not sent
    EXPECT_EQ(Statement(f), "GEOMETRY oper=3 fin=A fout=B fsuper=/d/pts.txt subst=-3.1E+38      ;");
}

TEST(GeometryModel, DefaultsPutTheCentreInTheMiddleCountedFromOne) {
    const GeometryFields f = GeometryDefaults(512, 400);
    // Half the size plus one: 512 / 2 + 1 = 257 and 400 / 2 + 1 = 201.
    EXPECT_EQ(f.editXc, "257.000000");
    EXPECT_EQ(f.editYc, "201.000000");
    EXPECT_EQ(f.oper, kGeometryShift);
    // Six texts run together without a separator: four times "0.", then the scale "1." and the
    // null value as substitution.
    EXPECT_EQ(f.editX + f.editY + f.editZ + f.editA + f.editScale + f.editSubst,
              "0.0.0.0.1.-3.1E+38");
}

TEST(GeometryModel, RadioButtonsResetTheValuesOfTheOtherModes) {
    // Every field away from its default, then one button: what it leaves.
    const auto typed = [] {
        GeometryFields f = Named();
        // Eight different digits, so a field that is reset or swapped by mistake shows up in the
        // joined texts below.
        f.editX = '1', f.editY = '2', f.editZ = '3', f.editA = '4', f.editXc = '5',
        f.editYc = '6', f.editScale = '7', f.editSubst = '8';
        f.inversX = f.inversY = f.inversZ = true;
        return f;
    };
    struct Case {
        int oper;
        const char* shifts;  // editX editY editZ
        bool inversions;
        const char* rotation;  // editA editXc editYc editScale
        const char* subst;
    };
    // Rotation keeps everything typed, inversions included. Inversion is the one button that also
    // puts the substitution value back to its default; superposition resets the shifts, the
    // inversions and the rotation group.
    const Case cases[] = {
        {kGeometryShift, "1 2 3", false, "0. 257.000000 201.000000 1.", "8"},
        {kGeometryInversion, "0. 0. 0.", true, "0. 257.000000 201.000000 1.", "-3.1E+38"},
        {kGeometryRotation, "1 2 3", true, "4 5 6 7", "8"},
        {kGeometrySuperposition, "0. 0. 0.", false, "0. 257.000000 201.000000 1.", "8"},
    };
    for (const Case& c : cases) {
        GeometryFields f = typed();
        ChooseGeometryOperation(f, c.oper, 512, 400);
        EXPECT_EQ(f.oper, c.oper);
        EXPECT_EQ(f.editX + " " + f.editY + " " + f.editZ, c.shifts) << c.oper;
        // The two checks belong together: "all set" alone would accept one leftover inversion
        // where none is expected, and "one set" alone would accept a lost one where all three are
        // expected.
        EXPECT_EQ(f.inversX && f.inversY && f.inversZ, c.inversions) << c.oper;
        EXPECT_EQ(f.inversX || f.inversY || f.inversZ, c.inversions) << c.oper;
        EXPECT_EQ(f.editA + " " + f.editXc + " " + f.editYc + " " + f.editScale, c.rotation) << c.oper;
        EXPECT_EQ(f.editSubst, c.subst) << c.oper;
    }
    // Shifts typed in shift mode reach the rotation's statement.
    GeometryFields f = Named();
    f.editX = "2.5";
    f.editZ = "-1";
    ChooseGeometryOperation(f, kGeometryRotation, 512, 400);
    EXPECT_NE(Statement(f).find(" shiftX=2.500000 shiftY=0.000000 shiftZ=-1.000000 angle="),
              std::string::npos);
}

TEST(GeometryModel, EachOperationShowsItsGroups) {
    struct Case {
        int oper;
        GeometryLayout shown;
    };
    // The flags are positional, so a reordering of the members of GeometryLayout changes what this
    // table means.
    const Case cases[] = {
        {kGeometryShift, {false, true, false, false, true}},
        {kGeometryInversion, {false, false, true, false, false}},
        {kGeometryRotation, {false, true, false, true, true}},
        {kGeometrySuperposition, {true, false, false, false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(GeometryLayoutOf(c.oper), c.shown) << c.oper;
}

TEST(GeometryModel, RefusesInOrderReadingEveryEditWhateverTheOperation) {
    struct Case {
        int oper;
        // A lambda without captures converts to this plain function pointer. A null message marks
        // fields that must be accepted.
        void (*change)(GeometryFields&);
        const char* message;
    };
    // Missing names come before spaces in names, and both before the numbers. A superposition
    // without its coordinates file is refused for that even when the input name holds a space. The
    // numbers are read even if the operation does not send them, as the empty Z shift of an
    // inversion shows. Blanks around a number are accepted, text after it is not.
    const Case cases[] = {
        {0, [](GeometryFields& f) { f.outputName.clear(); f.editX = 'x'; },
         "Input or output data file is not known"},
        {3, [](GeometryFields& f) { f.inputName = "a b"; }, "ASCII input file is not known"},
        {3, [](GeometryFields& f) { f.superName = "p q.txt"; },
         "SPACES are not allowed in file or directory names !"},
        {0, [](GeometryFields& f) { f.superName = "p q.txt"; }, nullptr},  // not sent
        {0, [](GeometryFields& f) { f.inputName = "a b"; f.editX = 'x'; },
         "SPACES are not allowed in file or directory names !"},
        {1, [](GeometryFields& f) { f.editZ = ""; }, "Invalid shift value"},
        {3, [](GeometryFields& f) { f.superName = 'p'; f.editY = 'y'; }, "Invalid shift value"},
        {1, [](GeometryFields& f) { f.editA = "deg"; f.editScale = '?'; }, "Invalid rotation angle value"},
        {0, [](GeometryFields& f) { f.editYc = 'c'; }, "Invalid center of rotation value"},
        {0, [](GeometryFields& f) { f.editScale = "1e99"; }, "Invalid scale factor"},
        {1, [](GeometryFields& f) { f.editSubst = "null"; }, "Invalid substitution value"},
        {2, [](GeometryFields& f) { f.editScale = '0'; f.editA = " 12.5 "; }, nullptr},
        {1, [](GeometryFields& f) { f.editA = " 12.5abc"; }, "Invalid rotation angle value"},
    };
    for (const Case& c : cases) {
        GeometryFields f = Named(c.oper);
        c.change(f);
        const auto outcome = ExecuteGeometry(f);
        // The text after << is evaluated only when the expectation fails, so RefusalOf is not
        // asked for a refusal that does not exist.
        if (!c.message) {
            EXPECT_TRUE(std::holds_alternative<GeometryValues>(outcome)) << test::RefusalOf(outcome).line1;
            continue;
        }
        EXPECT_EQ(test::RefusalOf(outcome).line1, c.message);
    }
}

TEST(GeometryModel, TheOutputMustBeAQn3OrQn2FileWhateverTheCase) {
    EXPECT_FALSE(CheckGeometryOutputExtension("/d/o.qn3"));
    EXPECT_FALSE(CheckGeometryOutputExtension("/d/o.Qn2"));
    // An empty result means accepted; a refusal carries the offending path in its second line.
    const MaybeRefusal refused = CheckGeometryOutputExtension("/d/o.txt");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->line1, "The data output file must have a .QN3 or .QN2 extension");
    EXPECT_EQ(refused->line2, "/d/o.txt");
}

}  // namespace
}  // namespace qnw
