#pragma once
// B11 GEOMETRY: an image or a cube shifted, inverted, rotated and scaled, or superposed on a
// reference frame from pairs of stars measured in both (the fit is in superposition_fit.h).
// The dialog model with its per-operation layout, the statement builder, the information
// writer, the resampling fragments and the task body.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

// Slots of the keys.
constexpr int kGeometryOperSlot = NumberSlot("oper");
constexpr int kFsuperSlot = StringSlot("fsuper");
constexpr int kShiftXSlot = NumberSlot("shiftX");
constexpr int kShiftYSlot = NumberSlot("shiftY");
constexpr int kShiftZSlot = NumberSlot("shiftZ");
constexpr int kInversXSlot = NumberSlot("inversX");
constexpr int kInversYSlot = NumberSlot("inversY");
constexpr int kInversZSlot = NumberSlot("inversZ");
constexpr int kAngleSlot = NumberSlot("angle");
constexpr int kGeometryXcSlot = NumberSlot("xc");
constexpr int kGeometryYcSlot = NumberSlot("yc");
constexpr int kScaleSlot = NumberSlot("scale");
constexpr int kSubstSlot = NumberSlot("subst");

enum GeometryOperation : int {
    kGeometryShift = 0,
    kGeometryInversion = 1,
    kGeometryRotation = 2,
    kGeometrySuperposition = 3,
};

// ---- dialog model ----

inline constexpr const char* kGeometryNullText = "-3.1E+38";
inline constexpr const char* kGeometryOutputExtension =
    "The data output file must have a .QN3 or .QN2 extension";

struct GeometryFields {
    std::string inputName, outputName, superName;  // full names chosen with the file buttons
    int oper = kGeometryShift;
    bool inversX = false, inversY = false, inversZ = false;
    std::string editX = "0.", editY = "0.", editZ = "0.";
    std::string editA = "0.", editXc, editYc, editScale = "1.";
    std::string editSubst = kGeometryNullText;
};

// The fields as the dialog shows them on opening: shift mode, the centre in the middle of
// the image (lx*0.5 + 1, counted from 1, "%f").
GeometryFields GeometryDefaults(int lx, int ly);
// What choosing an operation's radio button does to the fields: each resets the values
// of the other modes it would otherwise carry along (rotation resets nothing, so shifts
// typed in shift mode reach its statement).
void ChooseGeometryOperation(GeometryFields& fields, int oper, int lx, int ly);

// Which groups of the dialog an operation shows. The shift group shows with the rotation
// too, since that statement carries the shifts.
struct GeometryLayout {
    bool coordinates = false, shift = false, inversion = false, rotation = false,
         substitution = false;
    bool operator==(const GeometryLayout&) const = default;
};
GeometryLayout GeometryLayoutOf(int oper);

struct GeometryValues {
    std::string fin, fout, fsuper;
    int oper = kGeometryShift;
    int inversX = 0, inversY = 0, inversZ = 0;
    float shiftX = 0, shiftY = 0, shiftZ = 0, angle = 0, xc = 0, yc = 0, scale = 1;
    float subst = kNullValue;
    std::string maskKeys;
};
DialogOutcome<GeometryValues> ExecuteGeometry(const GeometryFields& fields);
// The output button's check: QN3 or QN2, whatever the case.
MaybeRefusal CheckGeometryOutputExtension(const std::string& path);

std::string BuildGeometryMacro(const GeometryValues& values);

// ---- the transform ----

// Degrees to radians and back, for the angles of the statement and of the fit alike.
double GeometryRadians(double degrees);
double GeometryDegrees(double radians);

// Where an output pixel takes its value from, 0-based. oper 0: (x - shiftX, y - shiftY);
// oper 2 and 3: the offset from the centre turned by +angle (x toward y), divided by the
// scale, then the shift taken off.
class GeometryTransform {
public:
    // angle in degrees; centre counted from 0; a scale of 0 is taken as 1.
    GeometryTransform(int oper, double shiftX, double shiftY, double angleDegrees,
                      double scale, double xc0, double yc0);
    void Source(int x, int y, double& sx, double& sy) const;

private:
    bool shiftOnly_;
    double shiftX_, shiftY_, xc0_, yc0_, cosOverScale_, sinOverScale_;
};

// One output pixel's source in an lx x ly frame: the corner (i0, j0) and the weights of the
// next column and row. A source within 0..lx-1, 0..ly-1 is inside (a position within a
// millionth of a pixel of a whole one is taken as that pixel, so that rounding in a turn
// neither leaves an edge nor mixes in a neighbour). fx is 0 on the last column and fy on
// the last row: the missing neighbour weighs nothing and is never read.
struct SourcePoint {
    int i0 = 0, j0 = 0;
    float fx = 0, fy = 0;
    bool inside = false;
};
SourcePoint LocateSource(double sx, double sy, int lx, int ly);

// The bilinear value of a source point, from the values at `at` of row j0 and row j0+1
// (`below`, read only when fy is not 0); the next column is `step` values further (1 in an
// image, lz in a row of spectra). A null corner under a non-zero weight gives kNullValue.
// Formed in double and rounded once, so that values near the float range, or near its
// smallest normal values, move as they would at any other scale. Inline: it runs for
// every channel of every output pixel.
inline float BilinearValue(const float* row, const float* below, std::size_t at,
                           std::size_t step, float fx, float fy) {
    // Along one row; the first corner always weighs something since fx < 1.
    const double wx = fx, wy = fy;
    const auto along = [&](const float* r, double& value) {
        const float c0 = r[at];
        if (IsNullValue(c0)) return false;
        if (fx == 0.0f) {
            value = c0;
            return true;
        }
        const float c1 = r[at + step];
        if (IsNullValue(c1)) return false;
        value = (1.0 - wx) * c0 + wx * c1;
        return true;
    };
    double a = 0, b = 0;
    if (!along(row, a)) return kNullValue;
    if (fy == 0.0f) return static_cast<float>(a);
    if (!along(below, b)) return kNullValue;
    return static_cast<float>((1.0 - wy) * a + wy * b);
}

// Moves the spectrum cyclically by `shift` channels toward higher channels: channel k
// takes the value interpolated at k - shift (CyclicLinearValue). `work` holds as many
// values as the spectrum.
void ShiftSpectrum(std::span<float> spectrum, std::span<float> work, float shift);
// Reverses the values in place.
void ReverseFloats(std::span<float> values);

// ---- information file and task body ----

// The parameters the body works with (for a superposition, those of the fit).
struct GeometryParameters {
    std::string fin, fout, fsuper;
    int oper = 0, kind = 2;
    int inversX = 0, inversY = 0, inversZ = 0;
    float shiftX = 0, shiftY = 0, shiftZ = 0, angle = 0, scale = 1, subst = kNullValue;
    float xc = 0, yc = 0;  // counted from 1
};
void WriteGeometryInfo(TaskBodyRuntime& body, const GeometryParameters& p);

int RunGeometry(TaskRun& run);

}  // namespace qnw
