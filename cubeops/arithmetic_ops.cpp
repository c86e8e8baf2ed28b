/*
 * Computes value-by-value arithmetic on images and spectral cubes in three tasks: one file with
 * constants, two files of the same dimension, and a cube with an image. Dialog fields are checked
 * and parsed into plain values, which the builders write as a statement; a task body reads its
 * parameters back from numbered slots, opens its inputs, creates the output and then transforms
 * the data row by row. The operation number links all these stages: it selects the list text, the
 * printed name and the formula. The value functions hold the formulas and their null rules and
 * touch no file, while the bodies deal with masks and transfers.
 */
#include "cubeops/arithmetic_ops.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <type_traits>
#include <vector>

#include "common/cpu_features.h"
#include "common/text_utils.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"

#ifdef QNW_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

namespace qnw {

// The position is the operation number: entry 5, "F2 = A", is Oper 5 of ArithmOf. Statements carry
// that number, so reordering the entries would change what an existing statement is said to
// compute.
const std::array<const char*, kArithmOperationCount> kArithmListItems = {
    "F2 = A * F1 + B",       "F2 = alog10 (F1*A) + B", "F2 = ln(F1*A) + B",
    "F2 = 10 ** (F1*A) + B", "F2 = exp ( F1 *A) + B",  "F2 = A",
    "F2 = sqrt (F1*A) + B",  "F2 = (F1*A) **2  + B",
};

// These texts also serve as the printed names. Entries 9 and 12 state the same choice in two ways,
// as do 10 and 11, and Arithm2Value gives each pair one branch.
const std::array<const char*, kArithm2OperationCount> kArithm2ListItems = {
    "F3 = A * F1 + B * F2 + C",
    "F3 = A * F1 * F2 + B",
    "F3 = A* F1 / F2 + B",
    "F3 = maximum of F1 and F2",
    "F3 = minimum of F1 and F2 (null not taken)",
    "F3 = null if F2 is null value, F1 else",
    "F3 = null if F2 is null value, F2 else",
    "F3 = F1 if F2 is inside A and B values, null else",
    "F3 = F1 if F2 is outside A and B values, null else",
    "F3 = F1 if F2 is inside A and B values, F2 else",
    "F3 = F1 if F2 is outside A and B values, F2 else",
    "F3 = F2 if F2 is inside A and B values, F1 else",
    "F3 = F2 if F2 is outside A and B values, F1 else",
};

// Numbered apart from the list above: A * F1 + B * F2 + C is operation 1 here but 0 there, so a
// number must not be carried from one task to the other.
const std::array<const char*, kArithm3OperationCount> kArithm3ListItems = {
    "F3 = F1 - F2 / A + B",
    "F3 = A * F1 + B * F2 + C",
    "F3 = A * F1 * F2 + B",
    "F3 = A * F1 / F2 + B",
};

namespace {

constexpr const char* kWriteCubeMessage = "Error writing the 3D output data file";
// What the two-file bodies say of a failed transfer.
constexpr const char* kDiskFullHint = "Is the disk full ?";

// Spelled slightly differently from the dialog list, but the order must stay the same, since one
// operation number indexes both.
constexpr std::array<const char*, kArithmOperationCount> kArithmNames = {
    "F2 = A * F1 + B",       "F2 = alog10 (F1*A) + B", "F2 = ln (F1*A) + B",
    "F2 = 10 ** (F1*A) + B", "F2 = exp (F1*A) + B",    "F2 = A",
    "F2 = sqrt (F1*A) + B",  "F2 = (F1*A)**2 + B",
};

constexpr std::array<const char*, kArithm3OperationCount> kArithm3Names = {
    "F3 = F1 - F2 / A + B",
    "F3 = A * F1 + B * F2 + C",
    "F3 = A* F1 * F2 + B",
    "F3 = A* F1 / F2 + B",
};

// A number outside the table, negative ones included, gives an empty text, so the result can go
// straight to a %s without a test.
template <std::size_t N>
const char* NameOf(const std::array<const char*, N>& names, int oper) {
    return oper >= 0 && static_cast<std::size_t>(oper) < N ? names[static_cast<std::size_t>(oper)]
                                                           : "";
}

// A double result as the output file holds it: below -3.0E38 it is null; otherwise it is
// rounded to a float. A result beyond the float range rounds to an infinity and a NaN stays
// one: the writer makes both null and counts them in the book, as for every task.
float ToOutput(double r) { return RoundedResult(r); }

// Where the vectorised rows stop making a result null: below it a result rounds to -inf.
constexpr double kRoundsToInfinity = 3.4028235677973366e38;  // half an ulp above FLT_MAX

// A value as the reader gives it is null unless it lies above -3.0E38: the reader has made
// every NaN and infinity null already.
constexpr bool NullAsRead(float v) { return !(v > kNullThreshold); }

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// The wanted extension must be given in capitals, as only the path's letters are raised: "qn3"
// matches "QN3". The cast to unsigned char is needed because toupper is undefined for other
// negative values.
bool ExtensionIs(const std::string& path, const char* wanted) {
    std::string directory, base, extension;
    SplitPath(path, directory, base, extension);
    const std::string w = wanted;
    if (extension.size() != w.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(extension[i])) != w[i]) return false;
    }
    return true;
}

