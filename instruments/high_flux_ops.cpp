/*
 * Corrects a fixed pattern that repeats every ls columns by dividing each column of an image or
 * cube by its own factor. The dialog half checks the typed fields and turns them into a macro
 * statement; the task half reads that statement back and runs its steps in a fixed order. Factors
 * come from a separate 2D reference image: within each group of ls columns the lines are ranked by
 * brightness, a band of ranks is kept, and each column's sum over that band is compared with the
 * group's mean. A factor of 0 means "leave the column alone" from the computation through to the
 * writing.
 */
#include "instruments/high_flux_ops.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/usable_value.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr const char* kFractionRange = "Must be >=0. and <=1. ...";
constexpr const char* kGroupRange = "Must be >0 and < image X size ...";

// A file is opened, read and written under the same number, so these must agree between
// OpenHighFluxFiles and the later steps.
constexpr int kInputFile = 0;
constexpr int kOutputFile = 1;
constexpr int kReferenceFile = 3;

// Text that does not parse and a number out of range get different messages. Both ends are
// accepted, so 0 and 1 are valid fractions. The value is stored before the range test, so after a
// refusal it may hold a number outside the range.
MaybeRefusal ReadFraction(const std::string& text, const char* fieldMessage,
                          const char* valueMessage, float& value) {
    if (!ReadFloatField(text, value)) return DialogRefusal{fieldMessage, "", ""};
    if (value < 0.0f || value > 1.0f) return DialogRefusal{valueMessage, kFractionRange, ""};
    return std::nullopt;
}

}  // namespace

// ---- dialog model ----

std::string HighFluxRecommendation(int lx) { return Format("8 or %d recommended", lx); }

// The extension follows the kind of data: a cube goes to QN3 and an image to QN2.
MaybeRefusal CheckHighFluxOutput(const std::string& path, bool cube) {
    return CheckOutputExtension(path, cube ? "QN3" : "QN2");
}

// Returns either the first refusal or the complete values. The checks fill v as they go, so a
// refusal discards a partly filled v.
DialogOutcome<HighFluxValues> ExecuteHighFlux(const HighFluxFields& f, int lx) {
    HighFluxValues v;
    v.fref = f.fref;
    v.fin = f.fin;
    v.fout = f.fout;
    v.nbdim = f.cube ? kDataKindCube : kDataKindImage;
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.fref, &f.fin, &f.fout}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.fref, &f.fin, &f.fout}); },
        [&]() -> MaybeRefusal {
            if (!ReadIntField(f.editLs, v.ls))
                return DialogRefusal{"Invalid periodic X pattern field", "", ""};
            // A period equal to lx is accepted and makes one group of the whole width; a period of
            // 1 makes each column its own group.
            if (v.ls < 1 || v.ls > lx)
                return DialogRefusal{"Invalid periodic X pattern value", kGroupRange, ""};
            return std::nullopt;
        },
        [&] { return ReadFraction(f.editA, "Invalid MIN field", "Invalid MIN value", v.min); },
        [&] { return ReadFraction(f.editB, "Invalid MAX field", "Invalid MAX value", v.max); },
        [&]() -> MaybeRefusal {
            // Needs both fractions, so it has to stay after the two reads that fill them. Written
            // as a negation, it refuses equal values and also a NaN, for which the range tests in
            // ReadFraction are both false.
            if (!(v.min < v.max)) return DialogRefusal{"Invalid MIN/MAX values", "MIM must be < MAX !", ""};
            return std::nullopt;
        });
    if (refusal) return *refusal;
    return v;
}

// The keys written here carry the request to the task, which takes them back from its parameter
// slots. The fractions travel with five decimals, so 0.123456 is handed on as 0.12346.
std::string BuildSpecHighFluxMacro(const HighFluxValues& v) {
    return StatementBuilder("SPEC_HIGH_FLUX")
        .Add(" fref=%s", v.fref)
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" nbdim=%d", v.nbdim)
        .Add(" ls=%d", v.ls)
        .Add(" min=%.5f", static_cast<double>(v.min))
        .Add(" max=%.5f", static_cast<double>(v.max))
        .End();
}

// ---- the factors ----

