// The task body PYTHEAS_CUBE: the coefficient file and the output frame, the scan channel
// of every calibration line in every lens and the etalon's interference order, then the
// resampling of the observation.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/numerics.h"
#include "common/usable_value.h"
#include "common/parameter_file.h"
#include "instruments/lens_array_routines.h"
#include "instruments/pytheas_cube.h"
#include "instruments/qnh_file.h"
#include "instruments/tiger_cube.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr int kObservationFile = 0;
constexpr int kOutputFile = 1;
constexpr int kCalibrationFile = 2;
constexpr int kVerifyImageFile = 6;
constexpr const char* kQnhReadMessage = "Error reading the output QNH Pytheas binary file";
constexpr const char* kWriteCubeMessage = "Error writing the 3D output data file";
constexpr const char* kWriteVerifyMessage = "Error writing the 2D output verification file";
constexpr int kLargestSide = 1 << 20;
constexpr double kLargestCube = 2147483648.0;  // values of the output cube (8 GB)
constexpr std::size_t kLargestKeptSamples = std::size_t{64} << 20;  // bytes of lens samples kept

// What the run keeps between its stages. Every stage returns 0 to go on, or 1 once the
// run's error lines are stored.
struct PytheasRun {
    PytheasRun(TaskRun& r, TaskBodyRuntime& b) : run(r), body(b) {}

    TaskRun& run;
    TaskBodyRuntime& body;
    bool referenceStage = false;  // its arrays were reserved: the end books the #1 lines

    std::string fcalib, fin, fpytheas, fadp, fout, fverif, fverif2;
    int pPf = 0, integ = 0, modeOrder = 0;
    float lmbdP = 0.0f, wlref = 0.0f, xl1 = 0.0f, xl2 = 0.0f, stepz = 0.0f;
    int lx = 0, ly = 0, lz = 0;

    QnhFile qnh;
    PytheasSpot spot;
    TigerFrame frame;
    // From the reference stage on: which lenses take part, the channel of every line in
    // every lens, the reference line, each lens's reference channel and the order used.
    std::vector<bool> valid;
    std::vector<float> measured;
    int ref = 0;
    std::vector<float> reference;
    int order = 0;
    // Each lens's spectra reduced across the dispersion, from the buffering stage on.
    std::vector<PytheasLensBlock> blocks;

    std::vector<QnhRecord>& lenses() { return qnh.records; }
    int ns() const { return static_cast<int>(qnh.records.size()); }
    std::size_t nwl() const { return qnh.wavelengths.size(); }
};

void ReadRequest(PytheasRun& st) {
    TaskBodyRuntime& body = st.body;
    st.fcalib = body.Name(kCubeFcalibSlot);
    st.fin = body.Name(kFinSlot);
    st.fpytheas = body.Name(kCubeFpytheasSlot);
    st.fadp = body.Name(kFadpSlot);
    st.fout = body.Name(kFoutSlot);
    st.fverif = body.Name(kPytheasFverifSlot);
    st.fverif2 = body.Name(kPytheasFverif2Slot);
    st.pPf = body.Int(kPytheasOrderSlot);
    st.lmbdP = st.run.ParamValues[kPytheasOrderWavelengthSlot];
    st.wlref = st.run.ParamValues[kCubeWlrefSlot];
    st.xl1 = st.run.ParamValues[kCubeXl1Slot];
    st.xl2 = st.run.ParamValues[kCubeXl2Slot];
    st.stepz = st.run.ParamValues[kCubeStepzSlot];
    st.integ = body.Int(kPytheasIntegSlot);
    st.modeOrder = body.Int(kPytheasModeOrderSlot);
    st.lx = body.Lx();
    st.ly = body.Ly();
    st.lz = body.Lz();
}

