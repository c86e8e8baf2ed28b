// The task body TIGER_CUBE: the calibration lines and dispersion fits of every spectrum,
// then the output frame, the resampling of both images and the coefficient file.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/number_lines.h"
#include "common/numerics.h"
#include "common/usable_value.h"
#include "common/parameter_file.h"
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

// The extracted spectra of one image: per spectrum the sums and counts of its columns,
// then their means. The sums are of a few rows, in double: a mean of values near the float
// range is the one the values give, never an overflow of the sum.
struct Extraction {
    std::vector<int> first, offset, width;
    std::vector<double> sums;
    std::vector<int> counts;
    std::vector<float> means;

    void Add(std::size_t t, const float* row) {
        double* s = sums.data() + offset[t];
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
        means.resize(sums.size());
        for (std::size_t k = 0; k < sums.size(); ++k)
            means[k] = counts[k] > 0 ? ResultValue(sums[k] / counts[k]) : kNullValue;
        std::vector<double>().swap(sums);
        std::vector<int>().swap(counts);
    }
};

// What the run keeps between its steps. Every step returns 0 to go on, or 1 once the run's
// error lines are stored.
struct TigerCubeRun {
    TigerCubeRun(TaskRun& r, TaskBodyRuntime& b) : run(r), body(b) {}

    TaskRun& run;
    TaskBodyRuntime& body;

    std::string fcalib, fin, fpos, fwl, fverif, fpytheas, fout, fadp, fverif2;
    float threshold = 0.0f, sigma = 0.0f, xc = 0.0f, yc = 0.0f, space = 0.0f, angle = 0.0f, lens = 0.0f;
    float xl1 = 0.0f, xl2 = 0.0f, stepz = 0.0f, wlref = 0.0f;
    int height = 0, mode = 0, degree = 0, extLeft = 0, extRight = 0, n = 0, modeRef = 0;
    int lx = 0, ly = 0;

    std::string positionsText, wavelengthText;
    int ns = 0;
    TigerPositions positions;
    std::vector<float> fileWavelengths, wl;
    int nwl = 0;
    std::vector<float> calib;  // the calibration image, read once
    std::vector<TigerLineSet> sets;
    std::vector<bool> spacingRejected;
    int rejected = 0;
    std::size_t nc = 0;
    std::vector<float> coefficients;  // nc a spectrum
    float x0 = 0.0f, y0 = 0.0f;
    TigerFrame frame;
    std::vector<float> observed, calibrated;  // nz a spectrum, resampled

    std::vector<TigerBox>& boxes() { return positions.boxes; }
    std::size_t rowLength() const { return static_cast<std::size_t>(lx); }
    bool usable(std::size_t s) const { return sets[s].measured && !spacingRejected[s]; }
    std::span<const float> coefficientsOf(std::size_t s) const {
        return std::span<const float>(coefficients.data() + s * nc, nc);
    }
};

void ReadRequest(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    const auto& v = st.run.ParamValues;
    st.fcalib = body.Name(kCubeFcalibSlot);
    st.fin = body.Name(kFinSlot);
    st.fpos = body.Name(kTigerFposSlot);
    st.fwl = body.Name(kCubeFwlSlot);
    st.fverif = body.Name(kTigerFverifSlot);
    st.fpytheas = body.Name(kCubeFpytheasSlot);
    st.fout = body.Name(kFoutSlot);
    st.fadp = body.Name(kFadpSlot);
    st.fverif2 = body.Name(kTigerFverif2Slot);
    st.threshold = v[kTigerThresholdSlot];
    st.height = body.IntOr(kCubeHeightSlot, 0);
    st.mode = body.Int(kCubeModeSlot);
    st.degree = body.Int(kCubeDegreeSlot);
    st.extLeft = body.Int(kCubeX1Slot);
    st.extRight = body.Int(kCubeX2Slot);
    st.sigma = v[kCubeSigmaSlot];
    st.n = body.Int(kCubeNSlot);
    st.xc = v[kTigerXcSlot];
    st.yc = v[kTigerYcSlot];
    st.modeRef = body.Int(kCubeModeRefSlot);
    st.space = v[kCubeSpaceSlot];
    st.angle = v[kCubeAngleSlot];
    st.lens = v[kCubeLensSlot];
    st.xl1 = v[kCubeXl1Slot];
    st.xl2 = v[kCubeXl2Slot];
    st.stepz = v[kCubeStepzSlot];
    st.wlref = v[kCubeWlrefSlot];
    st.lx = body.Lx();
    st.ly = body.Ly();
}