HighFluxRanks HighFluxRankRange(int ly, float min, float max) {
    // In float, as the fractions are held: 10 lines at 0.7 end before rank 7, not 6.
    const float lines = static_cast<float>(ly);
    // Truncates, then clamps to 0..ly, so a rank can bound a loop over the lines directly.
    auto rank = [&](float fraction) {
        return std::clamp(static_cast<int>(lines * std::clamp(fraction, 0.0f, 1.0f)), 0, ly);
    };
    // The range is half open: 8 lines with 0.25 and 0.75 give 2 and 6, so ranks 2 to 5 are used.
    // With few lines it can be empty: 3 lines with 0.1 and 0.3 give 0 and 0.
    return {rank(min), rank(max)};
}

// Returns positions in sums, from the smallest sum to the largest, not the sums themselves. An
// empty input gives an empty order.
std::vector<int> RankLinesBySum(std::span<const double> sums) {
    const int ly = static_cast<int>(sums.size());
    std::vector<int> order(sums.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> s(sums.begin(), sums.end());
    // Distinct sums have one ascending order, which a fast sort finds; only equal sums
    // need the exchange sort's own order.
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end(), [&](int a, int b) { return s[static_cast<std::size_t>(a)] < s[static_cast<std::size_t>(b)]; });
    // After sorting, equal sums stand next to each other, so comparing neighbours is enough to
    // find a tie.
    bool ties = false;
    for (std::size_t k = 1; k < sorted.size() && !ties; ++k)
        ties = !(s[static_cast<std::size_t>(sorted[k - 1])] < s[static_cast<std::size_t>(sorted[k])]);
    if (!ties) return sorted;
    // Exchanging over a distance can reverse equal sums: for 2, 2, 1 the first and last swap,
    // giving the order 2, 1, 0 where a stable sort would give 2, 0, 1. This order decides which
    // tied line falls inside the rank band, so another sort here could change the factors. The
    // cost grows with the square of the line count.
    for (int i = 0; i < ly; ++i)
        for (int j = i; j < ly; ++j) {
            const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
            if (s[a] > s[b]) {
                std::swap(s[a], s[b]);
                std::swap(order[a], order[b]);
            }
        }
    return order;
}

