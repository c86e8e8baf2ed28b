/*
 * Turns the dialog's text edits into a checked MOSAIC statement, and runs such a statement by
 * laying a smaller image or cube over a base one. RunMosaic gathers the parameters in one
 * MosaicRun, opens the base as internal file 0, the added file as 2 and the output as 1, then
 * works by rows for an image or by spectra for a cube. An image takes two passes over the output,
 * a cube one. MosaicValue decides the values under the added file, MosaicScaled those elsewhere.
 * The base is opened first, because its kind decides what the added file must be.
 */
#include "cubeops/mosaic_ops.h"

#include <cstdint>
#include <fstream>
#include <span>
#include <system_error>
#include <vector>

#include "common/data_file_format.h"
#include "common/file_table.h"
#include "common/usable_value.h"
#include "cubeops/arithmetic_ops.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {

namespace {

// Stores the number through `value` and turns a failed parse into a refusal that carries only the
// message; no range is applied at this level.
MaybeRefusal ReadInt(const std::string& text, const char* message, int& value) {
    if (!ReadIntField(text, value)) return DialogRefusal{message, "", ""};
    return std::nullopt;
}

}  // namespace

// The sizes are assigned only after the header has been read, so a false return leaves the
// caller's numbers as they were. OpenAddedFile relies on this when it words its error.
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
    // The edits are parsed straight into v while the checks go on; v is returned only when nothing
    // was refused, so half-filled values do not leave this function.
    const MaybeRefusal refusal = FirstRefusal(
        [&] {
            return RequireNames({&f.mosaicName, &f.addedName, &f.outputName}, kNamesNotKnown);
        },
        [&] { return RefuseBlankNames({&f.mosaicName, &f.addedName, &f.outputName}); },
        [&]() -> MaybeRefusal {
            // In replace mode the weight edits are not parsed: text left in them cannot block the
            // dialog, and a, b and c keep their defaults.
            if (f.replace) return std::nullopt;
            return FirstRefusal(
                [&] { return ReadFloatEdit(f.editA, "Invalid \"A\" value", v.a); },
                [&] { return ReadFloatEdit(f.editB, "Invalid \"B\" value", v.b); },
                [&] { return ReadFloatEdit(f.editNull, "Invalid \"TRANSPARENT\" value", v.c); });
        },
        [&] { return ReadInt(f.editX, "Invalid \"X\" value", v.x0); },
        [&] { return ReadInt(f.editY, "Invalid \"Y\" value", v.y0); },
        [&] { return ReadKeyField("MOSAIC", "lx", f.editLx, {}, {"Invalid \"LX\" value", "", ""}, v.lx); },
        [&] { return ReadKeyField("MOSAIC", "ly", f.editLy, {}, {"Invalid \"LY\" value", "", ""}, v.ly); },
        [&] { return ReadInt(f.editLz, "Invalid \"LZ\" value", v.lz); });
    if (refusal) return *refusal;
    return v;
}

MaybeRefusal CheckMosaicOutputExtension(const std::string& path) {
    return RequireQn2OrQn3Output(path, kOutputExtensionQN2QN3);
}

// ---- statement ----

std::string BuildMosaicMacro(const MosaicValues& v) {
    // The weights go into the statement for mode 1 only; ReadMosaicRequest sets a and b itself in
    // mode 0. With %-13.7G a number fills at least 13 characters, padded on the right: 0.5 gives
    // "0.5" and ten blanks.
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
    // Replacing ignores m and the weights, and a null in the added file replaces too: with m=7 and
    // v null the output is null, not 7.
    if (mode == 0) return IsNullValue(v) ? kNullValue : v;
    const bool mNull = IsNullValue(m), vNull = IsNullValue(v);
    const double am = static_cast<double>(a) * m, bv = static_cast<double>(b) * v;
    double r;
    // The transparent test must precede the single-null cases, or a transparent v over a null
    // mosaic would give b*v instead of null. With a=b=0.5 and m=4, v=8 gives (2+4)*0.5=3 and v=c
    // gives 2; with m null, v=8 gives 4.
    if (mNull && vNull) return kNullValue;
    else if (v == c) r = mNull ? kNullValue : am;
    else if (mNull) r = bv;
    else if (vNull) r = am;
    else r = (am + bv) * 0.5;
    return RoundedResult(r);
}

