#include "cubeops/mosaic_ops.h"

#include <cstdint>
#include <fstream>
#include <span>
#include <system_error>
#include <vector>

#include "common/data_file_format.h"
#include "common/file_table.h"
#include "cubeops/arithmetic_ops.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {

namespace {

MaybeRefusal ReadInt(const std::string& text, const char* message, int& value) {
    if (!ReadIntField(text, value)) return DialogRefusal{message, "", ""};
    return std::nullopt;
}

}  // namespace

bool ReadDataFileSizes(const std::string& path, int& lx, int& ly, int& lz) {
    TFileTable table;
    std::string shown, message;
    int kind = 0, format = 0;
    if (IdentifyDataFile(table, path, shown, message, kind, format) != 0) return false;
    if (kind == kDataKindCube) {
        CubeHeader h;
        if (KxeGet3DParameters(table, format, path, h) != 0) return false;
        lx = h.lx, ly = h.ly, lz = h.lz;
    } else {
        ImageHeader h;
        if (KxeGet2DParameters(table, format, path, h) != 0) return false;
        lx = h.lx, ly = h.ly, lz = 1;
    }
    return true;
}

// ---- dialog model ----

DialogOutcome<MosaicValues> ExecuteMosaic(const MosaicFields& f) {
    MosaicValues v;
    v.fin1 = f.mosaicName;
    v.fin2 = f.addedName;
    v.fout = f.outputName;
    v.mode = f.replace ? 0 : 1;
    const MaybeRefusal refusal = FirstRefusal(
        [&] {
            return RequireNames({&f.mosaicName, &f.addedName, &f.outputName}, kNamesNotKnown);
        },
        [&] { return RefuseBlankNames({&f.mosaicName, &f.addedName, &f.outputName}); },
        [&]() -> MaybeRefusal {
            if (f.replace) return std::nullopt;
            return FirstRefusal(
                [&] { return ReadFloatEdit(f.editA, "Invalid \"A\" value", v.a); },
                [&] { return ReadFloatEdit(f.editB, "Invalid \"B\" value", v.b); },
                [&] { return ReadFloatEdit(f.editNull, "Invalid \"TRANSPARENT\" value", v.c); });
        },
        [&] { return ReadInt(f.editX, "Invalid \"X\" value", v.x0); },
        [&] { return ReadInt(f.editY, "Invalid \"Y\" value", v.y0); },
        [&] { return ReadInt(f.editLx, "Invalid \"LX\" value", v.lx); },
        [&] { return ReadInt(f.editLy, "Invalid \"LY\" value", v.ly); },
        [&] { return ReadInt(f.editLz, "Invalid \"LZ\" value", v.lz); });
    if (refusal) return *refusal;
    return v;
}

MaybeRefusal CheckMosaicOutputExtension(const std::string& path) {
    return RequireQn2OrQn3Output(path, kOutputExtensionQN2QN3);
}

// ---- statement ----

std::string BuildMosaicMacro(const MosaicValues& v) {
    const bool superimpose = v.mode == 1;
    return StatementBuilder("MOSAIC")
        .Add(" fin1=%s", v.fin1)
        .Add(" fin2=%s", v.fin2)
        .Add(" fout=%s", v.fout)
        .Add(superimpose ? " mode=1" : " mode=0")
        .AddIf(superimpose, " a=%-13.7G", v.a)
        .AddIf(superimpose, " b=%-13.7G", v.b)
        .AddIf(superimpose, " c=%-13.7G", v.c)
        .Add(" x0=%d", v.x0)
        .Add(" y0=%d", v.y0)
        .Add(" lx=%d", v.lx)
        .Add(" ly=%d", v.ly)
        .Add(" lz=%d", v.lz)
        .End();
}

// ---- value rule ----

float MosaicValue(int mode, float m, float v, float a, float b, float c) {
    float r;
    if (mode == 0) {
        r = v;
    } else {
        const bool mNull = IsNullValue(m), vNull = IsNullValue(v);
        if (mNull && vNull) r = kNullValue;
        else if (v == c) r = mNull ? kNullValue : a * m;
        else if (mNull) r = b * v;
        else if (vNull) r = a * m;
        else r = (a * m + b * v) * 0.5f;
    }
    return IsNullValue(r) ? kNullValue : r;
}

// ---- task body ----

