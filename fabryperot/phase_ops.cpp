/*
 * Runs the PHASE task from its statement to its four output images. The statement's slots are read
 * once into a settings record, which a shared state object carries, with the parameter set,
 * through the steps. Inputs are checked first, then the cube is opened, the outputs are created
 * and the settings are listed. The steps follow in a fixed order, since each one uses files or
 * state fields filled by those before it. A nonzero return from a step ends the run.
 */
#include "fabryperot/phase_ops.h"

#include "common/fabry_perot.h"
#include "fabryperot/phase_steps.h"
#include "fabryperot/scanning_corrections.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

float Number(const TaskRun& run, int slot) { return run.ParamValues[static_cast<std::size_t>(slot)]; }

// Holds a reference to the file name, so the settings that own the string must outlive the entry.
struct OutputFile {
    int number;
    const std::string& name;
    const char* createMessage;
};

}  // namespace

// Copies the values as the statement gives them, with no conversion or range check. The later
// steps do the converting: step 3 takes 1 from the centre, so xc = 256.5 becomes 255.5 in pixels
// counted from 0.
PhaseSettings ReadPhaseSettings(const TaskRun& run) {
    PhaseSettings s;
    s.fin = run.ParamStrings[kFinSlot];
    s.phBru = run.ParamStrings[kPhBruSlot];
    s.phPrb = run.ParamStrings[kPhPrbSlot];
    s.calRv = run.ParamStrings[kCalRvSlot];
    s.calSum = run.ParamStrings[kCalSumSlot];
    s.xl1 = Number(run, kPhaseXl1Slot);
    s.xc = Number(run, kXcSlot);
    s.yc = Number(run, kYcSlot);
    s.ellipt = Number(run, kElliptSlot);
    s.center = run.IntParam(kCenterSlot);
    s.elliptCcd = run.IntParam(kElliptCcdSlot);
    s.pPf = run.IntParam(kPPfSlot);
    s.lmbdP = Number(run, kLmbdPSlot);
    s.lmbdCal = Number(run, kLmbdCalSlot);
    s.lmbdScancal = Number(run, kLmbdScancalSlot);
    s.lmbdObj = Number(run, kLmbdObjSlot);
    s.lmbdScanobj = Number(run, kLmbdScanobjSlot);
    // Still in degrees here; step 4 turns them into radians. The minimum may exceed the maximum:
    // 350 to 10 selects the sector across 0.
    s.minAngle = Number(run, kMinAngleSlot);
    s.maxAngle = Number(run, kMaxAngleSlot);
    s.minRadius = Number(run, kMinRadiusSlot);
    s.maxRadius = Number(run, kMaxRadiusSlot);
    s.algorithm = run.IntParam(kAlgorithmSlot);
    s.pcMono = run.IntParam(kPcMonoSlot);
    s.chgChnls = run.IntParam(kChgChnlsSlot);
    return s;
}

