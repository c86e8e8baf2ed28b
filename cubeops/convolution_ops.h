#pragma once
// B18/D05 and B19: convolution or deconvolution of a cube by an instrumental profile,
// along the channels (CONVOLZ, DECONVOLZ) or over the image plane (CONVOLXY, DECONVOLXY).
// The dialog's model: the smoothing dialog's kernel choice (grid, filters, user matrix)
// or, along the channels only, a reference cube whose spectra are the profiles; the
// captions of the operation; Execute's checks and the statement; the test button's
// checks; and the profile a filter makes on the channels of a spectrum.
#include <optional>
#include <string>
#include <vector>

#include "cubeops/smoothing_ops.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kConvolutionModeSlot = NumberSlot("mode");
constexpr int kConvolutionReferenceSlot = StringSlot("fref");
constexpr int kConvolutionCenterSlot = NumberSlot("center");

// Dialog modes, as the menu lines give them.
constexpr int kConvolutionSpectral = kSmoothingSpectral;  // B18, D05
constexpr int kConvolutionSpatial = kSmoothingSpatial;    // B19

inline constexpr const char* kReferenceNotKnown = "Input 3D reference profile data file is not known";
inline constexpr const char* kTestInputNotKnown = "Inputdata file is not known";

// What the dialog keeps between showings: the kernel choice as in the smoothing dialog
// (whose mode is this dialog's), the profile source, the operation.
struct ConvolutionDialogState {
    SmoothingDialogState kernel;
    std::string referenceName;
    bool referenceFromFile = true;  // "3D apparatus fct reference file", ticked at creation
    bool deconvolution = true;      // "Deconvolution", ticked at creation
    bool noCenter = false;          // "Don't center the reference profile (unusual)"

    int Mode() const { return kernel.mode; }
    // The reference cube is the profile source: chosen, and along the channels only.
    bool UsesReference() const { return kernel.mode == kConvolutionSpectral && referenceFromFile; }
};

// Before every showing: the kernel as the smoothing dialog resets it, no files. The profile
// source and the operation stay as the user left them.
void ResetConvolutionState(ConvolutionDialogState& state);

// The user matrix file's first-line title of the mode.
const char* ConvolutionUserFileTitle(int mode);

// The texts that follow the mode and the operation.
struct ConvolutionCaptions {
    std::string caption, code, title;       // window caption, LabelQnwT1, LabelConv2
    std::string inputLabel, outputLabel;    // Label4, Label5
    std::string sourceLabel, fileBox;       // LabelRadio, GroupBoxFile
    std::string userRadio, predefinedRadio; // RadioButtonUser, RadioButton5pix
    std::string userNote;                   // LabelConv1
};
ConvolutionCaptions CaptionsOf(const ConvolutionDialogState& state);

struct ConvolutionValues {
    int mode = kConvolutionSpectral;
    bool convolution = false;
    std::string fin, fout;
    bool fromFile = false;
    SmoothingValues kernel;  // its filter keys, written with mode=0
    std::string fref;
    bool noCenter = false;
    std::string maskKeys;
};

// Execute's checks before a user kernel is saved: names given, the reference when it is
// the source, no blank in any name the statement carries.
MaybeRefusal CheckConvolutionFiles(const ConvolutionDialogState& state);
// Execute's model: the files' checks, then for a user kernel a matrix file the statement
// can carry.
DialogOutcome<ConvolutionValues> ExecuteConvolution(const ConvolutionDialogState& state);
std::string BuildDeconvolutionMacro(const ConvolutionValues& values);

// The test button's checks: the input, the reference when it is the source, no blanks.
MaybeRefusal CheckTestComputation(const ConvolutionDialogState& state);

// ---- the profile of a filter ----

// The statement's kernel keys, each applied when not 0 and replacing what an earlier one
// made: box of `square` channels, Gaussian, Lorentzian, predefined kernel `other`, then
// the user kernel's row (17 values, offsets -8..+8) when it holds any.
struct ProfileFilter {
    int square = 0;
    float gauss = 0.0f, lorentz = 0.0f;
    int other = 0;
    std::vector<float> userRow;
};
// The profile on n channels, centred on the middle channel at height 10. The 5 x 5 and
// user kernels give their middle row around that channel.
std::vector<float> MakeInstrumentalProfile(const ProfileFilter& filter, int n);
// The filter the dialog's kernel choice stands for (one key of its kind).
ProfileFilter FilterOfDialog(const SmoothingDialogState& kernel);

// ---- tasks ----

// The information file of the four keywords: the operation, the title of the axis
// ("=> Spectral deconvolution <=" along the channels), the files, then the reference cube
// and its centring or the fixed profile's filter lines.
void WriteDeconvolutionInfo(TaskBodyRuntime& body, bool spectral, const std::string& fin,
                            const std::string& fout, int square, float gauss, float lorentz,
                            int other, bool fromFile, const std::string& fref, int sign,
                            bool noCenter);

// The shared body: sign +1 convolves, -1 deconvolves. Along the channels every unmasked
// spectrum goes through FftConvolveProfile, as the profile tester does for one pixel; the
// spatial keywords stop before any output is created.
int RunConvolution(TaskRun& run, int sign, bool spatial = false);
int RunConvolZ(TaskRun& run);
int RunDeconvolZ(TaskRun& run);
int RunConvolXY(TaskRun& run);
int RunDeconvolXY(TaskRun& run);

}  // namespace qnw
