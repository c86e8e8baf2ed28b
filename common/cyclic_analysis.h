#pragma once
// Measures of a line in a cyclic spectrum: n channels covering exactly one free spectral
// range, so that channel n-1 is followed again by channel 0 and a line may straddle the
// seam. Sign 1 is an emission line (a peak), -1 an absorption line (a dip). Positions
// are fractional channels counted from 0; -3.1E38 (kNullValue) marks an undefined
// result and -999 a position or width not found. No routine shows a message.
#include <cstdint>

namespace qnw {

constexpr float kNotFound = -999.0f;

// Background level from the extreme values: `work` (n floats) receives the usable values
// (IsUsableValue: blank and non-finite channels take no part), the ones the level is made
// of first, sorted ascending (direction 1) or descending (-1). With m usable values, mode
// 1: mean of the first round(m x fraction) values (at least 1, at most m); mode 2: mean of
// the first three (of all when m < 3); mode 3: the first. kNullValue when no channel is
// usable. Any other mode, direction or an n below 1 leaves `level` as it was.
void SortedExtremeLevel(int mode, const float* values, float* work, int n, int direction,
                        float fraction, float& level);

// Copies the spectrum into `out` (n floats) with each channel that is not usable replaced
// by the straight line between the nearest usable channels on either side, round the
// cycle; the number of usable channels. With none, `out` is all kNullValue.
int FillUnusableChannels(const float* spectrum, float* out, int n);

// Analyses the line of `sign` in `spectrum` (n channels). Blank and non-finite channels
// are bridged as FillUnusableChannels does: they add no value of their own, and a
// spectrum without a usable channel is undefined (1). Mode 1 finds the continuum
// where the spectrum turns back `count` times in a row on both sides of the line; mode 2
// takes the value `percent` % down the channels sorted from the line's extreme (`work`:
// n floats). Results: 0 analysed (position in [0, n), height = mean excess); 1 flat or
// undefined spectrum, or arguments out of range (n < 1, mode not 1/2, sign not +-1);
// 2 two separate extremes; 3 barycentre not found. On a non-zero result position and
// height are kNullValue; the extreme channel is written from result 2 on, continuum and
// half level on result 3 too.
int AnalyseCyclicPeak(int mode, int percent, int count, const float* spectrum, float* work, int n,
                      int sign, float& position, float& height, int32_t& extremeChannel,
                      float& continuum, float& halfLevel);

// Brings a position into [0, n). Nulls, infinities, NaN and an n below 1 are left as
// they are.
void WrapCyclicPosition(float& position, int n);

// Every interpolation between two values goes through one guard: a value that is not
// usable under a weight above kNegligibleFraction gives kNullValue, so a blank never leaks
// into its neighbours as a huge negative number; a smaller weight counts as zero, so a
// position that falls on a channel (to rounding) reads that channel alone. The mix is
// formed in double and rounded once.
constexpr double kNegligibleFraction = 1e-6;

// A fraction of the way from one sample to the next as every interpolation weighs it:
// within kNegligibleFraction of a sample it is that sample (0, or 1 for the next one), so
// the sample that weighs nothing is never read. Not a number stays as it is.
constexpr double NegligibleFractionsAsWhole(double fraction) {
    if (fraction <= kNegligibleFraction) return 0.0;
    if (fraction >= 1.0 - kNegligibleFraction) return 1.0;
    return fraction;
}

// (1 - weight) v0 + weight v1 under that guard (weight in [0, 1]; one that is not a
// number reads v0).
float GuardedLinearValue(float v0, float v1, double weight);

// The value of the spectrum at a fractional channel, read cyclically: linear between
// channel floor(position) and the next one, both brought into 0..n-1 (however far the
// position lies), under the guard above; at a whole channel, and anywhere in a cycle of
// one channel, only that channel is read. kNullValue too for n below 1 or a position that
// is not finite.
float CyclicLinearValue(const float* spectrum, int n, double position);

// A whole spectrum moved along the cycle: out[k] = CyclicLinearValue(in, n, k + shift)
// for k = 0..n-1 (`out` must not be `in`). The base and weight are found once, so a far
// shift costs no more than a near one; a shift that is not finite gives a null spectrum.
void CyclicShiftSpectrum(const float* in, float* out, int n, double shift);

// Barycentre of the excess over `level` of channels from .. to (wrapping once when to <
// from; channels past n-1 keep their unwrapped number in the sums). 0 with position
// (reduced below n) and mean excess sum(k d) / sum(k); 1 with both 0 when a sum vanishes.
// Channels that are not usable take no part in either sum. The sums are in double, so a
// spectrum scaled by any factor that keeps it a float has the same position and its mean
// excess scaled by that factor (kNullValue only when that excess is beyond the float range).
int CyclicBarycentre(const float* spectrum, int n, int from, int to, float level, float& position,
                     float& meanExcess);

// Where the spectrum crosses `level` on both sides of the peak at `peakChannel`, by
// linear interpolation, and the width between (plus n when negative); blank channels are
// bridged as in AnalyseCyclicPeak. 0 found; 1 with all three outputs -999 when the peak
// position is the not-found marker (or not a finite value), the peak channel is outside
// 0..n-1, a side never crosses or no channel is usable.
int HalfLevelWidth(const float* spectrum, int n, int peakChannel, float peakPosition, float level,
                   int sign, float& left, float& right, float& width);

// The flux of the line around `startChannel` beyond `level`: the excess of the run of
// channels on each side up to the first channel back at the level, every channel counted
// once, channels that are not usable skipped. kNullValue when no channel was added. Summed
// in double: a flux beyond the float range is an infinity (written null and counted).
void SumBeyondLevel(const float* spectrum, int n, int sign, int startChannel, float level,
                    float& sum);

}  // namespace qnw
