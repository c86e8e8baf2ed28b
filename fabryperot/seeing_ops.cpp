#include "fabryperot/seeing_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "common/c_locale.h"
#include "common/column_reader.h"
#include "common/control_graphic.h"
#include "common/cyclic_analysis.h"
#include "common/numerics.h"
#include "common/usable_value.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"

namespace qnw {

namespace {

constexpr const char* kQnsCreateMessage = "Error creating the output QNS file of seeing parameters";
constexpr const char* kQnsWriteMessage = "Error writing the output QNS file of seeing parameters";
constexpr const char* kBmpWriteMessage = "Error writing the BMP control file";
constexpr float kNotGiven = kKeyNotGiven;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Whether line `line` (from 1) of the file begins with `text`.
bool LineStartsWith(const std::string& path, int line, std::string_view text) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f || line < 1) return false;
    int at = 1;
    for (int c; at < line && (c = std::getc(f.get())) != EOF;) {
        if (c == '\n') {
            ++at;
        } else if (c == '\r') {
            const int next = std::getc(f.get());
            if (next != '\n' && next != EOF) std::ungetc(next, f.get());
            ++at;
        }
    }
    for (const char expected : text)
        if (std::getc(f.get()) != static_cast<unsigned char>(expected)) return false;
    return true;
}

// The QNS table takes its name with the bitmap, at the run's correct end: a failed run
// leaves an older table as it was. Its place must take a file now (Reserve) and the
// whole table is written once it is known (Write).
int ReserveQns(TaskBodyRuntime& body, const std::string& fseeing) {
    std::string why;
    if (WriteRunOutputFile(body.Run(), fseeing, "", why) != 0)
        return body.Fail(kQnsCreateMessage, fseeing, kCreateHint);
    return 0;
}

int WriteQns(TaskBodyRuntime& body, const std::string& fseeing, const std::string& table) {
    std::string why;
    if (WriteRunOutputFile(body.Run(), fseeing, table + kQnsCaption, why) != 0)
        return body.Fail(kQnsWriteMessage, fseeing, kCreateHint);
    return 0;
}

// The three curves with their captions, drawn and saved in one hold so that no other
// task mixes its picture into ours. 1 after failing (or stopping) as the lines say.
int DrawSeeingGraphic(TaskBodyRuntime& body, const char* title, const std::vector<float>& dx,
                      const std::vector<float>& dy, const std::vector<float>& seeing,
                      const std::string& bitmap) {
    float maxDx = -1.0e30f, maxDy = -1.0e30f, maxSeeing = -1.0e30f;
    // A channel without a seeing is drawn at the foot of its curve and sets no scale.
    std::vector<float> drawn(seeing.size());
    for (std::size_t k = 0; k < dx.size(); ++k) {
        if (IsUsableValue(dx[k])) maxDx = std::max(maxDx, std::fabs(dx[k]));
        if (IsUsableValue(dy[k])) maxDy = std::max(maxDy, std::fabs(dy[k]));
        drawn[k] = IsUsableValue(seeing[k]) ? seeing[k] : 0.0f;
        maxSeeing = std::max(maxSeeing, std::fabs(drawn[k]));
    }
    const float scale = ResultValue(2.0 * double(std::max(maxDx, maxDy)));
    const int n = static_cast<int>(dx.size());
    {
        const ControlGraphicHold hold = HoldControlGraphic([&body] { return body.ShouldStop(); });
        if (!hold.Owns()) return 1;
        FillPlotArea(7);
        SetPenColor(15);
        for (float h : {116.0f, 117.0f, 231.0f, 232.0f, 346.0f, 347.0f})
            DrawSegment(0.0f, h, 499.0f, h);
        for (int k = 0; k < n; ++k) {
            const std::size_t i = std::size_t(k), p = k > 0 ? i - 1 : i;
            const auto at = [](float v) { return IsUsableValue(v) ? v : 0.0f; };
            PlotSeeingCurves(at(dx[i]), at(dy[i]), drawn[i], at(dx[p]), at(dy[p]), drawn[p], scale, scale,
                             maxSeeing, k, n);
        }
        ClearTextBand();
        const std::string stamp = DateTimeStamp();
        DrawControlText(10, 360, 0, Format(title, stamp.c_str()));
        DrawControlText(10, 375, 0,
                        Format("X displacements [top](lime) : full scale = %10.4f pix", double(scale)));
        DrawControlText(10, 390, 0,
                        Format("Y displacements [center](aqua) : full scale = %10.4f pix", double(scale)));
        DrawControlText(10, 405, 0,
                        Format("Seeing variations [bottom](red) : full scale = %10.4f pix",
                               double(maxSeeing)));
        body.Book("Saving control curves into BMP file");
        // The bitmap takes its name with the run's other outputs, when the run ends well.
        const std::string bytes = ControlGraphicBitmap();
        if (bytes.empty()) return body.Fail(kBmpWriteMessage, bitmap, kCreateHint);
        if (body.WriteOutputFile(bitmap, bytes, kBmpWriteMessage)) return 1;
    }
    body.Book(
        "Control graphic is buffered and can be displayed by pressing on the \"Display control\" "
        "button");
    return 0;
}