// A null is returned untouched, because scaling could lift it out of the null range and make it
// pass for a real value: -3.1E38 times 0.5 is -1.55E38.
float MosaicScaled(int mode, float m, float a) {
    if (mode != 1 || IsNullValue(m)) return m;
    return RoundedResult(static_cast<double>(a) * m);
}

// ---- task body ----

namespace {

constexpr const char* kReadMosaicRow = "Error reading the input mosaic data file";
constexpr const char* kWriteMosaicRow = "Error writing the output mosaic data file";
constexpr const char* kReadMosaicSpectrum = "Error reading input mosaic data file";
constexpr const char* kWriteMosaicSpectrum = "Error writing the mosaic data file";

// What a mosaic run keeps between its steps. Every step returns 0 to go on, or 1 once the
// run's error lines are stored.
struct MosaicRun : RunStateHead {
    using RunStateHead::RunStateHead;

    std::string fin1, fin2, fout;
    int mode = 0;
    int x0 = 0, y0 = 0, lx2 = 0, ly2 = 0;  // where the added file goes, and its size
    float a = 1.0f, b = 1.0f, c = 0.0f;
    int kind = 0;
    bool cube = false;
    // Chosen by OpenMosaicFiles once the kind is known; every later failure to read the added file
    // is reported with it.
    const char* addedReadMessage = "";
    // Work buffers, sized once in OpenMosaicFiles and then reused. addedRow stays empty for a
    // cube, and the two spectra stay empty for an image.
    std::vector<float> mosaicRow, spectrum, addedRow, addedSpectrum;

