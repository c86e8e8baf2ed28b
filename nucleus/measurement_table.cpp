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

    // ---- end of cube and image operations

    // ---- Fabry-Perot (fabryperot)

    // ---- end of Fabry-Perot

    // ---- instruments (lens arrays, photon counting)
    {"INTEGR_QNA.photons", "photon events on each pixel, counted in whole numbers, each file's count weighed by its frame ratio",
     "the kept frames of the selected files of a channel",
     "an event file holds no null: a pixel no photon reached holds 0 photons, a count and not a missing value",
     N::kPinned},
    {"INTEGR_QNA.discriminator", "mean and sigma of the photon counts of the frames", "every frame of one file",
     "every frame has a count (0 for a frame without photons): there is no null", N::kPinned},
    {"INTEGR_QNA.meanweight", "mean of the weights of the integrations", "every integration the channel file asks for",
     "a weight is a ratio of frame counts, never null; a mean weight of 0 divides by 1", N::kPinned},
    {"SPEC_HIGH_FLUX.linesums", "reference summed over the columns of a group, to rank its lines",
     "each line of a group of ls columns",
     "the usable values' mean times the group's width; a line with no usable value takes no rank, and the fractions "
     "apply to the lines measured",
     N::kLeftOut},
    {"SPEC_HIGH_FLUX.columnfactors", "reference summed over the selected lines, over the mean of the group's sums",
     "each column of a group, over the lines of the selected ranks",
     "the usable values' mean times the lines selected; a column with none gets no factor, takes no part in the "
     "group's mean and is written uncorrected",
     N::kLeftOut},
    {"TIGER_POS.runs", "runs of pixels at or above the threshold along each row", "each row of the continuum image",
     "a null pixel neither opens nor closes a run: the scan goes on as if it were not there", N::kPinned},
    {"TIGER_POS.referenceprofile", "row sums of the spectra of the commonest height, and the row of their maximum",
     "columns xmin..xmax of each row of those spectra",
     "a row's sum is the mean of its usable values times the pixels it spans; a row with none takes no part in the "
     "maximum",
     N::kLeftOut},
    {"TIGER_POS.ownprofile", "row sums of a spectrum of another height, and the row of their maximum",
     "columns xmin..xmax of each row of that spectrum",
     "a row's sum is the mean of its usable values times the pixels it spans; a row with none takes no part in the "
     "maximum (a spectrum with none keeps its first row)",
     N::kLeftOut},
    {"TIGER_POS.heights", "number of spectra of each height, and the commonest height", "the spectra remaining",
     "no data value enters: each spectrum counts once by its rows", N::kPinned},
    {"TIGER_CUBE.calibprofile", "lamp excess over the threshold summed down each column, and the lines of that profile",
     "the 2 height + 1 rows of each column of a spectrum's extended box",
     "the usable rows' mean times every row; a column with none is unmeasured, and a line that holds it is no line",
     N::kLeftOut},
    {"TIGER_CUBE.spacing", "mean and sigma of the spacing of each pair of neighbouring lines", "the spectra",
     "a spectrum with fewer lines found than wavelengths, or rejected by an earlier pair, takes no part",
     N::kPinned},
    {"TIGER_CUBE.dispersion", "polynomial fit of the line positions against the wavelengths", "the lines of a spectrum",
     "a spectrum whose lines were not all measured, or whose fit is not finite, gets no fit and gives no output",
     N::kPinned},
    {"TIGER_CUBE.extraction", "mean of each column over a spectrum's rows (observation: its box; lamp: its band)",
     "the rows of each column a spectrum's resampling reads",
     "the mean of the usable rows; a column with none is null, and a channel resampled from it is null",
     N::kLeftOut},
    {"TIGER_CUBE.combination", "weighted mean of the resampled spectra of the three nearest lenses",
     "each channel of an output pixel",
     "a lens's null channel takes no part in that channel's sum nor its weight; a channel no lens covers is null",
     N::kLeftOut},
    {"TIGER_CUBE.measuredcount", "the output spectra the book counts as measured", "the pixels of each cube",
     "a spectrum of nulls is not counted", N::kLeftOut},
    {"PYTHEAS_CUBE.spot", "mean height of the lenses' boxes", "the lenses of the coefficient file on the detector",
     "no data value enters: a lens off the detector or marked unusable takes no part", N::kPinned},
    {"PYTHEAS_CUBE.calibblock", "calibration cube summed over a lens's rows at the column of each line",
     "the rows Y1..Y2 of a lens, channel by channel",
     "the usable rows' mean times every row; a channel with none is unmeasured", N::kLeftOut},
    {"PYTHEAS_CUBE.scanchannel", "mid level of a line's scan profile and the barycentre of its strongest run",
     "the channels of the profile",
     "an unmeasured channel takes no part in the extremes, and a run that holds one is no line", N::kLeftOut},
    {"PYTHEAS_CUBE.referenceline", "mean measured channel of each line", "the valid lenses",
     "a lens whose line was not measured counts as -1, as the choice of the reference line is defined",
     N::kPinned},
    {"PYTHEAS_CUBE.linechannels", "clipped mean and sigma of each line's channel", "the valid lenses",
     "a lens whose line was not measured takes no part", N::kLeftOut},
    {"PYTHEAS_CUBE.order", "mean cyclic deviation of the measured line shifts from each order's", "the lines after the first",
     "every line has its clipped mean channel: no null enters", N::kPinned},
    {"PYTHEAS_CUBE.lensblock", "observation weighed by 10 - 2 |y - yc| over a lens's rows",
     "the rows of each column and channel of a lens's box",
     "the weighted mean of the usable rows; a place with none is null and gives no sample", N::kLeftOut},
    {"PYTHEAS_CUBE.resampling", "weighted mean of the bilinear samples of the three nearest lenses",
     "each output channel",
     "a sample that needs a null value is absent from the sum and the weight; a channel without a sample is null",
     N::kLeftOut},
    {"PYTHEAS_CUBE.measuredcount", "the output spectra the book counts as measured", "the pixels of the cube",
     "a spectrum of nulls (an abandoned pixel, or one no sample reached) is not counted", N::kLeftOut},
    // ---- end of instruments

    // ---- tools
    {"COPYPAR.none", "nothing: the header parameters and comments are copied", "", "", N::kNone},
    // ---- end of tools
};

}  // namespace

std::span<const Measurement> MeasurementTable() { return kMeasurements; }

std::string_view MeasurementKeyword(const Measurement& m) {
    const std::string_view id = m.id;
    return id.substr(0, id.find('.'));
}

}  // namespace qnw