// Barycentre of the sums above their lowest; false when they hold no peak.
bool SumCentroid(const std::vector<float>& sums, float& centroid) {
    const std::optional<ExtremePositions> extremes = MinMaxWithPos(sums);
    float meanExcess = 0.0f;
    const int n = static_cast<int>(sums.size());
    centroid = 0.0f;
    if (!extremes) return false;  // no sum of a value: no peak
    return CyclicBarycentre(sums.data(), n, 0, n - 1, sums[std::size_t(extremes->min)], centroid,
                            meanExcess) == 0;
}

// The sums of the box's rows (lineStep s, itemStep 1) or columns (lineStep 1, itemStep s).
// A null pixel takes no part: a line with one is summed over its values and brought to
// the whole line, and a line without any is null, which the centroid leaves out. The
// centroid does not change with the scale of the values: sums of values near the float
// range are made of the values over the largest one, so that none overflows.
std::vector<float> BoxSums(const float* box, std::size_t s, std::size_t lineStep, std::size_t itemStep) {
    float largest = 0.0f;
    for (std::size_t i = 0; i < s * s; ++i)
        if (!IsNullValue(box[i])) largest = std::max(largest, std::fabs(box[i]));
    const double unit = largest > 1.0e30f ? double(largest) : 1.0;
    std::vector<float> sums(s);
    for (std::size_t line = 0; line < s; ++line) {
        float sum = 0.0f;
        int usable = 0;
        for (std::size_t item = 0; item < s; ++item) {
            const float v = box[line * lineStep + item * itemStep];
            if (IsNullValue(v)) continue;
            sum += unit == 1.0 ? v : float(v / unit);
            ++usable;
        }
        sums[line] = SumOverAll(sum, usable, double(s));
    }
    return sums;
}

}  // namespace

// Input file #number of a merge, read whole: lz channels of three finite numbers, else
// the failure's lines.
[[nodiscard]] static int ReadMixInput(TaskBodyRuntime& body, int number, const std::string& name, int lz,
                                      QnsColumns& columns) {
    int records = 0;
    if (body.DeclareInput(name)) return 1;
    const int result = ReadQnsFile(name, lz, columns, records);
    if (result == kColumnsCannotOpen)
        return body.Fail(Format("Error opening the ASCII QNS file #%d", number), name, kOpenHintName);
    if (columns.readError != 0)
        return body.Fail(Format("Error reading the ASCII QNS file #%d", number), name,
                         std::strerror(columns.readError));
    if (result == kColumnsShortRecord)
        return body.Fail(Format("Error reading the ASCII QNS file #%d: a line holds fewer than 3 numbers", number),
                         name, "");
    if (result == kColumnsBadField)
        return body.Fail(Format("Error reading the ASCII QNS file #%d", number), name,
                         QnsBadLineHint(columns.badLine));
    if (records < lz)
        return body.Fail(Format("The ASCII QNS file #%d holds %d channels, not %d", number, records, lz), name,
                         "Was it measured on a cube of another number of channels ?");
    return 0;
}

std::string QnsBadLineHint(int line) {
    return Format("Line %d does not hold three finite numbers", line);
}

std::string QnsLine(float dx, float dy, float seeing, int channel) {
    const ScopedCLocale c;
    // A measurement that came out non-finite is written as a null, never as "nan".
    return Format("%-12.5G %-12.5G %-12.5G %d\r\n", double(ResultValue(dx)),
                  double(ResultValue(dy)), double(ResultValue(seeing)), channel);
}

