/*
 * Takes the lens-array cube's dialog from text fields to a statement and supplies the calibration
 * and resampling steps of the cube itself. On the dialog side, saved settings fill the fields, the
 * fields are parsed into typed values or a refusal, and the values become the statement's text.
 * For calibration, position groups become boxes, a box gives a column profile, the lines chosen
 * from a profile become offsets from its first line, and a polynomial from wavelength to offset is
 * fitted. For the output, a rotated grid is laid over the detector, the nearest spectra of a grid
 * point are found, and their resampled values are summed by weight.
 */
#include "instruments/tiger_cube.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <utility>

#include "common/cyclic_analysis.h"
#include "common/numerics.h"
#include "common/usable_value.h"
#include "common/weighted_sum.h"
#include "common/parameter_file.h"
#include "common/file_replacement.h"
#include "common/text_utils.h"
#include "instruments/tiger_positions.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr float kOutlineValue = 1e16f;

// Only the first line of the refusal is replaced; the decision and the other lines stay those of
// the shared check.
MaybeRefusal RequireExtension(const std::string& path, const char* extension, const char* message) {
    MaybeRefusal refusal = CheckOutputExtension(path, extension);
    if (refusal) refusal->line1 = message;
    return refusal;
}

}  // namespace

// ---- dialog model ----

bool IsNullName(const std::string& word) {
    std::string lower = word;
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values, which accented bytes can give.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower == "(null)";
}

std::string Half(int n) { return std::to_string(n / 2); }

MaybeRefusal RefuseAlone(const char* message) { return DialogRefusal{message, "", ""}; }

MaybeRefusal IntEdit(const std::string& text, const char* message, int& value) {
    return ReadIntField(text, value) ? std::nullopt : RefuseAlone(message);
}
MaybeRefusal FloatEdit(const std::string& text, const char* message, float& value) {
    return ReadFloatField(text, value) ? std::nullopt : RefuseAlone(message);
}
MaybeRefusal WavelengthRangeEdits(const std::string& xl1Text, const std::string& xl2Text,
                                  const std::string& stepText, float& xl1, float& xl2, float& stepz) {
    return FirstRefusal(
        [&] { return FloatEdit(xl1Text, "Illegal STARTING WAVELENGTH", xl1); },
        [&] { return FloatEdit(xl2Text, "Illegal ENDING WAVELENGTH", xl2); },
        [&]() -> MaybeRefusal {
            // Written as a negated comparison so that a NaN step is refused along with zero and
            // negative ones; CountSteps divides by the step.
            if (!ReadFloatField(stepText, stepz) || !(stepz > 0.0f)) return RefuseAlone("Illegal WAVELENGTH STEP");
            return std::nullopt;
        });
}


std::string TigerOriginCaption(int lx, int ly) {
    return Format("automatic origin (Xo=%d  Yo=%d)", lx / 2, ly / 2);
}

void SetTigerOrigin(TigerCubeFields& f, int lx, int ly) {
    if (!f.autoOrigin) return;
    f.editXorg = Half(lx);
    f.editYorg = Half(ly);
}

// Counts the filled cells from the top, stops at the first empty, null or unreadable one, and
// returns one less, never below 0. Five wavelengths give 4, and cells after a gap do not count.
int CountWavelengthRows(const TigerCubeFields& f) {
    int count = 0;
    for (const std::string& cell : f.grid) {
        float v = 0.0f;
        if (cell.empty() || IsNullName(cell) || !ReadFloatField(cell, v)) break;
        ++count;
    }
    return std::max(count - 1, 0);
}

// Keeps the degree low against the number of wavelengths: 3 wavelengths give m = 2 and degree 1, 4
// give degree 2, 8 give m = 7 and degree 4. The ceiling of 9 is also the highest degree a QNH file
// accepts. A degree read from the saved settings is left alone.
void SetDefaultDegree(TigerCubeFields& f) {
    if (f.degreeLoaded) return;
    const int m = CountWavelengthRows(f);
    const int degree = m < 3 ? 1 : std::min((m + 1) / 2, 9);
    f.editPoly = std::to_string(degree);
}

// An empty or null cell ends the list quietly, while an unreadable or unusable value ends it with
// an error. In both cases the text holds the rows before that point.
WavelengthTableText FormatWavelengthTable(const TigerCubeFields& f) {
    WavelengthTableText out;
    for (int row = 1; row <= kWavelengthRows; ++row) {
        const std::string& cell = f.grid[static_cast<std::size_t>(row - 1)];
        if (cell.empty() || IsNullName(cell)) break;
        // A wavelength is a measure: a cell that reads as a null (in any spelling) is no
        // wavelength, as the task reading the saved list says.
        float v = 0.0f;
        if (!ReadFloatField(cell, v) || !IsUsableValue(v)) {
            out.error = DialogRefusal{Format("Error reading input wavelength #%d", row),
                                      "INVALID FIELD", ""};
            break;
        }
        out.text += Format("%f\n", static_cast<double>(v));
    }
    return out;
}

