#include "fabryperot/night_sky_ops.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "common/control_graphic.h"
#include "common/file_table.h"
#include "common/zone_file.h"
#include "fabryperot/profile_file.h"
#include "fabryperot/usable_profile.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr int kInputFile = 0;
constexpr int kOutputFile = 1;
constexpr int kReferenceFile = 3;
constexpr int kScratchFiles[2] = {5, 8};

constexpr const char* kReadSpectrumMessage = "Error reading the 3D input or scratch data file";
constexpr const char* kWriteSpectrumMessage = "Error writing the 3D output or scratch data file";
constexpr const char* kReadReferenceMessage = "Error reading the 2D input reference 2D file";

// The sums of one measurement of the zones.
struct Measure {
    std::vector<double> accumulated;
    std::vector<double> channelWeight;  // the weight of the values each channel took
    std::vector<long> channelValues;    // how many values each channel took
    long pixels = 0;
    double weightSum = 0.0;

    void Reset(int lz) {
        accumulated.assign(static_cast<std::size_t>(lz), 0.0);
        channelWeight.assign(static_cast<std::size_t>(lz), 0.0);
        channelValues.assign(static_cast<std::size_t>(lz), 0);
        pixels = 0;
        weightSum = 0.0;
    }
    // One zone pixel; `use` is what enters the sums for a channel whose value is usable.
    // A channel whose `use` is itself null (a profile channel no one measured) takes
    // nothing: it is unmeasured like one no zone pixel fills.
    void Add(std::span<const float> spectrum, std::span<const float> use, float weight,
             bool weighted) {
        if (IsNullValue(weight)) return;
        ++pixels;
        const double w = weighted ? weight : 1.0;
        weightSum += w;
        for (std::size_t k = 0; k < spectrum.size(); ++k) {
            if (IsNullValue(spectrum[k]) || IsNullValue(use[k])) continue;
            accumulated[k] += weighted ? static_cast<double>(use[k]) * weight : use[k];
            channelWeight[k] += w;
            ++channelValues[k];
        }
    }
    // Whether channel k took a value in some zone pixel: a channel that took none knows
    // nothing of the sky, and is no level of the profile.
    bool Measured(std::size_t k) const { return channelValues[k] > 0 && channelWeight[k] != 0.0; }
    // The mean of channel k over the values it took: a blank or non-finite value in a
    // zone lowers no channel's sky. NaN for a channel no zone pixel gave a value.
    double Mean(std::size_t k) const { return Measured(k) ? accumulated[k] / channelWeight[k] : NAN; }
    // The channel's sum over the zones as if every zone pixel held the mean of its values,
    // so that the channels' sums compare; null when unmeasured.
    double FullSum(std::size_t k) const {
        if (!Measured(k)) return NAN;
        return channelWeight[k] == weightSum ? accumulated[k] : Mean(k) * weightSum;
    }
    float Sum(std::size_t k) const { return Measured(k) ? ResultValue(FullSum(k)) : kNullValue; }
};

float Number(const TaskRun& run, int slot) {
    return run.ParamValues[static_cast<std::size_t>(slot)];
}

MaybeRefusal CheckUpperExtension(const std::string& path, const char* extension,
                                 const char* message) {
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.substr(dot + 1) == extension) return std::nullopt;
    return DialogRefusal{message, ShownPath(path), ""};
}

// The factors and the continuum read whole, as the statement's values would be.
bool ReadFloatEdit(const std::string& text, float& value) { return ReadFloatField(text, value); }

}  // namespace

MaybeRefusal CheckSubstractOHOutput(const std::string& path) {
    return CheckUpperExtension(path, "QN3", "The data output file must have .QN3 extension");
}
MaybeRefusal CheckSubstractOHBitmap(const std::string& path) {
    return CheckUpperExtension(path, "BMP", "The control output file must have .BMP extension");
}
MaybeRefusal CheckSubstractOHText(const std::string& path) {
    return CheckUpperExtension(path, "TXT", "The control output file must have .TXT extension");
}
MaybeRefusal CheckSubstractOHProfile(const std::string& path) {
    return CheckUpperExtension(path, "QN1", "The profile output file must have .QN1 extension");
}

