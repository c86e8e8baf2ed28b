#include "instruments/qna_integration_ops.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/numerics.h"
#include "instruments/photon_files.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_data_files.h"

namespace qnw {

// ---- dialog model ----

MaybeRefusal CheckIntegrQnaOutputName(const std::string& path) {
    return CheckOutputExtension(path, kQnaOutputExtension);
}

DialogOutcome<IntegrQnaValues> ExecuteIntegrQna(const IntegrQnaFields& f,
                                                const IntegrQnaValues& previous) {
    // The channel file lies in the working directory: a blank there would split the
    // statement as surely as one in the names the user chose.
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.outputName, &f.channelFile}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName, &f.channelFile}); });
    if (refusal) return *refusal;
    IntegrQnaValues v;
    v.fin = f.inputName;
    v.fout = f.outputName;
    v.ftmp = f.channelFile;
    v.norm = f.time ? 1 : 0;
    v.reman = f.reman ? 1 : 0;
    v.parasit = f.parasites ? 1 : 0;
    v.rempix = f.remanItem;
    v.sigmaParasit = previous.sigmaParasit;
    int sigma = 0;
    if (ReadIntField(f.editP, sigma)) v.sigmaParasit = sigma;
    return v;
}

std::string BuildIntegrQnaMacro(const IntegrQnaValues& v) {
    return StatementBuilder("INTEGR_QNA")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" ftmp=%s", v.ftmp)
        .Add(" norm=%d", v.norm)
        .Add(" reman=%d", v.reman)
        .Add(" rempix=%d", v.rempix)
        .Add(" parasit=%d", v.parasit)
        .Add(" sigma_parasit=%d", v.sigmaParasit)
        .End();
}

// ---- information file ----

int CorrectedRemanenceShift(int rempix) { return rempix < 0 || rempix > 10 ? 1 : rempix; }

void WriteIntegrQnaInfo(TaskBodyRuntime& body, const IntegrQnaSettings& s) {
    const auto yesNo = [](int flag) { return flag == 1 ? "yes" : "no"; };
    std::vector<std::string> lines = {
        Format("-> QNT reference input file  : %s\n", s.fin.c_str()),
        Format("-> 3D output file : %s\n", s.fout.c_str()),
        Format("-> Time normalization (frames): %s\n", yesNo(s.norm)),
        Format("-> Remanence suppression: %s\n", yesNo(s.reman)),
        Format("-> Possible shift for remanence: %d pixels\n", s.rempix),
        Format("-> Suppressing parasites: %s\n", yesNo(s.parasit)),
    };
    if (s.parasit == 1) lines.push_back(Format("     sigma > %d", s.sigmaParasit));
    body.WriteInformation("Integration from QNA IPCS files", lines);
}

// ---- task body ----

