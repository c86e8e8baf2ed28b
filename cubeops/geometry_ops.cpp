/*
 * Shifts, mirrors, rotates and scales images and cubes, and superposes one file on another, from
 * the dialog text down to the written pixels. On the dialog side the typed fields are checked,
 * turned into values and written out as a GEOMETRY statement. On the task side RunGeometry reads
 * the keys back, fits a superposition if asked, writes the information file and picks a loop by
 * operation and data kind. The resampling loops work backwards: GeometryTransform gives the input
 * position for an output pixel, LocateSource turns it into a corner and weights, SourceRows holds
 * the input rows concerned and BilinearValue mixes them. Inversions bypass all that and just
 * reorder values.
 */
#include "cubeops/geometry_ops.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "common/cyclic_analysis.h"
#include "common/execution_mask.h"
#include "cubeops/arithmetic_ops.h"
#include "cubeops/superposition_fit.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr const char* kWriteCubeMessage = "Error writing the 3D output data file";

// How close to a whole pixel a source position is taken as that pixel.
constexpr double kWholePixel = 1e-6;

// The middle of an axis as the dialog shows it, counted from 1: a length of 512 gives
// "257.000000". RunGeometry takes 1 off again, so the transform turns about pixel 256 counted from
// 0.
std::string CentreText(int length) { return Format("%f", length * 0.5 + 1.0); }

// The source rows the output row in work needs, held while it needs them: rows of an
// image, or rows of spectra of a cube (lx spectra of lz channels). The rows a turn or a
// shift needs slide along the input as the output rows go, so each is read once; a turn of
// a quarter holds the whole input, never more.
class SourceRows {
public:
    // One slot per input row, all empty at first; a buffer is allocated when a row is first needed
    // and no dropped one can be reused.
    SourceRows(int ly, std::size_t length) : held_(static_cast<std::size_t>(ly)), length_(length) {}

    // Keeps rows lo..hi (none when lo > hi), reading with read(j, row) those not held.
    template <typename Read>
    int Keep(int lo, int hi, Read&& read) {
        // Rows leaving the window are dropped before new ones are read, so that their buffers can
        // serve the reads below. With lo = INT_MAX and hi = -1, as LocateRow gives when nothing is
        // inside, this releases every held row and the reading loop does not run.
        for (int j = heldLo_; j <= heldHi_; ++j) {
            Buffer& row = held_[static_cast<std::size_t>(j)];
            if ((j < lo || j > hi) && row) spare_.push_back(std::move(row));
        }
        for (int j = lo; j <= hi; ++j) {
            Buffer& row = held_[static_cast<std::size_t>(j)];
            // Still held from an earlier output row. If rows 4..6 are held and 5..7 are asked for,
            // row 7 alone is read, into the buffer of row 4.
            if (row) continue;
            if (spare_.empty()) {
                // Not zeroed: the read fills it whole.
                row = std::make_unique_for_overwrite<float[]>(length_);
            } else {
                row = std::move(spare_.back());
                spare_.pop_back();
            }
            if (read(j, std::span<float>(row.get(), length_))) return 1;
        }
        // The range is recorded after all the reads have succeeded, so Row does not hand out a row
        // whose read failed. The callers give up on a failure.
        heldLo_ = lo;
        heldHi_ = hi;
        return 0;
    }

    // Row j when it is held, else nullptr.
    const float* Row(int j) const {
        // The range test also keeps j from indexing outside held_. Callers count on the nullptr to
        // learn that an output row's own input row is not in the window.
        if (j < heldLo_ || j > heldHi_) return nullptr;
        return held_[static_cast<std::size_t>(j)].get();
    }

private:
    using Buffer = std::unique_ptr<float[]>;
    // Indexed by input row number; null where the row is not held.
    std::vector<Buffer> held_;
    std::vector<Buffer> spare_;  // buffers of dropped rows, reused
    // Values in a row: lx for an image, lx*lz for a cube.
    std::size_t length_;
    // An empty range at the start: nothing to drop, and Row answers nullptr for every j.
    int heldLo_ = 0, heldHi_ = -1;
};

