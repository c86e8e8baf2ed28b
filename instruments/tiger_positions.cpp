/*
 * Finds the bright streaks of a 2D continuum image, keeps those whose size and place fit, and
 * writes their boxes to a text file along with three control images. The first half serves the
 * dialog: fields are loaded from and saved to a settings file, ExecuteTigerPos checks them into
 * values, and BuildTigerPosMacro turns those into a TIGER_POS statement. RunTigerPos carries out
 * the statement: rows are cut into runs, runs are chained into spectra, and the size and lattice
 * tests clear the remaining flag of the misfits. Its steps share one TigerPosRun and depend on
 * their order, since later ones hold pointers into its spectra and measure its image.
 */
#include "instruments/tiger_positions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "common/file_replacement.h"
#include "common/text_utils.h"
#include "common/usable_value.h"
#include "instruments/lens_array_routines.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr const char* kMustBePositive = "(must be positive non zero)";
constexpr float kOutlineValue = 1e16f;

// Internal files of the task.
constexpr int kContinuumFile = 2;
// Receives the boxes dropped by the lattice test. Those dropped earlier by the size test are
// outlined in none of the control images.
constexpr int kEliminatedFile = 4;
// Receives the boxes that passed the size test, before the lattice test and with their heights as
// extracted.
constexpr int kVerifyFile = 6;
// Receives the final boxes, after the lattice test and with normalized heights.
constexpr int kSelectedFile = 8;

// A size the statement's key carries, held to that key's domain (a bound that follows
// the image is the task's to check).
MaybeRefusal ReadCountField(const std::string& text, const char* key, const char* message, int& value) {
    return ReadKeyField("TIGER_POS", key, text, {}, {message, kMustBePositive, ""}, value);
}

// With positive off a negative number passes, which the lattice vectors need because they may
// point either way along each axis.
MaybeRefusal ReadNumberField(const std::string& text, bool positive, const char* message,
                             float& value) {
    if (!ReadFloatField(text, value) || (positive && value < 0.0f))
        return DialogRefusal{message, kMustBePositive, ""};
    return std::nullopt;
}

// Ends are inclusive, so a shared column counts as contact: 10..14 is not left of 14..20, but
// 10..13 is. Runs that meet only diagonally are therefore not joined.
bool EntirelyLeft(const TigerRun& run, const TigerRun& of) {
    return run.start < of.start && run.end < of.start;
}
bool EntirelyRight(const TigerRun& run, const TigerRun& of) {
    return run.start > of.end && run.end > of.end;
}

// The closed range of reals t with lo <= a + t b <= hi, or false when none; `unbounded`
// when b is 0 and every t fits.
bool SolveRange(double a, double b, double lo, double hi, double& from, double& to,
                bool& unbounded) {
    // With b at 0 the value does not depend on t, so from and to are left unset and the caller
    // must look at unbounded before using them. A false return means that no t fits.
    unbounded = false;
    if (b == 0.0) {
        unbounded = a >= lo && a <= hi;
        return unbounded;
    }
    from = (lo - a) / b;
    to = (hi - a) / b;
    // A negative b reverses the two bounds. For a = 0, b = -2, lo = 2, hi = 6 the divisions give
    // -1 and -3, which are swapped to -3..-1.
    if (from > to) std::swap(from, to);
    return true;
}

