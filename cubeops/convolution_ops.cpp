#include "cubeops/convolution_ops.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/numerics.h"
#include "cubeops/fft_kit.h"
#include "cubeops/smoothing_kernels.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"
#include "nucleus/statement_builder.h"

namespace qnw {

void ResetConvolutionState(ConvolutionDialogState& s) {
    ResetSmoothingState(s.kernel);
    s.referenceName.clear();
}

const char* ConvolutionUserFileTitle(int mode) {
    return mode == kConvolutionSpectral ? " ! Spectral deconvolution user file"
                                        : " ! Spatial deconvolution user file";
}

ConvolutionCaptions CaptionsOf(const ConvolutionDialogState& s) {
    const bool spectral = s.Mode() == kConvolutionSpectral;
    const std::string op = s.deconvolution ? "deconvolution" : "convolution";
    const std::string Op = s.deconvolution ? "Deconvolution" : "Convolution";
    ConvolutionCaptions c;
    c.caption = spectral ? "B18 QNw spectral convolution/deconvolution"
                         : "B19 QNw spatial convolution/deconvolution";
    c.code = spectral ? "B18" : "B19";
    c.title = (spectral ? "3D spectral " : "2D or 3D spatial ") + op;
    c.inputLabel = spectral ? "Input 3D file" : "Input 2D or 3D file";
    c.outputLabel = spectral ? "Output 3D file" : "Output 2D or 3D file";
    c.sourceLabel = Op + " mode";
    c.fileBox = Op + " file";
    c.userRadio = s.deconvolution ? "User deconvol." : "User convolution";
    c.predefinedRadio = s.deconvolution ? "Deconvol. 5 pix" : "Convolution 5 pix";
    c.userNote = "User " + op + ": the grid's own values, written to a text file at Execute. "
                 "Square, Gauss, Lorentz and the 5 x 5 kernels are the defined " + op + "s.";
    return c;
}

MaybeRefusal CheckConvolutionFiles(const ConvolutionDialogState& s) {
    const bool reference = s.UsesReference();
    // The statement splits at blanks: a reference name with one would lose its end.
    return FirstRefusal(
        [&] { return RequireNames({&s.kernel.inputName, &s.kernel.outputName}, kNamesNotKnown); },
        [&] { return reference ? RequireNames({&s.referenceName}, kReferenceNotKnown) : std::nullopt; },
        [&] { return RefuseBlankNames({&s.kernel.inputName, &s.kernel.outputName}); },
        [&] { return reference ? RefuseBlankNames({&s.referenceName}) : std::nullopt; });
}

DialogOutcome<ConvolutionValues> ExecuteConvolution(const ConvolutionDialogState& s) {
    if (const MaybeRefusal refusal = CheckConvolutionFiles(s)) return *refusal;
    ConvolutionValues v;
    v.mode = s.Mode();
    v.convolution = !s.deconvolution;
    v.fin = s.kernel.inputName;
    v.fout = s.kernel.outputName;
    v.fromFile = s.UsesReference();
    if (v.fromFile) {
        v.fref = s.referenceName;
        v.noCenter = s.noCenter;
        return v;
    }
    // The kernel's own checks (a user kernel's matrix file).
    const DialogOutcome<SmoothingValues> kernel = ExecuteSmoothing(s.kernel);
    if (const auto* refusal = std::get_if<DialogRefusal>(&kernel)) return *refusal;
    v.kernel = std::get<SmoothingValues>(kernel);
    return v;
}

std::string BuildDeconvolutionMacro(const ConvolutionValues& v) {
    const bool spectral = v.mode == kConvolutionSpectral;
    const char* keyword = v.convolution ? (spectral ? "CONVOLZ" : "CONVOLXY")
                                        : (spectral ? "DECONVOLZ" : "DECONVOLXY");
    const bool file = spectral && v.fromFile;
    StatementBuilder statement(keyword);
    statement.Add(" fin=%s", v.fin).Add(" fout=%s", v.fout).Add(file ? " mode=1" : " mode=0");
    if (!file) {
        const int k = v.kernel.filterKind;
        if (k == kFilterSquare) statement.AddCompact(" square=%d", v.kernel.squareSize);
        if (k == kFilterGauss) statement.AddCompact(" gauss=%15.7G", v.kernel.gaussFwhm);
        if (k == kFilterLorentz) statement.AddCompact(" lorentz=%15.7G", v.kernel.lorentzFwhm);
        if (k == kFilterPredefined) statement.AddCompact(" other=%d", v.kernel.predefined);
        if (k == kFilterUser) statement.Add(" user=%s", v.kernel.user);
    } else {
        statement.Add(" fref=%s", v.fref).Add(v.noCenter ? " center=1" : " center=0");
    }
    return statement.Append(v.maskKeys).End();
}

MaybeRefusal CheckTestComputation(const ConvolutionDialogState& s) {
    const bool reference = s.UsesReference();
    return FirstRefusal(
        [&] { return RequireNames({&s.kernel.inputName}, kTestInputNotKnown); },
        [&] { return reference ? RequireNames({&s.referenceName}, kReferenceNotKnown) : std::nullopt; },
        [&] { return RefuseBlankNames({&s.kernel.inputName}); },
        [&] { return reference ? RefuseBlankNames({&s.referenceName}) : std::nullopt; });
}

// ---- the profile of a filter ----

std::vector<float> MakeInstrumentalProfile(const ProfileFilter& f, int n) {
    std::vector<float> profile(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    const float centre = ProfileCentre(n);
    if (f.square != 0) MakeBoxProfile(profile, centre, kProfileHeight, static_cast<float>(f.square));
    if (f.gauss != 0.0f) MakeGaussProfile(profile, centre, kProfileHeight, f.gauss);
    if (f.lorentz != 0.0f) MakeLorentzProfile(profile, centre, kProfileHeight, f.lorentz);
    // The 5 x 5 and user kernels: their middle row, its centre on the middle channel.
    auto placeRow = [&](const SpectralKernel& row) {
        std::fill(profile.begin(), profile.end(), 0.0f);
        const int c = static_cast<int>(centre);
        for (int p = 0; p < kKernelSide; ++p) {
            const int channel = c + p - kKernelCentre;
            if (channel >= 0 && channel < n)
                profile[static_cast<std::size_t>(channel)] = row[static_cast<std::size_t>(p)];
        }
    };
    if (f.other != 0) placeRow(MiddleRow(PredefinedKernel(f.other)));
    if (std::any_of(f.userRow.begin(), f.userRow.end(), [](float v) { return v != 0.0f; })) {
        SpectralKernel row{};
        std::copy_n(f.userRow.begin(), std::min<std::size_t>(f.userRow.size(), kKernelSide), row.begin());
        placeRow(row);
    }
    return profile;
}

ProfileFilter FilterOfDialog(const SmoothingDialogState& k) {
    ProfileFilter f;
    switch (k.filterKind) {
        case kFilterSquare: f.square = 2 * k.squareHalfWidth + 1; break;
        case kFilterGauss: f.gauss = k.gaussFwhm; break;
        case kFilterLorentz: f.lorentz = k.lorentzFwhm; break;
        case kFilterPredefined: f.other = k.predefined; break;
        case kFilterUser: {
            // The spectral grid keeps its row on row 0; a spatial kernel gives its middle row.
            const std::vector<float> values = UserMatrixValuesOfCells(k.cells, k.mode);
            const std::size_t from = k.mode == kSmoothingSpectral ? 0 : kKernelCentre * kKernelSide;
            f.userRow.assign(values.begin() + static_cast<long>(from),
                             values.begin() + static_cast<long>(from + kKernelSide));
            break;
        }
        default: break;
    }
    return f;
}

}  // namespace qnw

// ---- tasks ----

namespace qnw {
namespace {

constexpr float kRescaleAbove = 1.0e30f;
constexpr const char* kReadInput = "Error reading the 3D input data file";
constexpr const char* kReadReference = "Error reading the 3D reference data file";
constexpr const char* kWriteOutput = "Error writing the 3D output data file";

// Whether any value is null; a test without a branch per value, for every spectrum.
bool HasBlank(std::span<const float> values) {
    bool blank = false;
    for (float v : values) blank |= IsNullValue(v);
    return blank;
}

// A profile without a value other than 0 has no shape to convolve with.
bool AllZero(const std::vector<float>& profile) {
    return std::all_of(profile.begin(), profile.end(), [](float v) { return v == 0.0f; });
}

}  // namespace

void WriteDeconvolutionInfo(TaskBodyRuntime& body, bool spectral, const std::string& fin,
                            const std::string& fout, int square, float gauss, float lorentz,
                            int other, bool fromFile, const std::string& fref, int sign,
                            bool noCenter) {
    std::string text = sign > 0 ? "CONVOLUTION\n" : "DECONVOLUTION\n";
    text += spectral ? "=> Spectral deconvolution <=\n" : "=> Spatial deconvolution <=\n";
    text += Format("-> Input file  : %s\n", fin.c_str());
    text += Format("-> Output file : %s\n", fout.c_str());
    if (fromFile) {
        text += "-> mode : using a 3D reference file\n";
        text += Format("-> Reference file  : %s\n", fref.c_str());
        text += noCenter ? "-> Profiles NOT centered\n" : "-> Profiles centered\n";
    } else {
        text += "-> mode : using a fixed matrix\n";
        for (const std::string& line : SmoothingModeLines(
                 spectral ? kSmoothingSpectral : kSmoothingSpatial, square, gauss, lorentz, other))
            text += line;
    }
    if (WriteInformationText(body.Run(), text) != 0)
        body.Book("The information file could not be written");
}

namespace {

// The largest |v| of a spectrum (a NaN is passed over). Apart, so that the running maximum
// stays in a register: inlined where the result lives across a call, it was kept in the
// frame and the loop waited on its own store at every value.
[[gnu::noinline]] float LargestMagnitude(std::span<const float> values) {
    float largest = 0.0f;
    for (const float v : values) {
        const float a = std::fabs(v);
        largest = largest < a ? a : largest;
    }
    return largest;
}

// What a convolution run keeps between its steps. Every step returns 0 to go on, or 1 once
// the run's error lines are stored.
struct ConvolutionRun : RunStateHead {
    ConvolutionRun(TaskRun& r, TaskBodyRuntime& b, int sg, bool sp) : RunStateHead(r, b), sign(sg), spatial(sp) {}