// The two input cubes, then the coefficient file and the size of the pupil spots.
[[nodiscard]] int OpenInputsAndReadLenses(PytheasRun& st) {
    TaskBodyRuntime& body = st.body;
    body.Book("Opening and creating miscellaneous files...");
    if (OpenLensArrayInput(body, kCalibrationFile, st.fcalib, "Error opening the input 3D calibration data file",
                           kDataKindCube) ||
        OpenLensArrayInput(body, kObservationFile, st.fin, "Error opening the input 3D observation data file",
                           kDataKindCube))
        return 1;
    body.Book("Reserving arrays...");
    std::string bytes;
    if (body.ReadInputFile(st.fpytheas, bytes, "Error opening the binary output Pytheas file",
                           "Is file present, locked by another user or disk full ?"))
        return 1;
    body.Book("Reading QNH Pytheas file...");
    QnhFile& qnh = st.qnh;
    if (const std::string why = ParseQnhFile(bytes, qnh); !why.empty())
        return body.Fail(kQnhReadMessage, st.fpytheas,
                         why.find("shorter") != std::string::npos ? "Is the the file locked by another user ?" : why);
    std::string().swap(bytes);
    for (float w : qnh.wavelengths)
        if (!(w > 0.0f) || !std::isfinite(w))
            return body.Fail(kQnhReadMessage, st.fpytheas, "A calibration wavelength is not a positive number");
    // A lens whose box is not on the detector cannot be read: it takes no part at all.
    for (QnhRecord& r : st.lenses())
        if (!PytheasLensUsable(r, st.lx, st.ly)) r.flag = -1.0f;
    st.spot = PytheasSpotSize(st.lenses(), st.integ);
    if (st.spot.lenses == 0)
        return body.Fail("No valid spectrum in the QNH Pytheas file", st.fpytheas,
                         "(run F02 again on a calibration image of this detector)");
    {
        // Every lens's spectra are held at once, with their weights, over the lens's own
        // columns: a file of many wide lenses could ask for more than the machine holds.
        double lensBytes = 0.0;
        for (const QnhRecord& r : st.lenses())
            if (r.flag >= 0.0f)
                lensBytes += (static_cast<double>(static_cast<int>(r.x2) - static_cast<int>(r.x1)) + 1.0) *
                             st.lz * (sizeof(float) + 2.0 * sizeof(double));
        if (body.RequireMemory("the lens spectra", lensBytes)) return 1;
        // One deviation for each order searched, within 5% of p_pf.
        const double orders = std::floor(st.pPf * 1.05) - std::floor(st.pPf * 0.95) + 1.0;
        if (body.RequireMemory("the interference orders searched", orders * sizeof(double))) return 1;
    }
    body.Book(Format("Mean height of the spectra : %d", st.spot.height));
    if (st.integ == 1)
        body.Book(Format("Integration of the pupil spots : width %d pix ; height %d pix",
                         2 * st.spot.halfWidth + 1, st.spot.height));
    else
        body.Book("No integration of the pupil spots along the spectrum");
    return 0;
}