// Sources of output row y, and the input rows they need (lo > hi: none).
void LocateRow(const GeometryTransform& t, int y, int lx, int ly, std::vector<SourcePoint>& sources,
               int& lo, int& hi) {
    // Starting values that any inside pixel replaces. If there is none they remain, and hi = -1 is
    // what AnySourceInside tests.
    lo = INT_MAX;
    hi = -1;
    for (int x = 0; x < lx; ++x) {
        double sx = 0, sy = 0;
        t.Source(x, y, sx, sy);
        const SourcePoint s = LocateSource(sx, sy, lx, ly);
        sources[static_cast<std::size_t>(x)] = s;
        if (!s.inside) continue;
        lo = std::min(lo, s.j0);
        // Row j0 + 1 is asked for when it has weight. A source at 4.25 needs rows 4 and 5, one at
        // exactly 4 needs row 4 alone; on the last row this keeps the window from reaching row ly,
        // which does not exist.
        hi = std::max(hi, s.fy != 0.0f ? s.j0 + 1 : s.j0);
    }
}

// What the four pixel loops share. The body and the parameters are held by reference, so both must
// outlive the Loop; RunGeometry keeps them on its stack while the loops run.
struct Loop {
    TaskBodyRuntime& body;
    const GeometryParameters& p;
    int lx, ly, lz;
    bool masking;
};

// For each output row the sources are located first, then the rows they need are brought in, and
// after that the pixels are computed from memory. The mask test comes before the outside test, so
// a masked pixel keeps its own input value even when its source lies outside the frame.
int ResampleImage(const Loop& l, const GeometryTransform& t) {
    TaskBodyRuntime& body = l.body;
    const std::size_t width = static_cast<std::size_t>(l.lx);
    SourceRows rows(l.ly, width);
    std::vector<SourcePoint> sources(width);
    std::vector<float> out(width), own(width);
    const auto read = [&](int j, std::span<float> row) {
        return body.ReadRow(0, j, row, l.p.fin, kReadImageMessage);
    };
    return body.ForEachRow([&](int y) {
        int lo = 0, hi = 0;
        LocateRow(t, y, l.lx, l.ly, sources, lo, hi);
        if (rows.Keep(lo, hi, read)) return 1;
        const float* ownRow = nullptr;
        if (l.masking) {
            // The mask is judged on the input pixel at the output position, not on the source
            // pixel. Its row is often already in the window; otherwise it is read separately into
            // own, which leaves the window as it is.
            ownRow = rows.Row(y);
            if (!ownRow) {
                if (read(y, own)) return 1;
                ownRow = own.data();
            }
        }
        for (std::size_t x = 0; x < width; ++x) {
            if (ownRow && body.Masked(ownRow[x], static_cast<int>(x), y, -1)) {
                out[x] = ownRow[x];
                continue;
            }
            const SourcePoint& s = sources[x];
            if (!s.inside) {
                out[x] = l.p.subst;
                continue;
            }
            // The lower row is passed as nullptr when fy is 0, which BilinearValue allows because
            // it then returns before touching it.
            out[x] = BilinearValue(rows.Row(s.j0), s.fy != 0.0f ? rows.Row(s.j0 + 1) : nullptr,
                                   static_cast<std::size_t>(s.i0), 1, s.fx, s.fy);
        }
        return body.WriteRow(1, y, out, l.p.fout, kWriteImageMessage);
    });
}