// Serves both two-file dialogs. The number checks parse straight into values, so the constants are
// complete only once no check has refused; the operation number is passed on untested.
DialogOutcome<Arithm2Values> ExecuteTwoFiles(const Arithm2Fields& f) {
    Arithm2Values values{f.input1Name, f.input2Name, f.outputName, f.oper, 0.0f, 0.0f, 0.0f, ""};
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.input1Name, &f.input2Name, &f.outputName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.input1Name, &f.input2Name, &f.outputName}); },
        [&] { return ReadFloatEdit(f.editA, "Invalid \"A\" value", values.a); },
        [&] { return ReadFloatEdit(f.editB, "Invalid \"B\" value", values.b); },
        [&] { return ReadFloatEdit(f.editC, "Invalid \"C\" value", values.c); });
    if (refusal) return *refusal;
    return values;
}

// The constants go out with seven significant digits, so 0.12345678 becomes 0.1234568. The longest
// form, such as -1.234567E-10, just fills the width of 13. maskKeys is appended as it stands and
// must already be statement text.
std::string BuildTwoFiles(const char* keyword, const Arithm2Values& v) {
    return StatementBuilder(keyword)
        .Add(" fin1=%s", v.fin1)
        .Add(" fin2=%s", v.fin2)
        .Add(" fout=%s", v.fout)
        .Add(" oper=%d", v.oper)
        .Add(" a=%-13.7G", v.a)
        .Add(" b=%-13.7G", v.b)
        .Add(" c=%-13.7G", v.c)
        .Append(v.maskKeys)
        .End();
}

// Takes the operation's name rather than its number because the two callers look it up in
// different tables. %f shows six decimals, so a constant of 1E-7 appears here as 0.000000, while
// the book's %12.6G still shows it.
void WriteTwoFilesInfo(TaskBodyRuntime& body, const std::string& fin1, const std::string& fin2,
                       const std::string& fout, const char* name, float a, float b, float c) {
    body.WriteInformation("Multiple arithmetic operation",
                          {Format("-> Input file F1  : %s\n", fin1.c_str()),
                           Format("-> Input file F2  : %s\n", fin2.c_str()),
                           Format("-> Output file F3 : %s\n", fout.c_str()),
                           Format("-> Fct operation: %s\n", name),
                           Format("-> a=%f\n", static_cast<double>(a)),
                           Format("-> b=%f\n", static_cast<double>(b)),
                           Format("-> c=%f\n", static_cast<double>(c))});
}

// The slot indexes the parameter array directly, with no range test, so it must be one of the
// task's own slot constants.
float FloatKey(TaskBodyRuntime& body, int slot) {
    return body.Run().ParamValues[static_cast<std::size_t>(slot)];
}

// Opens an input with the two-file bodies' own first lines.
int OpenNamedInput(TaskBodyRuntime& body, int n, const std::string& name, int& kind,
                   const char* message) {
    // What OpenDataFile puts in these two is dropped: the caller's message is shown instead,
    // because it says whether F1 or F2 failed.
    std::string shown, text;
    kind = 0;
    if (OpenDataFile(body.Run(), n, name, kind, shown, text) != 0)
        return body.Fail(message, name, kOpenHintName);
    return 0;
}

