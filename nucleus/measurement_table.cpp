/*
 * Holds a constant table that states, row by row, what is measured under a keyword and how a null
 * changes the result; no measuring is done here, so editing a row alters the statement and not any
 * computation in this file. The rows are compile-time data that nothing changes at run time.
 * MeasurementTable hands out the whole table as a view, and MeasurementKeyword cuts a row's id at
 * its dot, so a caller walks the rows and groups or matches them by keyword. The two functions
 * share no other state and can be called in any order.
 */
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
     "a null channel adds neither value nor weight; a channel whose taps are all null keeps its own value; a user "
     "matrix's null weight weighs nothing",
     N::kLeftOut},
    {"SMOOTHXY.mean", "the weighted mean of the pixels under the kernel",
     "the kernel's pixels about each pixel, the edge repeated outward",
     "a null pixel adds neither value nor weight; a pixel whose taps are all null keeps its own value; a user "
     "matrix's null weight weighs nothing",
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
     "the reference is measured at every pixel of its box or not at all: a box holding a null is no PSF and the run "
     "is refused; a null of the image is given no value: each pixel about it is the kernel's mean over the usable "
     "pixels (their excess over the background brought to the kernel's whole weight), one whose usable pixels weigh "
     "1e-6 of the kernel or less is written null and counted, and a null stays null",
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
     "two usable values is left as read; the book counts the channels whose value the output changed",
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
    {"PHASE.channel_sum", "the sum of a pixel's channels (the calibration sum image, and the value the mask judges)",
     "the channels of one pixel",
     "a null channel is left out and the sum brought to every channel (their mean times lz); a pixel with none is null",
     N::kLeftOut},
    {"PHASE.rough_phase", "the line position of a pixel's spectrum (the rough phase)", "the channels of one pixel",
     "a channel without a value is bridged by the straight line between the usable channels beside it, so that the "
     "cyclic peak analysis reads a whole spectrum; a spectrum with no usable channel has no line: null",
     N::kPinned},
    {"PHASE.ring_profiles", "the line positions of the spectra summed over a band of eleven rows (columns) about the "
     "approximate centre of the rings", "the band's pixels, channel by channel",
     "a null is left out and the channel's sum brought to the whole band; a channel with none is null and bridged as "
     "in the rough phase", N::kLeftOut},
    {"PHASE.phase_law", "the mean rough phase of each radius bin and about the centre", "the pixels of a bin, within "
     "the sector and the radius range, and those within 2 pixels of the centre", "a null rough phase is left out; a "
     "bin with none is dropped from the law; a centre with none has no centre phase: it is booked unmeasured and no "
     "whole scan moves the map, and where the scan change needs the centre phase the run is refused",
     N::kLeftOut},
    {"PHASE.neighbourhood", "the mean, deviation and median of the rough phases about a pixel",
     "the 7 x 7 pixels about it", "a null rough phase is left out; a pixel with fewer than two usable ones about it "
     "takes the phase law's value at its radius, which is what the parabolic map is without a measurement",
     N::kPinned},
    {"OLDPHASE.none", "nothing", "", "", N::kNone},
    {"TUNE_INSTR.cross_section", "the sums of the cut's lines (columns) and the width of their peak at half level",
     "the lines (columns) of the cut, then the cut's points",
     "a null pixel is left out and its column's (line's) sum brought to the whole cut; a point with no value is left "
     "out of the extremes; an exposure with none on its line is unmeasured (no width)", N::kLeftOut},
    {"TUNE_INSTR.box", "the order of the box's values and the count above the level halfway", "the pixels of the box",
     "a null is left out of the order; an exposure with fewer than three usable pixels is unmeasured (no width)",
     N::kLeftOut},
    {"SEEING.box", "the extremes, the line and column sums with their centroid, and the count above the level halfway",
     "the pixels of the channel's box",
     "a null is left out and a line with one is brought to the whole line; a box without a value, or flat once its "
     "nulls are left out, is an unmeasured channel (offsets 0, null seeing)", N::kLeftOut},
    {"MIX_SEEING.mix", "the weighted means of the offsets and seeings", "the input files' lines of one channel",
     "a line with a null seeing, dx or dy is left out of its channel's mix, and a file whose weight is null out of "
     "every mix; a channel none measured keeps offsets 0 and a null seeing", N::kLeftOut},
    {"CORRECT_SEEING.kernel", "the gaussian-weighted mean of the displaced neighbours", "the pixels a channel's kernel "
     "reaches about the pixel", "a null neighbour is left out of the sum and of the weights; a pixel whose kernel "
     "holds none keeps its value; a QNS line with a null seeing, dx or dy leaves its channel as it is",
     N::kLeftOut},
    {"SUBSTRACT_OH.zone_sky", "the mean spectrum of the sky, its lowest channel and extremes", "the zone pixels, "
     "channel by channel (with a QN1 profile, its channels in the first pass)", "a null is left out of its channel's "
     "mean; a channel no zone pixel fills, or the QN1 profile holds as null in any spelling, is unmeasured: no level, "
     "no extreme, nothing taken off, and null in the control text; a pass whose factor is null takes nothing off",
     N::kLeftOut},
    {"SUBSTCONT.zone_profile", "the sum profile of the zones, its base level and extremes", "the zone pixels, channel "
     "by channel (with a QN1 profile, its channels)", "a null is left out and its channel's sum brought to every zone "
     "pixel; a channel no zone pixel fills, or the QN1 profile holds as null in any spelling, is unmeasured: no base "
     "level, no extreme, no ratio, and null in the control text", N::kLeftOut},
    {"SUBSTCONT.neighbourhood", "the mean spectrum of the neighbourhood, its base level and the ratios to the profile",
     "the pix x pix pixels about a pixel, channel by channel", "a null is left out of its channel's mean; a channel "
     "with none gives no ratio; a pixel without enough ratios is copied uncorrected", N::kLeftOut},
    {"LAMBDA.shift", "each spectrum moved by its pixel's phase (two neighbouring channels interpolated)",
     "the two channels either side of each position", "a null under a weight above 1e-6 makes the moved channel null; "
     "a pixel whose phase is null is null throughout", N::kPinned},
    {"MONORV.line", "the continuum level, the line's position, flux above the level and width", "the channels of one "
     "pixel", "a null channel is left out of the continuum's order and the flux, and bridged by the straight line "
     "between its usable neighbours for the position and width; a pixel with no usable channel is null in all four "
     "maps", N::kLeftOut},
    {"CORRRV.shift", "each spectrum moved by its velocity's shift from the reference pixel (two neighbouring channels "
     "interpolated)", "the two channels either side of each position", "a null under a weight above 1e-6 makes the "
     "moved channel null; a pixel whose velocity is null is copied unchanged; a null reference velocity is refused",
     N::kPinned},
    {"PHOTOM_CHNL.none", "nothing", "", "", N::kNone},
    {"CORREL_OH.profile", "the phase-corrected sky profile of the zones and its lowest channel", "the zone pixels with "
     "a phase and a usable reference, channel by channel", "a null is left out of its channel's weighted mean; a "
     "channel with none is null, no lowest level and no point of any fit", N::kLeftOut},
    {"CORREL_OH.fit", "the beam means, their quantiles and the straight-line fit of measured against real flux",
     "the beam about each zone pixel, then the zone pixels of one channel", "a null is left out of the beam's mean and "
     "a point without a measured or real value out of the fit; a channel without two points keeps the identity line",
     N::kLeftOut},
    {"ROUGH_PHOTOM.zone_levels", "the weighted mean level of each channel and its ratio to the lowest one",
     "the zone pixels with a usable reference, channel by channel", "a null is left out of the sum and of the weight "
     "(values outside min..max add nothing but weigh); a channel with none keeps the identity line A = 1, B = 0 and "
     "takes no part in the lowest level", N::kLeftOut},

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
     "group's mean and is written uncorrected; a factor beyond the float range divides nothing: its column is "
     "written uncorrected and named in the book",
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
     "a spectrum with fewer lines found than wavelengths, or rejected by an earlier pair, takes no part; with no "
     "spectrum left the spread is unmeasured, booked so, and rejects none",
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
     "a lens whose line was not measured counts as -1 in its line's mean: the reference is the line of greatest "
     "mean over the valid lenses, their unmeasured entries included, the first on equal means",
     N::kPinned},
    {"PYTHEAS_CUBE.linechannels", "clipped mean and sigma of each line's channel", "the valid lenses",
     "a lens whose line was not measured takes no part; a line no lens measured has no channel, booked unmeasured",
     N::kLeftOut},
    {"PYTHEAS_CUBE.order", "mean cyclic deviation of the measured line shifts from each order's",
     "the measured lines after the first of them",
     "a line no lens measured takes no part; with fewer than two measured lines no order is found, and a run that "
     "was to use it is refused", N::kLeftOut},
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

