// INTEGR_QNA on a generated observation of about 50 million 4-byte events (256 x 256 image,
// 8 channels, 2 cycles: 16 files of 3125 frames of about 1000 photons, 5% of them repeated
// by the tube in the next frame, and a parasite frame of 20 times the photons every 500
// frames), run by QNwT1 in command-line batch mode with the time normalisation, the
// parasite rejection and the remanence cleaning within 3x3 pixels, against a plain read
// (cat > /dev/null) of the same bytes. "x_copy" is the run's time over the read's;
// "body_x_copy" takes the program's own start and end (the empty macro's best time) off
// first; "events/s" is the events integrated per second of the body. The plain run keeps
// only the time normalisation.
//   build/bin/bench_qna_integration      (QNwT1 is looked for beside this program)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/batch_run.h"
#include "tests/support/photon_observation.h"

namespace {

using namespace qnw::bench;
constexpr int kSide = 256, kChannels = 8, kCycles = 2, kFrames = 3125, kPerFrame = 1000;
std::int64_t g_events = 0;

// One file's events, frame by frame, written as they are made.
std::int64_t WriteQnaFile(const std::string& path, std::mt19937& rng) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::uniform_int_distribution<int> coordinate(0, kSide - 1);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<std::pair<int, int>> previous, frame;  // (y, x)
    std::string bytes;
    std::int64_t events = 0;
    for (int n = 0; n < kFrames; ++n) {
        const int photons = n % 500 == 250 ? 20 * kPerFrame : kPerFrame;
        frame.clear();
        for (int i = 0; i < photons; ++i) frame.emplace_back(coordinate(rng), coordinate(rng));
        for (const auto& p : previous)
            if (uniform(rng) < 0.05) frame.push_back(p);
        std::sort(frame.begin(), frame.end());  // by Y, as the camera reads its frame
        bytes.clear();
        for (const auto& [y, x] : frame) bytes += qnw::test::QnaEventBytes(x, y, 4);
        if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
        events += static_cast<std::int64_t>(frame.size());
        if (photons == kPerFrame) previous = frame;
    }
    if (std::fclose(f) != 0) std::abort();
    return events;
}

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "qna", kSide, kSide, kChannels);
    const std::string w = b.work.string() + "/";
    qnw::test::PhotonObservationPlan plan;
    plan.lx = plan.ly = kSide;
    plan.channels = kChannels;
    plan.cycles = kCycles;
    plan.framesPerFile = kFrames;
    plan.exposureSeconds = 60;
    std::vector<qnw::test::GeneratedQnaFile> files;
    std::mt19937 rng(7);
    std::string channelFile = std::to_string(kChannels) + "\n" + std::to_string(kCycles) + "\n";
    for (int k = 1; k <= kCycles; ++k)
        for (int c = 1; c <= kChannels; ++c) {
            qnw::test::GeneratedQnaFile g;
            g.cycle = k, g.channel = c, g.recordedFrames = kFrames;
            char name[32];
            std::snprintf(name, sizeof name, "OBSA%2.2d%2.2d.QNA", k, c);
            g_events += WriteQnaFile(w + name, rng);
            files.push_back(g);
            channelFile += "1\n";
        }
    qnw::test::WriteQntLog(w + "OBSA.QNT", qnw::test::QntLogLines(plan, files), true);
    std::ofstream(b.work / "qnw_temp_1.tmp") << channelFile;
    std::ofstream(b.work / "integrate.QNM")
        << "INTEGR_QNA fin=" << w << "OBSA.QNT fout=" << w << "sum.QN3 ftmp=" << w
        << "qnw_temp_1.tmp norm=1 reman=1 rempix=1 parasit=1 sigma_parasit=5 ;\n";
    std::ofstream(b.work / "plain.QNM")
        << "INTEGR_QNA fin=" << w << "OBSA.QNT fout=" << w << "sum.QN3 ftmp=" << w
        << "qnw_temp_1.tmp norm=1 reman=0 rempix=0 parasit=0 sigma_parasit=5 ;\n";
    const std::string read = "cat '" + w + "'*.QNA >/dev/null";
    TimeCommand(read);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, TimeCommand(read));
    b.copySeconds = best;
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void RunIntegration(benchmark::State& state, const char* macro) {
    RunMacro(state, macro);
    state.counters["events"] = static_cast<double>(g_events);
    const BatchBench& b = TheBatchBench();
    if (state.counters.count("body_x_copy") > 0)
        state.counters["events/s"] =
            static_cast<double>(g_events) / (state.counters["body_x_copy"] * b.copySeconds);
}

// Everything on, and without the parasites and the remanence (one pass, no cleaning).
void BM_IntegrQnaBatch(benchmark::State& state) { RunIntegration(state, "integrate.QNM"); }
void BM_IntegrQnaPlainBatch(benchmark::State& state) { RunIntegration(state, "plain.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegrQnaBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegrQnaPlainBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