// Rows beyond the values read keep what the grid held before.
void LoadWavelengthText(TigerCubeFields& f, std::string_view text) {
    const std::vector<float> values = ScanFloatValues(text, kWavelengthRows);
    for (std::size_t k = 0; k < values.size(); ++k)
        f.grid[k] = Format("%.3f", static_cast<double>(values[k]));
}

// The file is replaced even when the table has an error, with the valid rows above the bad cell,
// so the caller must look at both results.
WavelengthSave SaveWavelengthTable(const TigerCubeFields& f, const std::string& name) {
    const WavelengthTableText table = FormatWavelengthTable(f);
    return {ReplaceFileWhole(name, table.text) == 0, table.error};
}

bool LoadWavelengthTable(TigerCubeFields& f, const std::string& name) {
    std::string text;
    if (!ReadWholeFile(name, text)) return false;
    LoadWavelengthText(f, text);
    return true;
}

// The position of a line is its only identity: ParseTigerCubeSettings fetches the values by index,
// from 0 for the left extension to 25 for the height. Inserting a line anywhere but after the
// height shifts the values of files already saved.
std::string FormatTigerCubeSettings(const TigerCubeFields& f) {
    std::string text;
    auto line = [&text](const std::string& s) { text += s + "\n"; };
    line(f.editExtLeft);
    line(f.editExtRight);
    line(f.editSeuil);
    line(std::to_string(f.sense));
    line(f.editPoly);
    line(f.editL);
    line(f.editTilt);
    // The sense is inverted: 0 stands for the automatic origin, as in the statement's mode_ref.
    line(f.autoOrigin ? "0" : "1");
    for (const std::string* s : {&f.editXorg, &f.editYorg, &f.editXl1, &f.editXl2, &f.editXlstep,
                                 &f.editEcart, &f.editDist, &f.exlneb, &f.editNumero, &f.fverif,
                                 &f.fverif2, &f.fcalib, &f.fpos, &f.fout, &f.fin, &f.fadp,
                                 &f.fpytheas, &f.editHeight})
        line(*s);
    text += "\n";
    return text;
}

// The two extensions, the sense and the degree decide whether the text is accepted; if one of them
// cannot be read, the fields fall back to defaults. Past that point each value has its own
// fallback, so a damaged line costs only its own field.
void ParseTigerCubeSettings(const std::string* text, int lx, int ly, TigerCubeFields& f) {
    // One value a line: an edit left empty wrote an empty line, which must not shift the
    // values after it onto the wrong fields.
    const std::vector<std::string> lines = text ? SplitTextLines(*text) : std::vector<std::string>{};
    // A line past the end reads as empty, so a shorter file uses the fallbacks instead of reading
    // out of range.
    auto line = [&lines](std::size_t k) { return k < lines.size() ? lines[k] : std::string(); };
    int left = 0, right = 0, sense = 0, degree = 0;
    const bool first = text && ReadIntField(line(0), left) && ReadIntField(line(1), right);
    bool whole = false;
    if (first) {
        f.editExtLeft = std::to_string(left);
        f.editExtRight = std::to_string(right);
        float threshold = 0.0f;
        // An unreadable threshold counts as 0 and does not reject the file.
        if (!ReadFloatField(line(2), threshold)) threshold = 0.0f;
        f.editSeuil = Format("%-13.7G", static_cast<double>(threshold));
        const bool senseRead = ReadIntField(line(3), sense);
        if (senseRead) f.sense = sense == 0 ? 0 : 1;
        whole = senseRead && ReadIntField(line(4), degree);
    }
    // Also undoes the extensions and threshold that may have been set just above. degreeLoaded is
    // not raised here, so SetDefaultDegree can still work out a degree from the wavelength table.
    if (!whole) {
        f.editL.clear();
        f.editDist.clear();
        f.editTilt.clear();
        f.editXl1.clear();
        f.editXl2.clear();
        f.editXlstep.clear();
        f.editSeuil.clear();
        f.editXorg = Half(lx);
        f.editYorg = Half(ly);
        f.editExtLeft = '0';
        f.editExtRight = '0';
        f.editEcart = "3.";
        return;
    }
    f.editPoly = std::to_string(degree);
    // Tells SetDefaultDegree, which ShowTigerCubeFields calls afterwards, not to replace the saved
    // degree.
    f.degreeLoaded = true;
    // Values are read and printed again, so the field shows a fixed number of decimals whatever
    // was saved: "12" at index 5 comes back as "12.000".
    auto number = [&](std::size_t k, float fallback, const char* format) {
        float v = 0.0f;
        if (!ReadFloatField(line(k), v)) v = fallback;
        return Format(format, static_cast<double>(v));
    };
    f.editL = number(5, 0.0f, "%.3f");
    f.editTilt = number(6, 0.0f, "%.2f");
    int originMode = 1;
    if (!ReadIntField(line(7), originMode)) originMode = 1;
    f.autoOrigin = originMode == 0;
    SetTigerOrigin(f, lx, ly);
    f.editXorg = number(8, static_cast<float>(lx / 2), "%.2f");
    f.editYorg = number(9, static_cast<float>(ly / 2), "%.2f");
    f.editXl1 = number(10, 0.0f, "%.2f");
    f.editXl2 = number(11, 0.0f, "%.2f");
    f.editXlstep = number(12, 0.0f, "%.2f");
    f.editEcart = number(13, 3.0f, "%.2f");
    f.editDist = number(14, 0.0f, "%.3f");
    f.exlneb = number(15, 0.0f, "%.3f");
    int numero = 1;
    if (!ReadIntField(line(16), numero)) numero = 1;
    f.editNumero = std::to_string(numero);
    std::string* names[] = {&f.fverif, &f.fverif2, &f.fcalib, &f.fpos,
                            &f.fout,   &f.fin,     &f.fadp,   &f.fpytheas};
    // An empty or "(null)" entry leaves the name the field already has, which is how the
    // working-directory defaults set by ShowTigerCubeFields survive.
    for (std::size_t k = 0; k < 8; ++k) {
        const std::string word = FirstWord(line(17 + k));
        if (!word.empty() && !IsNullName(word)) *names[k] = word;
    }
    int height = 0;
    if (!ReadIntField(line(25), height)) height = 0;
    f.editHeight = std::to_string(height);
}

