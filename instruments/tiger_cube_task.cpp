// The task body TIGER_CUBE: the calibration lines and dispersion fits of every spectrum,
// then the output frame, the resampling of both images and the coefficient file.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/number_lines.h"
#include "common/numerics.h"
#include "common/parameter_file.h"
#include "common/replacing_file.h"
#include "instruments/qnh_file.h"
#include "instruments/tiger_cube.h"
#include "instruments/tiger_positions.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {

// ---- task body ----

int OpenLensArrayInput(TaskBodyRuntime& body, int n, const std::string& name, const char* message, int kind) {
    int found = 0;
    std::string shown, text;
    if (OpenDataFile(body.Run(), n, name, found, shown, text) != 0)
        return body.Fail(message, name, "Invalid name, invalid directory, file already open or incoherent dimensions ?");
    if (found != kind) return body.Fail(message, Format("Must be %dD, but is %dD !", kind, found), "");
    return 0;
}

int CreateLensArrayOutputs(TaskBodyRuntime& body, const ParameterSet& output, const std::string& fadp,
                           std::initializer_list<LensArrayOutput> files) {
    TaskRun& run = body.Run();
    if (std::string why; WriteRunParameterFile(run, output, why) != 0)
        return body.Fail("Error writing the new parameters file", fadp, kCreateHint);
    ModifyCurrentParameters([](ParameterSet& set) { set.modefp = 2; });
    ParameterSet kept = std::exchange(run.Parameters, output);
    int failed = 0;
    for (const LensArrayOutput& file : files) {
        std::string shown, text;
        if (CreateDataFile(run, file.n, file.kind, file.name, shown, text) != 0) {
            failed = body.Fail(file.message, file.name, file.hint);
            break;
        }
    }
    run.Parameters = std::move(kept);
    return failed;
}

namespace {

constexpr int kObservationFile = 0;
constexpr int kOutputFile = 1;
constexpr int kCalibrationFile = 2;
constexpr int kVerifyImageFile = 6;
constexpr int kVerifyCubeFile = 8;
constexpr const char* kQnhWriteHint = "Is the disk full or the file locked by another user ?";
constexpr int kLargestSide = 1 << 20;
constexpr double kLargestCube = 2147483648.0;  // values of one output cube (8 GB)
constexpr float kLargestWavelength = 1.0e6f;   // Angstrom: far beyond any lamp line

// The columns a spectrum's resampling reads; last < first when none.
std::pair<int, int> ResampledColumns(std::span<const float> coefficients, float p0, float xl1,
                                     float stepz, int nz, int lx) {
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < nz; ++k) {
        const float lambda = static_cast<float>(k) * stepz + xl1;
        const double fl = std::floor(static_cast<double>(EvalPolynomial(lambda, coefficients) + p0));
        if (!std::isfinite(fl)) continue;
        lo = std::min(lo, fl);
        hi = std::max(hi, fl + 1.0);
    }
    if (lo > hi) return {0, -1};
    const int first = static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(lx - 1)));
    const int last = static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(lx - 1)));
    if (hi < 0.0 || lo > lx - 1) return {0, -1};
    return {first, last};
}

// The extracted spectra of one image: per spectrum the sums and counts of its columns.
struct Extraction {
    std::vector<int> first, offset, width;
    std::vector<float> sums;
    std::vector<int> counts;

    void Add(std::size_t t, const float* row) {
        float* s = sums.data() + offset[t];
        int* n = counts.data() + offset[t];
        const float* r = row + first[t];
        for (int k = 0; k < width[t]; ++k) {
            if (IsNullValue(r[k])) continue;
            s[k] += r[k];
            ++n[k];
        }
    }
    // Each column divided by the number of values summed into it; null where none was.
    void Finish() {
        for (std::size_t k = 0; k < sums.size(); ++k)
            sums[k] = counts[k] > 0 ? sums[k] / static_cast<float>(counts[k]) : kNullValue;
    }
};

}  // namespace