    // A mosaic value outside the added file: scaled by A in mode 1.
    float Scaled(float m) const { return MosaicScaled(mode, m, a); }
};

// The result is 0 in every case; it is an int so that the step fits the || chain in RunMosaic.
[[nodiscard]] int ReadMosaicRequest(MosaicRun& st) {
    TaskBodyRuntime& body = st.body;
    st.fin1 = body.Name(kFinSlot);
    st.fin2 = body.Name(kFin2Slot);
    st.fout = body.Name(kFoutSlot);
    const auto& p = st.run.ParamValues;
    st.mode = body.Int(kMosaicModeSlot);
    st.x0 = body.Int(kMosaicX0Slot), st.y0 = body.Int(kMosaicY0Slot);
    st.lx2 = body.Int(kMosaicLxSlot), st.ly2 = body.Int(kMosaicLySlot);
    st.a = p[kMosaicASlot], st.b = p[kMosaicBSlot];
    st.c = p[kMosaicCSlot];
    if (st.mode == 0) st.a = st.b = 1.0f;
    return 0;
}

// The added file is read through the library, as internal file 2, so that a file of the
// other byte order or of the old format gives its values, and one whose dimensions are not
// lx, ly (and the set's lz) of the statement is refused.
[[nodiscard]] int OpenAddedFile(MosaicRun& st) {
    TaskRun& run = st.run;
    TaskBodyRuntime& body = st.body;
    const std::string& fin2 = st.fin2;
    const int lx2 = st.lx2, ly2 = st.ly2, lz = st.lz;
    std::string shown, text;
    int addedKind = 0, addedFormat = 0;
    // Refused before OpenMosaicFiles sizes a buffer from these numbers: a negative one cast to
    // size_t would ask for an enormous vector.
    if (lx2 < 1 || ly2 < 1)
        return body.Fail(st.addedReadMessage, fin2, Format("Invalid added size lx=%d ly=%d", lx2, ly2));
    if (IdentifyDataFile(run, fin2, shown, text, addedKind, addedFormat) != 0)
        return body.Fail("Error opening adding the reference data file", fin2,
                         text.empty() ? kOpenHintName : text);
    // The later steps choose between rows and spectra from st.cube alone, for both files, so the
    // kinds have to match.
    if (addedKind != st.kind)
        return body.Fail(st.addedReadMessage, fin2,
                         st.cube ? "The added file is not 3D like the mosaic"
                                 : "The added file is not 2D like the mosaic");
    int assigned = 0;
    if (st.cube) {
        CubeHeader h;
        h.lx = lx2, h.ly = ly2, h.lz = lz;
        assigned = KxeAssign3D(run.FileTable, 2, h, "", fin2);
    } else {
        ImageHeader h;
        h.lx = lx2, h.ly = ly2;
        assigned = KxeAssign2D(run.FileTable, 2, h, "", fin2);
    }
    // An assign code other than 0 skips the opening and goes through the same tests as an opening
    // code.
    const int opened = assigned != 0 ? assigned : KxeOpenFile(run.FileTable, 2, addedFormat);
    if (opened == kKxeDimensionsDisagree) {
        // Name both: what the file holds and what the statement asked for.
        int fx = 0, fy = 0, fz = 0;
        // The result can be ignored: if the sizes cannot be read, the three zeros stay and the
        // message shows them.
        ReadDataFileSizes(fin2, fx, fy, fz);
        return body.Fail(st.addedReadMessage, fin2,
                         st.cube ? Format("It is %d x %d x %d, the statement gives lx=%d ly=%d lz=%d",
                                          fx, fy, fz, lx2, ly2, lz)
                                 : Format("It is %d x %d, the statement gives lx=%d ly=%d", fx, fy,
                                          lx2, ly2));
    }
    if (opened != 0)
        return body.Fail("Error opening adding the reference data file", fin2,
                         KxeErrorText(run.FileTable, opened));
    return 0;
}

[[nodiscard]] int OpenMosaicFiles(MosaicRun& st) {
    TaskBodyRuntime& body = st.body;
    std::string shown, text;
    if (OpenDataFile(st.run, 0, st.fin1, st.kind, shown, text) != 0)
        return body.Fail("Error opening mosaic input added data file", st.fin1, kOpenHintName);
    st.cube = st.kind == kCubeKind;
    // Must be set before OpenAddedFile, which already reports with it. That call in turn precedes
    // CreateDataFile, so a refused added file ends the run before the output is created.
    st.addedReadMessage =
        st.cube ? "Error reading input adding data file" : "Error reading the 2D added mosaic data file";
    if (OpenAddedFile(st)) return 1;
    if (CreateDataFile(st.run, 1, st.kind, st.fout, shown, text) != 0)
        return body.Fail("Error opening mosaic output data file", st.fout, kOpenHintName);
    st.mosaicRow.resize(static_cast<std::size_t>(st.lx));
    st.spectrum.resize(st.cube ? static_cast<std::size_t>(st.lz) : 0);
    st.addedRow.resize(st.cube ? 0 : static_cast<std::size_t>(st.lx2));
    st.addedSpectrum.resize(st.cube ? static_cast<std::size_t>(st.lz) : 0);
    return 0;
}

// An image: stage 1 copies the mosaic, scaled by A in mode 1; stage 2 places the added
// rows over it, combined with the unscaled mosaic under them (the rows under the added
// image are written twice; the book counts what the output holds).
[[nodiscard]] int CopyScaledMosaicImage(MosaicRun& st) {
    TaskBodyRuntime& body = st.body;
    for (int y = 0; y < st.ly; ++y) {
        // This pass takes the progress through the first half only: row 50 of 100 gives 0.25.
        if (y > 0) st.run.SetProgress(0.5f * static_cast<float>(y) / static_cast<float>(st.ly));
        st.run.Checkpoint();
        if (body.ReadRow(0, y, st.mosaicRow, st.fin1, kReadMosaicRow)) return 1;
        for (float& m : st.mosaicRow) m = st.Scaled(m);
        if (body.WriteRow(1, y, st.mosaicRow, st.fout, kWriteMosaicRow)) return 1;
    }
    return 0;
}

// Row j of an added image over mosaic row yy, when that row is inside.
[[nodiscard]] int PlaceAddedRow(MosaicRun& st, int j, int yy, bool rowInside) {
    TaskBodyRuntime& body = st.body;
    // The added row is read even when it falls off the mosaic, so an unreadable row anywhere in
    // the added file still ends the run with an error.
    if (body.ReadRow(2, j, st.addedRow, st.fin2, st.addedReadMessage)) return 1;
    if (!rowInside) return 0;
    // Read again from the input, not from the output of the first pass, whose values already carry
    // the factor a in mode 1. With a=0.5, a 4 would otherwise end as 1 instead of 2.
    if (body.ReadRow(0, yy, st.mosaicRow, st.fin1, kReadMosaicRow)) return 1;
    std::vector<float>& out = st.mosaicRow;
    for (int xx = 0; xx < st.lx; ++xx) {
        // x0 counts from 1, xx and i from 0: with x0=3, column xx=2 takes i=0. With x0=0, column 0
        // takes i=1 and the first added column falls off the left edge.
        const int i = xx - st.x0 + 1;
        const float m = out[static_cast<std::size_t>(xx)];
        // The whole row is written back, so the columns beside the added image have to be scaled
        // here again.
        out[static_cast<std::size_t>(xx)] =
            i >= 0 && i < st.lx2
                ? MosaicValue(st.mode, m, st.addedRow[static_cast<std::size_t>(i)], st.a, st.b, st.c)
                : st.Scaled(m);
    }
    return body.WriteRow(1, yy, out, st.fout, kWriteMosaicRow);
}

[[nodiscard]] int PlaceAddedImage(MosaicRun& st) {
    for (int j = 0; j < st.ly2; ++j) {
        if (j > 0) st.run.SetProgress(static_cast<float>(j) / static_cast<float>(st.ly2));
        st.run.Checkpoint();
        // y0 counts from 1, so y0=1 puts added row 0 on mosaic row 0. Rows that land outside are
        // marked as such, which lets the added image hang over the top or bottom edge.
        const int yy = j + st.y0 - 1;
        if (PlaceAddedRow(st, j, yy, yy >= 0 && yy < st.ly)) return 1;
    }
    return 0;
}

// A cube: every spectrum of the mosaic in file order, written once: combined with the
// added spectrum over it, scaled by A in mode 1 elsewhere.
[[nodiscard]] int MakeMosaicCube(MosaicRun& st) {
    TaskBodyRuntime& body = st.body;
    for (int y = 0; y < st.ly; ++y) {
        if (y > 0) st.run.SetProgress(static_cast<float>(y) / static_cast<float>(st.ly));
        st.run.Checkpoint();
        const int j = y - st.y0 + 1;
        for (int x = 0; x < st.lx; ++x) {
            // These sequential calls name no pixel, so each turn of the loop must read one
            // spectrum and write one, or output and input would drift apart. The added spectrum is
            // fetched by position instead.
            if (body.ReadNextSpectrum(0, st.spectrum, st.fin1, kReadMosaicSpectrum)) return 1;
            const int i = x - st.x0 + 1;
            if (j >= 0 && j < st.ly2 && i >= 0 && i < st.lx2) {
                if (body.ReadSpectrum(2, i, j, st.addedSpectrum, st.fin2, st.addedReadMessage)) return 1;
                // Both buffers hold lz channels, so k is valid in each, and working in place is
                // possible because a channel depends only on its own two values.
                for (std::size_t k = 0; k < st.spectrum.size(); ++k)
                    st.spectrum[k] = MosaicValue(st.mode, st.spectrum[k], st.addedSpectrum[k], st.a, st.b, st.c);
            } else {
                for (float& m : st.spectrum) m = st.Scaled(m);
            }
            if (body.WriteNextSpectrum(1, st.spectrum, st.fout, kWriteMosaicSpectrum)) return 1;
        }
    }
    return 0;
}

}  // namespace

int RunMosaic(TaskRun& run) {
    TaskBodyRuntime body(run);
    MosaicRun st(run, body);
    // The order is fixed: the files are opened with the names and sizes that the request step
    // stores, and || stops at the first step that fails.
    if (ReadMosaicRequest(st) || OpenMosaicFiles(st)) return 1;
    body.MarkStart();
    // The conditional binds more loosely than ||, so the image branch is both passes together. The
    // copy must come first: it writes every row and would wipe out an added image already placed.
    if (st.cube ? MakeMosaicCube(st) : CopyScaledMosaicImage(st) || PlaceAddedImage(st)) return 1;
    return body.Finish();
}

}  // namespace qnw
