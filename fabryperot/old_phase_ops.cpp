#include "fabryperot/old_phase_ops.h"

#include <cmath>
#include <vector>

#include "common/numerics.h"
#include "common/parameter_set.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_data_files.h"

namespace qnw {

OldPhaseFields OldPhaseDefaultFields(const std::string& workingDirectory) {
    return {workingDirectory + "/" + kOldPhaseInputDefault,
            workingDirectory + "/" + kOldPhaseOutputDefault};
}

MaybeRefusal CheckOldPhaseOutput(const std::string& path) {
    if (!CheckOutputExtension(path, kOldPhaseOutputExtension)) return std::nullopt;
    return DialogRefusal{kOldPhaseExtensionText, ShownPath(path), ""};
}

DialogOutcome<OldPhaseValues> ExecuteOldPhase(const OldPhaseFields& f) {
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName}); });
    if (refusal) return *refusal;
    return OldPhaseValues{f.inputName, f.outputName};
}

std::string BuildOldPhaseMacro(const OldPhaseValues& v) {
    return StatementBuilder("OLDPHASE").Add(" fin=%s", v.fin).Add(" fout=%s", v.fout).End();
}

float OldPhaseValue(float phase, int lz) {
    if (phase <= kNullThreshold) return std::isfinite(phase) ? phase : kNullValue;
    if (!std::isfinite(phase) || lz < 1) return kNullValue;
    // One remainder instead of repeated whole scans: a far-off phase costs no more time
    // than a near one.
    const double period = lz;
    double folded = std::fmod(static_cast<double>(phase), period);
    if (folded < 0.0) folded += period;
    if (folded >= period) folded -= period;
    const float hundredths = static_cast<float>(folded * 100.0);
    // The file keeps whole hundredths: a phase a hair below the scan's end (23.999999 of 24
    // channels) would round to the scan's length, which is its start, 0.
    if (RoundToInt(hundredths) >= static_cast<long long>(lz) * 100) return 0.0f;
    return hundredths;
}

void WriteOldPhaseInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout) {
    body.WriteInformation("Phase translation",
                          {Format("-> 2D input DADEVu phase file : %s\n", fin.c_str()),
                           Format("-> 2D output QUIRN phase file : %s\n", fout.c_str())});
}

int RunOldPhase(TaskRun& run) {
    TaskBodyRuntime body(run);
    // Phases are folded into the scan's channels.
    if (body.RequireFileValues({FileValue::kLz})) return 1;
    const std::string fin = body.Name(kFinSlot);
    int kind = 0;
    // The old format's phase is an image: a cube would give a file that nothing reads.
    if (body.OpenInput(0, fin, kind, kOpenHintName, kDataKindImage, "Input file is not 2D !"))
        return 1;
    const std::string fout = body.Name(kFoutSlot);
    std::string shown, text;
    if (CreateOldFormatDataFile(run, 1, kind, fout, shown, text) != 0)
        return body.Fail("Error creating the output data file", fout, kCreateHint);
    WriteOldPhaseInfo(body, fin, fout);
    const int lz = body.Lz();
    std::vector<float> row(static_cast<std::size_t>(body.Lx()));
    body.MarkStart();
    if (body.ForEachRow([&](int y) {
            if (body.ReadRow(0, y, row, fin, kReadImageMessage)) return 1;
            for (float& v : row) v = OldPhaseValue(v, lz);
            return body.WriteRow(1, y, row, fout, kWriteImageMessage);
        }))
        return 1;
    return body.Finish();
}

}  // namespace qnw
