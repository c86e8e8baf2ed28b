// B05-B07 without files or windows: the value of every operation with its null rules,
// every dialog refusal in its order, the extension checks and the statements byte for byte.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "common/parameter_set.h"
#include "common/usable_value.h"
#include "cubeops/arithmetic_ops.h"
#include "tests/support/dialog_outcome.h"

namespace qnw {
namespace {

// Feeds tables of operands and edit texts to the per-value formulas, the row loop, the dialog
// checks and the statement builders, and compares what comes back with expected figures. The value
// tests pass most results through ResultValue, which turns an overflow into the null N, while a
// few compare the raw results. In the dialog tests an Execute function turns edit texts into
// either a refusal or a set of values, and the accepted values go on to a Build function that
// writes the statement. Paths here are only text, so the tests share no state and can run in any
// order.
constexpr float N = kNullValue;

using test::RefusalOf;

// What a value becomes in the file: the writer makes a NaN or an infinity null and counts it.
struct Written {
    float value;
    bool counted;
};
// The flag is taken from the raw value, because after ResultValue an overflow and an ordinary null
// look the same. A finite -3.1e38 gives the null uncounted, while minus infinity gives the null
// counted.
Written AsWritten(float v) { return {ResultValue(v), !std::isfinite(v)}; }

TEST(ArithmeticValues, OneFileFormulasAndTheirUndefinedResults) {
    struct Case {
        int oper;
        float f1, a, b, expected;
        // Left out in a row, this means that a null result is an ordinary one and must not be
        // counted, as for the root of a negative number.
        bool counted = false;  // non-finite: written null and counted
    };
    // Columns are oper, F1, A, B, then the result. For example oper 1 with 50, 2, 1 is log10(100)
    // + 1 = 3, and oper 7 with 3, -2, 1 is (-6)**2 + 1 = 37. In the FLT_MAX row, adjacent floats
    // lie about 2.03e31 apart, so adding 1e31 is less than half a step and rounds back. For oper
    // 3, 2.7 * -1 truncates to -2, giving 0.01 + 1.
    const Case cases[] = {
        {0, 3, 2, 1, 7},
        {0, 1, -1.5e38f, -1.6e38f, N},  // below -3.0E38: null
        {0, 3, -1.5e38f, -2e38f, N, true},  // below the float range: an overflow
        {0, 3e38f, 2, 0, N, true},     // beyond the float range: an overflow, never the largest float
        {0, 3e38f, -2, 0, N, true},
        {0, FLT_MAX, 1, 1e31f, FLT_MAX},  // rounds to the largest float: no overflow
        {1, 50, 2, 1, 3},
        {1, 0, 2, 1, N, true},         // log of 0: minus infinity
        {1, -5, 2, 1, N, true},        // log of a negative product: not a number
        {2, 5, -1, 0, N, true},
        {2, 0, 1, 0, N, true},
        {2, static_cast<float>(M_E), 1, 0.5f, 1.5f},
        {3, 2.7f, 1, 0, 100},          // the exponent is truncated toward zero
        {3, 2.7f, -1, 1, 1.01f},
        {3, 1, 1e30f, 0, N, true},
        {3, -1, 1e30f, 4, 4},
        {4, 0, 5, 2, 3},
        {4, 1, 1000, 0, N, true},
        {5, 123, 7, 9, 7},
        {5, 123, N, 9, N},             // "Set A to Null" blanks every processed value
        {6, 8, 2, 1, 5},
        {6, -4, 2, 0, N},              // a negative F1 has no root
        {6, 4, -1, 0, N},              // nor a negative product
        {6, 1e38f, 1e38f, 3e38f, N, true},
        {7, 3, -2, 1, 37},
        {7, 1e20f, 1e5f, 0, N, true},
    };
    for (const Case& c : cases) {
        // The raw result is needed here, since the count depends on whether it was finite before
        // it became null.
        const Written w = AsWritten(ArithmValue(c.oper, c.f1, c.a, c.b));
        EXPECT_FLOAT_EQ(w.value, c.expected) << "oper " << c.oper << " F1 " << c.f1;
        EXPECT_EQ(w.counted, c.counted) << "oper " << c.oper << " F1 " << c.f1;
    }
    // A null F1 is kept as it was read, whatever the operation.
    for (int oper = 0; oper < kArithmOperationCount; ++oper) {
        // Compared without ResultValue, so the formula itself must hand the null back. This
        // includes oper 5, which sets values to A but leaves a null F1 alone.
        EXPECT_EQ(ArithmValue(oper, N, 1, 0), N) << oper;
        // A value of -3.05e38 is below the -3.0E38 limit and so counts as null, yet it is not N.
        // The exact comparison requires it to come back unchanged rather than be replaced by N.
        EXPECT_EQ(ArithmValue(oper, -3.05e38f, 2, 5), -3.05e38f) << oper;
    }
}

TEST(ArithmeticValues, TwoFileOperationsFollowTheirNullAndRangeRules) {
    struct Case {
        int oper;
        float f1, f2, a, b, c, expected;
    };
    // Columns are oper, F1, F2, A, B, C, then the result. Oper 1 is A*F1*F2 + B, so 2*2*3 + 1 =
    // 13, and oper 2 is A*F1/F2 + B, so 2*6/3 + 1 = 5. Opers 3 and 4 skip a null operand, whereas
    // 5 and 6 return null for it. Opers 7 to 10 use A and B as the limits of a range that F2 is
    // tested against.
    const Case cases[] = {
        {0, 2, 3, 1, 1, 0, 5},
        {0, 2, N, 2, 1, 1, 5},        // F2 null: A*F1 + C
        {0, N, 3, 2, 3, 1, 10},       // F1 null: B*F2 + C
        {0, N, N, 1, 1, 5, N},
        {1, 2, 3, 2, 1, 0, 13},
        {1, 2, N, 2, 1, 0, N},
        {2, 6, 3, 2, 1, 0, 5},
        {2, 6, 0, 2, 1, 0, 6},        // division by 0 keeps F1
        {2, N, 3, 2, 1, 0, N},
        {0, 3e38f, 3e38f, 1, 1, 0, N},  // overflows: written null (and counted)
        {1, 1e20f, 1e20f, 1, 0, 0, N},
        {2, 6, 7e-45f, 1, 0, 0, N},
        {3, 1, 4, 0, 0, 0, 4},
        {3, N, -7, 0, 0, 0, -7},      // a null is below every value
        {3, 5, N, 0, 0, 0, 5},
        {4, N, 4, 0, 0, 0, 4},
        {4, 5, 4, 0, 0, 0, 4},
        {4, 5, N, 0, 0, 0, 5},        // null not taken
        {4, 3, 4, 0, 0, 0, 3},
        {5, 3, N, 0, 0, 0, N},
        {5, 3, 8, 0, 0, 0, 3},
        {6, 3, 8, 0, 0, 0, 8},
        {6, 3, N, 0, 0, 0, N},
        {7, 3, 1000, -1000, 1000, 0, 3},   // bounds included
        {7, 3, 1001, -1000, 1000, 0, N},
        {7, 3, N, -1000, 1000, 0, N},
        {7, 3, N, N, 3.1e38f, 0, 3},       // A at null: a null F2 is inside
        {8, 3, 5, -1000, 1000, 0, N},
        {8, 3, 5000, -1000, 1000, 0, 3},
        {8, 3, N, N, 1000, 0, 3},          // a null F2 is never "inside" here
        {9, 3, 5, -1000, 1000, 0, 3},
        {9, 3, 5000, -1000, 1000, 0, 5000},
        {10, 3, 5, -1000, 1000, 0, 5},
        {10, 3, 5000, -1000, 1000, 0, 3},
        {10, 3, N, N, 1000, 0, 3},
        {13, 3, 5, 1, 1, 1, 3},            // an unknown operation keeps F1
        {-1, 3, 5, 1, 1, 1, 3},
    };
    for (const Case& c : cases) {
        // ResultValue comes first because an overflowing formula may return an infinity, which
        // would not match the null expected in the table.
        EXPECT_FLOAT_EQ(ResultValue(Arithm2Value(c.oper, c.f1, c.f2, c.a, c.b, c.c)), c.expected)
            << "oper " << c.oper << " F1 " << c.f1 << " F2 " << c.f2;
    }
    // 11 repeats 10 and 12 repeats 9, for every kind of pair.
    const float values[] = {N, -2000, -1000, 0, 5, 1000, 2000};
    // The values lie below, on, between and above the limits, and include the null. A is also
    // tried as null, which is where a null F2 could pass for a value inside the range.
    for (float f1 : values)
        for (float f2 : values)
            for (float a : {-1000.0f, N}) {
                EXPECT_EQ(Arithm2Value(11, f1, f2, a, 1000, 0), Arithm2Value(10, f1, f2, a, 1000, 0));
                EXPECT_EQ(Arithm2Value(12, f1, f2, a, 1000, 0), Arithm2Value(9, f1, f2, a, 1000, 0));
            }
}

TEST(ArithmeticValues, CubeAndImageOperations) {
    struct Case {
        int oper;
        float f1, f2, a, b, c, expected;
    };
    // Oper 0 is F1 - F2/A + B, so 10 - 4/2 + 1 = 9. Oper 1 is A*F1 + B*F2 + C, so 20 + 12 + 1 =
    // 33. Division by a zero F2 gives null here, unlike the two-file division, which keeps F1.
    const Case cases[] = {
        {0, 10, 4, 2, 1, 0, 9},
        {0, 10, 4, 0, 1, 0, 7},   // A = 0: the image is subtracted
        {0, N, 4, 0, 1, 0, N},
        {0, 10, N, 0, 1, 0, N},
        {1, 10, 4, 2, 3, 1, 33},
        {2, 10, 4, 2, 3, 0, 83},
        {3, 10, 4, 2, 1, 0, 6},
        {3, 10, 0, 2, 1, 0, N},   // division by 0: null
        {2, 1e20f, 1e20f, 1, 0, 0, N},  // an overflow: written null (and counted)
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ResultValue(Arithm3Value(c.oper, c.f1, c.f2, c.a, c.b, c.c)), c.expected)
            << "oper " << c.oper << " F1 " << c.f1 << " F2 " << c.f2;
    }
}

// A row's loop (vectorised for the linear operation) gives every value the bits of the
// one-value formula, on the values and constants that reach its limits.
TEST(ArithmeticValues, RowsGiveEveryValueItsOwnBits) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Nulls, the null limit, infinities, a NaN and both zeros are mixed with ordinary values, so
    // that neighbours processed together need different treatment.
    const std::vector<float> values{1.5f, -2.0f, N, kNullThreshold, -2.9e38f, 3.0e38f, FLT_MAX, -FLT_MAX,
                                    inf, -inf, nan, 0.0f, -0.0f, 1e-30f, 7.25f, -1e20f, 12345.678f};
    // The last two pairs matter most: A = 0 with B = -3.05e38 brings finite products below the
    // null limit, and an infinite A times a zero gives a NaN.
    const float constants[][2] = {{2.0f, 1.0f}, {-3.0f, 0.5f}, {1e30f, 0.0f}, {0.0f, -3.05e38f}, {inf, 0.0f}};
    for (int oper = 0; oper < 8; ++oper)
        for (const auto& [a, b] : constants)
            for (std::size_t n = 0; n <= values.size(); ++n) {
                // ArithmRow overwrites its row, so it works on a copy and values keeps the
                // operands for the one-value formula.
                std::vector<float> row(values.begin(), values.begin() + static_cast<long>(n));
                ArithmRow(oper, row, a, b);
                // Bits are compared because == would take -0.0 for 0.0 and would never find a NaN
                // equal to itself.
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(row[i]),
                              std::bit_cast<std::uint32_t>(ArithmValue(oper, values[i], a, b)))
                        << "oper " << oper << " a " << a << " value " << values[i];
            }
}