int ReadQnsFile(const std::string& path, int lz, QnsColumns& columns, int& records) {
    ColumnTable table;
    // The offsets and the seeing are measurements: an unmeasured one is a null in any
    // spelling.
    int result = ReadColumnFile(path, 0, 0, 3, lz, table, 0u, 7u);
    records = std::min(table.count, lz);
    columns.badLine = 0;
    if (result == kColumnsTooMany) result = kColumnsRead;
    // A line break after the last channel, and blank lines after it, end the file as a
    // caption does, once a channel was read.
    if (result == kColumnsShortRecord && table.blankEnd && table.count > 0) result = kColumnsRead;
    // The caption is the one line of text a QNS holds: it ends the channels wherever it
    // stands. Any other line that is not three finite numbers stops the reading.
    if (result == kColumnsBadField) {
        if (records >= lz || LineStartsWith(path, table.line, kQnsCaption)) {
            result = kColumnsRead;
        } else {
            columns.badLine = table.line;
        }
    }
    const std::size_t n = std::size_t(std::max(records, 0));
    columns.dx.assign(table.column[0].begin(), table.column[0].begin() + std::ptrdiff_t(n));
    columns.dy.assign(table.column[1].begin(), table.column[1].begin() + std::ptrdiff_t(n));
    columns.seeing.assign(table.column[2].begin(), table.column[2].begin() + std::ptrdiff_t(n));
    columns.readError = table.readError;
    return result;
}

float SeeingDiameter(int pixels) {
    return static_cast<float>(std::sqrt(double(pixels) * 1.2732406201955062));
}

SeeingMeasure MeasureSeeingBox(const float* box, int size) {
    const std::size_t s = std::size_t(size);
    SeeingMeasure m;
    float lowest = 3.1e38f, highest = -3.1e38f;
    for (std::size_t i = 0; i < s * s; ++i) {
        if (IsNullValue(box[i])) continue;
        lowest = std::min(lowest, box[i]);
        highest = std::max(highest, box[i]);
    }
    // A box without a value holds no star, and neither does one whose values are all
    // alike once its nulls are left out; a one-pixel box on a value is its own centre.
    if (lowest > highest || (size > 1 && lowest == highest)) {
        m.measured = false;
        m.seeing = kNullValue;
        return m;
    }
    if (size > 1) {
        const std::vector<float> rows = BoxSums(box, s, s, 1), cols = BoxSums(box, s, 1, s);
        const float half = float(size / 2);
        float xc = 0.0f, yc = 0.0f;
        m.measured = SumCentroid(rows, yc) && SumCentroid(cols, xc);
        if (m.measured) {
            m.dx = xc - half;
            m.dy = yc - half;
        }
    }
    const float level = lowest * 0.5f + highest * 0.5f;  // no overflow near the float range
    int count = 0;
    for (std::size_t i = 0; i < s * s; ++i)
        if (!IsNullValue(box[i]) && box[i] >= level) ++count;
    m.seeing = SeeingDiameter(count);
    return m;
}

std::string SeeingBoxChoiceText(int choice) {
    if (choice <= 0 || choice >= kSeeingBoxChoiceCount) return "user value";
    const int size = kSeeingBoxChoices[choice];
    return Format("%dx%d pixels", size, size);
}

DialogOutcome<SeeingValues> ExecuteSeeing(const SeeingFields& f) {
    SeeingValues v{f.inputName, f.qnsName, f.bitmapName};
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.qnsName, &f.bitmapName}, kNamesNotKnown); },
        [&]() -> MaybeRefusal {
            // The centre's limits follow the input, which its request step checks.
            if (ReadIntField(f.editX, v.xc) && ReadIntField(f.editY, v.yc)) return {};
            return DialogRefusal{"Illegal (integer) coordinate", "", ""};
        },
        [&]() -> MaybeRefusal {
            if (ReadIntField(f.editBox, v.box)) return {};
            return DialogRefusal{"Illegal (integer) box size", "", ""};
        },
        [&]() -> MaybeRefusal {
            // A box centred on the star has a centre pixel: odd, and at least 1.
            return CheckKeyValue("SEEING", "box", v.box, {},
                                 {"Box size must be odd integer (Ex: 5, 13) and not even (Ex: 6, 12)", "", ""});
        });
    if (refusal) return *refusal;
    return v;
}

