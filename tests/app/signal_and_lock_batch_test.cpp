// QNwT1 and QNwT0 at the edges of a run: two processes changing one file in place, a
// signal in the middle of a commit or of a task, a flush that fails, what killed runs
// left behind, a file the run replaces whatever its mode.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/file_replacement.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/global_batch.h"
#include "nucleus/task_runner.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

namespace fs = std::filesystem;

// Starts a shell command in the background, as `exec`, so that its pid is the program's.
pid_t Start(const std::string& command) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", ("exec env " + command).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// How the process ended, read from its raw wait status: "exit N", or "signal NAME" when a
// signal ended it. An exit with code 143 is not an end by SIGTERM, whatever a shell shows.
std::string Ending(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + sigabbrev_np(WTERMSIG(status));
    return "status " + std::to_string(status);
}

std::string Exit(int code) { return "exit " + std::to_string(code); }
std::string KilledBy(int signal) { return std::string("signal ") + sigabbrev_np(signal); }

std::string Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Ending(status);
}

// Waits (a minute at most) until the file holds the text.
bool WaitForText(const std::string& path, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadAll(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The names of the folder (and its subfolders) that a run keeps for itself: session files
// and temporaries.
std::string Leftovers(const std::string& dir) {
    std::string names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string base = e.path().filename().string();
        std::string host;
        long pid = 0;
        if (base.rfind("__", 0) == 0 || ParseTemporaryName(base, host, pid)) names += base + " ";
    }
    return names;
}

float ValueAt(const std::string& bytes, std::size_t index) {
    float v = 0;
    std::memcpy(&v, bytes.data() + index * 4, 4);
    return v;
}

// A process id that no process has now.
long DeadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return static_cast<long>(pid);
}

TEST(SignalAndLockBatch, TwoProcessesChangingOneCubeInPlaceBothLeaveTheirChannel) {
    constexpr int kLx = 128, kLy = 128, kLz = 32;
    BatchWork work(kLx, kLy, kLz);
    WriteImageFile(work.File("i.QN2"), kLx, kLy, Ramp(kLx * kLy, 1.0f));
    WriteAll(work.File("a.QNM"), "INSERT2D3D fin=i.QN2 fout=ins.QN3 chnl=2 ;\n");
    WriteAll(work.File("b.QNM"), "INSERT2D3D fin=i.QN2 fout=ins.QN3 chnl=30 ;\n");
    TempDir settingsA, settingsB;
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        WriteCubeFile(work.File("ins.QN3"), kLx, kLy, kLz, std::vector<float>(kLx * kLy * kLz, 0.0f));
        const pid_t a = Start(ProgramCommand("QNwT1", work.Dir() + " obs.QNP a.QNM", settingsA.path().string(),
                                             "/dev/null", work.File("a.err"), ""));
        const pid_t b = Start(ProgramCommand("QNwT1", work.Dir() + " obs.QNP b.QNM", settingsB.path().string(),
                                             "/dev/null", work.File("b.err"), ""));
        EXPECT_EQ(Wait(a), Exit(kBatchExitEndOfFile)) << ReadAll(work.File("a.err"));
        EXPECT_EQ(Wait(b), Exit(kBatchExitEndOfFile)) << ReadAll(work.File("b.err"));
        const std::string cube = ReadAll(work.File("ins.QN3"));
        ASSERT_GE(cube.size(), static_cast<std::size_t>(kLx * kLy * kLz * 4));
        int missing2 = 0, missing30 = 0;
        for (int p = 0; p < kLx * kLy; ++p) {
            missing2 += ValueAt(cube, static_cast<std::size_t>(p * kLz + 1)) != 1.0f + p;
            missing30 += ValueAt(cube, static_cast<std::size_t>(p * kLz + 29)) != 1.0f + p;
        }
        EXPECT_EQ(missing2, 0);
        EXPECT_EQ(missing30, 0);
    }
}