// Same course as ResampleImage, with whole spectra in place of pixels. WriteNextSpectrum is given
// no position, so each x must write exactly one spectrum, in order, on whichever path it takes.
int ResampleCube(const Loop& l, const GeometryTransform& t) {
    TaskBodyRuntime& body = l.body;
    const std::size_t width = static_cast<std::size_t>(l.lx), depth = static_cast<std::size_t>(l.lz);
    SourceRows rows(l.ly, width * depth);
    std::vector<SourcePoint> sources(width);
    std::vector<float> result(depth), work(depth), own(depth);
    // A full spectrum of the substitution value, built once for all the outside pixels.
    const std::vector<float> substitute(depth, l.p.subst);
    // Fills one row spectrum by spectrum, so channel k of column x lands at x * depth + k. The
    // offsets used below depend on this layout.
    const auto read = [&](int j, std::span<float> row) {
        for (std::size_t x = 0; x < width; ++x) {
            if (body.ReadSpectrum(0, static_cast<int>(x), j, row.subspan(x * depth, depth), l.p.fin,
                                  kReadCubeMessage))
                return 1;
        }
        return 0;
    };
    const auto write = [&](std::span<const float> spectrum) {
        return body.WriteNextSpectrum(1, spectrum, l.p.fout, kWriteCubeMessage);
    };
    return body.ForEachRow([&](int y) {
        int lo = 0, hi = 0;
        LocateRow(t, y, l.lx, l.ly, sources, lo, hi);
        if (rows.Keep(lo, hi, read)) return 1;
        // Null either when there is no mask or when row y is outside the window. In the second
        // case the pixels with an inside source read their own spectrum one at a time below.
        const float* ownRow = l.masking ? rows.Row(y) : nullptr;
        for (std::size_t x = 0; x < width; ++x) {
            const SourcePoint& s = sources[x];
            // A cube's outside test comes before its mask test: a masked pixel whose
            // source is outside takes the substitution value too.
            if (!s.inside) {
                if (write(substitute)) return 1;
                continue;
            }
            if (l.masking) {
                std::span<const float> mine;
                if (ownRow) {
                    mine = std::span<const float>(ownRow + x * depth, depth);
                } else {
                    if (body.ReadSpectrum(0, static_cast<int>(x), y, own, l.p.fin, kReadCubeMessage))
                        return 1;
                    mine = own;
                }
                // The first channel stands for the whole spectrum in the mask test. A masked
                // spectrum is copied as it is, without interpolation or Z shift.
                if (body.Masked(mine[0], static_cast<int>(x), y, -1)) {
                    if (write(mine)) return 1;
                    continue;
                }
            }
            const float* above = rows.Row(s.j0);
            const float* below = s.fy != 0.0f ? rows.Row(s.j0 + 1) : nullptr;
            // Start of the source spectrum in the row. With lz = 64 and i0 = 3 this is 192, so
            // channel 5 is at 197 and the same channel of the next column at 261, which is why the
            // step passed below is depth.
            const std::size_t at = static_cast<std::size_t>(s.i0) * depth;
            for (std::size_t k = 0; k < depth; ++k)
                result[k] = BilinearValue(above, below, at + k, depth, s.fx, s.fy);
            // The Z shift comes after the interpolation in the plane and works on the mixed
            // spectrum. For a superposition shiftZ stays 0, so this step is skipped.
            if (l.p.shiftZ != 0.0f) ShiftSpectrum(result, work, l.p.shiftZ);
            if (write(result)) return 1;
        }
        return 0;
    });
}

// Whether some output pixel takes its value from the input: a transform that carries
// every source outside (a shift of 1e30, the coordinates of a misread file) writes nothing
// but the substitution value.
bool AnySourceInside(const GeometryTransform& t, int lx, int ly) {
    // Positions alone are computed here, no data is read, and the search stops at the first output
    // row that has an inside source.
    std::vector<SourcePoint> sources(static_cast<std::size_t>(lx));
    for (int y = 0; y < ly; ++y) {
        int lo = 0, hi = 0;
        LocateRow(t, y, lx, ly, sources, lo, hi);
        if (hi >= 0) return true;
    }
    return false;
}

// Whole rows are taken from the opposite end for a Y inversion: with ly = 10, output row 0 reads
// input row 9. Values are moved, not interpolated, so the substitution value plays no part.
int InvertImage(const Loop& l) {
    std::vector<float> row(static_cast<std::size_t>(l.lx));
    return l.body.ForEachRow([&](int y) {
        const int ys = l.p.inversY ? l.ly - 1 - y : y;
        if (l.body.ReadRow(0, ys, row, l.p.fin, kReadImageMessage)) return 1;
        if (l.p.inversX) ReverseFloats(row);
        return l.body.WriteRow(1, y, row, l.p.fout, kWriteImageMessage);
    });
}