// Converting a double beyond the range of int is undefined, so v is held to plus or minus 2^30
// first. That also leaves room for the loop counters to step past the last index without overflow.
int ClampIndex(double v) {
    constexpr double kLimit = 1 << 30;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

// ---- dialog model ----

std::string WorkingFile(const std::string& workingDirectory, const std::string& name) {
    // An empty directory gives the bare name, so the file is looked up relative to the current
    // directory and not at the root, as "/" + name would be.
    if (workingDirectory.empty()) return name;
    if (workingDirectory.back() == '/') return workingDirectory + name;
    return workingDirectory + "/" + name;
}

TigerPosFields TigerPosDefaults(const std::string& dir) {
    TigerPosFields f;
    f.fverif = WorkingFile(dir, "TIGER_extracted.QN2");
    f.fverif2 = WorkingFile(dir, "TIGER_selected.QN2");
    f.felimin = WorkingFile(dir, "TIGER_eliminated.QN2");
    f.fpos = WorkingFile(dir, "TIGER_pos.TXT");
    return f;
}

std::string FormatTigerPosSettings(const TigerPosFields& f) {
    std::string text;
    for (const std::string* edit : {&f.editSeuil, &f.editLong, &f.editWidth, &f.editLmini,
                                    &f.editWmini, &f.editX, &f.editY, &f.editDxH, &f.editDyH,
                                    &f.editDxV, &f.editDyV})
        text += *edit + "\n";
    text += Format("%d\n%d\n", f.lensItem, f.geo ? 1 : 0);
    for (const std::string* name : {&f.fcont, &f.fverif, &f.fverif2, &f.felimin, &f.fpos})
        text += *name + "\n";
    text += "\n";
    return text;
}

// Failures are handled in two ways. An unreadable threshold or count throws the whole text away
// and returns the defaults, while a bad geometry number, switch or name is replaced on its own and
// the rest is kept.
TigerPosFields ParseTigerPosSettings(const std::string* text, const TigerPosFields& defaults) {
    if (!text) return defaults;
    const std::vector<std::string> lines = SplitTextLines(*text);
    // A line past the end reads as an empty one, so a truncated file goes through the same
    // handling as a damaged one and no index leaves the vector.
    auto line = [&lines](std::size_t k) { return k < lines.size() ? lines[k] : std::string(); };
    TigerPosFields f = defaults;
    float threshold = 0.0f;
    if (!ReadFloatField(line(0), threshold)) return defaults;
    // The number is formatted again instead of copied, so the field shows the value that was
    // understood, not the raw text of the line.
    f.editSeuil = Format("%-13.7G", static_cast<double>(threshold));
    std::string* counts[] = {&f.editLong, &f.editWidth, &f.editLmini, &f.editWmini};
    for (std::size_t k = 0; k < 4; ++k) {
        int value = 0;
        if (!ReadIntField(line(k + 1), value)) return defaults;
        *counts[k] = std::to_string(value);
    }
    std::string* floats[] = {&f.editX, &f.editY, &f.editDxH, &f.editDyH, &f.editDxV, &f.editDyV};
    for (std::size_t k = 0; k < 6; ++k) {
        float value = 0.0f;
        if (!ReadFloatField(line(k + 5), value)) value = 0.0f;
        *floats[k] = Format("%.2f", static_cast<double>(value));
    }
    int lens = 0, geo = 0;
    if (!ReadIntField(line(11), lens) || lens != 0) lens = 0;  // one lens type: item 0
    if (!ReadIntField(line(12), geo)) geo = 0;
    f.lensItem = lens;
    f.geo = geo != 0;
    std::string* names[] = {&f.fcont, &f.fverif, &f.fverif2, &f.felimin, &f.fpos};
    for (std::size_t k = 0; k < 5; ++k) {
        // The default name stays when the line is blank or holds "(null)", the text some C
        // libraries print for a null string. Only the first word is taken, so a name cannot carry
        // a space through the settings file.
        const std::string word = FirstWord(line(k + 13));
        if (!word.empty() && word != "(null)") *names[k] = word;
    }
    return f;
}

// A file that cannot be opened is no error: the caller gets the defaults for this directory, as on
// a first use.
TigerPosFields LoadTigerPosFields(const std::string& dir) {
    const TigerPosFields defaults = TigerPosDefaults(dir);
    std::ifstream in(WorkingFile(dir, kTigerPosSettingsFile), std::ios::binary);
    if (!in) return defaults;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseTigerPosSettings(&text, defaults);
}

// True means success; ReplaceFileWhole reports success as 0, hence the comparison.
bool SaveTigerPosSettings(const std::string& dir, const TigerPosFields& fields) {
    return ReplaceFileWhole(WorkingFile(dir, kTigerPosSettingsFile),
                            FormatTigerPosSettings(fields)) == 0;
}

MaybeRefusal CheckTigerImageName(const std::string& path) {
    return CheckOutputExtension(path, kTigerDataExtension);
}

// The extension rule is the shared one; just the first line of its refusal is replaced, and only
// when there is a refusal to edit.
MaybeRefusal CheckTigerPositionsName(const std::string& path) {
    MaybeRefusal refusal = CheckOutputExtension(path, kTigerPositionsExtension);
    if (refusal) refusal->line1 = kTigerPositionsExtensionMessage;
    return refusal;
}

// The cross product is 0 exactly when the vectors are parallel or one is zero: (10, 0) and (0, 10)
// give 100, (10, 5) and (20, 10) give 100 - 100 = 0. The product of two floats is exact in double,
// so rounding cannot make a parallel pair look usable. Infinite or NaN components fail the finite
// test.
bool TigerLatticeUsable(float dxh, float dyh, float dxv, float dyv) {
    const double cross = static_cast<double>(dxh) * dyv - static_cast<double>(dyh) * dxv;
    return std::isfinite(cross) && cross != 0.0;
}

// The checks are listed in the order of the dialog and store what they read into v as they go, so
// v is complete only once none has refused. On a refusal the caller gets that refusal and v is
// dropped.
DialogOutcome<TigerPosValues> ExecuteTigerPos(const TigerPosFields& f) {
    TigerPosValues v;
    v.fcont = f.fcont;
    v.fverif = f.fverif;
    v.fverif2 = f.fverif2;
    v.felimin = f.felimin;
    v.fpos = f.fpos;
    MaybeRefusal refusal = FirstRefusal(
        [&] {
            return RequireNames({&f.fcont, &f.fverif, &f.fverif2, &f.felimin, &f.fpos},
                                kNamesNotKnown);
        },
        [&] { return RefuseBlankNames({&f.fcont, &f.fverif, &f.fverif2, &f.felimin, &f.fpos}); },
        [&]() -> MaybeRefusal {
            if (!ReadFloatField(f.editSeuil, v.threshold))
                return DialogRefusal{"Error in THRESHOLD input field", "", ""};
            return std::nullopt;
        },
        [&] {
            return ReadCountField(f.editLong, "length", "Error in SPECTRUM MAXIMUM LENGTH input field",
                                  v.length);
        },
        [&] {
            return ReadCountField(f.editWidth, "width", "Error in SPECTRUM MAXIMUM WIDTH input field",
                                  v.width);
        },
        [&] {
            return ReadCountField(f.editLmini, "lmini", "Error in SPECTRUM MINIMUM LENGTH input field",
                                  v.lmini);
        },
        [&] {
            return ReadCountField(f.editWmini, "wmini", "Error in SPECTRUM MINIMUM WIDTH input field",
                                  v.wmini);
        });
    if (refusal) return *refusal;
    // The geometry fields are looked at only when the option is on, so bad text in them does not
    // block a run that ignores them. With it off, v keeps its initial geometry values.
    if (f.geo) {
        refusal = FirstRefusal(
            [&] { return ReadNumberField(f.editX, true, "Error in X CENTRAL POSITION input field", v.xc); },
            [&] { return ReadNumberField(f.editY, true, "Error in Y CENTRAL POSITION input field", v.yc); },
            [&] { return ReadNumberField(f.editDxH, false, "Error in DX1 input field", v.dxh); },
            [&] { return ReadNumberField(f.editDyH, false, "Error in DY1 input field", v.dyh); },
            [&] { return ReadNumberField(f.editDxV, false, "Error in DX2 input field", v.dxv); },
            [&] { return ReadNumberField(f.editDyV, false, "Error in DY2 input field", v.dyv); },
            [&]() -> MaybeRefusal {
                // A zero or doubled vector spans no lattice: no spectrum could be placed.
                if (!TigerLatticeUsable(v.dxh, v.dyh, v.dxv, v.dyv))
                    return DialogRefusal{"Error in DX1 DY1 DX2 DY2 input fields",
                                         "(the two vectors must be non zero and not parallel)", ""};
                return std::nullopt;
            });
        if (refusal) return *refusal;
        v.mode = f.lensItem;
        v.geo = 1;
    }
    return v;
}

// The statement is text, so the task works on rounded numbers: the centre and the vectors keep
// three decimals and the threshold seven significant digits. A component of 0.0004 arrives as
// 0.000, which is one reason why ReadTigerPosRequest tests the lattice again.
std::string BuildTigerPosMacro(const TigerPosValues& v) {
    return StatementBuilder("TIGER_POS")
        .Add(" fcont=%s", v.fcont)
        .Add(" fverif=%s", v.fverif)
        .Add(" fpos=%s", v.fpos)
        .Add(" fverif2=%s", v.fverif2)
        .Add(" felimin=%s", v.felimin)
        .Add(" threshold=%-13.7G", v.threshold)
        .Add(" length=%d", v.length)
        .Add(" width=%d", v.width)
        .Add(" lmini=%d", v.lmini)
        .Add(" wmini=%d", v.wmini)
        .Add(" yc=%.3f", v.yc)
        .Add(" xc=%.3f", v.xc)
        .Add(" dxh=%.3f", v.dxh)
        .Add(" dyh=%.3f", v.dyh)
        .Add(" dxv=%.3f", v.dxv)
        .Add(" dyv=%.3f", v.dyv)
        .Add(" mode=%d", v.mode)
        .Add(" geo=%d", v.geo)
        .End();
}

// ---- the extraction ----

void FindTigerRuns(std::span<const float> row, int y, float threshold,
                   std::vector<TigerRun>& runs) {
    const int lx = static_cast<int>(row.size());
    bool inside = false;
    int start = 0;
    for (int x = 0; x < lx; ++x) {
        const float v = row[static_cast<std::size_t>(x)];
        // A null pixel neither opens nor closes a run, so a streak crossing a few of them stays in
        // one piece.
        if (IsNullValue(v)) continue;
        if (!inside) {
            if (v >= threshold) {
                inside = true;
                start = x;
            }
        } else if (v < threshold && x - start >= 4) {
            // The end stored is the first column below the threshold at least 4 past the start;
            // earlier dips are bridged. With start 10, a dip at 12 is ignored, and a low value at
            // 14 closes the run as 10..14. Since the next run can start at 15 at the earliest,
            // runs of one row never overlap.
            runs.push_back({start, x, y});
            inside = false;
        }
    }
    // A streak cut by the detector's edge is still a spectrum: the size test judges it.
    if (inside) runs.push_back({start, lx - 1, y});
}

// Needs runs sorted by row. Each run not yet consumed opens a spectrum, which then follows
// overlapping runs downwards, one per row, for at most width rows in total. The runs are changed
// in place: consumed marks those already used, and some are widened. An empty list gives no
// spectra.
std::vector<TigerSpectrum> ChainTigerRuns(std::vector<TigerRun>& runs, int width) {
    std::vector<TigerSpectrum> spectra;
    const std::size_t n = runs.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (runs[i].consumed) continue;
        TigerSpectrum s;
        s.runs.push_back(i);
        runs[i].consumed = true;
        std::size_t last = i;
        for (std::size_t j = i + 1; j < n && static_cast<int>(s.runs.size()) < width; ++j) {
            // The rows only rise along the list, so once one lies more than a row below the last
            // chained run nothing further on can continue the spectrum. A single row without
            // contact ends the chain.
            if (runs[j].row > runs[last].row + 1) break;
            if (runs[j].consumed || EntirelyLeft(runs[j], runs[last]) ||
                EntirelyRight(runs[j], runs[last]))
                continue;
            // The merge below must widen the run chained before this one, and last is about to
            // move, so its index is kept.
            const std::size_t before = last;
            s.runs.push_back(j);
            runs[j].consumed = true;
            last = j;
            // A run of the row above that touches the newly chained one but was not chained
            // itself belongs to this spectrum: it widens the run chained before.
            for (std::size_t m = i + 1; m < j; ++m) {
                TigerRun& r = runs[m];
                if (r.consumed || r.row < runs[j].row - 1) continue;
                if (EntirelyLeft(r, runs[j]) || EntirelyRight(r, runs[j])) continue;
                // Example: row 5 holds 10..20 and 22..30, row 6 holds 15..25. The chain goes from
                // 10..20 to 15..25, then finds that 22..30 touches 15..25 too, and row 5 becomes
                // 10..30. Without this the right part would start a spectrum of its own.
                runs[before].start = std::min(runs[before].start, r.start);
                runs[before].end = std::max(runs[before].end, r.end);
                r.consumed = true;
            }
        }
        // The box is taken after the chain is finished because the merge can still widen runs that
        // are already in it.
        const TigerRun& first = runs[s.runs.front()];
        s.xmin = first.start, s.xmax = first.end, s.ymin = first.row, s.ymax = first.row;
        for (std::size_t k : s.runs) {
            s.xmin = std::min(s.xmin, runs[k].start);
            s.xmax = std::max(s.xmax, runs[k].end);
            s.ymin = std::min(s.ymin, runs[k].row);
            s.ymax = std::max(s.ymax, runs[k].row);
        }
        spectra.push_back(std::move(s));
    }
    return spectra;
}

