// SPEC_HIGH_FLUX on a 512 x 512 x 48 cube with a 512 x 512 reference, run by QNwT1 in
// command-line batch mode, against a copy in 4 MiB blocks of the cube's bytes. "distinct" has
// a reference whose line sums all differ (a fast sort ranks them); "ties" has a flat
// reference whose equal sums go through the exchange sort (ly^2 / 2 steps a group).
//   build/bin/bench_high_flux_task      (QNwT1 is looked for beside this program)
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_run.h"
#include "common/file_table.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 512, kLy = 512, kLz = 48;
constexpr float kGain[8] = {1.2f, 0.8f, 1.0f, 1.0f, 1.1f, 0.9f, 1.0f, 1.0f};

void WriteImage(const std::string& name, const std::vector<float>& v) {
    qnw::TFileTable t;
    qnw::ImageHeader h;
    h.lx = kLx, h.ly = kLy;
    qnw::KxeAssign2D(t, 0, h, "", (TheBatchBench().work / name).string());
    qnw::KxeCreateFile(t, 0, qnw::kCurrentFormat);
    for (int y = 0; y < kLy; ++y)
        qnw::KxeWrite2D(t, 0, y, kLx,
                        std::span<const float>(v.data() + static_cast<std::size_t>(y) * kLx, kLx), true);
    qnw::KxeCloseAll(t);
}

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "high_flux", kLx, kLy, kLz);
    WriteBenchCube("cube.QN3", kLx, kLy, kLz, [](int x, int y, std::span<float> s) {
        for (std::size_t k = 0; k < s.size(); ++k)
            s[k] = kGain[x % 8] * static_cast<float>((y * kLx + x) % 997 + static_cast<int>(k));
    });
    std::vector<float> distinct(static_cast<std::size_t>(kLx) * kLy), flat(distinct.size());
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x) {
            const auto i = static_cast<std::size_t>(y) * kLx + x;
            distinct[i] = kGain[x % 8] * (100.0f + static_cast<float>(y) + 0.001f * static_cast<float>(x));
            flat[i] = kGain[x % 8] * 100.0f;
        }
    WriteImage("distinct.QN2", distinct);
    WriteImage("flat.QN2", flat);
    const std::string w = b.work.string() + "/";
    for (const char* ref : {"distinct", "flat"})
        std::ofstream(b.work / (std::string(ref) + ".QNM"))
            << "SPEC_HIGH_FLUX fref=" << w << ref << ".QN2 fin=" << w << "cube.QN3 fout=" << w
            << "out.QN3 nbdim=3 ls=8 min=0.30000 max=0.70000 ;\n";
    MeasureCopy("cube.QN3");
}

void BM_CopyCube(benchmark::State& state) { CopyFileBenchmark(state, "cube.QN3"); }
void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_HighFluxDistinctBatch(benchmark::State& state) { RunMacro(state, "distinct.QNM"); }
void BM_HighFluxTiesBatch(benchmark::State& state) { RunMacro(state, "flat.QNM"); }

BENCHMARK(BM_CopyCube)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighFluxDistinctBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighFluxTiesBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