int InvertCube(const Loop& l) {
    const std::size_t width = static_cast<std::size_t>(l.lx), depth = static_cast<std::size_t>(l.lz);
    // A whole row of spectra is held because output goes out in increasing x, while an X inversion
    // needs the last input column first.
    std::vector<float> row(width * depth), spectrum(depth);
    return l.body.ForEachRow([&](int y) {
        const int ys = l.p.inversY ? l.ly - 1 - y : y;
        for (std::size_t x = 0; x < width; ++x) {
            if (l.body.ReadSpectrum(0, static_cast<int>(x), ys,
                                    std::span<float>(row).subspan(x * depth, depth), l.p.fin,
                                    kReadCubeMessage))
                return 1;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t xs = l.p.inversX ? width - 1 - x : x;
            // The spectrum is copied out before a Z inversion reverses it, so the row buffer keeps
            // its channel order.
            std::copy_n(row.begin() + static_cast<std::ptrdiff_t>(xs * depth), depth, spectrum.begin());
            if (l.p.inversZ) ReverseFloats(spectrum);
            if (l.body.WriteNextSpectrum(1, spectrum, l.p.fout, kWriteCubeMessage)) return 1;
        }
        return 0;
    });
}

}  // namespace

// ---- dialog model ----

GeometryFields GeometryDefaults(int lx, int ly) {
    GeometryFields f;
    f.editXc = CentreText(lx);
    f.editYc = CentreText(ly);
    return f;
}

void ChooseGeometryOperation(GeometryFields& f, int oper, int lx, int ly) {
    f.oper = oper;
    // Rotation shows all the number fields, so none of them can keep a hidden value. The inversion
    // flags may stay set, but the rotation statement does not carry them.
    if (oper == kGeometryRotation) return;
    // ExecuteGeometry reads all the number fields whatever the operation, so those the new mode
    // hides are put back to valid text here and below. Otherwise a bad value left in a hidden
    // field could refuse the dialog.
    if (oper != kGeometryShift) f.editX = f.editY = f.editZ = "0.";
    if (oper != kGeometryInversion) f.inversX = f.inversY = f.inversZ = false;
    if (oper == kGeometryInversion) f.editSubst = kGeometryNullText;
    f.editA = "0.";
    f.editXc = CentreText(lx);
    f.editYc = CentreText(ly);
    f.editScale = "1.";
}

GeometryLayout GeometryLayoutOf(int oper) {
    GeometryLayout g;
    g.coordinates = oper == kGeometrySuperposition;
    g.shift = oper == kGeometryShift || oper == kGeometryRotation;
    g.inversion = oper == kGeometryInversion;
    g.rotation = oper == kGeometryRotation;
    // An inversion finds a source for each output pixel, so it has nothing to substitute.
    g.substitution = oper != kGeometryInversion;
    return g;
}

DialogOutcome<GeometryValues> ExecuteGeometry(const GeometryFields& f) {
    GeometryValues v;
    v.fin = f.inputName;
    v.fout = f.outputName;
    v.fsuper = f.superName;
    v.oper = f.oper;
    v.inversX = f.inversX ? 1 : 0;
    v.inversY = f.inversY ? 1 : 0;
    v.inversZ = f.inversZ ? 1 : 0;
    const bool super = f.oper == kGeometrySuperposition;
    // The checks run from names to numbers, and the number checks also fill v through their last
    // argument. maskKeys is not set here and stays empty in the result.
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown); },
        [&]() -> MaybeRefusal {
            if (super && f.superName.empty())
                return DialogRefusal{"ASCII input file is not known", "", ""};
            return std::nullopt;
        },
        // The coordinates file goes into the statement of a superposition only.
        [&] {
            return super ? RefuseBlankNames({&f.inputName, &f.outputName, &f.superName})
                         : RefuseBlankNames({&f.inputName, &f.outputName});
        },
        [&] { return ReadFloatEdit(f.editX, "Invalid shift value", v.shiftX); },
        [&] { return ReadFloatEdit(f.editY, "Invalid shift value", v.shiftY); },
        [&] { return ReadFloatEdit(f.editZ, "Invalid shift value", v.shiftZ); },
        [&] { return ReadFloatEdit(f.editA, "Invalid rotation angle value", v.angle); },
        [&] { return ReadFloatEdit(f.editXc, "Invalid center of rotation value", v.xc); },
        [&] { return ReadFloatEdit(f.editYc, "Invalid center of rotation value", v.yc); },
        [&] { return ReadFloatEdit(f.editScale, "Invalid scale factor", v.scale); },
        [&] { return ReadFloatEdit(f.editSubst, "Invalid substitution value", v.subst); });
    if (refusal) return *refusal;
    return v;
}

MaybeRefusal CheckGeometryOutputExtension(const std::string& path) {
    return RequireQn2OrQn3Output(path, kGeometryOutputExtension);
}

