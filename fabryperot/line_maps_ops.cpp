/*
 * Turns a cube of spectra into four images, one value per spectrum in each: line flux, continuum,
 * radial velocity and line width. One half serves a dialog: its fields get default names, are
 * checked into a MonoRVValues, and that becomes the text of a MONORV statement. The other half is
 * the task, which reads the same values back from the statement's slots, opens the cube, creates
 * the four images and fills them row by row. Both halves meet in MonoRVValues, and the four
 * outputs keep one order throughout, so an index picks the same map in the names, messages, row
 * buffers and files.
 */
#include "fabryperot/line_maps_ops.h"

#include <cmath>
#include <vector>

#include "common/cyclic_analysis.h"
#include "common/fabry_perot.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "common/usable_value.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

// The keys must be spelled as BuildMonoRVMacro writes them. Being constexpr, each slot is worked
// out at compile time.
constexpr int kFmonoSlot = StringSlot("fmono");
constexpr int kFcontSlot = StringSlot("fcont");
constexpr int kFrvSlot = StringSlot("frv");
constexpr int kFwidthsSlot = StringSlot("fwidths");
constexpr int kPcContSlot = NumberSlot("pc_cont");
constexpr int kModeEmissSlot = NumberSlot("mode_emiss");
constexpr int kModeContSlot = NumberSlot("mode_cont");

// The cube takes number 0 and map i takes i + 1, so the outputs occupy 1 to 4.
constexpr int kInputFile = 0;

// This table and the two message tables below are indexed by map, in the order fmono, fcont, frv,
// fwidths. Reordering one alone would give a map another's name or message.
const char* const kOutputPatterns[] = {"Mono_", "Cont_", "RV_", "Width_"};
const char* const kCreateMessages[] = {
    "Error creating the monochromatic output data 2D file",
    "Error creating the continuum output data 2D file",
    "Error creating the radial velocities output data 2D file",
    "Error creating the line widths output data 2D file",
};
const char* const kWriteMessages[] = {
    "Error writing the 2D monochromatic output data file",
    "Error writing the 2D continuum output data file",
    "Error writing the 2D radial velocities output data file",
    "Error writing the 2D line widths output data file",
};

// Text that does not read as an integer gives the fallback without a refusal. A number that does
// read is returned whatever its size, and ExecuteMonoRV checks its range afterwards.
int EditOr(const std::string& text, int fallback) {
    int value = 0;
    return ReadIntField(text, value) ? value : fallback;
}

}  // namespace

// Overwrites all the output names, including edited ones. With directory "/data" and suffix "n1"
// the first becomes "/data/Mono_n1.QN2".
void SetMonoRVDefaultNames(MonoRVFields& f, const std::string& workingDirectory) {
    for (std::size_t i = 0; i < f.outputs.size(); ++i)
        f.outputs[i] = workingDirectory + "/" + kOutputPatterns[i] + f.suffix + ".QN2";
}

MonoRVFields MonoRVDefaultFields(const std::string& workingDirectory, const std::string& suffix) {
    MonoRVFields f;
    f.suffix = suffix;
    SetMonoRVDefaultNames(f, workingDirectory);
    return f;
}

MaybeRefusal CheckMonoRVOutput(const std::string& path) {
    return CheckExactOutputExtension(path, "QN2", kMonoRVOutputExtensionText);
}

// Each line keeps its map's position and stays empty when that file does not exist, so the caller
// can tell which outputs are already there.
std::array<std::string, 4> ExistingMonoRVOutputs(const MonoRVFields& f) {
    std::array<std::string, 4> lines;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (FileExists(f.outputs[i])) lines[i] = ShownPath(f.outputs[i]);
    return lines;
}

// The order of the checks is what the user sees: names first, then the question about existing
// files, then the numbers. A number out of its domain is therefore refused only after that
// question has been answered.
DialogOutcome<MonoRVValues> ExecuteMonoRV(const MonoRVFields& f,
                                          const MonoRVReselectPrompt& reselect) {
    const auto& o = f.outputs;
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &o[0], &o[1], &o[2], &o[3]}); });
    if (refusal) return *refusal;
    const std::array<std::string, 4> lines = ExistingMonoRVOutputs(f);
    bool anyExists = false;
    for (const std::string& line : lines) anyExists = anyExists || !line.empty();
    // A true answer means the user wants to choose other names, so Execute stops without a
    // message. With no prompt supplied, existing outputs do not hold it back.
    if (anyExists && reselect && reselect(lines)) return SilentRefusal();

    MonoRVValues v;
    v.fin = f.inputName;
    v.outputs = f.outputs;
    v.algorithm = f.slopeChange ? kSlopeChange : kFixedLevels;
    v.modeEmiss = f.emissionIndex;
    v.chgChnls = EditOr(f.editSlope, kDefaultChgChnls);
    v.pcMono = EditOr(f.editMono, kDefaultPcMono);
    v.pcCont = EditOr(f.editCont, kDefaultPcCont);
    v.modeCont = f.modeCont;
    // A value read is held to its key's domain, as the statement would be; the lines are
    // the domain's own.
    const OtherKeyValue others = [&](std::string_view key) -> std::optional<double> {
        if (key == "algorithm") return v.algorithm;
        if (key == "mode_cont") return v.modeCont;
        return std::nullopt;
    };
    // All three numbers are checked, whichever algorithm and continuum mode are chosen, and the
    // first one refused ends the loop.
    const struct {
        const char* key;
        int value;
    } keys[] = {{"chg_chnls", v.chgChnls}, {"pc_mono", v.pcMono}, {"pc_cont", v.pcCont}};
    for (const auto& k : keys)
        if (auto r = CheckKeyValue("MONORV", k.key, k.value, {}, others)) return *r;
    return v;
}