// A transfer of the two-file body failed: its lines carry the disk hint.
int DiskFull(TaskBodyRuntime& body, int failed, const char* message, const std::string& name) {
    // Callers give the transfer itself an empty message and the real one here. Success yields 0,
    // which lets two transfers be chained with || so that the second is not tried after the first
    // has failed.
    return failed ? body.Fail(message, name, kDiskFullHint) : 0;
}

}  // namespace

const char* ArithmOperationName(int oper) { return NameOf(kArithmNames, oper); }
const char* Arithm2OperationName(int oper) { return NameOf(kArithm2ListItems, oper); }
const char* Arithm3OperationName(int oper) { return NameOf(kArithm3Names, oper); }

// ---- values ----

namespace {

// One operation on one value, the operation fixed at compile time so that a row's loop
// holds no switch and, for the plain ones, vectorises.
template <int Oper>
inline float ArithmOf(float f1, double A, double B) {
    // Widened before any arithmetic so that a product may pass the float range on its way: 3E38 *
    // 2 - 3E38 goes through 6E38 and still ends as 3E38.
    const double x = f1;
    double r = kNotANumber;
    if constexpr (Oper == 0) r = x * A + B;
    // No test on the argument: a product of 0 gives minus infinity and a negative one gives NaN,
    // and both are left to ToOutput's rule. The same holds for the natural logarithm below.
    if constexpr (Oper == 1) r = std::log10(x * A) + B;
    if constexpr (Oper == 2) r = std::log(x * A) + B;
    if constexpr (Oper == 3) r = std::pow(10.0, std::trunc(x * A)) + B;
    if constexpr (Oper == 4) r = std::exp(x * A) + B;
    // F1 still matters here: the last line returns a null F1 as read, so the constant replaces
    // only values that are present.
    if constexpr (Oper == 5) r = A;
    // A negative value, or a negative product, has no root: null.
    if constexpr (Oper == 6) r = x >= 0.0 && x * A >= 0.0 ? std::sqrt(x * A) + B : kNullValue;
    // Cannot overflow a double: even with both factors at the largest float, the fourth power is
    // about 1.3E154.
    if constexpr (Oper == 7) r = x * x * A * A + B;
    // Computed for a null F1 as well, so that the return is a plain choice between two ready
    // values instead of an early exit, which would stand in the way of vectorising.
    const float out = ToOutput(r);
    // The reader made every NaN and infinity null: only the null threshold is left to test.
    return NullAsRead(f1) ? f1 : out;
}

// Works in place. Each result depends on its own value alone, which is what allows the vector
// forms to take several values at once.
template <int Oper>
void ArithmRowOf(std::span<float> values, double A, double B) {
    float* v = values.data();
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i) v[i] = ArithmOf<Oper>(v[i], A, B);
}

#ifdef QNW_HAVE_AVX2_BUILD
// x A + B four values at a time, ToOutput's tests made as compares on the same doubles:
// the bits of ArithmOf<0>.
QNW_TARGET_AVX2 void LinearRowAvx2(std::span<float> values, double A, double B) {
    float* v = values.data();
    const std::size_t n = values.size();
    const __m256d a = _mm256_set1_pd(A), b = _mm256_set1_pd(B);
    const __m256d low = _mm256_set1_pd(static_cast<double>(kNullThreshold));
    // The compare against this bound must be strict: a result exactly half an ulp beyond the
    // largest float is a tie that rounds to infinity, not to a finite float.
    const __m256d lowest = _mm256_set1_pd(-kRoundsToInfinity);
    const __m128 null = _mm_set1_ps(kNullValue), threshold = _mm_set1_ps(kNullThreshold);
    // The low half of each 64-bit lane: a double lane's mask as a float lane's.
    const __m256i halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 f = _mm_loadu_ps(v + i);
        // Multiply and add stay two separate operations. A fused one would round once instead of
        // twice and could differ from the scalar formula in the last bit.
        const __m256d r = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(f), a), b);
        // Marks results between the two bounds: -3.2E38 becomes null, whereas -1E39 fails the
        // second compare and converts to minus infinity. The compares are ordered, so a NaN fails
        // them and stays NaN.
        const __m256d nullOut = _mm256_and_pd(_mm256_cmp_pd(r, low, _CMP_LT_OQ), _mm256_cmp_pd(r, lowest, _CMP_GT_OQ));
        const __m128 nullMask =
            _mm256_castps256_ps128(_mm256_permutevar8x32_ps(_mm256_castpd_ps(nullOut), halves));
        const __m128 out = _mm_blendv_ps(_mm256_cvtpd_ps(r), null, nullMask);
        // A null stays as it was read.
        _mm_storeu_ps(v + i, _mm_blendv_ps(f, out, _mm_cmp_ps(f, threshold, _CMP_GT_OQ)));
    }
    // The last n % 4 values: with n = 10, two blocks take 8 and this loop takes 2. Since both ways
    // give the same bits, a value's place in the row does not affect its result.
    for (; i < n; ++i) v[i] = ArithmOf<0>(v[i], A, B);
}

