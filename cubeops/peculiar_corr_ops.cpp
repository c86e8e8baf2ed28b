#include "cubeops/peculiar_corr_ops.h"

#include <algorithm>
#include <vector>

#include "common/cyclic_analysis.h"
#include "common/usable_value.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

// Weight of a channel itself at the middle of the scan, growing to 1 at its end.
constexpr float kMiddleWeight = 0.6612245f;

// A mix of two values, formed in double and rounded once; null when either is null under
// a weight that counts, since a null mixed in is no value. A negligible weight counts as
// zero: the other value takes the whole weight.
float Mix(float a, float wa, float b, float wb) {
    if (wa <= kNegligibleFraction) return b;
    if (wb <= kNegligibleFraction) return a;
    if (IsNullValue(a) || IsNullValue(b)) return kNullValue;
    return RoundedResult(static_cast<double>(wa) * a + static_cast<double>(wb) * b);
}

}  // namespace

DialogOutcome<PeculiarCorrValues> ExecutePeculiarCorr(const PeculiarCorrFields& f) {
    const MaybeRefusal refusal = FirstRefusal(
        [&] {
            return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown);
        },
        // A blank would split the name in the statement.
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName}); });
    if (refusal) return *refusal;
    return PeculiarCorrValues{f.inputName, f.outputName, f.shift ? 0 : 1};
}

std::string BuildPeculiarCorrMacro(const PeculiarCorrValues& v) {
    return StatementBuilder("PECULIAR_CORR")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(v.oper == 0 ? " oper=0" : " oper=1")
        .End();
}

void WritePeculiarCorrInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout) {
    body.WriteInformation("Correction Doderudu",
                          {Format("-> 3D input data file  : %s\n", fin.c_str()),
                           Format("-> 3D output data file : %s\n", fout.c_str())});
}

void CorrectPeculiarSpectrum(int oper, std::span<const float> in, std::span<float> out) {
    std::copy(in.begin(), in.end(), out.begin());
    const int lz = static_cast<int>(in.size());
    const int h = lz / 2;
    // A single channel has no second half to repair.
    if (lz < 2) return;
    if (oper == 0) {
        for (int k = h - 1; k <= lz - 2; ++k) out[k] = in[k + 1];
        out[lz - 1] = Mix(out[0], 0.5f, out[lz - 2], 0.5f);
    } else if (oper == 1) {
        for (int k = h - 1; k <= lz - 1; ++k) {
            const float w = kMiddleWeight + (1.0f - kMiddleWeight) * static_cast<float>(k - h) /
                                                static_cast<float>(lz - h);
            const int n = k + 1 == lz ? 0 : k + 1;
            out[k] = Mix(in[n], 1.0f - w, in[k], w);
        }
    }
}

int RunPeculiarCorr(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const int oper = body.Int(kPeculiarOperSlot);
    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(run, 0, fin, kind, shown, text) != 0 || kind != kDataKindCube)
        return body.Fail("Error opening the 3D input data file", fin, kOpenHintName);
    if (CreateDataFile(run, 1, kDataKindCube, fout, shown, text) != 0)
        return body.Fail("Error creating the lambda output data 3D file", fout, kCreateHint);
    WritePeculiarCorrInfo(body, fin, fout);
    const int lx = body.Lx();
    std::vector<float> in(static_cast<std::size_t>(body.Lz())), out(in.size());
    body.Book(Format("oper=%d", oper));
    body.MarkStart();
    const int failed = body.ForEachRow([&](int) {
        run.Checkpoint();
        for (int x = 0; x < lx; ++x) {
            if (body.ReadNextSpectrum(0, in, fin, kReadCubeMessage)) return 1;
            CorrectPeculiarSpectrum(oper, in, out);
            if (body.WriteNextSpectrum(1, out, fout, "Error writing the 3D output data file"))
                return 1;
        }
        return 0;
    });
    return failed ? 1 : body.Finish();
}

}  // namespace qnw