std::string BuildSeeingMacro(const SeeingValues& v) {
    return StatementBuilder("SEEING")
        .Add(" fin=%s", v.fin)
        .Add(" fseeing=%s", v.fseeing)
        .Add(" fbmp=%s", v.fbmp)
        .Add(" xc=%d", v.xc)
        .Add(" yc=%d", v.yc)
        .Add(" box=%d", v.box)
        .End();
}

DialogOutcome<MixSeeingValues> ExecuteMixSeeing(const MixSeeingFields& f) {
    MixSeeingValues v;
    bool anyInput = false;
    for (const std::string& name : f.inputNames) anyInput = anyInput || !name.empty();
    if (!anyInput || f.qnsName.empty() || f.bitmapName.empty())
        return DialogRefusal{kNamesNotKnown, "", ""};
    for (int i = 0; i < kMixInputCount; ++i) {
        if (!ReadFloatField(f.weights[i], v.weights[i]))
            return DialogRefusal{Format("Illegal relative weight of the input QNS file #%d", i + 1),
                                 f.weights[i], ""};
        v.inputs[i] = f.inputNames[i];
    }
    v.fseeing = f.qnsName;
    v.fbmp = f.bitmapName;
    return v;
}

std::string BuildMixSeeingMacro(const MixSeeingValues& v) {
    StatementBuilder b("MIX_SEEING");
    for (int i = 0; i < kMixInputCount; ++i) {
        if (v.inputs[i].empty()) continue;
        b.Append(Format(" f%d=%s", i + 1, v.inputs[i].c_str()));
        const ScopedCLocale c;
        b.Append(Format(" fact%d=%f", i + 1, double(v.weights[i])));
    }
    return b.Add(" fseeing=%s", v.fseeing).Add(" fbmp=%s", v.fbmp).End();
}