// Clears remaining instead of erasing, so the indices and addresses of the spectra hold. The count
// returned covers the too long as well as the too small, and leaves out spectra that were already
// eliminated.
int ApplyTigerSizeTest(std::vector<TigerSpectrum>& spectra, int length, int lmini, int wmini) {
    int eliminated = 0;
    for (TigerSpectrum& s : spectra) {
        if (!s.remaining) continue;
        // These are differences of inclusive ends, one less than the number of columns or rows: a
        // box over columns 10..14 has dx = 4, and wmini = 2 asks for three rows. The height has no
        // upper test here, as the chaining already stops at width rows.
        const int dx = s.xmax - s.xmin, dy = s.ymax - s.ymin;
        if (dx >= lmini && dy >= wmini && dx <= length) continue;
        s.remaining = false;
        ++eliminated;
    }
    return eliminated;
}

// A node is (xc0 + i dxh + j dxv, yc0 + i dyh + j dyv) for whole i and j. The box is enlarged by
// halfWidth in y only; in x the node must lie within the spectrum itself.
bool TigerNodeInBox(const TigerLattice& g, int xmin, int xmax, int ymin, int ymax,
                    int halfWidth) {
    const double x0 = xmin, x1 = xmax;
    const double y0 = static_cast<double>(ymin) - halfWidth;
    const double y1 = static_cast<double>(ymax) + halfWidth;
    const double det = static_cast<double>(g.dxh) * g.dyv - static_cast<double>(g.dyh) * g.dxv;
    // The division by det below needs this. It also ensures that dxv and dyv are not both 0, so at
    // least one coordinate bounds j for each i and the j loop cannot run from minus to plus
    // infinity.
    if (!(std::isfinite(det) && det != 0.0)) return false;
    // The lattice indices of the box's corners bound the i of any node inside it; for each
    // i the two coordinates bound j. Every candidate is then tested as the float sums
    // place it, a step of margin on each side covering their rounding.
    double imin = std::numeric_limits<double>::infinity(), imax = -imin;
    for (double x : {x0, x1})
        for (double y : {y0, y1}) {
            const double i = ((x - g.xc0) * g.dyv - (y - g.yc0) * g.dxv) / det;
            imin = std::min(imin, i);
            imax = std::max(imax, i);
        }
    // Example: centre (50, 50), vectors (10, 0) and (0, 10), box x 68..72, y 69..71, halfWidth 0.
    // The corners give i from 1.8 to 2.2, widened to 0..4. Only i = 2 puts x near the box; y then
    // gives j from 1.8 to 2.2, again widened to 0..4, and i = j = 2 lands on (70, 70), inside.
    const int ifrom = ClampIndex(std::floor(imin) - 1), ito = ClampIndex(std::ceil(imax) + 1);
    for (int i = ifrom; i <= ito; ++i) {
        const double ax = g.xc0 + static_cast<double>(i) * g.dxh;
        const double ay = g.yc0 + static_cast<double>(i) * g.dyh;
        double fx = 0, tx = 0, fy = 0, ty = 0;
        bool anyX = false, anyY = false;
        if (!SolveRange(ax, g.dxv, x0 - 1, x1 + 1, fx, tx, anyX)) continue;
        if (!SolveRange(ay, g.dyv, y0 - 1, y1 + 1, fy, ty, anyY)) continue;
        double from = -std::numeric_limits<double>::infinity(), to = -from;
        // Both coordinates must fit for the same j, so the two ranges are intersected. A
        // coordinate that does not change with j has already been accepted as a whole and sets no
        // bound.
        if (!anyX) from = std::max(from, fx), to = std::min(to, tx);
        if (!anyY) from = std::max(from, fy), to = std::min(to, ty);
        if (from > to) continue;
        const int jfrom = ClampIndex(std::floor(from) - 1), jto = ClampIndex(std::ceil(to) + 1);
        for (int j = jfrom; j <= jto; ++j) {
            const float X = g.xc0 + static_cast<float>(i) * g.dxh + static_cast<float>(j) * g.dxv;
            const float Y = g.yc0 + static_cast<float>(i) * g.dyh + static_cast<float>(j) * g.dyv;
            if (X >= static_cast<float>(x0) && X <= static_cast<float>(x1) &&
                Y >= static_cast<float>(y0) && Y <= static_cast<float>(y1))
                return true;
        }
    }
    return false;
}

