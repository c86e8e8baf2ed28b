// The task body PYTHEAS_CUBE: the coefficient file and the output frame, the scan channel
// of every calibration line in every lens and the etalon's interference order, then the
// resampling of the observation.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/numerics.h"
#include "common/parameter_file.h"
#include "common/replacing_file.h"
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
constexpr int kLargestSide = 1 << 20;
constexpr double kLargestCube = 2147483648.0;  // values of the output cube (8 GB)
constexpr int kLargestOrder = 100000;
constexpr std::size_t kLargestKeptSamples = std::size_t{64} << 20;  // bytes of lens samples kept

// What the run keeps between its stages.
struct PytheasRun {
    bool referenceStage = false;  // its arrays were reserved: the end books the #1 lines
};

int RunStages(TaskRun& run, TaskBodyRuntime& body, PytheasRun& state) {
    const std::string fcalib = body.Name(kCubeFcalibSlot);
    const std::string fin = body.Name(kFinSlot);
    const std::string fpytheas = body.Name(kCubeFpytheasSlot);
    const std::string fadp = body.Name(kFadpSlot);
    const std::string fout = body.Name(kFoutSlot);
    const std::string fverif = body.Name(kPytheasFverifSlot);
    const std::string fverif2 = body.Name(kPytheasFverif2Slot);
    const int pPf = body.Int(kPytheasOrderSlot);
    const float lmbdP = run.ParamValues[kPytheasOrderWavelengthSlot];
    const float wlref = run.ParamValues[kCubeWlrefSlot];
    const float xl1 = run.ParamValues[kCubeXl1Slot];
    const float xl2 = run.ParamValues[kCubeXl2Slot];
    const float stepz = run.ParamValues[kCubeStepzSlot];
    const int integ = body.Int(kPytheasIntegSlot);
    const int modeOrder = body.Int(kPytheasModeOrderSlot);
    const int lx = body.Lx(), ly = body.Ly(), lz = body.Lz();

    body.Book("Opening and creating miscellaneous files...");
    if (OpenLensArrayInput(body, kCalibrationFile, fcalib, "Error opening the input 3D calibration data file",
                           kDataKindCube) ||
        OpenLensArrayInput(body, kObservationFile, fin, "Error opening the input 3D observation data file",
                           kDataKindCube))
        return 1;
    body.Book("Reserving arrays...");
    std::string bytes, why;
    if (!ReadWholeFile(fpytheas, bytes, &why))
        return body.Fail("Error opening the binary output Pytheas file", fpytheas,
                         why.empty() ? "Is file present, locked by another user or disk full ?" : why);
    body.Book("Reading QNH Pytheas file...");
    QnhFile qnh;
    if (const std::string why = ParseQnhFile(bytes, qnh); !why.empty())
        return body.Fail(kQnhReadMessage, fpytheas,
                         why.find("shorter") != std::string::npos ? "Is the the file locked by another user ?" : why);
    std::string().swap(bytes);
    for (float w : qnh.wavelengths)
        if (!(w > 0.0f) || !std::isfinite(w))
            return body.Fail(kQnhReadMessage, fpytheas, "A calibration wavelength is not a positive number");
    std::vector<QnhRecord>& lenses = qnh.records;
    const int ns = static_cast<int>(lenses.size());
    const int nwl = static_cast<int>(qnh.wavelengths.size());
    // A lens whose box is not on the detector cannot be read: it takes no part at all.
    for (QnhRecord& r : lenses)
        if (!PytheasLensUsable(r, lx, ly)) r.flag = -1.0f;
    const PytheasSpot spot = PytheasSpotSize(lenses, integ);
    if (spot.lenses == 0)
        return body.Fail("No valid spectrum in the QNH Pytheas file", fpytheas,
                         "(run F02 again on a calibration image of this detector)");
    body.Book(Format("Mean height of the spectra : %d", spot.height));
    if (integ == 1)
        body.Book(Format("Integration of the pupil spots : width %d pix ; height %d pix",
                         2 * spot.halfWidth + 1, spot.height));
    else
        body.Book("No integration of the pupil spots along the spectrum");

    // What the statement and the file ask must make sense before any output is made.
    if (!(qnh.d > 0.0f) || !std::isfinite(qnh.d))
        return body.Fail("Error in X Y SAMPLING of the QNH Pytheas file",
                         Format("D=%g", static_cast<double>(qnh.d)), "(must be positive non zero)");
    // No spectrum lies within a negative distance of any output pixel: the cubes would be
    // nothing but blanks.
    if (!(qnh.lens >= 0.0f) || !std::isfinite(qnh.lens))
        return body.Fail("Error in LENS DISTANCE of the QNH Pytheas file",
                         Format("L=%g", static_cast<double>(qnh.lens)), "(must be positive or zero)");
    if (!(stepz > 0.0f))
        return body.Fail("Error in WAVELENGTH STEP", Format("stepz=%g", static_cast<double>(stepz)),
                         "(must be positive non zero)");
    if (!(xl1 > 0.0f))
        return body.Fail("Error in STARTING WAVELENGTH", Format("xl1=%.4f", static_cast<double>(xl1)),
                         "(must be positive non zero)");
    if (!(xl2 >= xl1))
        return body.Fail("Error in WAVELENGTH RANGE",
                         Format("xl1=%.4f xl2=%.4f", static_cast<double>(xl1), static_cast<double>(xl2)),
                         "(the ending wavelength must not be below the starting one)");
    if (pPf < 1 || pPf > kLargestOrder)
        return body.Fail("Error in INTERFERENCE ORDER", Format("p_pf=%d", pPf), "(must be from 1 to 100000)");
    if (!(lmbdP > 0.0f))
        return body.Fail("Error in INTERFERENCE ORDER WAVELENGTH", Format("lmbd_p=%g", static_cast<double>(lmbdP)),
                         "(must be positive non zero)");
    const double sx = (static_cast<double>(lx) + ly) / qnh.d, sz = (static_cast<double>(xl2) - xl1) / stepz;
    if (sx > kLargestSide || sz > kLargestSide)
        return body.Fail("Output cube dimensions too large",
                         Format("D=%g stepz=%g", static_cast<double>(qnh.d), static_cast<double>(stepz)),
                         "(increase the wavelength step)");
    const TigerFrame frame = ComputeTigerFrame(lx, ly, qnh.x0, qnh.y0, qnh.angle, qnh.d, xl1, xl2, stepz);
    const int nx = frame.nx, ny = frame.ny, nz = frame.nz;
    // Each side may be fine and the cube still fill the disk: it is written whole, null
    // where no lens is near.
    if (static_cast<double>(nx) * ny * nz > kLargestCube)
        return body.Fail("Output cube dimensions too large",
                         Format("D=%g stepz=%g", static_cast<double>(qnh.d), static_cast<double>(stepz)),
                         "(increase the wavelength step)");
    if (nz < 1)
        return body.Fail("Error in WAVELENGTH RANGE",
                         Format("xl1=%.4f xl2=%.4f", static_cast<double>(xl1), static_cast<double>(xl2)),
                         "(the ending wavelength must not be below the starting one)");
    body.Book(Format("Output cube dimensions : %d %d %d", nx, ny, nz));
    body.Book(Format("Reference origin position in output frame : %d %d", frame.ox, frame.oy));

    // The output's parameter file describes a new file of another directory: written from
    // a copy of the run's set, in command-line batch mode too. The outputs take their
    // sizes from that copy; of the shared set only modefp changes, to a spectrograph's.
    if (CreateLensArrayOutputs(
            body, TigerOutputParameters(run.Parameters, nx, ny, nz, xl1, stepz, wlref, fadp), fadp,
            {{kOutputFile, kDataKindCube, fout, "Error creating the 3D output data file",
              "Is directory existing, file locked by another user or disk full ?"},
             {kVerifyImageFile, kDataKindImage, fverif, "Error creating the 2D output verification file",
              kCreateHint}}))
        return 1;
    {
        // The verification text is written whole after the reference stage; its place
        // must take a file now.
        ReplacingFile probe;
        if (!probe.Open(fverif2))
            return body.Fail("Error creating the TXT output verification file", fverif2, kCreateHint);
    }

    // ---- reference channels ----
    state.referenceStage = true;
    body.Book("Step 1 : computing reference channels and exact etalon interference order...");
    body.MarkStart();
    const std::size_t znwl = static_cast<std::size_t>(nwl);
    std::vector<float> measured(static_cast<std::size_t>(ns) * znwl, -1.0f);
    std::vector<bool> valid(static_cast<std::size_t>(ns));
    for (int i = 0; i < ns; ++i) valid[static_cast<std::size_t>(i)] = lenses[static_cast<std::size_t>(i)].flag >= 0.0f;
    // The block of a lens is needed only at the columns where a line falls: those
    // columns' spectra, summed over the lens's rows.
    std::vector<int> columns(znwl);
    std::vector<float> profiles(znwl * static_cast<std::size_t>(lz));
    std::vector<float> spectrum(static_cast<std::size_t>(lz));
    for (int i = 0; i < ns; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        if (i > 0) run.SetProgress(0.1f * static_cast<float>(i) / static_cast<float>(ns));
        if (i % 100 == 0) body.Book(Format("microlenses %d-%d / %d", i + 1, std::min(i + 100, ns), ns));
        if (!valid[u]) continue;
        if (body.ShouldStop()) return 1;
        const QnhRecord& r = lenses[u];
        for (std::size_t k = 0; k < znwl; ++k) {
            const float pos = PytheasLineColumn(r, qnh.wavelengths[k], lx);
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
                std::fill_n(q, lz, 0.0f);
                for (int y = static_cast<int>(r.y1); y <= static_cast<int>(r.y2); ++y) {
                    if (body.ReadSpectrum(kCalibrationFile, columns[k], y, spectrum, fcalib,
                                          "Error reading the input calibration data file"))
                        return 1;
                    for (int c = 0; c < lz; ++c)
                        if (!IsNullValue(spectrum[static_cast<std::size_t>(c)])) q[c] += spectrum[static_cast<std::size_t>(c)];
                }
            }
            measured[u * znwl + k] = MeasureScanChannel(std::span<const float>(q, static_cast<std::size_t>(lz)));
        }
        // The first line decides whether the lens is measured at all.
        if (measured[u * znwl] < 0.0f) valid[u] = false;
    }

    const int ref = ChooseReferenceLine(measured, valid, nwl);
    body.Book(Format("Nuber of the most intense calibration line = %d", ref + 1));
    std::vector<float> reference(static_cast<std::size_t>(ns), -1.0f);
    int remaining = 0;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (!valid[i]) continue;
        reference[i] = measured[i * znwl + static_cast<std::size_t>(ref)];
        // Without its reference line a lens has no channel to start its spectrum from.
        if (reference[i] < 0.0f) valid[i] = false;
        else ++remaining;
    }
    if (body.WriteOutputFile(fverif2, FormatPytheasVerification(lenses, valid, reference),
                             "Error creating the TXT output verification file"))
        return 1;
    if (remaining == 0)
        return body.Fail("No calibration line measured in any spectrum", fcalib,
                         "(are the calibration scan and the QNH file of the same detector ?)");

    std::vector<float> lineChannels(znwl);
    std::vector<float> values;
    for (std::size_t k = 0; k < znwl; ++k) {
        values.clear();
        for (std::size_t i = 0; i < valid.size(); ++i)
            if (valid[i]) values.push_back(measured[i * znwl + k]);
        const LineChannel line = ClippedLineChannel(values);
        lineChannels[k] = line.channel;
        body.Book(Format("calibration line %.3f : channel %.3f +/- %.3f", static_cast<double>(qnh.wavelengths[k]),
                         static_cast<double>(line.channel), static_cast<double>(line.sigma)));
    }

    body.Book("Computing interference orders within a range of 5% from origin");
    const OrderSearch search = SearchInterferenceOrder(pPf, lmbdP, qnh.wavelengths, lineChannels, lz);
    for (std::size_t j = 0; j < search.deviations.size(); ++j)
        body.Book(Format("order %d : deviation = %.3f channels", search.first + static_cast<int>(j),
                         search.deviations[j]));
    body.Book(Format("Result : best interference order found is %d at %.3f", search.best,
                     static_cast<double>(lmbdP)));
    int order = search.best;  // the order the resampling uses
    if (modeOrder == 0) {
        body.Book("This interference order will be used in computations");
    } else {
        body.Book("This interference order WILL NOT BE USED in computations");
        body.Book(Format("THE USER REQUESTED TO ENFORCE the interference order to %d", pPf));
        order = pPf;
    }
    run.SetProgress(0.1f);

    // ---- lens spectra ----
    // Each lens's spectra reduced across the dispersion, kept in memory over the lens's own
    // columns: the observation is read once, in file order.
    body.Book("Step 2 : initializing the 3D ouptput file");
    body.Book("Step 3: buffering the individual lens spectra");
    const std::size_t zlz = static_cast<std::size_t>(lz);
    std::vector<PytheasLensBlock> blocks(static_cast<std::size_t>(ns));
    std::vector<std::vector<float>> blockWeights(static_cast<std::size_t>(ns));
    std::vector<std::vector<float>> rowWeights(static_cast<std::size_t>(ns));
    std::vector<std::vector<int>> rowLenses(static_cast<std::size_t>(ly));
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (!valid[i]) continue;
        const QnhRecord& r = lenses[i];
        PytheasLensBlock& b = blocks[i];
        b.first = static_cast<int>(r.x1);
        b.width = static_cast<int>(r.x2) - b.first + 1;
        b.values.assign(static_cast<std::size_t>(b.width) * zlz, 0.0f);
        blockWeights[i].assign(b.values.size(), 0.0f);
        rowWeights[i] = PytheasRowWeights(static_cast<int>(r.y1), static_cast<int>(r.y2), r.yc);
        for (int y = static_cast<int>(r.y1); y <= static_cast<int>(r.y2); ++y)
            rowLenses[static_cast<std::size_t>(y)].push_back(static_cast<int>(i));
    }
    for (int y = 0; y < ly; ++y) {
        if (y > 0) run.SetProgress(0.1f + 0.1f * static_cast<float>(y) / static_cast<float>(ly));
        if (body.ShouldStop()) return 1;
        const std::vector<int>& here = rowLenses[static_cast<std::size_t>(y)];
        for (int x = 0; x < lx; ++x) {
            if (body.ReadNextSpectrum(kObservationFile, spectrum, fin, "Error reading the input observation data file"))
                return 1;
            for (int i : here) {
                const QnhRecord& r = lenses[static_cast<std::size_t>(i)];
                PytheasLensBlock& b = blocks[static_cast<std::size_t>(i)];
                if (x < b.first || x >= b.first + b.width) continue;
                const float wy = rowWeights[static_cast<std::size_t>(i)][static_cast<std::size_t>(y - static_cast<int>(r.y1))];
                if (wy == 0.0f) continue;
                const std::size_t at = static_cast<std::size_t>(x - b.first) * zlz;
                float* v = b.values.data() + at;
                float* wsum = blockWeights[static_cast<std::size_t>(i)].data() + at;
                for (std::size_t c = 0; c < zlz; ++c) {
                    if (IsNullValue(spectrum[c])) continue;
                    v[c] += spectrum[c] * wy;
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
        std::vector<float>& wsum = blockWeights[static_cast<std::size_t>(i)];
        for (std::size_t k = 0; k < b.values.size(); ++k)
            b.values[k] = wsum[k] > 0.0f ? b.values[k] / wsum[k] : kNullValue;
        std::vector<float>().swap(wsum);
    }
    run.SetProgress(0.2f);

    // ---- resampling ----
    body.Book("Step 4: building the 3D ouptput file");
    const std::size_t znz = static_cast<std::size_t>(nz);
    const float lambdaRef = qnh.wavelengths[static_cast<std::size_t>(ref)];
    std::vector<double> shift(znz);
    for (std::size_t j = 0; j < znz; ++j)
        shift[j] = PytheasShift(static_cast<float>(j) * stepz + xl1, lambdaRef, order, lmbdP, lz);
    std::vector<TigerCentre> centres(lenses.size());
    for (std::size_t i = 0; i < lenses.size(); ++i)
        centres[i] = {lenses[i].xc, lenses[i].yc, static_cast<bool>(valid[i]), static_cast<bool>(valid[i])};
    const TigerCandidateGrid grid(centres, qnh.lens);
    std::vector<TigerCandidate> kept;
    // A lens's samples depend on the lens and the wavelength only: they are computed when a
    // pixel first needs them and kept while the frame's rows still reach the lens (up to a
    // bound; beyond it they are computed for the pixel alone).
    std::vector<PytheasLensSamples> samples(lenses.size()), scratch;
    std::vector<int> usedRow(lenses.size(), -1);  // -1: not kept
    std::vector<std::size_t> keptLenses;
    std::size_t keptBytes = 0;
    std::vector<const PytheasLensSamples*> pixelLenses;
    std::vector<float> pixelWeights;
    std::vector<double> sums;
    auto lensSamples = [&](std::size_t n, std::size_t slot, int oy) -> const PytheasLensSamples* {
        if (usedRow[n] >= 0) {
            usedRow[n] = oy;
            return &samples[n];
        }
        const PytheasSource source{&blocks[n], reference[n], lenses[n].p0, 0.0f, lenses[n].coefficients};
        PytheasLensSamples* table = &samples[n];
        if (keptBytes >= kLargestKeptSamples) table = &scratch[slot];
        ComputePytheasLensSamples(source, shift, xl1, stepz, spot.halfWidth, lx, lz, znz, *table);
        if (table == &samples[n]) {
            usedRow[n] = oy;
            keptLenses.push_back(n);
            keptBytes += table->values.size() * 2 * sizeof(double);
        }
        return table;
    };
    // After a row: the lenses neither it nor the row before used are let go.
    auto releaseSamples = [&](int oy) {
        std::size_t k = 0;
        for (std::size_t n : keptLenses) {
            if (usedRow[n] >= oy - 1) {
                keptLenses[k++] = n;
                continue;
            }
            keptBytes -= samples[n].values.size() * 2 * sizeof(double);
            std::vector<double>().swap(samples[n].values);
            std::vector<double>().swap(samples[n].present);
            usedRow[n] = -1;
        }
        keptLenses.resize(k);
    };
    std::vector<float> out(znz);
    const std::vector<float> nullSpectrum(znz, kNullValue);
    std::vector<float> verifyRow(static_cast<std::size_t>(nx));
    const std::vector<float> nullRow(static_cast<std::size_t>(nx), kNullValue);
    int measuredPixels = 0, written = 0;
    // Rows of the frame that no line of the trace reaches (an origin far off the detector)
    // stay null, written in file order like the others.
    auto writeNullRows = [&](int upTo) {
        for (; written < upTo; ++written) {
            for (int ox = 0; ox < nx; ++ox)
                if (body.WriteNextSpectrum(kOutputFile, nullSpectrum, fout, "Error writing the 3D output data file"))
                    return 1;
            if (body.WriteRow(kVerifyImageFile, written, nullRow, fverif, "Error writing the 2D output verification file"))
                return 1;
        }
        return 0;
    };
    for (int yy = -ny; yy <= ny; ++yy) {
        run.SetProgress(0.2f + 0.8f * static_cast<float>(yy + ny) / static_cast<float>(2 * ny + 1));
        body.Book(Format("Computing line %d/%d", yy + ny + 1, 2 * ny + 1));
        const int oy = yy + frame.oy;
        if (oy < 0 || oy >= ny) continue;
        if (body.ShouldStop() || writeNullRows(oy)) return 1;
        for (int ox = 0; ox < nx; ++ox) {
            const int xx = ox - frame.ox;
            float verify = kNullValue;
            const float* values = nullSpectrum.data();
            kept.clear();
            if (xx >= -nx && xx <= nx) {
                float px = 0.0f, py = 0.0f;
                TigerDetectorPoint(frame, qnh.d, ox, oy, px, py);
                grid.Find(px, py, kept);
            }
            if (!kept.empty()) {
                ++measuredPixels;
                verify = reference[static_cast<std::size_t>(kept[0].spectrum)];
                pixelLenses.clear();
                pixelWeights.clear();
                if (scratch.size() < kept.size()) scratch.resize(kept.size());
                for (std::size_t m = 0; m < kept.size(); ++m) {
                    pixelLenses.push_back(lensSamples(static_cast<std::size_t>(kept[m].spectrum), m, oy));
                    pixelWeights.push_back(kept[m].weight);
                }
                if (CombinePytheasSamples(pixelLenses, pixelWeights, out, sums)) values = out.data();
            }
            verifyRow[static_cast<std::size_t>(ox)] = verify;
            if (body.WriteNextSpectrum(kOutputFile, std::span<const float>(values, znz), fout,
                                       "Error writing the 3D output data file"))
                return 1;
        }
        if (body.WriteRow(kVerifyImageFile, oy, verifyRow, fverif, "Error writing the 2D output verification file"))
            return 1;
        written = oy + 1;
        releaseSamples(oy);
    }
    if (writeNullRows(ny)) return 1;
    body.Book(Format("Nb total of object measured spectra : %d", measuredPixels));
    return body.Finish();
}

}  // namespace

int RunPytheasCube(TaskRun& run) {
    TaskBodyRuntime body(run);
    PytheasRun state;
    const int result = RunStages(run, body, state);
    if (state.referenceStage) {
        body.Book("If final error, don't care... result is OK");
        body.Book("OK. No final error #1 ...");
    }
    body.Book("OK. No final error #2 ...");
    return result;
}

}  // namespace qnw