int RunSeeing(TaskRun& run) {
    TaskBodyRuntime body(run);
    const int xc = body.Int(kSeeingXcSlot), yc = body.Int(kSeeingYcSlot);
    const int box = body.Int(kSeeingBoxSlot);
    const std::string fin = body.Name(kFinSlot), fseeing = body.Name(kFseeingSlot),
                      fbmp = body.Name(kFbmpSlot);
    // The box is centred on the star, which lies in the image: an even or empty box has no
    // centre pixel.
    if (body.RequireInputDomains()) return 1;
    // One box of box x box values is held, filled anew for each channel.
    if (body.RequireMemory("the analysis box", double(box) * double(box) * sizeof(float))) return 1;
    // The box's spectra are kept whole: the part of the box inside the image, every channel.
    if (body.RequireMemory("the box's spectra", double(std::min(box, body.Lx())) *
                                                    double(std::min(box, body.Ly())) * double(body.Lz()) *
                                                    sizeof(float)))
        return 1;
    int kind = 0;
    if (body.OpenInput(0, fin, kind, kOpenHintName, kDataKindCube, "Input file is not 3D !"))
        return 1;
    if (ReserveQns(body, fseeing)) return 1;
    body.WriteInformation("Seeing and displacements from a star",
                          {Format("-> 3D input file  : %s", fin.c_str()),
                           Format("-> QNS output file : %s", fseeing.c_str()),
                           Format("-> BMP output control file : %s", fbmp.c_str()),
                           Format("-> X star center : %d", xc), Format("-> Y star center : %d", yc),
                           Format("-> box size : %d", box)});

    const int lx = body.Lx(), ly = body.Ly(), lz = body.Lz(), half = box / 2;
    const long long col0 = static_cast<long long>(xc) - 1 - half;
    const long long row0 = static_cast<long long>(yc) - 1 - half;
    const std::size_t side = std::size_t(box), area = side * side;
    body.MarkStart();
    // A box reaching past an edge repeats the edge pixels: the pixels it holds are those of
    // the image it covers, each read once, so a box far wider than the image reads the
    // image and no more. Each channel's box is then filled from them.
    const auto clampTo = [](long long v, int n) { return int(std::clamp<long long>(v, 0, n - 1)); };
    const int x0 = clampTo(col0, lx), x1 = clampTo(col0 + box - 1, lx);
    const int y0 = clampTo(row0, ly), y1 = clampTo(row0 + box - 1, ly);
    const std::size_t width = std::size_t(x1 - x0 + 1), nz = std::size_t(lz);
    std::vector<std::size_t> columnOf(side), rowOf(side);  // a box index's pixel, from x0 / y0
    for (std::size_t j = 0; j < side; ++j) {
        columnOf[j] = std::size_t(clampTo(col0 + (long long)j, lx) - x0);
        rowOf[j] = std::size_t(clampTo(row0 + (long long)j, ly) - y0);
    }
    std::vector<float> spectra(width * std::size_t(y1 - y0 + 1) * nz);
    for (int y = y0; y <= y1; ++y) {
        if (y > y0) run.SetProgress(float(y - y0) / float(y1 - y0 + 1) * 0.5f);
        for (int x = x0; x <= x1; ++x) {
            const std::size_t at = (std::size_t(y - y0) * width + std::size_t(x - x0)) * nz;
            if (body.ReadSpectrum(0, x, y, std::span<float>(spectra).subspan(at, nz), fin,
                                  kReadCubeMessage))
                return 1;
        }
    }

    std::vector<float> dx(nz), dy(nz), seeing(nz);
    std::vector<float> boxValues(area);
    std::string table;
    body.Measures("star in the box of any channel", fin,
                  Format("Is there a star about X=%d Y=%d ?", xc, yc));
    long long stars = 0;
    for (int k = 0; k < lz; ++k) {
        if (k > 0) run.SetProgress(0.5f + 0.5f * float(k) / float(lz));
        if (body.ShouldStop()) return 1;
        for (std::size_t i = 0; i < side; ++i) {
            const std::size_t rowAt = rowOf[i] * width;
            float* out = boxValues.data() + i * side;
            for (std::size_t j = 0; j < side; ++j)
                out[j] = spectra[(rowAt + columnOf[j]) * nz + std::size_t(k)];
        }
        SeeingMeasure m = MeasureSeeingBox(boxValues.data(), box);
        if (m.measured) {
            ++stars;
        } else {
            // The channel keeps its line, with offsets of 0 and no seeing: the merge and
            // the correction leave it out.
            m.dx = m.dy = 0.0f;
            m.seeing = kNullValue;
            body.Unmeasured(Format("Channel #%d   no star in the box: displacement not measured", k + 1));
        }
        // An unmeasured channel's line above stands for its measures: its null seeing is
        // no number to show.
        if (m.measured)
            body.Book(Format("Channel #%d   dx=%f  dy=%f  seeing=%f pixels", k + 1, double(m.dx),
                             double(m.dy), double(m.seeing)));
        // 0 - v rather than -v, so that an offset of 0 is not written "-0".
        table += QnsLine(0.0f - m.dx, 0.0f - m.dy, m.seeing, k + 1);
        dx[std::size_t(k)] = m.dx;
        dy[std::size_t(k)] = m.dy;
        seeing[std::size_t(k)] = m.seeing;
    }
    body.Found(stars);
    if (WriteQns(body, fseeing, table)) return 1;
    if (DrawSeeingGraphic(body, "SEEING     %s", dx, dy, seeing, fbmp)) return 1;
    return body.Finish();
}