// SUB_ENTITY writes three files that replace older ones: the image, its parameter file
// and the spare of that. A SIGTERM comes before each of the three renames in turn.
TEST(SignalAndLockBatch, ASignalDuringTheCommitLeavesAllOutputsNewOrAllOld) {
    const char* kOutputs[] = {"out/sub.QN2", "out/sub.QNP", "out/sub.QNQ"};
    for (int rename = 1; rename <= 3; ++rename) {
        SCOPED_TRACE(rename);
        BatchWork work(4, 4, 2);
        fs::create_directory(work.File("out"));
        WriteImageFile(work.File("i.QN2"), 4, 4, Ramp(16));
        std::vector<std::string> older;
        for (const char* name : kOutputs) {
            WriteAll(work.File(name), std::string("older ") + name);
            older.push_back(ReadAll(work.File(name)));
        }
        const pid_t pid = work.StartMacro(
            "SUB_ENTITY fin=i.QN2 fout=out/sub.QN2 fadp=out/sub.QNP nbdim=2 x1=1 x2=2 stepx=1 "
            "modex=0 y1=1 y2=2 stepy=1 modey=0 ;\n",
            std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' QNW_SIGNAL_RENAME_PATH=out/sub. QNW_SIGNAL_AT_RENAME=" +
                std::to_string(rename));
        // The program cleans up, then ends by the signal itself, as its parent sees it.
        EXPECT_EQ(Wait(pid), KilledBy(SIGTERM)) << work.ErrorOutput();
        int renewed = 0;
        for (std::size_t i = 0; i < std::size(kOutputs); ++i) renewed += ReadAll(work.File(kOutputs[i])) != older[i];
        EXPECT_TRUE(renewed == 0 || renewed == 3) << renewed << " of 3 outputs renewed";
        EXPECT_EQ(Leftovers(work.Dir()), "");
        EXPECT_NE(ReadAll(work.File("obs.QNL")).find("Session terminated"), std::string::npos)
            << ReadAll(work.File("obs.QNL"));
    }
}

// A SIGTERM at every step of the commit on the outputs' disk (its records, renames, commit
// mark, the removal of the backups): before the commit point the run is undone (every
// output old), after it every output is new and the history says that the outputs were
// written, in a line of its own before the run's aborting exit.
TEST(SignalAndLockBatch, ASignalAtEachStepOfTheCommitUndoesItOrSaysTheOutputsWereWritten) {
    const char* kOutputs[] = {"out/sub.QN2", "out/sub.QNP", "out/sub.QNQ"};
    BatchWork work(4, 4, 2);
    WriteImageFile(work.File("i.QN2"), 4, 4, Ramp(16));
    int undone = 0, written = 0;
    for (int step = 1;; ++step) {
        SCOPED_TRACE("a signal at step " + std::to_string(step));
        ASSERT_LT(step, 60);
        fs::remove_all(work.File("out"));
        fs::remove(work.File("obs.QNL"));
        fs::create_directory(work.File("out"));
        for (const char* name : kOutputs) WriteAll(work.File(name), std::string("older ") + name);
        const pid_t pid = work.StartMacro(
            "SUB_ENTITY fin=i.QN2 fout=out/sub.QN2 fadp=out/sub.QNP nbdim=2 x1=1 x2=2 stepx=1 "
            "modex=0 y1=1 y2=2 stepy=1 modey=0 ;\n",
            std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' QNW_STEP_PATH=out/ QNW_SIGNAL_AT_STEP=" +
                std::to_string(step));
        const std::string end = Wait(pid);
        if (end != KilledBy(SIGTERM)) {
            EXPECT_EQ(end, Exit(kBatchExitEndOfFile)) << work.ErrorOutput();
            break;
        }
        int renewed = 0;
        for (const char* name : kOutputs) renewed += ReadAll(work.File(name)) != std::string("older ") + name;
        EXPECT_TRUE(renewed == 0 || renewed == 3) << renewed << " of 3 outputs renewed";
        const std::string qnl = ReadAll(work.File("obs.QNL"));
        const std::size_t line = qnl.find(std::string(" Info: ") + kOutputsWrittenText + "\n");
        const std::size_t exit = qnl.find(" Aborting exit...");
        if (exit == std::string::npos) {
            // The run ended by itself before the signal was handled: its end says so.
            EXPECT_EQ(renewed, 3) << qnl;
            EXPECT_NE(qnl.find(" Ended"), std::string::npos) << qnl;
        } else {
            EXPECT_EQ(line != std::string::npos, renewed == 3) << qnl;
            if (line != std::string::npos) {
                EXPECT_LT(line, exit) << qnl;
            }
        }
        undone += renewed == 0;
        written += line != std::string::npos;
        EXPECT_EQ(Leftovers(work.Dir()), "");
    }
    EXPECT_GT(undone, 0);
    EXPECT_GT(written, 0);
}

