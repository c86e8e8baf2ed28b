#include "fabryperot/correl_oh_ops.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/control_graphic.h"
#include "common/cyclic_analysis.h"
#include "common/numerics.h"
#include "common/zone_file.h"
#include "fabryperot/photometric_file.h"
#include "fabryperot/photometry_common.h"
#include "common/weighted_sum.h"
#include "nucleus/row_band.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr int kPhaseSlot = StringSlot("ph_prb");
constexpr int kControlBmpSlot = NumberSlot("control_bmp");
constexpr int kHighSlot = NumberSlot("high");
constexpr int kBeamSlot = NumberSlot("beam");
constexpr int kPhaseCorrSlot = NumberSlot("phase_corr");

constexpr int kPhaseFile = 4;

constexpr const char* kBitmapMessage = "Error writing the control BMP file";

MaybeRefusal ReadCut(const std::string& text, const char* key, const char* illegal, const char* range,
                     float& value) {
    if (const MaybeRefusal r = ReadFloatEdit(text, illegal, value)) return r;
    return CheckKeyValue("CORREL_OH", key, value, {}, {range, "", ""});
}

// The channel graphic: the points kept by the quantiles, yellow when the real value is
// within the cuts too, and, once fitted, the fitted line.
void DrawChannelPoints(const ChannelFit& fit, std::span<const float> real,
                       std::span<const float> measured, int channel, float& sx, float& sy) {
    FillPlotArea(0);
    ClearTextBand();
    sx = fit.rmax != fit.rmin ? 500.0f / (fit.rmax - fit.rmin) : 1.0f;
    sy = fit.q98 != fit.q2 ? 350.0f / (fit.q98 - fit.q2) : 1.0f;
    for (std::size_t i = 0; i < real.size(); ++i) {
        if (measured[i] < fit.q2 || measured[i] > fit.q98) continue;
        if (fit.lowCut <= real[i] && real[i] <= fit.highCut)
            PlotPointYellow(real[i], fit.rmin, sx, measured[i], fit.q2, sy);
        else
            PlotPointGreen(real[i], fit.rmin, sx, measured[i], fit.q2, sy);
    }
    DrawControlText(10, 360, 0,
                    Format("CORREL_OH %s   channel #%d   %ld pixels", DateTimeStamp().c_str(), channel,
                           fit.points));
}

void DrawChannelFit(const ChannelFit& fit, float sx, float sy) {
    if (fit.fitted) {
        SetPenColor(13);
        const float line[2] = {fit.b, fit.a};
        float px = 0.0f, py = 0.0f;
        for (int c = 0; c < 500; ++c) {
            const float x = static_cast<float>(c) / sx + fit.rmin;
            const float y = EvalPolynomial(x, line);
            if (c > 0) DrawScaledSegment(px, py, x, y, fit.rmin, sx, fit.q2, sy);
            px = x;
            py = y;
        }
    }
    DrawControlText(10, 375, 0, "X=real flux [integrated]       Y=measured flux [per physical channel]");
    DrawControlText(10, 390, 0, "Y(measured) = a * X(real) + b");
    DrawControlText(10, 405, 0, Format("a = %f", static_cast<double>(fit.a)));
    DrawControlText(10, 420, 0, Format("b = %f", static_cast<double>(fit.b)));
}

}  // namespace

std::string CorrelOHBeamItemText(int item) {
    if (item == 0) return "1 pixel only";
    const int side = 2 * item + 1;
    return Format("%dx%d pixels", side, side);
}

CorrelOHFields CorrelOHDefaults(const std::string& workingDirectory, const CorrelOHFields& previous) {
    CorrelOHFields f;
    const std::string phase = workingDirectory + "/Phas_prb.QN2";
    std::error_code ignored;
    if (std::filesystem::exists(phase, ignored)) f.phase = phase;
    f.phaseCorr = previous.phaseCorr;
    return f;
}

std::string CorrelOHBitmapPattern(const std::string& workingDirectory) {
    return workingDirectory + "/COH_nnnn.BMP";
}

