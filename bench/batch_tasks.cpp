// SUM3D2D, EXTRACT3D2D, MINMAX and INSERT2D3D on a 512 x 512 x 48 cube, run by QNwT1 in command-line
// batch mode, against a plain copy (cp) of the cube's bytes. Each benchmark reports its time;
// the "x_copy" counter is that time divided by the copy's (measured once at start). An empty
// macro gives the program's own start and end, so that "body_x_copy" is the time of the
// task alone (its time less the empty macro's best) divided by the copy's.
//   build/bin/bench_batch_tasks      (QNwT1 is looked for beside this program)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_table.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"

namespace {

namespace fs = std::filesystem;
constexpr int kLx = 512, kLy = 512, kLz = 48;

struct Bench {
    fs::path work, settings, program;
    double copySeconds = 0;
    double startSeconds = 0;  // best time of the empty macro, once it has run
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

void Prepare(const char* argv0) {
    Bench& b = TheBench();
    b.program = fs::canonical(fs::path(argv0)).parent_path() / "QNwT1";
    b.work = fs::temp_directory_path() / ("qnw_bench_" + std::to_string(::getpid()));
    b.settings = b.work / "settings";
    fs::create_directories(b.settings);
    qnw::ParameterSet set;
    set.lx = kLx, set.ly = kLy, set.lz = kLz;
    std::ofstream(b.work / "obs.QNP", std::ios::binary) << qnw::FormatParameterFile(set);
    qnw::TFileTable t;
    qnw::CubeHeader h;
    h.lx = kLx, h.ly = kLy, h.lz = kLz;
    qnw::KxeAssign3D(t, 0, h, "", (b.work / "cube.QN3").string());
    qnw::KxeCreateFile(t, 0, qnw::kCurrentFormat);
    std::vector<float> s(kLz);
    for (int i = 0; i < kLx * kLy; ++i) {
        for (int k = 0; k < kLz; ++k) s[static_cast<std::size_t>(k)] = static_cast<float>(i % 997 + k);
        qnw::KxeWrite3DBlitz(t, 0, s);
    }
    qnw::KxeCloseAll(t);
    const std::string w = b.work.string();
    std::ofstream(b.work / "sum.QNM") << "SUM3D2D fin=" << w << "/cube.QN3 fout=" << w << "/sum.QN2 ;\n";
    std::ofstream(b.work / "extract.QNM")
        << "EXTRACT3D2D fin=" << w << "/cube.QN3 fout=" << w << "/ch.QN2 chnl=24 ;\n";
    std::ofstream(b.work / "minmax.QNM") << "MINMAX fin=" << w << "/cube.QN3 ;\n";
    // Runs last: it changes the cube (its size stays), working on a copy it makes first.
    std::ofstream(b.work / "insert.QNM")
        << "INSERT2D3D fin=" << w << "/sum.QN2 fout=" << w << "/cube.QN3 chnl=24 ;\n";
    std::ofstream(b.work / "empty.QNM") << "\n";
    // The copy, warmed once so both read from the page cache.
    const std::string copy = "cp '" + w + "/cube.QN3' '" + w + "/copy.QN3'";
    TimeCommand(copy);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, TimeCommand(copy));
    b.copySeconds = best;
}

void RunMacro(benchmark::State& state, const char* macro) {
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
    state.counters["copy_s"] = b.copySeconds;
    state.counters["x_copy"] = total / static_cast<double>(state.iterations()) / b.copySeconds;
    if (std::string(macro) == "empty.QNM") {
        b.startSeconds = best;
    } else if (b.startSeconds > 0) {
        state.counters["body_x_copy"] = (best - b.startSeconds) / b.copySeconds;
    }
}

void BM_CopyCube(benchmark::State& state) {
    Bench& b = TheBench();
    const std::string copy = "cp '" + b.work.string() + "/cube.QN3' '" + b.work.string() + "/copy.QN3'";
    for (auto _ : state) state.SetIterationTime(TimeCommand(copy));
}
void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_Sum3D2DBatch(benchmark::State& state) { RunMacro(state, "sum.QNM"); }
void BM_Extract3D2DBatch(benchmark::State& state) { RunMacro(state, "extract.QNM"); }
void BM_MinMaxBatch(benchmark::State& state) { RunMacro(state, "minmax.QNM"); }
void BM_Insert2D3DBatch(benchmark::State& state) { RunMacro(state, "insert.QNM"); }

BENCHMARK(BM_CopyCube)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sum3D2DBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract3D2DBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert2D3DBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(TheBench().work);
    return 0;
}