// The same eight values at a time, the tests made into masks.
QNW_TARGET_AVX512 void LinearRowAvx512(std::span<float> values, double A, double B) {
    float* v = values.data();
    const std::size_t n = values.size();
    const __m512d a = _mm512_set1_pd(A), b = _mm512_set1_pd(B);
    // The float threshold is widened, not written anew as a double, so that the compare uses
    // exactly the value of the float constant.
    const __m512d low = _mm512_set1_pd(static_cast<double>(kNullThreshold));
    const __m512d lowest = _mm512_set1_pd(-kRoundsToInfinity);
    const __m256 null = _mm256_set1_ps(kNullValue), threshold = _mm256_set1_ps(kNullThreshold);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 f = _mm256_loadu_ps(v + i);
        const __m512d r = _mm512_add_pd(_mm512_mul_pd(_mm512_maskz_cvtps_pd(0xff, f), a), b);
        // The first compare's mask limits the second, which amounts to an AND of both tests: a bit
        // is set where the result is below the null threshold yet still rounds to a finite float.
        const __mmask8 nullOut = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(r, low, _CMP_LT_OQ), r, lowest, _CMP_GT_OQ);
        const __m256 out = _mm256_mask_blend_ps(nullOut, _mm512_maskz_cvtpd_ps(0xff, r), null);
        _mm256_storeu_ps(v + i, _mm256_mask_blend_ps(_mm256_cmp_ps_mask(f, threshold, _CMP_GT_OQ), f, out));
    }
    // The last n % 8 values: with n = 20, two blocks take 16 and this loop takes 4.
    for (; i < n; ++i) v[i] = ArithmOf<0>(v[i], A, B);
}
#endif

// Calls f with the operation as a compile-time constant; false for an unknown one.
template <typename F>
bool WithArithmOperation(int oper, F&& f) {
    // The constant travels in the argument's type, so the callee can use op() as a template
    // argument. A new operation needs a case here, a branch in ArithmOf and an entry in both name
    // tables.
    switch (oper) {
        case 0: f(std::integral_constant<int, 0>{}); return true;
        case 1: f(std::integral_constant<int, 1>{}); return true;
        case 2: f(std::integral_constant<int, 2>{}); return true;
        case 3: f(std::integral_constant<int, 3>{}); return true;
        case 4: f(std::integral_constant<int, 4>{}); return true;
        case 5: f(std::integral_constant<int, 5>{}); return true;
        case 6: f(std::integral_constant<int, 6>{}); return true;
        case 7: f(std::integral_constant<int, 7>{}); return true;
        default: return false;
    }
}

}  // namespace

float ArithmValue(int oper, float f1, float a, float b) {
    // The answer for an unknown operation: a null stays as read and a value becomes null. For a
    // known one the call below overwrites it, so its return value is not needed.
    float r = NullAsRead(f1) ? f1 : kNullValue;
    WithArithmOperation(oper, [&](auto op) { r = ArithmOf<op()>(f1, a, b); });
    return r;
}

// Gives each value what ArithmValue would give it, in place. Only operation 0 has vector forms,
// and the widest one the processor supports is tried first.
void ArithmRow(int oper, std::span<float> values, float a, float b) {
#ifdef QNW_HAVE_AVX2_BUILD
    if (oper == 0 && HasAvx512()) return LinearRowAvx512(values, a, b);
    if (oper == 0 && HasAvx2()) return LinearRowAvx2(values, a, b);
#endif
    // An unknown operation returns false before anything has been written, so the fallback loop
    // still sees the values as read.
    if (!WithArithmOperation(oper, [&](auto op) { ArithmRowOf<op()>(values, a, b); }))
        for (float& v : values) v = ArithmValue(oper, v, a, b);
}