// The two input images and the texts of the boxes and of the lamp's wavelengths.
[[nodiscard]] int OpenInputs(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    body.Book("Opening and creating miscellaneous files...");
    if (OpenLensArrayInput(body, kCalibrationFile, st.fcalib, "Error opening the input 2D calibration data file",
                           kDataKindImage) ||
        OpenLensArrayInput(body, kObservationFile, st.fin, "Error opening the input 2D observation data file",
                           kDataKindImage))
        return 1;
    if (body.ReadInputFile(st.fpos, st.positionsText, "Error opening the TXT output positions file", kCreateHint) ||
        body.ReadInputFile(st.fwl, st.wavelengthText, "Error opening the TMP calibration wavelengths file",
                           kCreateHint))
        return 1;
    return 0;
}

[[nodiscard]] int ReadSelectedSpectra(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    body.Book("Reading selected spectra...");
    // One box a line, four whole numbers: a line that reads otherwise stops the run rather
    // than ending the list where it stands.
    const NumberLines positionLines = ReadNumberLines(st.positionsText, 4, true);
    if (positionLines.badLine != 0)
        return body.Fail("Error reading the TXT positions file", st.fpos,
                         NumberLineHint(positionLines.badLine, 4) + " (x1 y1 x2 y2)");
    if (positionLines.records.empty())
        return body.Fail("No spectrum in the TXT positions file", st.fpos, "(run F01 to write one)");
    std::vector<int> groups;
    for (const std::vector<double>& r : positionLines.records)
        for (const double v : r) groups.push_back(static_cast<int>(v));
    st.ns = static_cast<int>(groups.size() / 4);
    body.Book(Format("Nb of input selected spectra : %d", st.ns));
    body.Book("Reserving arrays...");
    st.positions = ReadTigerPositions(groups, st.extLeft, st.extRight, st.lx, st.ly);
    body.Book(Format("Longer selected spectra : %d pixels", st.positions.longest));
    return 0;
}

// Lines of one wavelength, or wavelengths beyond what a float polynomial can take,
// determine no dispersion: every spectrum would come out flat or empty.
[[nodiscard]] int ReadCalibrationWavelengths(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    const NumberLines wavelengthLines = ReadNumberLines(st.wavelengthText, 1);
    if (wavelengthLines.badLine != 0)
        return body.Fail("Error reading the TMP calibration wavelengths file", st.fwl,
                         NumberLineHint(wavelengthLines.badLine, 1));
    std::vector<float>& fileWavelengths = st.fileWavelengths;
    for (const std::vector<double>& r : wavelengthLines.records) fileWavelengths.push_back(static_cast<float>(r[0]));
    const int nwl = st.nwl = static_cast<int>(fileWavelengths.size());
    body.Book(Format("Nb of input calibration lines : %d", nwl));
    if (nwl < 2)
        return body.Fail(Format("Nb of calibration lines: %d", nwl),
                         "must be minimum 2 to compute dispersion !", "");
    for (int k = 0; k < nwl; ++k)
        body.Book(Format("Wavelength #%d : %.3f A", k, static_cast<double>(fileWavelengths[static_cast<std::size_t>(k)])));
    st.wl = OrderWavelengths(fileWavelengths, st.mode);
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
    return 0;
}