// What the statement and the file ask must make sense before any output is made.
[[nodiscard]] int CheckRequestAndFrame(PytheasRun& st) {
    TaskBodyRuntime& body = st.body;
    const QnhFile& qnh = st.qnh;
    const float xl1 = st.xl1, xl2 = st.xl2, stepz = st.stepz;
    if (!(qnh.d > 0.0f) || !std::isfinite(qnh.d))
        return body.Fail("Error in X Y SAMPLING of the QNH Pytheas file",
                         "D=" + ValueText("%g", static_cast<double>(qnh.d)), "(must be positive non zero)");
    // No spectrum lies within a negative distance of any output pixel: the cubes would be
    // nothing but blanks.
    if (!(qnh.lens >= 0.0f) || !std::isfinite(qnh.lens))
        return body.Fail("Error in LENS DISTANCE of the QNH Pytheas file",
                         "L=" + ValueText("%g", static_cast<double>(qnh.lens)), "(must be positive or zero)");
    const auto failRange = [&] {
        return body.Fail("Error in WAVELENGTH RANGE",
                         Format("xl1=%.4f xl2=%.4f", static_cast<double>(xl1), static_cast<double>(xl2)),
                         "(the ending wavelength must not be below the starting one)");
    };
    if (!(xl2 >= xl1)) return failRange();
    const auto failSize = [&] {
        return body.Fail("Output cube dimensions too large",
                         Format("D=%g stepz=%g", static_cast<double>(qnh.d), static_cast<double>(stepz)),
                         "(increase the wavelength step)");
    };
    const double sx = (static_cast<double>(st.lx) + st.ly) / qnh.d, sz = (static_cast<double>(xl2) - xl1) / stepz;
    if (sx > kLargestSide || sz > kLargestSide) return failSize();
    st.frame = ComputeTigerFrame(st.lx, st.ly, qnh.x0, qnh.y0, qnh.angle, qnh.d, xl1, xl2, stepz);
    const int nx = st.frame.nx, ny = st.frame.ny, nz = st.frame.nz;
    // Each side may be fine and the cube still fill the disk: it is written whole, null
    // where no lens is near.
    if (static_cast<double>(nx) * ny * nz > kLargestCube) return failSize();
    if (nz < 1) return failRange();
    body.Book(Format("Output cube dimensions : %d %d %d", nx, ny, nz));
    body.Book(Format("Reference origin position in output frame : %d %d", st.frame.ox, st.frame.oy));
    return 0;
}

// The output's parameter file describes a new file of another directory: written from a
// copy of the run's set, in command-line batch mode too. The outputs take their sizes from
// that copy; of the shared set only modefp changes, to a spectrograph's.
[[nodiscard]] int CreateOutputs(PytheasRun& st) {
    TaskBodyRuntime& body = st.body;
    const TigerFrame& f = st.frame;
    if (CreateLensArrayOutputs(
            body, TigerOutputParameters(st.run.Parameters, f.nx, f.ny, f.nz, st.xl1, st.stepz, st.wlref, st.fadp),
            st.fadp,
            {{kOutputFile, kDataKindCube, st.fout, "Error creating the 3D output data file",
              "Is directory existing, file locked by another user or disk full ?"},
             {kVerifyImageFile, kDataKindImage, st.fverif, "Error creating the 2D output verification file",
              kCreateHint}}))
        return 1;
    // The verification text is written whole after the reference stage; its place must
    // take a file now.
    if (body.WriteOutputFile(st.fverif2, "", "Error creating the TXT output verification file")) return 1;
    return 0;
}

// The scan channel of every line of lens u in the calibration cube. The block of a lens is
// needed only at the columns where a line falls: those columns' spectra, summed over the
// lens's rows.
[[nodiscard]] int MeasureLensLines(PytheasRun& st, std::size_t u, std::vector<int>& columns,
                                   std::vector<float>& profiles, std::vector<float>& spectrum) {
    const int lz = st.lz;
    const std::size_t znwl = st.nwl();
    const QnhRecord& r = st.lenses()[u];
    std::vector<UsableValues> sums;
    for (std::size_t k = 0; k < znwl; ++k) {
        const float pos = PytheasLineColumn(r, st.qnh.wavelengths[k], st.lx);
        columns[k] = pos < 0.0f ? -1 : static_cast<int>(pos);
    }
    for (std::size_t k = 0; k < znwl; ++k) {
        if (columns[k] < 0) continue;
        float* q = profiles.data() + k * static_cast<std::size_t>(lz);
        // Two lines in one column share its profile.
        const auto same = std::find(columns.begin(), columns.begin() + static_cast<std::ptrdiff_t>(k), columns[k]);
        if (same != columns.begin() + static_cast<std::ptrdiff_t>(k)) {
            const std::size_t j = static_cast<std::size_t>(same - columns.begin());
            std::copy_n(profiles.data() + j * static_cast<std::size_t>(lz), lz, q);
        } else {
            // Each channel's sum over the lens's rows that leaves a null out is worth the
            // usable rows' mean times every row, as the other channels' sums are; a channel
            // with no usable row is unmeasured.
            sums.assign(static_cast<std::size_t>(lz), UsableValues{});
            const int rows = static_cast<int>(r.y2) - static_cast<int>(r.y1) + 1;
            for (int y = static_cast<int>(r.y1); y <= static_cast<int>(r.y2); ++y) {
                if (st.body.ReadSpectrum(kCalibrationFile, columns[k], y, spectrum, st.fcalib,
                                         "Error reading the input calibration data file"))
                    return 1;
                for (std::size_t c = 0; c < sums.size(); ++c) sums[c].Add(spectrum[c]);
            }
            for (std::size_t c = 0; c < sums.size(); ++c) q[c] = sums[c].SumOverPlaces(static_cast<std::size_t>(rows));
        }
        st.measured[u * znwl + k] = MeasureScanChannel(std::span<const float>(q, static_cast<std::size_t>(lz)));
    }
    return 0;
}