int RunMosaic(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin1 = body.Name(kFinSlot);
    const std::string fin2 = body.Name(kFin2Slot);
    const std::string fout = body.Name(kFoutSlot);
    const auto& p = run.ParamValues;
    const int mode = body.Int(kMosaicModeSlot);
    if (body.RequireOneOf("mode", mode, {0, 1})) return 1;
    const int x0 = body.Int(kMosaicX0Slot), y0 = body.Int(kMosaicY0Slot);
    const int lx2 = body.Int(kMosaicLxSlot), ly2 = body.Int(kMosaicLySlot);
    float a = p[kMosaicASlot], b = p[kMosaicBSlot];
    const float c = p[kMosaicCSlot];
    if (mode == 0) a = b = 1.0f;

    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(run, 0, fin1, kind, shown, text) != 0)
        return body.Fail("Error opening mosaic input added data file", fin1, kOpenHintName);
    const bool cube = kind == kCubeKind;
    const char* addedReadMessage =
        cube ? "Error reading input adding data file" : "Error reading the 2D added mosaic data file";
    // The added file is read through the library, as internal file 2, so that a file of
    // the other byte order or of the old format gives its values, and one whose
    // dimensions are not lx, ly (and the set's lz) of the statement is refused.
    const int lz = body.Lz(), lx = body.Lx(), ly = body.Ly();
    int addedKind = 0, addedFormat = 0;
    if (lx2 < 1 || ly2 < 1)
        return body.Fail(addedReadMessage, fin2, Format("Invalid added size lx=%d ly=%d", lx2, ly2));
    if (IdentifyDataFile(run, fin2, shown, text, addedKind, addedFormat) != 0)
        return body.Fail("Error opening adding the reference data file", fin2,
                         text.empty() ? kOpenHintName : text);
    if (addedKind != kind)
        return body.Fail(addedReadMessage, fin2,
                         cube ? "The added file is not 3D like the mosaic"
                              : "The added file is not 2D like the mosaic");
    int assigned = 0;
    if (cube) {
        CubeHeader h;
        h.lx = lx2, h.ly = ly2, h.lz = lz;
        assigned = KxeAssign3D(run.FileTable, 2, h, "", fin2);
    } else {
        ImageHeader h;
        h.lx = lx2, h.ly = ly2;
        assigned = KxeAssign2D(run.FileTable, 2, h, "", fin2);
    }
    const int opened = assigned != 0 ? assigned : KxeOpenFile(run.FileTable, 2, addedFormat);
    if (opened == kKxeDimensionsDisagree) {
        // Name both: what the file holds and what the statement asked for.
        int fx = 0, fy = 0, fz = 0;
        ReadDataFileSizes(fin2, fx, fy, fz);
        return body.Fail(addedReadMessage, fin2,
                         cube ? Format("It is %d x %d x %d, the statement gives lx=%d ly=%d lz=%d",
                                       fx, fy, fz, lx2, ly2, lz)
                              : Format("It is %d x %d, the statement gives lx=%d ly=%d", fx, fy,
                                       lx2, ly2));
    }
    if (opened != 0)
        return body.Fail("Error opening adding the reference data file", fin2, KxeErrorText(opened));
    if (CreateDataFile(run, 1, kind, fout, shown, text) != 0)
        return body.Fail("Error opening mosaic output data file", fout, kOpenHintName);

    std::vector<float> mosaicRow(static_cast<std::size_t>(lx));
    std::vector<float> spectrum(static_cast<std::size_t>(lz));
    std::vector<float> addedRow(cube ? 0 : static_cast<std::size_t>(lx2));
    std::vector<float> addedSpectrum(cube ? static_cast<std::size_t>(lz) : 0);
    auto scaled = [&](float m) { return mode == 1 && !IsNullValue(m) ? a * m : m; };
    body.MarkStart();

    // Stage 1: the mosaic copied, scaled by A in mode 1.
    for (int y = 0; y < ly; ++y) {
        if (y > 0) run.SetProgress(0.5f * static_cast<float>(y) / static_cast<float>(ly));
        run.Checkpoint();
        if (!cube) {
            if (body.ReadRow(0, y, mosaicRow, fin1, "Error reading the input mosaic data file"))
                return 1;
            for (float& m : mosaicRow) m = scaled(m);
            if (body.WriteRow(1, y, mosaicRow, fout, "Error writing the output mosaic data file"))
                return 1;
        } else {
            for (int x = 0; x < lx; ++x) {
                if (body.ReadNextSpectrum(0, spectrum, fin1, "Error reading input mosaic data file"))
                    return 1;
                for (float& m : spectrum) m = scaled(m);
                if (body.WriteNextSpectrum(1, spectrum, fout, "Error writing the mosaic data file"))
                    return 1;
            }
        }
    }

    // Stage 2: the added file placed, combined with the unscaled mosaic under it.
    for (int j = 0; j < ly2; ++j) {
        if (j > 0) {
            const float f = static_cast<float>(j) / static_cast<float>(ly2);
            run.SetProgress(cube ? 0.5f + 0.5f * f : f);
        }
        run.Checkpoint();
        const int yy = j + y0 - 1;
        const bool rowInside = yy >= 0 && yy < ly;
        if (!cube) {
            if (body.ReadRow(2, j, addedRow, fin2, addedReadMessage)) return 1;
            if (!rowInside) continue;
            if (body.ReadRow(0, yy, mosaicRow, fin1, "Error reading the input mosaic data file"))
                return 1;
            std::vector<float>& out = mosaicRow;
            for (int xx = 0; xx < lx; ++xx) {
                const int i = xx - x0 + 1;
                const float m = out[static_cast<std::size_t>(xx)];
                out[static_cast<std::size_t>(xx)] =
                    i >= 0 && i < lx2
                        ? MosaicValue(mode, m, addedRow[static_cast<std::size_t>(i)], a, b, c)
                        : scaled(m);
            }
            if (body.WriteRow(1, yy, out, fout, "Error writing the output mosaic data file"))
                return 1;
        } else {
            for (int i = 0; i < lx2; ++i) {
                if (body.ReadNextSpectrum(2, addedSpectrum, fin2, addedReadMessage)) return 1;
                const int xx = i + x0 - 1;
                if (!rowInside || xx < 0 || xx >= lx) continue;
                if (body.ReadSpectrum(0, xx, yy, spectrum, fin1,
                                      "Error reading input mosaic data file"))
                    return 1;
                for (std::size_t k = 0; k < spectrum.size(); ++k)
                    spectrum[k] = MosaicValue(mode, spectrum[k], addedSpectrum[k], a, b, c);
                if (body.WriteSpectrum(1, xx, yy, spectrum, fout,
                                       "Error writing the mosaic data file"))
                    return 1;
            }
        }
    }
    return body.Finish();
}

}  // namespace qnw
