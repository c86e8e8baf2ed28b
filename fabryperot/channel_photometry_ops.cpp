#include "fabryperot/channel_photometry_ops.h"

#include <cstring>
#include <vector>

#include "common/column_reader.h"
#include "common/parameter_set.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr int kFphotomSlot = StringSlot("fphotom");
constexpr int kInputFile = 0, kOutputFile = 1;

}  // namespace

MaybeRefusal CheckPhotomOutput(const std::string& path) {
    MaybeRefusal refusal = CheckOutputExtension(path, "QN3");
    if (refusal) refusal->line1 = kPhotomOutputExtensionText;
    return refusal;
}

DialogOutcome<PhotomValues> ExecutePhotom(const PhotomFields& f) {
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.outputName, &f.qnxName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName, &f.qnxName}); });
    if (refusal) return *refusal;
    return PhotomValues{f.inputName, f.outputName, f.qnxName, ""};
}

std::string BuildPhotomChnlMacro(const PhotomValues& v) {
    return StatementBuilder("PHOTOM_CHNL")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" fphotom=%s", v.fphotom)
        .Append(v.maskKeys)
        .End();
}

void WritePhotomChnlInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                         const std::string& fphotom) {
    body.WriteInformation("Channel photometric correction",
                          {Format("-> input 3D file   : %s\n", fin.c_str()),
                           Format("-> input photometric parameters ASCII file  : %s\n", fphotom.c_str()),
                           Format("-> output 3D file  : %s\n", fout.c_str())});
}

int RunPhotomChnl(TaskRun& run) {
    TaskBodyRuntime body(run);
    if (body.PrepareMask()) return 1;
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const std::string fphotom = body.Name(kFphotomSlot);
    const int lz = body.Lz();
    int kind = 0;
    // The coefficients are per channel: an image has none to apply them to.
    if (body.OpenInput(kInputFile, fin, kind, kOpenHintName, kDataKindCube, "Input file is not 3D !"))
        return 1;
    if (body.DeclareInput(fphotom) || body.CreateOutput(kOutputFile, kind, fout)) return 1;

    ColumnTable table;
    const int most = lz + kPhotomSpareRecords;
    // A coefficient no one measured is a null in any spelling; a channel whose A or B is
    // one (below -3E38, as this body judges a value) is written as read.
    const int read = ReadColumnFile(fphotom, 0, 0, 2, most, table, 0u, 3u);
    if (read == kColumnsCannotOpen)
        return body.Fail("Error opening the ASCII photometric QNX file", fphotom, kOpenHintName);
    if (table.readError != 0)
        return body.Fail("Error reading the ASCII photometric QNX file", fphotom, std::strerror(table.readError));
    if (read == kColumnsTooMany)
        return body.Fail(Format("There is more than %d photometric lines (channels + %d) in the QNX file !",
                                most, kPhotomSpareRecords),
                         fphotom, "");
    // A line among the channels' that holds text, a NaN or an infinity stops the reading
    // there: say which, rather than that the file is short.
    if (read == kColumnsBadField && table.count < lz)
        return body.Fail("Error reading the ASCII photometric QNX file", fphotom,
                         Format("Line %d does not hold two finite numbers", table.line));
    if (table.count < lz)
        return body.Fail("There is less photometric lines than channels in the QNX file !", fphotom, "");
    const std::vector<float>& a = table.column[0];
    const std::vector<float>& b = table.column[1];
    const auto unmeasured = [&](std::size_t k) { return a[k] < kNullThreshold || b[k] < kNullThreshold; };
    for (int i = 0; i < table.count; ++i) {
        if (unmeasured(static_cast<std::size_t>(i)))
            body.Unmeasured(Format("Chnl #%d : no coefficients (null), written as read", i + 1));
        else
            body.Book(Format("Chnl #%d : New=A*Old+B ; A=%f B=%f", i + 1, static_cast<double>(a[i]),
                             static_cast<double>(b[i])));
    }
    WritePhotomChnlInfo(body, fin, fout, fphotom);

    std::vector<float> spectrum(static_cast<std::size_t>(lz));
    body.MarkStart();
    if (body.ForEachRow([&](int y) {
            for (int x = 0; x < body.Lx(); ++x) {
                if (body.ReadNextSpectrum(kInputFile, spectrum, fin, kReadCubeMessage)) return 1;
                for (int k = 0; k < lz; ++k) {
                    float& v = spectrum[static_cast<std::size_t>(k)];
                    // -3E38 itself is a value; only what lies below it is null.
                    // Formed in double and rounded once: a product beyond the float range
                    // that B brings back is no overflow.
                    if (v >= kNullThreshold && !unmeasured(static_cast<std::size_t>(k)) &&
                        body.Masked(v, x, y, k) == 0)
                        v = RoundedResult(static_cast<double>(v) * a[k] + b[k]);
                }
                if (body.WriteNextSpectrum(kOutputFile, spectrum, fout, "Error writing the 3D output data file"))
                    return 1;
            }
            return 0;
        }))
        return 1;
    return body.Finish();
}

}  // namespace qnw
