/*
 * Extracts a sub-range of an image or a cube, with a step on each axis, into a new data file that
 * has its own parameter file. The dialog half turns typed fields into checked axes and then into a
 * SUB_ENTITY statement; the task half reads such values back from its slots, checks them again and
 * runs the extraction. Both halves share SubAxis, whose first and last are 1-based and inclusive,
 * and whose mode chooses between taking one value per step and averaging the step. The task must
 * read its request before opening files, because the output dimensions derive from the axes.
 */
#include "cubeops/sub_entity_ops.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/parameter_file.h"
#include "common/usable_value.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_data_files.h"
#include "nucleus/statement_parser.h"

namespace qnw {

namespace {

// Refusal texts for one axis, in the order ReadAxis can return them except that the order check
// comes before the step.
struct AxisText {
    const char* from;
    const char* to;
    const char* order;
    const char* step;
};
constexpr AxisText kAxisText[3] = {
    {"X from is invalid", "X to is invalid", "X from is lower than X to", "X step is invalid"},
    {"Y from is invalid", "Y to is invalid", "Y from is lower than Y to", "Y step is invalid"},
    {"Z from is invalid", "Z to is invalid", "Z from is lower than Z to", "Z step is invalid"},
};

// The statement's keys of each axis, whose domains hold the fields.
constexpr const char* kAxisKeys[3][3] = {{"x1", "x2", "stepx"}, {"y1", "y2", "stepy"}, {"z1", "z2", "stepz"}};

// Reads one axis of the dialog, with k selecting the statement keys whose domains apply. It stops
// at the first refusal, so axis may be partly filled then and must not be used.
MaybeRefusal ReadAxis(const SubAxisFields& f, int k, const InputExtents& extents, const AxisText& text,
                      SubAxis& axis) {
    // The z keys' rows hold for a cube, the only case whose dialog shows them.
    const OtherKeyValue cube = [](std::string_view key) -> std::optional<double> {
        return key == "nbdim" ? std::optional<double>(3) : std::nullopt;
    };
    if (auto r = ReadKeyField("SUB_ENTITY", kAxisKeys[k][0], f.from, extents, {text.from, "", ""}, axis.first, cube))
        return r;
    if (auto r = ReadKeyField("SUB_ENTITY", kAxisKeys[k][1], f.to, extents, {text.to, "", ""}, axis.last, cube))
        return r;
    if (axis.first > axis.last) return DialogRefusal{text.order, "", ""};
    if (auto r = ReadKeyField("SUB_ENTITY", kAxisKeys[k][2], f.step, extents, {text.step, "", ""}, axis.step, cube))
        return r;
    // Any nonzero choice becomes 1, so the rest of the code can rely on a mode of 0 or 1.
    axis.mode = f.mode == 0 ? 0 : 1;
    return std::nullopt;
}

// Fills all three axes even for an image, so callers can compute three output lengths without
// asking which kind of data they have.
MaybeRefusal ReadAxes(const SubEntityFields& fields, int lx, int ly, int lz,
                      std::array<SubAxis, 3>& axes) {
    const int count = fields.cube ? 3 : 2;
    for (int k = 0; k < count; ++k) {
        if (auto refusal = ReadAxis(fields.axes[k], k, {lx, ly, lz}, kAxisText[k], axes[k]))
            return refusal;
    }
    // An image keeps its whole z range at step 1, which leaves the z length and the spectral
    // values of its parameter set as they were.
    if (!fields.cube) axes[2] = SubAxis{1, lz, 1, 0};
    return std::nullopt;
}

}  // namespace

// With a step of 1 both modes pick the same values, so the choice is hidden. A step that cannot be
// read leaves it shown.
bool SubEntityModeBoxShown(const SubAxisFields& axis) {
    int step = 0;
    return !(ReadIntField(axis.step, step) && step == 1);
}

// Gives the dimensions the current edits would produce, without looking at the file names; those
// are checked in ExecuteSubEntity.
DialogOutcome<SubEntityDims> ValidateSubEntityEdits(const SubEntityFields& fields, int lx, int ly,
                                                    int lz) {
    std::array<SubAxis, 3> axes;
    if (auto refusal = ReadAxes(fields, lx, ly, lz, axes)) return *refusal;
    SubEntityDims dims;
    dims.newlx = SubOutputLength(axes[0]);
    dims.newly = SubOutputLength(axes[1]);
    dims.newlz = SubOutputLength(axes[2]);
    // Tells the dialog that the range is not a whole number of steps. From 3 to 12 with step 4
    // there are 10 values, 10 % 4 is 2, and those last two values do not reach the output.
    for (int k = 0; k < 3; ++k)
        dims.rounded[k] = (axes[k].last - axes[k].first + 1) % axes[k].step != 0;
    return dims;
}

// Names are checked before axes, so a missing name is reported ahead of a bad range. The last
// check also fills values.axes as a side effect, which is why the remaining members are copied
// only once nothing was refused.
DialogOutcome<SubEntityValues> ExecuteSubEntity(const SubEntityFields& fields, int lx, int ly,
                                                int lz) {
    SubEntityValues values;
    // The body writes the new parameter file as well: without its name the output would
    // land in a directory that nothing describes.
    const auto refusal = FirstRefusal(
        [&] {
            return RequireNames({&fields.inputName, &fields.outputName, &fields.parameterName}, kNamesNotKnown);
        },
        [&] {
            return RefuseBlankNames(
                {&fields.inputName, &fields.outputName, &fields.parameterName});
        },
        [&] { return ReadAxes(fields, lx, ly, lz, values.axes); });
    if (refusal) return *refusal;
    values.fin = fields.inputName;
    values.fout = fields.outputName;
    values.fadp = fields.parameterName;
    values.nbdim = fields.cube ? kDataKindCube : kDataKindImage;
    return values;
}

// The z keys are written for a cube only. For an image ReadSubEntityRequest supplies the full z
// range itself, so the statement needs none.
std::string BuildSubEntityMacro(const SubEntityValues& v) {
    const SubAxis& x = v.axes[0];
    const SubAxis& y = v.axes[1];
    const SubAxis& z = v.axes[2];
    const bool cube = v.nbdim == kDataKindCube;
    return StatementBuilder("SUB_ENTITY")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" fadp=%s", v.fadp)
        .Add(cube ? " nbdim=3" : " nbdim=2")
        .Add(" x1=%d", x.first).Add(" x2=%d", x.last)
        .Add(" stepx=%d", x.step).Add(" modex=%d", x.mode)
        .Add(" y1=%d", y.first).Add(" y2=%d", y.last)
        .Add(" stepy=%d", y.step).Add(" modey=%d", y.mode)
        .AddIf(cube, " z1=%d", z.first).AddIf(cube, " z2=%d", z.last)
        .AddIf(cube, " stepz=%d", z.step).AddIf(cube, " modez=%d", z.mode)
        .End();
}