// A task still going when the signal comes books its aborting exit; its session files go,
// and the program ends by the very signal it was sent.
TEST(SignalAndLockBatch, ASignalInTheMiddleOfATaskBooksItsEndAndLeavesNoSessionFile) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        BatchWork work(4, 4, 2);
        // The real clock: DUMMY takes twenty seconds.
        const pid_t pid = work.StartMacro("DUMMY ;\n", "QNW_FAST_CLOCK=0");
        const std::string history = work.File("obs.QNL");
        ASSERT_TRUE(WaitForText(history, "DUMMY")) << ReadAll(history);
        ASSERT_TRUE(WaitForText(history, "Started")) << ReadAll(history);
        ::kill(pid, signal);
        EXPECT_EQ(Wait(pid), KilledBy(signal)) << work.ErrorOutput();
        const std::string qnl = ReadAll(history);
        EXPECT_NE(qnl.find(" Aborting exit..."), std::string::npos) << qnl;
        EXPECT_EQ(qnl.find(" Ended"), std::string::npos) << qnl;
        EXPECT_EQ(Leftovers(work.Dir()), "");
    }
}

// The same for a task in the middle of writing its output: the process stops itself
// there, and the signal comes as it goes on. The temporary goes with the session files.
TEST(SignalAndLockBatch, ASignalInTheMiddleOfAnOutputRemovesItsTemporary) {
    constexpr int kLx = 64, kLy = 64, kLz = 80;
    BatchWork work(kLx, kLy, kLz);
    WriteCubeFile(work.File("in.QN3"), kLx, kLy, kLz, Ramp(kLx * kLy * kLz));
    WriteAll(work.File("out.QN3"), "the older output");
    const pid_t pid = work.StartMacro("SMOOTHXY fin=in.QN3 fout=out.QN3 square=3 ;\n",
                                      std::string("LD_PRELOAD='") + QNW_FAILING_WRITES +
                                          "' QNW_FAULT_PATH=.qnwtmp. QNW_FAULT_AFTER=600000 QNW_FAULT_STOP=1");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << work.ErrorOutput();
    EXPECT_NE(Leftovers(work.Dir()).find(".qnwtmp."), std::string::npos);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    EXPECT_EQ(Wait(pid), KilledBy(SIGTERM)) << work.ErrorOutput();
    EXPECT_EQ(ReadAll(work.File("out.QN3")), "the older output");
    EXPECT_EQ(Leftovers(work.Dir()), "");
    EXPECT_NE(ReadAll(work.File("obs.QNL")).find("Session terminated"), std::string::npos);
}

TEST(SignalAndLockBatch, AtItsStartARunRemovesWhatDeadProcessesOfThisHostLeft) {
    BatchWork work(4, 4, 2);
    const std::string host = HostTag();
    const std::string dead = std::to_string(DeadPid());
    const std::string gone = OwnerTag(DeadPid()), alive = OwnerTag(::getpid());
    const std::string identity = gone.substr(gone.rfind('.'));
    const std::vector<std::string> swept = {
        "__log_batch." + gone + ".tmp",
        "__book15_batch." + gone + ".tmp",
        "__info03_batch." + gone + ".tmp",
        ".cube.qnwtmp." + gone + ".4.QN3",
    };
    const std::vector<std::string> kept = {
        "__log_batch." + alive + ".tmp",                           // a live run's
        ".cube.qnwtmp." + alive + ".4.QN3",
        "__log_batch.otherhost." + dead + identity + ".tmp",       // another host's
        "__log_batch." + host + "." + dead + ".tmp",               // an earlier version's: whose?
        ".cube.qnwtmp.otherhost." + dead + identity + ".4.QN3",
        ".cube.qnwtmp." + host + "." + dead + ".4.QN3",          // an earlier version's: whose?
        "__log.tmp",                                               // a workbench's
        "__notes_batch." + host + "." + dead + ".tmp",             // no session file
        "__log_batch." + gone + "t12345678.tmp",                   // another time namespace's
        ".cube.qnwtmp." + gone + "t12345678.4.QN3",
    };
    for (const auto& name : swept) WriteAll(work.File(name), "left");
    for (const auto& name : kept) WriteAll(work.File(name), "kept");
    EXPECT_EQ(work.RunMacro("\n"), kBatchExitEndOfFile) << work.ErrorOutput();
    for (const auto& name : swept) EXPECT_FALSE(fs::exists(work.File(name))) << name;
    for (const auto& name : kept) EXPECT_EQ(ReadAll(work.File(name)), "kept") << name;
}