// The order matters: defaults come first so that the settings can override them, and the degree
// comes last because it depends on both the loaded wavelength grid and on whether the settings
// brought a degree.
TigerCubeFields ShowTigerCubeFields(const TigerCubeFields& previous, const std::string& dir,
                                    int lx, int ly) {
    TigerCubeFields f = previous;
    f.degreeLoaded = false;
    f.exlneb.clear();
    f.editNumero = '0';
    f.editHeight = '0';
    f.autoOrigin = true;
    SetTigerOrigin(f, lx, ly);
    f.fpos = WorkingFile(dir, "TIGER_pos.TXT");
    f.fverif = WorkingFile(dir, "TIGER_measured_calib.QN2");
    f.fpytheas = WorkingFile(dir, "PYTHEAS_coefficients.QNH");
    f.fcalib.clear();
    f.sense = 0;
    f.editPoly = '1';
    LoadWavelengthTable(f, WorkingFile(dir, kTigerWavelengthFile));
    std::string text;
    const bool present = ReadWholeFile(WorkingFile(dir, kTigerCubeSettingsFile), text);
    ParseTigerCubeSettings(present ? &text : nullptr, lx, ly, f);
    SetDefaultDegree(f);
    return f;
}

// The checks write into v as they go, but a refusal returns without it, so half-read values do not
// reach the caller. Their order decides which message appears when several fields are wrong.
DialogOutcome<TigerCubeValues> ExecuteTigerCube(const TigerCubeFields& f, const std::string& dir) {
    TigerCubeValues v;
    v.fcalib = f.fcalib, v.fpos = f.fpos, v.fverif = f.fverif, v.fin = f.fin, v.fout = f.fout;
    v.fadp = f.fadp, v.fpytheas = f.fpytheas, v.fverif2 = f.fverif2;
    v.fwl = WorkingFile(dir, kTigerWavelengthFile);
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return FloatEdit(f.editXorg, "Illegal X ORIGIN", v.xc); },
        [&] { return FloatEdit(f.editYorg, "Illegal Y ORIGIN", v.yc); },
        [&] { return FloatEdit(f.editSeuil, "Error in THRESHOLD input field", v.threshold); },
        [&] {
            // The two verification names are left out here and may stay empty; the blank check
            // below still covers them.
            return RequireNames({&f.fin, &f.fpos, &f.fcalib, &f.fout, &f.fadp, &f.fpytheas},
                                kNamesNotKnown);
        },
        [&] {
            return RefuseBlankNames({&f.fin, &f.fpos, &f.fcalib, &f.fout, &f.fadp, &f.fpytheas,
                                     &f.fverif, &f.fverif2});
        },
        [&] { return ReadKeyField("TIGER_CUBE", "n", f.editNumero, {}, {"Illegal NUMERO", "", ""}, v.n); },
        [&] { return IntEdit(f.editHeight, "Illegal SPECTRUM HEIGHT", v.height); },
        // The dispersion fit holds at most ten coefficients: a degree the body would refuse
        // is refused here, where it can still be mended.
        [&] {
            return ReadKeyField("TIGER_CUBE", "degree", f.editPoly, {}, {"Illegal POLYNOMIAL DEGREE", "", ""},
                                v.degree);
        },
        [&] { return IntEdit(f.editExtLeft, "Illegal EXTENSION X LEFT", v.x1); },
        [&] { return IntEdit(f.editExtRight, "Illegal EXTENSION X RIGHT", v.x2); },
        [&] { return FloatEdit(f.editEcart, "Illegal SIGMA DEVIATION", v.sigma); },
        [&] { return FloatEdit(f.editL, "Illegal X Y SAMPLING", v.space); },
        [&] { return FloatEdit(f.editTilt, "Illegal TILT", v.angle); },
        [&] { return WavelengthRangeEdits(f.editXl1, f.editXl2, f.editXlstep, v.xl1, v.xl2, v.stepz); },
        [&] { return FloatEdit(f.editDist, "Illegal LENS DISTANCE", v.lens); },
        [&] { return FloatEdit(f.exlneb, "Illegal REFERENCE WAVELENGTH", v.wlref); });
    if (refusal) return *refusal;
    v.mode = f.sense;
    v.modeRef = f.autoOrigin ? 0 : 1;
    return v;
}

