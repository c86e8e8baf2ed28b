#pragma once
// F02: the spectra of a lens-array spectrograph turned into a wavelength cube. The lines
// of a calibration-lamp image give every spectrum its dispersion polynomial; the
// observation's spectra are then resampled on a regular wavelength grid and placed on a
// regular output frame turned by the tilt of the lens array, each output pixel a
// weighted mean of the nearest spectra. A verification image and cube and the QNH
// coefficient file (instruments/qnh_file.h) go with it.
//
// Here: the dialog model with its settings and wavelength files, the statement builder,
// the steps of the calibration and of the resampling as pure functions, and the task
// body TIGER_CUBE.
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "common/weighted_sum.h"
#include "instruments/lens_array_routines.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

// ---- statement keys (the names shared with F01 are in tiger_positions.h) ----

constexpr int kCubeFcalibSlot = StringSlot("fcalib");
constexpr int kCubeFwlSlot = StringSlot("fwl");
constexpr int kCubeFpytheasSlot = StringSlot("fpytheas");
constexpr int kCubeHeightSlot = NumberSlot("height");
constexpr int kCubeModeSlot = NumberSlot("mode");
constexpr int kCubeDegreeSlot = NumberSlot("degree");
constexpr int kCubeX1Slot = NumberSlot("x1");
constexpr int kCubeX2Slot = NumberSlot("x2");
constexpr int kCubeSigmaSlot = NumberSlot("sigma");
constexpr int kCubeWlrefSlot = NumberSlot("wlref");
constexpr int kCubeModeRefSlot = NumberSlot("mode_ref");
constexpr int kCubeSpaceSlot = NumberSlot("space");
constexpr int kCubeAngleSlot = NumberSlot("angle");
constexpr int kCubeXl1Slot = NumberSlot("xl1");
constexpr int kCubeXl2Slot = NumberSlot("xl2");
constexpr int kCubeStepzSlot = NumberSlot("stepz");
constexpr int kCubeLensSlot = NumberSlot("lens");
constexpr int kCubeNSlot = NumberSlot("n");

// ---- dialog model ----

inline constexpr const char* kTigerCubeSettingsFile = "TIGER_par2.tmp";
inline constexpr const char* kTigerWavelengthFile = "TIGER_wl.tmp";
constexpr int kWavelengthRows = 255;

// What the dialog shows: the eight full names, the edits as typed, the grid's column of
// wavelengths (rows 1..255) and the states of the combo and the check box.
struct TigerCubeFields {
    std::string fcalib, fpos, fout, fadp, fverif, fin, fpytheas, fverif2;
    std::string editExtLeft, editExtRight, editSeuil, editHeight = "0", editPoly = "1";
    std::string editEcart, editNumero = "0", editDist, editL, editTilt;
    std::string editXorg, editYorg, editXl1, editXl2, editXlstep, exlneb;
    int sense = 0;              // ComboBoxSense: 0 increasing, 1 decreasing
    bool autoOrigin = true;     // CheckBoxOrigin
    bool degreeLoaded = false;  // a degree read from the settings file: no proposal
    std::array<std::string, kWavelengthRows> grid;  // column 1 of rows 1..255
};

struct TigerCubeValues {
    std::string fcalib, fpos, fwl, fverif, fin, fout, fadp, fpytheas, fverif2;
    float threshold = 0, sigma = 0, xc = 0, yc = 0, wlref = 0, space = 0, angle = 0;
    float xl1 = 0, xl2 = 0, stepz = 0, lens = 0;
    int height = 0, mode = 0, degree = 0, x1 = 0, x2 = 0, modeRef = 0, n = 0;
};

// The helpers the lens-array dialogs (F02, G01) share: a settings file's unset name
// ("(null)", any case), a refusal of one line, and the reading of a typed number.
bool IsNullName(const std::string& word);
MaybeRefusal RefuseAlone(const char* message);
MaybeRefusal IntEdit(const std::string& text, const char* message, int& value);
MaybeRefusal FloatEdit(const std::string& text, const char* message, float& value);
// The output's wavelength range as both dialogs read it: the starting and ending
// wavelengths, then a step that must be positive.
MaybeRefusal WavelengthRangeEdits(const std::string& xl1Text, const std::string& xl2Text,
                                  const std::string& stepText, float& xl1, float& xl2, float& stepz);

// "automatic origin (Xo=%d  Yo=%d)" with lx/2 and ly/2.
std::string TigerOriginCaption(int lx, int ly);
// With the origin ticked the origin edits show lx/2 and ly/2 (and are hidden).
void SetTigerOrigin(TigerCubeFields& fields, int lx, int ly);
// The rows from row 1 that hold a number, minus one (0 at least).
int CountWavelengthRows(const TigerCubeFields& fields);
// The degree the grid proposes, unless one was read from the settings file: 1 below 3
// counted rows, else (m + 1) / 2, at most 9.
void SetDefaultDegree(TigerCubeFields& fields);