DialogOutcome<CorrelOHValues> ExecuteCorrelOH(CorrelOHFields& f) {
    CorrelOHValues v;
    if (const MaybeRefusal r = FirstRefusal(
            [&] {
                return CheckPhotometryNames({&f.input, &f.qnx, &f.zones, &f.phase}, f.useReference,
                                            f.referenceFlag, f.reference);
            },
            [&] {
                return ReadCut(f.editLimit1, "bkgd", "Illegal BACKGROUND NOISE CUT field",
                               "BACKGROUND NOISE CUT must be between 0. and 1.", v.bkgd);
            },
            [&] {
                return ReadCut(f.editLimit2, "high", "Illegal HIGH LEVEL CUT field",
                               "HIGH LEVEL CUT must be between 0. and 1.", v.high);
            }))
        return *r;
    v.fin = f.input;
    v.phPrb = f.phase;
    v.fzones = f.zones;
    v.fphotom = f.qnx;
    v.modeRef = f.referenceFlag ? 1 : 0;
    v.fref = f.referenceFlag ? f.reference : "";
    v.controlBmp = f.controlBmp;
    v.beam = 2 * f.beamItem + 1;
    v.phaseCorr = f.phaseCorr;
    return v;
}

std::string BuildCorrelOHMacro(const CorrelOHValues& v) {
    return StatementBuilder("CORREL_OH")
        .Add(" fin=%s", v.fin)
        .Add(" ph_prb=%s", v.phPrb)
        .Add(" fzones=%s", v.fzones)
        .Add(" fphotom=%s", v.fphotom)
        .Add(" mode_ref=%d", v.modeRef)
        .AddIf(v.modeRef == 1, " fref=%s", v.fref)
        .Add(v.controlBmp ? " control_bmp=1" : " control_bmp=0")
        .Add(" bkgd=%-10.4G", v.bkgd)
        .Add(" high=%-10.4G", v.high)
        .Add(" beam=%d", v.beam)
        .Add(v.phaseCorr ? " phase_corr=1" : " phase_corr=0")
        .End();
}

void WriteCorrelOHInfo(TaskBodyRuntime& body, const CorrelOHValues& v) {
    body.WriteInformation("OH photometry", {
        Format("-> input not dephased 3D file   : %s\n", v.fin.c_str()),
        Format("-> input 2D parabolic phase file  : %s\n", v.phPrb.c_str()),
        Format("-> output photometric parameters ASCII file  : %s\n", v.fphotom.c_str()),
        Format("-> input zones ASCII file  : %s\n", v.fzones.c_str()),
        v.modeRef != 0 ? Format("-> 2D reference file : %s\n", v.fref.c_str())
                       : std::string("-> 2D reference file : NONE\n"),
        Format("-> pixel beam to increase S/N  : %d x %d\n", v.beam, v.beam),
        Format("-> background noise cut  : %.3f\n", static_cast<double>(v.bkgd)),
        Format("-> high intensities cut  : %.3f\n", static_cast<double>(v.high)),
        v.phaseCorr ? "-> micro phase correction : YES" : "-> micro phase correction : NO",
    });
}

