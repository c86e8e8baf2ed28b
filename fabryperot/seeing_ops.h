#pragma once
// C06 and C07: how a star of a raw cube moves and how wide it is, channel by channel
// (SEEING), and the weighted merge of several such measurements (MIX_SEEING). Both write
// QNS seeing files, which the seeing correction reads back.
//
// A QNS file holds one line per channel, "%-12.5G %-12.5G %-12.5G %d" ended by CR LF: the
// shift that brings the star back to the box centre along x and y (the negated box
// offset), the seeing diameter in pixels and the channel counted from 1; then the caption
// line without a line end, which is where every reader stops.
#include <cstdio>
#include <string>
#include <vector>

#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kFseeingSlot = StringSlot("fseeing");
constexpr int kSeeingXcSlot = NumberSlot("xc");
constexpr int kSeeingYcSlot = NumberSlot("yc");
constexpr int kSeeingBoxSlot = NumberSlot("box");

inline constexpr const char* kQnsCaption = "DADEVu seeing file : dx, dy, seeing, channel#";

// One channel's line with its CR LF.
std::string QnsLine(float dx, float dy, float seeing, int channel);

// The three columns of a QNS file, one entry per channel.
struct QnsColumns {
    std::vector<float> dx, dy, seeing;
    int badLine = 0;  // with result 3: the line (from 1) that holds no three finite numbers
    int readError = 0;  // the system's error number of a read that failed, 0 when none
};

// Reads the first lz records of a QNS file. The reader's result: 1 (cannot open), 2 (a
// record with fewer than three numbers) and 3 (a line among the first lz that holds
// something else than numbers, or a NaN or an infinity: badLine says which) are errors;
// 0 is not (the caption, or more records than lz, ended the reading). `records` is the
// number of records kept; a file of fewer than lz records ended by the caption is for the
// caller to refuse.
int ReadQnsFile(const std::string& path, int lz, QnsColumns& columns, int& records);

// The third error line of a QNS refused at `line` (result 3).
std::string QnsBadLineHint(int line);

// The diameter of a disc of `pixels` pixels.
float SeeingDiameter(int pixels);

// One channel of the box (box x box values, row by row): the star's offset from the
// box centre and its seeing diameter. `measured` is false when the box holds no value,
// when its values are all alike, or when the row or the column sums hold no peak (no
// star in the box): the offsets are then 0, and the seeing null when the box had no
// value or was flat. Null values take no part in the sums, the half level or the count:
// a row or column with a null weighs as its values' mean over the whole row or column.
struct SeeingMeasure {
    float dx = 0.0f, dy = 0.0f, seeing = 0.0f;
    bool measured = true;
};
SeeingMeasure MeasureSeeingBox(const float* box, int size);

// ---- dialog models and statements ----

// The seeing dialog's box sizes, in the order of its list ("user value" first); the
// list starts at "21x21 pixels".
inline constexpr int kSeeingBoxChoices[] = {0,  7,  9,  11, 13, 15,  17,  19,  21,  25,  29, 35,
                                            41, 51, 61, 71, 81, 91, 101, 121, 141, 161, 181, 201};
constexpr int kSeeingBoxChoiceCount = 24;
constexpr int kSeeingDefaultBoxChoice = 8;
// The item text of choice i ("user value" or "21x21 pixels").
std::string SeeingBoxChoiceText(int choice);

struct SeeingFields {
    std::string inputName, qnsName, bitmapName;
    std::string editX = "1", editY = "1", editBox = "21";
};
struct SeeingValues {
    std::string fin, fseeing, fbmp;
    int xc = 1, yc = 1, box = 21;
};
DialogOutcome<SeeingValues> ExecuteSeeing(const SeeingFields& fields);
std::string BuildSeeingMacro(const SeeingValues& values);

constexpr int kMixInputCount = 8;
struct MixSeeingFields {
    std::string inputNames[kMixInputCount];
    std::string weights[kMixInputCount] = {"1.", "1.", "1.", "1.", "1.", "1.", "1.", "1."};
    std::string qnsName, bitmapName;
};
struct MixSeeingValues {
    std::string inputs[kMixInputCount];
    float weights[kMixInputCount] = {};
    std::string fseeing, fbmp;
};
DialogOutcome<MixSeeingValues> ExecuteMixSeeing(const MixSeeingFields& fields);
std::string BuildMixSeeingMacro(const MixSeeingValues& values);

int RunSeeing(TaskRun& run);
int RunMixSeeing(TaskRun& run);

}  // namespace qnw
