/*
 * Builds and runs the LAMBDA statement, which lines up a cube's channels using a phase map. The
 * dialog path goes from default fields through ExecuteLambda to BuildLambdaMacro; RunLambda later
 * takes the same three names from its slots. It opens both inputs, creates the output, writes the
 * information and then handles one spectrum per phase value, so the map and the cube must be
 * walked in the same order.
 */
#include "fabryperot/wavelength_ops.h"

#include <algorithm>
#include <vector>

#include "common/cyclic_analysis.h"
#include "common/parameter_set.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr int kPhPrbSlot = StringSlot("ph_prb");
constexpr int kInputFile = 0, kOutputFile = 1, kPhaseFile = 4;

}  // namespace

// Only the phase name is filled in: a working directory of /data gives /data/Phas_prb.QN2. The
// order of the initialisers follows LambdaFields: input, phase, output.
LambdaFields LambdaDefaultFields(const std::string& workingDirectory) {
    return {"", workingDirectory + "/" + kLambdaPhaseDefault, ""};
}

MaybeRefusal CheckLambdaOutput(const std::string& path) {
    return CheckExactOutputExtension(path, "QN3", kLambdaOutputExtensionText);
}

// Checks names only; whether the files exist and hold the right kind of data is found out by
// RunLambda when it opens them.
DialogOutcome<LambdaValues> ExecuteLambda(const LambdaFields& f) {
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.phaseName, &f.outputName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &f.phaseName, &f.outputName}); });
    if (refusal) return *refusal;
    return LambdaValues{f.inputName, f.phaseName, f.outputName};
}

std::string BuildLambdaMacro(const LambdaValues& v) {
    return StatementBuilder("LAMBDA")
        .Add(" fin=%s", v.fin)
        .Add(" ph_prb=%s", v.phPrb)
        .Add(" fout=%s", v.fout)
        .End();
}

void WriteLambdaInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& phase,
                     const std::string& fout) {
    body.WriteInformation("Computation of wavelength maps",
                          {Format("-> 3D input data file  : %s\n", fin.c_str()),
                           Format("-> 2D input phase file : %s\n", phase.c_str()),
                           Format("-> 3D output data file : %s\n", fout.c_str())});
}

// Returns 1 on the first failure, and reaches Finish only when the row loop reports none.
int RunLambda(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string phase = body.Name(kPhPrbSlot);
    const std::string fout = body.Name(kFoutSlot);
    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(run, kInputFile, fin, kind, shown, text) != 0 || kind != kDataKindCube)
        return body.Fail("Error opening the 3D input data file", fin, kOpenHintName);
    if (OpenDataFile(run, kPhaseFile, phase, kind, shown, text) != 0 || kind != kDataKindImage)
        return body.Fail("Error opening the phase input data file", phase, kOpenHintName);
    if (CreateDataFile(run, kOutputFile, kDataKindCube, fout, shown, text) != 0)
        return body.Fail("Error creating the lambda output data 3D file", fout, kCreateHint);
    WriteLambdaInfo(body, fin, phase, fout);

    const int lz = body.Lz();
    std::vector<float> phases(static_cast<std::size_t>(body.Lx()));
    // Two buffers are needed because the shift reads channels of the input while it writes the
    // output, and a wrapped channel would otherwise be overwritten before use.
    std::vector<float> in(static_cast<std::size_t>(lz)), out(in.size());
    body.MarkStart();
    return body.ForEachRow([&](int y) {
        if (body.ReadRow(kPhaseFile, y, phases, phase, "Error reading the 2D input phase file"))
            return 1;
        for (const float p : phases) {
            // The spectrum is read before the phase is tested, since the reads are sequential:
            // skipping one for a blank phase would pair every later pixel with its neighbour's
            // spectrum.
            if (body.ReadNextSpectrum(kInputFile, in, fin, kReadCubeMessage)) return 1;
            // A blank phase says nothing of where the pixel's wavelengths lie.
            if (IsNullValue(p))
                std::fill(out.begin(), out.end(), kNullValue);
            else
                CyclicShiftSpectrum(in.data(), out.data(), lz, static_cast<double>(p));
            // A blank pixel still writes its lz nulls, which keeps the output spectra at their
            // pixel positions.
            if (body.WriteNextSpectrum(kOutputFile, out, fout, "Error writing the 3D output data file"))
                return 1;
        }
        return 0;
    }) ? 1 : body.Finish();
}

}  // namespace qnw