// The formats set the precision the statement carries: a step of 0.12346 goes out as 0.1235. A
// value that needs more decimals must have its format changed here.
std::string BuildTigerCubeMacro(const TigerCubeValues& v) {
    return StatementBuilder("TIGER_CUBE")
        .Add(" fcalib=%s", v.fcalib)
        .Add(" fpos=%s", v.fpos)
        .Add(" fwl=%s", v.fwl)
        .Add(" fverif=%s", v.fverif)
        .Add(" fin=%s", v.fin)
        .Add(" threshold=%-13.7G", v.threshold)
        .Add(" height=%d", v.height)
        .Add(" mode=%d", v.mode)
        .Add(" degree=%d", v.degree)
        .Add(" x1=%d", v.x1)
        .Add(" x2=%d", v.x2)
        .Add(" sigma=%-13.7G", v.sigma)
        .Add(" xc=%.3f", v.xc)
        .Add(" yc=%.3f", v.yc)
        .Add(" wlref=%.3f", v.wlref)
        .Add(" mode_ref=%d", v.modeRef)
        .Add(" space=%.5f", v.space)
        .Add(" angle=%.3f", v.angle)
        .Add(" xl1=%.4f", v.xl1)
        .Add(" xl2=%.4f", v.xl2)
        .Add(" stepz=%.4f", v.stepz)
        .Add(" lens=%.5f", v.lens)
        .Add(" n=%d", v.n)
        .Add(" fout=%s", v.fout)
        .Add(" fadp=%s", v.fadp)
        .Add(" fpytheas=%s", v.fpytheas)
        .Add(" fverif2=%s", v.fverif2)
        .End();
}

MaybeRefusal CheckTigerVerifName(const std::string& path) {
    return RequireExtension(path, "QN2", "The data output file must have .QN2 extension");
}
MaybeRefusal CheckPytheasName(const std::string& path) {
    return RequireExtension(path, "QNH", "The Pytheas output file must have .QNH extension");
}
MaybeRefusal CheckWavelengthListName(const std::string& path) {
    return RequireExtension(path, "TXT", "The wavelength output file must have .TXT extension");
}
MaybeRefusal CheckTigerCubeOutputName(const std::string& path) {
    return RequireExtension(path, "QN3", "The data output file must have .QN3 extension");
}

// Keeps the directory with its slash: "/data/a.QN3" gives "/data/verif_calib.QN3", and a bare name
// gives the file name alone.
std::string TigerVerifCubeName(const std::string& fout) {
    const std::size_t slash = fout.rfind('/');
    return (slash == std::string::npos ? std::string() : fout.substr(0, slash + 1)) +
           "verif_calib.QN3";
}

// ---- calibration ----

TigerPositions ReadTigerPositions(std::span<const int> groups, int extLeft, int extRight, int lx,
                                  int ly) {
    TigerPositions p;
    // In 64 bits: a typed extension or a file value near the int limits cannot overflow.
    using Wide = long long;
    const auto inside = [](Wide v, int size) {
        // The upper bound is kept at 0 or more because std::clamp requires its bounds in order,
        // even for an image of size 0.
        return static_cast<int>(std::clamp<Wide>(v, 0, std::max(size - 1, 0)));
    };
    // Each group is x1 y1 x2 y2 counted from 1, and an incomplete group at the end is ignored.
    // With extensions of 5, the group 101 20 200 24 becomes columns 95 to 204 and rows 19 to 23,
    // counted from 0, with its centre at (149.5, 21).
    for (std::size_t k = 0; k + 3 < groups.size(); k += 4) {
        const Wide x1 = groups[k], y1 = groups[k + 1], x2 = groups[k + 2], y2 = groups[k + 3];
        // Measured on the group as given, without the extensions and as a difference: columns 101
        // to 200 give 99, not 100.
        p.longest = static_cast<int>(std::clamp<Wide>(std::max<Wide>(p.longest, x2 - x1), -1, INT_MAX));
        TigerBox b;
        // The centre is the extended box's own, wherever the image ends: a spectrum at an
        // edge keeps its place among its neighbours, and the frame's origin with it.
        const Wide left = x1 - 1 - extLeft, right = x2 - 1 + extRight;
        b.xc = static_cast<float>(static_cast<double>(left + right) * 0.5);
        b.yc = static_cast<float>(static_cast<double>((y1 - 1) + (y2 - 1)) * 0.5);
        // The extended box is where lines are looked for: it cannot reach past the image.
        b.x1 = inside(left, lx);
        b.x2 = inside(right, lx);
        b.y1 = inside(y1 - 1, ly);
        b.y2 = inside(y2 - 1, ly);
        p.boxes.push_back(b);
    }
    return p;
}

