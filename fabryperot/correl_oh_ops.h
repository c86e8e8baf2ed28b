#pragma once
// C05: the photometric response of every scanning channel of a raw (not dephased) CCD
// cube, measured on the night-sky lines of sky zones (CORREL_OH). The zones' spectra,
// each read at its pixel's phase, give the sky profile in the wavelength frame; then,
// channel by channel, what every zone pixel measured (averaged over a small beam) is
// fitted against what that profile predicts for it, measured = a x real + b, and the
// inverse correction is written as the channel's line of a QNX file.
#include <span>
#include <string>
#include <vector>

#include "nucleus/function_dialog_model.h"
#include "nucleus/task_table.h"

namespace qnw {

class TaskBodyRuntime;

// What the statement carries (and the dialog composes).
struct CorrelOHValues {
    std::string fin, phPrb, fzones, fphotom, fref;
    int modeRef = 0;
    bool controlBmp = false;
    float bkgd = 0.15f, high = 0.9f;
    int beam = 5;
    bool phaseCorr = false;
};

// The beam list of the dialog: item i is a square of 2i + 1 pixels.
constexpr int kCorrelOHBeamItems = 10;
constexpr int kCorrelOHDefaultBeamItem = 2;
std::string CorrelOHBeamItemText(int item);

// The dialog's fields: full names, edits and boxes.
struct CorrelOHFields {
    std::string input, phase, zones, qnx, reference;
    std::string editLimit1 = "0.15", editLimit2 = "0.90";
    bool useReference = false;  // the box as ticked now
    // Set by an Execute with the box ticked and cleared only when the dialog is shown
    // again, so a reference named once in a showing stays in its statement.
    bool referenceFlag = false;
    bool controlBmp = false;
    int beamItem = kCorrelOHDefaultBeamItem;
    bool phaseCorr = false;  // kept from one showing to the next
};

// The defaults of a showing: the parabolic phase map of the working directory when it
// exists; the micro-phase choice of `previous` is kept.
CorrelOHFields CorrelOHDefaults(const std::string& workingDirectory, const CorrelOHFields& previous);
// The pattern of the control bitmaps' names, as the dialog shows it.
std::string CorrelOHBitmapPattern(const std::string& workingDirectory);
// The checks of Execute in order (the reference flag is set on the way).
DialogOutcome<CorrelOHValues> ExecuteCorrelOH(CorrelOHFields& f);
std::string BuildCorrelOHMacro(const CorrelOHValues& v);
// The information file of the run (its last line, for C05, has no line end).
void WriteCorrelOHInfo(TaskBodyRuntime& body, const CorrelOHValues& v);

// One channel's fit. Points are (real, measured) pairs; the cuts keep the points whose
// real value lies between rmin + bkgd (rmax - rmin) and rmin + high (rmax - rmin) and
// whose measured value lies between the 2 % and 98 % quantiles of the measured values.
struct ChannelFit {
    long points = 0;  // before the cuts
    float rmin = 0.0f, rmax = 0.0f, lowCut = 0.0f, highCut = 0.0f, q2 = 0.0f, q98 = 0.0f;
    long selected = 0;
    bool fitted = false;  // false: no point, fewer than two selected, or a singular system
    float a = 0.0f, b = 0.0f;
    float A = 1.0f, B = 0.0f;  // the channel's correction (1, 0 when not fitted)
    bool Selects(float real, float measured) const {
        return lowCut <= real && real <= highCut && q2 <= measured && measured <= q98;
    }
};
ChannelFit FitChannelResponse(std::span<const float> real, std::span<const float> measured,
                              float bkgd, float high);

int RunCorrelOH(TaskRun& run);

}  // namespace qnw
