// The undo of a failed commit and the sweep of what a killed run left, when two things go
// wrong at once or two processes meet: no run, killed, failed or crowded, takes a file that
// is not its own, and no output's name is ever left empty where the file system can help it.
// The faults come from the preload library (commit_faults.cpp): a rename that fails, a
// process stopped or killed just before a rename, link() refused, no exchange of names.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_replacement.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

namespace fs = std::filesystem;

// SUB_ENTITY writes three names in out/: the image, its parameter file and the spare of
// that, committed in that order.
const char* const kOutputs[] = {"out/sub.QN2", "out/sub.QNP", "out/sub.QNQ"};
const char* const kSubEntity =
    "SUB_ENTITY fin=i.QN2 fout=out/sub.QN2 fadp=out/sub.QNP nbdim=2 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=2 "
    "stepy=1 modey=0 ;\n";

std::string Preload(const std::string& settings) {
    return std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' " + settings;
}

void Files(const BatchWork& work) {
    fs::create_directory(work.File("out"));
    WriteImageFile(work.File("i.QN2"), 4, 4, Ramp(16));
}

bool Killed(int code) { return code == -1 || code == 128 + SIGKILL; }

// Waits until the started program stops itself (SIGSTOP from the preload library).
bool WaitStopped(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
}

int WaitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs another macro in the same folder while the first run is stopped.
int RunBeside(const BatchWork& work, const std::string& macro, const std::string& prefix = "") {
    WriteAll(work.File("beside.QNM"), macro);
    return RunProgram("QNwT1", work.Dir() + " obs.QNP beside.QNM", work.SettingsDir(), "/dev/null",
                      work.File("beside.txt"), prefix);
}

// Run A stalls in its commit after its first output took its name, then fails; meanwhile
// run B writes that output and ends correctly. B's result stands, whether the name was new
// for A or held an older file, and A's error lines say that another process replaced it.
TEST(UndoAndSweepBatch, AnotherProcessesResultStandsWhenAFailedCommitIsUndone) {
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "over an older file" : "a new name");
        BatchWork work(4, 4, 2);
        Files(work);
        if (older)
            for (const char* name : kOutputs) WriteAll(work.File(name), std::string("older ") + name);
        const pid_t a = work.StartMacro(kSubEntity, Preload("QNW_OWN_RENAME_PATH=out/ QNW_STOP_AT_RENAME=2 "
                                                            "QNW_RENAME_FAIL_FROM=2"));
        ASSERT_TRUE(WaitStopped(a)) << work.ErrorOutput();
        ASSERT_EQ(RunBeside(work, "ARITHM fin=i.QN2 fout=out/sub.QN2 oper=0 a=2 b=0 ;\n"), kBatchExitEndOfFile)
            << ReadAll(work.File("beside.txt"));
        const std::string b = ReadAll(work.File("out/sub.QN2"));
        ::kill(a, SIGCONT);
        EXPECT_EQ(WaitExit(a), kBatchExitRuntimeError);
        EXPECT_EQ(ReadAll(work.File("out/sub.QN2")), b);
        EXPECT_NE(work.ErrorOutput().find("\nRead-only file system; another process replaced sub.QN2\n"),
                  std::string::npos)
            << work.ErrorOutput();
        if (older) {
            EXPECT_EQ(ReadAll(work.File("out/sub.QNP")), "older out/sub.QNP");
        }
        EXPECT_EQ(OwnFileNamesIn(work), "");
    }
}

