#pragma once
// Routines the lens-array reductions share (the TIGER cube and the PYTHEAS cube): the
// lines of a 1D profile, the rotation of the output frame, and the two counts that size
// the tables read from the wavelength list and the positions file.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qnw {

// One line of a profile: its fractional index and its intensity (what ranks the lines).
struct ProfileLine {
    float position = 0.0f;
    double intensity = 0.0;  // in double: a profile of sums may reach past the float range
};

// The lines of profile[first .. last] (indices clamped to the profile): a line is a run of
// values above `level`, taken from the value before its first one (b) to the first value
// at or below the level (e). Each sample weighs max(0, value - level), so the two end
// samples never pull the line away; the line lies at b + S1/S0 and its intensity is
// S1/Sj (S1 = sum of j w_j, S0 = sum of w_j, Sj = sum of j, j counted from b). Touching
// lines are one line; a line still open at `last` is dropped. A null sample is unmeasured:
// it begins no line, and a line that holds one (its sample b included) is no line.
std::vector<ProfileLine> FindProfileLines(std::span<const float> profile, int first, int last,
                                          float level);
// The same on a profile kept in double (sums that a float may not hold): a sample is
// unmeasured when it is not finite or at or below the null threshold.
std::vector<ProfileLine> FindProfileLines(std::span<const double> profile, int first, int last,
                                          double level);

// xr = x c + y s, yr = -x s + y c: with the sine and cosine of -a it undoes a rotation by a.
void RotatePoint(float x, float y, float s, float c, float& xr, float& yr);

// The values that read one after another with "%f" (white space separating them) up to
// the first that does not read; at most `limit` of them.
std::vector<float> ScanFloatValues(std::string_view text, std::size_t limit = static_cast<std::size_t>(-1));
// The groups of four integers ("%d %d %d %d") up to the first incomplete group, flat.
std::vector<int> ScanPositionGroups(std::string_view text);

// The same counts on a file; 0 for a file that does not open.
int CountWavelengthFile(const std::string& name);
int CountPositionsFile(const std::string& name);

// The first blank-separated word of a line, as "%s" reads it; empty for a blank line.
std::string FirstWord(const std::string& line);

// The whole file, or false when it does not open or cannot be read to its end; `why`,
// when given, then holds the system's reason for a failed read ("" for a failed open).
bool ReadWholeFile(const std::string& name, std::string& text, std::string* why = nullptr);

}  // namespace qnw