// What the statement asks must make sense before any output is made: a fit needs more
// lines than its degree, and the frame a positive sampling over a wavelength range.
[[nodiscard]] int CheckRequest(const TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    const int degree = st.degree, lx = st.lx, ly = st.ly;
    const float space = st.space, stepz = st.stepz, xl1 = st.xl1, xl2 = st.xl2;
    if (degree + 1 > st.nwl)
        return body.Fail("Error in POLYNOMIAL DEGREE",
                         Format("degree=%d with %d calibration lines", degree, st.nwl),
                         "(must be from 0 to 9 and below the number of calibration lines)");
    // Rows past the image repeat its edge row: a band higher than the image only repeats
    // rows, and a huge one would sum them for hours.
    if (body.RequireInputDomains(lx, ly, 0)) return 1;
    if (!(xl2 >= xl1))
        return body.Fail("Error in WAVELENGTH RANGE",
                         Format("xl1=%.4f xl2=%.4f", static_cast<double>(xl1), static_cast<double>(xl2)),
                         "(the ending wavelength must not be below the starting one)");
    const double sx = (static_cast<double>(lx) + ly) / space, sz = (static_cast<double>(xl2) - xl1) / stepz;
    // Each side may be fine and the cube still fill the disk: both cubes are written
    // whole, null where no spectrum falls.
    const auto tooLarge = [&] {
        if (sx > kLargestSide || sz > kLargestSide) return true;
        const TigerFrame f = ComputeTigerFrame(lx, ly, 0.0f, 0.0f, st.angle, space, xl1, xl2, stepz);
        return static_cast<double>(f.nx) * f.ny * f.nz > kLargestCube;
    };
    if (tooLarge())
        return body.Fail("Output cube dimensions too large",
                         Format("space=%g stepz=%g", static_cast<double>(space), static_cast<double>(stepz)),
                         "(increase the X Y sampling or the wavelength step)");
    return 0;
}

// The verification image, the coefficient file's place, and the calibration image read
// once: the profiles and the verification cube use it.
[[nodiscard]] int CreateVerificationAndReadCalibration(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    std::string shown, text;
    if (CreateDataFile(st.run, kVerifyImageFile, kDataKindImage, st.fverif, shown, text) != 0)
        return body.Fail("Error creating the 2D output verification file", st.fverif, kCreateHint);
    // The coefficient file is written at the end; its place must take a file now.
    if (body.WriteOutputFile(st.fpytheas, "", "Error creating the binary output Pytheas file")) return 1;
    const std::size_t rowLength = st.rowLength();
    st.calib.assign(rowLength * static_cast<std::size_t>(st.ly), 0.0f);
    for (int y = 0; y < st.ly; ++y)
        if (body.ReadRow(kCalibrationFile, y, std::span<float>(st.calib.data() + y * rowLength, rowLength),
                         st.fcalib, "Error reading the input calibration data file"))
            return 1;
    return 0;
}

// The calibration lines of every spectrum's profile.
[[nodiscard]] int FindCalibrationLines(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    body.Book("Integrating calibration spectra...");
    body.MarkStart();
    const int ns = st.ns;
    st.sets.assign(static_cast<std::size_t>(ns), TigerLineSet{});
    std::vector<double> profile;
    for (int s = 0; s < ns; ++s) {
        if (s > 0) st.run.SetProgress((1.0f / 3.0f) * static_cast<float>(s) / static_cast<float>(ns));
        if (s % 256 == 0 && body.ShouldStop()) return 1;
        TigerBox& box = st.boxes()[static_cast<std::size_t>(s)];
        TigerCalibrationProfile(st.calib, st.lx, st.ly, box, st.height, st.threshold, profile);
        st.sets[static_cast<std::size_t>(s)] =
            SelectTigerLines(FindProfileLines(profile, box.x1, box.x2, 0.0f), st.nwl, st.n);
        if (!st.sets[static_cast<std::size_t>(s)].measured) box.rejected = true;
    }
    return 0;
}