// Derives the output's parameter set from a copy of the input's, so whatever is not set here
// carries over. The origin fields hold the 1-based input position of the first value kept on each
// axis.
ParameterSet SubEntityParameters(const ParameterSet& input, const SubEntityValues& v) {
    ParameterSet set = input;
    const SubAxis& z = v.axes[2];
    set.parameterFileName = v.fadp;
    set.lx = SubOutputLength(v.axes[0]);
    set.ly = SubOutputLength(v.axes[1]);
    set.lz = SubOutputLength(z);
    set.ix0 = v.axes[0].first;
    set.iy0 = v.axes[1].first;
    set.iz0 = z.first;
    // The channel width must come from input.lz, since set.lz already holds the output's count.
    // With xil 8 over 32 channels a channel is 0.25; starting at channel 5 adds 1.0 to xl1, and
    // two output channels of step 4 give an xil of 2.0. The test on input.lz also avoids a
    // division by zero.
    if ((input.modefp == 1 || input.modefp == 2) && input.lz > 0) {
        const float channel = input.xil / static_cast<float>(input.lz);
        set.xl1 = input.xl1 + static_cast<float>(z.first - 1) * channel;
        // The output's interfringe spans the channels it keeps: a trailing incomplete
        // step is dropped, so it is newlz steps, not the whole range asked for.
        set.xil = static_cast<float>(set.lz * z.step) * channel;
    }
    return set;
}

void WriteSubEntityInfo(TaskBodyRuntime& body, const SubEntityValues& v, int newlx, int newly,
                        int newlz) {
    const bool cube = v.nbdim == kDataKindCube;
    std::vector<std::string> lines = {
        Format("-> Input file  : %s\n", v.fin.c_str()),
        Format("-> Output file : %s\n", v.fout.c_str()),
        cube ? Format("-> 3D: XYZ output dimensions : %d %d %d\n", newlx, newly, newlz)
             : Format("-> 2D: XY output dimensions : %d %d\n", newlx, newly),
        Format("-> New parameters file : %s\n", v.fadp.c_str()),
    };
    const char names[3] = {'X', 'Y', 'Z'};
    for (int k = 0; k < (cube ? 3 : 2); ++k) {
        const SubAxis& a = v.axes[k];
        lines.push_back(Format("-> %c coordinates: dep=%d end=%d step=%d\n", names[k], a.first,
                               a.last, a.step));
        lines.push_back(Format("-> %c mode= %s\n", names[k], kSubModeNames[a.mode == 0 ? 0 : 1]));
    }
    body.WriteInformation("Extraction of a sub_entity", lines);
}

