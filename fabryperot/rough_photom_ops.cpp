/*
 * Carries rough photometry from the dialog's fields to a finished channel table. The dialog side
 * checks the fields into one set of values and writes them as a ROUGH_PHOTOM statement; the task
 * side rebuilds that set from the run's keys. It then reads the zones, adds up their pixels
 * channel by channel, turns the sums into mean levels, draws them and derives a factor for each
 * channel from the lowest level. A step that fails or is stopped ends the run with 1, and the
 * table is written last, after the picture.
 */
#include "fabryperot/rough_photom_ops.h"

#include "common/control_graphic.h"
#include "common/zone_file.h"
#include "fabryperot/photometric_file.h"
#include "fabryperot/photometry_common.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

// The key names must stay those BuildRoughPhotomMacro writes, or the window would not reach the
// run.
constexpr int kMinSlot = NumberSlot("min");
constexpr int kMaxSlot = NumberSlot("max");

// The zones' sums channel by channel. A channel's level is the weighted mean over the zone
// pixels that hold a value in that channel: a null pixel is left out of the sum and of
// the weight it is divided by, so it lowers no level. A value outside the window adds
// nothing but still weighs in the mean.
struct ZoneLevels {
    explicit ZoneLevels(std::size_t channels) : level(channels, 0.0), weight(channels, 0.0) {}
    // level holds weighted sums, not means, until RunRoughPhotom divides each by the weight of the
    // same channel.
    std::vector<double> level, weight;
    // A pixel with a known weight counts here once, whatever its channels hold, so this can be
    // above 0 while weight[k] is still 0.
    double totalWeight = 0.0;
    long zonePixels = 0, weightedPixels = 0;
};

// Adds to sums, which must start at zero; returns 1 when the run is stopped or a read fails. With
// a background of 10, a value 110 of weight 1 and a value 50 of weight 3 give 100 + 120 = 220 over
// 4, a level of 55. Were the 50 outside the window, the level would be 100 / 4 = 25; were it null,
// 100 / 1 = 100.
[[nodiscard]] int SumZoneLevels(TaskBodyRuntime& body, const RoughPhotomValues& v, const PhotometryZoneMap& map,
                                bool weighted, ZoneLevels& sums) {
    const int lx = body.Lx();
    const std::size_t channels = sums.level.size();
    // Without a reference file this row is never overwritten, so every pixel weighs 1 and none is
    // dropped for a null weight.
    std::vector<float> weights(static_cast<std::size_t>(lx), 1.0f);
    std::vector<float> spectrum(channels);
    for (int y = 0; y <= map.LastRow(); ++y) {
        if (!map.RowUsed(y)) continue;
        if (body.ShouldStop()) return 1;
        if (weighted && body.ReadRow(kPhotometryReferenceFile, y, weights, v.fref,
                                     "Error reading the 2D input reference file"))
            return 1;
        for (int x = 0; x < lx; ++x) {
            // A negative zone number marks a pixel that lies in no zone.
            if (map.Zone(x, y) < 0) continue;
            ++sums.zonePixels;
            if (body.ReadSpectrum(kPhotometryCubeFile, x, y, spectrum, v.fin, kReadCubeMessage)) return 1;
            const float weight = weights[static_cast<std::size_t>(x)];
            // Such a pixel stays in zonePixels but not in weightedPixels; the two counts booked
            // later differ by these pixels.
            if (IsNullValue(weight)) continue;
            ++sums.weightedPixels;
            const double w = weighted ? weight : 1.0;
            sums.totalWeight += w;
            for (std::size_t k = 0; k < channels; ++k) {
                const float s = spectrum[k];
                if (IsNullValue(s)) continue;
                sums.weight[k] += w;
                // The window is tested on the raw value, before the background is taken off, and
                // both bounds are accepted. The weight was added just above on purpose: moving it
                // below this test would change the mean.
                if (s < v.min || s > v.max) continue;
                sums.level[k] += (static_cast<double>(s) - v.bkgd) * w;
            }
        }
    }
    return 0;
}

}  // namespace