// Entry h - 1 holds the number of remaining spectra of height h. Heights outside 1..width are left
// out, and a width of 0 or less gives an empty list.
std::vector<int> TigerHeightCounts(const std::vector<TigerSpectrum>& spectra, int width) {
    std::vector<int> counts(static_cast<std::size_t>(std::max(width, 0)), 0);
    for (const TigerSpectrum& s : spectra) {
        const int h = s.Height();
        if (s.remaining && h >= 1 && h <= width) ++counts[static_cast<std::size_t>(h - 1)];
    }
    return counts;
}

std::vector<std::string> TigerHeightLines(const std::vector<int>& counts, int remaining,
                                          const char* prefix) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        // With nothing remaining the share is given as 0 instead of dividing by zero. Otherwise 3
        // spectra out of 12 print as 25.0%.
        const double share = remaining > 0 ? 100.0 * counts[k] / remaining : 0.0;
        lines.push_back(Format("%sNb spectra of width %d pixels : %d  (%.1f%%)", prefix,
                               static_cast<int>(k) + 1, counts[k], share));
    }
    return lines;
}

// The result is one row more than the commonest height, capped at width. Counts {0, 3, 7, 2} with
// width 4 give best = 2, height 3, and a result of 4; with width 3 it would stay 3. The strict
// comparison lets the smaller height win a tie.
int TigerNormalHeight(const std::vector<int>& counts, int width) {
    int best = 0;
    for (std::size_t k = 1; k < counts.size(); ++k)
        if (counts[k] > counts[static_cast<std::size_t>(best)]) best = static_cast<int>(k);
    return std::min(width, best + 2);  // the commonest height is best + 1
}

