#pragma once
// The measure behind GEOMETRY's superposition: from stars measured in the file to modify
// and in the reference file, the turn, the scale and the shift that carry the first onto
// the second.
#include <optional>
#include <string>
#include <vector>

#include "nucleus/task_table.h"

namespace qnw {

constexpr int kMostReferencePoints = 100;

// The records of the coordinates file, counted from 1 like every position the user reads:
// (x1, y1) in the file to modify, (x2, y2) the same star in the reference file.
struct ReferencePoints {
    std::vector<float> x1, y1, x2, y2;
};

// Reads the coordinates file (four numbers a line, blanks or commas between them, at most
// kMostReferencePoints lines). Blank lines at the end of the file are its end; any other
// line that is not four finite numbers stops the task with its number, never silently the
// reading.
std::optional<TaskErrorLines> ReadReferencePoints(const std::string& path,
                                                  ReferencePoints& points);

struct SuperpositionResult {
    float angle = 0, angleSigma = 0;  // degrees, the sense of the statement's angle
    float scale = 1, scaleSigma = 0;
    float deltaX = 0, deltaXSigma = 0, deltaY = 0, deltaYSigma = 0;
    // Where the turn is applied, counted from 1: the first reference point, the one place
    // about which the fitted shift carries every point onto its reference.
    float xc = 0, yc = 0;
};

// The fit, its book lines appended to `book` as it goes (the points, each pair, the
// means). Each pair of points gives an angle and a scale; pairs whose points coincide in
// either file give neither and are left out. Angles are averaged on the circle, so pairs
// on both sides of 0 degrees average near 0. The error lines when fewer than two points or
// no usable pair remain; fsuper is the name they show.
std::optional<TaskErrorLines> FitSuperposition(const ReferencePoints& points,
                                               const std::string& fsuper,
                                               std::vector<std::string>& book,
                                               SuperpositionResult& result);

}  // namespace qnw