// Step 1, first half: every line's channel in every lens, the most intense line and each
// lens's channel of it, written to the verification text.
[[nodiscard]] int MeasureReferenceChannels(PytheasRun& st) {
    TaskBodyRuntime& body = st.body;
    st.referenceStage = true;
    body.Book("Step 1 : computing reference channels and exact etalon interference order...");
    body.MarkStart();
    const int ns = st.ns();
    const std::size_t znwl = st.nwl();
    st.measured.assign(static_cast<std::size_t>(ns) * znwl, -1.0f);
    st.valid.assign(static_cast<std::size_t>(ns), false);
    for (int i = 0; i < ns; ++i)
        st.valid[static_cast<std::size_t>(i)] = st.lenses()[static_cast<std::size_t>(i)].flag >= 0.0f;
    std::vector<int> columns(znwl);
    std::vector<float> profiles(znwl * static_cast<std::size_t>(st.lz));
    std::vector<float> spectrum(static_cast<std::size_t>(st.lz));
    for (int i = 0; i < ns; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        if (i > 0) st.run.SetProgress(0.1f * static_cast<float>(i) / static_cast<float>(ns));
        if (i % 100 == 0) body.Book(Format("microlenses %d-%d / %d", i + 1, std::min(i + 100, ns), ns));
        if (!st.valid[u]) continue;
        if (body.ShouldStop()) return 1;
        if (MeasureLensLines(st, u, columns, profiles, spectrum)) return 1;
        // The first line decides whether the lens is measured at all.
        if (st.measured[u * znwl] < 0.0f) st.valid[u] = false;
    }

    // No lens measured: there is no most intense line to book, and nothing to start from.
    if (std::find(st.valid.begin(), st.valid.end(), true) == st.valid.end())
        return body.Fail("No calibration line measured in any spectrum", st.fcalib,
                         "(are the calibration scan and the QNH file of the same detector ?)");
    st.ref = ChooseReferenceLine(st.measured, st.valid, static_cast<int>(znwl));
    body.Book(Format("Nuber of the most intense calibration line = %d", st.ref + 1));
    st.reference.assign(static_cast<std::size_t>(ns), -1.0f);
    int remaining = 0;
    for (std::size_t i = 0; i < st.valid.size(); ++i) {
        if (!st.valid[i]) continue;
        st.reference[i] = st.measured[i * znwl + static_cast<std::size_t>(st.ref)];
        // Without its reference line a lens has no channel to start its spectrum from.
        if (st.reference[i] < 0.0f) st.valid[i] = false;
        else ++remaining;
    }
    if (body.WriteOutputFile(st.fverif2, FormatPytheasVerification(st.lenses(), st.valid, st.reference),
                             "Error creating the TXT output verification file"))
        return 1;
    if (remaining == 0)
        return body.Fail("No calibration line measured in any spectrum", st.fcalib,
                         "(are the calibration scan and the QNH file of the same detector ?)");
    return 0;
}