SubstractOHFields SubstractOHDefaults(const std::string& workingDirectory) {
    SubstractOHFields f;
    f.bmp = workingDirectory + "/OH.BMP";
    f.txt = workingDirectory + "/OH.TXT";
    f.qn1 = workingDirectory + "/PROFILOH.QN1";
    SubstractOHPassChange(f);
    return f;
}

bool SubstractOHPassChange(SubstractOHFields& f) {
    int nbpass = 0;
    (void)ReadIntField(f.editPass, nbpass);
    if (nbpass == f.previousPass) return false;
    if (nbpass == 1) {
        f.editF1 = "1.";
        f.editF2 = f.editF3 = "1.";
    } else if (nbpass == 2) {
        f.editF1 = "0.8";
        f.editF2 = "1.";
        f.editF3 = "1.";
    } else if (nbpass == 3) {
        f.editF1 = "0.7";
        f.editF2 = "0.9";
        f.editF3 = "1.";
    }
    f.previousPass = nbpass;
    return true;
}

DialogOutcome<SubstractOHValues> ExecuteSubstractOH(const SubstractOHFields& f) {
    if (const MaybeRefusal r = FirstRefusal(
            [&] { return RequireNames({&f.input, &f.output, &f.zones, &f.bmp, &f.txt}, kNamesNotKnown); },
            [&] { return RefuseBlankNames({&f.input, &f.output, &f.bmp, &f.txt}); }))
        return *r;
    SubstractOHValues v;
    if (!ReadFloatEdit(f.editF1, v.fact1)) return DialogRefusal{"Invalid factor #1 value", "", ""};
    if (!ReadFloatEdit(f.editF2, v.fact2)) return DialogRefusal{"Invalid factor #2 value", "", ""};
    if (!ReadFloatEdit(f.editF3, v.fact3)) return DialogRefusal{"Invalid factor #3 value", "", ""};
    if (!ReadFloatEdit(f.editCont, v.cont)) return DialogRefusal{"Invalid continuum value", "", ""};
    (void)ReadIntField(f.editPass, v.nbpass);
    // The pass count and a partial continuum within their keys' domains, with the
    // domain's own lines.
    const OtherKeyValue others = [&](std::string_view key) -> std::optional<double> {
        if (key == "nbpass") return v.nbpass;
        if (key == "mode_cont") return f.modeCont;
        return std::nullopt;
    };
    if (auto r = CheckKeyValue("SUBSTRACT_OH", "nbpass", v.nbpass, {}, others)) return *r;
    if (auto r = CheckKeyValue("SUBSTRACT_OH", "cont", v.cont, {}, others)) return *r;
    v.modeRef = f.useReference ? 1 : 0;
    if (v.modeRef == 1 && f.reference.empty())
        return DialogRefusal{"Photometric reference file is not known", "", ""};
    if (f.interactive) {
        if (f.qn1.empty()) return DialogRefusal{"Output QN1 profile file is not known", "", ""};
        if (const MaybeRefusal r = RefuseBlankNames({&f.qn1})) return *r;
    }
    v.modeCont = f.modeCont;
    v.fin = f.input;
    v.fout = f.output;
    v.fzones = f.zones;
    v.fref = f.reference;
    v.fbmp = f.bmp;
    v.ftxt = f.txt;
    v.fprof = f.qn1;
    v.modeProf = f.interactive ? 1 : 0;
    return v;
}