// The wavelength list as written ("%f\n" a value) up to the first empty cell; a cell that
// does not read stops the list with the refusal "Error reading input wavelength #%d".
struct WavelengthTableText {
    std::string text;
    MaybeRefusal error;
};
WavelengthTableText FormatWavelengthTable(const TigerCubeFields& fields);
// Up to 255 values read over rows 1.. as "%.3f"; later rows keep their cells.
void LoadWavelengthText(TigerCubeFields& fields, std::string_view text);
// The files: saving gives false when the file cannot be written (with the error of a
// cell that does not read, if any); loading a missing file changes nothing.
struct WavelengthSave {
    bool written = false;
    MaybeRefusal error;
};
WavelengthSave SaveWavelengthTable(const TigerCubeFields& fields, const std::string& name);
bool LoadWavelengthTable(TigerCubeFields& fields, const std::string& name);

// The settings file: 26 values, one a line, then an empty line.
std::string FormatTigerCubeSettings(const TigerCubeFields& fields);
// FormShow's reading of the settings text over `fields` (already set to the showing's
// defaults); nullptr when the file is missing.
void ParseTigerCubeSettings(const std::string* text, int lx, int ly, TigerCubeFields& fields);

// A whole showing: the kept names of the previous use (`previous`), the defaults of the
// working directory, the wavelength list and the settings file read, the degree proposed.
TigerCubeFields ShowTigerCubeFields(const TigerCubeFields& previous,
                                    const std::string& workingDirectory, int lx, int ly);

// Execute's checks in order, after the grid was saved; the statement's fwl is the
// working directory's wavelength file. mode_ref is 0 with the automatic origin (the
// middle of the spectra), 1 with the typed origin.
DialogOutcome<TigerCubeValues> ExecuteTigerCube(const TigerCubeFields& fields,
                                                const std::string& workingDirectory);
std::string BuildTigerCubeMacro(const TigerCubeValues& values);

// The file buttons' checks.
MaybeRefusal CheckTigerVerifName(const std::string& path);     // QN2
MaybeRefusal CheckPytheasName(const std::string& path);        // QNH
MaybeRefusal CheckWavelengthListName(const std::string& path); // TXT
MaybeRefusal CheckTigerCubeOutputName(const std::string& path); // QN3
// The verification cube beside the output: "verif_calib.QN3" in fout's directory.
std::string TigerVerifCubeName(const std::string& fout);

// ---- calibration: the spectra and their lines ----

// A spectrum of the positions file with its extended box (0-based, held inside the
// image) and its centre.
struct TigerBox {
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float xc = 0, yc = 0;
    bool rejected = false;  // by any test (X1 -1 in the QNH)
};

struct TigerPositions {
    std::vector<TigerBox> boxes;
    int longest = -1;  // the greatest x2 - x1 of the file, without the extensions
};
// The positions file's groups with the extensions eL and eR; boxes are clamped to the
// image (lx x ly) so that a spectrum near an edge is scanned and drawn where it lies,
// while its centre stays that of the whole extended box.
TigerPositions ReadTigerPositions(std::span<const int> groups, int extLeft, int extRight, int lx,
                                  int ly);

// The wavelengths from left to right: the file's order with mode 0, reversed otherwise.
std::vector<float> OrderWavelengths(std::vector<float> values, int mode);

// The lines of one spectrum: nwl positions relative to the first and the first's column,
// or nothing when the spectrum is rejected at the line count.
struct TigerLineSet {
    bool measured = false;
    std::vector<float> relative;  // nwl values, relative[0] = 0
    float p0 = 0;                 // the first line's column
};
// Picks the nwl lines among those found: with the most intense line number n (1..nwl),
// lines left of the most intense one are dropped so that it becomes line n; then the
// nwl most intense, in column order.
TigerLineSet SelectTigerLines(std::vector<ProfileLine> lines, int nwl, int n);

// The profile of a spectrum: the rows round(yc) - height .. round(yc) + height of the
// image (a row outside is the nearest one), each value v >= threshold adding v - threshold.
// Kept in double: the sums of values near the float range place the lines where the same
// image at any other scale does. A column with no usable row is kNullValue.
void TigerCalibrationProfile(std::span<const float> image, int lx, int ly, const TigerBox& box,
                             int height, float threshold, std::vector<double>& profile);

// The spacing test of one pair of neighbouring lines over the measured spectra: the
// spectra (indices) whose spacing strays more than sigma x sigma-of-spacings from the
// mean, and that sigma.
struct SpacingTest {
    std::optional<float> sigma;  // none when no spectrum was measured
    std::vector<std::pair<int, float>> rejected;  // spectrum, |d - mean|
};
SpacingTest TestLineSpacing(const std::vector<TigerLineSet>& sets, int pair, float factor);