// Writes the parameter file first, then creates output number n with the dimensions of set. A
// nonzero return means the run must stop.
int WriteOtherDirectoryOutput(TaskBodyRuntime& body, const ParameterSet& set, int n, int kind,
                              const std::string& fout) {
    // An output that no parameter file describes cannot be used in its directory.
    if (std::string why; WriteRunParameterFile(body.Run(), set, why) != 0)
        return body.Fail("Error writing the new parameters file", set.parameterFileName,
                         "Is file name locked by another user or disk full ?");
    // The output takes its dimensions and header from the run's own copy of the set,
    // which is put back at once; the shared set is never touched.
    TaskRun& run = body.Run();
    ParameterSet kept = std::exchange(run.Parameters, set);
    const int failed = body.CreateOutput(n, kind, fout);
    run.Parameters = std::move(kept);
    return failed;
}

namespace {

// What an extraction run keeps between its steps. Every step returns 0 to go on, or 1 once
// the run's error lines are stored.
struct SubEntityRun : RunStateHead {
    // The base is constructed first, so lx, ly and lz are ready when lengths copies them for
    // access by axis index.
    SubEntityRun(TaskRun& r, TaskBodyRuntime& b) : RunStateHead(r, b), lengths{lx, ly, lz} {}

    const int lengths[3];
    SubEntityValues v;
    int newlx = 0, newly = 0, newlz = 0;
    int ix = 1, iy = 1, iz = 1;  // the sampling increments along each axis