bool MeasureNightSkyProfile(const ParameterSet& set, const SubstractOHValues& v,
                            const std::function<void(int percent)>& progress,
                            NightSkyProfile& out, DialogRefusal& error) {
    ZoneSet zones;
    ZoneReadError zoneError;
    if (!zones.Read(v.fzones, zoneError)) {
        error = {zoneError.message, v.fzones, "Error..."};
        return false;
    }
    TFileTable& table = SharedFileTable();
    (void)KxeCloseAll(table);
    struct CloseAll {
        TFileTable& table;
        ~CloseAll() { (void)KxeCloseAll(table); }
    } closing{table};
    const bool weighted = v.modeRef == 1;
    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(table, set, 1, v.fin, kind, shown, text) != 0 || kind != kDataKindCube) {
        error = {"Error opening the 3D input data file", v.fin, "Error..."};
        return false;
    }
    if (weighted && (OpenDataFile(table, set, 2, v.fref, kind, shown, text) != 0 || kind != kDataKindImage)) {
        error = {"Error opening the 2D input reference data file", v.fref, "Error..."};
        return false;
    }
    const int lx = set.lx, ly = set.ly, lz = set.lz;
    std::vector<float> weights(static_cast<std::size_t>(lx), 1.0f);
    std::vector<float> spectrum(static_cast<std::size_t>(lz));
    Measure measure;
    measure.Reset(lz);
    for (int y = 0; y < ly; ++y) {
        if (progress) progress(static_cast<int>(static_cast<float>(y) / static_cast<float>(ly) * 100.0f));
        if (!zones.CoversRow(y)) continue;
        if (weighted && KxeRead2D(table, 2, y, lx, weights) != 0) {
            error = {"Error reading the 2D input reference 2D file", v.fref, "Error..."};
            return false;
        }
        for (int x = 0; x < lx; ++x) {
            if (!zones.Holds(x, y)) continue;
            if (KxeRead3D(table, 1, x, y, lz, spectrum) != 0) {
                error = {"Error reading the 3D input data file", v.fin, "Error..."};
                return false;
            }
            measure.Add(spectrum, spectrum, weights[static_cast<std::size_t>(x)], weighted);
        }
    }
    out.profile.assign(static_cast<std::size_t>(lz), 0.0f);
    for (int k = 0; k < lz; ++k)
        out.profile[static_cast<std::size_t>(k)] = ResultValue(measure.Mean(static_cast<std::size_t>(k)));
    out.zones = zones.Count();
    out.pixels = measure.pixels;
    return true;
}

std::string BuildSubstractOHMacro(const SubstractOHValues& v) {
    return StatementBuilder("SUBSTRACT_OH")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" fzones=%s", v.fzones)
        .Add(" fbmp=%s", v.fbmp)
        .Add(" ftxt=%s", v.ftxt)
        .Add(" mode_ref=%d", v.modeRef)
        .AddIf(v.modeRef != 0, " fref=%s", v.fref)
        .Add(" nbpass=%d", v.nbpass)
        .Add(" fact1=%f", v.fact1)
        .AddIf(v.nbpass >= 2, " fact2=%f", v.fact2)
        .AddIf(v.nbpass >= 3, " fact3=%f", v.fact3)
        .Add(" mode_cont=%d", v.modeCont)
        .AddIf(v.modeCont != 0, " cont=%f", v.cont)
        .AddIf(v.modeProf == 1, " mode_prof=1 fprof=%s", v.fprof)
        .AddIf(v.modeProf != 1, " mode_prof=0")
        .Append(v.maskKeys)
        .End();
}

