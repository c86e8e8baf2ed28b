#pragma once
// B14 CORRECT: up to five zones of wrong lines or columns of an image or a cube, or of
// wrong channels of a cube, replaced by the linear mix of the line, column or channel just
// before the zone and the one just after it. A channel zone whose first channel lies above
// its last wraps around the end of the spectrum. The dialog model, the statement builder,
// the information writer and the task body.
#include <array>
#include <span>
#include <string>

#include "common/cyclic_analysis.h"
#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kCorrectOperSlot = NumberSlot("oper");
constexpr int kCorrectFromSlot = NumberSlot("from1");  // from1..from5 follow in order
constexpr int kCorrectToSlot = NumberSlot("to1");      // to1..to5 likewise
static_assert(NumberSlot("from5") == kCorrectFromSlot + 4 && NumberSlot("to5") == kCorrectToSlot + 4);
constexpr int kCorrectZoneCount = 5;
constexpr int kZoneUnset = -99999;

struct CorrectFields {
    std::string inputName, outputName;  // full names chosen with the file buttons
    int oper = 0;                       // 0 lines, 1 columns, 2 channels
    // The grid's cells of rows 1..5: "from" and "to".
    std::array<std::string, kCorrectZoneCount> fromCells, toCells;
};
struct CorrectValues {
    std::string fin, fout;
    int oper = 0;
    std::array<int, kCorrectZoneCount> from{kZoneUnset, kZoneUnset, kZoneUnset, kZoneUnset,
                                            kZoneUnset};
    std::array<int, kCorrectZoneCount> to = from;
    std::string maskKeys;  // from the execution-mask dialog, "" without a mask
};
DialogOutcome<CorrectValues> ExecuteCorrect(const CorrectFields& fields);
MaybeRefusal CheckCorrectOutput(const std::string& path);

std::string BuildCorrectMacro(const CorrectValues& values);

std::string CorrectOperationText(int oper);
// Bounds counted from 1, as the statement gives them.
void WriteCorrectInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                      int oper, const std::array<int, kCorrectZoneCount>& from,
                      const std::array<int, kCorrectZoneCount>& to);

// The zones of one correction, 0-based, and where a position takes its value from.
struct CorrectZones {
    std::array<int, kCorrectZoneCount> from{}, to{};
    std::array<bool, kCorrectZoneCount> set{};
    bool wraps = false;  // channels: a zone with from > to wraps around
    int count = 0;       // lines, columns or channels of the data

    struct Source {
        int lower = 0, upper = 0;  // neighbours, always inside 0..count-1
        float weight = 0.0f;       // of the upper neighbour
    };
    // False when no zone holds p; the zone with the highest number decides.
    bool Find(int p, Source& source) const;
};

// Channel correction of one spectrum in place, channel by channel in ascending order (a
// neighbour corrected earlier counts corrected); `masked(value, k)` leaves a channel alone.
template <typename Masked>
void CorrectInPlace(std::span<float> values, const CorrectZones& zones, Masked&& masked) {
    CorrectZones::Source src;
    for (int p = 0; p < static_cast<int>(values.size()); ++p) {
        if (!zones.Find(p, src) || masked(values[p], p)) continue;
        values[p] = GuardedLinearValue(values[src.lower], values[src.upper], src.weight);
    }
}

int RunCorrect(TaskRun& run);

}  // namespace qnw