// The result is a pair of row offsets from a peak, both inclusive, spanning height rows. k0 is the
// row of the peak in the reference profile: height 5 with k0 = 2 gives -2..2, height 4 with k0 = 1
// gives -1..2.
TigerWindow TigerHeightWindow(int height, int k0, std::span<const double> profile) {
    const int inside = -k0, insideEnd = height - 1 - k0;  // the reference's own rows
    if (height % 2 == 0) {
        const int a = k0 - height / 2, b = k0 + height / 2;
        if (a < 0 || b > height - 1) return {inside, insideEnd};
        if (profile[static_cast<std::size_t>(a)] > profile[static_cast<std::size_t>(b)])
            return {-height / 2, height / 2 - 1};
        return {1 - height / 2, height / 2};
    }
    const int half = (height - 1) / 2;
    if (k0 - half < 0 || k0 + half > height - 1) return {inside, insideEnd};
    return {-half, half};
}

// Rows are added by their distance from ymin, so spectra from different places in the image line
// up on their first row. The columns are clipped to the image but the rows are not: ymin and ymax
// must already lie inside it, as they do for boxes built from runs.
void TigerRowProfile::Add(std::span<const float> image, int lx, const TigerSpectrum& s) {
    const std::size_t rows = static_cast<std::size_t>(std::max(s.Height(), 0));
    if (sums.size() < rows) sums.resize(rows, UsableValues{});
    const int x0 = std::max(s.xmin, 0), x1 = std::min(s.xmax, lx - 1);
    for (int y = s.ymin; y <= s.ymax; ++y) {
        const float* row = image.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(lx);
        UsableValues& sum = sums[static_cast<std::size_t>(y - s.ymin)];
        for (int x = x0; x <= x1; ++x) sum.Add(row[x]);
    }
}

