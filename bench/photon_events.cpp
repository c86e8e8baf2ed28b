// Reading and cleaning a QNA file of 10 million 4-byte events (512 x 512 image, frames of
// about 2000 photons), against a plain fread of the same bytes in 1 MiB blocks. The
// "events/s" rate of each benchmark compares them directly. PairwiseClean200Frames times
// comparing every photon with every photon of the frame before on the first 200 frames only,
// to show what the pixel index saves.
//   build/bin/bench_photon_events
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "instruments/photon_files.h"

namespace {

// Times three ways through one synthetic event file: a raw read of its bytes, the library's frame
// reader with optional cleaning, and a brute-force pair search. The file is generated once per
// process, on the first call of TheFile(), and shared by every benchmark. Each iteration reopens
// it from the start, with frames and statistics reset, so no state carries over between
// iterations. Rates are in events, which makes runs over different numbers of frames comparable.
constexpr int kSide = 512;
constexpr std::int64_t kEvents = 10'000'000;
constexpr int kPerFrame = 2000;

// Owns the temporary directory and the file in it. The process id in the directory name keeps
// simultaneous runs apart.
struct EventFile {
    std::filesystem::path dir;
    std::string path;

    EventFile() {
        dir = std::filesystem::temp_directory_path() / ("qnw_bench_qna_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        path = (dir / "OBSA0101.QNA").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        // A fixed seed gives the same events on each run with the same standard library, so
        // remnant counts can be compared between runs.
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> coordinate(0, kSide - 1);
        std::vector<std::pair<int, int>> frame(kPerFrame);
        std::vector<unsigned char> bytes;
        // kEvents is a multiple of kPerFrame, so this writes exactly 5000 full frames, 40,000,000
        // bytes. The byte counts and photon totals checked later rely on that.
        for (std::int64_t written = 0; written < kEvents; written += kPerFrame) {
            for (auto& e : frame) e = {coordinate(rng), coordinate(rng)};
            std::sort(frame.begin(), frame.end());  // by Y, as the camera reads its frame
            bytes.clear();
            for (const auto& [y, x] : frame) {
                // Y comes first, then X, each low byte first: y = 300, x = 5 is written as 2C 01
                // 05 00. No separator is written between frames; only the fall of Y from high to
                // low shows where the next one begins.
                const unsigned char e[4] = {static_cast<unsigned char>(y & 0xFF), static_cast<unsigned char>(y >> 8),
                                            static_cast<unsigned char>(x & 0xFF), static_cast<unsigned char>(x >> 8)};
                bytes.insert(bytes.end(), e, e + 4);
            }
            if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
        }
        if (std::fclose(f) != 0) std::abort();
    }
    ~EventFile() { std::filesystem::remove_all(dir); }
};

const EventFile& TheFile() {
    static EventFile file;
    return file;
}

void SetEventRate(benchmark::State& state, double eventsPerIteration) {
    // kIsRate divides the total by the measured time: 5 iterations of 10 million events in 0.5 s
    // show as 100 million per second.
    state.counters["events/s"] = benchmark::Counter(
        eventsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The events read, opened anew each time.
struct FrameRun {
    qnw::QnaEventFile file;
    qnw::QnaFrames frames{kSide, kSide};
    qnw::PhotonStatistics stats;
    explicit FrameRun(benchmark::State& state) {
        if (!file.Open(TheFile().path, 4)) state.SkipWithError("open");
    }
};

void BM_PlainFread(benchmark::State& state) {
    const std::string& path = TheFile().path;
    std::vector<unsigned char> block(std::size_t{1} << 20);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::size_t total = 0, got = 0;
        unsigned sum = 0;
        while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) {
            total += got;
            // Using two bytes of each block keeps the data in use without adding work per event.
            sum += block[0] + block[got - 1];
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
        if (total != static_cast<std::size_t>(kEvents) * 4) state.SkipWithError("short read");
    }
    SetEventRate(state, static_cast<double>(kEvents));
}

// shift < 0: frames only, no cleaning.
void BM_ReadAndClean(benchmark::State& state) {
    const int shift = static_cast<int>(state.range(0));
    for (auto _ : state) {
        FrameRun run(state);
        int result = qnw::kQnaNextFrame;
        std::int64_t kept = 0;
        // The frame number must rise by one per call. The call that ends the loop still has its
        // frame cleaned, because the result is tested only afterwards.
        for (int f = 0; result == qnw::kQnaNextFrame; ++f) {
            result = qnw::ReadQnaFrame(run.file, f, run.frames, run.stats, true);
            if (shift >= 0) {
                qnw::CleanRemanence(f, shift, 1, run.frames, run.stats);
                kept += run.frames.KeptCount();
            }
        }
        benchmark::DoNotOptimize(kept);
        if (run.stats.photonsRead != kEvents) state.SkipWithError("photons lost");
        // Set anew by each iteration, so the value reported is that of one pass over the file, not
        // a sum.
        state.counters["remnants"] = static_cast<double>(run.stats.remnants);
    }
    SetEventRate(state, static_cast<double>(kEvents));
}

void BM_PairwiseClean200Frames(benchmark::State& state) {
    const int shift = static_cast<int>(state.range(0));
    for (auto _ : state) {
        FrameRun run(state);
        const qnw::QnaFrames& frames = run.frames;
        std::int64_t remnants = 0;
        for (int f = 0; f < 200; ++f) {
            if (qnw::ReadQnaFrame(run.file, f, run.frames, run.stats, true) == qnw::kQnaReadFailed)
                state.SkipWithError("read");
            // Frame 0 has to be read, since frame 1 is compared with it, but has no predecessor of
            // its own.
            if (f == 0) continue;
            // The two slots alternate by parity: frame 5 is in slot 1 and frame 4 still in slot 0.
            const int c = f % 2, p = 1 - c;
            for (int i = 0; i < frames.Count(c); ++i) {
                for (int j = 0; j < frames.Count(p); ++j) {
                    // A shift of 1 accepts a 3 x 3 pixel square: x = 100 matches 99 to 101, not
                    // 102. The break counts a photon once however many neighbours it has.
                    if (std::abs(frames.x[c][i] - frames.x[p][j]) <= shift &&
                        std::abs(frames.y[c][i] - frames.y[p][j]) <= shift) {
                        ++remnants;
                        break;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(remnants);
    }
    SetEventRate(state, 200.0 * kPerFrame);
}

}  // namespace

BENCHMARK(BM_PlainFread)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The argument is the shift; subtracting the -1 time from the others leaves the cost of cleaning.
BENCHMARK(BM_ReadAndClean)->Arg(-1)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PairwiseClean200Frames)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