// Writes just the keys the chosen operation uses, with the mask keys last.
std::string BuildGeometryMacro(const GeometryValues& v) {
    StatementBuilder b("GEOMETRY");
    b.Add(" oper=%d", v.oper).Add(" fin=%s", v.fin).Add(" fout=%s", v.fout);
    switch (v.oper) {
    case kGeometryShift:
        b.Add(" shiftX=%f", v.shiftX).Add(" shiftY=%f", v.shiftY).Add(" shiftZ=%f", v.shiftZ);
        b.Add(" subst=%-13.7G", v.subst);
        break;
    case kGeometryInversion:
        b.Add(" inversX=%d", v.inversX).Add(" inversY=%d", v.inversY).Add(" inversZ=%d", v.inversZ);
        break;
    case kGeometryRotation:
        b.Add(" shiftX=%f", v.shiftX).Add(" shiftY=%f", v.shiftY).Add(" shiftZ=%f", v.shiftZ);
        b.Add(" angle=%f", v.angle);
        // Five significant digits, no blank: the parser ends a key list at a blank.
        b.AddCompact(" xc=%12.5G", v.xc).AddCompact(" yc=%12.5G", v.yc);
        b.Add(" scale=%f", v.scale).Add(" subst=%-13.7G", v.subst);
        break;
    default:
        // A superposition carries no shift, angle, scale or centre: RunGeometry gets them from the
        // fit to the points in fsuper.
        b.Add(" fsuper=%s", v.fsuper).Add(" subst=%-13.7G", v.subst);
        break;
    }
    return b.Append(v.maskKeys).End();
}

// ---- the transform ----

double GeometryRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double GeometryDegrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// Prepares the mapping from output to input, hence the division by the scale: with a scale of 2,
// an output pixel 10 away from the centre reads 5 away from it. The zero test keeps that division
// defined. Angle, scale and centre have no effect on a simple shift.
GeometryTransform::GeometryTransform(int oper, double shiftX, double shiftY, double angleDegrees,
                                     double scale, double xc0, double yc0)
    : shiftOnly_(oper == kGeometryShift), shiftX_(shiftX), shiftY_(shiftY), xc0_(xc0), yc0_(yc0) {
    if (scale == 0.0) scale = 1.0;
    const double theta = GeometryRadians(angleDegrees);
    cosOverScale_ = std::cos(theta) / scale;
    sinOverScale_ = std::sin(theta) / scale;
}

void GeometryTransform::Source(int x, int y, double& sx, double& sy) const {
    // A positive shift moves the picture toward higher x and y: with shiftX = 3, output column 10
    // takes input column 7.
    if (shiftOnly_) {
        sx = x - shiftX_;
        sy = y - shiftY_;
        return;
    }
    // With centre (50, 50), 90 degrees, scale 2 and no shift, output (60, 50) has dx = 10 and dy =
    // 0, so it reads from (50, 55). The cosine of 90 degrees comes out as a tiny non-zero number;
    // LocateSource removes that residue.
    const double dx = x - xc0_, dy = y - yc0_;
    sx = xc0_ + dx * cosOverScale_ - dy * sinOverScale_ - shiftX_;
    sy = yc0_ + dx * sinOverScale_ + dy * cosOverScale_ - shiftY_;
}

SourcePoint LocateSource(double sx, double sy, int lx, int ly) {
    SourcePoint s;
    // Must run before the range test, so that -0.0000005 counts as column 0 instead of outside. It
    // also keeps a remaining fraction at least about a millionth below 1, so that its conversion
    // to float cannot round up to 1. An infinite position is left alone and fails the range test.
    const auto snap = [](double& v) {
        const double whole = std::nearbyint(v);
        if (std::fabs(v - whole) <= kWholePixel) v = whole;
    };
    snap(sx);
    snap(sy);
    // Written so that a NaN position is outside too.
    if (!(sx >= 0.0 && sx <= lx - 1 && sy >= 0.0 && sy <= ly - 1)) return s;
    // The range test above has to come first, since converting a double beyond the range of int is
    // undefined. In a frame 8 wide, 6.25 gives column 6 with weight 0.25 for column 7; 7 gives
    // column 7 with weight 0; 7.3 is outside.
    const double fi = std::floor(sx), fj = std::floor(sy);
    s.i0 = static_cast<int>(fi);
    s.j0 = static_cast<int>(fj);
    s.fx = static_cast<float>(sx - fi);
    s.fy = static_cast<float>(sy - fj);
    s.inside = true;
    return s;
}

