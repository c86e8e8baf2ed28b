// TUNE_INSTR on fifteen 512 x 512 exposures, run by QNwT1 in command-line batch mode:
// FITS floats with a horizontal cut and with a box of the whole image (262144 values sorted
// per file), and photon-event files of a million events each (4 bytes per event) with a
// cut. Each benchmark reports its time; "x_copy" divides it by the time of a plain copy
// (cp) of the fifteen files it reads, and "body_x_copy" does so for the time of the task
// alone (its time less the best of an empty macro).
//   build/bin/bench_tune_instr      (QNwT1 is looked for beside this program)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/parameter_file.h"
#include "common/parameter_set.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSize = 512;
constexpr int kFiles = 15;
constexpr int kEvents = 1000000;

struct Bench {
    fs::path work, settings, program;
    double fitsCopySeconds = 0, qnaCopySeconds = 0;
    double startSeconds = 0;
};

Bench& TheBench() {
    static Bench b;
    return b;
}

double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Card(const std::string& key, const std::string& value) {
    std::string card = key;
    card.resize(8, ' ');
    if (!value.empty()) card += "= " + std::string(20 - value.size(), ' ') + value;
    card.resize(80, ' ');
    return card;
}

// A spot of the width on a noisy floor, as big-endian floats after a one-block header.
void WriteFits(const fs::path& path, double fwhm) {
    std::string bytes = Card("SIMPLE", "T") + Card("BITPIX", "-32") + Card("NAXIS", "2") +
                        Card("NAXIS1", std::to_string(kSize)) + Card("NAXIS2", std::to_string(kSize)) +
                        Card("END", "");
    bytes.resize(2880, ' ');
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double r2 = (x - 256.0) * (x - 256.0) + (y - 256.0) * (y - 256.0);
            const float v = static_cast<float>(1000.0 * std::exp(-4.0 * std::log(2.0) * r2 / (fwhm * fwhm)) +
                                               (x * 7 + y * 13) % 10);
            const std::uint32_t w = std::bit_cast<std::uint32_t>(v);
            for (int b = 3; b >= 0; --b) bytes += static_cast<char>((w >> (8 * b)) & 0xFF);
        }
    std::ofstream(path, std::ios::binary) << bytes;
}

void WriteEvents(const fs::path& path, int seed) {
    std::string bytes;
    bytes.reserve(std::size_t(kEvents) * 4);
    std::uint32_t s = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
    for (int i = 0; i < kEvents; ++i) {
        s = s * 1664525u + 1013904223u;
        const unsigned y = (s >> 8) % kSize, x = (s >> 20) % kSize;
        bytes += {static_cast<char>(y & 0xFF), static_cast<char>(y >> 8), static_cast<char>(x & 0xFF),
                  static_cast<char>(x >> 8)};
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

void Prepare(const char* argv0) {
    Bench& b = TheBench();
    b.program = fs::canonical(fs::path(argv0)).parent_path() / "QNwT1";
    b.work = fs::temp_directory_path() / ("qnw_bench_tune_" + std::to_string(::getpid()));
    b.settings = b.work / "settings";
    fs::create_directories(b.settings);
    fs::create_directories(b.work / "copy");
    qnw::ParameterSet set;
    set.lx = kSize, set.ly = kSize, set.lz = 2;
    std::ofstream(b.work / "obs.QNP", std::ios::binary) << qnw::FormatParameterFile(set);
    std::string fits, qna;
    for (int k = 0; k < kFiles; ++k) {
        const std::string n = std::to_string(k + 1);
        WriteFits(b.work / ("f" + n + ".FITS"), 3.0 + std::abs(k - 6));
        WriteEvents(b.work / ("e" + n + ".QNA"), k);
        fits += " f" + n + "=" + (b.work / ("f" + n + ".FITS")).string();
        qna += " f" + n + "=" + (b.work / ("e" + n + ".QNA")).string();
    }
    std::ofstream(b.work / "fits_cut.QNM")
        << "TUNE_INSTR format=4 mode=0 line1=240 line2=272 col1=1 col2=512" << fits << " ;\n";
    std::ofstream(b.work / "fits_box.QNM")
        << "TUNE_INSTR format=4 mode=2 line1=1 line2=512 col1=1 col2=512" << fits << " ;\n";
    std::ofstream(b.work / "qna_cut.QNM")
        << "TUNE_INSTR format=1 mode=0 line1=1 line2=512 col1=1 col2=512" << qna << " ;\n";
    std::ofstream(b.work / "empty.QNM") << "\n";
    const std::string w = b.work.string();
    const std::string copyFits = "cp '" + w + "'/f*.FITS '" + w + "/copy/'";
    const std::string copyQna = "cp '" + w + "'/e*.QNA '" + w + "/copy/'";
    TimeCommand(copyFits);
    TimeCommand(copyQna);
    double bestFits = 1e9, bestQna = 1e9;
    for (int i = 0; i < 5; ++i) {
        bestFits = std::min(bestFits, TimeCommand(copyFits));
        bestQna = std::min(bestQna, TimeCommand(copyQna));
    }
    b.fitsCopySeconds = bestFits;
    b.qnaCopySeconds = bestQna;
}

void RunMacro(benchmark::State& state, const std::string& macro, double copySeconds) {
    Bench& b = TheBench();
    const std::string command = "QNW_SETTINGS_DIR='" + b.settings.string() +
                                "' QNW_FAST_CLOCK=1 QT_QPA_PLATFORM=offscreen '" +
                                b.program.string() + "' " + b.work.string() + " obs.QNP " + macro +
                                " >/dev/null 2>&1";
    double total = 0, best = 1e9;
    for (auto _ : state) {
        const double seconds = TimeCommand(command);
        state.SetIterationTime(seconds);
        total += seconds;
        best = std::min(best, seconds);
    }
    if (macro == "empty.QNM") {
        b.startSeconds = best;
        return;
    }
    state.counters["copy_s"] = copySeconds;
    state.counters["x_copy"] = total / static_cast<double>(state.iterations()) / copySeconds;
    if (b.startSeconds > 0) state.counters["body_x_copy"] = (best - b.startSeconds) / copySeconds;
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM", 1); }
void BM_FitsCutBatch(benchmark::State& state) {
    RunMacro(state, "fits_cut.QNM", TheBench().fitsCopySeconds);
}
void BM_FitsBoxBatch(benchmark::State& state) {
    RunMacro(state, "fits_box.QNM", TheBench().fitsCopySeconds);
}
void BM_QnaCutBatch(benchmark::State& state) {
    RunMacro(state, "qna_cut.QNM", TheBench().qnaCopySeconds);
}

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitsCutBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitsBoxBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QnaCutBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(TheBench().work);
    return 0;
}