// The fit pairs wavelengths with line offsets by index, and SelectTigerLines returns the offsets
// from left to right, so a list running the other way must be reversed first.
std::vector<float> OrderWavelengths(std::vector<float> values, int mode) {
    if (mode != 0) std::reverse(values.begin(), values.end());
    return values;
}

// Returns an unmeasured set, with no offsets, when there are too few lines. Otherwise n says which
// of the nwl lines is the brightest, and 0 leaves that open. With nwl = 3 and n = 2, lines at 10,
// 50, 90 and 130 with the brightest at 90 lose the one at 10; the set is then p0 = 50 with offsets
// 0, 40 and 80.
TigerLineSet SelectTigerLines(std::vector<ProfileLine> lines, int nwl, int n) {
    TigerLineSet set;
    if (static_cast<int>(lines.size()) < nwl || nwl < 1) return set;
    if (n != 0 && n <= nwl) {
        std::size_t best = 0;
        double greatest = kNullValue;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].intensity > greatest) greatest = lines[i].intensity, best = i;
        // Only the lines that keep the most intense one from being line n go.
        const std::size_t wanted = static_cast<std::size_t>(n - 1);
        // Erasing from the front counts in list order, so the lines must arrive from left to
        // right.
        if (best > wanted) lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(best - wanted));
    }
    // Tested again because the erasure may have left fewer lines than wavelengths.
    if (lines.empty() || static_cast<int>(lines.size()) < nwl) return set;
    // Two sorts with a cut between them: by falling intensity to keep the nwl brightest lines,
    // then by position to put those back in column order, which makes the first one p0.
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j)
            if (lines[j].intensity > lines[i].intensity) std::swap(lines[i], lines[j]);
    lines.resize(static_cast<std::size_t>(nwl));
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j)
            if (lines[j].position < lines[i].position) std::swap(lines[i], lines[j]);
    set.measured = true;
    set.p0 = lines[0].position;
    for (const ProfileLine& l : lines) set.relative.push_back(l.position - set.p0);
    return set;
}

// Sums, for each column of the box, what exceeds the threshold in the rows within height of the
// box's centre. The profile spans the whole image width so that its indices are detector columns;
// those outside the box stay 0.
void TigerCalibrationProfile(std::span<const float> image, int lx, int ly, const TigerBox& box,
                             int height, float threshold, std::vector<double>& profile) {
    profile.assign(static_cast<std::size_t>(lx), 0.0);
    const int centre = RoundToInt(box.yc);
    if (box.x2 < box.x1) return;
    const std::size_t width = static_cast<std::size_t>(box.x2 - box.x1 + 1);
    std::vector<double> excess(width, 0.0);
    std::vector<int> usable(width, 0);
    const int rows = 2 * height + 1;
    for (int r = centre - height; r <= centre + height; ++r) {
        // Near an edge the same row is read several times, which keeps the number of rows
        // constant: around row 0 with a height of 2, the rows read are 0, 0, 0, 1 and 2.
        const int y = std::clamp(r, 0, ly - 1);  // a row outside reads as the nearest one
        const float* row = image.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(lx) + box.x1;
        for (std::size_t k = 0; k < width; ++k) {
            const float v = row[k];
            if (!IsUsableValue(v)) continue;
            // Counted before the threshold test: a pixel under the threshold was measured and
            // contributes zero, unlike a null.
            ++usable[k];
            if (v >= threshold) excess[k] += static_cast<double>(v) - threshold;
        }
    }
    // A column's sum over the band that leaves a null out is worth its usable rows' mean
    // times every row, as its neighbours' sums are: a null does not make a dip that splits
    // or moves a line. A column with no usable row is unmeasured.
    for (std::size_t k = 0; k < width; ++k)
        profile[static_cast<std::size_t>(box.x1) + k] =
            usable[k] == 0 ? kNullValue : usable[k] == rows ? excess[k] : excess[k] / usable[k] * rows;
}

// Compares one spacing, between lines pair and pair + 1, across the measured spectra, and rejects
// those further than factor sigmas from the mean. With a mean of 40, a sigma of 0.5 and a factor
// of 3, a spacing of 42 deviates by 2, more than 1.5, and is rejected. The measured sets must hold
// at least pair + 2 offsets.
SpacingTest TestLineSpacing(const std::vector<TigerLineSet>& sets, int pair, float factor) {
    SpacingTest test;
    std::vector<float> d;
    std::vector<int> who;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        if (!sets[s].measured) continue;
        const std::vector<float>& e = sets[s].relative;
        d.push_back(e[static_cast<std::size_t>(pair + 1)] - e[static_cast<std::size_t>(pair)]);
        // Unmeasured spectra are skipped, so an index in d is not a spectrum index; this list
        // leads back to the position in sets.
        who.push_back(static_cast<int>(s));
    }
    // No spectrum measured gives no spread, and no spectrum to reject.
    const std::optional<MeanSigmaResult> m = MeanAndSigma(d);
    if (!m) return test;
    test.sigma = m->sigma;
    for (std::size_t k = 0; k < d.size(); ++k) {
        const float deviation = std::fabs(d[k] - m->mean);
        if (deviation > m->sigma * factor) test.rejected.emplace_back(who[k], deviation);
    }
    return test;
}