    // The first row reports nothing. The division is reached only from loops bounded by newly, so
    // newly is at least 1 there.
    void Progress(int j) {
        if (j > 0) run.SetProgress(static_cast<float>(j) / static_cast<float>(newly));
    }
};

// Fills v and the increments from the task's slots. It repeats the order check of the dialog
// because the values come from the statement, not from the dialog's fields.
[[nodiscard]] int ReadSubEntityRequest(SubEntityRun& st) {
    TaskBodyRuntime& body = st.body;
    SubEntityValues& v = st.v;
    v.fin = body.Name(kFinSlot);
    v.fout = body.Name(kFoutSlot);
    v.fadp = body.Name(kFadpSlot);
    v.nbdim = body.Int(kSubNbdimSlot);
    // Each axis's first, last and step within the file, its mode 0 or 1.
    if (body.RequireInputDomains(st.lengths[0], st.lengths[1], st.lengths[2])) return 1;
    const char names[3] = {'x', 'y', 'z'};
    for (int k = 0; k < 3; ++k) {
        SubAxis& a = v.axes[k];
        // Each axis takes four consecutive slots in the order first, last, step, mode: y starts 4
        // after x1 and z 8 after it. Changing the slot order breaks this arithmetic.
        const int slot = kSubX1Slot + 4 * k;
        // For an image the z slots are ignored in favour of the full range.
        if (k == 2 && v.nbdim != kDataKindCube) {
            a = SubAxis{1, st.lengths[2], 1, 0};
            continue;
        }
        a = SubAxis{body.Int(slot), body.Int(slot + 1), body.Int(slot + 2), body.Int(slot + 3)};
        const char c = names[k];
        if (a.last < a.first) return body.Fail(Format("parameter %c1 is > %c2", c, c), "", "");
        // A step wider than the range would leave the output no column, row or channel.
        if (a.step > a.last - a.first + 1) return body.Fail(Format("step%c value is illegal", c), "", "");
    }
    // Individual sampling takes the first value of every step, binning all of them.
    const auto increment = [](const SubAxis& a) { return a.mode == 1 ? 1 : a.step; };
    // An increment equal to the step makes an inner sampling loop run once; an increment of 1
    // makes it visit the whole step. With step 4 that is offset 0 against offsets 0 to 3.
    st.ix = increment(v.axes[0]), st.iy = increment(v.axes[1]), st.iz = increment(v.axes[2]);
    return 0;
}

// The input's kind is checked before anything is written, so a mismatch leaves no new parameter or
// output file behind.
[[nodiscard]] int OpenSubEntityFiles(SubEntityRun& st) {
    TaskBodyRuntime& body = st.body;
    const SubEntityValues& v = st.v;
    int kind = 0;
    if (body.OpenInput(0, v.fin, kind, kOpenHintName)) return 1;
    // Reading an image as a cube (or the reverse) would run off its values.
    if (kind != v.nbdim)
        return body.Fail(v.nbdim == kDataKindCube ? "Input file dimension is not 3D"
                                                  : "Input file dimension is not 2D",
                         v.fin, "");
    const ParameterSet out = SubEntityParameters(st.run.Parameters, v);
    st.newlx = out.lx, st.newly = out.ly, st.newlz = out.lz;
    if (WriteOtherDirectoryOutput(body, out, 1, v.nbdim, v.fout)) return 1;
    WriteSubEntityInfo(body, v, st.newlx, st.newly, st.newlz);
    return 0;
}

// Works one output row at a time, accumulating the input rows that belong to it in one group per
// output column. Each axis follows its own mode, so x can be averaged while y is sampled.
[[nodiscard]] int ExtractSubImage(SubEntityRun& st) {
    TaskBodyRuntime& body = st.body;
    const SubEntityValues& v = st.v;
    const SubAxis& ax = v.axes[0];
    const SubAxis& ay = v.axes[1];
    const int newlx = st.newlx, ix = st.ix, iy = st.iy;
    std::vector<float> in(static_cast<std::size_t>(st.lengths[0]));
    std::vector<float> outRow(static_cast<std::size_t>(newlx));
    // A group's mean is over its usable values; a group of nulls is null.
    std::vector<UsableValues> groups(static_cast<std::size_t>(newlx));
    for (int j = 0; j < st.newly; ++j) {
        st.Progress(j);
        std::fill(groups.begin(), groups.end(), UsableValues{});
        for (int b = 0; b < ay.step; b += iy) {
            // Converts to a 0-based input row. With first 3 and step 4, output row 1 starts at 4 +
            // 2 = 6, the seventh row. The trailing incomplete step is never reached, so r stays
            // within the range asked for.
            const int r = j * ay.step + (ay.first - 1) + b;
            if (body.ReadRow(0, r, in, v.fin, kReadImageMessage)) return 1;
            for (int i = 0; i < newlx; ++i)
                for (int a = 0; a < ax.step; a += ix)
                    groups[static_cast<std::size_t>(i)].Add(in[static_cast<std::size_t>(i * ax.step + ax.first - 1 + a)]);
        }
        for (int i = 0; i < newlx; ++i) outRow[static_cast<std::size_t>(i)] = groups[static_cast<std::size_t>(i)].MeanResult();
        if (body.WriteRow(1, j, outRow, v.fout, kWriteImageMessage)) return 1;
    }
    return 0;
}

// Same grouping as for an image, but the unit read is a spectrum. One group per output channel
// lets a single read serve all output channels; binning 2 x 2 x 2 reads four spectra per output
// pixel and averages up to eight values per channel.
[[nodiscard]] int ExtractSubCube(SubEntityRun& st) {
    TaskBodyRuntime& body = st.body;
    const SubEntityValues& v = st.v;
    const SubAxis& ax = v.axes[0];
    const SubAxis& ay = v.axes[1];
    const SubAxis& az = v.axes[2];
    const int newlx = st.newlx, newlz = st.newlz, ix = st.ix, iy = st.iy, iz = st.iz;
    std::vector<float> in(static_cast<std::size_t>(st.lengths[2]));
    std::vector<float> outSpectrum(static_cast<std::size_t>(newlz));
    std::vector<UsableValues> groups(static_cast<std::size_t>(newlz));
    for (int j = 0; j < st.newly; ++j) {
        st.Progress(j);
        for (int i = 0; i < newlx; ++i) {
            // Groups restart for each output pixel, otherwise its means would include the
            // neighbour's values.
            std::fill(groups.begin(), groups.end(), UsableValues{});
            for (int b = 0; b < ay.step; b += iy) {
                const int r = j * ay.step + (ay.first - 1) + b;
                for (int a = 0; a < ax.step; a += ix) {
                    const int c = i * ax.step + (ax.first - 1) + a;
                    if (body.ReadSpectrum(0, c, r, in, v.fin, kReadCubeMessage)) return 1;
                    for (int k = 0; k < newlz; ++k) {
                        for (int d = 0; d < az.step; d += iz)
                            groups[static_cast<std::size_t>(k)].Add(in[static_cast<std::size_t>(az.first - 1 + k * az.step + d)]);
                    }
                }
            }
            for (int k = 0; k < newlz; ++k) outSpectrum[static_cast<std::size_t>(k)] = groups[static_cast<std::size_t>(k)].MeanResult();
            if (body.WriteSpectrum(1, i, j, outSpectrum, v.fout,
                                   "Error writing the 3D output data file"))
                return 1;
        }
    }
    return 0;
}

}  // namespace

// Returns 1 as soon as a step fails, its error lines already stored; Finish is reached only after
// a complete extraction.
int RunSubEntity(TaskRun& run) {
    TaskBodyRuntime body(run);
    SubEntityRun st(run, body);
    // The order matters: opening the files uses the axes and names that the request step fills,
    // and short-circuiting keeps it from running on a refused request.
    if (ReadSubEntityRequest(st) || OpenSubEntityFiles(st)) return 1;
    body.MarkStart();
    const bool failed = st.v.nbdim == kDataKindImage ? ExtractSubImage(st) : ExtractSubCube(st);
    return failed ? 1 : body.Finish();
}

}  // namespace qnw