// Step 1, second half: each line's channel over the lenses, then the interference order,
// searched or enforced. A line no lens measured has no channel: it takes no part in the
// search, which compares the shifts of the measured lines from the first of them. With
// fewer than two measured lines there is no shift to compare and no order is found: a run
// that was to use it is refused.
[[nodiscard]] int ChooseInterferenceOrder(PytheasRun& st) {
    TaskBodyRuntime& body = st.body;
    const std::size_t znwl = st.nwl();
    std::vector<float> lineChannels, lineWavelengths;
    std::vector<float> values;
    for (std::size_t k = 0; k < znwl; ++k) {
        values.clear();
        for (std::size_t i = 0; i < st.valid.size(); ++i)
            if (st.valid[i]) values.push_back(st.measured[i * znwl + k]);
        const double wavelength = st.qnh.wavelengths[k];
        const std::optional<LineChannel> line = ClippedLineChannel(values);
        if (!line) {
            body.Unmeasured(Format("calibration line %.3f : not measured in any lens, left out of the order search",
                                   wavelength));
            continue;
        }
        lineChannels.push_back(line->channel);
        lineWavelengths.push_back(st.qnh.wavelengths[k]);
        body.Book(Format("calibration line %.3f : channel %.3f +/- %.3f", wavelength,
                         static_cast<double>(line->channel), static_cast<double>(line->sigma)));
    }

    if (lineChannels.size() < 2) {
        if (st.modeOrder == 0)
            return body.Fail("Nothing found: fewer than two calibration lines measured, no interference order",
                             st.fcalib, "Enforce the interference order (mode_order=1) or check the calibration lines");
        body.Unmeasured("No interference order searched: fewer than two calibration lines measured");
        body.Book(Format("THE USER REQUESTED TO ENFORCE the interference order to %d", st.pPf));
        st.order = st.pPf;
        st.run.SetProgress(0.1f);
        return 0;
    }
    body.Book("Computing interference orders within a range of 5% from origin");
    const OrderSearch search = SearchInterferenceOrder(st.pPf, st.lmbdP, lineWavelengths, lineChannels, st.lz);
    for (std::size_t j = 0; j < search.deviations.size(); ++j)
        body.Book(Format("order %d : deviation = %.3f channels", search.first + static_cast<int>(j),
                         search.deviations[j]));
    body.Book(Format("Result : best interference order found is %d at %.3f", search.best,
                     static_cast<double>(st.lmbdP)));
    st.order = search.best;
    if (st.modeOrder == 0) {
        body.Book("This interference order will be used in computations");
    } else {
        body.Book("This interference order WILL NOT BE USED in computations");
        body.Book(Format("THE USER REQUESTED TO ENFORCE the interference order to %d", st.pPf));
        st.order = st.pPf;
    }
    st.run.SetProgress(0.1f);
    return 0;
}

