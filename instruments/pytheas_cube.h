#pragma once
// G01: the cube of a lens-array spectrograph behind a scanning Fabry-Perot etalon. The
// lens table and dispersion polynomials come from the QNH file F02 wrote; a calibration
// scan over the same lamp lines gives every lens the scan channel at which each line
// crosses the etalon, and the etalon's exact interference order follows from how far
// apart those channels lie. The observation's lens spectra are then resampled on a
// regular wavelength grid and placed on F02's output frame.
//
// Here: the dialog model with its settings file, the statement builder, the rules of
// the reference-channel and order stages as pure functions, and the task body
// PYTHEAS_CUBE.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "instruments/qnh_file.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

// ---- statement keys (fcalib, fpytheas, wlref, xl1, xl2, stepz are F02's too) ----

constexpr int kPytheasFverifSlot = StringSlot("fverif");
constexpr int kPytheasFverif2Slot = StringSlot("fverif2");
constexpr int kPytheasOrderSlot = NumberSlot("p_pf");
constexpr int kPytheasOrderWavelengthSlot = NumberSlot("lmbd_p");
constexpr int kPytheasIntegSlot = NumberSlot("integ");
constexpr int kPytheasModeOrderSlot = NumberSlot("mode_order");

// ---- dialog model ----

inline constexpr const char* kPytheasSettingsFile = "PYTHEAS_par1.tmp";
inline constexpr const char* kPytheasCoefficientsFile = "PYTHEAS_coefficients.QNH";

struct PytheasCubeFields {
    std::string fpytheas, fcalib, fin, fout, fadp, fverif, fverif2;
    std::string ep, exlp, exlbneb, exlneb, editXl1, editXl2, editXlstep;
    bool spot = true;    // CheckBoxSpot: integrate the pupil spot
    bool order = false;  // CheckBoxOrder: enforce the approximated order
};

struct PytheasCubeValues {
    std::string fcalib, fin, fout, fadp, fpytheas, fverif, fverif2;
    int pPf = 0, integ = 1, modeOrder = 0;
    float lmbdP = 0, lmbdScanobj = 0, wlref = 0, xl1 = 0, xl2 = 0, stepz = 0;
};

// The settings file: 16 values, one a line, then an empty line.
std::string FormatPytheasSettings(const PytheasCubeFields& fields);
// FormShow's reading of the settings text over `fields` (already set to the showing's
// defaults): the numbers reformatted, the boxes, the names that were read.
void ParsePytheasSettings(const std::string& text, PytheasCubeFields& fields);
// A whole showing: the kept names of the previous use, the working directory's
// coefficient file, both boxes at their defaults, the settings file read when present.
PytheasCubeFields ShowPytheasCubeFields(const PytheasCubeFields& previous,
                                        const std::string& workingDirectory);
// Execute's checks in order.
DialogOutcome<PytheasCubeValues> ExecutePytheasCube(const PytheasCubeFields& fields);
std::string BuildPytheasCubeMacro(const PytheasCubeValues& values);
// The verification image and text beside the output cube.
std::string PytheasVerifImageName(const std::string& fout);
std::string PytheasVerifTextName(const std::string& fout);

// ---- reference channels and interference order ----

// A lens that is read: flag at least 0, X1 at least 0 and its box inside the detector.
bool PytheasLensUsable(const QnhRecord& record, int lx, int ly);

// The mean spectrum height H over the usable lenses (truncated) and the half-width w of
// the spot integration (H / 3 with integ 1, else 0). H is 0 without a usable lens.
struct PytheasSpot {
    int height = 0, halfWidth = 0, lenses = 0;
};
PytheasSpot PytheasSpotSize(const std::vector<QnhRecord>& records, int integ);

// The detector column of a calibration line in a lens: P0 + p(lambda); -1 when the lens
// has no first line (P0 -1) or the column lies outside 0 .. lx - 1.
float PytheasLineColumn(const QnhRecord& record, float lambda, int lx);

// The scan channel (0-based) of the strongest line of a profile above its mid level, or
// -1 when there is none.
float MeasureScanChannel(std::span<const float> profile);

// The reference line: the greatest mean measured channel over the valid lenses (unmeasured
// entries of -1 count), the first on equal means. measured holds nwl values per lens.
int ChooseReferenceLine(std::span<const float> measured, const std::vector<bool>& valid, int nwl);