// Expects reference to hold lx * ly values, line after line. For a pair of columns summing to 30
// and 10 the mean is 20 and the factors are 1.5 and 0.5, so dividing by them brings both columns
// to the same level.
HighFluxFactors ComputeHighFluxFactors(std::span<const float> reference, int lx, int ly, int ls,
                                       float min, float max) {
    HighFluxFactors out;
    out.factor.assign(static_cast<std::size_t>(lx), 0.0f);
    // A period of 0 would never advance the loop over groups. Returning here leaves the factors at
    // 0, which corrects nothing.
    if (lx <= 0 || ly <= 0 || ls <= 0) return out;
    auto at = [&](int x, int y) {
        return reference[static_cast<std::size_t>(y) * static_cast<std::size_t>(lx) +
                         static_cast<std::size_t>(x)];
    };
    std::vector<double> lineSums;
    std::vector<int> lines;  // the lines of the group holding a usable value
    std::vector<UsableValues> columns;
    for (int x0 = 0; x0 < lx; x0 += ls) {
        // The last group may be narrower: with lx = 10 and ls = 4 the groups start at 0, 4 and 8,
        // and the last has 2 columns.
        const int width = std::min(ls, lx - x0);
        // A line's sum over the group is worth its usable values' mean over every column of
        // the group: a null pixel does not make its line look faint. A line with no usable
        // value in the group is unmeasured and takes no rank.
        lineSums.clear();
        lines.clear();
        for (int y = 0; y < ly; ++y) {
            UsableValues line;
            for (int j = 0; j < width; ++j) line.Add(at(x0 + j, y));
            if (!line.Measured()) continue;
            // In a group of 4 with one null and three values of 2, the line counts as 8, not 6.
            // lineSums and lines grow together, so one index serves both.
            lineSums.push_back(line.Mean() * width);
            lines.push_back(y);
        }
        // The fractions apply to the measured lines of this group, not to ly, so two groups may
        // use different numbers of lines.
        const HighFluxRanks ranks = HighFluxRankRange(static_cast<int>(lines.size()), min, max);
        const std::vector<int> order = RankLinesBySum(lineSums);
        // Likewise a column's sum over the selected lines: its usable values' mean times the
        // number of lines selected, and unmeasured where the column holds none there.
        columns.assign(static_cast<std::size_t>(width), UsableValues{});
        for (int r = ranks.first; r < ranks.last; ++r) {
            // Two steps lead from rank to image line: order gives the position in lineSums, and
            // lines turns that into y, since unmeasured lines were left out.
            const int y = lines[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])];
            for (int j = 0; j < width; ++j) columns[static_cast<std::size_t>(j)].Add(at(x0 + j, y));
        }
        double total = 0.0;  // of the measured columns' sums, in double: no sum overflows
        int measured = 0;
        std::vector<double> columnSums(static_cast<std::size_t>(width), 0.0);
        for (int j = 0; j < width; ++j) {
            const UsableValues& c = columns[static_cast<std::size_t>(j)];
            if (!c.Measured()) {
                out.unmeasuredColumns.push_back(x0 + j);
                continue;
            }
            // Over 6 selected lines of which one is null, a mean of 10 gives 60, not 50, so
            // columns with nulls stay comparable with full ones.
            columnSums[static_cast<std::size_t>(j)] = c.Mean() * static_cast<double>(c.Places());
            total += columnSums[static_cast<std::size_t>(j)];
            ++measured;
        }
        // Unmeasured columns count neither in the total nor in the divisor, so they do not pull
        // the mean down for the others.
        const double mean = measured > 0 ? total / measured : 0.0;
        if (mean == 0.0 || !std::isfinite(mean)) {
            out.unusableGroups.push_back(x0);
            continue;  // factors stay 0: the group is written as it is
        }
        for (int j = 0; j < width; ++j) {
            if (!columns[static_cast<std::size_t>(j)].Measured()) continue;
            // A factor the float range cannot hold divides nothing: the column is written
            // as it is read, and named.
            const float factor = ResultValue(columnSums[static_cast<std::size_t>(j)] / mean);
            if (IsUsableValue(factor))
                out.factor[static_cast<std::size_t>(x0 + j)] = factor;
            else
                out.beyondRangeColumns.push_back(x0 + j);
        }
    }
    return out;
}

void ApplyHighFluxFactor(std::span<float> values, float factor) {
    // No factor (0), or one that is no value, divides nothing.
    if (factor == 0.0f || !IsUsableValue(factor)) return;
    // A null pixel stays exactly as read, so it is still recognised as null in the output.
    for (float& v : values)
        if (!IsNullValue(v)) v /= factor;
}

void WriteSpecHighFluxInfo(TaskBodyRuntime& body, const std::string& fref, const std::string& fin,
                           const std::string& fout) {
    body.WriteInformation("Special IPCS high flux correction",
                          {Format("-> 2D input reference data file  : %s\n", fref.c_str()),
                           Format("-> 3D input data file : %s\n", fin.c_str()),
                           Format("-> 3D output data file : %s\n", fout.c_str())});
}

// ---- task body ----

