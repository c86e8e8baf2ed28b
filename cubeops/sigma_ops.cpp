#include "cubeops/sigma_ops.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "common/numerics.h"
#include "common/usable_value.h"
#include "cubeops/arithmetic_ops.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"

namespace qnw {

DialogOutcome<SigmaValues> ExecuteSigma(const SigmaFields& f) {
    SigmaValues values{f.inputName, f.outputName, f.oper, 0, f.deriv == 0 ? 0 : 1, 0.0f, ""};
    const MaybeRefusal refusal = FirstRefusal(
        [&] {
            return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown);
        },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName}); },
        [&]() -> MaybeRefusal {
            if (!ReadFloatField(f.editA, values.a)) return DialogRefusal{"Invalid \"A\" value", "", ""};
            return std::nullopt;
        },
        [&]() -> MaybeRefusal {
            float iter = 0.0f;
            // The count is read as a real and truncated, as the up-down control's text may be.
            if (!ReadFloatField(f.editIter, iter) ||
                CheckKeyValue("SIGMA", "iter", iter, {}, SilentRefusal()))
                return DialogRefusal{"Invalid \"nb_iter\" value", "", ""};
            values.nbIter = static_cast<int>(iter);
            return std::nullopt;
        });
    if (refusal) return *refusal;
    return values;
}

MaybeRefusal CheckSigmaOutput(const std::string& path) {
    if (!CheckOutputExtension(path, kSigmaOutputExtension)) return std::nullopt;
    return DialogRefusal{"The data output file must have a .QN3  extension", ShownPath(path), ""};
}

std::string BuildSigmaMacro(const SigmaValues& v) {
    return StatementBuilder("SIGMA")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" oper=%d", v.oper)
        .Add(" deriv=%d", v.deriv)
        .Add(" sigma=%-13.7G", v.a)
        .Add(" iter=%d", v.nbIter)
        .Append(v.maskKeys)
        .End();
}

std::string SigmaOperationText(int oper) {
    switch (oper) {
        case 0: return "Replace values > mean+a*sigma";
        case 1: return "Replace values < mean-a*sigma";
        case 2: return "Replace values > mean+a*sigma and values < mean-a*sigma";
        default: return Format("Replace nothing (unknown operation %d)", oper);
    }
}

void WriteSigmaInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                    int oper, float a, int nbIter, int deriv) {
    std::vector<std::string> lines{Format("-> Input file  : %s\n", fin.c_str()),
                                   Format("-> Output file : %s\n", fout.c_str()),
                                   Format("-> Fct operation: %s\n", SigmaOperationText(oper).c_str())};
    if (deriv == 0) lines.push_back("-> Value = normal (channel)\n");
    if (deriv == 1) lines.push_back("-> Value = mean derivative\n");
    lines.push_back(Format("-> a=%f\n", static_cast<double>(a)));
    lines.push_back(Format("-> nb of iterations=%d\n", nbIter));
    body.WriteInformation("Sigma sorting", lines);
}