    const int sign;
    const bool spatial;
    std::string fin, fout, fref, user;
    int square = 0, other = 0;
    float gauss = 0.0f, lorentz = 0.0f;
    bool fromFile = false, noCenter = false;

    std::vector<float> profile, in, out;
    ProfileCentring centring = ProfileCentring::kOnPeak;
    // A fixed profile is made ready once for every spectrum; a reference cube's changes
    // with each.
    std::optional<PreparedProfile> prepared;
    long long undefined = 0, computed = 0;

    // One spectrum's operation: by the prepared profile, or by the reference's own.
    int Apply() {
        return prepared ? prepared->Apply(in, out) : FftConvolveProfile(in, profile, out, sign, centring);
    }
    // A spectrum near the float range is transformed at a smaller scale: the sums of a
    // transform would overflow where the convolved values themselves stay in range.
    int Convolve() {
        const float largest = LargestMagnitude(in);
        if (!(largest > kRescaleAbove)) return Apply();
        // The spectrum is given back as read (a masked channel keeps its value to the bit):
        // scaled down and up again, a value need not come back the same.
        const std::vector<float> read = in;
        for (float& v : in) v /= largest;
        const int code = Apply();
        in = read;
        for (float& v : out) v *= largest;  // beyond the range: an infinity, written null
        return code;
    }
};

[[nodiscard]] int ReadConvolutionRequest(ConvolutionRun& st) {
    TaskBodyRuntime& body = st.body;
    st.fin = body.Name(kFinSlot);
    st.fout = body.Name(kFoutSlot);
    st.fref = body.Name(kConvolutionReferenceSlot);
    st.user = body.Name(kUserSlot);
    st.square = body.Int(kSquareSlot);
    st.gauss = st.run.ParamValues[kGaussSlot];
    st.lorentz = st.run.ParamValues[kLorentzSlot];
    st.other = body.Int(kOtherSlot);
    st.fromFile = body.Int(kConvolutionModeSlot) == 1;
    st.noCenter = st.fromFile && body.Int(kConvolutionCenterSlot) == 1;
    return body.PrepareMask();
}

[[nodiscard]] int OpenConvolutionInputs(ConvolutionRun& st) {
    TaskBodyRuntime& body = st.body;
    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(st.run, 0, st.fin, kind, shown, text) != 0)
        return body.Fail("Error opening the 3D input data file", st.fin, kOpenHintName);
    if (kind != kDataKindCube)
        return body.Fail(Format("Input file is not 3D : nb dimensions = %d", kind), st.fin, "");
    // A reference the statement names stays the user's, whether this mode reads it or not.
    if (!st.fromFile && body.DeclareNamedInput(st.fref)) return 1;
    if (st.fromFile) {
        if (OpenDataFile(st.run, 3, st.fref, kind, shown, text) != 0)
            return body.Fail("Error opening the 3D reference data file", st.fref, kOpenHintName);
        if (kind != kDataKindCube)
            return body.Fail(Format("Reference file is not 3D : nb dimensions = %d", kind), st.fref, "");
    }
    // Nothing defines a convolution over the image plane: stop before an output exists.
    if (st.spatial)
        return body.Fail(st.sign > 0 ? "The spatial convolution is not available"
                                     : "The spatial deconvolution is not available",
                         st.fin,
                         "Use B18 for a convolution along the channels, B09 for a spatial kernel");
    return 0;
}

// The fixed profile is built, and a deconvolution by it tried, before the output is
// created: a profile that cannot serve fails the run with nothing written.
[[nodiscard]] int PrepareFixedProfile(ConvolutionRun& st) {
    TaskBodyRuntime& body = st.body;
    st.profile.assign(static_cast<std::size_t>(st.lz), 0.0f);
    st.in.resize(st.profile.size());
    st.out.resize(st.profile.size());
    st.centring = st.noCenter ? ProfileCentring::kAsGiven : ProfileCentring::kOnPeak;
    // The profile a key names stays the user's, whether this mode reads it or not.
    if (body.DeclareNamedInput(st.user)) return 1;
    if (st.fromFile) return 0;
    ProfileFilter filter{st.square, st.gauss, st.lorentz, st.other, {}};
    if (!st.user.empty()) {
        const std::string layout =
            Format("The file must hold %d values, one at the start of each line", kKernelSide);
        std::string text;
        if (body.ReadInputFile(st.user, text, "Error reading the user matrix file", layout)) return 1;
        if (ParseUserMatrix(text, kKernelSide, filter.userRow) != 0)
            return body.Fail("Error reading the user matrix file", st.user, layout);
        if (const std::size_t nulls = NullWeightsWeighNothing(filter.userRow))
            body.Book(Format("User matrix: %zu null weights weigh nothing", nulls));
    }
    st.profile = MakeInstrumentalProfile(filter, st.lz);
    if (AllZero(st.profile))
        return body.Fail("No instrumental profile : give square, gauss, lorentz, other or user", st.fin,
                         "");
    st.prepared.emplace(st.profile, st.sign, st.centring);
    const int code = st.prepared->Apply(st.in, st.out);
    if (code == kFftZeroInSpectrum)
        return body.Fail("The instrumental profile cannot be deconvolved", st.fin,
                         "Its spectrum holds a zero: choose a wider or another profile");
    if (code != kFftOk) return body.Fail("Not enough memory for the convolution", st.fin, "");
    return 0;
}

[[nodiscard]] int CreateConvolutionOutput(ConvolutionRun& st) {
    std::string shown, text;
    if (CreateDataFile(st.run, 1, kDataKindCube, st.fout, shown, text) != 0)
        return st.body.Fail("Error creating the 3D output data file", st.fout, kCreateHint);
    WriteDeconvolutionInfo(st.body, true, st.fin, st.fout, st.square, st.gauss, st.lorentz, st.other,
                           st.fromFile, st.fref, st.sign, st.noCenter);
    return 0;
}

// Every spectrum convolved and written in file order, counting those left undefined.
[[nodiscard]] int ConvolveSpectra(ConvolutionRun& st) {
    TaskBodyRuntime& body = st.body;
    const int lx = st.lx, lz = st.lz;
    const bool fromFile = st.fromFile;
    std::vector<float>& in = st.in;
    std::vector<float>& out = st.out;
    std::vector<float>& profile = st.profile;
    const bool fixedProfileBlank = !fromFile && HasBlank(profile);
    body.MarkStart();
    return body.ForEachRow([&](int y) {
        for (int x = 0; x < lx; ++x) {
            if (body.ReadNextSpectrum(0, in, st.fin, kReadInput)) return 1;
            if (fromFile && body.ReadNextSpectrum(3, profile, st.fref, kReadReference)) return 1;
            bool any = false;
            for (int k = 0; k < lz && !any; ++k) any = body.Masked(in[static_cast<std::size_t>(k)], x, y, k) == 0;
            if (any) {
                // A blank anywhere in the spectrum or its profile reaches every channel of a
                // circular operation: the result is undefined.
                const bool blank = HasBlank(in) || (fromFile ? HasBlank(profile) : fixedProfileBlank);
                ++st.computed;
                if (blank || (fromFile && AllZero(profile)) || st.Convolve() != kFftOk) {
                    std::fill(out.begin(), out.end(), kNullValue);
                    ++st.undefined;
                }
                for (int k = 0; k < lz; ++k) {
                    const std::size_t i = static_cast<std::size_t>(k);
                    if (body.Masked(in[i], x, y, k)) out[i] = in[i];
                }
            } else {
                std::copy(in.begin(), in.end(), out.begin());
            }
            if (body.WriteNextSpectrum(1, out, st.fout, kWriteOutput)) return 1;
        }
        return 0;
    });
}

// An output of nulls only is no result: the run fails and the older file stays.
[[nodiscard]] int ReportUndefinedSpectra(ConvolutionRun& st) {
    if (st.computed > 0 && st.undefined == st.computed)
        return st.body.Fail(st.sign > 0 ? "No spectrum could be convolved" : "No spectrum could be deconvolved",
                            st.fromFile ? st.fref : st.fin,
                            st.fromFile ? "Every spectrum or its reference profile is blank, all 0 or cannot be "
                                          "deconvolved"
                                        : "Every spectrum holds a blank value");
    if (st.undefined > 0)
        st.body.Book(Format("%lld spectra left undefined (blank values or a profile that cannot be "
                            "deconvolved)",
                            st.undefined));
    return 0;
}

}  // namespace

int RunConvolution(TaskRun& run, int sign, bool spatial) {
    TaskBodyRuntime body(run);
    ConvolutionRun st(run, body, sign, spatial);
    if (ReadConvolutionRequest(st) || OpenConvolutionInputs(st) || PrepareFixedProfile(st) ||
        CreateConvolutionOutput(st) || ConvolveSpectra(st) || ReportUndefinedSpectra(st))
        return 1;
    return body.Finish();
}

int RunConvolZ(TaskRun& run) { return RunConvolution(run, +1); }
int RunDeconvolZ(TaskRun& run) { return RunConvolution(run, -1); }
int RunConvolXY(TaskRun& run) { return RunConvolution(run, +1, true); }
int RunDeconvolXY(TaskRun& run) { return RunConvolution(run, -1, true); }

}  // namespace qnw
