#include "cubeops/convolution_ops.h"

#include <algorithm>

#include "common/numerics.h"
#include "cubeops/fft_kit.h"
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
