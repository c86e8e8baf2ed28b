#include "nucleus/measurement_table.h"

#include <array>

namespace qnw {
namespace {

using N = Measurement::Nulls;

// Grouped by the folder that holds each body. Keep one group's rows together.
constexpr Measurement kMeasurements[] = {
    // ---- nucleus and data services
    {"DUMMY.none", "nothing", "", "", N::kNone},

    // ---- cube and image operations (cubeops)
    {"SUM3D2D.sum", "the values of the kept channels of a spectrum, summed in double",
     "the channels first..last of each pixel",
     "a null channel adds nothing; a pixel whose kept channels are all null sums to 0.0, the "
     "value the function gives an empty sum",
     N::kPinned},
    {"EXTRACT3D2D.none", "nothing: one channel copied", "", "", N::kNone},
    {"INSERT2D3D.none", "nothing: an image copied into one channel", "", "", N::kNone},
    {"MINMAX.extremes", "the smallest and largest usable value and where each lies, and the count of nulls",
     "every value of the image or cube outside the mask",
     "a null is counted as null and takes no part in either extreme; with no usable value the "
     "extremes stay at 3.1E+38 and -3.1E+38",
     N::kLeftOut},
    {"ARITHM.none", "nothing: value by value", "", "", N::kNone},
    {"ARITHM2.none", "nothing: value by value", "", "", N::kNone},
    {"ARITHM3.none", "nothing: value by value", "", "", N::kNone},
    {"SMOOTHZ.mean", "the weighted mean of the channels under the kernel",
     "the kernel's channels about each channel, read cyclically",
     "a null channel adds neither value nor weight; a channel whose taps are all null keeps its own value",
     N::kLeftOut},
    {"SMOOTHXY.mean", "the weighted mean of the pixels under the kernel",
     "the kernel's pixels about each pixel, the edge repeated outward",
     "a null pixel adds neither value nor weight; a pixel whose taps are all null keeps its own value",
     N::kLeftOut},
    {"CONVOLZ.transform", "the spectrum convolved with the profile through its transform",
     "every channel of a spectrum, and of its reference profile",
     "a null anywhere in a spectrum or its profile reaches every channel of a circular "
     "operation: that spectrum is written null and counted in the book",
     N::kPinned},
    {"DECONVOLZ.transform", "the spectrum deconvolved by the profile through its transform",
     "every channel of a spectrum, and of its reference profile",
     "a null anywhere in a spectrum or its profile reaches every channel of a circular "
     "operation: that spectrum is written null and counted in the book",
     N::kPinned},
    {"CONVOLXY.none", "nothing: the run is refused before any output", "", "", N::kNone},
    {"DECONVOLXY.none", "nothing: the run is refused before any output", "", "", N::kNone},
    {"2D_ENHANCE.psf", "the reference star less the background, normalised to a flux of 1, and the image's transform",
     "the pixels of the box, and every pixel of the image",
     "a null pixel stands at the background level: it adds nothing above the background to the "
     "star or to the transform, and stays null in the output",
     N::kPinned},
    {"SUB_ENTITY.group", "the mean of each group of values binned together",
     "the step x step (x step) values of a group",
     "a null takes no part in the mean; a group of nulls only is null",
     N::kLeftOut},
    {"GEOMETRY.interpolation", "the bilinear value between the four pixels about a source point, "
                               "and the linear value between two channels of a shifted spectrum",
     "the two or four neighbours of each source point",
     "a null neighbour under a weight leaves the value unmeasured: it is written null, never 0",
     N::kLeftOut},
    {"SIGMA.meansigma", "the mean and standard deviation of a spectrum's values or derivatives",
     "every channel of a spectrum",
     "a null channel, and a derivative made from one, takes no part; a spectrum with fewer than "
     "two usable values is left as read",
     N::kLeftOut},
    {"SUBSTR_CONT.level", "the continuum level from the sorted spectrum (mean of the three "
                          "lowest or highest, the extreme, the mean, or the value at a rank)",
     "every channel of a spectrum",
     "nulls sort as the lowest values; a level that takes no value that counts is 0, and a null "
     "channel stays null",
     N::kPinned},
    {"CORRECT.interpolation", "the linear value between the two neighbours of a corrected line, "
                              "column or channel",
     "the line, column or channel on either side of each zone",
     "a null neighbour under a weight leaves the corrected value unmeasured: it is written null, never 0",
     N::kLeftOut},
    {"MOSAIC.overlap", "the weighted mean of the mosaic's and the added file's value where they overlap",
     "the two values at each place of the added file",
     "where one of the two is null the other comes in alone with its own weight (A or B); an "
     "added value equal to C is transparent; both null give null",
     N::kPinned},
    {"USER_CUBE.interpolation", "the linear value between the two channels about each new wavelength",
     "the two channels about each new channel's position in the interfringe",
     "a null channel under a weight leaves the new channel unmeasured: it is written null, never 0",
     N::kLeftOut},
    {"FILL_DUMMY.none", "nothing: a file filled with one value", "", "", N::kNone},
    {"PECULIAR_CORR.mix", "the weighted mix of a channel and its neighbour",
     "the two channels each repaired channel is mixed from",
     "a null among the two leaves the repaired channel unmeasured: it is written null, never 0",
     N::kLeftOut},

    // ---- end of cube and image operations

    // ---- Fabry-Perot (fabryperot)

    // ---- end of Fabry-Perot

    // ---- instruments (lens arrays, photon counting)

    // ---- end of instruments

    // ---- tools

    // ---- end of tools
};

}  // namespace

std::span<const Measurement> MeasurementTable() { return kMeasurements; }

std::string_view MeasurementKeyword(const Measurement& m) {
    const std::string_view id = m.id;
    return id.substr(0, id.find('.'));
}

}  // namespace qnw