// Returns either the refusal of a check or the complete values. The background edit is read only
// when its box is ticked, so text left in it while unticked cannot refuse the dialog.
DialogOutcome<RoughPhotomValues> ExecuteRoughPhotom(RoughPhotomFields& f) {
    RoughPhotomValues v;
    if (const MaybeRefusal r = FirstRefusal(
            [&] {
                return CheckPhotometryNames({&f.input, &f.qnx, &f.zones, &f.bitmap}, f.useReference,
                                            f.referenceFlag, f.reference);
            },
            [&] {
                return f.suppressBackground ? ReadFloatEdit(f.editBkgd, "Illegal BACKGROUND field", v.bkgd)
                                            : std::nullopt;
            },
            [&] { return ReadFloatEdit(f.editMini, "Illegal MINI field", v.min); },
            [&] { return ReadFloatEdit(f.editMaxi, "Illegal MAXI field", v.max); }))
        return *r;
    if (!f.suppressBackground) v.bkgd = 0.0f;
    v.fin = f.input;
    v.fzones = f.zones;
    v.fphotom = f.qnx;
    v.fbmp = f.bitmap;
    // Taken from referenceFlag, not from the tick box, and only after CheckPhotometryNames has
    // been handed both.
    v.modeRef = f.referenceFlag ? 1 : 0;
    v.fref = f.referenceFlag ? f.reference : "";
    return v;
}

// The numbers travel with four significant digits: a background of 12345.6 is written 1.235E+04,
// and the run then works with 12350.
std::string BuildRoughPhotomMacro(const RoughPhotomValues& v) {
    return StatementBuilder("ROUGH_PHOTOM")
        .Add(" fin=%s", v.fin)
        .Add(" fzones=%s", v.fzones)
        .Add(" fphotom=%s", v.fphotom)
        .Add(" mode_ref=%d", v.modeRef)
        .AddIf(v.modeRef == 1, " fref=%s", v.fref)
        .Add(" fbmp=%s", v.fbmp)
        .Add(" bkgd=%-10.4G", v.bkgd)
        .Add(" min=%-10.4G", v.min)
        .Add(" max=%-10.4G", v.max)
        .End();
}

// Tests modeRef against 0 as RunRoughPhotom does for its weighting, so the reference is named
// exactly when it is used.
void WriteRoughPhotomInfo(TaskBodyRuntime& body, const RoughPhotomValues& v) {
    body.WriteInformation("Rough photometry", {
        Format("-> input not dephased 3D file   : %s\n", v.fin.c_str()),
        Format("-> output photometric parameters ASCII file  : %s\n", v.fphotom.c_str()),
        Format("-> input zones ASCII file  : %s\n", v.fzones.c_str()),
        v.modeRef != 0 ? Format("-> 2D reference file : %s\n", v.fref.c_str())
                       : std::string("-> 2D reference file : NONE\n"),
        Format("-> output contro BMP file  : %s\n", v.fbmp.c_str()),
        Format("-> background : %.3f\n", static_cast<double>(v.bkgd)),
        Format("-> minimal input value : %.4g\n", static_cast<double>(v.min)),
        Format("-> maximal input value : %.4g\n", static_cast<double>(v.max)),
    });
}

