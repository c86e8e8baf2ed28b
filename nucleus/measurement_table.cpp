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
     "the sector and the radius range", "a null rough phase is left out; a bin with none is dropped from the law",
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
     "a line with a null seeing, dx or dy is left out of its channel's mix; a channel none measured keeps offsets 0 "
     "and a null seeing", N::kLeftOut},
    {"CORRECT_SEEING.kernel", "the gaussian-weighted mean of the displaced neighbours", "the pixels a channel's kernel "
     "reaches about the pixel", "a null neighbour is left out of the sum and of the weights; a pixel whose kernel "
     "holds none keeps its value; a QNS line with a null seeing, dx or dy leaves its channel as it is",
     N::kLeftOut},
    {"SUBSTRACT_OH.zone_sky", "the mean spectrum of the sky, its lowest channel and extremes", "the zone pixels, "
     "channel by channel", "a null is left out of its channel's mean; a channel no zone pixel fills is unmeasured: no "
     "level, no extreme, nothing taken off, and null in the control text", N::kLeftOut},
    {"SUBSTCONT.zone_profile", "the sum profile of the zones, its base level and extremes", "the zone pixels, channel "
     "by channel", "a null is left out and its channel's sum brought to every zone pixel; a channel no zone pixel "
     "fills is unmeasured: no base level, no extreme, no ratio, and null in the control text", N::kLeftOut},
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