// The channel of one line over the lenses: the mean of the values kept by a 3-sigma clip
// of the measured values (every value is kept when none would be, e.g. sigma 0), and
// the sigma of the kept ones. Values below 0 are not measures; none gives no channel.
struct LineChannel {
    float channel = 0, sigma = 0;
};
std::optional<LineChannel> ClippedLineChannel(std::span<const float> values);

// The verification text: the header lines, then per lens its number, 1-based box and
// 1-based reference channel, or "No measure"; no newline after the last record.
std::string FormatPytheasVerification(const std::vector<QnhRecord>& records,
                                      const std::vector<bool>& valid,
                                      std::span<const float> reference);

// The mean cyclic distance, in channels, between the measured shifts of lines 1.. from
// line 0 and those an etalon of order p at lmbdP predicts over a scan of lz channels.
double OrderDeviation(int p, float lmbdP, std::span<const float> wavelengths,
                      std::span<const float> lineChannels, int lz);
struct OrderSearch {
    int first = 0, best = 0;
    std::vector<double> deviations;  // of the orders first, first + 1, ...
};
// Every order from trunc(0.95 p) to trunc(1.05 p); the best is the least deviation, the
// lowest order on equal deviations.
OrderSearch SearchInterferenceOrder(int pPf, float lmbdP, std::span<const float> wavelengths,
                                    std::span<const float> lineChannels, int lz);

// ---- lens spectra and resampling ----

// The weight of each row y1 .. y2 of a lens: 10 - 2 |y - yc|, at least 0 (a row more than
// five rows from the centre adds nothing, never subtracts).
std::vector<float> PytheasRowWeights(int y1, int y2, float yc);

// The reduced spectra of one lens over its own columns: values[(x - first) * lz + c], the
// weighted mean of the rows' values (nulls left out; null where every row is null).
struct PytheasLensBlock {
    int first = 0, width = 0;  // columns first .. first + width - 1; width 0: no block
    std::vector<float> values;
};

// A channel position brought into [0, lz) (lz channels make one free spectral range);
// NaN for a position that is not finite.
double FoldChannel(double channel, int lz);
// The scan-channel distance of lambda from the reference line of order P at lmbdP.
double PytheasShift(float lambda, float lambdaRef, int order, float lmbdP, int lz);

// One candidate lens of an output pixel: its block, reference channel, first-line column
// and dispersion polynomial, and its distance weight 1 - d/L.
struct PytheasSource {
    const PytheasLensBlock* block = nullptr;
    float reference = 0, p0 = 0, weight = 0;
    std::span<const float> coefficients;
};
// The spectrum of an output pixel at the wavelengths xl1 + j stepz, from its candidates
// (nearest first): each wavelength is read in each lens at its detector column (2w + 1
// columns weighted 10 - 2|e|, at least 0) and at its scan channel (reference + shift[j],
// cyclic), bilinearly. Each channel is the weighted mean of the samples that exist (a
// column outside the lens's block or a null value gives none); null where none does.
// False, with `out` untouched, when some wavelength falls within w columns of a detector
// edge in a candidate: the pixel is abandoned.
bool ResamplePytheasPixel(std::span<const PytheasSource> sources, std::span<const double> shift, float xl1,
                          float stepz, int halfWidth, int lx, int lz, std::span<float> out);

// What one lens gives every output wavelength, whatever the pixel it serves: the bilinear
// sample of each weighing column e of the spot (|e| <= w and 10 - 2|e| > 0), present or
// not, or that the lens abandons every pixel it is a candidate of. A pixel's spectrum is
// then only the candidates' samples weighted by 1 - d/L, the same sums in the same order.
struct PytheasLensSamples {
    bool abandons = false;
    int reach = 0;                       // samples of columns -reach .. reach per wavelength
    std::vector<double> values;          // [(reach + e) * nz + j], 0 where absent
    std::vector<double> present;         // 1 where the sample exists, else 0
};
void ComputePytheasLensSamples(const PytheasSource& source, std::span<const double> shift, float xl1,
                               float stepz, int halfWidth, int lx, int lz, std::size_t nz,
                               PytheasLensSamples& samples);
// ResamplePytheasPixel from the candidates' samples and their weights 1 - d/L; `sums` is
// working room, kept between pixels.
bool CombinePytheasSamples(std::span<const PytheasLensSamples* const> lenses, std::span<const float> weights,
                           std::span<float> out, std::vector<double>& sums);

// ---- task body ----

int RunPytheasCube(TaskRun& run);

}  // namespace qnw
