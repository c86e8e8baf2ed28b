// Aborts that fall anywhere in a run reading a cube in file order, through each of the
// sequential paths (views into the library's blocks, rows of spectra, single spectra):
// the run's thread owns its file table and takes no lock per call, so the abort only
// asks for the files to close. Whatever the moment, the run ends, nothing stays open,
// and no output takes its name unless the run had ended correctly. Built under ThreadSanitizer, this is the race check.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "common/file_replacement.h"
#include "common/file_table.h"
#include "nucleus/row_band.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_rows.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_threads.h"
#include "nucleus/task_view.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/data_files.h"

namespace qnw {
namespace {

constexpr int kLx = 24, kLy = 24, kLz = 16, kPasses = 6;

// Reads the cube kPasses times, each pass another way, writing the first pass out.
int ReadingBody(TaskRun& run, const std::string& in, const std::string& out) {
    TaskBodyRuntime body(run);
    int kind = 0;
    if (body.OpenInput(0, in, kind, kOpenHintName)) return 1;
    if (body.CreateOutput(1, kDataKindCube, out)) return 1;
    std::vector<float> scratch(kLz), row(static_cast<std::size_t>(kLx * kLz));
    for (int pass = 0; pass < kPasses; ++pass) {
        // Back to the start: a positioned read of the first spectrum, then the rest in order.
        if (body.ReadSpectrum(0, 0, 0, scratch, in, "Error reading")) return 1;
        if (pass % 3 == 0) {
            for (int i = 1; i < kLx * kLy; ++i) {
                std::span<const float> view;
                if (body.ViewNextSpectrum(0, scratch, view, in, "Error reading")) return 1;
                if (pass == 0 && body.WriteNextSpectrum(1, view, out, "Error writing")) return 1;
            }
        } else if (pass % 3 == 1) {
            if (body.ReadNextSpectra(0, std::span<float>(row).first((kLx - 1) * kLz), in, "Error reading"))
                return 1;
            for (int y = 1; y < kLy; ++y)
                if (body.ReadNextSpectra(0, row, in, "Error reading")) return 1;
        } else {
            for (int i = 1; i < kLx * kLy; ++i)
                if (body.ReadNextSpectrum(0, scratch, in, "Error reading")) return 1;
        }
    }
    return body.Finish();
}

TEST(TaskAbortStress, AbortAtAnyPointOfSequentialReadsEndsTheRunCleanly) {
    test::NucleusEnv env;
    ModifyCurrentParameters([](ParameterSet& s) {
        s.lx = kLx;
        s.ly = kLy;
        s.lz = kLz;
    });
    NullTaskView view;
    SetTaskView(&view);
    ResetTaskThreads();
    ResetTaskRunner();
    ResetAllTaskRows();
    const std::string in = env.dir_.file("in.QN3"), out = env.dir_.file("out.QN3");
    test::WriteCubeFile(in, kLx, kLy, kLz, test::Ramp(static_cast<std::size_t>(kLx * kLy * kLz)));
    RegisterTaskBody("DUMMY", [&](TaskRun& run) { return ReadingBody(run, in, out); });

    // Runs to their end first: the aborts then fall anywhere from a run's start to a little
    // past the shortest run's end, however fast this build runs (a sanitizer's is several
    // times slower).
    auto whole = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        StartTaskThread(0, "DUMMY ;", kPriorityLower);
        WaitForTaskThreads();
        whole = std::min(whole, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start));
        ASSERT_TRUE(std::filesystem::exists(out));
        std::filesystem::remove(out);
    }
    std::mt19937 random(2026);
    std::uniform_int_distribution<long> delay(0, whole.count() + whole.count() / 5);  // microseconds
    int aborted = 0;
    for (int i = 0; i < 40; ++i) {
        RunControlPtr control = StartTaskThread(0, "DUMMY ;", kPriorityLower);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        if (AbortCurrentRun(0)) ++aborted;
        WaitForTaskThreads();
        while (RuntimeErrorSlot() >= 0) ContinueAfterError();
        TaskRun& run = control->Run();
        for (int n = 0; n < kFileTableEntries; ++n) EXPECT_FALSE(KxeIsOpen(run.FileTable, n)) << i;
        // An abort after the correct end finds the output in place, whole; an earlier one
        // leaves none.
        if (std::filesystem::exists(out)) {
            EXPECT_EQ(std::filesystem::file_size(out), std::filesystem::file_size(in)) << i;
            std::filesystem::remove(out);
        }
    }
    EXPECT_GT(aborted, 0);
    for (const auto& e : std::filesystem::directory_iterator(env.dir_.path())) {
        std::string host;
        long pid = 0;
        EXPECT_FALSE(ParseTemporaryName(e.path().filename().string(), host, pid)) << e.path();
    }
    ResetTaskThreads();
    ResetTaskRunner();
    SetTaskView(nullptr);
}

}  // namespace
}  // namespace qnw