// A row without a measured value becomes NaN rather than 0, so TigerPeakIndex can tell it from a
// row that is really dark.
std::vector<double> TigerRowProfile::Values() const {
    std::vector<double> values(sums.size());
    for (std::size_t k = 0; k < sums.size(); ++k)
        values[k] = sums[k].Measured() ? sums[k].Mean() * static_cast<double>(sums[k].Places()) : NAN;
    return values;
}

// Returns -1 when none of the first n rows is measured, which the callers must replace before
// using it as an index. Of equal maxima the first row wins.
int TigerPeakIndex(std::span<const double> profile, int n) {
    int best = -1;
    for (int k = 0; k < n && k < static_cast<int>(profile.size()); ++k) {
        const double v = profile[static_cast<std::size_t>(k)];
        if (std::isnan(v)) continue;  // an unmeasured row is no peak
        if (best < 0 || v > profile[static_cast<std::size_t>(best)]) best = k;
    }
    return best;
}

void DrawTigerBox(std::vector<float>& image, int lx, int ly, int xmin, int xmax, int ymin,
                  int ymax) {
    auto at = [&](int x, int y) -> float& {
        return image[static_cast<std::size_t>(y) * static_cast<std::size_t>(lx) +
                     static_cast<std::size_t>(x)];
    };
    const int x0 = std::max(xmin, 0), x1 = std::min(xmax, lx - 1);
    const int y0 = std::max(ymin, 0), y1 = std::min(ymax, ly - 1);
    // A side that lies outside the image is left out, not moved to the border, so a cut box shows
    // as open on that side. The clipped ranges keep the other sides within the buffer.
    for (int y : {ymin, ymax})
        if (y >= 0 && y < ly)
            for (int x = x0; x <= x1; ++x) at(x, y) = kOutlineValue;
    for (int x : {xmin, xmax})
        if (x >= 0 && x < lx)
            for (int y = y0; y <= y1; ++y) at(x, y) = kOutlineValue;
}

// Boxes count from 0 inside the task and from 1 in the file: columns 9..29 on rows 4..6 become "10
// 5 30 7". The order is first corner, then last corner, x before y.
std::string TigerPositionLine(const TigerSpectrum& s) {
    return Format("%d %d %d %d\n", s.xmin + 1, s.ymin + 1, s.xmax + 1, s.ymax + 1);
}

// ---- task body ----

namespace {

// The continuum image with the outlines of a set of boxes, written as an output image.
[[nodiscard]] int WriteControlImage(TaskBodyRuntime& body, const std::vector<float>& image,
                                    std::vector<float>& scratch,
                                    const std::vector<const TigerSpectrum*>& boxes, int n,
                                    const std::string& name, const char* message) {
    const int lx = body.Lx(), ly = body.Ly();
    // The outlines go on a copy because the image is still needed unmarked, for the next control
    // image and for the row profiles that NormalizeTigerHeights measures. Copying afresh also
    // clears the boxes of the previous call.
    scratch = image;
    for (const TigerSpectrum* s : boxes) DrawTigerBox(scratch, lx, ly, s->xmin, s->xmax, s->ymin, s->ymax);
    for (int y = 0; y < ly; ++y) {
        const std::span<const float> row(scratch.data() + static_cast<std::size_t>(y) * lx,
                                         static_cast<std::size_t>(lx));
        if (body.WriteRow(n, y, row, name, message)) return 1;
    }
    return 0;
}

// The pointers refer to elements of spectra, so the vector must not grow or be reordered while
// they are in use.
std::vector<const TigerSpectrum*> Remaining(const std::vector<TigerSpectrum>& spectra) {
    std::vector<const TigerSpectrum*> kept;
    for (const TigerSpectrum& s : spectra)
        if (s.remaining) kept.push_back(&s);
    return kept;
}

// What a positions run keeps between its steps. Every step returns 0 to go on, or 1 once
// the run's error lines are stored.
struct TigerPosRun : RunStateHead {
    using RunStateHead::RunStateHead;

    std::string fcont, fverif, fverif2, felimin, fpos;
    float threshold = 0.0f;
    int length = 0, width = 0, lmini = 0, wmini = 0, geo = 0;
    TigerLattice lattice;

