#pragma once
// F01: the spectra that a lens-array spectrograph draws on a continuum image, found as
// runs of bright pixels chained over neighbouring rows, sorted by size and, optionally,
// by their place on the lens-array lattice, brought to one height and written as a
// positions file (read by the wavelength cube, F02) with three control images.
//
// Here: the dialog model with its settings file, the statement builder, the steps of
// the extraction on an image held in memory, and the task body TIGER_POS.
#include <span>
#include <string>
#include <vector>

#include "common/usable_value.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

// ---- statement keys ----

constexpr int kTigerFcontSlot = StringSlot("fcont");
constexpr int kTigerFposSlot = StringSlot("fpos");
constexpr int kTigerFeliminSlot = StringSlot("felimin");
constexpr int kTigerFverifSlot = StringSlot("fverif");
constexpr int kTigerFverif2Slot = StringSlot("fverif2");
constexpr int kTigerThresholdSlot = NumberSlot("threshold");
constexpr int kTigerLengthSlot = NumberSlot("length");
constexpr int kTigerWidthSlot = NumberSlot("width");
constexpr int kTigerLminiSlot = NumberSlot("lmini");
constexpr int kTigerWminiSlot = NumberSlot("wmini");
constexpr int kTigerDxhSlot = NumberSlot("dxh");
constexpr int kTigerDyhSlot = NumberSlot("dyh");
constexpr int kTigerDxvSlot = NumberSlot("dxv");
constexpr int kTigerDyvSlot = NumberSlot("dyv");
constexpr int kTigerGeoSlot = NumberSlot("geo");
constexpr int kTigerXcSlot = NumberSlot("xc");
constexpr int kTigerYcSlot = NumberSlot("yc");

// ---- dialog model ----

inline constexpr const char* kTigerPosSettingsFile = "TIGER_par1.tmp";
inline constexpr const char* kTigerDataExtension = "QN2";
inline constexpr const char* kTigerPositionsExtension = "TXT";
inline constexpr const char* kTigerPositionsExtensionMessage =
    "The position output file must have .TXT extension";

// What the dialog shows: the five full names and the edits' texts as typed.
struct TigerPosFields {
    std::string fcont, fverif, fverif2, felimin, fpos;
    std::string editSeuil, editLong, editWidth, editLmini, editWmini;
    std::string editX = "1", editY = "1";
    std::string editDxH, editDyH, editDxV, editDyV;
    int lensItem = 0;  // "hexagonal", the one lens array type
    bool geo = false;  // "Eliminate spectra on position coherence"
};

struct TigerPosValues {
    std::string fcont, fverif, fverif2, felimin, fpos;
    float threshold = 0.0f;
    int length = 0, width = 0, lmini = 0, wmini = 0;
    float xc = 0.0f, yc = 0.0f;  // 1-based
    float dxh = 0.0f, dyh = 0.0f, dxv = 0.0f, dyv = 0.0f;
    int mode = 0, geo = 0;
};

// A path in the working directory.
std::string WorkingFile(const std::string& workingDirectory, const std::string& name);

// What a first showing offers: the default output names of the working directory, empty
// edits but "1" in both centre edits, the geometry off.
TigerPosFields TigerPosDefaults(const std::string& workingDirectory);

// The settings file, 19 lines: the eleven edits as typed, the lens item, geo, the five
// names and an empty line.
std::string FormatTigerPosSettings(const TigerPosFields& fields);
// The fields a showing loads from the settings text over `defaults`: each line read with
// its own format; a centre or lattice value that does not read is 0, so is the lens item
// and geo; a name replaces its default only when it reads and is not "(null)". When the
// text is missing (nullptr) or one of its first five values does not read, the defaults.
TigerPosFields ParseTigerPosSettings(const std::string* text, const TigerPosFields& defaults);
// The defaults of the working directory with its settings file read over them.
TigerPosFields LoadTigerPosFields(const std::string& workingDirectory);
// Writes the settings file of the working directory; false when it could not be written
// (the dialog goes on regardless).
bool SaveTigerPosSettings(const std::string& workingDirectory, const TigerPosFields& fields);

// The file buttons' checks: a QN2 control image, a TXT positions file (the extension
// compared without regard to case); the refusal carries the shown path.
MaybeRefusal CheckTigerImageName(const std::string& path);
MaybeRefusal CheckTigerPositionsName(const std::string& path);