// Fits the offset from the first line as a function of wavelength, with equal weights. The
// coefficients are returned whether or not the fit worked, so a caller that depends on them must
// pass `fitted`, which also demands that they be finite.
std::vector<float> FitDispersion(std::span<const float> wavelengths, std::span<const float> relative,
                                 int degree, bool* fitted) {
    std::vector<float> coefficients(static_cast<std::size_t>(degree) + 1, 0.0f);
    const std::vector<float> weights(wavelengths.size(), 1.0f);
    const FitStatus status = FitPolynomial(wavelengths, relative, weights, degree + 1, coefficients);
    if (fitted != nullptr)
        *fitted = status == FitStatus::kOk &&
                  std::all_of(coefficients.begin(), coefficients.end(), [](float c) { return std::isfinite(c); });
    return coefficients;
}

void DrawTigerOutline(std::vector<float>& image, int lx, int ly, const TigerBox& b) {
    DrawTigerBox(image, lx, ly, b.x1, b.x2, b.y1, b.y2);
}

void MarkTigerLines(std::vector<float>& image, int lx, int ly, const TigerBox& b,
                    const TigerLineSet& lines) {
    for (float e : lines.relative) {
        // Offsets from SelectTigerLines start at 0 and grow; a negative one draws nothing.
        if (e < 0.0f) continue;
        const int x = RoundToInt(lines.p0 + e);
        if (x < 0 || x >= lx) continue;
        // The box's rows are clipped to the image here, since the write below does not check them.
        for (int y = std::max(b.y1, 0); y <= std::min(b.y2, ly - 1); ++y)
            image[static_cast<std::size_t>(y) * static_cast<std::size_t>(lx) + static_cast<std::size_t>(x)] =
                kOutlineValue;
    }
}

// ---- output frame and resampling ----

int CountSteps(float from, float to, float step) {
    const double q = (static_cast<double>(to) - static_cast<double>(from)) / step;
    // The operands carry a float's precision: a quotient a few of their units short of a
    // whole number is that number (6563.0 to 6563.3 by 0.1 is 3 steps, not 2.998).
    const double scale = std::max({std::fabs(static_cast<double>(from)),
                                   std::fabs(static_cast<double>(to)), 1.0});
    // Here 2 units of a float near 6563 divided by a step of 0.1 make about 0.016, enough to lift
    // 2.998 over 3. The cap of 0.5 on the next line keeps very small steps from adding whole extra
    // ones.
    const double tolerance = 2.0 * FLT_EPSILON * scale / std::fabs(static_cast<double>(step));
    return static_cast<int>(std::floor(q + std::min(tolerance, 0.5)));
}

// Rotates the four image corners and sizes the grid to the rectangle that encloses them, at a
// pitch of d. With no rotation, a 100 x 50 image and d = 2, the spans 99 and 49 give 49 + 1 = 50
// columns and 24 + 1 = 25 rows. The same count makes 201 channels of 6500 to 6600 by 0.5.
TigerFrame ComputeTigerFrame(int lx, int ly, float x0, float y0, float angle, float d, float xl1,
                             float xl2, float stepz) {
    TigerFrame f;
    const float a = angle * 3.14159f * (1.0f / 180.0f);
    f.s = std::sin(a);
    f.c = std::cos(a);
    // The starting extremes lie outside anything the (1, 1) corner can rotate to, so the first
    // corner replaces all four.
    float xmin = 100.0f * static_cast<float>(lx), xmax = -100.0f * static_cast<float>(lx);
    float ymin = 100.0f * static_cast<float>(ly), ymax = -100.0f * static_cast<float>(ly);
    const float corners[4][2] = {{1.0f, 1.0f},
                                 {static_cast<float>(lx), 1.0f},
                                 {1.0f, static_cast<float>(ly)},
                                 {static_cast<float>(lx), static_cast<float>(ly)}};
    for (const auto& corner : corners) {
        float xr = 0.0f, yr = 0.0f;
        RotatePoint(corner[0], corner[1], f.s, f.c, xr, yr);
        if (xr < xmin) xmin = xr;
        if (xr > xmax) xmax = xr;
        if (yr < ymin) ymin = yr;
        if (yr > ymax) ymax = yr;
    }
    f.nx = CountSteps(xmin, xmax, d) + 1;
    f.ny = CountSteps(ymin, ymax, d) + 1;
    f.nz = CountSteps(xl1, xl2, stepz) + 1;
    f.x0 = x0;
    f.y0 = y0;
    RotatePoint(x0, y0, f.s, f.c, f.x0r, f.y0r);
    // The output pixel that stands for the origin. TigerDetectorPoint measures from it, so that
    // pixel falls on the origin itself and the rounding shifts the grid's edges instead.
    f.ox = RoundToInt((f.x0r - xmin) / d);
    f.oy = RoundToInt((f.y0r - ymin) / d);
    return f;
}