// The span points straight at the constant array: nothing is copied, the length follows the number
// of rows by itself, and the view stays valid for the whole run. Rows come out in source order,
// and a keyword may own several, so a search by keyword has to go on past the first hit: PHASE has
// five rows in a run, three of them kLeftOut and two (rough_phase, neighbourhood) kPinned. The
// null rule therefore belongs to the row, not to the keyword. A comma dropped between two texts of
// a row joins them and puts the enum on a text field, which does not compile.
std::span<const Measurement> MeasurementTable() { return kMeasurements; }

// Works on any Measurement whose id is a terminated string, not only on rows of the table. The
// result is a view into that id and owns nothing, so it lasts as long as the id's characters; for
// table rows these are string literals, which live until the program ends. Compare the result for
// full equality: ARITHM is also the start of ARITHM2 and ARITHM3, and PHASE is the end of
// OLDPHASE, so a prefix or suffix test would mix up different keywords.
std::string_view MeasurementKeyword(const Measurement& m) {
    // Building the view measures the id up to its terminating zero, so the id must not be null. A
    // view is used rather than a std::string because the function returns a piece of it: a piece
    // of a local string would dangle once the function ends, while a piece of this view still
    // points at the row's own characters.
    const std::string_view id = m.id;
    // Only the first dot counts, and an underscore or digit does not end the keyword:
    // "PHASE.rough_phase" has its dot at position 5 and gives "PHASE", "2D_ENHANCE.psf" has it at
    // 10 and gives "2D_ENHANCE". For an id without a dot, find returns npos and substr takes all
    // that is left, so the whole id comes back and nothing is thrown. The returned view is not
    // zero-terminated at its end: its data() runs on into the dot and the measurement's name, so
    // pass it on with its length and not as a C string.
    return id.substr(0, id.find('.'));
}

}  // namespace qnw
