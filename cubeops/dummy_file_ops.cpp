#include "cubeops/dummy_file_ops.h"

#include <cmath>
#include <vector>

#include "common/data_file_format.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr const char* kWriteMessage = "Error writing the output data file";

}  // namespace

MaybeRefusal CheckFillDummyOutput(const std::string& path) {
    if (!CheckOutputExtension(path, "QN2") || !CheckOutputExtension(path, "QN3"))
        return std::nullopt;
    return DialogRefusal{kOutputExtensionQN2QN3, ShownPath(path),
                         ""};
}

DialogOutcome<FillDummyValues> ExecuteFillDummy(const FillDummyFields& f) {
    FillDummyValues values{f.outputName, f.create2D ? 2 : 3, 0.0f};
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.outputName}, "Output data file is not known"); },
        [&] { return RefuseBlankNames({&f.outputName}); },
        [&]() -> MaybeRefusal {
            // As "%f" reads one value; a value a float cannot hold (or not a number) would
            // fill the file with infinities or NaNs, which no reader treats as data.
            RecordScanner scanner(f.editValue);
            float v = 0.0f;
            if (!scanner.Float(v) || !std::isfinite(v))
                return DialogRefusal{"Invalid filling value", "", ""};
            values.value = v;
            return std::nullopt;
        });
    if (refusal) return *refusal;
    return values;
}

std::string BuildFillDummyMacro(const FillDummyValues& v) {
    return StatementBuilder("FILL_DUMMY")
        .Add(" fout=%s", v.fout)
        .Add(" nbdim=%d", v.nbdim)
        .Add(" value=%-13.7G", v.value)
        .End();
}

void WriteFillDummyInfo(TaskBodyRuntime& body, const std::string& fout, int nbdim, float value) {
    body.WriteInformation("Fill dummy files",
                          {Format("-> Output file : %s\n", fout.c_str()),
                           nbdim == 2 ? "-> 2D file\n" : "-> 3D file\n",
                           Format("-> Filling value %-13.7G\n", static_cast<double>(value))});
}

int RunFillDummy(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fout = body.Name(kFoutSlot);
    const int nbdim = body.Int(kNbdimSlot);
    const float value = run.ParamValues[kValueSlot];
    // Nothing but the parameter file sizes the new file.
    if (body.RequireFileValues({FileValue::kLx, FileValue::kLy}) ||
        (nbdim == kDataKindCube && body.RequireFileValues({FileValue::kLz})))
        return 1;
    if (body.CreateOutput(1, nbdim, fout)) return 1;
    // The value is the user's: a file of nulls asked for is the result, not a failure.
    body.AllowOutputWithoutValues();
    WriteFillDummyInfo(body, fout, nbdim, value);
    const int lx = body.Lx();
    const bool image = nbdim == kDataKindImage;
    const std::vector<float> buffer(static_cast<std::size_t>(image ? lx : body.Lz()), value);
    body.MarkStart();
    const int failed = body.ForEachRow([&](int y) {
        if (image) return body.WriteRow(1, y, buffer, fout, kWriteMessage);
        run.Checkpoint();
        // The new cube is written in file order, spectrum after spectrum.
        for (int x = 0; x < lx; ++x) {
            if (body.WriteNextSpectrum(1, buffer, fout, kWriteMessage)) return 1;
        }
        return 0;
    });
    return failed ? 1 : body.Finish();
}

}  // namespace qnw