// A session in another pid namespace, or another time namespace (where /proc shows every
// start time shifted), of this host runs beside a live commit: it leaves the live run's
// temporaries, backups and records alone, and the live run ends correctly.
TEST(UndoAndSweepBatch, ASessionInAnotherNamespaceLeavesALiveCommitAlone) {
    struct Namespace {
        const char* what;
        const char* prefix;
    };
    for (const Namespace& ns : {Namespace{"pid", "unshare -p -f --mount-proc"},
                                Namespace{"time", "unshare --time --boottime 100000"}}) {
        SCOPED_TRACE(ns.what);
        if (std::system((std::string(ns.prefix) + " true >/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "no %s namespace for this user: skipped\n", ns.what);
            continue;
        }
        BatchWork work(4, 4, 2);
        Files(work);
        for (const char* name : kOutputs) WriteAll(work.File(name), std::string("older ") + name);
        const pid_t a = work.StartMacro(kSubEntity, Preload("QNW_OWN_RENAME_PATH=out/ QNW_STOP_AT_RENAME=2"));
        ASSERT_TRUE(WaitStopped(a)) << work.ErrorOutput();
        const std::string before = OwnFileNamesIn(work);
        ASSERT_NE(before, "");
        ASSERT_EQ(RunBeside(work, "ARITHM fin=i.QN2 fout=out/other.QN2 oper=0 a=2 b=0 ;\n", ns.prefix),
                  kBatchExitEndOfFile)
            << ReadAll(work.File("beside.txt"));
        EXPECT_EQ(OwnFileNamesIn(work), before);
        ::kill(a, SIGCONT);
        EXPECT_EQ(WaitExit(a), kBatchExitEndOfFile) << work.ErrorOutput();
        for (const char* name : kOutputs) EXPECT_NE(ReadAll(work.File(name)), std::string("older ") + name) << name;
        EXPECT_EQ(OwnFileNamesIn(work), "");
    }
}

// A run killed before each rename of its commit, where link() is refused: through the
// exchange of names no output's name is ever empty; where names cannot be exchanged either,
// the next sweep of the folder puts every older file back. The run's outputs are all old
// or all new, and nothing of ours stays once a later run wrote in the folder.
TEST(UndoAndSweepBatch, ARunKilledAtEachStepOfItsCommitLeavesEveryNameWhole) {
    struct Path {
        const char* what;
        std::string faults;
        bool neverEmpty;
    };
    const Path paths[] = {
        {"exchange", "QNW_LINK_REFUSED=1", true},
        {"rename", "QNW_LINK_REFUSED=1 QNW_EXCHANGE_REFUSED=1", false},
        {"link", "", true},
    };
    for (const Path& path : paths) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(path.what) + " path, killed before step " + std::to_string(step));
            ASSERT_LT(step, 40);
            BatchWork work(4, 4, 2);
            Files(work);
            for (const char* name : kOutputs) WriteAll(work.File(name), std::string("older ") + name);
            // A symbolic link as an output: its backup is swept as a file's is.
            WriteAll(work.File("out/real.QN2"), "older out/real.QN2");
            fs::create_symlink("real.QN2", work.File("out/link.QN2"));
            const std::string macro =
                std::string(kSubEntity) + "ARITHM fin=i.QN2 fout=out/link.QN2 oper=0 a=2 b=0 ;\n";
            const int code = work.RunMacro(macro, Preload("QNW_OWN_RENAME_PATH=out/ QNW_KILL_AT_RENAME=" +
                                                          std::to_string(step) + " " + path.faults));
            if (!Killed(code)) {
                EXPECT_EQ(code, kBatchExitEndOfFile) << work.ErrorOutput();
                EXPECT_GT(step, 4);  // a kill before each output's rename at least
                break;
            }
            if (path.neverEmpty) {
                for (const char* name : {"out/sub.QN2", "out/sub.QNP", "out/sub.QNQ", "out/link.QN2"})
                    EXPECT_TRUE(fs::is_symlink(work.File(name)) || fs::exists(work.File(name))) << name;
            }
            // A run writing in the folder sweeps it.
            EXPECT_EQ(RunBeside(work, "ARITHM fin=i.QN2 fout=out/other.QN2 oper=0 a=2 b=0 ;\n"), kBatchExitEndOfFile)
                << ReadAll(work.File("beside.txt"));
            // Each output is whole, and the run's three are all old or all new.
            int older = 0;
            for (const char* name : kOutputs) {
                EXPECT_NE(ReadAll(work.File(name)), "") << name;
                older += ReadAll(work.File(name)) == std::string("older ") + name;
            }
            EXPECT_TRUE(older == 0 || older == 3) << older << " of 3 outputs old";
            EXPECT_TRUE(fs::is_symlink(work.File("out/link.QN2")) || fs::is_regular_file(work.File("out/link.QN2")));
            EXPECT_EQ(OwnFileNamesIn(work), "");
        }
    }
}