// Only the settings of the chosen algorithm and continuum mode are written: slope change with 3
// channels gives " algorithm=1 chg_chnls=3" and no pc_mono. The digits are literals, so they must
// stay equal to the constants tested here, which are compared again when the task reads the
// statement back.
std::string BuildMonoRVMacro(const MonoRVValues& v) {
    StatementBuilder b("MONORV");
    b.Add(" fin=%s", v.fin)
        .Add(" fmono=%s", v.outputs[kMonoMap])
        .Add(" fcont=%s", v.outputs[kContinuumMap])
        .Add(" frv=%s", v.outputs[kVelocityMap])
        .Add(" fwidths=%s", v.outputs[kWidthMap])
        .Add(" mode_emiss=%d", v.modeEmiss);
    if (v.algorithm == kSlopeChange)
        b.Add(" algorithm=1 chg_chnls=%d", v.chgChnls);
    else
        b.Add(" algorithm=2 pc_mono=%d", v.pcMono);
    if (v.modeCont == kContinuumPercent)
        b.Add(" mode_cont=1 pc_cont=%d", v.pcCont);
    else if (v.modeCont == kContinuumLowestThree)
        b.Add(" mode_cont=2");
    else
        b.Add(" mode_cont=3");
    return b.End();
}

std::vector<std::string> MonoRVInfoLines(const MonoRVValues& v) {
    std::vector<std::string> lines = {
        Format("-> 3D input data file  : %s\n", v.fin.c_str()),
        Format("-> 2D output monochromatic file : %s\n", v.outputs[kMonoMap].c_str()),
        Format("-> 2D output continuum file : %s\n", v.outputs[kContinuumMap].c_str()),
        Format("-> 2D output radial velocities file : %s\n", v.outputs[kVelocityMap].c_str()),
        Format("-> 2D output line widths file : %s\n", v.outputs[kWidthMap].c_str()),
        // Any type but absorption is analysed as emission, the unchosen one (-1) too.
        Format("-> profile type : %s\n", v.modeEmiss == 1 ? "absorption" : "emission"),
        Format("-> algorithm : %s\n", v.algorithm == kSlopeChange ? "slope change" : "fixed levels"),
    };
    if (v.algorithm == kSlopeChange)
        lines.push_back(Format("-> successive changed channel sense : %d\n", v.chgChnls));
    else
        lines.push_back(
            Format("-> %d percent of channels values define monochromatic level\n", v.pcMono));
    if (v.modeCont == kContinuumPercent)
        lines.push_back(Format("-> %d percent of channels values define continuum level\n", v.pcCont));
    else if (v.modeCont == kContinuumLowestThree)
        lines.push_back("-> continuum is defined by the mean of the 3 lowest channels\n");
    else
        lines.push_back("-> continuum is defined by the value of the lowest channel\n");
    return lines;
}

