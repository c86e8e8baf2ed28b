#pragma once
// What the batch-mode benchmarks share: a working directory with its parameter file, a
// copy of the input's bytes, and QNwT1 run on a macro of that directory. Every run of a
// macro follows a copy of the input in 4 MiB blocks, timed in the same run: "x_copy" is the
// median run's time over the median copy's; once the empty macro has run (the program's own
// start and end), "body_x_copy" is the median run's time less the empty one's, over the
// median copy's. Medians of five runs at least.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <functional>
#include <span>
#include <vector>

#include "common/file_table.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"

namespace qnw::bench {

struct BatchBench {
    std::filesystem::path work, settings, program;
    std::string copied;       // the input the runs are held against (none: copySeconds is set)
    double copySeconds = 0;   // the median of the copies made beside the runs so far
    double startSeconds = 0;  // median time of the empty macro, once it has run
};

inline BatchBench& TheBatchBench() {
    static BatchBench b;
    return b;
}

inline double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A fresh working directory named after `tag` with obs.QNP of these dimensions and an
// empty macro; QNwT1 is looked for beside the benchmark program.
inline BatchBench& PrepareBatchBench(const char* argv0, const std::string& tag, int lx, int ly, int lz) {
    namespace fs = std::filesystem;
    BatchBench& b = TheBatchBench();
    b.program = fs::canonical(fs::path(argv0)).parent_path() / "QNwT1";
    b.work = fs::temp_directory_path() / ("qnw_bench_" + tag + "_" + std::to_string(::getpid()));
    b.settings = b.work / "settings";
    fs::create_directories(b.settings);
    ParameterSet set;
    set.lx = lx, set.ly = ly, set.lz = lz;
    std::ofstream(b.work / "obs.QNP", std::ios::binary) << FormatParameterFile(set);
    std::ofstream(b.work / "empty.QNM") << "\n";
    return b;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A copy of a file in 4 MiB blocks (read, then write into a new file), timed right after an
// untimed one: a virtual machine takes back pages that lay free for a second or two, slowly,
// and a lone copy would pay for that where a run that follows another does not. The copies
// are removed untimed.
inline double BlockCopySeconds(const std::string& from, const std::string& to) {
    std::vector<char> buffer(4 << 20);
    auto copy = [&] {
        const int in = ::open(from.c_str(), O_RDONLY);
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        while (in >= 0 && out >= 0) {
            const ssize_t r = ::read(in, buffer.data(), buffer.size());
            if (r <= 0 || ::write(out, buffer.data(), static_cast<std::size_t>(r)) != r) break;
        }
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
    };
    copy();
    std::filesystem::remove(to);
    const auto start = std::chrono::steady_clock::now();
    copy();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove(to);
    return seconds;
}

// The input every run is held against (a file of the working directory), its page cache
// warmed by a first copy.
inline void MeasureCopy(const std::string& name) {
    BatchBench& b = TheBatchBench();
    b.copied = (b.work / name).string();
    b.copySeconds = BlockCopySeconds(b.copied, (b.work / "copy.bin").string());
}

// A cube of the working directory written through the library, spectrum by spectrum in
// file order: fill(x, y, spectrum) gives each spectrum's lz values.
inline void WriteBenchCube(const std::string& name, int lx, int ly, int lz,
                           const std::function<void(int x, int y, std::span<float> s)>& fill) {
    qnw::TFileTable t;
    qnw::CubeHeader h;
    h.lx = lx, h.ly = ly, h.lz = lz;
    qnw::KxeAssign3D(t, 0, h, "", (TheBatchBench().work / name).string());
    qnw::KxeCreateFile(t, 0, qnw::kCurrentFormat);
    std::vector<float> s(static_cast<std::size_t>(lz));
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x) {
            fill(x, y, s);
            qnw::KxeWrite3DBlitz(t, 0, s);
        }
    qnw::KxeCloseAll(t);
}

// A cube of the working directory holding a generated scene's spectra (any scene with lx,
// ly, lz and Spectrum(x, y), such as the Fabry-Perot scene of the tests' generator).
template <class Scene>
void WriteSceneCube(const std::string& name, const Scene& scene) {
    WriteBenchCube(name, scene.lx, scene.ly, scene.lz, [&scene](int x, int y, std::span<float> s) {
        const std::vector<float> spectrum = scene.Spectrum(x, y);
        std::copy(spectrum.begin(), spectrum.end(), s.begin());
    });
}

// An image of the working directory written through the library, row by row: fill(y, row)
// gives row y's lx values.
inline void WriteBenchImage(const std::string& name, int lx, int ly,
                            const std::function<void(int y, std::span<float> row)>& fill) {
    qnw::TFileTable t;
    qnw::ImageHeader h;
    h.lx = lx, h.ly = ly;
    qnw::KxeAssign2D(t, 0, h, "", (TheBatchBench().work / name).string());
    qnw::KxeCreateFile(t, 0, qnw::kCurrentFormat);
    std::vector<float> row(static_cast<std::size_t>(lx));
    for (int y = 0; y < ly; ++y) {
        fill(y, row);
        qnw::KxeWrite2D(t, 0, y, lx, row);
    }
    qnw::KxeCloseAll(t);
}

// A copy of a file of the working directory in 4 MiB blocks, as a benchmark of its own.
inline void CopyFileBenchmark(benchmark::State& state, const std::string& name) {
    const std::string w = TheBatchBench().work.string() + "/";
    for (auto _ : state) state.SetIterationTime(BlockCopySeconds(w + name, w + "copy.bin"));
}

inline void RunMacro(benchmark::State& state, const char* macro) {
    BatchBench& b = TheBatchBench();
    const std::string command = "QNW_SETTINGS_DIR='" + b.settings.string() +
                                "' QNW_FAST_CLOCK=1 QT_QPA_PLATFORM=offscreen '" +
                                b.program.string() + "' " + b.work.string() + " obs.QNP " + macro +
                                " >/dev/null 2>&1";
    std::vector<double> runs, copies;
    for (auto _ : state) {
        state.PauseTiming();
        if (!b.copied.empty()) copies.push_back(BlockCopySeconds(b.copied, (b.work / "copy.bin").string()));
        state.ResumeTiming();
        const double seconds = TimeCommand(command);
        state.SetIterationTime(seconds);
        runs.push_back(seconds);
    }
    const double run = Median(runs);
    if (!copies.empty()) b.copySeconds = Median(copies);  // else the bench's own figure
    state.counters["copy_s"] = b.copySeconds;
    state.counters["x_copy"] = run / b.copySeconds;
    if (std::string(macro) == "empty.QNM") {
        b.startSeconds = run;
    } else if (b.startSeconds > 0) {
        state.counters["body_x_copy"] = std::max(0.0, run - b.startSeconds) / b.copySeconds;
    }
}

// The working directory goes at the end, unless QNW_BENCH_KEEP is set: then it stays with
// its scene, its macros and the last run's outputs, for comparing the files of two builds.
inline void RemoveWorkUnlessKept(const std::filesystem::path& work) {
    if (std::getenv("QNW_BENCH_KEEP") != nullptr) {
        std::printf("kept %s\n", work.string().c_str());
        return;
    }
    std::filesystem::remove_all(work);
}

// Runs the registered benchmarks, then removes the working directory.
inline int RunBatchBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveWorkUnlessKept(TheBatchBench().work);
    return 0;
}

}  // namespace qnw::bench