// The dispersion polynomials: degree + 1 coefficients, constant first, of the position
// relative to the first line against the wavelength. `fitted` (when given) says whether
// the points determined them as finite numbers.
std::vector<float> FitDispersion(std::span<const float> wavelengths, std::span<const float> relative,
                                 int degree,
                                 bool* fitted = nullptr);

// Draws the outline of a box with 1e16 (inside the image) and marks the lines' columns
// p0 + relative[k] on its rows.
void DrawTigerOutline(std::vector<float>& image, int lx, int ly, const TigerBox& box);
void MarkTigerLines(std::vector<float>& image, int lx, int ly, const TigerBox& box,
                    const TigerLineSet& lines);

// ---- output frame and resampling ----

struct TigerFrame {
    float s = 0, c = 1;      // sine and cosine of the tilt
    float x0 = 0, y0 = 0;    // reference origin on the detector (0-based)
    float x0r = 0, y0r = 0;  // the same, rotated
    int nx = 0, ny = 0, nz = 0, ox = 0, oy = 0;
};
// The frame of the output: a = angle x 3.14159/180, bounds of the rotated detector
// corners, sizes nx, ny, nz truncated once the quotients' rounding is allowed for.
TigerFrame ComputeTigerFrame(int lx, int ly, float x0, float y0, float angle, float d,
                             float xl1, float xl2, float stepz);
// The number of whole steps in a span, a quotient that falls a rounding short of a whole
// number counting as that number.
int CountSteps(float from, float to, float step);
// The detector point of output pixel (xo, yo).
void TigerDetectorPoint(const TigerFrame& frame, float d, int xo, int yo, float& px, float& py);

// A spectrum's place for the candidate search: its centre, and whether it may take a
// candidate place (a measured line set) and whether it contributes (not rejected).
struct TigerCentre {
    float xc = 0, yc = 0;
    bool candidate = false;
    bool contributes = false;
};
// Candidates of a detector point: the spectra within L, at most ten in positions-file
// order, the three nearest kept (exchange sort), with weight 1 - d/L (1 when L is 0).
struct TigerCandidate {
    int spectrum = 0;
    float distance = 0;
    float weight = 0;
};
// Finds them through a grid of cells over the spectrum centres.
class TigerCandidateGrid {
public:
    TigerCandidateGrid(const std::vector<TigerCentre>& centres, float lens);
    // The kept candidates (at most three), nearest first; empty when none lies within L.
    void Find(float px, float py, std::vector<TigerCandidate>& kept) const;

private:
    const std::vector<TigerCentre>& centres_;
    float lens_;
    double cell_ = 1, xmin_ = 0, ymin_ = 0;
    int cols_ = 0, rows_ = 0;
    std::vector<int> start_, items_;  // the spectra of each cell, in file order
};

// Resamples an extracted spectrum (values of columns from `firstColumn`) on the grid:
// x = p0 + p(xl1 + k stepz), linear between floor(x) and the next column; null outside.
void ResampleTigerSpectrum(std::span<const float> extracted, int firstColumn, int lx,
                           std::span<const float> coefficients, float p0, float xl1, float stepz,
                           std::span<float> out);
// Weighted mean of the candidates' resampled spectra (sum.Size() channels each), channel
// by channel over the candidates that cover it; null where none does.
void CombineTigerSpectra(const std::vector<TigerCandidate>& kept, std::span<const float> resampled,
                         WeightedSpectrumSum& sum, std::span<float> out);

// The output's parameter set, from the run's: its sizes, modefp 2, the wavelength grid
// and the reference line, the file name fadp.
ParameterSet TigerOutputParameters(const ParameterSet& input, int nx, int ny, int nz, float xl1,
                                   float stepz, float wlref, const std::string& fadp);

// ---- task body ----

class TaskBodyRuntime;

// Opens an input of the lens-array tasks as internal file n, which must be of `kind` (an
// image or a cube): `message`, the name and a hint when it does not open; `message` and
// "Must be %dD, but is %dD !" when it is of the other kind. 0, or 1 after the failure.
[[nodiscard]] int OpenLensArrayInput(TaskBodyRuntime& body, int n, const std::string& name, const char* message,
                                     int kind);

// A data file the lens-array tasks make with the output cube's sizes.
struct LensArrayOutput {
    int n = 0, kind = 0;
    std::string name;
    const char* message = "";
    const char* hint = "";
};
// The output cube belongs to another directory: writes its parameter file (`output`, named
// fadp), gives the shared set a spectrograph's modefp and creates `files` in turn under
// `output`; the first that fails stops with its message, name and hint. 0, or 1 after the
// failure.
[[nodiscard]] int CreateLensArrayOutputs(TaskBodyRuntime& body, const ParameterSet& output, const std::string& fadp,
                                         std::initializer_list<LensArrayOutput> files);

int RunTigerCube(TaskRun& run);

}  // namespace qnw