// An output that replaces an older file reaches the disk before its rename: when that
// flush fails, the run fails and the older file stays.
TEST(SignalAndLockBatch, AFlushThatFailsFailsTheRunAndKeepsTheOlderFile) {
    BatchWork work(4, 4, 2);
    WriteImageFile(work.File("i.QN2"), 4, 4, Ramp(16));
    WriteAll(work.File("o.QN2"), "the older output");
    EXPECT_EQ(work.RunMacro("ARITHM2 fin1=i.QN2 fin2=i.QN2 fout=o.QN2 oper=0 a=1 b=1 ;\n",
                            std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' QNW_FSYNC_FAIL_PATH=.qnwtmp."),
              kBatchExitRuntimeError);
    EXPECT_EQ(ReadAll(work.File("o.QN2")), "the older output");
    EXPECT_NE(work.ErrorOutput().find("\nInput/output error\n"), std::string::npos) << work.ErrorOutput();
    EXPECT_EQ(Leftovers(work.Dir()), "");
    // A new name needs no flush.
    EXPECT_EQ(work.RunMacro("ARITHM2 fin1=i.QN2 fin2=i.QN2 fout=n.QN2 oper=0 a=1 b=1 ;\n",
                            std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' QNW_FSYNC_FAIL_PATH=.qnwtmp."),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
}

// A file changed in place is replaced whatever its mode (made writable); a working copy
// that cannot be made says why.
TEST(SignalAndLockBatch, AReadOnlyFileIsChangedInPlaceAndAFailedCopyNamesItsCause) {
    BatchWork work(4, 4, 3);
    WriteImageFile(work.File("i.QN2"), 4, 4, Ramp(16, 1.0f));
    WriteCubeFile(work.File("c.QN3"), 4, 4, 3, std::vector<float>(48, 0.0f));
    WriteCubeFile(work.File("r.QN3"), 4, 4, 3, Ramp(48));
    WriteCubeFile(work.File("s.QN3"), 4, 4, 3, Ramp(48), false, "the reference's comment");
    ASSERT_EQ(::chmod(work.File("c.QN3").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(work.File("r.QN3").c_str(), 0444), 0);
    EXPECT_EQ(work.RunMacro("INSERT2D3D fin=i.QN2 fout=c.QN3 chnl=2 ;\n"
                            "COPYPAR fin=s.QN3 fout=r.QN3 oper=2 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_EQ(ValueAt(ReadAll(work.File("c.QN3")), 3 * 3 + 1), 4.0f);
    struct stat st {};
    ASSERT_EQ(::stat(work.File("c.QN3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0600, 0600u);
    EXPECT_NE(ReadAll(work.File("r.QN3")).find("the reference's comment"), std::string::npos);

    const std::string before = ReadAll(work.File("c.QN3"));
    EXPECT_EQ(work.RunMacro("INSERT2D3D fin=i.QN2 fout=c.QN3 chnl=3 ;\n",
                            std::string("LD_PRELOAD='") + QNW_FAILING_WRITES +
                                "' QNW_FAULT_OP=create QNW_FAULT_PATH=.qnwtmp."),
              kBatchExitRuntimeError);
    EXPECT_NE(work.ErrorOutput().find("\nPermission denied\n"), std::string::npos) << work.ErrorOutput();
    EXPECT_TRUE(ReadAll(work.File("c.QN3")) == before);
}

// QNwT0 given a SIGTERM while its second line runs: that line's QNwT1 gets it too and is
// waited for, the line is booked as aborted and the third as not run.
TEST(SignalAndLockBatch, QnwT0TerminatedMidListEndsItsRunningLineAndRunsNoOther) {
    BatchWork work(4, 4, 2);
    TempDir settings;
    // The first line's macro ends at once, the second's takes twenty seconds.
    WriteAll(work.File("first.QNM"), "\n");
    WriteAll(work.File("second.QNM"), "DUMMY ;\n");
    WriteAll(work.File("third.QNM"), "DUMMY ;\n");
    const std::string d = work.Dir();
    WriteAll(work.File("run.QNB"), d + " obs.QNP first.QNM\n" + d + " obs.QNP second.QNM\n" + d +
                                       " obs.QNP third.QNM\n");
    const std::string out = work.File("qnwt0.out");
    const pid_t pid = Start(ProgramCommand("QNwT0", work.File("run.QNB"), settings.path().string(), out,
                                           work.File("qnwt0.err"), "QNW_FAST_CLOCK=0"));
    ASSERT_TRUE(WaitForText(out, "second.QNM: running")) << ReadAll(out);
    ASSERT_TRUE(WaitForText(work.File("obs.QNL"), "Started")) << ReadAll(work.File("obs.QNL"));
    ::kill(pid, SIGTERM);
    // QNwT0 waits for its QNwT1, then exits with 128 + the signal's number, as a shell
    // reports a program a signal ended: its list's report is its last word.
    EXPECT_EQ(Wait(pid), Exit(128 + SIGTERM)) << ReadAll(out);
    const std::string report = ReadAll(out);
    EXPECT_NE(report.find("first.QNM: done"), std::string::npos) << report;
    EXPECT_NE(report.find("second.QNM: aborted by SIGTERM (QNwT1 was killed by SIGTERM)"), std::string::npos)
        << report;
    EXPECT_NE(report.find("third.QNM: not run"), std::string::npos) << report;
    EXPECT_EQ(report.find("third.QNM: running"), std::string::npos) << report;
    // The second line's QNwT1 ended before QNwT0 did, and cleaned up after itself.
    EXPECT_EQ(Leftovers(d), "");
    EXPECT_NE(ReadAll(work.File("obs.QNL")).find(" Aborting exit..."), std::string::npos);
}

// The children of a process now: the pids whose parent it is.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadAll(e.path().string() + "/stat");
        // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// True once the process is gone (or a zombie no one reaps), within ten seconds.
bool EndsSoon(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// QNwT0 killed by a signal it cannot handle: its running QNwT1 ends all the same, as it
// does on SIGTERM, and writes nothing after.
TEST(SignalAndLockBatch, QnwT0KilledOutrightTakesItsRunningLineWithIt) {
    BatchWork work(4, 4, 2);
    TempDir settings;
    WriteAll(work.File("long.QNM"), "DUMMY ;\nFILL_DUMMY fout=late.QN2 nbdim=2 value=1 ;\n");
    WriteAll(work.File("run.QNB"), work.Dir() + " obs.QNP long.QNM\n");
    const std::string out = work.File("qnwt0.out");
    const pid_t pid = Start(ProgramCommand("QNwT0", work.File("run.QNB"), settings.path().string(), out,
                                           work.File("qnwt0.err"), "QNW_FAST_CLOCK=0"));
    ASSERT_TRUE(WaitForText(work.File("obs.QNL"), "Started")) << ReadAll(work.File("obs.QNL"));
    const std::vector<pid_t> children = ChildrenOf(pid);
    ASSERT_EQ(children.size(), 1u);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(Wait(pid), KilledBy(SIGKILL));
    const bool ended = EndsSoon(children[0]);
    EXPECT_TRUE(ended) << "QNwT1 outlived QNwT0";
    if (!ended) ::kill(children[0], SIGKILL);
    EXPECT_FALSE(fs::exists(work.File("late.QN2")));
    EXPECT_NE(ReadAll(work.File("obs.QNL")).find(" Aborting exit..."), std::string::npos);
    EXPECT_EQ(Leftovers(work.Dir()), "");
}

}  // namespace
}  // namespace qnw::test
