#pragma once
// The smoothing filters shared by the smoothing dialog and its two tasks: the weights of
// the Gaussian, Lorentzian and predefined kernels on the 17 x 17 grid of offsets -8..+8,
// and the user matrix file in which the dialog keeps a kernel typed by hand.
//
// Weights are relative: a task divides every weighted sum by the sum of the weights it
// used, so only their ratios matter.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qnw {

constexpr int kKernelSide = 17;    // positions 0..16 along each axis
constexpr int kKernelCentre = 8;   // position of offset 0
constexpr int kKernelCells = kKernelSide * kKernelSide;

// The filter kinds, as the dialog numbers them.
constexpr int kFilterSquare = 1;
constexpr int kFilterGauss = 2;
constexpr int kFilterLorentz = 3;
constexpr int kFilterPredefined = 4;
constexpr int kFilterUser = 5;

// Smoothing modes: along the channels of a cube, or over the image plane.
constexpr int kSmoothingSpectral = 1;
constexpr int kSmoothingSpatial = 2;

constexpr int kPredefinedKernelCount = 7;

// "Smooth", "Smooth +", "Blur", "Sharpen", "Detail", "Edge enhance", "Edge enhance +".
extern const std::array<const char*, kPredefinedKernelCount> kPredefinedKernelNames;

// Weight of predefined kernel `number` (1..7) at table row and column 0..4 (row along y
// from the top, the centre at 2, 2); 0 for a number outside 1..7.
int PredefinedKernelWeight(int number, int row, int column);

// Peak-normalised weights at distance d: 10 at the centre, and 0 where the weight would
// fall below 0.1 (1 % of the centre). A FWHM of 0 gives 0 everywhere.
float GaussWeight(float distance, float fwhm);
float LorentzWeight(float distance, float fwhm);

// A spatial kernel, [py * 17 + px]; a spectral kernel is its middle row (py = 8).
using SpatialKernel = std::array<float, kKernelCells>;
using SpectralKernel = std::array<float, kKernelSide>;

SpatialKernel GaussKernel(float fwhm);
SpatialKernel LorentzKernel(float fwhm);
// The 5 x 5 table on positions 6..10 of both axes, 0 elsewhere (all 0 outside 1..7).
SpatialKernel PredefinedKernel(int number);
SpectralKernel MiddleRow(const SpatialKernel& kernel);

// ---- user matrix file ----
// One value a line, "%15.7G    ! i=%2d j=%2d %s\n", i (x position + 1) fastest; the first
// line ends with the mode's title. A spectral file holds 17 lines, a spatial one 289.
std::size_t UserMatrixValueCount(int mode);

// Writes the values (17 or 289, by mode) anew. 0, or 1 when the file cannot be written.
// `title` ends the first line; the smoothing title of the mode when it is not given.
int WriteUserMatrixFile(const std::string& path, int mode, std::span<const float> values,
                        const char* title = nullptr);

// Reads the leading number of each line until `count` values are read. 0 when they all
// are; 1 when the file cannot be opened, ends first, or a line starts with no number
// (`values` then holds the values read before). A null in any spelling (below -3.0E38,
// nan, an infinity, beyond the float range) is read as the null value.
int ReadUserMatrixFile(const std::string& path, std::size_t count, std::vector<float>& values);
// The same over the file's bytes, read by the caller (a task reads them through its run).
int ParseUserMatrix(std::string_view text, std::size_t count, std::vector<float>& values);
// A null weight of a user matrix weighs nothing: each becomes 0. The number of them.
std::size_t NullWeightsWeighNothing(std::span<float> weights);

// Reads the number that begins the text (leading blanks skipped) by its value, in the C
// locale, whatever the number of its digits. False when the text begins with no decimal
// number ("nan", "inf", hexadecimal) or with one beyond the float range.
bool ScanFloat(const std::string& text, float& value);

}  // namespace qnw