namespace {

// What the steps of a run share. Every step returns 0 to go on, or 1 once the run's error
// lines are stored.
struct HighFluxRun : RunStateHead {
    using RunStateHead::RunStateHead;
    std::string fin, fout, fref;
    int nbdim = 0, ls = 0;
    // Fractions of the ranked lines, from the faintest at 0 to the brightest at 1.
    float min = 0.0f, max = 0.0f;
    std::vector<float> reference;
    HighFluxFactors factors;
};

[[nodiscard]] int ReadHighFluxRequest(HighFluxRun& st) {
    TaskBodyRuntime& body = st.body;
    st.fin = body.Name(kFinSlot);
    st.fout = body.Name(kFoutSlot);
    st.fref = body.Name(kHighFluxFrefSlot);
    st.nbdim = body.Int(kHighFluxNbdimSlot);
    st.ls = body.Int(kHighFluxLsSlot);
    st.min = st.run.ParamValues[kHighFluxMinSlot];
    st.max = st.run.ParamValues[kHighFluxMaxSlot];
    // A statement of a macro is not checked by the dialog: refuse what would correct
    // nothing, or loop without end, before any file is made.
    if (body.RequireInputDomains()) return 1;
    // Also refuses equal fractions, which would select no line in any group.
    if (!(st.min < st.max))
        return body.Fail("Invalid MIN/MAX values",
                         Format("min=%.5f max=%.5f", static_cast<double>(st.min), static_cast<double>(st.max)),
                         "MIM must be < MAX !");
    return 0;
}

[[nodiscard]] int OpenHighFluxFiles(HighFluxRun& st) {
    TaskBodyRuntime& body = st.body;
    body.Book("Open/create files and reserve arrays...");
    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(st.run, kInputFile, st.fin, kind, shown, text) != 0)
        return body.Fail("Error opening the 2D or 3D input data file", st.fin, kOpenHintName);
    // The kind found in the file must match the nbdim of the statement, because nbdim alone later
    // chooses between row and spectrum access.
    if (kind != st.nbdim)
        return body.Fail("Error opening the 2D or 3D input data file", st.fin,
                         st.nbdim == kDataKindCube ? "Input file is not 3D !" : "Input file is not 2D !");
    int refKind = 0;
    if (OpenDataFile(st.run, kReferenceFile, st.fref, refKind, shown, text) != 0)
        return body.Fail("Error opening the reference input data file", st.fref, kOpenHintName);
    if (refKind != kDataKindImage)
        return body.Fail("Error opening the reference input data file", st.fref, "Input file is not 2D !");
    // Created last, so an input that does not open or is of the wrong kind is refused before this
    // step makes an output.
    if (CreateDataFile(st.run, kOutputFile, st.nbdim, st.fout, shown, text) != 0)
        return body.Fail("Error creating the lambda output data 3D file", st.fout, kCreateHint);
    WriteSpecHighFluxInfo(body, st.fref, st.fin, st.fout);
    return 0;
}

[[nodiscard]] int ReadHighFluxReference(HighFluxRun& st) {
    TaskBodyRuntime& body = st.body;
    const auto width = static_cast<std::size_t>(st.lx);
    // The whole reference is held because each group goes over the lines again. The size is
    // multiplied in double, so large dimensions cannot overflow an integer.
    if (body.RequireMemory("the reference image", double(width) * double(st.ly) * sizeof(float))) return 1;
    st.reference.assign(width * static_cast<std::size_t>(st.ly), 0.0f);
    body.MarkStart();
    body.Book("Reading 2D reference file...");
    for (int y = 0; y < st.ly; ++y) {
        if (y > 0) st.run.SetProgress(0.05f * static_cast<float>(y) / static_cast<float>(st.ly));
        const std::span<float> row(st.reference.data() + width * static_cast<std::size_t>(y), width);
        if (body.ReadRow(kReferenceFile, y, row, st.fref, "Error reading the 2D reference data file")) return 1;
    }
    return 0;
}