TEST(ArithmeticModels, FloatEditsAreReadWholeAsStatementValues) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // Surrounding blanks are accepted, but text after the number is not. A number beyond the float
    // range, an infinity or a NaN is refused instead of being read as null, so the null has to be
    // entered as -3.1E+38.
    const Case cases[] = {
        {"1.", true, 1},          {"  -2.5e3 ", true, -2500},   {"-2.5e3xyz", false, 0}, {"+3.1E+38", true, 3.1e38f},
        {"-3.1E+38", true, N},    {".5", true, 0.5f},           {"", false, 0},
        {"abc", false, 0},        {"+-1", false, 0},            {"1e39", false, 0},
        {"inf", false, 0},        {"nan", false, 0},            {"-", false, 0},
    };
    for (const Case& c : cases) {
        float v = 0;
        EXPECT_EQ(ReadFloatField(c.text, v), c.ok) << c.text;
        // Only an accepted text has its value checked; what v holds after a refusal is not laid
        // down here.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(ArithmeticModels, RefusalsComeInTheirOrder) {
    const std::string in = "/obs/in.QN3", out = "/obs/out.QN3";
    struct Case {
        ArithmFields fields;
        DialogRefusal refusal;
    };
    // Several rows carry a second fault that is checked later, which is what proves the order. The
    // second row lacks an output name and also has "x" for A, and the missing name must be the one
    // reported.
    const Case cases[] = {
        {{"", out, "1.", "0.", 0}, {"Input or output data file is not known", "", ""}},
        {{in, "", "x", "0.", 0}, {"Input or output data file is not known", "", ""}},
        {{in, "/o b/out.QN3", "x", "0.", 0},
         {"SPACES are not allowed in file or directory names !", "/o b/out.QN3", ""}},
        {{in, out, "x", "y", 0}, {"Invalid \"A\" value", "", ""}},
        {{in, out, "1e40", "0.", 0}, {"Invalid \"A\" value", "", ""}},
        {{in, out, "1.", "", 0}, {"Invalid \"B\" value", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(RefusalOf(ExecuteArithm(c.fields)), c.refusal);

    struct Case2 {
        Arithm2Fields fields;
        DialogRefusal refusal;
    };
    // The second row has a blank in both F2 and the output name, and the refusal must show F2, the
    // first of them. Naming one file as both inputs is no refusal, as the rows with a bad constant
    // show.
    const Case2 twoFiles[] = {
        {{in, "", out, "1.", "1.", "0.", 0}, {"Input or output data file is not known", "", ""}},
        {{in, "/a b.QN2", "/c d.QN3", "1.", "1.", "0.", 0},
         {"SPACES are not allowed in file or directory names !", "/a b.QN2", ""}},
        {{in, in, out, "?", "1.", "0.", 0}, {"Invalid \"A\" value", "", ""}},
        {{in, in, out, "1.", "nan", "0.", 0}, {"Invalid \"B\" value", "", ""}},
        {{in, in, out, "1.", "1.", "", 0}, {"Invalid \"C\" value", "", ""}},
    };
    for (const Case2& c : twoFiles) {
        EXPECT_EQ(RefusalOf(ExecuteArithm2(c.fields)), c.refusal);
        // The cube and image dialog takes the same fields and must refuse them with the same texts
        // in the same order.
        EXPECT_EQ(RefusalOf(ExecuteArithm3(c.fields)), c.refusal);
    }
}

TEST(ArithmeticModels, OutputExtensions) {
    // A false result means no refusal, and letter case in the extension does not matter.
    EXPECT_FALSE(CheckArithmOutputExtension("/obs/a.qn2"));
    EXPECT_FALSE(CheckArithmOutputExtension("/obs/a.Qn3"));
    EXPECT_EQ(CheckArithmOutputExtension("/obs/a.QN1"),
              (DialogRefusal{"The data output file must have a .QN3 or .QN2 extension", "/obs/a.QN1", ""}));
    EXPECT_FALSE(CheckArithm3OutputExtension("/obs/c.qn3"));
    // This name is 90 characters long. The refusal shows "..." and its last 67 characters, 70 in
    // all, so the end with the wrong extension stays visible.
    const std::string longName = "/" + std::string(80, 'd') + "/cube.QN2";
    EXPECT_EQ(CheckArithm3OutputExtension(longName),
              (DialogRefusal{"The data output file must have a .QN3 extension",
                             "..." + longName.substr(longName.size() - 67), ""}));
    EXPECT_TRUE(CheckArithm3OutputExtension("/obs/noext"));
}

TEST(ArithmeticModels, StatementsAreWrittenByteForByte) {
    // std::get throws if the call returned a refusal, so reaching the next line shows that the
    // fields were accepted. The builder pads each constant to 13 characters and follows it with
    // one blank.
    auto one = std::get<ArithmValues>(ExecuteArithm({"/d/in.QN2", "/d/out.QN3", "1.", "0.", 0}));
    EXPECT_EQ(BuildArithmMacro(one),
              "ARITHM fin=/d/in.QN2 fout=/d/out.QN3 oper=0 a=1             b=0             ;");
    // Names without an extension pass, as the extension check is a separate call. The blank before
    // 0.1 is gone in the statement, because the number is printed from its float value and not
    // from the edit text.
    one = std::get<ArithmValues>(ExecuteArithm({"I", "O", "-3.1E+38", " 0.1", 7}));
    // The mask text brings its own leading blank and goes in between the last constant and the
    // closing semicolon.
    one.maskKeys = " maskc_k1=2";
    EXPECT_EQ(BuildArithmMacro(one), "ARITHM fin=I fout=O oper=7 a=-3.1E+38      b=0.1           maskc_k1=2 ;");

    auto two = std::get<Arithm2Values>(
        ExecuteArithm2({"P", "Q", "R", "-1000.000000", "+3.1E+38", "1234567.8", 12}));
    // Constants are printed with seven significant digits, so 1234567.8 becomes 1234568 and
    // -1000.000000 becomes -1000.
    EXPECT_EQ(BuildArithm2Macro(two),
              "ARITHM2 fin1=P fin2=Q fout=R oper=12 a=-1000         b=3.1E+38       c=1234568       ;");
    Arithm2Fields fields = Arithm3DefaultFields();
    // The three default edits joined together: "1." for A, "0." for B and "0." for C.
    EXPECT_EQ(fields.editA + fields.editB + fields.editC, "1.0.0.");
    fields.input1Name = "C", fields.input2Name = "I", fields.outputName = "O";
    fields.editC = "-2.5e-7";
    fields.oper = 3;
    two = std::get<Arithm2Values>(ExecuteArithm3(fields));
    EXPECT_EQ(BuildArithm3Macro(two),
              "ARITHM3 fin1=C fin2=I fout=O oper=3 a=1             b=0             c=-2.5E-07      ;");
    two.maskKeys = " maski_x1=2 maski_y1=2 maski_x2=3 maski_y2=3";
    EXPECT_EQ(BuildArithm3Macro(two),
              "ARITHM3 fin1=C fin2=I fout=O oper=3 a=1             b=0             c=-2.5E-07     "
              " maski_x1=2 maski_y1=2 maski_x2=3 maski_y2=3 ;");
}

TEST(ArithmeticModels, ChoosingATwoFileOperationLoadsItsConstants) {
    using Abc = std::array<float, 3>;
    // The sets are in the order A, B, C. With 1, 1, 0 the operation is the plain sum F1 + F2, and
    // 1, 0, 0 gives the plain product or quotient.
    EXPECT_EQ(Arithm2OperationDefaults(0), (Abc{1, 1, 0}));
    EXPECT_EQ(Arithm2OperationDefaults(1), (Abc{1, 0, 0}));
    EXPECT_EQ(Arithm2OperationDefaults(2), (Abc{1, 0, 0}));
    // The minimum and maximum operations use no constants, so nothing is returned for them.
    for (int oper = 3; oper <= 6; ++oper) EXPECT_FALSE(Arithm2OperationDefaults(oper)) << oper;
    for (int oper = 7; oper <= 12; ++oper) EXPECT_EQ(Arithm2OperationDefaults(oper), (Abc{-1000, 1000, 0}));
}

TEST(ArithmeticModels, PrintedNames) {
    // The printed name and the list entry of an operation are separate texts that differ in their
    // blanks, here after "ln", so neither can be replaced by the other.
    EXPECT_STREQ(ArithmOperationName(2), "F2 = ln (F1*A) + B");
    EXPECT_STREQ(kArithmListItems[2], "F2 = ln(F1*A) + B");
    EXPECT_STREQ(ArithmOperationName(7), "F2 = (F1*A)**2 + B");
    EXPECT_STREQ(Arithm2OperationName(4), "F3 = minimum of F1 and F2 (null not taken)");
    EXPECT_STREQ(Arithm3OperationName(3), "F3 = A* F1 / F2 + B");
    EXPECT_STREQ(kArithm3ListItems[3], "F3 = A * F1 / F2 + B");
    // A number outside the list gives an empty string rather than a null pointer, which
    // EXPECT_STREQ would tell apart.
    EXPECT_STREQ(Arithm2OperationName(13), "");
}

}  // namespace
}  // namespace qnw
