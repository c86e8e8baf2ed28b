#pragma once
// What the batch-mode benchmarks share: a working directory with its parameter file, the
// time of a plain copy of the input's bytes, and QNwT1 run on a macro of that directory.
// "x_copy" is a run's mean time over the copy's; once the empty macro has run (the program's
// own start and end), "body_x_copy" is the best run's time less that, over the copy's.
#include <benchmark/benchmark.h>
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
    double copySeconds = 0;
    double startSeconds = 0;  // best time of the empty macro, once it has run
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

// The best of five copies of the file (after one that warms the page cache).
inline void MeasureCopy(const std::string& name) {
    BatchBench& b = TheBatchBench();
    const std::string w = b.work.string() + "/";
    const std::string copy = "cp '" + w + name + "' '" + w + "copy.bin'";
    TimeCommand(copy);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, TimeCommand(copy));
    b.copySeconds = best;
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

// A plain copy of a file of the working directory, as a benchmark of its own.
inline void CopyFileBenchmark(benchmark::State& state, const std::string& name) {
    const std::string w = TheBatchBench().work.string() + "/";
    const std::string copy = "cp '" + w + name + "' '" + w + "copy.bin'";
    for (auto _ : state) state.SetIterationTime(TimeCommand(copy));
}

inline void RunMacro(benchmark::State& state, const char* macro) {
    BatchBench& b = TheBatchBench();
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
    state.counters["copy_s"] = b.copySeconds;
    state.counters["x_copy"] = total / static_cast<double>(state.iterations()) / b.copySeconds;
    if (std::string(macro) == "empty.QNM") {
        b.startSeconds = best;
    } else if (b.startSeconds > 0) {
        state.counters["body_x_copy"] = (best - b.startSeconds) / b.copySeconds;
    }
}

// Runs the registered benchmarks, then removes the working directory.
inline int RunBatchBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(TheBatchBench().work);
    return 0;
}

}  // namespace qnw::bench