// The inverse of the frame's rotation: steps from the origin's pixel along the rotated axes, then
// turns back to detector coordinates. At (ox, oy) it returns (x0, y0) to within rounding.
void TigerDetectorPoint(const TigerFrame& f, float d, int xo, int yo, float& px, float& py) {
    // sin(-a) and cos(-a) of the float a.
    RotatePoint(f.x0r + static_cast<float>(xo - f.ox) * d, f.y0r + static_cast<float>(yo - f.oy) * d,
                -f.s, f.c, px, py);
}

// Buckets the candidate centres into square cells so that Find looks at a few cells instead of the
// whole list. The candidates of a cell are items_[start_[cell]] up to, but not including,
// items_[start_[cell + 1]].
TigerCandidateGrid::TigerCandidateGrid(const std::vector<TigerCentre>& centres, float lens)
    : centres_(centres), lens_(lens) {
    double xmax = 0, ymax = 0;
    bool any = false;
    for (const TigerCentre& c : centres) {
        if (!c.candidate) continue;
        if (!any) xmin_ = xmax = c.xc, ymin_ = ymax = c.yc, any = true;
        xmin_ = std::min<double>(xmin_, c.xc), xmax = std::max<double>(xmax, c.xc);
        ymin_ = std::min<double>(ymin_, c.yc), ymax = std::max<double>(ymax, c.yc);
    }
    // Leaves the grid without columns, in which case Find keeps nothing. The negated test also
    // catches a NaN lens distance.
    if (!any || !(lens >= 0.0f)) return;
    // Cells no smaller than L, so that the spectra within L of a point lie in the 3 x 3
    // cells around it; no more than about 1024 cells a side.
    const double extent = std::max({xmax - xmin_, ymax - ymin_, 1.0});
    // An L of 4 over an extent of 1000 gives cells of 4 and 251 columns. The last bound keeps the
    // size above zero when L is 0, since it is a divisor below.
    cell_ = std::max({static_cast<double>(lens), extent / 1024.0, 1e-3});
    cols_ = static_cast<int>((xmax - xmin_) / cell_) + 1;
    rows_ = static_cast<int>((ymax - ymin_) / cell_) + 1;
    std::vector<int> counts(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_) + 1, 0);
    auto cellOf = [&](const TigerCentre& c) {
        // The limit keeps a centre on the far edge inside the last cell should rounding push it
        // over.
        const int cx = std::min(static_cast<int>((c.xc - xmin_) / cell_), cols_ - 1);
        const int cy = std::min(static_cast<int>((c.yc - ymin_) / cell_), rows_ - 1);
        return static_cast<std::size_t>(cy) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(cx);
    };
    // Each cell is counted one slot further on, so the running sum turns counts into starts: cells
    // holding 2, 0 and 3 give 0, 2, 0, 3 and then 0, 2, 2, 5.
    for (const TigerCentre& c : centres)
        if (c.candidate) ++counts[cellOf(c) + 1];
    for (std::size_t k = 1; k < counts.size(); ++k) counts[k] += counts[k - 1];
    // Copied before the last loop, which uses counts as write positions and moves them on.
    start_ = counts;
    items_.resize(static_cast<std::size_t>(counts.back()));
    for (std::size_t t = 0; t < centres.size(); ++t)
        if (centres[t].candidate) items_[static_cast<std::size_t>(counts[cellOf(centres[t])]++)] = static_cast<int>(t);
}

// Gives the spectra whose centres lie within L of the point, at most three, nearest first, with
// their weights. The list passed in is cleared first, so it can be reused from point to point.
void TigerCandidateGrid::Find(float px, float py, std::vector<TigerCandidate>& kept) const {
    kept.clear();
    if (cols_ == 0) return;
    const double L = lens_;
    // Floor matters for a point left of or below the grid: truncation would turn -0.5 into cell 0
    // and hide that the range starts outside. Ranges wholly outside return early, and the others
    // are clipped in the loops.
    const int cx0 = static_cast<int>(std::floor((px - L - xmin_) / cell_));
    const int cx1 = static_cast<int>(std::floor((px + L - xmin_) / cell_));
    const int cy0 = static_cast<int>(std::floor((py - L - ymin_) / cell_));
    const int cy1 = static_cast<int>(std::floor((py + L - ymin_) / cell_));
    if (cx1 < 0 || cy1 < 0 || cx0 >= cols_ || cy0 >= rows_) return;
    int found[64];
    int nfound = 0;
    for (int cy = std::max(cy0, 0); cy <= std::min(cy1, rows_ - 1); ++cy)
        for (int cx = std::max(cx0, 0); cx <= std::min(cx1, cols_ - 1); ++cx) {
            const std::size_t cell = static_cast<std::size_t>(cy) * static_cast<std::size_t>(cols_) +
                                     static_cast<std::size_t>(cx);
            for (int k = start_[cell]; k < start_[cell + 1]; ++k) {
                const int t = items_[static_cast<std::size_t>(k)];
                const TigerCentre& c = centres_[static_cast<std::size_t>(t)];
                // A cheap square test discards most of what a cell holds beyond L before the
                // square root is taken.
                if (std::fabs(py - c.yc) > lens_ || std::fabs(px - c.xc) > lens_) continue;
                const float dx = px - c.xc, dy = py - c.yc;
                const float dist = std::sqrt(dx * dx + dy * dy);
                if (!(dist <= lens_)) continue;
                // Only the first ten in file order compete: keep the ten smallest indices.
                if (nfound < 64) {
                    found[nfound++] = t;
                } else {
                    // Once the buffer is full, a smaller index pushes out the largest one held, so
                    // the smallest 64 remain whatever order the cells are visited in.
                    int* worst = std::max_element(found, found + nfound);
                    if (t < *worst) *worst = t;
                }
            }
        }
    if (nfound == 0) return;
    // Cells are visited by position, so the indices must be sorted before the first ten can be
    // taken.
    std::sort(found, found + nfound);
    TigerCandidate list[10];
    const int n = std::min(nfound, 10);
    for (int i = 0; i < n; ++i) {
        const TigerCentre& c = centres_[static_cast<std::size_t>(found[i])];
        const float dx = px - c.xc, dy = py - c.yc;
        list[i] = {found[i], std::sqrt(dx * dx + dy * dy), 0.0f};
    }
    // The competitors were fixed by index above; from here distance decides, and the three nearest
    // are kept.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (list[j].distance < list[i].distance) std::swap(list[i], list[j]);
    for (int i = 0; i < std::min(n, 3); ++i) {
        TigerCandidate c = list[i];
        // Falls linearly from 1 on the centre to 0 at L: a distance of 1 with L = 4 weighs 0.75.
        // With L = 0 only a point exactly on a centre gets here, and the test avoids dividing 0 by
        // 0.
        c.weight = lens_ != 0.0f ? 1.0f - c.distance / lens_ : 1.0f;
        kept.push_back(c);
    }
}