std::vector<std::string> SubstractOHInfoLines(const SubstractOHValues& v) {
    std::vector<std::string> lines = {
        Format("-> input 3D data file   : %s\n", v.fin.c_str()),
        Format("-> input zones ASCII file  : %s\n", v.fzones.c_str()),
        Format("-> output 3D data file  : %s\n", v.fout.c_str()),
        Format("-> output BMP control file  : %s\n", v.fbmp.c_str()),
        Format("-> output TXT control file  : %s\n", v.ftxt.c_str()),
        v.modeRef != 0 ? Format("-> 2D reference file : %s\n", v.fref.c_str())
                       : std::string("-> 2D reference file : NONE\n"),
        Format("-> nb of recurent pass = %d\n", v.nbpass),
        Format("-> substracting factor pass 1 = %f\n", v.fact1),
    };
    if (v.nbpass > 1) lines.push_back(Format("-> substracting factor pass 2 = %f\n", v.fact2));
    if (v.nbpass > 2) lines.push_back(Format("-> substracting factor pass 3 = %f\n", v.fact3));
    if (v.modeCont == kContinuumTotal)
        lines.push_back("-> continum substraction = total at last pass\n");
    else if (v.modeCont == kContinuumPartial)
        lines.push_back(
            Format("-> continum substraction = partial at last pass : %13.5G%%\n", v.cont));
    else
        lines.push_back("-> continum substraction = NONE\n");
    if (v.modeProf == 1) {
        lines.push_back(
            "-> profile got from graphical interaction and stored in the QN1 input file\n");
        lines.push_back(Format("-> input QN1 profile file  : %s\n", v.fprof.c_str()));
    } else {
        lines.push_back("-> global profile computed during execution\n");
    }
    return lines;
}

std::string SubstractOHScratchName(const std::string& workingDirectory, int slot, int which) {
    return Format("%s/scratch%d_task%2.2d.dat", workingDirectory.c_str(), which, slot + 1);
}

namespace {

// What a run keeps between its steps. Every step returns 0 to go on, or 1 once the run's
// error lines are stored. The picture is let go however the run ends; the scratch cubes
// are the run's own, removed at its end.
struct SubstractOHRun {
    SubstractOHRun(TaskRun& r, TaskBodyRuntime& b) : run(r), body(b) {}

    TaskRun& run;
    TaskBodyRuntime& body;
    int lx = 0, ly = 0, lz = 0;
    SubstractOHValues v;
    bool weighted = false, useProfile = false;
    float factors[3] = {1.0f, 1.0f, 1.0f};
    std::vector<float> profileQN1;
    std::string scratchNames[2];  // the names the messages show
    ZoneSet zones;
    std::string control;  // the control text, written whole with the run's outputs
    ControlGraphicHold picture;