void ShiftSpectrum(std::span<float> spectrum, std::span<float> work, float shift) {
    const int n = static_cast<int>(spectrum.size());
    if (n < 1) return;
    // The shift is cyclic: whole turns are taken off first, exactly, so that a shift far
    // beyond the channels still moves each one by what is left (k - 1e30 would lose k).
    const double turns = std::fmod(static_cast<double>(shift), static_cast<double>(n));
    // fmod keeps the sign: with n = 100, a shift of 250 leaves 50 and one of -250 leaves -50. The
    // position k - turns can therefore be negative or beyond the last channel, and
    // CyclicLinearValue has to wrap it. Results go to work because later channels still need the
    // old values, so work must not overlap the spectrum.
    for (int k = 0; k < n; ++k) {
        work[static_cast<std::size_t>(k)] = CyclicLinearValue(spectrum.data(), n, k - turns);
    }
    std::copy_n(work.begin(), spectrum.size(), spectrum.begin());
}

void ReverseFloats(std::span<float> values) { std::reverse(values.begin(), values.end()); }

// ---- information file ----

void WriteGeometryInfo(TaskBodyRuntime& body, const GeometryParameters& p) {
    // Indexed by p.oper, so the order must follow GeometryOperation and a new operation needs its
    // text here; p.oper has to be within 0..3.
    static const char* const kOperations[] = {"simple shift", "XYZ inversion",
                                              "rotation+shift+scale", "superposition of files"};
    const auto yesNo = [](int flag) { return flag ? "yes" : "no"; };
    std::vector<std::string> lines = {
        Format("=> nb of dimensions of the data files : %d\n", p.kind),
        Format("-> input data file  : %s\n", p.fin.c_str()),
        Format("-> output data file  : %s\n", p.fout.c_str()),
        Format("-> type of operation  : %s\n", kOperations[p.oper]),
    };
    if (p.oper == kGeometrySuperposition)
        lines.push_back(Format("-> input coordinates ASCII file  : %s\n", p.fsuper.c_str()));
    if (p.oper == kGeometryInversion) {
        lines.push_back(Format("-> X inversion = %s\n", yesNo(p.inversX)));
        lines.push_back(Format("-> Y inversion = %s\n", yesNo(p.inversY)));
        lines.push_back(Format("-> Z inversion = %s\n", yesNo(p.inversZ)));
    } else {
        // For a superposition these are the fitted shifts with the sign the transform uses, and
        // the Z shift is 0.
        lines.push_back(Format("-> X shift = %f pixels\n", static_cast<double>(p.shiftX)));
        lines.push_back(Format("-> Y shift = %f pixels\n", static_cast<double>(p.shiftY)));
        lines.push_back(Format("-> Z shift = %f pixels\n", static_cast<double>(p.shiftZ)));
    }
    if (p.oper == kGeometryRotation || p.oper == kGeometrySuperposition) {
        lines.push_back(Format("-> rotation andle = %f degrees [direct sense]\n",
                               static_cast<double>(p.angle)));
        lines.push_back(Format("-> X center of rotation = %f (counted from 1)\n",
                               static_cast<double>(p.xc)));
        lines.push_back(Format("-> Y center of rotation = %f (counted from 1)\n",
                               static_cast<double>(p.yc)));
        lines.push_back(Format("-> scale factor = %f\n", static_cast<double>(p.scale)));
    }
    if (p.oper != kGeometryInversion)
        lines.push_back(Format("-> substitution value = %14.7G\n", static_cast<double>(p.subst)));
    body.WriteInformation("Geometrical transformations", lines);
}

// ---- task body ----