// Lists the settings as given, before step 3 runs, so the centre and ratio shown are the user's
// values and not the measured ones.
void WritePhaseInfo(TaskBodyRuntime& body, const PhaseSettings& s) {
    // Indexed by algorithm - 1, so the order must follow kSlopeChange = 1 and kFixedLevels = 2.
    static const char* const kAlgorithmNames[] = {"slope change", "fixed levels"};
    std::vector<std::string> lines = {
        Format("-> 3D input file  : %s\n", s.fin.c_str()),
        Format("-> 2D rough phase output file : %s\n", s.phBru.c_str()),
        Format("-> 2D parabolic phase output file : %s\n", s.phPrb.c_str()),
        Format("-> 2D sum of calibration channels output file : %s\n", s.calSum.c_str()),
        Format("-> 2D test of calibrations though the parabolic phase : %s\n", s.calRv.c_str()),
        Format("-> Reference wavelength for channel #1 : %f\n", s.xl1),
        Format("-> Approximated center of the rings : X=%f  Y=%f\n", s.xc, s.yc),
        Format("-> Approximate X/Y pixel ratio : %f\n", s.ellipt),
        s.center == kCenterChecked
            ? "-> Check coherence of center of the rings and Y/X pixel ratio : YES\n"
            : "-> ENFORCE user values for center of rings and Y/X pixel ratio : YES\n",
        s.elliptCcd == 0 ? "-> ellipticity will be computed\n"
                         : "-> ellipticity forced to 1 (case of CCD)\n",
        Format("-> Perot Fabry interference order : %d at %10.3f Angstroems\n", s.pPf, s.lmbdP),
        Format("-> Calibration reference line : %10.3f Angstroems\n", s.lmbdCal),
        Format("-> Calibration scanning wavelength : %10.3f Angstroems\n", s.lmbdScancal),
        Format("-> Object zero-velocity line wavelength : %10.3f Angstroems\n", s.lmbdObj),
        Format("-> Object scanning wavelength : %10.3f Angstroems\n", s.lmbdScanobj),
        Format("-> Sector angle between %8.2f and %8.2f degrees\n", s.minAngle, s.maxAngle),
        Format("-> Radius between %8.2f and %8.2f pixels\n", s.minRadius, s.maxRadius),
    };
    // The body refuses any other algorithm before writing this file.
    if (s.algorithm == kSlopeChange || s.algorithm == kFixedLevels)
        lines.push_back(Format("-> algorithm : %s\n", kAlgorithmNames[s.algorithm - 1]));
    // Only the key that goes with the chosen algorithm is listed, although step 2 passes both to
    // the line finder.
    if (s.algorithm == kSlopeChange)
        lines.push_back(Format("-> successive changed channel sense : %d\n", s.chgChnls));
    if (s.algorithm == kFixedLevels)
        lines.push_back(
            Format("-> %d percent of channels values define monochromatic level\n", s.pcMono));
    body.WriteInformation("Phase computation", lines);
}

int RunPhase(TaskRun& run) {
    TaskBodyRuntime body(run);
    const PhaseSettings s = ReadPhaseSettings(run);
    if (body.PrepareMask()) return 1;
    PhaseState st(body, s, run.Parameters);
    // Comes before the two checks below because they read this same set.
    UpdateDerivedParameters(st.set);

    // What would make a later step divide by zero is refused before any file is created.
    const ScanningProblem problem = CheckScanningInputs(st.set, s.lmbdCal);
    // An empty message means that no problem was found.
    if (!problem.message.empty()) return body.Fail(problem.message, problem.value, problem.hint);
    const ScanningProblem order = CheckCalibrationOrder(st.set, s.pPf, s.lmbdCal);
    if (!order.message.empty()) return body.Fail(order.message, order.value, order.hint);

    body.Book("Beginning step 1 : opening/creating files");
    int kind = 0;
    if (body.OpenInput(kPhaseCubeFile, s.fin, kind, kOpenHintName, kDataKindCube,
                       "Input file is not 3D !"))
        return 1;
    // The numbers are those the steps later pass to ReadRow and WriteRow. Step 2 fills the rough
    // phase and the sum, steps 5 and 7 the parabolic map, and step 8 the velocity image.
    const OutputFile outputs[] = {
        {kRoughFile, s.phBru, "Error creating the PHAS_BRU output data file"},
        {kParabolicFile, s.phPrb, "Error creating the PHAS_PRB output data file"},
        {kVelocityFile, s.calRv, "Error creating the CAL_RV output data file"},
        {kSumFile, s.calSum, "Error creating the CAL_SUM output data file"},
    };
    for (const OutputFile& out : outputs) {
        std::string shown, text;
        if (CreateDataFile(run, out.number, kDataKindImage, out.name, shown, text) != 0)
            return body.Fail(out.createMessage, out.name, kCreateHint);
    }
    WritePhaseInfo(body, s);
    body.MarkStart();

    body.Book("Beginning step 2 : computing the rough phase");
    if (RoughPhaseStep(st)) return 1;
    body.Book("Beginning step 3 : computing the center of rings");
    // The order matters, and || stops at the first failure. The centre step sets st.x and st.y,
    // from which the radius step derives rmin, rmax and bins; the last step sizes its radius table
    // with them. Radii from 5 to 100 give 100 - 5 + 2 = 97 bins.
    if (RingCentreStep(st) || RadiusRangeStep(st) || ParabolicPhaseSteps(st)) return 1;
    return body.Finish();
}

}  // namespace qnw