    std::vector<float> weights, spectrum;
    std::vector<double> subtracted;  // what each channel loses; NaN where the sky is not known
    std::vector<float> kept[4];  // each pass's sums and the check's, for the profiles
    Measure measure, next;
    int textRow = 345;
    long long controlNulls = 0;  // the nulls the control text holds
};

[[nodiscard]] int ReadSubstractOHRequest(SubstractOHRun& st) {
    TaskBodyRuntime& body = st.body;
    SubstractOHValues& v = st.v;
    st.lx = body.Lx();
    st.ly = body.Ly();
    st.lz = body.Lz();
    v.fin = body.Name(kFinSlot);
    v.fout = body.Name(kFoutSlot);
    v.fzones = body.Name(kFzonesSlot);
    v.fref = body.Name(kFrefSlot);
    v.fprof = body.Name(kFprofSlot);
    v.fbmp = body.Name(kFbmpSlot);
    v.ftxt = body.Name(kFtxtSlot);
    v.modeRef = body.Int(kModeRefSlot);
    v.nbpass = body.Int(kNbpassSlot);
    v.fact1 = Number(st.run, kFact1Slot);
    v.fact2 = v.nbpass > 1 ? Number(st.run, kFact2Slot) : 1.0f;
    v.fact3 = v.nbpass > 2 ? Number(st.run, kFact3Slot) : 1.0f;
    v.modeCont = body.Int(kModeContSlot);
    v.cont = body.Given(kContSlot) ? Number(st.run, kContSlot) : 0.0f;
    v.modeProf = body.IntOr(kModeProfSlot, 0);
    st.weighted = v.modeRef == 1;
    st.useProfile = v.modeProf == 1;

    st.factors[0] = v.fact1;
    st.factors[1] = v.fact2;
    st.factors[2] = v.fact3;
    if (body.PrepareMask()) return 1;
    // A profile the statement names stays the user's, whether this mode reads it or not.
    if ((st.useProfile ? body.DeclareInput(v.fprof) : body.DeclareNamedInput(v.fprof)) || body.DeclareInput(v.fzones))
        return 1;
    return 0;
}

// The instrumental profile, one value a channel: read once the input cube has shown that
// the parameter file's channels are its own, before any output exists.
[[nodiscard]] int ReadSubstractOHProfile(SubstractOHRun& st) {
    const SubstractOHValues& v = st.v;
    st.profileQN1.assign(static_cast<std::size_t>(st.lz), 0.0f);
    if (!st.useProfile) return 0;
    return ReadTaskProfile(st.body, v.fprof, st.lz, st.profileQN1);
}

// The input and reference, the output and the scratch cube of every pass but the last.
[[nodiscard]] int OpenSubstractOHFiles(SubstractOHRun& st) {
    TaskRun& run = st.run;
    TaskBodyRuntime& body = st.body;
    const SubstractOHValues& v = st.v;
    body.Book("Opening and creating miscellaneous files...");
    std::string shown, text;
    int kind = 0;
    if (OpenDataFile(run, kInputFile, v.fin, kind, shown, text) != 0 || kind != kDataKindCube)
        return body.Fail("Error opening the input 3D data file", v.fin, kOpenHintName);
    if (st.weighted && (OpenDataFile(run, kReferenceFile, v.fref, kind, shown, text) != 0 ||
                        kind != kDataKindImage))
        return body.Fail("Error opening the input 2D reference file", v.fref, kOpenHintName);
    if (ReadSubstractOHProfile(st)) return 1;
    if (CreateDataFile(run, kOutputFile, kDataKindCube, v.fout, shown, text) != 0)
        return body.Fail("Error creating the 3D output data file", v.fout, kCreateHint);
    for (int i = 0; i < v.nbpass - 1; ++i) {
        st.scratchNames[i] = SubstractOHScratchName(run.Parameters.workingDirectory, run.Slot(), i + 1);
        if (CreateScratchDataFile(run, kScratchFiles[i], kDataKindCube, st.scratchNames[i], shown,
                                  text) != 0)
            return body.Fail(Format("Error creating the 3D temporary file #%d", i + 1),
                             st.scratchNames[i], "Is the disk full ?");
    }
    return 0;
}

// The zones, booked; the control text and the picture the passes draw.
[[nodiscard]] int ReadZonesAndHoldPicture(SubstractOHRun& st) {
    TaskBodyRuntime& body = st.body;
    body.Book("Reserving arrays...");
    ZoneReadError zoneError;
    if (!st.zones.Read(st.v.fzones, zoneError))
        return body.Fail(zoneError.message, zoneError.file, zoneError.hint);
    body.WriteInformation("OH substraction", SubstractOHInfoLines(st.v));
    for (const Zone& zone : st.zones.Zones()) body.Book(ZoneSet::ListingLine(zone));

    // The control text's place must take a file before any data is written, so that a
    // name that cannot be created costs no pass; the text takes its name with the cube.
    if (std::string why; WriteRunOutputFile(st.run, st.v.ftxt, "", why) != 0)
        return body.Fail("Error creating the TXT control file", st.v.ftxt, kCreateHint);

    // The passes draw one picture; another task's drawing must not mix into it.
    st.picture = HoldControlGraphic([&body] { return body.ShouldStop(); });
    if (!st.picture.Owns()) return 1;
    return 0;
}

// Pass 0 measures the input; each later measurement is made on the spectra as its pass
// writes them, which are the values the next pass reads back.
[[nodiscard]] int MeasureInputZones(SubstractOHRun& st) {
    TaskBodyRuntime& body = st.body;
    st.weights.assign(static_cast<std::size_t>(st.lx), 1.0f);
    st.spectrum.assign(static_cast<std::size_t>(st.lz), 0.0f);
    st.subtracted.assign(static_cast<std::size_t>(st.lz), 0.0);
    st.measure.Reset(st.lz);
    for (int y = 0; y < st.ly; ++y) {
        if (!st.zones.CoversRow(y)) continue;
        if (body.ShouldStop()) return 1;
        if (st.weighted && body.ReadRow(kReferenceFile, y, st.weights, st.v.fref, kReadReferenceMessage))
            return 1;
        for (int x = 0; x < st.lx; ++x) {
            if (!st.zones.Holds(x, y)) continue;
            if (body.ReadSpectrum(kInputFile, x, y, st.spectrum, st.v.fin, kReadSpectrumMessage))
                return 1;
            st.measure.Add(st.spectrum, st.useProfile ? std::span<const float>(st.profileQN1) : st.spectrum,
                           st.weights[static_cast<std::size_t>(x)], st.weighted);
        }
    }
    return 0;
}

// The measurement before pass p (or the check after the last), drawn and written to the
// control text.
[[nodiscard]] int ShowMeasurement(SubstractOHRun& st, int p) {
    TaskBodyRuntime& body = st.body;
    const Measure& measure = st.measure;
    const bool checking = p == st.v.nbpass;
    body.Book(checking ? std::string("Checking result...") : Format("Computing pass #%d", p + 1));
    st.textRow += 15;
    if (p == 0) body.Book(Format("nb pix in the %d zones : %ld", st.zones.Count(), measure.pixels));
    // No pixel measured leaves nothing to divide by: every value would become NaN.
    if (measure.pixels == 0 || measure.weightSum == 0.0)
        return body.Fail("No pixel of the zones could be measured", st.v.fzones,
                         "Are the zones inside the image, and their reference values not null ?");

    std::vector<float>& copy = st.kept[checking ? 3 : p];
    copy.resize(static_cast<std::size_t>(st.lz));
    for (std::size_t k = 0; k < copy.size(); ++k) copy[k] = measure.Sum(k);
    if (p == 0) {
        // A sky profile of zeros holds no line to take off: nothing was measured.
        body.Measures("sky light in the zones' profile", st.v.fzones, "Do the zones hold the night sky ?");
        body.Found(std::count_if(copy.begin(), copy.end(), [](float v) { return IsUsableValue(v) && v != 0.0f; }));
    }
    // The extremes of the channels measured, per pixel.
    float mini = 0.0f, maxi = 0.0f;
    UsableExtremes(copy, mini, maxi);
    if (!(p == 0 && st.useProfile) && IsUsableValue(mini)) {
        mini = ResultValue(static_cast<double>(mini) / static_cast<double>(measure.pixels));
        maxi = ResultValue(static_cast<double>(maxi) / static_cast<double>(measure.pixels));
    }
    const float amplitude =
        IsUsableValue(mini) ? ResultValue(static_cast<double>(maxi) - static_cast<double>(mini)) : kNullValue;
    const std::string extremes =
        Format("Mini: %10.4G   Maxi: %10.4G   Amplitude: %10.4G  per pixel     ", mini, maxi, amplitude);
    const char* section = nullptr;
    if (p == 0) {
        FillPlotArea(7);
        ClearTextBand();
        DrawControlText(10, st.textRow, 0, "OH substraction     " + DateTimeStamp());
        st.textRow += 15;
        DrawControlText(10, st.textRow, 0, "Origin (yellow): " + extremes);
        section = "\nPass 0\n";
    } else if (!checking) {
        DrawControlText(10, st.textRow, 0, (p == 1 ? "Pass 1 (blue) : " : "Pass 2 (green) : ") + extremes);
        // Each pass's picture goes to the bitmap the run keeps pending; the user's older
        // bitmap is replaced only by the last one, when the run ends well.
        (void)body.WriteOutputFile(st.v.fbmp, ControlGraphicBitmap(), "Error writing the BMP control file");
        section = p == 1 ? "\nPass 1\n" : "\nPass 2\n";
    } else {
        DrawControlText(10, st.textRow, 0, "Final (red) : " + extremes);
        (void)body.WriteOutputFile(st.v.fbmp, ControlGraphicBitmap(), "Error writing the BMP control file");
        section = "\nPass 3\n";
    }
    st.control += section;
    for (std::size_t k = 0; k < copy.size(); ++k)
        st.control += Format("%d %f\n", int(k), IsUsableValue(copy[k]) ? measure.FullSum(k) : double(kNullValue));
    st.controlNulls += NullsAmong(copy);
    return 0;
}

// What pass p takes off every spectrum. The profile loses its continuum share first (its
// lowest channel), so that the zones' continuum stays in the object, except at the last
// pass when the user asks to take it off in total or in part.
void ChooseSubtractedSky(SubstractOHRun& st, int p) {
    TaskBodyRuntime& body = st.body;
    const Measure& measure = st.measure;
    const bool last = p == st.v.nbpass - 1;
    // The lowest level of the channels measured: one without a value is no level.
    UsableValues levels;
    for (std::size_t k = 0; k < measure.accumulated.size(); ++k)
        if (measure.Measured(k)) levels.Add(measure.Mean(k));
    const double lowest = levels.Measured() ? levels.Min() : 0.0;
    double continuumShare = lowest;
    if (!last) {
        body.Book("At this pass, no continuum suppression");
    } else if (st.v.modeCont == kContinuumTotal) {
        body.Book("Total suppression");
        continuumShare = 0.0;
    } else if (st.v.modeCont == kContinuumPartial) {
        body.Book("Partial continuum suppression");
        continuumShare = (1.0 - st.v.cont) * lowest;
    } else {
        body.Book("No continuum suppression");
    }
    // A null factor, however it is spelt, weighs nothing: the pass takes nothing off.
    if (IsNullValue(st.factors[p])) {
        std::fill(st.subtracted.begin(), st.subtracted.end(), NAN);
        body.Unmeasured(Format("Pass #%d: the factor is null, no sky taken off", p + 1));
        return;
    }
    // A channel whose sky is not known takes nothing off: its values stay as they are.
    for (int k = 0; k < st.lz; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        if (!measure.Measured(i)) {
            st.subtracted[i] = NAN;
            body.Unmeasured(Format("Pass #%d channel #%d: no value in the zones, no sky taken off", p + 1, k + 1));
            continue;
        }
        st.subtracted[i] = static_cast<double>(st.factors[p]) * (measure.Mean(i) - continuumShare);
    }
}

// Pass p: every spectrum of its source less the sky, written to the next scratch cube or
// the output, and the zones measured again as they are written.
[[nodiscard]] int SubtractPass(SubstractOHRun& st, int p) {
    TaskBodyRuntime& body = st.body;
    const SubstractOHValues& v = st.v;
    const int lx = st.lx, ly = st.ly, lz = st.lz;
    const std::string sourceName[3] = {v.fin, st.scratchNames[0], st.scratchNames[1]};
    const int sourceFile[3] = {kInputFile, kScratchFiles[0], kScratchFiles[1]};
    const bool last = p == v.nbpass - 1;
    const int source = sourceFile[p];
    const int target = last ? kOutputFile : kScratchFiles[p];
    const std::string& targetName = last ? v.fout : st.scratchNames[p];
    std::vector<float>& spectrum = st.spectrum;
    long nullReference = 0;
    st.next.Reset(lz);
    body.MarkStart();
    for (int y = 0; y < ly; ++y) {
        if (y > 0)
            st.run.SetProgress((static_cast<float>(y) / static_cast<float>(ly) + static_cast<float>(p)) /
                               static_cast<float>(v.nbpass));
        if (body.ShouldStop()) return 1;
        if (st.weighted && body.ReadRow(kReferenceFile, y, st.weights, v.fref, kReadReferenceMessage)) return 1;
        const bool rowInZones = st.zones.CoversRow(y);
        for (int x = 0; x < lx; ++x) {
            if (body.ReadSpectrum(source, x, y, spectrum, sourceName[p], kReadSpectrumMessage)) return 1;
            const float weight = st.weights[static_cast<std::size_t>(x)];
            if (IsNullValue(weight)) {
                ++nullReference;  // nothing known of the sky there: the pixel is copied
            } else {
                const double w = st.weighted ? static_cast<double>(weight / static_cast<float>(lz)) : 1.0;
                for (int k = 0; k < lz; ++k) {
                    float& value = spectrum[static_cast<std::size_t>(k)];
                    const double sky = st.subtracted[static_cast<std::size_t>(k)];
                    if (IsNullValue(value) || std::isnan(sky) || body.Masked(value, x, y, k)) continue;
                    value = RoundedResult(static_cast<double>(value) - w * sky);
                }
            }
            if (body.WriteSpectrum(target, x, y, spectrum, targetName, kWriteSpectrumMessage)) return 1;
            if (rowInZones && st.zones.Holds(x, y)) st.next.Add(spectrum, spectrum, weight, st.weighted);
        }
        if (body.Mask().Failed()) {
            const MaskErrorLines& e = body.Mask().Error();
            return body.Fail(e.message, e.file, e.hint);
        }
    }
    if (nullReference > 0)
        body.Book(Format("%ld pixels with a null reference value copied unchanged", nullReference));
    std::swap(st.measure, st.next);
    return 0;
}

// The profiles of every pass drawn, then the bitmap and the control text kept.
[[nodiscard]] int FinishControlOutputs(SubstractOHRun& st) {
    TaskBodyRuntime& body = st.body;
    static const int32_t colours[4] = {11, 12, 2, 9};
    for (int q = 0; q < 4; ++q) {
        if (st.kept[q].empty()) continue;
        float mini = 0.0f, maxi = 0.0f;
        UsableExtremes(st.kept[q], mini, maxi);
        if (IsNullValue(mini)) mini = maxi = 0.0f;
        PlotProfileQuadrant(DrawnProfile(st.kept[q], mini), mini, maxi, colours[q], q + 1);
    }
    const std::string bitmap = ControlGraphicBitmap();
    st.picture.Release();
    std::string why;
    const bool closed = WriteRunOutputFile(st.run, st.v.ftxt, st.control, why) == 0;
    if (bitmap.empty()) return body.Fail("Error writing the BMP control file", st.v.fbmp, kCreateHint);
    if (body.WriteOutputFile(st.v.fbmp, bitmap, "Error writing the BMP control file")) return 1;
    if (!closed) return body.Fail("Error writing the TXT control file", st.v.ftxt, kCreateHint);
    BookTextNulls(body, st.v.ftxt, st.controlNulls);
    body.Book("You can VISUALIZE the OH curves by pressing the \"DISPLAY CONTROL\" button in the main menu window");
    return 0;
}

}  // namespace

int RunSubstractOH(TaskRun& run) {
    TaskBodyRuntime body(run);
    SubstractOHRun st(run, body);
    if (ReadSubstractOHRequest(st) || OpenSubstractOHFiles(st) || ReadZonesAndHoldPicture(st) ||
        MeasureInputZones(st))
        return 1;
    for (int p = 0; p <= st.v.nbpass; ++p) {
        if (ShowMeasurement(st, p)) return 1;
        if (p == st.v.nbpass) break;  // the check after the last pass
        ChooseSubtractedSky(st, p);
        if (SubtractPass(st, p)) return 1;
    }
    if (FinishControlOutputs(st)) return 1;
    return body.Finish();
}

}  // namespace qnw
