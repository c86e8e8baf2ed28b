#pragma once
// C04: the night-sky (OH) subtraction (SUBSTRACT_OH). The mean sky spectrum is measured
// in the zones of a QNZ file, optionally weighted by a 2D photometric reference, and
// subtracted from every pixel in one to three passes, each measuring what the previous
// one left. The first pass may take a profile the user redrew in the profile editor
// (a QN1 file) in place of the measured one.
#include <functional>
#include <string>
#include <vector>

#include "common/parameter_set.h"

#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kFzonesSlot = StringSlot("fzones");
constexpr int kFrefSlot = StringSlot("fref");
constexpr int kFprofSlot = StringSlot("fprof");
constexpr int kFtxtSlot = StringSlot("ftxt");
constexpr int kModeRefSlot = NumberSlot("mode_ref");
constexpr int kNbpassSlot = NumberSlot("nbpass");
constexpr int kFact1Slot = NumberSlot("fact1");
constexpr int kFact2Slot = NumberSlot("fact2");
constexpr int kFact3Slot = NumberSlot("fact3");
constexpr int kModeContSlot = NumberSlot("mode_cont");
constexpr int kContSlot = NumberSlot("cont");
constexpr int kModeProfSlot = NumberSlot("mode_prof");

// mode_cont: what of the zones' continuum the last pass takes off.
constexpr int kContinuumKept = 0;
constexpr int kContinuumTotal = 1;
constexpr int kContinuumPartial = 2;

// What the statement carries (and the dialog composes).
struct SubstractOHValues {
    std::string fin, fout, fzones, fref, fprof, fbmp, ftxt;
    int modeRef = 0;
    int nbpass = 1;
    float fact1 = 1.0f, fact2 = 1.0f, fact3 = 1.0f;
    int modeCont = kContinuumKept;
    float cont = 0.0f;
    int modeProf = 0;
    std::string maskKeys;
};

// The dialog's fields: full names and the edits' texts.
struct SubstractOHFields {
    std::string input, output, zones, reference, bmp, txt, qn1;
    std::string editPass = "1", editF1 = "1.", editF2 = "1.", editF3 = "1.", editCont = "0.";
    bool useReference = false;
    int modeCont = kContinuumKept;
    bool interactive = true;  // build and correct the profile in the editor
    int previousPass = 9;
};

// The dialog's defaults in the working directory (OH.BMP, OH.TXT, PROFILOH.QN1).
SubstractOHFields SubstractOHDefaults(const std::string& workingDirectory);
// The pass count changed: the factors of 1, 2 or 3 passes (1.; 0.8, 1.; 0.7, 0.9, 1.).
// False when the count is the one shown before (nothing changes).
bool SubstractOHPassChange(SubstractOHFields& f);
// The checks of Execute in order; the values with mode_prof 1 when the profile is built
// interactively (the caller builds it before composing the statement).
DialogOutcome<SubstractOHValues> ExecuteSubstractOH(const SubstractOHFields& f);
// The chosen names' extensions, exact upper case.
MaybeRefusal CheckSubstractOHOutput(const std::string& path);
MaybeRefusal CheckSubstractOHBitmap(const std::string& path);
MaybeRefusal CheckSubstractOHText(const std::string& path);
MaybeRefusal CheckSubstractOHProfile(const std::string& path);

// The mean sky profile of the zones as the editor starts from it, measured through the
// main thread's file table (its numbers 1 and 2, closed before and after). False with
// the error box's lines.
struct NightSkyProfile {
    std::vector<float> profile;
    int zones = 0;
    long pixels = 0;
};
bool MeasureNightSkyProfile(const ParameterSet& set, const SubstractOHValues& v,
                            const std::function<void(int percent)>& progress,
                            NightSkyProfile& out, DialogRefusal& error);

std::string BuildSubstractOHMacro(const SubstractOHValues& v);

// The information file's lines (after its title).
std::vector<std::string> SubstractOHInfoLines(const SubstractOHValues& v);

// The name of a temporary cube (1 or 2) of the task in `slot`: each slot has its own, so
// two tasks never write into each other's.
std::string SubstractOHScratchName(const std::string& workingDirectory, int slot, int which);

int RunSubstractOH(TaskRun& run);

}  // namespace qnw