// Steps 2 and 3: each lens's spectra reduced across the dispersion, kept in memory over the
// lens's own columns: the observation is read once, in file order.
[[nodiscard]] int BufferLensSpectra(PytheasRun& st) {
    TaskBodyRuntime& body = st.body;
    body.Book("Step 2 : initializing the 3D ouptput file");
    body.Book("Step 3: buffering the individual lens spectra");
    const int ns = st.ns(), lx = st.lx, ly = st.ly;
    const std::size_t zlz = static_cast<std::size_t>(st.lz);
    std::vector<PytheasLensBlock>& blocks = st.blocks;
    blocks.assign(static_cast<std::size_t>(ns), PytheasLensBlock{});
    // The weighted sums of a few rows, in double: a mean of values near the float range is
    // the one the values give, never an overflow of its sum.
    std::vector<std::vector<double>> blockSums(static_cast<std::size_t>(ns));
    std::vector<std::vector<double>> blockWeights(static_cast<std::size_t>(ns));
    std::vector<std::vector<float>> rowWeights(static_cast<std::size_t>(ns));
    std::vector<std::vector<int>> rowLenses(static_cast<std::size_t>(ly));
    for (std::size_t i = 0; i < st.valid.size(); ++i) {
        if (!st.valid[i]) continue;
        const QnhRecord& r = st.lenses()[i];
        PytheasLensBlock& b = blocks[i];
        b.first = static_cast<int>(r.x1);
        b.width = static_cast<int>(r.x2) - b.first + 1;
        b.values.assign(static_cast<std::size_t>(b.width) * zlz, 0.0f);
        blockSums[i].assign(b.values.size(), 0.0);
        blockWeights[i].assign(b.values.size(), 0.0);
        rowWeights[i] = PytheasRowWeights(static_cast<int>(r.y1), static_cast<int>(r.y2), r.yc);
        for (int y = static_cast<int>(r.y1); y <= static_cast<int>(r.y2); ++y)
            rowLenses[static_cast<std::size_t>(y)].push_back(static_cast<int>(i));
    }
    std::vector<float> spectrum(zlz);
    for (int y = 0; y < ly; ++y) {
        if (y > 0) st.run.SetProgress(0.1f + 0.1f * static_cast<float>(y) / static_cast<float>(ly));
        if (body.ShouldStop()) return 1;
        const std::vector<int>& here = rowLenses[static_cast<std::size_t>(y)];
        for (int x = 0; x < lx; ++x) {
            if (body.ReadNextSpectrum(kObservationFile, spectrum, st.fin, "Error reading the input observation data file"))
                return 1;
            for (int i : here) {
                const QnhRecord& r = st.lenses()[static_cast<std::size_t>(i)];
                PytheasLensBlock& b = blocks[static_cast<std::size_t>(i)];
                if (x < b.first || x >= b.first + b.width) continue;
                const float wy = rowWeights[static_cast<std::size_t>(i)][static_cast<std::size_t>(y - static_cast<int>(r.y1))];
                if (wy == 0.0f) continue;
                const std::size_t at = static_cast<std::size_t>(x - b.first) * zlz;
                double* v = blockSums[static_cast<std::size_t>(i)].data() + at;
                double* wsum = blockWeights[static_cast<std::size_t>(i)].data() + at;
                for (std::size_t c = 0; c < zlz; ++c) {
                    if (IsNullValue(spectrum[c])) continue;
                    v[c] += static_cast<double>(spectrum[c]) * wy;
                    wsum[c] += wy;
                }
            }
        }
    }
    std::vector<std::vector<int>>().swap(rowLenses);
    std::vector<std::vector<float>>().swap(rowWeights);
    for (int i = 0; i < ns; ++i) {
        if (i % 50 == 0) body.Book(Format("buffering spectra %d-%d /%d", i + 1, std::min(i + 50, ns), ns));
        PytheasLensBlock& b = blocks[static_cast<std::size_t>(i)];
        std::vector<double>& sum = blockSums[static_cast<std::size_t>(i)];
        std::vector<double>& wsum = blockWeights[static_cast<std::size_t>(i)];
        for (std::size_t k = 0; k < b.values.size(); ++k)
            b.values[k] = wsum[k] > 0.0 ? ResultValue(sum[k] / wsum[k]) : kNullValue;
        std::vector<double>().swap(sum);
        std::vector<double>().swap(wsum);
    }
    st.run.SetProgress(0.2f);
    return 0;
}

// A lens's samples depend on the lens and the wavelength only: they are computed when a
// pixel first needs them and kept while the frame's rows still reach the lens (up to a
// bound; beyond it they are computed for the pixel alone).
class LensSampleCache {
public:
    LensSampleCache(const PytheasRun& st, std::span<const double> shift)
        : st_(st), shift_(shift), samples_(st.qnh.records.size()), usedRow_(st.qnh.records.size(), -1) {}