int RunRoughPhotom(TaskRun& run) {
    TaskBodyRuntime body(run);
    const int lx = body.Lx(), ly = body.Ly(), lz = body.Lz();
    // Reads the slot without asking whether the key was given; the callers below test Given first.
    const auto number = [&run](int slot) { return run.ParamValues[static_cast<std::size_t>(slot)]; };
    RoughPhotomValues v;
    v.fin = body.Name(kFinSlot);
    v.fzones = body.Name(kPhotometryZonesSlot);
    v.fphotom = body.Name(kPhotometryQnxSlot);
    v.fref = body.Name(kPhotometryReferenceSlot);
    v.fbmp = body.Name(kFbmpSlot);
    v.modeRef = body.IntOr(kPhotometryModeRefSlot, 0);
    // A numeric key left out is 0: without min and max only zeros are accepted.
    v.bkgd = body.Given(kPhotometryBkgdSlot) ? number(kPhotometryBkgdSlot) : 0.0f;
    v.min = body.Given(kMinSlot) ? number(kMinSlot) : 0.0f;
    v.max = body.Given(kMaxSlot) ? number(kMaxSlot) : 0.0f;
    const bool weighted = v.modeRef != 0;
    body.Book(Format("Background= %10.4g", static_cast<double>(v.bkgd)));
    body.Book(Format("Min= %10.4g", static_cast<double>(v.min)));
    body.Book(Format("Max= %10.4g", static_cast<double>(v.max)));

    if (OpenPhotometryInputs(body, v.fin, weighted, v.fref)) return 1;
    ZoneSet zones;
    if (ReadPhotometryZones(body, v.fphotom, v.fzones, zones)) return 1;
    WriteRoughPhotomInfo(body, v);
    const PhotometryZoneMap map = MapPhotometryZones(zones, lx, ly);

    const std::size_t channels = static_cast<std::size_t>(lz);
    ZoneLevels sums(channels);
    if (SumZoneLevels(body, v, map, weighted, sums)) return 1;
    body.Book(Format("nb pix in the %d zones : %ld %ld", zones.Count(), sums.weightedPixels, sums.zonePixels));
    // The second test catches reference values that add up to 0 although pixels were found, which
    // would leave no total to average by.
    if (sums.weightedPixels == 0 || sums.totalWeight == 0.0)
        return body.Fail("No pixel of the zones could be used for the profile", v.fzones,
                         "Do the zones hold pixels whose reference value is not null ?");
    // A channel without a value in any zone pixel is not measured: it keeps the identity
    // line and takes no part in the lowest channel the others are brought to.
    body.Measures("measured channel", v.fin, "Do the zones hold values ?");
    // profile keeps the null of an unmeasured channel, drawn replaces it for the plot, and
    // measured leaves it out so that it cannot become the minimum.
    std::vector<float> profile(channels), drawn(channels);
    std::vector<float> measured;
    for (std::size_t k = 0; k < channels; ++k) {
        // An exact test is enough: the weight starts at 0.0 and stays there when no value was
        // added, and it guards the division below.
        if (sums.weight[k] == 0.0) {
            profile[k] = kNullValue;
            body.Unmeasured(Format("Channel #%d has no value in the zones: A=1 B=0", static_cast<int>(k) + 1));
        } else {
            profile[k] = ResultValue(sums.level[k] / sums.weight[k]);
            measured.push_back(profile[k]);
            body.Found();
        }
    }

    float pmin = 0.0f, pmax = 0.0f;
    ArrayMinMax(measured, pmin, pmax);
    // An unmeasured channel is drawn at the lowest level, which keeps the null value out of the
    // plot.
    for (std::size_t k = 0; k < channels; ++k) drawn[k] = sums.weight[k] == 0.0 ? pmin : profile[k];
    {
        // The block limits the hold to the drawing and the writing of the bitmap; the table is
        // made after it ends.
        ControlGraphicHold picture = HoldControlGraphic([&body] { return body.ShouldStop(); });
        if (!picture.Owns()) return 1;
        FillPlotArea(0);
        ClearTextBand();
        // The same curve is plotted against two ranges: from the lowest level, which spreads small
        // differences, and from 0, which shows their true proportion.
        PlotProfile(drawn, pmin, pmax, 11);
        PlotProfile(drawn, 0.0f, pmax, 12);
        DrawControlText(10, 360, 0,
                        Format("ROUGH PHOTOM     %s    %d zones", DateTimeStamp().c_str(), zones.Count()));
        if (body.WriteOutputFile(v.fbmp, ControlGraphicBitmap(), "Error writing the control BMP file"))
            return 1;
    }

    // The tables start as the identity, A=1 and B=0; B is never changed afterwards.
    std::vector<float> tableA(channels, 1.0f), tableB(channels, 0.0f);
    for (std::size_t k = 0; k < channels; ++k) {
        // A channel no zone pixel gave a level to has none to show.
        body.Book(IsNullValue(profile[k]) ? Format("k,tabz_ref= %d no value", static_cast<int>(k))
                                          : Format("k,tabz_ref= %d %f", static_cast<int>(k), static_cast<double>(profile[k])));
        // Levels of 200, 100 and 400 give factors of 0.5, 1 and 0.25. When the lowest level is 0
        // or negative no ratio is formed and every factor stays 1.
        if (sums.weight[k] == 0.0) continue;
        // The factor formed in double and rounded once: a level near the float range
        // beside a small lowest one loses nothing.
        tableA[k] = pmin > 0.0f ? ResultValue(static_cast<double>(pmin) / profile[k]) : 1.0f;
    }
    if (body.WriteOutputFile(v.fphotom, QnxTable(tableA, tableB), kQnxWriteMessage)) return 1;
    return body.Finish();
}

}  // namespace qnw