// Returns 1 as soon as a step fails. Parameters are checked and the cube is opened before the
// images are created, so a failure in either leaves no new output behind.
int RunMonoRV(TaskRun& run) {
    TaskBodyRuntime body(run);
    MonoRVValues v;
    v.fin = body.Name(kFinSlot);
    v.outputs = {body.Name(kFmonoSlot), body.Name(kFcontSlot), body.Name(kFrvSlot),
                 body.Name(kFwidthsSlot)};
    v.algorithm = body.Int(kAlgorithmSlot);
    v.modeEmiss = body.Int(kModeEmissSlot);
    // The statement check has taken every number within its domain, and mode_cont's
    // default where the statement leaves it out.
    v.chgChnls = body.Int(kChgChnlsSlot);
    v.pcMono = body.Int(kPcMonoSlot);
    v.pcCont = body.Int(kPcContSlot);
    v.modeCont = body.Int(kModeContSlot);
    // Channels become wavelengths through the interfringe, and wavelengths velocities
    // through the object's line and the speed of light.
    if (body.RequireFileValues({FileValue::kLz, FileValue::kInterfringe, FileValue::kObjectWavelength,
                                FileValue::kLight}))
        return 1;
    // The analysis calls below all take this sign, so one path serves both profile types: -1 for
    // absorption, 1 for everything else.
    const int sign = v.modeEmiss == 1 ? -1 : 1;
    // A percentage becomes a fraction of the channels: 30 gives 0.30.
    const float fraction = static_cast<float>(v.pcCont) * 0.01f;

    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(run, kInputFile, v.fin, kind, shown, text) != 0)
        return body.Fail("Error opening the 3D input data file", v.fin, text);
    if (kind != kDataKindCube) return body.Fail("Error opening the 3D input data file", v.fin, "");
    for (int i = 0; i < 4; ++i)
        if (CreateDataFile(run, i + 1, kDataKindImage, v.outputs[i], shown, text) != 0)
            return body.Fail(kCreateMessages[i], v.outputs[i], kCreateHint);
    body.WriteInformation("Building mono,cont,RV,widths maps", MonoRVInfoLines(v));

    const ParameterSet& set = run.Parameters;
    const int lz = body.Lz();
    const std::size_t lx = static_cast<std::size_t>(body.Lx());
    // One row per map, reused for every y. The spectrum callback has to store a value in all four
    // at each x, or the previous row's value would be written again.
    std::array<std::vector<float>, 4> rows;
    for (auto& row : rows) row.assign(lx, 0.0f);
    std::vector<float> spectrum(static_cast<std::size_t>(lz)), work(spectrum.size());
    body.Measures("line measured in any spectrum", v.fin, "Is the cube flat or without values ?");
    long long measured = 0, nullVelocities = 0;
    body.MarkStart();
    const int failed = body.ForEachSpectrum(
               kInputFile, v.fin, kReadCubeMessage, spectrum,
               [&](int x, int, std::span<const float> s) {
                   const auto at = static_cast<std::size_t>(x);
                   float continuum = 0.0f;
                   // The continuum is taken before the line search and does not depend on it, so a
                   // spectrum without a line still gets one.
                   SortedExtremeLevel(v.modeCont, s.data(), work.data(), lz, sign, fraction, continuum);
                   rows[kContinuumMap][at] = continuum;

                   float position = 0.0f, height = 0.0f, level = 0.0f, half = 0.0f;
                   int32_t extreme = 0;
                   // Code 0 means a line was found. Its fractional position gives the velocity,
                   // while the whole channel in extreme, with level and half, feeds the flux and
                   // width below.
                   const int code = AnalyseCyclicPeak(v.algorithm, v.pcMono, v.chgChnls, s.data(),
                                                      work.data(), lz, sign, position, height,
                                                      extreme, level, half);
                   float velocity = kNullValue;
                   if (code == 0) {
                       velocity = WavelengthToVelocity(set, ChannelToWavelength(set, position), set.vr0);
                       // A line whose velocity cannot be written (beyond the float range, or
                       // at or below the null threshold) is a line found but not measured.
                       if (!IsUsableValue(velocity)) {
                           velocity = kNullValue;
                           ++nullVelocities;
                       }
                   }
                   // These are the values kept when no velocity was obtained: flux 0 with a null
                   // width, beside a null velocity.
                   float mono = 0.0f, width = kNullValue;
                   if (velocity > kNullThreshold) {
                       ++measured;
                       SumBeyondLevel(s.data(), lz, sign, extreme, level, mono);
                       float left = 0.0f, right = 0.0f;
                       // A width that cannot be measured is null for this map only; the flux and
                       // velocity of the line stand, and it still counts as measured.
                       if (HalfLevelWidth(s.data(), lz, extreme, position, half, sign, left, right,
                                          width) != 0)
                           width = kNullValue;
                   }
                   // A spectrum without one value measures nothing, not a flux of 0.
                   if (IsNullValue(continuum)) mono = kNullValue;
                   rows[kMonoMap][at] = mono;
                   rows[kVelocityMap][at] = velocity;
                   rows[kWidthMap][at] = width;
               },
               [&](int y) {
                   // Runs once a row's spectra are done. The first failed write returns 1, leaving
                   // the remaining maps of that row unwritten.
                   for (int i = 0; i < 4; ++i)
                       if (body.WriteRow(i + 1, y, rows[static_cast<std::size_t>(i)], v.outputs[i],
                                         kWriteMessages[i]))
                           return 1;
                   return 0;
               });
    if (failed) return 1;
    // Lines were found, and every one's velocity lands where no value can be written: say
    // so, rather than that no line was there.
    if (measured == 0 && nullVelocities > 0)
        return body.Fail("Nothing found: every line's radial velocity falls in the null range", v.fin,
                         Format("%lld lines found; check vr0, the object's wavelength and the speed of light in the "
                                "parameter file",
                                nullVelocities));
    // If measured is 0 here, no spectrum had a line at all, since lines lost to null velocities
    // have already returned above.
    body.Found(measured);
    return body.Finish();
}

}  // namespace qnw
