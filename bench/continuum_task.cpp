// SUBSTCONT with pix 1 and pix 5 on a 512 x 512 x 48 cube, run by QNwT1 in command-line
// batch mode, against a copy in 4 MiB blocks of the cube's bytes (counters: bench/batch_run.h).
//   build/bin/bench_continuum_task      (QNwT1 is looked for beside this program)
#include <fstream>
#include <string>

#include "bench/batch_run.h"
#include "common/file_table.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 512, kLy = 512, kLz = 48;

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "continuum", kLx, kLy, kLz);
    WriteBenchCube("in.QN3", kLx, kLy, kLz, [](int x, int y, std::span<float> s) {
        const float c = 1.0f + float((x + y) % 17) * 0.1f;
        for (std::size_t k = 0; k < s.size(); ++k)
            s[k] = c * float(20 + (k * 7) % 13) + (k == 20 && x > 100 ? 300.0f : 0.0f);
    });
    std::ofstream(b.work / "z.QNZ") << "1 1 60 512\r\n450 1 512 512\r\n";
    const std::string w = b.work.string() + "/";
    for (int pix : {1, 5})
        std::ofstream(b.work / ('c' + std::to_string(pix) + ".QNM"))
            << "SUBSTCONT fin=" << w << "in.QN3 fout=" << w << "out.QN3 fzones=" << w << "z.QNZ fbmp=" << w
            << "Scont.BMP ftxt=" << w << "Scont.TXT mode_ref=0 mode_prof=0 pix=" << pix << " reject=3 mode=1 ;\n";
    MeasureCopy("in.QN3");
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_ContinuumPix1(benchmark::State& state) { RunMacro(state, "c1.QNM"); }
void BM_ContinuumPix5(benchmark::State& state) { RunMacro(state, "c5.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContinuumPix1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContinuumPix5)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