int RunGeometry(TaskRun& run) {
    // Any step that fails ends the task with 1 before the next begins. The order matters from the
    // fit onward: it completes the parameters that the information file, the transform and the
    // loops then use.
    TaskBodyRuntime body(run);
    const auto key = [&run](int slot) { return run.ParamValues[static_cast<std::size_t>(slot)]; };
    GeometryParameters p;
    p.fin = body.Name(kFinSlot);
    p.fout = body.Name(kFoutSlot);
    p.fsuper = body.Name(kFsuperSlot);
    p.oper = body.Int(kGeometryOperSlot);
    if (body.PrepareMask()) return 1;
    const int lx = body.Lx(), ly = body.Ly(), lz = body.Lz();
    p.inversX = body.Int(kInversXSlot);
    p.inversY = body.Int(kInversYSlot);
    p.inversZ = body.Int(kInversZSlot);
    p.subst = key(kSubstSlot);
    // For the other operations the shifts keep their initial 0; a superposition gets its X and Y
    // shifts from the fit further down.
    if (p.oper == kGeometryShift || p.oper == kGeometryRotation) {
        p.shiftX = key(kShiftXSlot);
        p.shiftY = key(kShiftYSlot);
        p.shiftZ = key(kShiftZSlot);
    }
    if (p.oper == kGeometryShift) {
        p.xc = static_cast<float>(lx * 0.5);
        p.yc = static_cast<float>(ly * 0.5);
    } else if (p.oper == kGeometryRotation) {
        p.angle = key(kAngleSlot);
        // The transform would also take 0 as 1, but replacing it here makes the information file
        // show the scale really applied.
        p.scale = key(kScaleSlot) == 0.0f ? 1.0f : key(kScaleSlot);
        p.xc = key(kGeometryXcSlot);
        p.yc = key(kGeometryYcSlot);
    }
    if (body.OpenInput(0, p.fin, p.kind, kOpenHintName)) return 1;
    if (p.oper == kGeometrySuperposition ? body.DeclareInput(p.fsuper) : body.DeclareNamedInput(p.fsuper)) return 1;
    if (body.CreateOutput(1, p.kind, p.fout)) return 1;

    if (p.oper == kGeometrySuperposition) {
        ReferencePoints points;
        if (const auto failed = ReadReferencePoints(p.fsuper, points))
            return body.Fail(failed->ErrorMessage, failed->ErrorFile, failed->ErrorHint);
        std::vector<std::string> book;
        SuperpositionResult fit;
        const auto failed = FitSuperposition(points, p.fsuper, book, fit);
        // The lines of the fit are booked before its outcome is tested, so a failed fit still
        // leaves its account.
        for (const std::string& line : book) body.Book(line);
        if (failed) return body.Fail(failed->ErrorMessage, failed->ErrorFile, failed->ErrorHint);
        p.angle = fit.angle;
        p.scale = fit.scale == 0.0f ? 1.0f : fit.scale;
        // The transform subtracts the shifts, so the sign is turned to have the fitted offsets
        // added to the source position: a deltaX of 2.5 becomes a shift of -2.5, and the source
        // moves by +2.5.
        p.shiftX = -fit.deltaX;
        p.shiftY = -fit.deltaY;
        p.xc = fit.xc;
        p.yc = fit.yc;
    }
    // Written after the fit, so that it reports the fitted values, and before the source check, so
    // that the parameters are on record even when that check fails.
    WriteGeometryInfo(body, p);

    const Loop loop{body, p, lx, ly, lz, body.Mask().ModeValue() != TTaskMask::kNoMask};
    // The centre is counted from 1 in the keys and from 0 in the transform, hence the 1 taken off.
    const GeometryTransform transform(p.oper, p.shiftX, p.shiftY, p.angle, p.scale, p.xc - 1.0,
                                      p.yc - 1.0);
    // Made before any pixel is written. An inversion is exempt because it does not use the
    // transform.
    if (p.oper != kGeometryInversion && !AnySourceInside(transform, lx, ly))
        return body.Fail("No pixel of the output has its source in the input", p.fin,
                         p.oper == kGeometrySuperposition
                             ? "Are the coordinates those of stars of both files ?"
                             : "Are the shifts, the centre and the scale right ?");
    body.MarkStart();
    const bool cube = p.kind == kDataKindCube;
    int failed = 0;
    if (p.oper == kGeometryInversion)
        failed = cube ? InvertCube(loop) : InvertImage(loop);
    else
        failed = cube ? ResampleCube(loop, transform) : ResampleImage(loop, transform);
    // Finish is called only when the loop has succeeded; otherwise the task returns 1 directly.
    return failed ? 1 : body.Finish();
}

}  // namespace qnw