// The spectra whose line spacings stray from the others', outlined on the verification
// image with the lines of every spectrum, which is then written.
[[nodiscard]] int RejectBySpacing(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    const int lx = st.lx, ly = st.ly;
    std::vector<TigerBox>& boxes = st.boxes();
    std::vector<float> verify = st.calib;
    st.spacingRejected.assign(static_cast<std::size_t>(st.ns), false);
    body.Book("Rejected coordinates of spectra from sigma dispersion :");
    {
        // The test runs on the spectra still measured: a rejected one leaves the next pairs.
        std::vector<TigerLineSet> live = st.sets;
        for (int pair = 0; pair + 1 < st.nwl; ++pair) {
            const SpacingTest test = TestLineSpacing(live, pair, st.sigma);
            if (test.sigma)
                body.Book(Format("Position sigma of lines #%d-#%d : %-13.7G pixels", pair + 1, pair + 2,
                                 static_cast<double>(*test.sigma)));
            else
                body.Unmeasured(Format("Position sigma of lines #%d-#%d : not measured, no spectrum left",
                                       pair + 1, pair + 2));
            for (const auto& [s, deviation] : test.rejected) {
                const std::size_t u = static_cast<std::size_t>(s);
                TigerBox& box = boxes[u];
                body.Book(Format("#%d x1=%d y1=%d x2=%d y2=%d   deviation= %.1f pixels", s, box.x1 + 1,
                                 box.y1 + 1, box.x2 + 1, box.y2 + 1, static_cast<double>(deviation)));
                DrawTigerOutline(verify, lx, ly, box);
                MarkTigerLines(verify, lx, ly, box, st.sets[u]);
                box.rejected = true;
                live[u].measured = false;
                st.spacingRejected[u] = true;
                ++st.rejected;
            }
        }
    }
    body.Book(Format("Nb of rejected spectra from sigma position: %d", st.rejected));
    body.Book(Format("Nb of remaining calibrated spectra: %d", st.ns - st.rejected));
    for (std::size_t s = 0; s < boxes.size(); ++s)
        if (st.usable(s)) MarkTigerLines(verify, lx, ly, boxes[s], st.sets[s]);
    const std::size_t rowLength = st.rowLength();
    for (int y = 0; y < ly; ++y)
        if (body.WriteRow(kVerifyImageFile, y, std::span<const float>(verify.data() + y * rowLength, rowLength),
                          st.fverif, "Error writing the output verification file"))
            return 1;
    return 0;
}

// The dispersion polynomial of every usable spectrum.
[[nodiscard]] int FitDispersions(TigerCubeRun& st) {
    std::vector<TigerBox>& boxes = st.boxes();
    st.nc = static_cast<std::size_t>(st.degree) + 1;
    st.coefficients.assign(static_cast<std::size_t>(st.ns) * st.nc, 0.0f);
    int dispersions = 0;
    for (std::size_t s = 0; s < boxes.size(); ++s) {
        if (!st.usable(s)) continue;
        bool fitted = false;
        const std::vector<float> c = FitDispersion(st.wl, st.sets[s].relative, st.degree, &fitted);
        if (!fitted) {
            // No dispersion: the spectrum cannot be placed on the wavelength grid.
            boxes[s].rejected = true;
            st.spacingRejected[s] = true;
            continue;
        }
        std::copy(c.begin(), c.end(), st.coefficients.begin() + static_cast<std::ptrdiff_t>(s * st.nc));
        ++dispersions;
    }
    if (dispersions == 0)
        return st.body.Fail("No spectrum could be calibrated", st.fcalib,
                            "(are the wavelengths those of the lamp's lines, the threshold below them ?)");
    return 0;
}

