// SUM3D2D, EXTRACT3D2D, MINMAX, INSERT2D3D and GEOMETRY (a half-pixel shift, a 30-degree
// turn) on a 512 x 512 x 48 cube, run by QNwT1 in command-line batch mode, against a copy in 4 MiB blocks of
// the cube's bytes (counters: bench/batch_run.h).
//   build/bin/bench_batch_tasks      (QNwT1 is looked for beside this program)
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_run.h"
#include "common/file_table.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 512, kLy = 512, kLz = 48;

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "tasks", kLx, kLy, kLz);
    WriteBenchCube("cube.QN3", kLx, kLy, kLz, [](int x, int y, std::span<float> s) {
        const int i = y * kLx + x;
        for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<float>(i % 997 + static_cast<int>(k));
    });
    const std::string w = b.work.string();
    std::ofstream(b.work / "sum.QNM") << "SUM3D2D fin=" << w << "/cube.QN3 fout=" << w << "/sum.QN2 ;\n";
    std::ofstream(b.work / "extract.QNM")
        << "EXTRACT3D2D fin=" << w << "/cube.QN3 fout=" << w << "/ch.QN2 chnl=24 ;\n";
    std::ofstream(b.work / "minmax.QNM") << "MINMAX fin=" << w << "/cube.QN3 ;\n";
    // Runs after the others: it changes the cube (not its size), on a copy it makes first.
    std::ofstream(b.work / "insert.QNM")
        << "INSERT2D3D fin=" << w << "/sum.QN2 fout=" << w << "/cube.QN3 chnl=24 ;\n";
    std::ofstream(b.work / "shift.QNM") << "GEOMETRY oper=0 fin=" << w << "/cube.QN3 fout=" << w
                                        << "/shift.QN3 shiftX=0.5 shiftY=0.5 shiftZ=0 subst=0 ;\n";
    std::ofstream(b.work / "turn.QNM") << "GEOMETRY oper=2 fin=" << w << "/cube.QN3 fout=" << w
                                       << "/turn.QN3 angle=30 xc=257 yc=257 scale=1 subst=0 ;\n";
    MeasureCopy("cube.QN3");
}

void BM_CopyCube(benchmark::State& state) { CopyFileBenchmark(state, "cube.QN3"); }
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
    return RunBatchBenchmarks(argc, argv);
}