// For each output channel, computes the wavelength, turns it into a detector column through the
// polynomial and p0, and interpolates between the two columns around it. extracted[0] is detector
// column firstColumn: with firstColumn = 100 and x = 120.25, elements 20 and 21 are used with a
// fraction of 0.25.
void ResampleTigerSpectrum(std::span<const float> extracted, int firstColumn, int lx,
                           std::span<const float> coefficients, float p0, float xl1, float stepz,
                           std::span<float> out) {
    const int last = firstColumn + static_cast<int>(extracted.size()) - 1;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const float lambda = static_cast<float>(k) * stepz + xl1;
        const float x = EvalPolynomial(lambda, coefficients) + p0;
        float value = kNullValue;
        // Floor, not truncation: a point left of column 0 is outside, never extrapolated.
        const double fl = std::floor(static_cast<double>(x));
        // Both neighbours must lie in the image and in the extracted stretch, else the channel
        // stays null. The comparisons are made on the double, so a NaN or a huge column fails them
        // and does not reach the cast to int.
        if (fl >= 0.0 && fl + 1.0 < lx && fl >= firstColumn && fl + 1.0 <= last) {
            const int i0 = static_cast<int>(fl);
            const float f = x - static_cast<float>(i0);
            const float a = extracted[static_cast<std::size_t>(i0 - firstColumn)];
            const float b = extracted[static_cast<std::size_t>(i0 + 1 - firstColumn)];
            value = GuardedLinearValue(a, b, f);
        }
        out[k] = value;
    }
}

// resampled holds the spectra end to end, n values each, in the order of the centres given to
// TigerCandidateGrid, since the candidate's index picks the slice. The sum is cleared first
// because the same accumulator may serve many points.
void CombineTigerSpectra(const std::vector<TigerCandidate>& kept, std::span<const float> resampled,
                         WeightedSpectrumSum& sum, std::span<float> out) {
    const std::size_t n = sum.Size();
    sum.Clear();
    for (const TigerCandidate& c : kept)
        sum.Add(resampled.subspan(static_cast<std::size_t>(c.spectrum) * n, n), c.weight);
    sum.Finish(out);
}

// Starts from the input's parameters and rescales those tied to the spectral range. The new range
// is the channel count times the step, so 201 channels of 0.5 make 100.5, not 100.
ParameterSet TigerOutputParameters(const ParameterSet& in, int nx, int ny, int nz, float xl1,
                                   float stepz, float wlref, const std::string& fadp) {
    ParameterSet set = in;
    const float xil = static_cast<float>(nz) * stepz;
    set.modefp = 2;
    set.xil = xil;
    // Kept in proportion to the range; an input range of 0 gives no ratio, and the input's value
    // then stays.
    if (in.xil != 0.0f) set.xikms = in.xikms * xil / in.xil;
    // Scaled by the ratio of starting wavelengths as well as by that of the ranges; a start of 0
    // would divide by zero, so the input's value is kept.
    set.p1 = xl1 != 0.0f ? RoundToInt(static_cast<float>(in.p1) * in.xl1 / xl1 * in.xil / xil) : in.p1;
    set.xl1 = xl1;
    // Inversely proportional to the range: 40 with a range of 10 becomes 80 when the range is 5.
    set.p = RoundToInt(static_cast<float>(in.p) * in.xil / xil);
    set.xlneb = wlref;
    set.lx = nx;
    set.ly = ny;
    set.lz = nz;
    set.parameterFileName = fadp;
    return set;
}

}  // namespace qnw
