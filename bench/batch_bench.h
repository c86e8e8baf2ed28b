#pragma once
// What the batch-mode benchmarks share: timing a shell command, and timing QNwT1 running
// one macro of the bench's working directory against a plain copy of its data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qnw::bench {

inline double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct BatchBench {
    std::filesystem::path work, settings, program;
    double copySeconds = 0;
    double startSeconds = 0;  // best time of the empty macro, once it has run
};

// Times `macro` (a file of the working directory) run by QNwT1 in command-line batch mode.
// Counters: "copy_s", "x_copy" (the mean time over the copy's) and, once "empty.QNM" has
// run, "body_x_copy" (the best time less the empty macro's, over the copy's).
inline void RunBatchMacro(benchmark::State& state, BatchBench& b, const char* macro) {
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

// The best of five copies, the first one warming the page cache.
inline double BestCopySeconds(const std::string& copyCommand) {
    TimeCommand(copyCommand);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, TimeCommand(copyCommand));
    return best;
}

}  // namespace qnw::bench
