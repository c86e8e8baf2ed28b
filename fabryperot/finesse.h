#pragma once
// C09: the finesse of the etalon from a calibration cube: the free spectral range (the
// lz channels of a scan) over the full width at half maximum of the calibration line,
// measured on the sum of a zone's spectra, each moved back by its pixel's phase so that
// every line falls on the same channel. Computed by the dialog itself, in the main
// thread, on the main window's file table; no statement, no task.
#include <functional>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {

struct FinesseFields {
    std::string cube, phase;
    std::string editX1, editY1, editX2, editY2;
};

// The zone, pixels counted from 1, bounds included.
struct FinesseZone {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The showing's defaults: the parabolic phase map of the working directory and the zone
// 3/8 .. 5/8 of the field.
FinesseFields FinesseDefaults(const ParameterSet& set);
// The checks of Execute in order.
DialogOutcome<FinesseZone> CheckFinesse(const FinesseFields& f, int lx, int ly);

struct FinesseResult {
    std::vector<float> profile;  // the summed, phase-aligned spectrum
    long pixels = 0;             // pixels summed
    float left = 0.0f, right = 0.0f, half = 0.0f;  // crossings (channels) and half level
    float fwhm = 0.0f, finesse = 0.0f;
    int peak = 0;                // first channel of the maximum
};

// The crossings, width and finesse of a summed profile (its pixels as given).
void MeasureFinesse(FinesseResult& result);

// Sums the zone's aligned spectra and measures them, reporting the percentage done row by
// row: a channel's sum is its values' mean times the pixels summed, so that a null lowers
// no channel. Files are opened as numbers 1 and 2 of the main window's table and closed
// before it returns. False with the error box's lines, also when nothing was measured (no
// pixel of the zone has a phase, or a channel holds no value in it).
bool ComputeFinesse(const ParameterSet& set, const FinesseZone& zone, const std::string& cube,
                    const std::string& phase, const std::function<void(int percent)>& progress,
                    FinesseResult& result, DialogRefusal& error);

}  // namespace qnw
