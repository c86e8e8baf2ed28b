// CONVOLZ (a Gaussian of FWHM 2 channels) and DECONVOLZ by the same profile on a 512 x 512
// x 48 cube, run by QNwT1 in command-line batch mode, against a copy in 4 MiB blocks of the
// cube's bytes (counters: bench/batch_run.h). 48 channels are not a power of two: the
// direct transform of the spectrum's own length.
//   build/bin/bench_convolution_task      (QNwT1 is looked for beside this program)
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_run.h"
#include "common/file_table.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 512, kLy = 512, kLz = 48;

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "convolution", kLx, kLy, kLz);
    WriteBenchCube("cube.QN3", kLx, kLy, kLz, [](int x, int y, std::span<float> s) {
        const float centre = static_cast<float>(10 + (y * kLx + x) % 29);
        for (std::size_t k = 0; k < s.size(); ++k) {
            const float d = (static_cast<float>(k) - centre) / 3.0f;
            s[k] = 20.0f + 100.0f * std::exp(-2.77f * d * d);
        }
    });
    const std::string w = b.work.string();
    std::ofstream(b.work / "convol.QNM") << "CONVOLZ fin=" << w << "/cube.QN3 fout=" << w
                                         << "/conv.QN3 mode=0 gauss=2 ;\n";
    std::ofstream(b.work / "deconvol.QNM") << "DECONVOLZ fin=" << w << "/cube.QN3 fout=" << w
                                           << "/deconv.QN3 mode=0 gauss=2 ;\n";
    MeasureCopy("cube.QN3");
}

void BM_CopyCube(benchmark::State& state) { CopyFileBenchmark(state, "cube.QN3"); }
void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_ConvolZBatch(benchmark::State& state) { RunMacro(state, "convol.QNM"); }
void BM_DeconvolZBatch(benchmark::State& state) { RunMacro(state, "deconvol.QNM"); }

BENCHMARK(BM_CopyCube)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolZBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeconvolZBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
