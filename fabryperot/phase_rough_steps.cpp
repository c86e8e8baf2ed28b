// Steps 2, 3 and 3b of PHASE: the rough phase of every pixel with the channel sums, the
// ring centre and ratio, and the radius range of the phase law.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "common/cyclic_analysis.h"
#include "common/parameter_set.h"
#include "common/usable_value.h"
#include "fabryperot/phase_steps.h"
#include "fabryperot/ring_centre.h"
#include "nucleus/statement_parser.h"

namespace qnw {
namespace {

constexpr const char* kCoherenceHint = "Correct approximated values or enforce user values";

// The line position of a spectrum, null when no line was found.
float LinePosition(const PhaseSettings& s, std::span<const float> spectrum, std::span<float> work) {
    float position = 0.0f, height = 0.0f, continuum = 0.0f, halfLevel = 0.0f;
    int32_t extreme = 0;
    const int found =
        AnalyseCyclicPeak(s.algorithm, s.pcMono, s.chgChnls, spectrum.data(), work.data(),
                          static_cast<int>(spectrum.size()), 1, position, height, extreme,
                          continuum, halfLevel);
    return found == 0 ? position : kNullValue;
}

// Adds a spectrum channel by channel to the sum, nulls left out and the values counted.
// In double: the band's sum of spectra near the float range must not overflow.
void AddSpectrum(std::span<double> sum, std::span<int> counts, std::span<const float> spectrum) {
    for (std::size_t k = 0; k < sum.size(); ++k)
        if (IsUsableValue(spectrum[k])) sum[k] += spectrum[k], ++counts[k];
}

// The band's profile for the line finder. A channel that lacked values in some of the
// band's pixels is brought to the whole band (the mean of its values times the pixels), so
// that it compares with the other channels; null when none held one. Where a sum lies
// beyond the float range, every channel is taken as its mean over the band instead: the
// line's position does not follow the profile's scale.
void BandProfile(std::span<const double> sum, std::span<const int> counts, std::size_t pixels,
                 std::span<float> profile) {
    std::vector<double> whole(sum.size(), 0.0);
    double largest = 0.0;
    for (std::size_t k = 0; k < sum.size(); ++k) {
        if (counts[k] == 0) continue;
        whole[k] = static_cast<std::size_t>(counts[k]) == pixels ? sum[k] : sum[k] / counts[k] * double(pixels);
        largest = std::max(largest, std::fabs(whole[k]));
    }
    const double scale = largest > FLT_MAX ? 1.0 / double(pixels) : 1.0;
    for (std::size_t k = 0; k < sum.size(); ++k)
        profile[k] = counts[k] == 0 ? kNullValue : ResultValue(whole[k] * scale);
}

// The pixel positions of the band of eleven rows (columns) about an approximate centre
// coordinate c: from trunc(c - 6) up to, not including, c + 5, brought into 0 .. size-1.
std::vector<int> Band(float c, int size) {
    std::vector<int> band;
    const double centre = c;
    for (double p = std::trunc(centre - 6.0); p < centre + 5.0 && band.size() < 12; p += 1.0)
        band.push_back(p < 0.0 ? 0 : p > size - 1 ? size - 1 : static_cast<int>(p));
    return band;
}

void StoreCentre(PhaseState& st) {
    ParameterSet stored;
    ModifyCurrentParameters([&](ParameterSet& set) {
        set.xc = st.x + 1.0f;
        set.yc = st.y + 1.0f;
        set.ellipt = st.e;
        stored = set;
    });
    if (SaveParameterFile(stored, 1) != 0 || SaveParameterFile(stored, 2) != 0)
        st.body.Book("The parameter file could not be written: the computed center is kept for this session only");
}

}  // namespace

bool PhaseState::RowStart(int row, float start, float span) {
    if (row > 0) body.Run().SetProgress(start + span * static_cast<float>(row) / static_cast<float>(ly()));
    return body.ShouldStop();
}

int PhaseState::MaskFailure() {
    if (!body.Mask().Failed()) return 0;
    const MaskErrorLines& e = body.Mask().Error();
    return body.Fail(e.message, e.file, e.hint);
}

int RoughPhaseStep(PhaseState& st) {
    TaskBodyRuntime& body = st.body;
    const int lx = st.lx(), lz = st.lz();
    std::vector<float> spectrum(static_cast<std::size_t>(lz)), work(spectrum.size());
    std::vector<float> phases(static_cast<std::size_t>(lx)), sums(phases.size());
    long seen = 0, measured = 0;
    for (int y = 0; y < st.ly(); ++y) {
        if (st.RowStart(y, 0.0f, 0.5f)) return 1;
        for (int x = 0; x < lx; ++x) {
            if (body.ReadNextSpectrum(kPhaseCubeFile, spectrum, st.s.fin, kReadCubeMessage)) return 1;
            // The channel sum over the channels that hold a value, brought to every channel
            // so that it compares with the other pixels' sums; null when none holds one.
            double sum = 0.0, usable = 0.0;
            for (const float v : spectrum)
                if (IsUsableValue(v)) sum += v, usable += 1.0;
            // A sum beyond the float range is handed to the writer as it is, which writes
            // it null and counts it.
            const float pixelSum =
                usable > 0.0 ? RoundedResult(usable == lz ? sum : sum / usable * static_cast<double>(lz)) : kNullValue;
            sums[static_cast<std::size_t>(x)] = pixelSum;
            // The mask only decides what the counts take: every pixel is measured. It
            // judges the pixel by its channel sum, the value this step gives it.
            const float phase = LinePosition(st.s, spectrum, work);
            phases[static_cast<std::size_t>(x)] = phase;
            if (body.Masked(pixelSum, x, y, -1) == 0) {
                ++seen;
                if (!IsNull(phase)) ++measured;
            }
        }
        if (st.MaskFailure() ||
            body.WriteRow(kRoughFile, y, phases, st.s.phBru, "Error writing the PHAS_BRU output data file") ||
            body.WriteRow(kSumFile, y, sums, st.s.calSum, "Error writing the CAL_SUM output data file"))
            return 1;
    }
    const double percent = seen == 0 ? 0.0 : 100.0 * static_cast<double>(measured) / static_cast<double>(seen);
    body.Book(Format("Measured %ld / %ld not masked or NULL pixels (%5.1f %%)", measured, seen, percent));
    return 0;
}

int RingCentreStep(PhaseState& st) {
    TaskBodyRuntime& body = st.body;
    const PhaseSettings& s = st.s;
    const float x0 = s.xc - 1.0f, y0 = s.yc - 1.0f;
    if (s.center == kCenterEnforced) {
        st.x = x0, st.y = y0, st.e = s.ellipt;
    } else {
        ModifyCurrentParameters([&](ParameterSet& set) {
            set.xc = s.xc;
            set.yc = s.yc;
        });
        // The profiles of minus the line position: along x through a band of rows about
        // the approximate centre, along y through a band of columns.
        const int lx = st.lx(), ly = st.ly(), lz = st.lz();
        std::vector<float> spectrum(static_cast<std::size_t>(lz)), bandProfile(spectrum.size()), work(spectrum.size());
        std::vector<double> sum(spectrum.size());
        std::vector<int> counts(spectrum.size());
        auto profile = [&](int length, const std::vector<int>& band, bool alongX,
                           std::vector<float>& out) {
            out.assign(static_cast<std::size_t>(length), 0.0f);
            for (int p = 0; p < length; ++p) {
                std::fill(sum.begin(), sum.end(), 0.0);
                std::fill(counts.begin(), counts.end(), 0);
                for (const int q : band) {
                    if (body.ReadSpectrum(kPhaseCubeFile, alongX ? p : q, alongX ? q : p, spectrum,
                                          s.fin, kReadCubeMessage))
                        return 1;
                    AddSpectrum(sum, counts, spectrum);
                }
                BandProfile(sum, counts, band.size(), bandProfile);
                out[static_cast<std::size_t>(p)] = ProfileValue(LinePosition(s, bandProfile, work));
            }
            return 0;
        };
        std::vector<float> columns, rows;
        if (profile(lx, Band(y0, ly), true, columns) || profile(ly, Band(x0, lx), false, rows))
            return 1;
        const RingCentre found = FindRingCentre(columns, rows, x0, y0, s.ellipt, s.center, lz);
        for (std::size_t pass = 0; pass < found.passes.size(); ++pass) {
            const RingEdges& g = found.passes[pass];
            body.Book(Format("Detail centers pass #%d ix1,ix2,iy1,iy2= %d %d %d %d",
                             static_cast<int>(pass) + 1, g.left + 1, g.right + 1, g.upper + 1,
                             g.lower + 1));
        }
        st.x = found.x, st.y = found.y, st.e = found.e;
        switch (found.outcome) {
            case CentreOutcome::kNoReference:
                return body.Fail("No measurable line at the approximated center of the rings",
                                 Format("X=%8.1f  Y=%8.1f", s.xc, s.yc), kCoherenceHint);
            case CentreOutcome::kEdgeMissing: {
                const RingEdges& g = found.passes.back();
                return body.Fail("Center of rings not found: a ring edge is outside the image",
                                 Format("ix1,ix2,iy1,iy2= %d %d %d %d", g.left + 1, g.right + 1,
                                        g.upper + 1, g.lower + 1),
                                 kCoherenceHint);
            }
            case CentreOutcome::kTooFar:
                return body.Fail(Format("Coherence of ring center wrong. Computed X=%8.1f  Y=%8.1f",
                                        st.x + 1.0f, st.y + 1.0f),
                                 "It is more than 20 pixels from approximated values given as hypothesis",
                                 kCoherenceHint);
            case CentreOutcome::kRatioWrong:
                return body.Fail(
                    Format("Coherence of ellipticity (Y/X pixel ratio) wrong. Computed %8.4f", st.e),
                    "It is too far from the approximated value given as hypothesis", kCoherenceHint);
            case CentreOutcome::kMeasured:
                StoreCentre(st);
                body.Book(Format("\nComputed center of rings   X=%8.1f   Y=%8.1f", st.x + 1.0f,
                                 st.y + 1.0f));
                body.Book(Format("\nComputed ellipticity (Y/X pixel ratio)=%8.5f", st.e));
                break;
            case CentreOutcome::kNotMeasured:
                break;
        }
        if (found.outcome == CentreOutcome::kMeasured && s.center == kCenterChecked) {
            body.Book("Center coherence was checked and found to be correct (less than 20 pixels deviation)");
            body.Book("Ellipticity (Y/X pixel ratio) was checked and found to be correct (less than 10% deviation)");
            return 0;
        }
    }
    body.Book("Center coherence was NOT COMPUTED (as user required): parameters values were used");
    body.Book("Ellipticity (Y/X pixel ratio) was NOT COMPUTED (as user required): parameters values were used");
    body.Book(Format("Center of rings ENFORCED   X=%8.1f   Y=%8.1f", st.x + 1.0f, st.y + 1.0f));
    body.Book(Format("Ellipticity ENFORCED (Y/X pixel ratio)=%8.5f", st.e));
    return 0;
}

int RadiusRangeStep(PhaseState& st) {
    const PhaseSettings& s = st.s;
    float rmin = 3.1e30f, rmax = 0.0f;
    for (int y = 0; y < st.ly(); ++y) {
        if (st.RowStart(y, 0.5f, 0.005f)) return 1;
        for (int x = 0; x < st.lx(); ++x) {
            const float dx = st.x - static_cast<float>(x), dy = st.y - static_cast<float>(y);
            const float r = std::sqrt(dx * dx + dy * dy);
            if (r < s.minRadius || r > s.maxRadius) continue;
            rmin = std::min(rmin, r);
            rmax = std::max(rmax, r);
        }
    }
    if (rmin > rmax)
        return st.body.Fail("No pixel between the minimum and maximum radius",
                            Format("Radius between %8.2f and %8.2f pixels", s.minRadius, s.maxRadius),
                            "Correct the radius range or the center of the rings");
    st.rmin = std::max(rmin, s.minRadius);
    st.rmax = std::min(rmax, s.maxRadius);
    st.bins = static_cast<int>(st.rmax - st.rmin + 2.0f);
    return 0;
}

}  // namespace qnw
