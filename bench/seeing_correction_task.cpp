// CORRECT_SEEING on a 512 x 512 x 48 cube with seeing from 3 to 5 pixels brought to 5, with
// and without interpolation, correcting the sub-pixel displacements too (oper 0) or the
// seeing only (oper 1), run by QNwT1 in command-line batch mode, against a copy in 4 MiB
// blocks of the cube's bytes (counters: bench/batch_run.h).
//   build/bin/bench_seeing_correction_task      (QNwT1 is looked for beside this program)
#include <cmath>
#include <fstream>
#include <string>

#include "bench/batch_run.h"
#include "common/file_table.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 512, kLy = 512, kLz = 48;

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "seeing_correction", kLx, kLy, kLz);
    WriteBenchCube("in.QN3", kLx, kLy, kLz, [](int x, int y, std::span<float> s) {
        for (std::size_t k = 0; k < s.size(); ++k) s[k] = float((x * 7 + y * 3 + int(k) * 11) % 101);
    });
    {
        // A parabolic phase of a few channels over the field.
        qnw::TFileTable t;
        qnw::ImageHeader h;
        h.lx = kLx, h.ly = kLy;
        qnw::KxeAssign2D(t, 0, h, "", (b.work / "ph.QN2").string());
        qnw::KxeCreateFile(t, 0, qnw::kCurrentFormat);
        std::vector<float> row(kLx);
        for (int y = 0; y < kLy; ++y) {
            for (int x = 0; x < kLx; ++x)
                row[std::size_t(x)] = 2.0f + 1.0e-5f * float((x - 256) * (x - 256) + (y - 256) * (y - 256));
            qnw::KxeWrite2D(t, 0, y, kLx, row);
        }
        qnw::KxeCloseAll(t);
    }
    {
        std::ofstream qns(b.work / "s.QNS", std::ios::binary);
        for (int k = 0; k < kLz; ++k)
            qns << 0.7 * std::sin(k * 0.4) << " " << 0.5 * std::cos(k * 0.3) << " "
                << 3.0 + 2.0 * k / (kLz - 1) << " " << k + 1 << "\r\n";
        qns << "DADEVu seeing file : dx, dy, seeing, channel#";  // where the readers stop
    }
    const std::string w = b.work.string() + "/";
    for (int oper : {0, 1})
        for (int interp : {0, 1})
            std::ofstream(b.work / ((oper == 0 ? 'c' : 's') + std::to_string(interp) + ".QNM"))
                << "CORRECT_SEEING fin=" << w << "in.QN3 fout=" << w << "out.QN3 fseeing=" << w
                << "s.QNS ph_prb=" << w << "ph.QN2 oper=" << oper << " seeing_max=5 interp=" << interp
                << " ;\n";
    MeasureCopy("in.QN3");
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_CorrectNearest(benchmark::State& state) { RunMacro(state, "c0.QNM"); }
void BM_CorrectInterpolated(benchmark::State& state) { RunMacro(state, "c1.QNM"); }
void BM_SeeingOnlyNearest(benchmark::State& state) { RunMacro(state, "s0.QNM"); }
void BM_SeeingOnlyInterpolated(benchmark::State& state) { RunMacro(state, "s1.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectNearest)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectInterpolated)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeeingOnlyNearest)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeeingOnlyInterpolated)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
