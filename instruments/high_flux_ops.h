#pragma once
// E02: a photon-counting camera at high flux favoured some columns in a periodic pattern.
// From a reference image (the sum of a cube's channels, say) one factor per column is
// found: in each group of ls columns, the lines whose flux lies between two fractions of
// the ranked lines are summed per column, and each column's sum over the group's mean is
// its factor. Every pixel of an image, or every channel of a cube, is divided by the
// factor of its column.
//
// Here: the dialog model, the statement builder, the factors on a reference in memory,
// the information writer and the task body SPEC_HIGH_FLUX.
#include <span>
#include <string>
#include <vector>

#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

class TaskBodyRuntime;

constexpr int kHighFluxFrefSlot = StringSlot("fref");
constexpr int kHighFluxNbdimSlot = NumberSlot("nbdim");
constexpr int kHighFluxLsSlot = NumberSlot("ls");
constexpr int kHighFluxMinSlot = NumberSlot("min");
constexpr int kHighFluxMaxSlot = NumberSlot("max");

// ---- dialog model ----

struct HighFluxFields {
    std::string fref, fin, fout;
    bool cube = true;  // "3D file to correct"
    std::string editLs = "8", editA = "0.3", editB = "0.7";
};

struct HighFluxValues {
    std::string fref, fin, fout;
    int nbdim = 3;
    int ls = 8;
    float min = 0.3f, max = 0.7f;
};

// "8 or %d recommended" with the image width.
std::string HighFluxRecommendation(int lx);
// The output button's check: QN3 for a cube, QN2 for an image, case ignored.
MaybeRefusal CheckHighFluxOutput(const std::string& path, bool cube);
// Execute's checks in order; lx bounds the group width.
DialogOutcome<HighFluxValues> ExecuteHighFlux(const HighFluxFields& fields, int lx);
std::string BuildSpecHighFluxMacro(const HighFluxValues& values);

// ---- the factors ----

struct HighFluxFactors {
    std::vector<float> factor;        // one a column; 0 leaves the column as it is
    std::vector<int> unusableGroups;  // first columns of the groups whose mean was 0
    // Columns whose selected lines hold no usable value: no factor, written as they are.
    std::vector<int> unmeasuredColumns;
    // Columns whose factor lies beyond the float range: no factor, written as they are.
    std::vector<int> beyondRangeColumns;
};

// The line ranks that enter a factor: first <= rank < last.
struct HighFluxRanks {
    int first = 0, last = 0;
};
HighFluxRanks HighFluxRankRange(int ly, float min, float max);

// The lines of a group ranked by their sums, ascending, by the exchange sort that stored
// results were made with: for equal sums its order, not a stable one's, decides which
// lines sit at the edges of the selected ranks.
std::vector<int> RankLinesBySum(std::span<const double> sums);

// The factors of a reference image (lx x ly, row by row) for groups of ls columns (the
// last group holds the columns that remain). A line's or a column's sum that leaves nulls
// out is the mean of its usable values times its full count; a line without a usable value
// takes no rank (the fractions apply to the lines measured), and a column without one gets
// no factor and takes no part in its group's mean.
HighFluxFactors ComputeHighFluxFactors(std::span<const float> reference, int lx, int ly, int ls,
                                       float min, float max);

// Divides each value by its column's factor, leaving nulls and columns of factor 0 alone.
void ApplyHighFluxFactor(std::span<float> values, float factor);

void WriteSpecHighFluxInfo(TaskBodyRuntime& body, const std::string& fref,
                           const std::string& fin, const std::string& fout);

int RunSpecHighFlux(TaskRun& run);

}  // namespace qnw