// The spectra whose most intense line lies more than 3 pixels off their fit.
void RejectByIntensity(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    const int n = st.n;
    body.Book("Rejected coordinates of spectra from intensity dispersion :");
    if (n == 0) return;
    int off = 0;
    if (n > 0 && n <= st.nwl) {
        std::vector<TigerBox>& boxes = st.boxes();
        for (std::size_t s = 0; s < boxes.size(); ++s) {
            TigerBox& box = boxes[s];
            if (box.rejected) continue;
            const float predicted = EvalPolynomial(st.wl[static_cast<std::size_t>(n - 1)], st.coefficientsOf(s));
            const float delta = std::fabs(st.sets[s].relative[static_cast<std::size_t>(n - 1)] - predicted);
            if (!(delta > 3.0f)) continue;
            body.Book(Format("Intensity position rejected (>3 pixels) #%d : (%d,%d)-(%d,%d) : delta=%.1f",
                             static_cast<int>(s) + 1, box.x1 + 1, box.y1 + 1, box.x2 + 1, box.y2 + 1,
                             static_cast<double>(delta)));
            box.rejected = true;
            ++off;
        }
    }
    body.Book(Format("Nb of rejected spectra from intensity position: %d", off));
    body.Book(Format("Nb of remaining calibrated spectra: %d", st.ns - st.rejected - off));
}

// The output frame about the given origin or the middle of the boxes, then the two cubes.
// The output's parameter file describes a new file of another directory: written from a
// copy of the run's set, in command-line batch mode too. The cubes take their sizes from
// that copy; of the shared set only modefp changes, to a spectrograph's.
[[nodiscard]] int CreateOutputFrame(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    st.x0 = st.xc;
    st.y0 = st.yc;
    if (st.modeRef == 0) {
        float xlo = static_cast<float>(st.lx + 1), ylo = static_cast<float>(st.ly + 1), xhi = 0, yhi = 0;
        for (const TigerBox& b : st.boxes()) {
            if (b.xc < xlo) xlo = b.xc;
            if (b.xc > xhi) xhi = b.xc;
            if (b.yc < ylo) ylo = b.yc;
            if (b.yc > yhi) yhi = b.yc;
        }
        st.x0 = (xlo + xhi) * 0.5f;
        st.y0 = (ylo + yhi) * 0.5f;
    }
    st.frame = ComputeTigerFrame(st.lx, st.ly, st.x0, st.y0, st.angle, st.space, st.xl1, st.xl2, st.stepz);
    const int nx = st.frame.nx, ny = st.frame.ny, nz = st.frame.nz;
    body.Book(Format("Output cube dimensions : %d %d %d", nx, ny, nz));
    body.Book(Format("Reference origin position in output frame : %d %d", st.frame.ox, st.frame.oy));
    return CreateLensArrayOutputs(
        body, TigerOutputParameters(st.run.Parameters, nx, ny, nz, st.xl1, st.stepz, st.wlref, st.fadp), st.fadp,
        {{kOutputFile, kDataKindCube, st.fout, "Error creating the output data file",
          "Is directory existing, file locked by another user or disk full ?"},
         {kVerifyCubeFile, kDataKindCube, st.fverif2, "Error creating the output calib verif file", kCreateHint}});
}

// The columns each kept spectrum's resampling reads, laid end to end in both extractions.
void PlaceExtractions(TigerCubeRun& st, Extraction& obs, Extraction& cal) {
    const std::size_t ns = static_cast<std::size_t>(st.ns);
    const std::vector<TigerBox>& boxes = st.boxes();
    for (Extraction* e : {&obs, &cal}) {
        e->first.assign(ns, 0);
        e->offset.assign(ns, 0);
        e->width.assign(ns, 0);
    }
    std::size_t total = 0;
    for (std::size_t s = 0; s < boxes.size(); ++s) {
        if (boxes[s].rejected) continue;
        const auto [first, last] =
            ResampledColumns(st.coefficientsOf(s), st.sets[s].p0, st.xl1, st.stepz, st.frame.nz, st.lx);
        for (Extraction* e : {&obs, &cal}) {
            e->first[s] = first;
            e->width[s] = std::max(last - first + 1, 0);
            e->offset[s] = static_cast<int>(total);
        }
        total += static_cast<std::size_t>(std::max(last - first + 1, 0));
    }
    for (Extraction* e : {&obs, &cal}) {
        e->sums.assign(total, 0.0);
        e->counts.assign(total, 0);
    }
}