long EliminateOnSigma(std::span<float> s, std::span<float> t, int oper, float a, int nbIter,
                      int deriv, const std::function<bool(float, int)>& channelMasked,
                      const std::function<bool()>& stop) {
    const int lz = static_cast<int>(s.size());
    if (lz == 0) return 0;
    auto before = [lz](int k) { return k == 0 ? lz - 1 : k - 1; };
    auto after = [lz](int k) { return k == lz - 1 ? 0 : k + 1; };
    // A null channel has no value to test, and no derivative is made from one: both stay
    // out of the mean and sigma, are never flagged, and a null is written back as it came.
    for (int k = 0; k < lz; ++k) {
        const float sb = s[before(k)], sk = s[k], sa = s[after(k)];
        if (deriv != 1)
            t[k] = sk;
        else if (IsUsableValue(sb) && IsUsableValue(sk) && IsUsableValue(sa))
            // In double, rounded once: differences near the float range must not overflow
            // on the way; a derivative beyond it is no value.
            t[k] = ResultValue(((static_cast<double>(sk) - sb) + (static_cast<double>(sk) - sa)) * 0.5);
        else
            t[k] = kNullValue;
    }
    // The spectrum as read, to count the channels the passes changed.
    const std::vector<float> read(s.begin(), s.end());
    long flags = 0, flaggedBefore = 0;
    for (int r = 0; r < nbIter; ++r) {
        // However many passes a statement asks, the user can abort them.
        if ((r & 0xfff) == 0xfff && stop && stop()) break;
        // A pass that flags nothing leaves the spectrum as the next one finds it.
        if (r > 0 && flags == flaggedBefore) break;
        flaggedBefore = flags;
        // Fewer than two values have no spread: nothing stands out of it.
        const std::optional<MeanSigmaResult> spread = MeanAndSigma(t);
        if (!spread || spread->count < 2) break;
        const float mean = spread->mean, sd = spread->sigma;
        // The bounds in double: a * sigma may lie beyond the float range where the bound
        // itself does not.
        const double hi = static_cast<double>(mean) + static_cast<double>(a) * sd;
        const double lo = static_cast<double>(mean) - static_cast<double>(a) * sd;
        for (int k = 0; k < lz; ++k) {
            if (IsNullValue(t[k]) || channelMasked(t[k], k)) continue;
            const bool flagged = (oper == 0 && t[k] > hi) || (oper == 1 && t[k] < lo) ||
                                 (oper == 2 && (t[k] > hi || t[k] < lo));
            if (!flagged) continue;
            ++flags;
            const int km = before(k), kp = after(k);
            const bool nullBefore = IsNullValue(t[km]), nullAfter = IsNullValue(t[kp]);
            if (nullBefore && nullAfter)
                t[k] = kNullValue;
            else if (nullBefore)
                t[k] = t[kp];
            else if (nullAfter)
                t[k] = t[km];
            else
                s[k] = static_cast<float>((static_cast<double>(s[km]) + s[kp]) * 0.5);  // always fits
        }
    }
    long modified = 0;
    for (int k = 0; k < lz; ++k)
        if (std::bit_cast<std::uint32_t>(s[k]) != std::bit_cast<std::uint32_t>(read[static_cast<std::size_t>(k)]))
            ++modified;
    return modified;
}

int RunSigma(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const int oper = body.Int(kSigmaOperSlot);
    const int nbIter = body.Int(kSigmaIterSlot);
    const int deriv = body.Int(kSigmaDerivSlot);
    if (body.PrepareMask()) return 1;
    const float a = run.ParamValues[kSigmaASlot];
    int kind = 0;
    if (body.OpenInput(0, fin, kind, kOpenHintName, kDataKindCube, "The input data file must be 3D"))
        return 1;
    if (body.CreateOutput(1, kDataKindCube, fout)) return 1;
    WriteSigmaInfo(body, fin, fout, oper, a, nbIter, deriv);
    body.Book(Format("Operation : %s", SigmaOperationText(oper).c_str()));
    body.Book(Format("with a=%f and nb_iter=%d", static_cast<double>(a), nbIter));
    std::vector<float> s(static_cast<std::size_t>(body.Lz())), t(s.size());
    long count = 0;
    bool stopped = false;
    const auto stop = [&] { return stopped = body.ShouldStop(); };
    body.MarkStart();
    const int lx = body.Lx();
    const int failed = body.ForEachRow([&](int y) {
        run.Checkpoint();
        for (int x = 0; x < lx; ++x) {
            if (body.ReadNextSpectrum(0, s, fin, kReadCubeMessage)) return 1;
            // Only the boxes and the mask image decide for the pixel.
            if (body.Masked(0.0f, x, y, -1) == 0)
                count += EliminateOnSigma(s, t, oper, a, nbIter, deriv, [&](float v, int k) {
                    return body.Masked(v, x, y, k) == 1;
                }, stop);
            if (stopped) return 1;
            if (body.WriteNextSpectrum(1, s, fout, "Error writing the 3D output data file")) return 1;
        }
        return 0;
    });
    if (failed) return 1;
    body.Book(Format("Nb of modified channels: %ld", count));
    return body.Finish();
}

}  // namespace qnw