// Unlike the other two value functions, this one has no common rule for nulls: each operation
// decides what a missing F1 or F2 means.
float Arithm2Value(int oper, float f1, float f2, float a, float b, float c) {
    const bool n1 = NullAsRead(f1), n2 = NullAsRead(f2);
    const double x = f1, y = f2, A = a, B = b, C = c;
    // Bounds included; with A at -3.1E38 a null F2 counts as inside.
    const bool inside = a <= f2 && f2 <= b;
    // F1 is the answer wherever no case replaces it, so most branches only state when something
    // else is wanted, and an unknown operation returns F1.
    double r = x;
    switch (oper) {
        case 0:
            // A null drops its own term and not the whole sum: with A = 2, F1 = 5, C = 1 and F2
            // null the result is 11. Only two nulls give a null.
            if (!n1 && !n2) r = A * x + B * y + C;
            else if (!n1) r = A * x + C;
            else if (!n2) r = B * y + C;
            else r = kNullValue;
            break;
        case 1: r = !n1 && !n2 ? A * x * y + B : kNullValue; break;
        case 2:
            if (n1 || n2) r = kNullValue;
            else if (y != 0.0) r = A * x / y + B;
            break;
        // Needs no null test, because a null lies below every value present: F1 null and F2 = 4
        // give 4.
        case 3: if (y > x) r = y; break;
        // Here the nulls must be tested, or being lowest they would always win: F1 = 4 with F2
        // null gives 4, and F1 null gives F2.
        case 4: if (n1 || (!n2 && y < x)) r = y; break;
        case 5: if (n2) r = kNullValue; break;
        case 6: r = y; break;
        // With A above B no F2 is inside, so this operation then gives null everywhere.
        case 7: if (!inside) r = kNullValue; break;
        // A null F2 counts as outside and keeps F1, whatever the bounds. With bounds -1000 and
        // 1000, F2 = 5 gives null and F2 = 2000 gives F1.
        case 8: if (!n2 && inside) r = kNullValue; break;
        case 9:
        // With bounds 0 and 10, F2 = 50 gives 50 and F2 = 5 gives F1. A null F2 that falls outside
        // the bounds is passed on and makes the result null.
        case 12: if (!inside) r = y; break;
        case 10:
        // The reverse choice: with bounds 0 and 10, F2 = 5 gives 5 and F2 = 50 gives F1. A null F2
        // gives F1 as well.
        case 11: if (!n2 && inside) r = y; break;
        default: break;
    }
    return ToOutput(r);
}

float Arithm3Value(int oper, float f1, float f2, float a, float b, float c) {
    // One rule for all operations of this task: a null on either side makes the result null, so
    // the formulas below see only values that are present.
    if (NullAsRead(f1) || NullAsRead(f2)) return kNullValue;
    const double x = f1, y = f2, A = a, B = b, C = c;
    double r = kNullValue;  // an unknown operation computes nothing
    switch (oper) {
        // An A of 0 means no scaling rather than a division by zero: F1 = 10, F2 = 4 and B = 1
        // give 7 with A = 0, and 9 with A = 2.
        case 0: r = A == 0.0 ? x - y + B : x - y / A + B; break;
        case 1: r = A * x + B * y + C; break;
        case 2: r = A * x * y + B; break;
        // A zero divisor is caught here so that it gives a null instead of an infinity or a NaN.
        case 3: r = y == 0.0 ? kNullValue : A * x / y + B; break;
        default: break;
    }
    return ToOutput(r);
}

// ---- dialog models ----

MaybeRefusal RequireQn2OrQn3Output(const std::string& path, const char* message) {
    // One passing check is enough, so a path is refused only when both extensions fail. The texts
    // of the two refusals are dropped in favour of the caller's message.
    if (!CheckOutputExtension(path, "QN2") || !CheckOutputExtension(path, "QN3"))
        return std::nullopt;
    return DialogRefusal{message, ShownPath(path), ""};
}

DialogOutcome<ArithmValues> ExecuteArithm(const ArithmFields& f) {
    ArithmValues values{f.inputName, f.outputName, f.oper, 0.0f, 0.0f, ""};
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName}); },
        [&] { return ReadFloatEdit(f.editA, "Invalid \"A\" value", values.a); },
        [&] { return ReadFloatEdit(f.editB, "Invalid \"B\" value", values.b); });
    if (refusal) return *refusal;
    return values;
}