// The factors, and the book's lines for every column written uncorrected.
[[nodiscard]] int ComputeAndBookFactors(HighFluxRun& st) {
    TaskBodyRuntime& body = st.body;
    const int lx = st.lx, ls = st.ls;
    body.Book("Computing corrections...");
    st.run.SetProgress(0.05f);
    if (body.ShouldStop()) return 1;
    st.factors = ComputeHighFluxFactors(st.reference, lx, st.ly, ls, st.min, st.max);
    const HighFluxFactors& factors = st.factors;
    // A group whose lines sum to 0 is written as it is; with no group of a sum at all
    // nothing was measured, and no output is a result.
    body.Measures("group of columns whose selected lines sum to a value", st.fref,
                  "Do the selected lines of the reference image hold light ?");
    // A group none of whose columns holds a usable value is booked as that, once.
    const auto unmeasured = [&](int x) {
        return std::find(factors.unmeasuredColumns.begin(), factors.unmeasuredColumns.end(), x) !=
               factors.unmeasuredColumns.end();
    };
    // Marks the columns already covered by a whole-group line, so that they are not booked a
    // second time one by one.
    std::vector<bool> wholeGroup(static_cast<std::size_t>(lx), false);
    for (const int x0 : factors.unusableGroups) {
        const int x1 = std::min(x0 + ls, lx);
        // Stays true only if every column of the group is unmeasured; the marking loop after it
        // then runs, and otherwise does nothing.
        bool empty = true;
        for (int x = x0; x < x1 && empty; ++x) empty = unmeasured(x);
        for (int x = x0; x < x1 && empty; ++x) wholeGroup[static_cast<std::size_t>(x)] = true;
        body.Unmeasured(Format(empty ? "Columns %d to %d: no usable value in the selected lines, written uncorrected"
                                     : "Columns %d to %d: selected lines sum to 0, written uncorrected",
                               x0 + 1, x1));
    }
    for (const int x : factors.unmeasuredColumns)
        if (!wholeGroup[static_cast<std::size_t>(x)])
            body.Unmeasured(Format("Column %d: no usable value in the selected lines, written uncorrected", x + 1));
    for (const int x : factors.beyondRangeColumns)
        body.Unmeasured(Format("Column %d: correction factor beyond the float range, written uncorrected", x + 1));
    // Rounds up so that a narrower last group counts: 10 columns with ls = 4 make 3 groups. Less
    // one unusable group, 2 are reported as found.
    const long long groups = ls > 0 ? (static_cast<long long>(lx) + ls - 1) / ls : 0;
    body.Found(groups - static_cast<long long>(factors.unusableGroups.size()));
    if (body.ShouldStop()) return 1;
    st.run.SetProgress(0.1f);
    return 0;
}

[[nodiscard]] int WriteCorrectedOutput(HighFluxRun& st) {
    TaskBodyRuntime& body = st.body;
    const auto width = static_cast<std::size_t>(st.lx);
    const std::vector<float>& factor = st.factors.factor;
    // The earlier steps took progress to 0.1, so writing covers the rest: half way down the lines
    // shows 0.55.
    auto progress = [&](int y) {
        if (y > 0) st.run.SetProgress(0.1f + 0.9f * static_cast<float>(y) / static_cast<float>(st.ly));
    };
    if (st.nbdim == kDataKindImage) {
        body.Book("Correcting and writing 2D output file...");
        std::vector<float> row(width);
        for (int y = 0; y < st.ly; ++y) {
            progress(y);
            if (body.ReadRow(kInputFile, y, row, st.fin, "Error reading the 2D input file")) return 1;
            // Neighbouring pixels of a row have different factors, so each is passed as a span of
            // one value.
            for (std::size_t x = 0; x < width; ++x) ApplyHighFluxFactor(std::span<float>(&row[x], 1), factor[x]);
            if (body.WriteRow(kOutputFile, y, row, st.fout, "Error writing the 2D output file")) return 1;
        }
        return 0;
    }
    body.Book("Correcting and writing 3D output file...");
    std::vector<float> spectrum(static_cast<std::size_t>(st.lz));
    for (int y = 0; y < st.ly; ++y) {
        progress(y);
        for (std::size_t x = 0; x < width; ++x) {
            if (body.ReadNextSpectrum(kInputFile, spectrum, st.fin, "Error reading the 3D input data file")) return 1;
            // All channels of a spectrum share the factor of their column x, whatever the line y.
            // Each pixel needs one read and one write, in this order, to keep the two sequential
            // files in step.
            ApplyHighFluxFactor(spectrum, factor[x]);
            if (body.WriteNextSpectrum(kOutputFile, spectrum, st.fout, "Error writing the 3D output data file"))
                return 1;
        }
    }
    return 0;
}

}  // namespace

// The || chain stops at the first step that returns 1, so each step can rely on what the earlier
// ones stored in st, and Finish is reached only when all five succeeded.
int RunSpecHighFlux(TaskRun& run) {
    TaskBodyRuntime body(run);
    HighFluxRun st(run, body);
    if (ReadHighFluxRequest(st) || OpenHighFluxFiles(st) || ReadHighFluxReference(st) ||
        ComputeAndBookFactors(st) || WriteCorrectedOutput(st))
        return 1;
    return body.Finish();
}

}  // namespace qnw