int RunTigerCube(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fcalib = body.Name(kCubeFcalibSlot);
    const std::string fin = body.Name(kFinSlot);
    const std::string fpos = body.Name(kTigerFposSlot);
    const std::string fwl = body.Name(kCubeFwlSlot);
    const std::string fverif = body.Name(kTigerFverifSlot);
    const std::string fpytheas = body.Name(kCubeFpytheasSlot);
    const std::string fout = body.Name(kFoutSlot);
    const std::string fadp = body.Name(kFadpSlot);
    const std::string fverif2 = body.Name(kTigerFverif2Slot);
    const float threshold = run.ParamValues[kTigerThresholdSlot];
    const int height = body.IntOr(kCubeHeightSlot, 0);
    const int mode = body.Int(kCubeModeSlot);
    const int degree = body.Int(kCubeDegreeSlot);
    const int extLeft = body.Int(kCubeX1Slot);
    const int extRight = body.Int(kCubeX2Slot);
    const float sigma = run.ParamValues[kCubeSigmaSlot];
    const int n = body.Int(kCubeNSlot);
    const float xc = run.ParamValues[kTigerXcSlot];
    const float yc = run.ParamValues[kTigerYcSlot];
    const int modeRef = body.Int(kCubeModeRefSlot);
    const float space = run.ParamValues[kCubeSpaceSlot];
    const float angle = run.ParamValues[kCubeAngleSlot];
    const float lens = run.ParamValues[kCubeLensSlot];
    const float xl1 = run.ParamValues[kCubeXl1Slot];
    const float xl2 = run.ParamValues[kCubeXl2Slot];
    const float stepz = run.ParamValues[kCubeStepzSlot];
    const float wlref = run.ParamValues[kCubeWlrefSlot];
    const int lx = body.Lx(), ly = body.Ly();

    body.Book("Opening and creating miscellaneous files...");
    if (OpenLensArrayInput(body, kCalibrationFile, fcalib, "Error opening the input 2D calibration data file",
                           kDataKindImage) ||
        OpenLensArrayInput(body, kObservationFile, fin, "Error opening the input 2D observation data file",
                           kDataKindImage))
        return 1;
    std::string positionsText, wavelengthText, why;
    if (!ReadWholeFile(fpos, positionsText, &why))
        return body.Fail("Error opening the TXT output positions file", fpos, why.empty() ? kCreateHint : why);
    if (!ReadWholeFile(fwl, wavelengthText, &why))
        return body.Fail("Error opening the TMP calibration wavelengths file", fwl,
                         why.empty() ? kCreateHint : why);

    body.Book("Reading selected spectra...");
    // One box a line, four whole numbers: a line that reads otherwise stops the run rather
    // than ending the list where it stands.
    const NumberLines positionLines = ReadNumberLines(positionsText, 4, true);
    if (positionLines.badLine != 0)
        return body.Fail("Error reading the TXT positions file", fpos,
                         NumberLineHint(positionLines.badLine, 4) + " (x1 y1 x2 y2)");
    if (positionLines.records.empty())
        return body.Fail("No spectrum in the TXT positions file", fpos, "(run F01 to write one)");
    std::vector<int> groups;
    for (const std::vector<double>& r : positionLines.records)
        for (const double v : r) groups.push_back(static_cast<int>(v));
    const int ns = static_cast<int>(groups.size() / 4);
    body.Book(Format("Nb of input selected spectra : %d", ns));
    body.Book("Reserving arrays...");
    TigerPositions positions = ReadTigerPositions(groups, extLeft, extRight, lx, ly);
    std::vector<TigerBox>& boxes = positions.boxes;
    body.Book(Format("Longer selected spectra : %d pixels", positions.longest));
    const NumberLines wavelengthLines = ReadNumberLines(wavelengthText, 1);
    if (wavelengthLines.badLine != 0)
        return body.Fail("Error reading the TMP calibration wavelengths file", fwl,
                         NumberLineHint(wavelengthLines.badLine, 1));
    std::vector<float> fileWavelengths;
    for (const std::vector<double>& r : wavelengthLines.records) fileWavelengths.push_back(static_cast<float>(r[0]));
    const int nwl = static_cast<int>(fileWavelengths.size());
    body.Book(Format("Nb of input calibration lines : %d", nwl));
    if (nwl < 2)
        return body.Fail(Format("Nb of calibration lines: %d", nwl),
                         "must be minimum 2 to compute dispersion !", "");
    for (int k = 0; k < nwl; ++k)
        body.Book(Format("Wavelength #%d : %.3f A", k, static_cast<double>(fileWavelengths[static_cast<std::size_t>(k)])));
    const std::vector<float> wl = OrderWavelengths(fileWavelengths, mode);
    // Lines of one wavelength, or wavelengths beyond what a float polynomial can take,
    // determine no dispersion: every spectrum would come out flat or empty.
    for (int i = 0; i < nwl; ++i) {
        const float w = fileWavelengths[static_cast<std::size_t>(i)];
        if (!(w > 0.0f) || w > kLargestWavelength)
            return body.Fail("Error in CALIBRATION WAVELENGTHS",
                             Format("Wavelength #%d : %g A", i, static_cast<double>(w)),
                             "(must be positive and below 1E6 A)");
        for (int j = 0; j < i; ++j)
            if (fileWavelengths[static_cast<std::size_t>(j)] == w)
                return body.Fail("Error in CALIBRATION WAVELENGTHS",
                                 Format("Wavelengths #%d and #%d : %.3f A", j, i, static_cast<double>(w)),
                                 "(every line must have its own wavelength)");
    }

    // What the statement asks must make sense before any output is made: a fit needs more
    // lines than its degree, and the frame a positive sampling over a wavelength range.
    if (degree < 0 || degree > kQnhMaxDegree || degree + 1 > nwl)
        return body.Fail("Error in POLYNOMIAL DEGREE",
                         Format("degree=%d with %d calibration lines", degree, nwl),
                         "(must be from 0 to 9 and below the number of calibration lines)");
    // Rows past the image repeat its edge row: a band higher than the image only repeats
    // rows, and a huge one would sum them for hours.
    if (height < 0 || height > ly)
        return body.Fail("Error in SPECTRUM HEIGHT", Format("height=%d", height),
                         "(must be from 0 to the image height)");
    if (!(space > 0.0f))
        return body.Fail("Error in X Y SAMPLING", Format("space=%g", static_cast<double>(space)),
                         "(must be positive non zero)");
    if (!(stepz > 0.0f))
        return body.Fail("Error in WAVELENGTH STEP", Format("stepz=%g", static_cast<double>(stepz)),
                         "(must be positive non zero)");
    if (!(lens >= 0.0f) || !std::isfinite(lens))
        return body.Fail("Error in LENS DISTANCE", Format("lens=%g", static_cast<double>(lens)),
                         "(must be positive or zero)");
    if (!(xl2 >= xl1))
        return body.Fail("Error in WAVELENGTH RANGE",
                         Format("xl1=%.4f xl2=%.4f", static_cast<double>(xl1), static_cast<double>(xl2)),
                         "(the ending wavelength must not be below the starting one)");
    {
        const double sx = (static_cast<double>(lx) + ly) / space, sz = (static_cast<double>(xl2) - xl1) / stepz;
        // Each side may be fine and the cube still fill the disk: both cubes are written
        // whole, null where no spectrum falls.
        const auto tooLarge = [&] {
            if (sx > kLargestSide || sz > kLargestSide) return true;
            const TigerFrame f = ComputeTigerFrame(lx, ly, 0.0f, 0.0f, angle, space, xl1, xl2, stepz);
            return static_cast<double>(f.nx) * f.ny * f.nz > kLargestCube;
        };
        if (tooLarge())
            return body.Fail("Output cube dimensions too large",
                             Format("space=%g stepz=%g", static_cast<double>(space), static_cast<double>(stepz)),
                             "(increase the X Y sampling or the wavelength step)");
    }

    std::string shown, text;
    if (CreateDataFile(run, kVerifyImageFile, kDataKindImage, fverif, shown, text) != 0)
        return body.Fail("Error creating the 2D output verification file", fverif, kCreateHint);
    {
        // The coefficient file is written at the end; its place must take a file now.
        ReplacingFile probe;
        if (!probe.Open(fpytheas))
            return body.Fail("Error creating the binary output Pytheas file", fpytheas, kCreateHint);
    }

    // The calibration image, read once: the profiles and the verification cube use it.
    const std::size_t rowLength = static_cast<std::size_t>(lx);
    std::vector<float> calib(rowLength * static_cast<std::size_t>(ly));
    for (int y = 0; y < ly; ++y)
        if (body.ReadRow(kCalibrationFile, y, std::span<float>(calib.data() + y * rowLength, rowLength),
                         fcalib, "Error reading the input calibration data file"))
            return 1;

    body.Book("Integrating calibration spectra...");
    body.MarkStart();
    std::vector<TigerLineSet> sets(static_cast<std::size_t>(ns));
    std::vector<float> profile;
    for (int s = 0; s < ns; ++s) {
        if (s > 0) run.SetProgress((1.0f / 3.0f) * static_cast<float>(s) / static_cast<float>(ns));
        if (s % 256 == 0 && body.ShouldStop()) return 1;
        TigerBox& box = boxes[static_cast<std::size_t>(s)];
        TigerCalibrationProfile(calib, lx, ly, box, height, threshold, profile);
        sets[static_cast<std::size_t>(s)] =
            SelectTigerLines(FindProfileLines(profile, box.x1, box.x2, 0.0f), nwl, n);
        if (!sets[static_cast<std::size_t>(s)].measured) box.rejected = true;
    }

    std::vector<float> verify = calib;
    std::vector<bool> spacingRejected(static_cast<std::size_t>(ns), false);
    body.Book("Rejected coordinates of spectra from sigma dispersion :");
    int rejected = 0;
    {
        // The test runs on the spectra still measured: a rejected one leaves the next pairs.
        std::vector<TigerLineSet> live = sets;
        for (int pair = 0; pair + 1 < nwl; ++pair) {
            const SpacingTest test = TestLineSpacing(live, pair, sigma);
            body.Book(Format("Position sigma of lines #%d-#%d : %-13.7G pixels", pair + 1, pair + 2,
                             static_cast<double>(test.sigma)));
            for (const auto& [s, deviation] : test.rejected) {
                const std::size_t u = static_cast<std::size_t>(s);
                TigerBox& box = boxes[u];
                body.Book(Format("#%d x1=%d y1=%d x2=%d y2=%d   deviation= %.1f pixels", s, box.x1 + 1,
                                 box.y1 + 1, box.x2 + 1, box.y2 + 1, static_cast<double>(deviation)));
                DrawTigerOutline(verify, lx, ly, box);
                MarkTigerLines(verify, lx, ly, box, sets[u]);
                box.rejected = true;
                live[u].measured = false;
                spacingRejected[u] = true;
                ++rejected;
            }
        }
    }
    body.Book(Format("Nb of rejected spectra from sigma position: %d", rejected));
    body.Book(Format("Nb of remaining calibrated spectra: %d", ns - rejected));
    auto usable = [&](std::size_t s) { return sets[s].measured && !spacingRejected[s]; };
    for (std::size_t s = 0; s < boxes.size(); ++s)
        if (usable(s)) MarkTigerLines(verify, lx, ly, boxes[s], sets[s]);
    for (int y = 0; y < ly; ++y)
        if (body.WriteRow(kVerifyImageFile, y,
                          std::span<const float>(verify.data() + y * rowLength, rowLength), fverif,
                          "Error writing the output verification file"))
            return 1;
    std::vector<float>().swap(verify);

    const std::size_t nc = static_cast<std::size_t>(degree) + 1;
    std::vector<float> coefficients(static_cast<std::size_t>(ns) * nc, 0.0f);
    int dispersions = 0;
    for (std::size_t s = 0; s < boxes.size(); ++s) {
        if (!usable(s)) continue;
        bool fitted = false;
        const std::vector<float> c = FitDispersion(wl, sets[s].relative, degree, &fitted);
        if (!fitted) {
            // No dispersion: the spectrum cannot be placed on the wavelength grid.
            boxes[s].rejected = true;
            spacingRejected[s] = true;
            continue;
        }
        std::copy(c.begin(), c.end(), coefficients.begin() + static_cast<std::ptrdiff_t>(s * nc));
        ++dispersions;
    }
    if (dispersions == 0)
        return body.Fail("No spectrum could be calibrated", fcalib,
                         "(are the wavelengths those of the lamp's lines, the threshold below them ?)");
    auto coefficientsOf = [&](std::size_t s) {
        return std::span<const float>(coefficients.data() + s * nc, nc);
    };

    body.Book("Rejected coordinates of spectra from intensity dispersion :");
    if (n != 0) {
        int off = 0;
        if (n > 0 && n <= nwl) {
            for (std::size_t s = 0; s < boxes.size(); ++s) {
                TigerBox& box = boxes[s];
                if (box.rejected) continue;
                const float predicted = EvalPolynomial(wl[static_cast<std::size_t>(n - 1)], coefficientsOf(s));
                const float delta = std::fabs(sets[s].relative[static_cast<std::size_t>(n - 1)] - predicted);
                if (!(delta > 3.0f)) continue;
                body.Book(Format("Intensity position rejected (>3 pixels) #%d : (%d,%d)-(%d,%d) : delta=%.1f",
                                 static_cast<int>(s) + 1, box.x1 + 1, box.y1 + 1, box.x2 + 1,
                                 box.y2 + 1, static_cast<double>(delta)));
                box.rejected = true;
                ++off;
            }
        }
        body.Book(Format("Nb of rejected spectra from intensity position: %d", off));
        body.Book(Format("Nb of remaining calibrated spectra: %d", ns - rejected - off));
    }

    // ---- the output frame ----
    float x0 = xc, y0 = yc;
    if (modeRef == 0) {
        float xlo = static_cast<float>(lx + 1), ylo = static_cast<float>(ly + 1), xhi = 0, yhi = 0;
        for (const TigerBox& b : boxes) {
            if (b.xc < xlo) xlo = b.xc;
            if (b.xc > xhi) xhi = b.xc;
            if (b.yc < ylo) ylo = b.yc;
            if (b.yc > yhi) yhi = b.yc;
        }
        x0 = (xlo + xhi) * 0.5f;
        y0 = (ylo + yhi) * 0.5f;
    }
    const TigerFrame frame = ComputeTigerFrame(lx, ly, x0, y0, angle, space, xl1, xl2, stepz);
    const int nx = frame.nx, ny = frame.ny, nz = frame.nz;
    body.Book(Format("Output cube dimensions : %d %d %d", nx, ny, nz));
    body.Book(Format("Reference origin position in output frame : %d %d", frame.ox, frame.oy));

    // The output's parameter file describes a new file of another directory: written from
    // a copy of the run's set, in command-line batch mode too. The cubes take their sizes
    // from that copy; of the shared set only modefp changes, to a spectrograph's.
    if (CreateLensArrayOutputs(
            body, TigerOutputParameters(run.Parameters, nx, ny, nz, xl1, stepz, wlref, fadp), fadp,
            {{kOutputFile, kDataKindCube, fout, "Error creating the output data file",
              "Is directory existing, file locked by another user or disk full ?"},
             {kVerifyCubeFile, kDataKindCube, fverif2, "Error creating the output calib verif file", kCreateHint}}))
        return 1;

    // ---- every spectrum extracted and resampled once per image ----
    const std::size_t znz = static_cast<std::size_t>(nz);
    std::vector<float> observed(static_cast<std::size_t>(ns) * znz, kNullValue);
    std::vector<float> calibrated(observed.size(), kNullValue);
    Extraction obs, cal;
    for (Extraction* e : {&obs, &cal}) {
        e->first.assign(static_cast<std::size_t>(ns), 0);
        e->offset.assign(static_cast<std::size_t>(ns), 0);
        e->width.assign(static_cast<std::size_t>(ns), 0);
    }
    std::size_t total = 0;
    for (std::size_t s = 0; s < boxes.size(); ++s) {
        if (boxes[s].rejected) continue;
        const auto [first, last] = ResampledColumns(coefficientsOf(s), sets[s].p0, xl1, stepz, nz, lx);
        for (Extraction* e : {&obs, &cal}) {
            e->first[s] = first;
            e->width[s] = std::max(last - first + 1, 0);
            e->offset[s] = static_cast<int>(total);
        }
        total += static_cast<std::size_t>(std::max(last - first + 1, 0));
    }
    for (Extraction* e : {&obs, &cal}) {
        e->sums.assign(total, 0.0f);
        e->counts.assign(total, 0);
    }
    // The observation's rows, each read once, go to the spectra whose boxes hold them.
    std::vector<std::vector<int>> rowSpectra(static_cast<std::size_t>(ly));
    for (std::size_t s = 0; s < boxes.size(); ++s)
        if (!boxes[s].rejected && obs.width[s] > 0)
            for (int y = boxes[s].y1; y <= boxes[s].y2; ++y)
                rowSpectra[static_cast<std::size_t>(y)].push_back(static_cast<int>(s));
    std::vector<float> row(rowLength);
    for (int y = 0; y < ly; ++y) {
        const std::vector<int>& list = rowSpectra[static_cast<std::size_t>(y)];
        if (list.empty()) continue;
        if (body.ReadRow(kObservationFile, y, row, fin, "Error reading the input observation data file"))
            return 1;
        for (int s : list) obs.Add(static_cast<std::size_t>(s), row.data());
    }
    std::vector<std::vector<int>>().swap(rowSpectra);
    for (std::size_t s = 0; s < boxes.size(); ++s) {
        if (boxes[s].rejected || cal.width[s] == 0) continue;
        const int centre = RoundToInt(boxes[s].yc);
        for (int r = centre - height; r <= centre + height; ++r)
            cal.Add(s, calib.data() + static_cast<std::size_t>(std::clamp(r, 0, ly - 1)) * rowLength);
    }
    obs.Finish();
    cal.Finish();
    for (std::size_t s = 0; s < boxes.size(); ++s) {
        if (boxes[s].rejected) continue;
        if (s % 256 == 0 && body.ShouldStop()) return 1;
        const Extraction* from[2] = {&obs, &cal};
        float* to[2] = {observed.data() + s * znz, calibrated.data() + s * znz};
        for (int pass = 0; pass < 2; ++pass) {
            const Extraction& e = *from[pass];
            ResampleTigerSpectrum(
                std::span<const float>(e.sums.data() + e.offset[s], static_cast<std::size_t>(e.width[s])),
                e.first[s], lx, coefficientsOf(s), sets[s].p0, xl1, stepz, std::span<float>(to[pass], znz));
        }
    }
    std::vector<float>().swap(calib);

    // ---- the output pixels ----
    std::vector<TigerCentre> centres(boxes.size());
    for (std::size_t s = 0; s < boxes.size(); ++s)
        centres[s] = {boxes[s].xc, boxes[s].yc, usable(s), !boxes[s].rejected};
    const TigerCandidateGrid grid(centres, lens);
    std::vector<TigerCandidate> kept;
    WeightedSpectrumSum sum(znz);
    std::vector<float> outObserved(znz), outCalibrated(znz);
    const std::vector<float> nullSpectrum(znz, kNullValue);
    int measured = 0;
    for (int yo = 0; yo < ny; ++yo) {
        if (yo > 0) run.SetProgress(1.0f / 3.0f + (2.0f / 3.0f) * static_cast<float>(yo) / static_cast<float>(ny));
        for (int xo = 0; xo < nx; ++xo) {
            float px = 0.0f, py = 0.0f;
            TigerDetectorPoint(frame, space, xo, yo, px, py);
            grid.Find(px, py, kept);
            const float* a = nullSpectrum.data();
            const float* b = nullSpectrum.data();
            if (!kept.empty()) {
                ++measured;
                CombineTigerSpectra(kept, observed, sum, outObserved);
                CombineTigerSpectra(kept, calibrated, sum, outCalibrated);
                a = outObserved.data();
                b = outCalibrated.data();
            }
            // Both cubes are written in file order, each through its own sequential buffer.
            if (body.WriteNextSpectrum(kOutputFile, std::span<const float>(a, znz), fout,
                                       "Error writing the output data file") ||
                body.WriteNextSpectrum(kVerifyCubeFile, std::span<const float>(b, znz), fverif2,
                                       "Error writing the output verfication calib data file"))
                return 1;
        }
    }
    body.Book(Format("Nb total of object measured spectra : %d", measured));
    body.Book(Format("Nb total of calibration verification measured spectra : %d", measured));

    body.Book("Saving eventual QNH Pytheas file...");
    QnhFile qnh;
    qnh.angle = angle;
    qnh.x0 = x0;
    qnh.y0 = y0;
    qnh.d = space;
    qnh.degree = degree;
    qnh.lens = lens;
    qnh.wavelengths = wl;
    for (std::size_t s = 0; s < boxes.size(); ++s) {
        const TigerBox& b = boxes[s];
        QnhRecord r;
        r.x1 = b.rejected ? -1.0f : static_cast<float>(b.x1);
        r.x2 = static_cast<float>(b.x2);
        r.y1 = static_cast<float>(b.y1);
        r.y2 = static_cast<float>(b.y2);
        r.xc = b.xc;
        r.yc = b.yc;
        r.p0 = sets[s].measured ? sets[s].p0 : 0.0f;
        r.flag = usable(s) ? 0.0f : -1.0f;
        const std::span<const float> c = coefficientsOf(s);
        r.coefficients.assign(c.begin(), c.end());
        qnh.records.push_back(std::move(r));
    }
    if (WriteRunOutputFile(run, fpytheas, FormatQnhFile(qnh), text) != 0)
        return body.Fail("Error writing the output QNH Pytheas binary file", fpytheas, kQnhWriteHint);
    return body.Finish();
}

}  // namespace qnw
