// TIGER_POS on a 1024 x 1024 continuum image of about 7000 lens spectra, run by QNwT1 in
// command-line batch mode, without and with the lattice test, against a copy in 4 MiB
// blocks of the image's bytes (counters: bench/batch_run.h).
//   build/bin/bench_tiger_positions      (QNwT1 is looked for beside this program)
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_run.h"
#include "common/file_table.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 1024, kLy = 1024;
// Set once by Prepare through LensArray's reference, then only read, as a counter of the runs.
int g_spectra = 0;

// Lattice (24, 0.5) and (8, 6) from node (0, 0) at (512, 512.25): 16-pixel streaks of 3
// rows on a faint background.
std::vector<float> LensArray(int& spectra) {
    std::vector<float> v(static_cast<std::size_t>(kLx) * kLy);
    // The floor stays between 5 and 9, far below the 400 and 1000 of the streaks.
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            v[static_cast<std::size_t>(y) * kLx + x] = 5.0f + static_cast<float>((x * 7 + y * 13) % 5);
    spectra = 0;
    // Wide enough to reach the image's corners, where kept nodes need j near 89 and i near 51 in
    // size; the rest fall to the border test.
    for (int j = -100; j <= 100; ++j)
        for (int i = -100; i <= 100; ++i) {
            // Each node is rounded to a whole pixel: i = 1, j = 0 gives x = 536 and a peak row of
            // 513, from 512.75.
            const int x = static_cast<int>(std::lround(512.0 + 24.0 * i + 8.0 * j));
            const int peak = static_cast<int>(std::lround(512.25 + 0.5 * i + 6.0 * j));
            // A streak too near the border is skipped whole, not clipped, so each one counted has
            // its full 48 pixels. Columns x - 8 to x + 7 and the three rows stay inside the array.
            if (x - 8 < 1 || x + 9 >= kLx || peak - 1 < 1 || peak + 2 >= kLy) continue;
            for (int y = peak - 1; y <= peak + 1; ++y)
                for (int c = x - 8; c < x + 8; ++c)
                    v[static_cast<std::size_t>(y) * kLx + c] = y == peak ? 1000.0f : 400.0f;
            ++spectra;
        }
    return v;
}

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "tiger", kLx, kLy, 1);
    const std::vector<float> image = LensArray(g_spectra);
    qnw::TFileTable t;
    qnw::ImageHeader h;
    h.lx = kLx, h.ly = kLy;
    qnw::KxeAssign2D(t, 0, h, "", (b.work / "cont.QN2").string());
    qnw::KxeCreateFile(t, 0, qnw::kCurrentFormat);
    for (int y = 0; y < kLy; ++y)
        qnw::KxeWrite2D(t, 0, y, kLx,
                        std::span<const float>(image.data() + static_cast<std::size_t>(y) * kLx, kLx), true);
    qnw::KxeCloseAll(t);
    const std::string w = b.work.string() + "/";
    // The centre is the (512, 512.25) node of LensArray plus one on each axis, and the dxh to dyv
    // steps repeat its lattice, so the two must change together. The text stops at "geo=" for each
    // macro to add its own value.
    const std::string files = "TIGER_POS fcont=" + w + "cont.QN2 fverif=" + w + "v.QN2 fpos=" + w +
                              "p.TXT fverif2=" + w + "v2.QN2 felimin=" + w +
                              "e.QN2 threshold=50 length=20 width=5 lmini=10 wmini=1 yc=513.25 "
                              "xc=513 dxh=24 dyh=0.5 dxv=8 dyv=6 mode=0 geo=";
    std::ofstream(b.work / "plain.QNM") << files << "0 ;\n";
    std::ofstream(b.work / "lattice.QNM") << files << "1 ;\n";
    // Comes after KxeCloseAll, since it needs the finished image file.
    MeasureCopy("cont.QN2");
}

void RunTiger(benchmark::State& state, const char* macro) {
    state.counters["spectra"] = g_spectra;
    RunMacro(state, macro);
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunTiger(state, "empty.QNM"); }
void BM_TigerPosBatch(benchmark::State& state) { RunTiger(state, "plain.QNM"); }
void BM_TigerPosLatticeBatch(benchmark::State& state) { RunTiger(state, "lattice.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TigerPosBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TigerPosLatticeBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must run first: the benchmarks use the macros, the image and the count it leaves.
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
