// QNwT1 in command-line batch mode when a task's writes fail in its middle (a disk that
// fills) or the process is killed there: the user's older files stay byte for byte, the
// run is a runtime error, and nothing partial or temporary is left for long.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/file_replacement.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

namespace fs = std::filesystem;

// 64 x 64 x 80 floats: more than the one-megabyte window of a data file, so the writes
// reach the disk in the middle of the body.
constexpr int kLx = 64, kLy = 64, kLz = 80;
constexpr const char* kOlder = "the user's older output";

// The writes into temporary files fail (or stop the process) once 600 000 bytes went.
std::string Faults(bool stop) {
    return std::string("LD_PRELOAD='") + QNW_FAILING_WRITES +
           "' QNW_FAULT_PATH=.qnwtmp. QNW_FAULT_AFTER=600000" + (stop ? " QNW_FAULT_STOP=1" : "");
}

int Temporaries(const BatchWork& work) {
    int count = 0;
    for (const auto& e : fs::directory_iterator(work.Dir())) {
        std::string host;
        long pid = 0;
        count += ParseTemporaryName(e.path().filename().string(), host, pid) ? 1 : 0;
    }
    return count;
}

TEST(FailedOutputsBatch, AWriteFailingInTheMiddleKeepsEveryFileAndEndsOnTheRuntimeError) {
    struct Case {
        const char* name;
        std::string statement;
        const char* writeError;  // the third error line
    };
    BatchWork work(kLx, kLy, kLz);
    const std::string d = work.Dir();
    WriteCubeFile(work.File("in.QN3"), kLx, kLy, kLz, Ramp(kLx * kLy * kLz));
    WriteImageFile(work.File("img.QN2"), kLx, kLy, Ramp(kLx * kLy, -5000.0f));
    WriteAll(work.File("out.QN3"), kOlder);
    const Case cases[] = {
        {"new output", "SMOOTHXY fin=" + d + "in.QN3 fout=" + d + "out.QN3 square=3 ;\n",
         "KXE131 Write 3D : cannot write data"},
        {"in place", "INSERT2D3D fin=" + d + "img.QN2 fout=" + d + "in.QN3 chnl=7 ;\n",
         "KXE112 Write 3D : cannot write data"},
    };
    const std::string input = ReadAll(work.File("in.QN3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(work.RunMacro(c.statement, Faults(false)), kBatchExitRuntimeError)
            << work.ErrorOutput();
        // (Compared as a whole: a difference of megabytes is not worth printing.)
        EXPECT_TRUE(ReadAll(work.File("in.QN3")) == input);
        EXPECT_TRUE(ReadAll(work.File("out.QN3")) == kOlder);
        EXPECT_EQ(Temporaries(work), 0);
        // The failed write's own text is the third error line.
        EXPECT_NE(work.ErrorOutput().find(std::string("\n") + c.writeError + "\n"), std::string::npos)
            << work.ErrorOutput();
        const std::string qnl = ReadAll(work.File("obs.QNL"));
        EXPECT_EQ(qnl.find("Correct end"), std::string::npos) << qnl;
        EXPECT_EQ(qnl.find(" Ended"), std::string::npos) << qnl;
    }
}

TEST(FailedOutputsBatch, AKilledProcessLeavesTheOlderOutputAndTheNextRunRemovesItsTemporary) {
    BatchWork work(kLx, kLy, kLz);
    const std::string d = work.Dir();
    WriteCubeFile(work.File("in.QN3"), kLx, kLy, kLz, Ramp(kLx * kLy * kLz));
    WriteAll(work.File("out.QN3"), kOlder);
    const pid_t pid = work.StartMacro(
        "SMOOTHXY fin=" + d + "in.QN3 fout=" + d + "out.QN3 square=3 ;\n", Faults(true));
    ASSERT_GT(pid, 0);
    // Stopped in the middle of its writes, then killed there.
    bool stopped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WUNTRACED | WNOHANG);
        if (r == pid) {
            stopped = WIFSTOPPED(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(stopped) << work.ErrorOutput();
    EXPECT_TRUE(ReadAll(work.File("out.QN3")) == kOlder);
    EXPECT_EQ(Temporaries(work), 1);

    // The next run in that directory removes what the killed one left.
    EXPECT_EQ(work.RunMacro("\n"), kBatchExitEndOfFile) << work.ErrorOutput();
    EXPECT_EQ(Temporaries(work), 0);
    EXPECT_TRUE(ReadAll(work.File("out.QN3")) == kOlder);
}

}  // namespace
}  // namespace qnw::test