// Whether two lattice vectors span a lattice: neither zero nor parallel.
bool TigerLatticeUsable(float dxh, float dyh, float dxv, float dyv);

// Execute's checks in order; with the geometry off the centre, the lattice and the mode
// are 0.
DialogOutcome<TigerPosValues> ExecuteTigerPos(const TigerPosFields& fields);
std::string BuildTigerPosMacro(const TigerPosValues& values);

// ---- the extraction, on an image in memory ----

// A run of bright pixels of one row: from `start` to `end`, the column of the pixel
// that closed it (or the last column for a run the row's end closed).
struct TigerRun {
    int start = 0, end = 0, row = 0;
    bool consumed = false;
};

// The runs of one row, appended in column order. A run opens at a pixel >= threshold and
// closes at the first fainter pixel at least 4 columns after its start; null pixels
// change nothing; a run still open at the row's end closes at the last column.
void FindTigerRuns(std::span<const float> row, int y, float threshold,
                   std::vector<TigerRun>& runs);

struct TigerSpectrum {
    std::vector<std::size_t> runs;  // indexes into the run table, top row first
    int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    bool remaining = true;
    int Height() const { return ymax - ymin + 1; }
};

// Chains the runs (in table order: row by row, left to right) into spectra of at most
// `width` runs on consecutive rows, widening a chained run by the overlapping runs of its
// row that were not chained; every run ends consumed. Boxes set from the runs.
std::vector<TigerSpectrum> ChainTigerRuns(std::vector<TigerRun>& runs, int width);

// The size test; the number of spectra it eliminated.
int ApplyTigerSizeTest(std::vector<TigerSpectrum>& spectra, int length, int lmini, int wmini);

// The lens-array lattice: node (i, j) at (xc0 + i dxh + j dxv, yc0 + i dyh + j dyv), xc0
// and yc0 0-based. The vectors must be usable (TigerLatticeUsable).
struct TigerLattice {
    float xc0 = 0.0f, yc0 = 0.0f, dxh = 0.0f, dyh = 0.0f, dxv = 0.0f, dyv = 0.0f;
};
// Whether a node lies in the box's columns xmin..xmax and rows ymin - halfWidth ..
// ymax + halfWidth (bounds included). Every node is looked at, however far from the
// reference spectrum.
bool TigerNodeInBox(const TigerLattice& lattice, int xmin, int xmax, int ymin, int ymax,
                    int halfWidth);

// Counts of remaining spectra by height 1..width (index h-1).
std::vector<int> TigerHeightCounts(const std::vector<TigerSpectrum>& spectra, int width);
// The book lines of those counts, "%sNb spectra of width %d pixels : %d  (%.1f%%)" with
// the prefix ("" or "FINAL : "); shares 0.0 when no spectrum remains.
std::vector<std::string> TigerHeightLines(const std::vector<int>& counts, int remaining,
                                          const char* prefix);
// The normalised height: the commonest height (the smallest of equals) plus 1, at most
// width.
int TigerNormalHeight(const std::vector<int>& counts, int width);

// The rows of a window relative to a spectrum's peak row: peak + lo .. peak + hi.
struct TigerWindow {
    int lo = 0, hi = 0;
};
// The window of H rows for the reference peak k0 of profile P (P[0..H-1]), centred on
// the peak and moved inside the reference's H rows when it would leave them.
TigerWindow TigerHeightWindow(int height, int k0, std::span<const double> profile);

// The row sums of spectra (columns xmin..xmax of each row, row k counted from ymin). A
// row's sum that leaves nulls out is the mean of its usable values times every pixel it
// spans, as the other rows' sums are; a row with no usable value is unmeasured (NaN).
struct TigerRowProfile {
    std::vector<UsableValues> sums;
    void Add(std::span<const float> image, int lx, const TigerSpectrum& spectrum);
    std::vector<double> Values() const;
};
// Index of the largest of the first n values, the first of equals; unmeasured (NaN)
// values take no part; -1 when every value is unmeasured.
int TigerPeakIndex(std::span<const double> profile, int n);

// Draws the outline of the box with the value 1e16 into the image (lx x ly), clipped to
// the image.
void DrawTigerBox(std::vector<float>& image, int lx, int ly, int xmin, int xmax, int ymin,
                  int ymax);

// The positions file's line of a spectrum: its box 1-based.
std::string TigerPositionLine(const TigerSpectrum& spectrum);

// ---- task body ----

int RunTigerPos(TaskRun& run);

}  // namespace qnw
