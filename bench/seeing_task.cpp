// SEEING with a 51-pixel box on a 512 x 512 x 48 cube, run by QNwT1 in command-line batch
// mode, against reading those 51 x 51 spectra once through the file library.
//   build/bin/bench_seeing_task      (QNwT1 is looked for beside this program)
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_run.h"
#include "common/file_table.h"

namespace {

using namespace qnw::bench;
// kBox is odd so that the centre minus and plus kBox / 2 spans exactly kBox pixels: 51 / 2 is 25,
// giving 231 to 281, while an even 50 would read 51.
constexpr int kLx = 512, kLy = 512, kLz = 48, kBox = 51;

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "seeing", kLx, kLy, kLz);
    WriteBenchCube("cube.QN3", kLx, kLy, kLz, [](int x, int y, std::span<float> s) {
        const int i = y * kLx + x;
        // Whole numbers that a float holds exactly: pixel (256, 256) has i = 131328, so its
        // channels run from 721 to 768.
        for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<float>(i % 997 + static_cast<int>(k));
    });
    const std::string w = b.work.string();
    // The unnamed stream closes at the end of the statement, so the macro is complete on disk
    // before a run opens it.
    std::ofstream(b.work / "seeing.QNM") << "SEEING fin=" << w << "/cube.QN3 fseeing=" << w
                                         << "/s.QNS fbmp=" << w << "/s.BMP xc=256 yc=256 box="
                                         << kBox << " ;\n";
}

void BM_ReadBoxSpectra(benchmark::State& state) {
    BatchBench& b = TheBatchBench();
    for (auto _ : state) {
        // The clock also covers assigning, opening and closing the file through a fresh table, so
        // an iteration pays for more than its 2601 reads.
        const auto start = std::chrono::steady_clock::now();
        qnw::TFileTable t;
        qnw::CubeHeader h;
        h.lx = kLx, h.ly = kLy, h.lz = kLz;
        qnw::KxeAssign3D(t, 0, h, "", (b.work / "cube.QN3").string());
        qnw::KxeOpenFile(t, 0, qnw::kCurrentFormat);
        std::vector<float> s(kLz);
        for (int y = 256 - kBox / 2; y <= 256 + kBox / 2; ++y)
            for (int x = 256 - kBox / 2; x <= 256 + kBox / 2; ++x) qnw::KxeRead3D(t, 0, x, y, kLz, s);
        qnw::KxeCloseAll(t);
        // Registered with UseManualTime, the benchmark reports this value instead of its own
        // clock.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_SeeingBatch(benchmark::State& state) { RunMacro(state, "seeing.QNM"); }

BENCHMARK(BM_ReadBoxSpectra)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeeingBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