// Changes B alone and keeps the other defaults of the two-file dialog: in this task's operation 0,
// B is an added offset, where the other task's operation 0 uses it as the factor of F2.
Arithm2Fields Arithm3DefaultFields() {
    Arithm2Fields fields;
    fields.editB = "0.";
    return fields;
}

DialogOutcome<Arithm2Values> ExecuteArithm2(const Arithm2Fields& fields) {
    return ExecuteTwoFiles(fields);
}

DialogOutcome<Arithm2Values> ExecuteArithm3(const Arithm2Fields& fields) {
    return ExecuteTwoFiles(fields);
}

// Starting constants that leave the formula plain: operation 0 becomes F1 + F2 and operation 1
// becomes F1 * F2. Operations 7 to 12 get A and B as bounds. Nothing is returned for 3 to 6, which
// read no constant.
std::optional<std::array<float, 3>> Arithm2OperationDefaults(int oper) {
    if (oper == 0) return std::array<float, 3>{1.0f, 1.0f, 0.0f};
    if (oper == 1 || oper == 2) return std::array<float, 3>{1.0f, 0.0f, 0.0f};
    if (oper >= 7 && oper <= 12) return std::array<float, 3>{-1000.0f, 1000.0f, 0.0f};
    return std::nullopt;
}

MaybeRefusal CheckArithmOutputExtension(const std::string& path) {
    return RequireQn2OrQn3Output(path, "The data output file must have a .QN3 or .QN2 extension");
}

// Stricter than the check above because RunArithm3 always creates a cube, while the other two
// tasks write an image when their input is one.
MaybeRefusal CheckArithm3OutputExtension(const std::string& path) {
    if (ExtensionIs(path, "QN3")) return std::nullopt;
    return DialogRefusal{"The data output file must have a .QN3 extension", ShownPath(path), ""};
}

// ---- statements ----

std::string BuildArithmMacro(const ArithmValues& v) {
    return StatementBuilder("ARITHM")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" oper=%d", v.oper)
        .Add(" a=%-13.7G", v.a)
        .Add(" b=%-13.7G", v.b)
        .Append(v.maskKeys)
        .End();
}

std::string BuildArithm2Macro(const Arithm2Values& v) { return BuildTwoFiles("ARITHM2", v); }

std::string BuildArithm3Macro(const Arithm2Values& v) { return BuildTwoFiles("ARITHM3", v); }

// ---- information files ----

void WriteArithmInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                     int oper, float a, float b) {
    body.WriteInformation("Arithmetic operation",
                          {Format("-> Input file  : %s\n", fin.c_str()),
                           Format("-> Output file : %s\n", fout.c_str()),
                           Format("-> Fct operation: %s\n", ArithmOperationName(oper)),
                           Format("-> a=%f\n", static_cast<double>(a)),
                           Format("-> b=%f\n", static_cast<double>(b))});
}

void WriteArithm2Info(TaskBodyRuntime& body, const std::string& fin1, const std::string& fin2,
                      const std::string& fout, int oper, float a, float b, float c) {
    WriteTwoFilesInfo(body, fin1, fin2, fout, Arithm2OperationName(oper), a, b, c);
}

void WriteArithm3Info(TaskBodyRuntime& body, const std::string& fin1, const std::string& fin2,
                      const std::string& fout, int oper, float a, float b, float c) {
    WriteTwoFilesInfo(body, fin1, fin2, fout, Arithm3OperationName(oper), a, b, c);
}

// ---- task bodies ----