    // The samples of lens n for the pixel's candidate slot, on frame row oy.
    const PytheasLensSamples* Get(std::size_t n, std::size_t slot, int oy) {
        if (usedRow_[n] >= 0) {
            usedRow_[n] = oy;
            return &samples_[n];
        }
        const QnhRecord& r = st_.qnh.records[n];
        const PytheasSource source{&st_.blocks[n], st_.reference[n], r.p0, 0.0f, r.coefficients};
        PytheasLensSamples* table = &samples_[n];
        if (keptBytes_ >= kLargestKeptSamples) table = &scratch_[slot];
        ComputePytheasLensSamples(source, shift_, st_.xl1, st_.stepz, st_.spot.halfWidth, st_.lx, st_.lz,
                                  shift_.size(), *table);
        if (table == &samples_[n]) {
            usedRow_[n] = oy;
            keptLenses_.push_back(n);
            keptBytes_ += table->values.size() * 2 * sizeof(double);
        }
        return table;
    }
    // Room for the candidates of one pixel computed for that pixel alone.
    void Reserve(std::size_t candidates) {
        if (scratch_.size() < candidates) scratch_.resize(candidates);
    }
    // After a row: the lenses neither it nor the row before used are let go.
    void Release(int oy) {
        std::size_t k = 0;
        for (std::size_t n : keptLenses_) {
            if (usedRow_[n] >= oy - 1) {
                keptLenses_[k++] = n;
                continue;
            }
            keptBytes_ -= samples_[n].values.size() * 2 * sizeof(double);
            std::vector<double>().swap(samples_[n].values);
            std::vector<double>().swap(samples_[n].present);
            usedRow_[n] = -1;
        }
        keptLenses_.resize(k);
    }

private:
    const PytheasRun& st_;
    std::span<const double> shift_;
    std::vector<PytheasLensSamples> samples_, scratch_;
    std::vector<int> usedRow_;  // -1: not kept
    std::vector<std::size_t> keptLenses_;
    std::size_t keptBytes_ = 0;
};

// Step 4: the output cube and its verification image, row by row in file order.
class CubeResampler {
public:
    CubeResampler(PytheasRun& st, std::span<const double> shift, const TigerCandidateGrid& grid)
        : st_(st),
          grid_(grid),
          cache_(st, shift),
          znz_(shift.size()),
          out_(znz_),
          nullSpectrum_(znz_, kNullValue),
          verifyRow_(static_cast<std::size_t>(st.frame.nx)),
          nullRow_(static_cast<std::size_t>(st.frame.nx), kNullValue) {}

    [[nodiscard]] int Run() {
        const int ny = st_.frame.ny;
        for (int yy = -ny; yy <= ny; ++yy) {
            st_.run.SetProgress(0.2f + 0.8f * static_cast<float>(yy + ny) / static_cast<float>(2 * ny + 1));
            st_.body.Book(Format("Computing line %d/%d", yy + ny + 1, 2 * ny + 1));
            const int oy = yy + st_.frame.oy;
            if (oy < 0 || oy >= ny) continue;
            if (st_.body.ShouldStop() || WriteNullRows(oy) || WriteRow(oy)) return 1;
        }
        if (WriteNullRows(ny)) return 1;
        st_.body.Book(Format("Nb total of object measured spectra : %d", measuredPixels_));
        return 0;
    }

private:
    // Rows of the frame that no line of the trace reaches (an origin far off the detector)
    // stay null, written in file order like the others.
    [[nodiscard]] int WriteNullRows(int upTo) {
        for (; written_ < upTo; ++written_) {
            for (int ox = 0; ox < st_.frame.nx; ++ox)
                if (st_.body.WriteNextSpectrum(kOutputFile, nullSpectrum_, st_.fout, kWriteCubeMessage)) return 1;
            if (st_.body.WriteRow(kVerifyImageFile, written_, nullRow_, st_.fverif, kWriteVerifyMessage)) return 1;
        }
        return 0;
    }