ChannelFit FitChannelResponse(std::span<const float> real, std::span<const float> measured,
                              float bkgd, float high) {
    ChannelFit fit;
    const std::size_t n = std::min(real.size(), measured.size());
    fit.points = static_cast<long>(n);
    if (n == 0) return fit;
    const auto [lo, hi] = std::minmax_element(real.begin(), real.begin() + static_cast<long>(n));
    fit.rmin = *lo;
    fit.rmax = *hi;
    // The cuts formed in double: the range of values near both ends of the float range
    // does not overflow.
    const double range = static_cast<double>(fit.rmax) - fit.rmin;
    fit.lowCut = static_cast<float>(fit.rmin + bkgd * range);
    fit.highCut = static_cast<float>(fit.rmin + high * range);
    // The two quantiles are the values a full sort would put at those places; selecting
    // them is linear where the sort is not.
    std::vector<float> order(measured.begin(), measured.begin() + static_cast<long>(n));
    const std::size_t i2 = static_cast<std::size_t>(0.02 * static_cast<double>(n));
    const std::size_t i98 = std::min(n - 1, static_cast<std::size_t>(0.98 * static_cast<double>(n)));
    std::nth_element(order.begin(), order.begin() + static_cast<long>(i98), order.end());
    fit.q98 = order[i98];
    std::nth_element(order.begin(), order.begin() + static_cast<long>(i2), order.begin() + static_cast<long>(i98));
    fit.q2 = i2 == i98 ? fit.q98 : order[i2];
    std::vector<float> xs, ys;
    for (std::size_t i = 0; i < n; ++i) {
        if (!fit.Selects(real[i], measured[i])) continue;
        xs.push_back(real[i]);
        ys.push_back(measured[i]);
    }
    fit.selected = static_cast<long>(xs.size());
    if (xs.size() < 2) return fit;
    const std::vector<float> weights(xs.size(), 1.0f);
    float coefficients[2] = {0.0f, 0.0f};
    if (FitPolynomial(xs, ys, weights, 2, coefficients) != FitStatus::kOk) return fit;
    const ChannelCorrection correction = InverseResponse(coefficients[1], coefficients[0]);
    // A response whose inverse lies beyond the float range corrects nothing: the channel
    // keeps the identity line, as one without a fit.
    if (IsNullValue(correction.a) || IsNullValue(correction.b)) return fit;
    fit.fitted = true;
    fit.b = coefficients[0];
    fit.a = coefficients[1];
    fit.A = correction.a;
    fit.B = correction.b;
    return fit;
}

namespace {

// What a run keeps between its steps. Every step returns 0 to go on, or 1 once the run's
// error lines are stored. The picture is let go before the zones, however the run ends.
struct CorrelOHRun : RunStateHead {
    CorrelOHRun(TaskRun& r, TaskBodyRuntime& b)
        : RunStateHead(r, b), width(static_cast<std::size_t>(lx)), channels(static_cast<std::size_t>(lz)) {}

    const std::size_t width, channels;
    CorrelOHValues v;
    bool weighted = false;
    int h = 0;  // the beam's half width
    ZoneSet zones;
    PhotometryZoneMap map;
    std::vector<float> phases;  // the phase map of the zone rows, null elsewhere
    WeightedSpectrumSum profileSum{0};
    std::vector<float> means;       // lz beam means per kept pixel
    std::vector<float> meanPhases;  // the phase of each kept pixel
    std::vector<float> profile;
    ControlGraphicHold picture;