    // Kept whole after the reading, since the profiles and the three control images all draw on
    // it.
    std::vector<float> image;  // the continuum, from its one reading
    std::vector<float> scratch;
    std::vector<TigerSpectrum> spectra;
    // The number of spectra whose flag is still set. The size test sets it and the lattice test
    // lowers it; a step that clears flags must adjust it too, or the percentages reported will be
    // wrong.
    int remaining = 0;
    // Points into spectra, which keeps its size once the extraction has filled it.
    std::vector<const TigerSpectrum*> offLattice;
};

// Statements typed by hand reach here unchecked: refuse what no image can hold before
// any file is touched.
[[nodiscard]] int ReadTigerPosRequest(TigerPosRun& st) {
    TaskBodyRuntime& body = st.body;
    const auto& values = st.run.ParamValues;
    st.fcont = body.Name(kTigerFcontSlot);
    st.fverif = body.Name(kTigerFverifSlot);
    st.fverif2 = body.Name(kTigerFverif2Slot);
    st.felimin = body.Name(kTigerFeliminSlot);
    st.fpos = body.Name(kTigerFposSlot);
    st.threshold = values[kTigerThresholdSlot];
    st.length = body.Int(kTigerLengthSlot);
    st.width = body.Int(kTigerWidthSlot);
    st.lmini = body.Int(kTigerLminiSlot);
    st.wmini = body.Int(kTigerWminiSlot);
    st.geo = body.Int(kTigerGeoSlot);
    TigerLattice& lattice = st.lattice;
    // The statement gives the centre counted from 1, while the boxes it is compared with count
    // from 0. The vectors are differences and need no shift.
    lattice.xc0 = values[kTigerXcSlot] - 1.0f;
    lattice.yc0 = values[kTigerYcSlot] - 1.0f;
    lattice.dxh = values[kTigerDxhSlot];
    lattice.dyh = values[kTigerDyhSlot];
    lattice.dxv = values[kTigerDxvSlot];
    lattice.dyv = values[kTigerDyvSlot];

    if (body.RequireInputDomains(st.lx, st.ly, 0)) return 1;
    // The lattice is tested only when the geometry is used, so a statement without it may leave
    // the vectors at zero.
    if (st.geo != 0 && !TigerLatticeUsable(lattice.dxh, lattice.dyh, lattice.dxv, lattice.dyv))
        return body.Fail("Error in the lens array geometry",
                         Format("dxh=%.3f dyh=%.3f dxv=%.3f dyv=%.3f", lattice.dxh, lattice.dyh,
                                lattice.dxv, lattice.dyv),
                         "The two lattice vectors must be non zero and not parallel");
    return 0;
}

[[nodiscard]] int OpenTigerPosFiles(TigerPosRun& st) {
    TaskRun& run = st.run;
    TaskBodyRuntime& body = st.body;
    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(run, kContinuumFile, st.fcont, kind, shown, text) != 0)
        return body.Fail("Error opening the input 2D continuum data file", st.fcont,
                         "Invalid name, invalid directory, file already open or incoherent dimensions ?");
    if (kind != kDataKindImage)
        return body.Fail("Error opening the input 2D continuum data file", st.fcont,
                         "Input file is not 2D !");
    const struct {
        int n;
        const std::string& name;
        const char* message;
    } outputs[] = {
        {kVerifyFile, st.fverif, "Error creating the 2D output verification file"},
        {kSelectedFile, st.fverif2, "Error creating the 2D output verification file"},
        {kEliminatedFile, st.felimin, "Error creating the 2D output elimination file"},
    };
    for (const auto& out : outputs)
        if (CreateDataFile(run, out.n, kDataKindImage, out.name, shown, text) != 0)
            return body.Fail(out.message, out.name, kCreateHint);
    // The positions take the file's name with the images, at the correct end; the place
    // must take a file now.
    if (std::string why; WriteRunOutputFile(run, st.fpos, "", why) != 0)
        return body.Fail("Error creating the TXT output positions file", st.fpos, kCreateHint);
    body.Book("Reserving arrays...");
    return 0;
}

// The spectra, from the runs of the one reading of the image, less those too small; the
// boxes of the rest drawn on the verification image.
[[nodiscard]] int ExtractTigerSpectra(TigerPosRun& st) {
    TaskBodyRuntime& body = st.body;
    const std::size_t rowLength = static_cast<std::size_t>(st.lx);
    st.image.resize(rowLength * static_cast<std::size_t>(st.ly));
    std::vector<TigerRun> runs;
    for (int y = 0; y < st.ly; ++y) {
        const std::span<float> row(st.image.data() + static_cast<std::size_t>(y) * rowLength, rowLength);
        if (body.ReadRow(kContinuumFile, y, row, st.fcont, "Error reading the input data file")) return 1;
        FindTigerRuns(row, y, st.threshold, runs);
    }

    st.spectra = ChainTigerRuns(runs, st.width);
    body.Book(Format("Nb of roughly extracted spectra : %d", static_cast<int>(st.spectra.size())));
    const int tooSmall = ApplyTigerSizeTest(st.spectra, st.length, st.lmini, st.wmini);
    st.remaining = static_cast<int>(st.spectra.size()) - tooSmall;
    body.Book(Format("Nb of eliminated spectra (too small) : %d", tooSmall));
    body.Book(Format("Nb of remaining extracted spectra : %d", st.remaining));

    return WriteControlImage(body, st.image, st.scratch, Remaining(st.spectra), kVerifyFile, st.fverif,
                             "Error writing the output verification file");
}

