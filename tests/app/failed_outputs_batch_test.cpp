// QNwT1 in command-line batch mode when a task's writes fail in its middle (a disk that
// fills) or the process is killed there: the user's older files stay byte for byte, the
// run is a runtime error, and nothing partial or temporary is left for long. Then runs on a
// small disk of their own: outputs that just fit it, and a disk that fills under a write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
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
         "KXE131 Write 3D : cannot write data (No space left on device)"},
        {"in place", "INSERT2D3D fin=" + d + "img.QN2 fout=" + d + "in.QN3 chnl=7 ;\n",
         "KXE112 Write 3D : cannot write data (No space left on device)"},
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
        // The failed write's own text and the system's reason are the third error line.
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

// ---- on a disk of its own size -------------------------------------------------------------

// What RunOnSmallDisk gives when it could not make the disk, or the program never
// stopped where it was to be filled.
constexpr int kNoSmallDisk = 200, kCopyFailed = 201, kNeverPaused = 202;

// Runs the macro with the folder "small" of the work folder on a disk of `bytes` of its
// own: a tmpfs mounted in a private mount namespace for this run alone (unshare -m as root,
// -rm for another user), so that the program meets a real file system's free space and
// its real refusals. The files of "seed" are put on it first, and what the run leaves there
// is copied to "after" at its end. With `fillAt` above 0 the program stops once it has
// written that many bytes into its temporaries, the disk is filled to its last block, and
// the program goes on. The program's exit code, or one of the codes above.
int RunOnSmallDisk(const BatchWork& work, const std::string& macro, long long bytes, long long fillAt = 0) {
    for (const char* folder : {"small", "seed", "after"}) fs::create_directories(work.File(folder));
    WriteAll(work.File("m.QNM"), macro);
    const std::string dir = work.Dir().substr(0, work.Dir().size() - 1);
    const std::string environment =
        fillAt > 0 ? std::string("LD_PRELOAD='") + QNW_FAILING_WRITES +
                         "' QNW_FAULT_OP=pause QNW_FAULT_PATH=.qnwtmp. QNW_FAULT_AFTER=" + std::to_string(fillAt)
                   : std::string();
    std::string script = "W='" + dir + "'\n"
                         "mount -t tmpfs -o size=" + std::to_string(bytes) + " qnw_small \"$W/small\" || exit " +
                         std::to_string(kNoSmallDisk) + "\n"
                         "cp -a \"$W/seed/.\" \"$W/small/\" || exit " + std::to_string(kCopyFailed) + "\n" +
                         ProgramCommand("QNwT1", dir + " obs.QNP m.QNM", work.SettingsDir(), "/dev/null",
                                        work.File("err.txt"), environment) +
                         " &\npid=$!\n";
    if (fillAt > 0) {
        // Stopped (T) at the write, or gone without it: a minute at most.
        script += "tries=0\n"
                  "while :; do\n"
                  "  state=$(cut -d' ' -f3 /proc/$pid/stat 2>/dev/null)\n"
                  "  [ \"$state\" = T ] && break\n"
                  "  if [ -z \"$state\" ] || [ \"$state\" = Z ] || [ $tries -ge 6000 ]; then\n"
                  "    kill -KILL $pid 2>/dev/null; wait $pid; exit " + std::to_string(kNeverPaused) + "\n"
                  "  fi\n"
                  "  tries=$((tries + 1)); sleep 0.01\n"
                  "done\n"
                  "dd if=/dev/zero of=\"$W/small/filler\" bs=4096 2>/dev/null\n"
                  "kill -CONT $pid\n";
    }
    script += "wait $pid\n"
              "code=$?\n"
              "rm -f \"$W/small/filler\"\n"
              "cp -a \"$W/small/.\" \"$W/after/\"\n"
              "exit $code\n";
    WriteAll(work.File("disk.sh"), script);
    const std::string command = std::string(::geteuid() == 0 ? "unshare -m" : "unshare -rm") + " sh '" +
                                work.File("disk.sh") + "' 2>'" + work.File("disk.err") + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SmallDiskTrouble(const BatchWork& work) {
    return "no disk of its own for the run (a tmpfs in a private mount namespace: unshare -m as root, "
           "unshare -rm with user namespaces): " + ReadAll(work.File("disk.err"));
}

long long Blocks(std::uintmax_t bytes) {
    const long long page = ::sysconf(_SC_PAGESIZE);
    return (static_cast<long long>(bytes) + page - 1) / page * page;
}

// The names of a folder, in order.
std::string Names(const std::string& dir) {
    std::set<std::string> sorted;
    for (const auto& e : fs::directory_iterator(dir)) sorted.insert(e.path().filename().string());
    std::string names;
    for (const std::string& name : sorted) names += name + " ";
    return names;
}

// The control bitmap is written first and takes three quarters of the disk: the photometry
// table's claim once counted it again, and a run that fits was refused.
TEST(SmallDiskBatch, TwoOutputsThatFillTheDiskExactlyAreWritten) {
    constexpr int lx = 16, ly = 10, lz = 8;
    BatchWork work(lx, ly, lz);
    WriteCubeFile(work.File("sky.QN3"), lx, ly, lz, Ramp(lx * ly * lz, 100.0f));
    WriteAll(work.File("z.QNZ"), "1 1 16 10\r\n");
    const auto statement = [](const std::string& folder) {
        return "ROUGH_PHOTOM fin=sky.QN3 fzones=z.QNZ fphotom=" + folder + "r.QNX mode_ref=0 fbmp=" + folder +
               "r.BMP bkgd=0 min=-3.1E+38 max=3.1E+38 ;\n";
    };
    // Their sizes, from a run on the ordinary disk.
    ASSERT_EQ(work.RunMacro(statement("")), kBatchExitEndOfFile) << work.ErrorOutput();
    const std::uintmax_t table = fs::file_size(work.File("r.QNX")), bitmap = fs::file_size(work.File("r.BMP"));
    const long long disk = Blocks(table) + Blocks(bitmap);
    ASSERT_GT(static_cast<long long>(2 * bitmap + table), disk);

    const int code = RunOnSmallDisk(work, statement("small/"), disk);
    ASSERT_LT(code, kNoSmallDisk) << SmallDiskTrouble(work);
    EXPECT_EQ(code, kBatchExitEndOfFile) << work.ErrorOutput();
    EXPECT_EQ(ReadAll(work.File("after/r.QNX")), ReadAll(work.File("r.QNX")));
    EXPECT_EQ(fs::file_size(work.File("after/r.BMP")), bitmap);
    EXPECT_EQ(Names(work.File("after")), "r.BMP r.QNX ");
}

// Another writer takes the disk's last blocks while the output is written: the run fails on
// the write, says why, and leaves the disk as it found it.
TEST(SmallDiskBatch, ADiskThatFillsDuringTheWriteFailsTheRunAndNamesTheCause) {
    BatchWork work(kLx, kLy, kLz);
    WriteCubeFile(work.File("in.QN3"), kLx, kLy, kLz, Ramp(kLx * kLy * kLz));
    fs::create_directories(work.File("seed"));
    WriteAll(work.File("seed/out.QN3"), kOlder);
    const int code = RunOnSmallDisk(work, "SMOOTHXY fin=in.QN3 fout=small/out.QN3 square=3 ;\n", 4 << 20, 600000);
    ASSERT_LT(code, kNoSmallDisk) << SmallDiskTrouble(work);
    EXPECT_EQ(code, kBatchExitRuntimeError) << work.ErrorOutput();
    EXPECT_NE(work.ErrorOutput().find("\nKXE131 Write 3D : cannot write data (No space left on device)\n"),
              std::string::npos)
        << work.ErrorOutput();
    EXPECT_TRUE(ReadAll(work.File("after/out.QN3")) == kOlder);
    EXPECT_EQ(Names(work.File("after")), "out.QN3 ");
    const std::string qnl = ReadAll(work.File("obs.QNL"));
    EXPECT_EQ(qnl.find("Correct end"), std::string::npos) << qnl;
}

}  // namespace
}  // namespace qnw::test