    [[nodiscard]] int WriteRow(int oy) {
        const int nx = st_.frame.nx;
        for (int ox = 0; ox < nx; ++ox) {
            const int xx = ox - st_.frame.ox;
            float verify = kNullValue;
            const float* values = nullSpectrum_.data();
            kept_.clear();
            if (xx >= -nx && xx <= nx) {
                float px = 0.0f, py = 0.0f;
                TigerDetectorPoint(st_.frame, st_.qnh.d, ox, oy, px, py);
                grid_.Find(px, py, kept_);
            }
            if (!kept_.empty()) {
                verify = st_.reference[static_cast<std::size_t>(kept_[0].spectrum)];
                pixelLenses_.clear();
                pixelWeights_.clear();
                cache_.Reserve(kept_.size());
                for (std::size_t m = 0; m < kept_.size(); ++m) {
                    pixelLenses_.push_back(cache_.Get(static_cast<std::size_t>(kept_[m].spectrum), m, oy));
                    pixelWeights_.push_back(kept_[m].weight);
                }
                if (CombinePytheasSamples(pixelLenses_, pixelWeights_, out_, sums_)) values = out_.data();
                // An abandoned pixel, or one no sample reached, is a spectrum of nulls:
                // nothing was measured there.
                if (std::any_of(values, values + znz_, IsUsableValue)) ++measuredPixels_;
            }
            verifyRow_[static_cast<std::size_t>(ox)] = verify;
            if (st_.body.WriteNextSpectrum(kOutputFile, std::span<const float>(values, znz_), st_.fout,
                                           kWriteCubeMessage))
                return 1;
        }
        if (st_.body.WriteRow(kVerifyImageFile, oy, verifyRow_, st_.fverif, kWriteVerifyMessage)) return 1;
        written_ = oy + 1;
        cache_.Release(oy);
        return 0;
    }

    PytheasRun& st_;
    const TigerCandidateGrid& grid_;
    LensSampleCache cache_;
    std::size_t znz_;
    std::vector<float> out_;
    const std::vector<float> nullSpectrum_;
    std::vector<float> verifyRow_;
    const std::vector<float> nullRow_;
    std::vector<TigerCandidate> kept_;
    std::vector<const PytheasLensSamples*> pixelLenses_;
    std::vector<float> pixelWeights_;
    std::vector<double> sums_;
    int measuredPixels_ = 0, written_ = 0;
};

[[nodiscard]] int ResampleCube(PytheasRun& st) {
    st.body.Book("Step 4: building the 3D ouptput file");
    const std::size_t znz = static_cast<std::size_t>(st.frame.nz);
    const float lambdaRef = st.qnh.wavelengths[static_cast<std::size_t>(st.ref)];
    std::vector<double> shift(znz);
    for (std::size_t j = 0; j < znz; ++j)
        shift[j] = PytheasShift(static_cast<float>(j) * st.stepz + st.xl1, lambdaRef, st.order, st.lmbdP, st.lz);
    const std::vector<QnhRecord>& lenses = st.lenses();
    std::vector<TigerCentre> centres(lenses.size());
    for (std::size_t i = 0; i < lenses.size(); ++i)
        centres[i] = {lenses[i].xc, lenses[i].yc, static_cast<bool>(st.valid[i]), static_cast<bool>(st.valid[i])};
    const TigerCandidateGrid grid(centres, st.qnh.lens);
    CubeResampler resampler(st, shift, grid);
    return resampler.Run();
}

int RunStages(PytheasRun& st) {
    ReadRequest(st);
    if (OpenInputsAndReadLenses(st) || CheckRequestAndFrame(st) || CreateOutputs(st)) return 1;
    if (MeasureReferenceChannels(st)) return 1;
    if (ChooseInterferenceOrder(st) || BufferLensSpectra(st) || ResampleCube(st)) return 1;
    return st.body.Finish();
}

}  // namespace

int RunPytheasCube(TaskRun& run) {
    TaskBodyRuntime body(run);
    PytheasRun state(run, body);
    const int result = RunStages(state);
    if (state.referenceStage) {
        body.Book("If final error, don't care... result is OK");
        body.Book("OK. No final error #1 ...");
    }
    body.Book("OK. No final error #2 ...");
    return result;
}

}  // namespace qnw