// With the geometry on, the spectra whose box holds no node of the lattice leave.
[[nodiscard]] int EliminateOffLattice(TigerPosRun& st) {
    TaskBodyRuntime& body = st.body;
    if (st.geo != 0) {
        body.Book("Computing positions...");
        body.MarkStart();
        const int halfWidth = st.width / 2;
        int tested = 0;
        for (TigerSpectrum& s : st.spectra) {
            if (!s.remaining) continue;
            // The divisor is the count before this test; remaining is lowered only after the loop,
            // so that progress runs steadily towards 1.
            if (tested > 0) st.run.SetProgress(static_cast<float>(tested) / static_cast<float>(st.remaining));
            ++tested;
            if (body.ShouldStop()) return 1;
            if (TigerNodeInBox(st.lattice, s.xmin, s.xmax, s.ymin, s.ymax, halfWidth)) continue;
            s.remaining = false;
            st.offLattice.push_back(&s);
        }
        body.Book(Format("Nb of eliminated spectra from lens array geometry : %d",
                         static_cast<int>(st.offLattice.size())));
        st.remaining -= static_cast<int>(st.offLattice.size());
    }
    body.Book(Format("Nb of remaining final spectra : %d", st.remaining));
    return 0;
}

// Every remaining spectrum brought to the commonest height. The reference profile is that
// of the spectra that already have it; without any, the window is centred on each
// spectrum's peak.
void NormalizeTigerHeights(TigerPosRun& st) {
    TaskBodyRuntime& body = st.body;
    std::vector<TigerSpectrum>& spectra = st.spectra;
    const std::vector<int> counts = TigerHeightCounts(spectra, st.width);
    for (const std::string& line : TigerHeightLines(counts, st.remaining, "")) body.Book(line);
    const int height = TigerNormalHeight(counts, st.width);
    body.Book(Format("All the spectra are normalized to a height of %d pixels", height));

    TigerRowProfile reference;
    // Sized in advance so that the profile has height rows even when no spectrum has that height.
    // Those rows are then unmeasured, the peak comes out as -1 and the middle row takes its place.
    reference.sums.resize(static_cast<std::size_t>(height));
    for (const TigerSpectrum& s : spectra) {
        if (!s.remaining || s.Height() != height) continue;
        reference.Add(st.image, st.lx, s);
    }
    const std::vector<double> profile = reference.Values();
    const int peak0 = TigerPeakIndex(profile, height);
    const int k0 = peak0 >= 0 ? peak0 : (height - 1) / 2;
    const TigerWindow window = TigerHeightWindow(height, k0, profile);
    for (TigerSpectrum& s : spectra) {
        if (!s.remaining || s.Height() == height) continue;
        TigerRowProfile own;
        own.Add(st.image, st.lx, s);
        // A spectrum with no usable value keeps its first row as its peak.
        const int k = std::max(TigerPeakIndex(own.Values(), s.Height()), 0);
        const int peak = s.ymin + k;
        // Near the top or bottom the box is cut, not shifted: a peak at row 1 with the window
        // -2..2 gives rows 0..3, one fewer than the common height.
        s.ymin = std::max(0, peak + window.lo);
        s.ymax = std::min(st.ly - 1, peak + window.hi);
    }
}

// The final heights, the two control images and the positions file.
[[nodiscard]] int WriteTigerPositions(TigerPosRun& st) {
    TaskBodyRuntime& body = st.body;
    for (const std::string& line : TigerHeightLines(TigerHeightCounts(st.spectra, st.width), st.remaining,
                                                    "FINAL : "))
        body.Book(line);
    body.Book("Writing control images...");
    body.Book("Drawing positions...");
    // Collected after the normalization; the same list feeds the image and the text file, so the
    // two show the same boxes in the same order.
    const std::vector<const TigerSpectrum*> finals = Remaining(st.spectra);
    if (WriteControlImage(body, st.image, st.scratch, finals, kSelectedFile, st.fverif2,
                          "Error writing the output verification file") ||
        WriteControlImage(body, st.image, st.scratch, st.offLattice, kEliminatedFile, st.felimin,
                          "Error writing the output elimination file"))
        return 1;

    body.Book("Storing positions...");
    std::string lines;
    for (const TigerSpectrum* s : finals) lines += TigerPositionLine(*s);
    return body.WriteOutputFile(st.fpos, lines, "Error writing the TXT output positions file");
}

}  // namespace

// Returns 1 as soon as a step fails. The heights are normalized only after both eliminations, so
// rejected spectra influence neither the common height nor the reference profile.
int RunTigerPos(TaskRun& run) {
    TaskBodyRuntime body(run);
    TigerPosRun st(run, body);
    if (ReadTigerPosRequest(st)) return 1;
    body.Measures("spectrum", st.fcont, "Is the threshold above the spectra of the image ?");
    if (OpenTigerPosFiles(st) || ExtractTigerSpectra(st) || EliminateOffLattice(st)) return 1;
    body.Found(st.remaining);
    NormalizeTigerHeights(st);
    return WriteTigerPositions(st) ? 1 : body.Finish();
}

}  // namespace qnw