int RunArithm(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const int oper = body.Int(kOperSlot);
    const float a = FloatKey(body, kASlot), b = FloatKey(body, kBSlot);
    // Comes before any file is opened, so a mask that cannot be prepared ends the task without
    // creating an output.
    if (body.PrepareMask()) return 1;
    int kind = 0;
    if (body.OpenInput(0, fin, kind, "")) return 1;
    // File 0 is the input and 1 the output, which takes the input's kind; the two-input tasks add
    // their second input as 2.
    if (body.CreateOutput(1, kind, fout)) return 1;
    WriteArithmInfo(body, fin, fout, oper, a, b);
    // "F2 = A" with A null blanks every value it reaches: an output of nulls is what was asked.
    if (oper == 5 && IsNullValue(a)) body.AllowOutputWithoutValues();
    const char* name = ArithmOperationName(oper);
    body.Book(Format("Files are %dD  [F1=input, F2=output]", kind));
    body.Book(Format("Operation : %s", name));
    body.Book(Format("with a=%12.6G and b=%12.6G", static_cast<double>(a), static_cast<double>(b)));
    const int lx = body.Lx();
    const bool cube = kind == kDataKindCube;
    // A depth of 1 lets an image share the cube's buffer and index formula: the row holds lx *
    // depth values, for example 512 * 48 = 24576.
    const std::size_t depth = static_cast<std::size_t>(cube ? body.Lz() : 1);
    // A row at a time: an image row, or a cube's lx spectra moved in one transfer each way.
    std::vector<float> row(static_cast<std::size_t>(lx) * depth);
    const bool masking = body.Masking();
    body.MarkStart();
    const int failed = body.ForEachRow([&](int y) {
        run.Checkpoint();
        if (cube ? body.ReadNextSpectra(0, row, fin, kReadCubeMessage)
                 : body.ReadRow(0, y, row, fin, kReadImageMessage))
            return 1;
        // Without a mask the whole buffer can go through the fast row form, which keeps nulls by
        // itself. With one, each value needs its own x, y and channel for the test.
        if (!masking) {
            ArithmRow(oper, row, a, b);
        } else {
            // Masked and null values stay as they were read.
            for (int x = 0; x < lx; ++x)
                for (std::size_t k = 0; k < depth; ++k) {
                    // The channels of one pixel lie side by side: with a depth of 48, channel 5 of
                    // pixel 2 is at 2 * 48 + 5 = 101.
                    float& v = row[static_cast<std::size_t>(x) * depth + k];
                    // An image has no channel, so -1 is passed in its place.
                    if (!body.Masked(v, x, y, cube ? static_cast<int>(k) : -1)) v = ArithmValue(oper, v, a, b);
                }
        }
        // Cube transfers carry no position; they continue where the last one ended. Each row read
        // must therefore be written once, in the same order, or the output would shift against the
        // input.
        return cube ? body.WriteNextSpectra(1, row, fout, kWriteCubeMessage)
                    : body.WriteRow(1, y, row, fout, kWriteImageMessage);
    });
    return failed ? 1 : body.Finish();
}

int RunArithm2(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin1 = body.Name(kFinSlot);
    const std::string fin2 = body.Name(kFin2Slot);
    const std::string fout = body.Name(kFoutSlot);
    const int oper = body.Int(kOperSlot);
    if (body.PrepareMask()) return 1;
    const float a = FloatKey(body, kASlot), b = FloatKey(body, kBSlot), c = FloatKey(body, kCSlot);
    int k1 = 0, k2 = 0;
    if (OpenNamedInput(body, 0, fin1, k1, "Error opening the input data file F1")) return 1;
    if (OpenNamedInput(body, 2, fin2, k2, "Error opening the input data file F2")) return 1;
    // Both files are walked with the same x, y and channel, so an image cannot be paired with a
    // cube here; that pairing is RunArithm3's.
    if (k1 != k2)
        return body.Fail(Format("F1 is %dD and F2 is %dD !", k1, k2), "Incoherent dimensions...",
                         kDiskFullHint);
    if (body.CreateOutput(1, k1, fout)) return 1;
    WriteArithm2Info(body, fin1, fin2, fout, oper, a, b, c);
    body.Book(Format("Files are %dD  [F1&F2=input, F3=output]", k1));
    body.Book(Format("Operation : %s", Arithm2OperationName(oper)));
    body.Book(Format("with a=%12.6G, b=%12.6G and c=%12.6G", static_cast<double>(a),
                     static_cast<double>(b), static_cast<double>(c)));
    const int lx = body.Lx();
    const bool cube = k1 == kDataKindCube;
    // The buffers hold one image row or one spectrum, so memory does not grow with the number of
    // rows.
    const std::size_t size = static_cast<std::size_t>(cube ? body.Lz() : lx);
    std::vector<float> first(size), second(size);
    // The F1 buffer takes the results; a masked value keeps F1.
    auto process = [&](int x, int y, std::size_t i, int k) {
        // A reference, so the value tested against the mask is F1 and the result overwrites it in
        // the buffer that is written out.
        float& v = first[i];
        if (!body.Masked(v, x, y, k)) v = Arithm2Value(oper, v, second[i], a, b, c);
    };
    body.MarkStart();
    int failed = 0;
    if (!cube) {
        failed = body.ForEachRow([&](int y) {
            if (DiskFull(body, body.ReadRow(0, y, first, fin1, ""),
                         "Error reading the 2D input data file F1", fin1) ||
                DiskFull(body, body.ReadRow(2, y, second, fin2, ""),
                         "Error reading the 2D input data file F2", fin2))
                return 1;
            for (int x = 0; x < lx; ++x) process(x, y, static_cast<std::size_t>(x), -1);
            return DiskFull(body, body.WriteRow(1, y, first, fout, ""), kWriteImageMessage, fout);
        });
    } else {
        failed = body.ForEachRow([&](int y) {
            run.Checkpoint();
            // Both cubes are read in sequence, one spectrum from each per pixel. Leaving out a
            // read on either side would pair F1 with the F2 of another pixel from there on.
            for (int x = 0; x < lx; ++x) {
                if (DiskFull(body, body.ReadNextSpectrum(0, first, fin1, ""),
                             "Error reading the 3D input data file F1", fin1) ||
                    DiskFull(body, body.ReadNextSpectrum(2, second, fin2, ""),
                             "Error reading the 3D input data file F2", fin2))
                    return 1;
                for (std::size_t k = 0; k < size; ++k) process(x, y, k, static_cast<int>(k));
                if (DiskFull(body, body.WriteNextSpectrum(1, first, fout, ""), kWriteCubeMessage,
                             fout))
                    return 1;
            }
            return 0;
        });
    }
    return failed ? 1 : body.Finish();
}