int RunMixSeeing(TaskRun& run) {
    TaskBodyRuntime body(run);
    static constexpr std::array<int, 8> kFileSlots = {
        StringSlot("f1"), StringSlot("f2"), StringSlot("f3"), StringSlot("f4"),
        StringSlot("f5"), StringSlot("f6"), StringSlot("f7"), StringSlot("f8")};
    static constexpr std::array<int, 8> kWeightSlots = {
        NumberSlot("fact1"), NumberSlot("fact2"), NumberSlot("fact3"), NumberSlot("fact4"),
        NumberSlot("fact5"), NumberSlot("fact6"), NumberSlot("fact7"), NumberSlot("fact8")};
    const std::string fseeing = body.Name(kFseeingSlot), fbmp = body.Name(kFbmpSlot);
    if (body.RequireFileValues({FileValue::kLz})) return 1;
    const int lz = body.Lz();
    const std::size_t n = std::size_t(lz);

    // Every input is read and checked before the output is made, so that a refused input
    // leaves no empty QNS file behind. The sums are made once a file has shown that it
    // holds the parameter file's channels: a mistyped lz allocates nothing.
    // The weighted sums are made in double: a weight near either end of the float range
    // neither overflows nor vanishes in its products, and the means are rounded once.
    std::vector<double> sumDx, sumDy, sumSeeing, channelWeight;
    double total = 0.0;
    int inputs = 0;
    // A file the statement gives stays the user's whether its weight reads it or not.
    for (const int slot : kFileSlots)
        if (body.DeclareNamedInput(body.Name(slot))) return 1;
    std::string firstInput;
    for (std::size_t i = 0; i < kFileSlots.size(); ++i) {
        const float weight = run.ParamValues[std::size_t(kWeightSlots[i])];
        if (!(std::fabs(weight - kNotGiven) > 0.01f)) continue;
        const std::string name = body.Name(kFileSlots[i]);
        const int number = int(i) + 1;
        // A null weight, however it is spelt, weighs nothing: the file takes no part.
        if (IsNullValue(weight)) {
            body.Book(Format("Input QNS file #%d: its weight is null, left out of the mix", number));
            continue;
        }
        QnsColumns columns;
        if (ReadMixInput(body, number, name, lz, columns)) return 1;
        if (inputs++ == 0) firstInput = name;
        const double w = weight;
        total += w;
        if (sumDx.empty()) {
            sumDx.assign(n, 0.0);
            sumDy.assign(n, 0.0);
            sumSeeing.assign(n, 0.0);
            channelWeight.assign(n, 0.0);
        }
        for (std::size_t k = 0; k < n; ++k) {
            // A channel the input could not measure (no seeing, or no displacement) takes
            // no part in its mean.
            if (IsNullValue(columns.seeing[k]) || IsNullValue(columns.dx[k]) || IsNullValue(columns.dy[k])) continue;
            channelWeight[k] += w;
            sumDx[k] += double(columns.dx[k]) * w;
            sumDy[k] += double(columns.dy[k]) * w;
            sumSeeing[k] += double(columns.seeing[k]) * w;
        }
    }
    if (total == 0.0)
        return body.Fail("The total weight of the input QNS files is 0",
                         Format("%d input file(s) with a weight", inputs),
                         "Give at least one input file a weight, and weights that do not cancel");

    if (ReserveQns(body, fseeing)) return 1;
    body.WriteInformation("Mixing QNS files",
                          {Format("-> Number of input QNS files : %d", inputs),
                           Format("-> Output QNS file : %s", fseeing.c_str()),
                           Format("-> Output BMP graphic control file : %s", fbmp.c_str())});
    body.Book(Format("Total weight : %f", double(total)));
    std::vector<float> dx(n), dy(n), seeing(n);
    std::string table;
    body.Measures("seeing in any channel of the input QNS files", firstInput,
                  "Were the stars found when the files were measured ?");
    long long measured = 0, nulls = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double w = channelWeight[k];
        float mx = 0.0f, my = 0.0f, ms = kNullValue;
        if (w != 0.0) {
            mx = ResultValue(sumDx[k] / w);
            my = ResultValue(sumDy[k] / w);
            ms = ResultValue(sumSeeing[k] / w);
            nulls += IsNullValue(mx) + IsNullValue(my) + IsNullValue(ms);
            ++measured;
        } else {
            body.Unmeasured(Format("Channel #%d   no seeing in the input files", int(k) + 1));
        }
        dx[k] = IsNullValue(mx) ? mx : 0.0f - mx;
        dy[k] = IsNullValue(my) ? my : 0.0f - my;
        seeing[k] = ms;
        if (w != 0.0)
            body.Book(Format("Channel #%d   dx=%f  dy=%f  seeing=%f pixels", int(k) + 1, double(dx[k]),
                             double(dy[k]), double(ms)));
        table += QnsLine(mx, my, ms, int(k) + 1);
    }
    body.Found(measured);
    if (WriteQns(body, fseeing, table)) return 1;
    // A mean beyond the float range (weights of both signs) is written as a null.
    if (nulls > 0) body.Book(Format("Values written as null in %s: %lld", fseeing.c_str(), nulls));
    if (DrawSeeingGraphic(body, "MIX_SEEING     %s", dx, dy, seeing, fbmp)) return 1;
    return body.Finish();
}

}  // namespace qnw