namespace {

std::atomic<bool> forceFileMode{false};

constexpr const char* kMemoryMessage = "Impossible to allocate the requested system memory";
constexpr const char* kQnaCorrupted = "The file is corrupted or locked by a writing user";
constexpr const char* kReadOutputMessage = "Error reading the 3D output data file";
constexpr const char* kWriteOutputMessage = "Error writing the 3D output data file";
// How many frames pass between two looks at an abort: a few milliseconds of work.
constexpr int kFramesBetweenChecks = 1024;

// The cube in memory, or nothing when it would not leave the machine room to work: the
// run's memory budget decides, and a cube it refuses is worked on in the file instead.
std::unique_ptr<float[]> TryCube(RunBudget& budget, std::size_t values) {
    if (forceFileMode.load()) return nullptr;
    if (budget.ClaimMemory("the cube", static_cast<double>(values) * sizeof(float))) return nullptr;
    try {
        return std::make_unique_for_overwrite<float[]>(values);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

class Integration {
public:
    Integration(TaskBodyRuntime& body, const IntegrQnaSettings& settings, const QntLog& log,
                PhotonStatistics& stats)
        : body_(body), s_(settings), log_(log), stats_(stats), frames_(body.Lx(), body.Ly()) {}

    // One integration of the file of (cycle, channel) into `plane` (lx*ly weighted sums)
    // with the weight the log gives it; the recorded frames F are looked up by the caller.
    // The file's photons are counted in whole numbers, pixel by pixel, and their counts
    // weighed once the file is read: a count never stops at a float's 2^24.
    [[nodiscard]] int Integrate(const std::string& path, const std::string& name, double weight,
                                std::vector<double>& plane) {
        int discriminator = kNoDiscriminator;
        if (s_.parasit == 1) {
            if (Discriminator(name, discriminator)) return 1;
        }
        if (!file_.Rewind()) return body_.Fail("Error B reading the input QNA data file", name, kQnaCorrupted);
        const int lx = body_.Lx();
        counts_.assign(plane.size(), 0);
        const auto add = [&](const std::vector<std::uint16_t>& xs, const std::vector<std::uint16_t>& ys) {
            for (std::size_t i = 0; i < xs.size(); ++i)
                ++counts_[static_cast<std::size_t>(ys[i]) * static_cast<std::size_t>(lx) + xs[i]];
        };
        std::int64_t raw = 0, kept = 0;
        int rejected = 0;
        int result = kQnaNextFrame;
        for (int f = 0, reads = 0; result == kQnaNextFrame; ++reads) {
            if (reads % kFramesBetweenChecks == kFramesBetweenChecks - 1 && body_.ShouldStop()) return 1;
            result = ReadQnaFrame(file_, f, frames_, stats_, true);
            if (result == kQnaReadFailed)
                return body_.Fail("Error B reading the input QNA data file", name, kQnaCorrupted);
            const int b = QnaFrames::BufferOf(f);
            const int n = frames_.Count(b);
            if (f == 0) {
                raw += n;
                kept += n;
                add(frames_.x[b], frames_.y[b]);
                f = 1;
                continue;
            }
            // The cleaning comes first, so a rejected frame's remnants count too.
            const bool clean = s_.reman == 1;
            if (clean) CleanRemanence(f, s_.rempix, 1, frames_, stats_);
            if (n > discriminator) {
                // The next frame takes this one's place in its buffer: the last accepted
                // frame stays the one the next frame is compared with.
                ++rejected;
                body_.Book(Format("frame rejected= %d photons", n));
                continue;
            }
            raw += n;
            if (clean) {
                kept += frames_.KeptCount();
                add(frames_.keptX, frames_.keptY);
            } else {
                kept += n;
                add(frames_.x[b], frames_.y[b]);
            }
            ++f;
        }
        for (std::size_t p = 0; p < plane.size(); ++p)
            if (counts_[p] != 0) plane[p] += static_cast<double>(counts_[p]) * weight;
        const double remains = raw == 0 ? 1.0 : 100.0 * static_cast<double>(kept) / static_cast<double>(raw);
        body_.Book(Format("%s  frames rejected= %d ; remains without remanance= %5.1f%%",
                          path.c_str(), rejected, remains));
        return 0;
    }

    [[nodiscard]] bool Open(const std::string& path) { return file_.Open(path, *log_.bytesPerEvent); }
    void Close() { file_ = QnaEventFile{}; }

private:
    // The statistics pass: mean and sigma of the frame counts of the whole file.
    [[nodiscard]] int Discriminator(const std::string& name, int& discriminator) {
        frameCounts_.clear();
        int result = kQnaNextFrame;
        for (int f = 0; result == kQnaNextFrame; ++f) {
            if (f % kFramesBetweenChecks == kFramesBetweenChecks - 1 && body_.ShouldStop()) return 1;
            result = ReadQnaFrame(file_, f, frames_, stats_, false);
            if (result == kQnaReadFailed)
                return body_.Fail("Error A reading the input QNA data file", name, kQnaCorrupted);
            frameCounts_.push_back(static_cast<float>(frames_.Count(QnaFrames::BufferOf(f))));
        }
        // The file holds one frame at least (an empty one is a frame of 0 events).
        const MeanSigmaResult counts = MeanAndSigma(frameCounts_).value_or(MeanSigmaResult{});
        const float mean = counts.mean, sigma = counts.sigma;
        // In double: a large number of sigmas must not overflow a float or an int. A frame
        // never holds more than INT_MAX photons, so a discriminator beyond that rejects none.
        const double level = static_cast<double>(s_.sigmaParasit) * sigma + mean;
        discriminator = level >= INT_MAX ? INT_MAX : level <= INT_MIN ? INT_MIN : static_cast<int>(std::lround(level));
        body_.Book(Format("moy,sig,discri= %6.1f %6.1f %d", mean, sigma, discriminator));
        return 0;
    }

    TaskBodyRuntime& body_;
    const IntegrQnaSettings& s_;
    const QntLog& log_;
    PhotonStatistics& stats_;
    QnaFrames frames_;
    QnaEventFile file_;
    std::vector<float> frameCounts_;   // one per frame of the file, however many
    std::vector<std::uint64_t> counts_;  // the photons of the file on each pixel
};

}  // namespace

void ForceIntegrQnaFileMode(bool on) { forceFileMode.store(on); }

namespace {

// What a run keeps between its steps. Every step returns 0 to go on, or 1 once the run's
// error lines are stored.
struct IntegrQnaRun : RunStateHead {
    IntegrQnaRun(TaskRun& r, TaskBodyRuntime& b)
        : RunStateHead(r, b), plane(static_cast<std::size_t>(lx) * static_cast<std::size_t>(ly)) {}

    const std::size_t plane;
    PhotonStatistics stats;
    std::vector<float> image, spectrum;
    std::vector<double> sums;  // the weighted photon counts of the channel being integrated
    std::unique_ptr<float[]> cube;  // the whole output in memory, when it fits
    IntegrQnaSettings s;
    BoxTable boxes;
    std::string directory;
    QntLog log;
    // The frames recorded for each box, from its first acquisition line in the log; -1
    // where the log has none.
    std::vector<int> recorded;
    double sumOfWeights = 0;
    long integrations = 0, opened = 0;
    // The mean weight the sums are divided by, known from the log before any file is read
    // (1 where it would be 0): each value is divided once, in double, then rounded.
    double meanWeight = 1;
};

// Made once the log has shown that the parameter file's dimensions are the observation's.
[[nodiscard]] int ReserveArrays(IntegrQnaRun& st) {
    if (st.body.RequireMemory("the image and the spectrum",
                              static_cast<double>(st.plane) * (sizeof(float) + sizeof(double) + sizeof(std::uint64_t)) +
                                  static_cast<double>(st.lz) * sizeof(float)))
        return 1;
    try {
        st.image.assign(st.plane, 0.0f);
        st.sums.assign(st.plane, 0.0);
        st.spectrum.assign(static_cast<std::size_t>(st.lz), 0.0f);
    } catch (const std::exception&) {
        return st.body.Fail(kMemoryMessage, "Close some unused applications...", "");
    }
    st.cube = TryCube(st.run.Budget, st.plane * static_cast<std::size_t>(st.lz));
    st.body.Book(st.cube ? "Huge memory : global cube allocated" : "Limited memory : working pixel/pixel");
    return 0;
}

void ReadSettings(IntegrQnaRun& st) {
    TaskBodyRuntime& body = st.body;
    IntegrQnaSettings& s = st.s;
    s.fin = body.Name(kFinSlot);
    s.fout = body.Name(kFoutSlot);
    s.ftmp = body.Name(kQnaFtmpSlot);
    s.norm = body.Int(kQnaNormSlot);
    s.reman = body.Int(kQnaRemanSlot);
    s.rempix = CorrectedRemanenceShift(body.Int(kQnaRempixSlot));
    s.parasit = body.Int(kQnaParasitSlot);
    s.sigmaParasit = body.Int(kQnaSigmaParasitSlot);
}

// The weight of one integration of a file that recorded `frames` frames: the reference
// frame count over it with norm 1, else 1.
double FileWeight(const IntegrQnaRun& st, int frames) {
    return st.s.norm == 1 ? static_cast<double>(st.log.ReferenceFrames()) / static_cast<double>(frames) : 1.0;
}

// The mean weight of every integration the channel file asks for, from the log alone.
void ComputeMeanWeight(IntegrQnaRun& st) {
    double sum = 0.0;
    long count = 0;
    for (int ch = 1; ch <= st.lz; ++ch)
        for (int k = 1; k <= st.boxes.cycles; ++k) {
            const int n = IntegrationsOf(st.boxes.At(k, ch));
            const int frames = st.recorded[static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(st.lz) +
                                           static_cast<std::size_t>(ch - 1)];
            if (n <= 0 || frames < 0 || (st.s.norm == 1 && frames == 0)) continue;  // refused when reached
            sum += n * FileWeight(st, frames);
            count += n;
        }
    st.meanWeight = count > 0 && sum != 0.0 ? sum / static_cast<double>(count) : 1.0;
}

// The channel file, the output and the acquisition log, with each box's recorded frames.
[[nodiscard]] int ReadChannelsAndLog(IntegrQnaRun& st) {
    TaskBodyRuntime& body = st.body;
    const IntegrQnaSettings& s = st.s;
    const int lz = st.lz;
    if (body.DeclareInput(s.fin)) return 1;
    PhotonFile logFile(std::fopen(s.fin.c_str(), "rb"));
    if (!logFile) return body.Fail("Error opening the input reference file QNT", s.fin, kOpenHintName);

    if (body.DeclareInput(s.ftmp)) return 1;
    if (ReadChannelFile(s.ftmp, st.boxes) != ChannelFileRead::kRead)
        return body.Fail("Error opening the input TMP channel file", s.ftmp, kOpenHintName);
    if (st.boxes.channels != lz)
        return body.Fail(Format("Error : number of channels read in the QNT file is %d", st.boxes.channels),
                         s.ftmp, Format("        number of channels in the parameters is %d", lz));

    st.directory = QntLogDirectory(s.fin);
    if (const auto wrong = ReadQntLogForTask(logFile.get(), s.fin, QntCubeSize{st.lx, st.ly, lz}, st.log))
        return body.Fail(wrong->line1, wrong->line2, wrong->line3);
    logFile.reset();
    // Every event file the log lists stays the user's, whether the channel file selects
    // it or not; those the run will read are known before the output is made.
    for (const QntAcquisition& a : st.log.acquisitions)
        if (a.cycle >= 1 && a.channel >= 1 &&
            body.DeclareNamedInput(QnaFilePath(st.directory, st.log.prefix, a.cycle, a.channel))) return 1;
    for (int ch = 1; ch <= lz; ++ch)
        for (int k = 1; k <= st.boxes.cycles; ++k)
            if (IntegrationsOf(st.boxes.At(k, ch)) != 0 &&
                body.DeclareInput(QnaFilePath(st.directory, st.log.prefix, k, ch)))
                return 1;
    if (ReserveArrays(st) || body.CreateOutput(1, kDataKindCube, s.fout)) return 1;
    // Every weight would be 0: the division by the mean weight could not bring the photons
    // back, and the cube would hold nothing.
    if (s.norm == 1 && st.log.ReferenceFrames() <= 0)
        return body.Fail("Error : exposure time 0 in the QNT reference file", s.fin,
                         "No frame count to normalize to: do not normalize");
    // Read once rather than once per file.
    st.recorded.assign(st.boxes.codes.size(), -1);
    for (const QntAcquisition& a : st.log.acquisitions) {
        if (!st.boxes.Contains(a.cycle, a.channel)) continue;
        int& r = st.recorded[static_cast<std::size_t>(a.cycle - 1) * static_cast<std::size_t>(lz) +
                             static_cast<std::size_t>(a.channel - 1)];
        if (r < 0) r = a.recordedFrames;
    }
    ComputeMeanWeight(st);
    return 0;
}

// The sums start at 0: in memory, or in the output file itself.
[[nodiscard]] int InitializeOutput(IntegrQnaRun& st) {
    TaskBodyRuntime& body = st.body;
    if (st.cube) {
        body.Book("Initializing the 3D array...");
        std::fill(st.cube.get(), st.cube.get() + st.plane * static_cast<std::size_t>(st.lz), 0.0f);
        body.Book("3D array initialized.");
        return 0;
    }
    body.Book("Initializing output 3D file...");
    for (int y = 0; y < st.ly; ++y) {
        if (y % 10 == 0) st.run.SetProgress(0.02f * static_cast<float>(y) / static_cast<float>(st.ly));
        if (body.ShouldStop()) return 1;
        for (int x = 0; x < st.lx; ++x)
            if (body.WriteNextSpectrum(1, st.spectrum, st.s.fout, kWriteOutputMessage)) return 1;
    }
    body.Book("Output 3D file initialized.");
    return 0;
}

// Every file of box (k, ch), as many times as the channel file asks, into `target`.
[[nodiscard]] int IntegrateBox(IntegrQnaRun& st, Integration& integration, int k, int ch, int n) {
    TaskBodyRuntime& body = st.body;
    const IntegrQnaSettings& s = st.s;
    if (n != 1) body.Book(Format("This is a replacing file. It will be integrated %d times", n));
    const std::string name = QnaFileName(st.log.prefix, k, ch);
    const std::string path = QnaFilePath(st.directory, st.log.prefix, k, ch);
    for (int i = 0; i < n; ++i) {
        if (!integration.Open(path))
            return body.Fail("Error opening the input QNA data file", name,
                             "The file is absent or locked by a writing user");
        body.Book(Format("Succeeded to open %s . Will read it now.", path.c_str()));
        ++st.opened;
        const int frames = st.recorded[static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(st.lz) +
                                       static_cast<std::size_t>(ch - 1)];
        if (frames < 0)
            return body.Fail("Error reading the QNT input reference file",
                             Format("Cannot find the information for channel %d cycle %d", ch, k), "");
        // A file that recorded no frame has no exposure to normalise to.
        if (s.norm == 1 && frames <= 0)
            return body.Fail("Error : no frame recorded for the input QNA data file", name,
                             Format("Frame count %d in the QNT log: unselect it or do not normalize", frames));
        const double weight = FileWeight(st, frames);
        st.sumOfWeights += weight;
        ++st.integrations;
        if (integration.Integrate(path, name, weight, st.sums)) return 1;
        integration.Close();
    }
    return 0;
}

// Channel ch's plane, integrated in memory, into the output file. The file was zeroed: a
// channel that integrated nothing is already right there.
[[nodiscard]] int StoreChannelPlane(IntegrQnaRun& st, int ch) {
    TaskBodyRuntime& body = st.body;
    for (int y = 0; y < st.ly; ++y) {
        if (body.ShouldStop()) return 1;
        for (int x = 0; x < st.lx; ++x) {
            if (body.ReadSpectrum(1, x, y, st.spectrum, st.s.fout, kReadOutputMessage)) return 1;
            st.spectrum[static_cast<std::size_t>(ch - 1)] =
                st.image[static_cast<std::size_t>(y) * static_cast<std::size_t>(st.lx) + static_cast<std::size_t>(x)];
            if (body.WriteSpectrum(1, x, y, st.spectrum, st.s.fout, kWriteOutputMessage)) return 1;
        }
    }
    return 0;
}

// Every selected box of every channel.
[[nodiscard]] int IntegrateChannels(IntegrQnaRun& st) {
    Integration integration(st.body, st.s, st.log, st.stats);
    const float boxCount = static_cast<float>(st.boxes.cycles) * static_cast<float>(st.lz);
    for (int ch = 1; ch <= st.lz; ++ch) {
        float* target = st.cube ? st.cube.get() + static_cast<std::size_t>(ch - 1) * st.plane : st.image.data();
        std::fill(st.sums.begin(), st.sums.end(), 0.0);
        bool touched = false;
        for (int k = 1; k <= st.boxes.cycles; ++k) {
            const int n = IntegrationsOf(st.boxes.At(k, ch));
            if (n == 0) continue;
            st.run.SetProgress(0.02f + 0.95f * static_cast<float>(st.opened) / boxCount);
            if (st.body.ShouldStop()) return 1;
            if (IntegrateBox(st, integration, k, ch, n)) return 1;
            touched = true;
        }
        if (!touched) continue;
        for (std::size_t p = 0; p < st.plane; ++p) target[p] = RoundedResult(st.sums[p] / st.meanWeight);
        if (!st.cube && StoreChannelPlane(st, ch)) return 1;
    }
    if (st.integrations == 0)
        return st.body.Fail("Error : no QNA file was integrated", st.s.ftmp,
                            "Select at least one channel of one cycle in the E01 table");
    return 0;
}

// The cube written (each value was divided by the mean weight, for energy conservation,
// when its channel was integrated) and its final sum taken. Both ways sum the values in
// file order, so they report the same final sum.
[[nodiscard]] int NormalizeAndWrite(IntegrQnaRun& st) {
    TaskBodyRuntime& body = st.body;
    const int lx = st.lx, lz = st.lz;
    const std::string& fout = st.s.fout;
    std::vector<float>& spectrum = st.spectrum;
    body.Book(Format("Normalizing resulting file (energy conservation) : %5.2f",
                     st.sumOfWeights / static_cast<double>(st.integrations)));
    body.Book("Writing result...");
    for (int y = 0; y < st.ly; ++y) {
        if (body.ShouldStop()) return 1;
        for (int x = 0; x < lx; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(lx) +
                                  static_cast<std::size_t>(x);
            if (st.cube) {
                for (int k = 0; k < lz; ++k)
                    spectrum[static_cast<std::size_t>(k)] = st.cube[static_cast<std::size_t>(k) * st.plane + p];
            } else if (body.ReadSpectrum(1, x, y, spectrum, fout, kReadOutputMessage)) {
                return 1;
            }
            for (const float v : spectrum) st.stats.finalSum += v;
            if (st.cube && body.WriteNextSpectrum(1, spectrum, fout, kWriteOutputMessage)) return 1;
        }
    }
    return 0;
}

void BookPhotonStatistics(IntegrQnaRun& st) {
    TaskBodyRuntime& body = st.body;
    const PhotonStatistics& stats = st.stats;
    const double read = static_cast<double>(stats.photonsRead);
    const auto percent = [read](double n) { return read > 0 ? 100.0 * n / read : 0.0; };
    body.Book("Global statistics on photons :");
    if (st.s.reman == 1) {
        static const char* const kShiftLines[] = {
            "Nb photons of remanence with 0 pixel shift = %ld (%5.1f%%)",
            "Nb photons of remanence with 1 pixel shift = %ld (%5.1f%%)",
            "Nb photons of remanence with 2 pixels shift = %ld (%5.1f%%)",
            "Nb photons of remanence with 3 pixels shift = %ld (%5.1f%%)",
            "Nb photons of remanence with 4 pixels shift = %ld (%5.1f%%)",
        };
        for (int shift = 0; shift <= 4 && shift <= st.s.rempix; ++shift) {
            const std::int64_t n = stats.remnantsByShift[static_cast<std::size_t>(shift)];
            body.Book(Format(kShiftLines[shift], static_cast<long>(n), percent(static_cast<double>(n))));
        }
    }
    const std::string outside = OutsideEventsBookLine(stats);
    if (!outside.empty()) body.Book(outside);
    body.Book(Format("Nb photons read = %ld ; remnants = %ld ; final = %ld ; %5.1f %%",
                     static_cast<long>(stats.photonsRead), static_cast<long>(stats.remnants),
                     static_cast<long>(stats.finalSum), percent(stats.finalSum)));
}

}  // namespace

int RunIntegrQna(TaskRun& run) {
    TaskBodyRuntime body(run);
    IntegrQnaRun st(run, body);
    ReadSettings(st);
    if (ReadChannelsAndLog(st)) return 1;
    WriteIntegrQnaInfo(body, st.s);
    body.MarkStart();
    if (InitializeOutput(st) || IntegrateChannels(st) || NormalizeAndWrite(st)) return 1;
    BookPhotonStatistics(st);
    return body.Finish();
}

}  // namespace qnw
