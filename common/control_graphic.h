#pragma once
// The control graphic: one shared 512 x 512 picture on which task bodies draw what they
// computed (profiles, correlations, seeing and tuning curves) for the user to inspect,
// print or save. Task threads draw on it while the windows show it, so every routine
// holds the picture's lock for its whole drawing.
//
// Screen coordinates: x from 0 at the left, y from 0 at the top. The routines use columns
// 0..499; the plot area is rows 0..349 above the base row 350, the text band rows 351..499.
// Heights are counted upward from the base row: height h lies on row 350 - round(h).
// Colours are palette indexes 0..15; an index outside that range changes no colour.
// Lines leave out their end pixel.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include <QFont>
#include <QImage>
#include <QRgb>

namespace qnw {

constexpr int kControlGraphicSize = 512;
constexpr int kControlBaseRow = 350;
constexpr int32_t kPaletteSize = 16;

// A task that draws a whole picture (several curves and texts, then its saved bitmap)
// holds this from its first drawing to the saved bitmap, so that two tasks never mix
// their pictures. Single drawings lock the picture on their own and need not hold it.
std::timed_mutex& ControlGraphicTaskMutex();

// The sixteen basic colours (0 black, 1 maroon, ... 9 red, 10 lime, 11 yellow, 12 blue,
// 13 fuchsia, 14 aqua, 15 white); an index outside 0..15 gives black.
QRgb PaletteColor(int32_t index);

void SetPenColor(int32_t index);
// Sets the font colour, then writes the text with its top left corner at (x, y).
void DrawColoredText(int32_t x, int32_t y, int32_t index, const std::string& text);
// Sets the pen colour (not the font colour) and writes the text at (x, y) in the
// current font colour.
void DrawControlText(int32_t x, int32_t y, int32_t index, const std::string& text);
// Paints rows 351..499 white; the pen colour becomes white.
void ClearTextBand();
// Paints rows 0..349 in the colour; the pen colour becomes that colour.
void FillPlotArea(int32_t index);
// Line between two points given as (x, height) in the current pen colour.
void DrawSegment(float x1, float y1, float x2, float y2);
// Line between two data points mapped by x -> (x - x0) sx and y -> height (y - y0) sy.
void DrawScaledSegment(float x1, float y1, float x2, float y2, float x0, float sx, float y0,
                       float sy);
// One pixel at the mapped data point, yellow (11) or green (2).
void PlotPointYellow(float x, float x0, float sx, float y, float y0, float sy);
void PlotPointGreen(float x, float x0, float sx, float y, float y0, float sy);
// Step plot of the values between min and max over the plot area, framed.
void PlotProfile(std::span<const float> values, float min, float max, int32_t index);
// The same in one quarter (1 top left, 2 top right, 3 bottom left, 4 bottom right) of the
// plot area; another quadrant draws nothing.
void PlotProfileQuadrant(std::span<const float> values, float min, float max, int32_t index,
                         int32_t quadrant);
// Channel k of n of the three seeing curves (dx lime in rows 5..115, dy aqua in
// 120..230, seeing red in 235..345), joined to channel k-1 when k > 0. The pen ends red.
void PlotSeeingCurves(float dx, float dy, float seeing, float previousDx, float previousDy,
                      float previousSeeing, float dxRange, float dyRange, float seeingRange,
                      int32_t k, int32_t n);
// Values first..last of one tuning profile in the upper frame (10,10)-(390,230), in the
// current pen colour; the frame is black, which stays the pen colour. Indexes outside
// the values are left out.
void PlotTuningCurve(std::span<const float> values, int32_t first, int32_t last, float min,
                     float max);
// The widths of the flagged tuning files (at most 15) in the lower frame (10,260)-(390,480)
// with the smallest of them named beside the frame; the font colour becomes black.
void PlotTuningWidths(std::span<const float> widths, std::span<const int32_t> used);
// The legend of a cut (direction 0 horizontal, 1 vertical; bounds counted from 0,
// written from 1); another direction writes nothing.
void PlotTuningCuts(int32_t direction, int32_t l1, int32_t l2, int32_t c1, int32_t c2);

// Extremes for scaling: min starts at 3.1E38 and max at -3.1E38; nulls are not skipped.
void ArrayMinMax(std::span<const float> values, float& min, float& max);

// The current local date and time as "dd/mm/yyyy     hh:mm:ss".
std::string DateTimeStamp();

// A copy of the picture as it is now, and a count that changes with every drawing (the
// window redraws when it moved).
QImage ControlGraphicImage();
uint64_t ControlGraphicRevision();
// The picture as the bytes of a Windows bitmap ("" if it cannot be encoded): what a task
// writes as its bitmap output.
std::string ControlGraphicBitmap();
// Saves the picture as a Windows bitmap; the file is replaced only once it was written
// whole. False when it could not be written.
bool SaveControlGraphic(const std::string& path);
// Back to the picture of the start: all white, black pen and font.
void ResetControlGraphic();
int32_t ControlPenColor();
int32_t ControlFontColor();
// The font of the picture's texts (DejaVu Sans, 11 pixels, no smoothing so that texts
// keep the palette's colours). Texts are drawn only while a QGuiApplication exists.
QFont ControlGraphicFont();

}  // namespace qnw
