/*
 * Measures one continuum level per spectrum of a cube and subtracts it from the channels that are
 * neither masked nor null. On the dialog side, the fields are checked into values, and the values
 * become a SUBSTR_CONT statement. On the task side, the keys are read back, the input is opened
 * before the output is created, and spectra then pass one by one through a read, the level, the
 * subtraction and a write. The operation number and the sort mode must mean the same to the
 * statement, the information text and the level.
 */
#include "cubeops/continuum_ops.h"

#include <algorithm>
#include <vector>

#include "common/numerics.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"

namespace qnw {

DialogOutcome<ContinuumValues> ExecuteContinuum(const ContinuumFields& f) {
    ContinuumValues values{f.inputName, f.outputName, f.oper, 1, f.absorption, ""};
    const MaybeRefusal refusal = FirstRefusal(
        [&] {
            return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown);
        },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName}); },
        [&]() -> MaybeRefusal {
            // Read whatever the operation; the bound that follows lz is the task's to test.
            const OtherKeyValue oper = [&](std::string_view key) -> std::optional<double> {
                // Only oper can be looked up from here; another key gets no value.
                return key == "oper" ? std::optional<double>(f.oper) : std::nullopt;
            };
            return ReadKeyField("SUBSTR_CONT", "n", f.editN, {}, {"n value is illegal", "", ""}, values.n, oper);
        });
    if (refusal) return *refusal;
    return values;
}

MaybeRefusal CheckContinuumOutput(const std::string& path) {
    return CheckOutputExtension(path, kContinuumOutputExtension);
}

std::string BuildSubstrContMacro(const ContinuumValues& v) {
    // n is written only for operation 3, the one case in which the task reads it.
    return StatementBuilder("SUBSTR_CONT")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" oper=%d", v.oper)
        .AddIf(v.oper == 3, " n=%d", v.n)
        .Add(v.absorption ? " mode_emiss=1" : " mode_emiss=0")
        .Append(v.maskKeys)
        .End();
}

std::string ContinuumOperationText(int oper) {
    switch (oper) {
        case 0: return "mean of the 3 lowest channels";
        case 1: return "lowest";
        case 2: return "mean of all channels";
        case 3: return "channel sorted #n";
        // An unknown number is reported, not refused: ContinuumLevel gives 0 for it, so the run
        // copies the values unchanged.
        default: return Format("unknown operation %d (nothing subtracted)", oper);
    }
}

void WriteSubstrContInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                         int oper, int modeEmiss, int n) {
    std::vector<std::string> lines{
        Format("-> Input file  : %s\n", fin.c_str()), Format("-> Output file : %s\n", fout.c_str()),
        Format("-> Continuum operation: %s\n", ContinuumOperationText(oper).c_str())};
    if (oper == 3) lines.push_back(Format("-> Channel sorted position: %d\n", n));
    const char* measure = modeEmiss == 0   ? "emission"
                          : modeEmiss == 1 ? "absorption"
                                           : "channels as they stand (unsorted)";
    lines.push_back(Format("-> Type of measure: %s\n", measure));
    body.WriteInformation("Arithmetic operation", lines);
}

// The level is picked by position after sorting a copy, so s keeps its channel order; t must be at
// least as long as s. For 5, 1, 4, 2 and operation 0, emission averages 1, 2, 4 to about 2.33,
// absorption 5, 4, 2 to about 3.67, and another mode the first three as they stand.
float ContinuumLevel(std::span<const float> s, std::span<float> t, int oper, int modeEmiss, int n) {
    std::copy(s.begin(), s.end(), t.begin());
    SortFloats(t, modeEmiss == 0 ? 1 : modeEmiss == 1 ? -1 : 0);
    // A NaN fails this comparison too, so it is left out like the values at or below the limit.
    auto counts = [](float v) { return v > -3.0e38f; };
    // A value that does not count still takes up its position: with one such value among the first
    // three, the mean is that of the other two. With none left the level is 0.
    auto meanOf = [&](std::size_t count) {
        double sum = 0.0;
        int used = 0;
        for (std::size_t k = 0; k < count && k < t.size(); ++k)
            if (counts(t[k])) sum += t[k], ++used;
        return used == 0 ? 0.0f : static_cast<float>(sum / used);
    };
    switch (oper) {
        case 0: return meanOf(3);
        case 1: return !t.empty() && counts(t[0]) ? t[0] : 0.0f;
        case 2: return meanOf(t.size());
        case 3: {
            // n is 1-based. For n = 0 the cast wraps to a huge index, which the n >= 1 test keeps
            // from being used.
            const std::size_t i = static_cast<std::size_t>(n - 1);
            return n >= 1 && i < t.size() && counts(t[i]) ? t[i] : 0.0f;
        }
        default: return 0.0f;
    }
}

int RunSubstrCont(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const int oper = body.Int(kContinuumOperSlot);
    const int modeEmiss = body.Int(kContinuumModeSlot);
    if (body.RequireInputDomains()) return 1;
    if (body.PrepareMask()) return 1;
    const int n = oper == 3 ? body.Int(kContinuumNSlot) : 1;
    int kind = 0;
    if (body.OpenInput(0, fin, kind, kOpenHintName, kDataKindCube, "The input data file must be 3D"))
        return 1;
    if (body.CreateOutput(1, kDataKindCube, fout)) return 1;
    WriteSubstrContInfo(body, fin, fout, oper, modeEmiss, n);
    body.Book(Format("Operation : %s", ContinuumOperationText(oper).c_str()));
    // One pair of buffers serves every spectrum, s for the values read and t for sorting.
    std::vector<float> s(static_cast<std::size_t>(body.Lz())), t(s.size());
    body.MarkStart();
    const int lx = body.Lx();
    const int failed = body.ForEachRow([&](int y) {
        run.Checkpoint();
        for (int x = 0; x < lx; ++x) {
            if (body.ReadNextSpectrum(0, s, fin, kReadCubeMessage)) return 1;
            // The level is taken before any channel changes and counts masked channels as well;
            // the mask limits only the subtraction.
            const float c = ContinuumLevel(s, t, oper, modeEmiss, n);
            for (std::size_t k = 0; k < s.size(); ++k) {
                // A null stays null whatever the level (a negative level would lift it
                // into an ordinary value).
                if (IsNullValue(s[k])) continue;
                // The mask is asked with the value as read, before the subtraction alters it.
                if (body.Masked(s[k], x, y, static_cast<int>(k)) == 0) s[k] -= c;
            }
            // Written even when nothing was subtracted, so that input and output advance together.
            if (body.WriteNextSpectrum(1, s, fout, "Error writing the 3D output data file")) return 1;
        }
        return 0;
    });
    return failed ? 1 : body.Finish();
}

}  // namespace qnw