    float PhaseAt(int x, int y) const { return phases[static_cast<std::size_t>(y) * width + x]; }
};

// A spectrum read as if its channels were moved by a phase shift.
class ShiftedReader {
public:
    explicit ShiftedReader(int lz) : lz_(lz), shifted_(static_cast<std::size_t>(lz)) {}
    std::span<const float> At(std::span<const float> s, double shift) {
        CyclicShiftSpectrum(s.data(), shifted_.data(), lz_, shift);
        return std::span<const float>(shifted_);
    }

private:
    int lz_;
    std::vector<float> shifted_;
};

void ReadCorrelOHRequest(CorrelOHRun& st) {
    TaskBodyRuntime& body = st.body;
    CorrelOHValues& v = st.v;
    v.fin = body.Name(kFinSlot);
    v.phPrb = body.Name(kPhaseSlot);
    v.fzones = body.Name(kPhotometryZonesSlot);
    v.fphotom = body.Name(kPhotometryQnxSlot);
    v.fref = body.Name(kPhotometryReferenceSlot);
    v.modeRef = body.IntOr(kPhotometryModeRefSlot, 0);
    v.controlBmp = body.IntOr(kControlBmpSlot, 0) == 1;
    v.bkgd = st.run.ParamValues[static_cast<std::size_t>(kPhotometryBkgdSlot)];
    v.high = st.run.ParamValues[static_cast<std::size_t>(kHighSlot)];
    v.beam = body.IntOr(kBeamSlot, 0);
    v.phaseCorr = body.IntOr(kPhaseCorrSlot, 0) == 1;
    st.weighted = v.modeRef != 0;
    st.h = (v.beam - 1) / 2;
}

// The switches and the beam before any file: the beam is a square of neighbours about each
// zone pixel, one wider than twice the image reaches nothing more, and each of its pixels
// is summed for every zone pixel. The points kept lie between the two cuts.
[[nodiscard]] int CheckCorrelOHRequest(CorrelOHRun& st) {
    TaskBodyRuntime& body = st.body;
    const CorrelOHValues& v = st.v;
    const int widestBeam = std::max(2 * kCorrelOHBeamItems - 1, 2 * std::max(st.lx, st.ly) + 1);
    if (body.RequireWithin("beam", v.beam, 0, widestBeam)) return 1;
    if (!(v.bkgd < v.high))
        return body.Fail("The background noise cut must be below the high level cut",
                         Format("bkgd=%g high=%g", double(v.bkgd), double(v.high)),
                         "Give both cuts between 0. and 1., high above bkgd");
    return 0;
}

// The cube, reference and phase map, the zones, and the phases of the zone rows, kept
// whole: the beam reads its neighbours' phases.
[[nodiscard]] int OpenInputsAndPhases(CorrelOHRun& st) {
    TaskBodyRuntime& body = st.body;
    const CorrelOHValues& v = st.v;
    if (OpenPhotometryInputs(body, v.fin, st.weighted, v.fref)) return 1;
    std::string shown, text;
    int kind = 0;
    if (OpenDataFile(st.run, kPhaseFile, v.phPrb, kind, shown, text) != 0 || kind != kDataKindImage)
        return body.Fail("Error opening the input phase file", v.phPrb, kOpenHintName);
    if (ReadPhotometryZones(body, v.fphotom, v.fzones, st.zones)) return 1;
    WriteCorrelOHInfo(body, v);
    st.map = MapPhotometryZones(st.zones, st.lx, st.ly);

    const std::size_t width = st.width;
    st.phases.assign(width * static_cast<std::size_t>(st.ly), kNullValue);
    for (int y = 0; y < st.ly; ++y) {
        if (!st.map.RowUsed(y)) continue;
        if (body.ReadRow(kPhaseFile, y, std::span<float>(st.phases).subspan(y * width, width), v.phPrb,
                         "Error reading the 2D input parabolic phase file"))
            return 1;
    }
    return 0;
}

// The mean spectrum of the beam about zone pixel (x, y), within its zone, each
// neighbour brought to the pixel's phase when asked, kept for the fits.
void KeepBeamMean(CorrelOHRun& st, const RowBand& band, ShiftedReader& reader, WeightedSpectrumSum& beamSum,
                  const Zone& z, int x, int y, float phase) {
    const int h = st.h;
    beamSum.Clear();
    for (int i = -h; i <= h; ++i) {
        for (int j = -h; j <= h; ++j) {
            const int nx = x + j, ny = y + i;
            if (!ZoneBoundsHold(z, nx, ny)) continue;
            const std::span<const float> s = band.Spectrum(ny, nx);
            if (s.empty()) continue;  // outside the image
            if (!st.v.phaseCorr) {
                beamSum.Add(s, 1.0);
                continue;
            }
            const float own = st.PhaseAt(nx, ny);
            if (IsNullValue(own)) continue;
            beamSum.Add(reader.At(s, static_cast<double>(own) - phase), 1.0);
        }
    }
    st.meanPhases.push_back(phase);
    st.means.resize(st.means.size() + st.channels);
    beamSum.Finish(std::span<float>(st.means).last(st.channels));
}

// One pass down the cube, keeping the rows the beam reaches: the profile sums take each
// zone pixel as it comes, and its beam mean is made then too. The means do not depend on
// the channel analysed, so each is made once and kept for the fits.
[[nodiscard]] int MeasureZonePixels(CorrelOHRun& st) {
    TaskBodyRuntime& body = st.body;
    const PhotometryZoneMap& map = st.map;
    const int lastRow = map.LastRow();
    RowBand band(body, kPhotometryCubeFile, kDataKindCube, st.h, st.v.fin, kReadCubeMessage);
    std::vector<float> weights(st.width, 1.0f);
    st.profileSum = WeightedSpectrumSum(st.channels);
    WeightedSpectrumSum beamSum(st.channels);
    long zonePixels = 0, weightedPixels = 0;
    const std::size_t mapped =
        static_cast<std::size_t>(std::count_if(map.zoneOf.begin(), map.zoneOf.end(), [](int z) { return z >= 0; }));
    st.means.reserve(mapped * st.channels);
    st.meanPhases.reserve(mapped);
    ShiftedReader reader(st.lz);

    for (int y = 0; y <= lastRow; ++y) {
        if (body.ShouldStop()) return 1;
        if (!map.RowUsed(y)) continue;
        if (band.MoveTo(y)) return 1;
        if (st.weighted && body.ReadRow(kPhotometryReferenceFile, y, weights, st.v.fref,
                                        "Error reading the 2D input reference file"))
            return 1;
        for (int x = 0; x < st.lx; ++x) {
            const int zone = map.Zone(x, y);
            if (zone < 0) continue;
            ++zonePixels;
            const float phase = st.PhaseAt(x, y);
            if (IsNullValue(phase)) continue;  // no wavelength known for this pixel
            const float weight = weights[static_cast<std::size_t>(x)];
            if (!IsNullValue(weight)) {
                ++weightedPixels;
                st.profileSum.Add(reader.At(band.Spectrum(y, x), phase), st.weighted ? weight : 1.0);
            }
            if (st.h < 0) continue;  // an empty beam measures nothing
            KeepBeamMean(st, band, reader, beamSum, st.zones.Zones()[static_cast<std::size_t>(zone)], x, y, phase);
        }
    }
    body.Book(Format("nb pix in the %d zones : %ld %ld", st.zones.Count(), weightedPixels, zonePixels));
    if (weightedPixels == 0)
        return body.Fail("No pixel of the zones could be used for the sky profile", st.v.fzones,
                         "Do the zones hold pixels with a phase and a reference value ?");
    return 0;
}

// The sky profile from its lowest value, drawn (and kept as COH_0000.BMP when asked) and
// booked.
[[nodiscard]] int DrawSkyProfile(CorrelOHRun& st) {
    TaskBodyRuntime& body = st.body;
    std::vector<float>& profile = st.profile;
    profile.assign(st.channels, 0.0f);
    // A channel that no zone pixel holds a value for stays null: it is no point of the sky
    // profile, so no fit takes one from it, and it is drawn at the foot of the curve.
    st.profileSum.Finish(profile);
    // A profile of no value has no lowest point: it stays null throughout.
    const std::optional<ExtremePositions> extremes = MinMaxWithPos(profile);
    const float lowest = extremes ? profile[static_cast<std::size_t>(extremes->min)] : 0.0f;
    std::vector<float> drawn(st.channels, 0.0f);
    for (std::size_t k = 0; k < st.channels; ++k) {
        if (IsNullValue(profile[k])) continue;
        profile[k] = ResultValue(static_cast<double>(profile[k]) - lowest);
        drawn[k] = IsUsableValue(profile[k]) ? profile[k] : 0.0f;
    }

    // From the first drawing to the last bitmap the picture is this task's alone.
    st.picture = HoldControlGraphic([&body] { return body.ShouldStop(); });
    if (!st.picture.Owns()) return 1;
    FillPlotArea(0);
    ClearTextBand();
    float pmin = 0.0f, pmax = 0.0f;
    ArrayMinMax(drawn, pmin, pmax);
    PlotProfile(drawn, pmin, pmax, 11);
    const std::string stamp = DateTimeStamp();
    DrawControlText(10, 360, 0, Format("CORREL_OH     %s    %d zones", stamp.c_str(), st.zones.Count()));
    DrawControlText(10, 375, 0, "Integrated dephased profile");
    if (st.v.controlBmp) {
        body.Book("Saving global curve into COH_0000.BMP");
        if (body.WriteOutputFile(CorrelationBitmapName(st.run.Parameters.workingDirectory, 0), ControlGraphicBitmap(),
                                 kBitmapMessage))
            return 1;
    } else {
        st.picture.Release();
    }
    // A channel no zone pixel gave a level to has none to show.
    for (int k = 0; k < st.lz; ++k) {
        const float level = profile[static_cast<std::size_t>(k)];
        body.Book(IsNullValue(level) ? Format("k,tabz_ref= %d no value", k)
                                     : Format("k,tabz_ref= %d %f", k, static_cast<double>(level)));
    }
    return 0;
}

// Channel k's response a * real + b over the kept pixels, drawn to COH_k.BMP when asked.
[[nodiscard]] int FitChannel(CorrelOHRun& st, int k, std::vector<float>& real, std::vector<float>& measured,
                             float& a, float& b, long long& fitted) {
    TaskBodyRuntime& body = st.body;
    const CorrelOHValues& v = st.v;
    body.Book(Format("Analyzing channel #%d", k + 1));
    real.clear();
    measured.clear();
    for (std::size_t p = 0; p < st.meanPhases.size(); ++p) {
        const float m = st.means[p * st.channels + static_cast<std::size_t>(k)];
        if (IsNullValue(m)) continue;
        // A point whose place in the sky profile falls on a channel without a value has no
        // real value: it takes no part in the fit.
        const float r = CyclicLinearValue(st.profile.data(), st.lz, static_cast<double>(k) - st.meanPhases[p]);
        if (IsNullValue(r)) continue;
        real.push_back(r);
        measured.push_back(m);
    }
    const ChannelFit fit = FitChannelResponse(real, measured, v.bkgd, v.high);
    float sx = 1.0f, sy = 1.0f;
    if (v.controlBmp) {
        body.Book(Format("Drawing channel #%d  file COH_%4.4d.BMP", k + 1, k + 1));
        DrawChannelPoints(fit, real, measured, k + 1, sx, sy);
    }
    if (fit.fitted) {
        ++fitted;
        body.Book(Format("a = %f    b= %f", static_cast<double>(fit.a), static_cast<double>(fit.b)));
    } else if (fit.points == 0) {
        body.Unmeasured(Format("Channel #%d has no measured point: A=1 B=0", k + 1));
    } else {
        body.Unmeasured(Format("Channel #%d : no fit through its %ld selected points: A=1 B=0", k + 1, fit.selected));
    }
    a = fit.A;
    b = fit.B;
    if (v.controlBmp) {
        DrawChannelFit(fit, sx, sy);
        if (body.WriteOutputFile(CorrelationBitmapName(st.run.Parameters.workingDirectory, k + 1),
                                 ControlGraphicBitmap(), kBitmapMessage))
            return 1;
    }
    return 0;
}

// Every channel's fit, then the table of them.
[[nodiscard]] int FitChannelsAndWriteTable(CorrelOHRun& st) {
    TaskBodyRuntime& body = st.body;
    body.Book("measured = a * real + b");
    body.MarkStart();
    const std::size_t kept = st.meanPhases.size();
    std::vector<float> tableA(st.channels, 1.0f), tableB(st.channels, 0.0f);
    std::vector<float> real, measured;
    body.Measures("fitted channel", st.v.fin, "Do the zones hold sky lines above the background ?");
    long long fitted = 0;
    real.reserve(kept);
    measured.reserve(kept);
    for (int k = 0; k < st.lz; ++k) {
        if (k > 0) st.run.SetProgress(static_cast<float>(k) / static_cast<float>(st.lz));
        if (body.ShouldStop()) return 1;
        if (FitChannel(st, k, real, measured, tableA[static_cast<std::size_t>(k)],
                       tableB[static_cast<std::size_t>(k)], fitted))
            return 1;
    }
    body.Found(fitted);
    st.picture.Release();
    return body.WriteOutputFile(st.v.fphotom, QnxTable(tableA, tableB), kQnxWriteMessage);
}

}  // namespace

int RunCorrelOH(TaskRun& run) {
    TaskBodyRuntime body(run);
    CorrelOHRun st(run, body);
    ReadCorrelOHRequest(st);
    if (CheckCorrelOHRequest(st) || OpenInputsAndPhases(st) || MeasureZonePixels(st) || DrawSkyProfile(st) || FitChannelsAndWriteTable(st))
        return 1;
    return body.Finish();
}

}  // namespace qnw