// Every spectrum extracted and resampled once per image.
[[nodiscard]] int ExtractSpectra(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    const std::vector<TigerBox>& boxes = st.boxes();
    const int ly = st.ly;
    const std::size_t rowLength = st.rowLength();
    const std::size_t znz = static_cast<std::size_t>(st.frame.nz);
    st.observed.assign(static_cast<std::size_t>(st.ns) * znz, kNullValue);
    st.calibrated.assign(st.observed.size(), kNullValue);
    Extraction obs, cal;
    PlaceExtractions(st, obs, cal);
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
        if (body.ReadRow(kObservationFile, y, row, st.fin, "Error reading the input observation data file"))
            return 1;
        for (int s : list) obs.Add(static_cast<std::size_t>(s), row.data());
    }
    std::vector<std::vector<int>>().swap(rowSpectra);
    for (std::size_t s = 0; s < boxes.size(); ++s) {
        if (boxes[s].rejected || cal.width[s] == 0) continue;
        const int centre = RoundToInt(boxes[s].yc);
        for (int r = centre - st.height; r <= centre + st.height; ++r)
            cal.Add(s, st.calib.data() + static_cast<std::size_t>(std::clamp(r, 0, ly - 1)) * rowLength);
    }
    obs.Finish();
    cal.Finish();
    for (std::size_t s = 0; s < boxes.size(); ++s) {
        if (boxes[s].rejected) continue;
        if (s % 256 == 0 && body.ShouldStop()) return 1;
        const Extraction* from[2] = {&obs, &cal};
        float* to[2] = {st.observed.data() + s * znz, st.calibrated.data() + s * znz};
        for (int pass = 0; pass < 2; ++pass) {
            const Extraction& e = *from[pass];
            ResampleTigerSpectrum(
                std::span<const float>(e.means.data() + e.offset[s], static_cast<std::size_t>(e.width[s])),
                e.first[s], st.lx, st.coefficientsOf(s), st.sets[s].p0, st.xl1, st.stepz,
                std::span<float>(to[pass], znz));
        }
    }
    std::vector<float>().swap(st.calib);
    return 0;
}

