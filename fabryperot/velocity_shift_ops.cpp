/*
 * Turns the dialog's text into a CORRRV statement and carries that statement out. ExecuteCorrRV
 * checks the fields, BuildCorrRVMacro writes the accepted values as keys, and RunCorrRV reads them
 * back from its slots. The run takes one reference velocity, then walks the map row by row and the
 * cube spectrum by spectrum, moving each profile by the VelocityShift of its pixel. Map pixels and
 * cube spectra must stay in step throughout.
 */
#include "fabryperot/velocity_shift_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/cyclic_analysis.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr int kFrefSlot = StringSlot("fref");
constexpr int kXcSlot = NumberSlot("xc");
constexpr int kYcSlot = NumberSlot("yc");
constexpr int kInputFile = 0, kOutputFile = 1, kVelocityFile = 3;

// Accepts whole numbers from 1 to size, both ends included: with size 512, 1 and 512 pass while 0
// and 513 give the refusal. A size of 0 refuses every number.
MaybeRefusal ReadPixelEdit(const std::string& text, int size, const char* message, int& value) {
    if (!ReadIntField(text, value) || value < 1 || value > size) return DialogRefusal{message, "", ""};
    return std::nullopt;
}

}  // namespace

MaybeRefusal CheckCorrRVOutput(const std::string& path) {
    return CheckExactOutputExtension(path, "QN3", kCorrRVOutputExtensionText);
}

// The last two checks also store the pixel in v, so v counts as a result only once no refusal came
// back. lx and ly are the limits the pixel is tested against.
DialogOutcome<CorrRVValues> ExecuteCorrRV(const CorrRVFields& f, int lx, int ly) {
    CorrRVValues v{f.referenceName, f.inputName, f.outputName, 1, 1, ""};
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.referenceName, &f.inputName, &f.outputName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.referenceName, &f.inputName, &f.outputName}); },
        [&] { return ReadPixelEdit(f.editX, lx, "Invalid \"X\" value", v.xc); },
        [&] { return ReadPixelEdit(f.editY, ly, "Invalid \"Y\" value", v.yc); });
    if (refusal) return *refusal;
    return v;
}

// The keys written here must match the names the body's slots are looked up by, such as fref, xc
// and yc; rename both together.
std::string BuildCorrRVMacro(const CorrRVValues& v) {
    return StatementBuilder("CORRRV")
        .Add(" fref=%s", v.fref)
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" xc=%d", v.xc)
        .Add(" yc=%d", v.yc)
        .Append(v.maskKeys)
        .End();
}

double VelocityShift(const ParameterSet& set, float v, float v0, int lz) {
    // Subtracting in double keeps the difference of two large float velocities from overflowing.
    const double d = static_cast<double>(v) - static_cast<double>(v0);
    const double clight = set.clight;
    // The negated test also catches a clight of zero, before it is used as a divisor. Keeping the
    // difference below clight leaves the factor 1 + d / clight positive, so lambda cannot fall to
    // zero through the velocity.
    if (!std::isfinite(d) || !(std::fabs(d) < clight)) return std::numeric_limits<double>::quiet_NaN();
    const double lambda = set.xlneb * d / clight + set.xlneb;
    const double order = static_cast<double>(set.p) * set.xlp / lambda;
    // The velocity width of one order. If the order comes to 1000 and clight is 300000, the range
    // is 300; a difference of 30 is then a tenth of it, and with lz = 40 the shift is 4 channels.
    const double range = clight / order;
    return d / range * lz;
}

int RunCorrRV(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const std::string fref = body.Name(kFrefSlot);
    // A velocity becomes a shift in channels through the order, the object's line and the
    // speed of light.
    if (body.RequireFileValues({FileValue::kLz, FileValue::kOrder, FileValue::kObjectWavelength,
                                FileValue::kLight}))
        return 1;
    const int lx = body.Lx(), lz = body.Lz();
    // The reference pixel from 1, truncated: a pixel outside the map is refused.
    if (body.RequireInputDomains()) return 1;
    const int x0 = body.Int(kXcSlot) - 1;
    const int y0 = body.Int(kYcSlot) - 1;

    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(run, kInputFile, fin, kind, shown, text) != 0 || kind != kDataKindCube)
        return body.Fail("Error opening the 3D input data file", fin, kOpenHintName);
    if (OpenDataFile(run, kVelocityFile, fref, kind, shown, text) != 0 || kind != kDataKindImage)
        return body.Fail("Error opening the 2D RV reference input file", fref, kOpenHintName);
    // The output is created only after both inputs have opened with the expected kind, so a wrong
    // input name does not get as far as creating it.
    if (CreateDataFile(run, kOutputFile, kDataKindCube, fout, shown, text) != 0)
        return body.Fail("Error creating the output data 3D file", fout, kCreateHint);

    const char* readVelocity = "Error reading the 2D input RV reference file";
    std::vector<float> velocities(static_cast<std::size_t>(lx));
    std::vector<float> in(static_cast<std::size_t>(lz)), out(in.size());
    if (body.ReadRow(kVelocityFile, y0, velocities, fref, readVelocity)) return 1;
    // Copied out by value, because the row loop reads every later row into this same buffer.
    const float v0 = velocities[static_cast<std::size_t>(x0)];
    // Every shift is measured from this velocity: without it no spectrum can be placed.
    if (IsNullValue(v0) || !std::isfinite(v0))
        return body.Fail("The reference pixel has no radial velocity", fref,
                         Format("Pixel X=%d Y=%d of the RV reference file is null", x0 + 1, y0 + 1));
    const ParameterSet& set = run.Parameters;
    long unplaced = 0;
    body.MarkStart();
    if (body.ForEachRow([&](int y) {
            if (body.ReadRow(kVelocityFile, y, velocities, fref, readVelocity)) return 1;
            for (const float v : velocities) {
                if (body.ReadNextSpectrum(kInputFile, in, fin, kReadCubeMessage)) return 1;
                const double shift = IsNullValue(v) ? std::nan("") : VelocityShift(set, v, v0, lz);
                // An exact match, as at the reference pixel itself, is copied without going
                // through the shift. A null velocity cannot match here, since a null v0 was
                // refused above.
                if (v == v0) {
                    out = in;
                } else if (!std::isfinite(shift)) {
                    // No velocity, or none a wavelength belongs to: the profile stays where it is.
                    out = in;
                    ++unplaced;
                } else {
                    CyclicShiftSpectrum(in.data(), out.data(), lz, shift);
                }
                if (body.WriteNextSpectrum(kOutputFile, out, fout, "Error writing the 3D output data file"))
                    return 1;
            }
            return 0;
        }))
        return 1;
    if (unplaced > 0)
        body.Book(Format("%ld spectra copied unchanged : null or out of range velocity", unplaced));
    return body.Finish();
}

}  // namespace qnw
