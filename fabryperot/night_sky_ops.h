#pragma once
// C04: the night-sky (OH) subtraction (SUBSTRACT_OH). The mean sky spectrum is measured
// in the zones of a QNZ file, optionally weighted by a 2D photometric reference, and
// subtracted from every pixel in one to three passes, each measuring what the previous
// one left. The first pass may take a profile the user redrew in the profile editor
// (a QN1 file) in place of the measured one.
#include <string>

#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kFzonesSlot = StringSlot("fzones");
constexpr int kFrefSlot = StringSlot("fref");
constexpr int kFprofSlot = StringSlot("fprof");
constexpr int kFbmpSlot = StringSlot("fbmp");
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

std::string BuildSubstractOHMacro(const SubstractOHValues& v);

// The information file's lines (after its title).
std::vector<std::string> SubstractOHInfoLines(const SubstractOHValues& v);

// The name of a temporary cube (1 or 2) of the task in `slot`: each slot has its own, so
// two tasks never write into each other's.
std::string SubstractOHScratchName(const std::string& workingDirectory, int slot, int which);

int RunSubstractOH(TaskRun& run);

}  // namespace qnw