// Every output pixel from the spectra within the lens distance, in both cubes.
[[nodiscard]] int WriteOutputPixels(TigerCubeRun& st) {
    TaskBodyRuntime& body = st.body;
    const std::vector<TigerBox>& boxes = st.boxes();
    const std::size_t znz = static_cast<std::size_t>(st.frame.nz);
    const int nx = st.frame.nx, ny = st.frame.ny;
    std::vector<TigerCentre> centres(boxes.size());
    for (std::size_t s = 0; s < boxes.size(); ++s)
        centres[s] = {boxes[s].xc, boxes[s].yc, st.usable(s), !boxes[s].rejected};
    const TigerCandidateGrid grid(centres, st.lens);
    std::vector<TigerCandidate> kept;
    WeightedSpectrumSum sum(znz);
    std::vector<float> outObserved(znz), outCalibrated(znz);
    const std::vector<float> nullSpectrum(znz, kNullValue);
    // A pixel is a measured spectrum of a cube when that cube's spectrum there holds a
    // usable value: a spectrum of nulls measured nothing.
    const auto holdsValue = [](const std::vector<float>& v) { return std::any_of(v.begin(), v.end(), IsUsableValue); };
    int measuredObject = 0, measuredCalibration = 0;
    for (int yo = 0; yo < ny; ++yo) {
        if (yo > 0) st.run.SetProgress(1.0f / 3.0f + (2.0f / 3.0f) * static_cast<float>(yo) / static_cast<float>(ny));
        for (int xo = 0; xo < nx; ++xo) {
            float px = 0.0f, py = 0.0f;
            TigerDetectorPoint(st.frame, st.space, xo, yo, px, py);
            grid.Find(px, py, kept);
            const float* a = nullSpectrum.data();
            const float* b = nullSpectrum.data();
            if (!kept.empty()) {
                CombineTigerSpectra(kept, st.observed, sum, outObserved);
                CombineTigerSpectra(kept, st.calibrated, sum, outCalibrated);
                measuredObject += holdsValue(outObserved);
                measuredCalibration += holdsValue(outCalibrated);
                a = outObserved.data();
                b = outCalibrated.data();
            }
            // Both cubes are written in file order, each through its own sequential buffer.
            if (body.WriteNextSpectrum(kOutputFile, std::span<const float>(a, znz), st.fout,
                                       "Error writing the output data file") ||
                body.WriteNextSpectrum(kVerifyCubeFile, std::span<const float>(b, znz), st.fverif2,
                                       "Error writing the output verfication calib data file"))
                return 1;
        }
    }
    body.Book(Format("Nb total of object measured spectra : %d", measuredObject));
    body.Book(Format("Nb total of calibration verification measured spectra : %d", measuredCalibration));
    return 0;
}

// The coefficient file: the frame's origin and every box with its dispersion.
[[nodiscard]] int WriteCoefficientFile(TigerCubeRun& st) {
    st.body.Book("Saving eventual QNH Pytheas file...");
    QnhFile qnh;
    qnh.angle = st.angle;
    qnh.x0 = st.x0;
    qnh.y0 = st.y0;
    qnh.d = st.space;
    qnh.degree = st.degree;
    qnh.lens = st.lens;
    qnh.wavelengths = st.wl;
    const std::vector<TigerBox>& boxes = st.boxes();
    for (std::size_t s = 0; s < boxes.size(); ++s) {
        const TigerBox& b = boxes[s];
        QnhRecord r;
        r.x1 = b.rejected ? -1.0f : static_cast<float>(b.x1);
        r.x2 = static_cast<float>(b.x2);
        r.y1 = static_cast<float>(b.y1);
        r.y2 = static_cast<float>(b.y2);
        r.xc = b.xc;
        r.yc = b.yc;
        r.p0 = st.sets[s].measured ? st.sets[s].p0 : 0.0f;
        r.flag = st.usable(s) ? 0.0f : -1.0f;
        const std::span<const float> c = st.coefficientsOf(s);
        r.coefficients.assign(c.begin(), c.end());
        qnh.records.push_back(std::move(r));
    }
    if (std::string why; WriteRunOutputFile(st.run, st.fpytheas, FormatQnhFile(qnh), why) != 0)
        return st.body.Fail("Error writing the output QNH Pytheas binary file", st.fpytheas, kQnhWriteHint);
    return 0;
}

}  // namespace

int RunTigerCube(TaskRun& run) {
    TaskBodyRuntime body(run);
    TigerCubeRun st(run, body);
    ReadRequest(st);
    if (OpenInputs(st) || ReadSelectedSpectra(st) || ReadCalibrationWavelengths(st) || CheckRequest(st) ||
        CreateVerificationAndReadCalibration(st))
        return 1;
    if (FindCalibrationLines(st) || RejectBySpacing(st) || FitDispersions(st)) return 1;
    RejectByIntensity(st);
    if (CreateOutputFrame(st) || ExtractSpectra(st) || WriteOutputPixels(st) || WriteCoefficientFile(st))
        return 1;
    return body.Finish();
}

}  // namespace qnw