// The same as an ordinary user over root's older files, where protected hard links refuse
// the link itself: the exchange keeps every name.
TEST(UndoAndSweepBatch, AnOrdinaryUserKilledInTheCommitOverRootsFilesLeavesNoNameEmpty) {
    if (::geteuid() != 0 || std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs root to run as another user";
    if (ReadAll("/proc/sys/fs/protected_hardlinks").rfind('1', 0) != 0) GTEST_SKIP() << "hard links not protected";
    for (int step = 1;; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        ASSERT_LT(step, 20);
        BatchWork work(4, 4, 2);
        Files(work);
        for (const char* name : kOutputs) WriteAll(work.File(name), std::string("older ") + name);
        for (const std::string& dir : {work.Dir(), work.File("out"), work.SettingsDir()}) ::chmod(dir.c_str(), 0777);
        for (fs::path p = fs::path(work.Dir()).parent_path(); p != p.parent_path(); p = p.parent_path())
            fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
        const int code = work.RunMacro(kSubEntity, Preload("QNW_OWN_RENAME_PATH=out/ QNW_KILL_AT_RENAME=" +
                                                           std::to_string(step) +
                                                           " setpriv --reuid=65534 --regid=65534 --clear-groups"));
        if (!Killed(code)) {
            EXPECT_EQ(code, kBatchExitEndOfFile) << work.ErrorOutput();
            EXPECT_GT(step, 3);
            break;
        }
        for (const char* name : kOutputs) EXPECT_TRUE(fs::exists(work.File(name))) << name;
    }
}

// OLDPHASE's data file and companion are one output: killed between their renames, the
// pair is whole old after the next sweep. An extensionless output's companion temporary is
// a leftover like any other.
TEST(UndoAndSweepBatch, AnOldFormatPairKilledBetweenItsFilesIsWholeOld) {
    BatchWork work(48, 40, 2);
    WriteImageFile(work.File("ph.QN2"), 48, 40, Ramp(48 * 40));
    for (const char* older : {"o.NQ2", "o.%%%"}) WriteAll(work.File(older), std::string("older ") + older);
    EXPECT_TRUE(Killed(work.RunMacro("OLDPHASE fin=ph.QN2 fout=o.NQ2 ;\n", Preload("QNW_OWN_RENAME_PATH=o. "
                                                                                     "QNW_KILL_AT_RENAME=2"))));
    EXPECT_NE(ReadAll(work.File("o.NQ2")), "older o.NQ2");  // the data file was new
    EXPECT_TRUE(Killed(work.RunMacro("OLDPHASE fin=ph.QN2 fout=PhaseOld ;\n", Preload("QNW_OWN_RENAME_PATH=PhaseOld QNW_KILL_AT_RENAME=1"))));
    EXPECT_NE(OwnFileNamesIn(work).find(".PhaseOld.qnwtmp."), std::string::npos) << OwnFileNamesIn(work);
    EXPECT_EQ(work.RunMacro("ARITHM fin=ph.QN2 fout=other.QN2 oper=0 a=2 b=0 ;\n"), kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_EQ(ReadAll(work.File("o.NQ2")), "older o.NQ2");
    EXPECT_EQ(ReadAll(work.File("o.%%%")), "older o.%%%");
    EXPECT_EQ(OwnFileNamesIn(work), "");
}

// After a good commit, a backup that could not be removed keeps its record: the next run in
// the folder removes both.
TEST(UndoAndSweepBatch, ABackupWhoseRemovalFailedIsSweptLater) {
    BatchWork work(4, 4, 2);
    Files(work);
    WriteAll(work.File("out/o.QN2"), "older");
    EXPECT_EQ(work.RunMacro("ARITHM fin=i.QN2 fout=out/o.QN2 oper=0 a=2 b=0 ;\n", Preload("QNW_UNLINK_FAIL_PATH=.qnwbak.")),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_NE(OwnFileNamesIn(work).find(".qnwbak."), std::string::npos) << OwnFileNamesIn(work);
    EXPECT_NE(OwnFileNamesIn(work).find(".qnwrec."), std::string::npos) << OwnFileNamesIn(work);
    EXPECT_EQ(work.RunMacro("ARITHM fin=i.QN2 fout=out/p.QN2 oper=0 a=2 b=0 ;\n"), kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_EQ(OwnFileNamesIn(work), "");
}

// ---- the commit point ----------------------------------------------------------------------

// SUB_ENTITY with its image in disk/ and its parameter file and spare in disk2/: a run's
// records in two folders, the image's (the first) in disk/.
const char* const kSpread[] = {"disk/sub.QN2", "disk2/sub.QNP", "disk2/sub.QNQ"};
const char* const kSpreadRun =
    "SUB_ENTITY fin=i.QN2 fout=disk/sub.QN2 fadp=disk2/sub.QNP nbdim=2 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=2 "
    "stepy=1 modey=0 ;\n";
// A later run that writes in both folders, and so sweeps them.
const char* const kLaterRun =
    "ARITHM fin=i.QN2 fout=disk/other.QN2 oper=0 a=2 b=0 ;\nARITHM fin=i.QN2 fout=disk2/other.QN2 oper=0 a=2 b=0 ;\n";

void SpreadFiles(const BatchWork& work) {
    fs::create_directory(work.File("disk"));
    fs::create_directory(work.File("disk2"));
    WriteImageFile(work.File("i.QN2"), 4, 4, Ramp(16));
    for (const char* name : kSpread) WriteAll(work.File(name), std::string("older ") + name);
}

// "old" when every output holds its older file, "new" when every one holds a new file,
// else what each holds.
std::string Outputs(const BatchWork& work) {
    int older = 0, renewed = 0;
    std::string each;
    for (const char* name : kSpread) {
        const std::string bytes = fs::exists(work.File(name)) ? ReadAll(work.File(name)) : "(none)";
        older += bytes == std::string("older ") + name;
        renewed += bytes != std::string("older ") + name && bytes != "(none)" && !bytes.empty();
        each += std::string(" ") + name + "=" + (bytes.size() > 20 ? "new" : bytes);
    }
    return older == 3 ? "old" : renewed == 3 ? "new" : each;
}

struct StepLog {
    int steps = 0;   // every step of the run on the disks
    int mark = 0;    // the write of the commit mark: the run's commit point
};

// The steps of a run on the disks, as the preload library counts them.
StepLog StepsOf(const BatchWork& work, const std::string& macro) {
    TempDir logs;
    const std::string log = logs.file("steps");
    EXPECT_EQ(work.RunMacro(macro, Preload("QNW_STEP_PATH=disk QNW_STEP_LOG='" + log + "'")), kBatchExitEndOfFile)
        << work.ErrorOutput();
    StepLog out;
    bool renamed = false;
    std::istringstream lines(ReadAll(log));
    for (std::string line; std::getline(lines, line); ++out.steps) {
        renamed = renamed || line.find(" rename ") != std::string::npos || line.find(" exchange ") != std::string::npos;
        if (renamed && out.mark == 0 && line.find(" write ") != std::string::npos &&
            line.find(".qnwrec.") != std::string::npos)
            out.mark = out.steps + 1;
    }
    EXPECT_GT(out.mark, 0) << ReadAll(log);
    return out;
}

// At every step of a commit whose outputs lie in two folders, the run is killed, or its
// disks turn read-only (and writable again for the next run): after a later run in the
// folders, every output is whole old when the step came before the commit mark, whole new
// after it, and nothing of ours is left. A read-only disk that kept the mark from being
// written fails the run; once the mark is written, the run ends correctly.
TEST(UndoAndSweepBatch, EveryStepOfTheCommitKilledOrReadOnlyLeavesTheRunWholeOldOrWholeNew) {
    BatchWork work(4, 4, 2);
    SpreadFiles(work);
    const StepLog run = StepsOf(work, kSpreadRun);
    ASSERT_GT(run.mark, 0);
    ASSERT_GT(run.steps, run.mark);
    for (const bool readOnly : {false, true}) {
        for (int step = 1; step <= run.steps; ++step) {
            SCOPED_TRACE(std::string(readOnly ? "read-only from" : "killed at") + " step " + std::to_string(step) +
                         " of " + std::to_string(run.steps) + ", the mark at " + std::to_string(run.mark));
            for (const char* folder : {"disk", "disk2"}) fs::remove_all(work.File(folder));
            SpreadFiles(work);
            const int code = work.RunMacro(
                kSpreadRun, Preload("QNW_STEP_PATH=disk " + std::string(readOnly ? "QNW_READONLY_FROM_STEP=" : "QNW_KILL_AT_STEP=") +
                                    std::to_string(step)));
            const bool committed = step > run.mark;
            if (readOnly) {
                EXPECT_EQ(code, committed ? kBatchExitEndOfFile : kBatchExitRuntimeError) << work.ErrorOutput();
            } else {
                EXPECT_TRUE(Killed(code)) << code;
            }
            // No name is ever empty, whatever the step.
            for (const char* name : kSpread) EXPECT_TRUE(fs::exists(work.File(name))) << name;
            ASSERT_EQ(RunBeside(work, kLaterRun), kBatchExitEndOfFile) << ReadAll(work.File("beside.txt"));
            EXPECT_EQ(Outputs(work), committed ? "new" : "old");
            EXPECT_EQ(OwnFileNamesIn(work), "");
        }
    }
}

// The sweep of what a killed run left is itself killed at each of its steps, or cut off
// by a read-only disk: the run after it still finds the outputs whole old (a run killed
// just before its commit mark) or whole new (a run whose disks turned read-only once the
// mark was written, which left every backup and record).
TEST(UndoAndSweepBatch, EveryStepOfTheSweepKilledOrReadOnlyLeavesTheRunWholeOldOrWholeNew) {
    BatchWork work(4, 4, 2);
    SpreadFiles(work);
    const StepLog run = StepsOf(work, kSpreadRun);
    ASSERT_GT(run.mark, 1);
    struct Left {
        const char* what;
        std::string faults;
        const char* outputs;
    };
    const Left lefts[] = {
        {"killed before the mark", "QNW_KILL_AT_STEP=" + std::to_string(run.mark - 1), "old"},
        {"read-only after the mark", "QNW_READONLY_FROM_STEP=" + std::to_string(run.mark + 1), "new"},
    };
    for (const Left& left : lefts) {
        for (const bool readOnly : {false, true}) {
            for (int step = 1;; ++step) {
                SCOPED_TRACE(std::string(left.what) + ", the sweep " + (readOnly ? "read-only from" : "killed at") +
                             " step " + std::to_string(step));
                ASSERT_LT(step, 60);
                for (const char* folder : {"disk", "disk2"}) fs::remove_all(work.File(folder));
                SpreadFiles(work);
                (void)work.RunMacro(kSpreadRun, Preload("QNW_STEP_PATH=disk " + left.faults));
                ASSERT_NE(OwnFileNamesIn(work), "");
                const int code = RunBeside(
                    work, kLaterRun,
                    Preload("QNW_STEP_PATH=disk " + std::string(readOnly ? "QNW_READONLY_FROM_STEP=" : "QNW_KILL_AT_STEP=") +
                            std::to_string(step)));
                for (const char* name : kSpread) EXPECT_TRUE(fs::exists(work.File(name))) << name;
                const bool through = code == kBatchExitEndOfFile && OwnFileNamesIn(work).empty();
                ASSERT_EQ(RunBeside(work, kLaterRun), kBatchExitEndOfFile) << ReadAll(work.File("beside.txt"));
                EXPECT_EQ(Outputs(work), left.outputs);
                EXPECT_EQ(OwnFileNamesIn(work), "");
                if (through) break;
            }
        }
    }
}

}  // namespace
}  // namespace qnw::test