int RunArithm3(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin1 = body.Name(kFinSlot);
    const std::string fin2 = body.Name(kFin2Slot);
    const std::string fout = body.Name(kFoutSlot);
    const int oper = body.Int(kOperSlot);
    const float a = FloatKey(body, kASlot), b = FloatKey(body, kBSlot), c = FloatKey(body, kCSlot);
    if (body.PrepareMask()) return 1;
    int k1 = 0, k2 = 0;
    if (OpenNamedInput(body, 0, fin1, k1, "Error opening the input data file F1")) return 1;
    // Each kind is checked right after its file is opened, so the message can name the file that
    // does not fit, and no output exists yet.
    if (k1 != kDataKindCube) return body.Fail("Error input data file F1 must be 3D", fin1, "");
    if (OpenNamedInput(body, 2, fin2, k2, "Error opening the input data file F2")) return 1;
    if (k2 != kDataKindImage) return body.Fail("Error input data file F2 must be 2D", fin2, "");
    if (body.CreateOutput(1, kDataKindCube, fout)) return 1;
    WriteArithm3Info(body, fin1, fin2, fout, oper, a, b, c);
    body.Book("Files are : F1&F2=input, F3=output");
    body.Book(Format("Operation : %s", Arithm3OperationName(oper)));
    body.Book(Format("with a=%12.6G, b=%12.6G and c=%12.6G", static_cast<double>(a),
                     static_cast<double>(b), static_cast<double>(c)));
    const int lx = body.Lx();
    std::vector<float> spectrum(static_cast<std::size_t>(body.Lz()));
    std::vector<float> row(static_cast<std::size_t>(lx));
    body.MarkStart();
    const int failed = body.ForEachRow([&](int y) {
        // One image row serves the lx spectra of the same y, so F2 is read once per row while F1
        // is read pixel by pixel.
        if (body.ReadRow(2, y, row, fin2, "Error reading the 2D input data file F2")) return 1;
        for (int x = 0; x < lx; ++x) {
            if (body.ReadNextSpectrum(0, spectrum, fin1, "Error reading the 3D input data file F1"))
                return 1;
            // The same F2 applies to the whole spectrum, so a null here makes every channel that
            // is not masked null.
            const float f2 = row[static_cast<std::size_t>(x)];
            for (std::size_t k = 0; k < spectrum.size(); ++k) {
                float& v = spectrum[k];
                if (!body.Masked(v, x, y, static_cast<int>(k)))
                    v = Arithm3Value(oper, v, f2, a, b, c);
            }
            if (body.WriteNextSpectrum(1, spectrum, fout, kWriteCubeMessage)) return 1;
        }
        return 0;
    });
    // Finish is reached only when every row has gone through; after a failed one the task returns
    // 1 at once.
    return failed ? 1 : body.Finish();
}

}  // namespace qnw
