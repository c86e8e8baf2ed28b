// A run's outputs: written under temporary names, put in place only at the run's correct
// end, removed on every other end (a failure, the task manager's abort, Quit) so that the
// user's older file of that name stays as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/data_file_format.h"
#include "common/file_replacement.h"
#include "common/file_table.h"
#include "nucleus/run_outputs.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_rows.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_threads.h"
#include "nucleus/task_view.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

namespace fs = std::filesystem;

class RunOutputsTest : public ::testing::Test {
protected:
    RunOutputsTest() {
        ModifyCurrentParameters([](ParameterSet& s) {
            s.lx = 8;
            s.ly = 8;
            s.lz = 2;
        });
    }
    TaskRunPtr Attach() {
        TaskRunPtr run = env_.Attach(0, "DUMMY ;");
        run->Parameters = CurrentParameters();
        return run;
    }
    int Temporaries() const {
        int count = 0;
        for (const auto& e : fs::directory_iterator(env_.dir_.path())) {
            std::string host;
            long pid = 0;
            count += ParseTemporaryName(e.path().filename().string(), host, pid) ? 1 : 0;
        }
        return count;
    }
    std::string Book() const { return test::ReadAll(TaskBookPath(0)); }

    test::NucleusEnv env_;
    const std::string out_ = env_.dir_.file("out.QN2");
    const std::string table_ = env_.dir_.file("out.QNX");
};

TEST_F(RunOutputsTest, OutputsTakeTheirNamesOnlyAtTheCorrectEnd) {
    TaskRunPtr run = Attach();
    test::WriteAll(out_, "older output");
    std::string name, error;
    ASSERT_EQ(CreateDataFile(*run, 1, kDataKindImage, out_, name, error), 0) << error;
    EXPECT_EQ(name, out_);
    const std::vector<float> row(8, 3.5f);
    ASSERT_EQ(KxeWrite2D(run->FileTable, 1, 2, 8, row), 0);
    ASSERT_EQ(KxeCloseFile(run->FileTable, 1), 0);
    ASSERT_EQ(WriteRunOutputFile(*run, table_, "1 2\r\n", error), 0) << error;
    const std::string scratch = RunScratchFile(*run, env_.dir_.file("work.QN3"));
    test::WriteAll(scratch, "intermediate");
    EXPECT_EQ(test::ReadAll(out_), "older output");
    EXPECT_FALSE(fs::exists(table_));
    EXPECT_EQ(Temporaries(), 3);

    // An output of the run is never an input of it.
    int kind = 0;
    EXPECT_EQ(OpenDataFile(*run, 2, out_, kind, name, error), kIdentifyCannotOpen);
    EXPECT_EQ(run->ErrorLines().ErrorMessage, "The output file is also an input file of the task");

    ASSERT_EQ(CommitRunOutputs(*run), 0);
    EXPECT_EQ(fs::file_size(out_), 8u * 8u * 4u + kTrailerBytes);
    EXPECT_EQ(test::ReadAll(table_), "1 2\r\n");
    EXPECT_TRUE(fs::exists(scratch));  // until the run's end
    DiscardRunOutputs(*run);
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(Temporaries(), 0);
    EXPECT_EQ(fs::file_size(out_), 8u * 8u * 4u + kTrailerBytes);
}

TEST_F(RunOutputsTest, AFailedRunLeavesTheOlderFilesAndCreatesNothingAfterwards) {
    TaskRunPtr run = Attach();
    test::WriteAll(out_, "older output");
    test::WriteAll(table_, "older table");
    std::string name, error;
    ASSERT_EQ(CreateDataFile(*run, 1, kDataKindImage, out_, name, error), 0) << error;
    ASSERT_EQ(KxeWrite2D(run->FileTable, 1, 0, 8, std::vector<float>(8, 1.0f)), 0);
    ASSERT_EQ(WriteRunOutputFile(*run, table_, "new table", error), 0) << error;
    DiscardRunOutputs(*run);
    EXPECT_EQ(test::ReadAll(out_), "older output");
    EXPECT_EQ(test::ReadAll(table_), "older table");
    EXPECT_EQ(Temporaries(), 0);
    // What the run still tries after its end (an aborted body going on) is refused.
    EXPECT_NE(CreateDataFile(*run, 2, kDataKindImage, env_.dir_.file("late.QN2"), name, error), 0);
    EXPECT_EQ(error, "KXE52 Create file : cannot create file");
    EXPECT_NE(WriteRunOutputFile(*run, table_, "late", error), 0);
    EXPECT_FALSE(fs::exists(env_.dir_.file("late.QN2")));
    EXPECT_EQ(CommitRunOutputs(*run), 1);
    EXPECT_EQ(test::ReadAll(table_), "older table");
    EXPECT_EQ(Temporaries(), 0);
}

// A new parameter file holds only what a later run can take: a field that the run's
// arithmetic left without a finite value is named, and neither the file nor its spare is
// made.
TEST_F(RunOutputsTest, ANewParameterFileWithANonFiniteFieldIsNotWritten) {
    TaskRunPtr run = Attach();
    ParameterSet set = run->Parameters;
    set.parameterFileName = env_.dir_.file("sub.QNP");
    set.xil = std::numeric_limits<float>::infinity();
    std::string error;
    EXPECT_EQ(WriteRunParameterFile(*run, set, error), 1);
    const TaskErrorLines lines = run->ErrorLines();
    EXPECT_EQ(lines.ErrorMessage, "Illegal value in the new parameter file");
    EXPECT_EQ(lines.ErrorFile, "xil=beyond the float range");
    EXPECT_EQ(lines.ErrorHint, "\"xil\" must be a finite number");
    EXPECT_EQ(Temporaries(), 0);
    set.xil = 8.0f;
    ASSERT_EQ(WriteRunParameterFile(*run, set, error), 0) << error;
    ASSERT_EQ(CommitRunOutputs(*run), 0);
    EXPECT_TRUE(fs::exists(set.parameterFileName));
    EXPECT_TRUE(fs::exists(env_.dir_.file("sub.QNQ")));
}

// The abort marks the run before it discards the outputs from the main thread: a body
// that has just ended can reach the commit in between, and must rename nothing then.
TEST_F(RunOutputsTest, AnAbortBetweenTheBodysEndAndTheCommitRenamesNothing) {
    TaskRunPtr run = Attach();
    test::WriteAll(out_, "older output");
    test::WriteAll(table_, "older table");
    std::string name, error;
    ASSERT_EQ(CreateDataFile(*run, 1, kDataKindImage, out_, name, error), 0) << error;
    ASSERT_EQ(KxeWrite2D(run->FileTable, 1, 0, 8, std::vector<float>(8, 1.0f)), 0);
    ASSERT_EQ(WriteRunOutputFile(*run, table_, "new table", error), 0) << error;
    run->AbortFlag.store(kRunAbortedByUser);
    EXPECT_EQ(CommitRunOutputs(*run), 1);
    EXPECT_EQ(run->ErrorLines().ErrorMessage, "");  // an abort is no error
    EXPECT_EQ(test::ReadAll(out_), "older output");
    EXPECT_EQ(test::ReadAll(table_), "older table");
    DiscardRunOutputs(*run);
    EXPECT_EQ(test::ReadAll(out_), "older output");
    EXPECT_EQ(test::ReadAll(table_), "older table");
    EXPECT_EQ(Temporaries(), 0);
}

// An old-format output is two files: the data and its companion parameter file take
// their names together, replacing an older pair.
TEST_F(RunOutputsTest, AnOldFormatOutputTakesItsNameWithItsCompanion) {
    TaskRunPtr run = Attach();
    const std::string old = env_.dir_.file("old.NQ2");
    const std::string companion = CompanionFileName(old, kImageKind);
    test::WriteAll(old, "older data");
    test::WriteAll(companion, "older companion");
    std::string name, error;
    ASSERT_EQ(CreateOldFormatDataFile(*run, 1, kDataKindImage, old, name, error), 0) << error;
    ASSERT_EQ(KxeWrite2D(run->FileTable, 1, 0, 8, std::vector<float>(8, 2.0f)), 0);
    ASSERT_EQ(KxeCloseFile(run->FileTable, 1), 0);
    EXPECT_EQ(test::ReadAll(companion), "older companion");
    ASSERT_EQ(CommitRunOutputs(*run), 0);
    DiscardRunOutputs(*run);
    EXPECT_NE(test::ReadAll(old), "older data");
    const std::string written = test::ReadAll(companion);
    EXPECT_NE(written, "older companion");
    EXPECT_FALSE(written.empty());
    // Nothing of the pair is left under a temporary name.
    EXPECT_EQ(Temporaries(), 0);
    for (const auto& e : fs::directory_iterator(env_.dir_.path())) {
        const std::string file = e.path().filename().string();
        EXPECT_TRUE(file == "old.NQ2" || file == fs::path(companion).filename().string() ||
                    file.rfind("__", 0) == 0)
            << file;
    }
}

// A second output made in the folder while an old-format one is pending sweeps away what
// dead processes left, never the pending file's companion.
TEST_F(RunOutputsTest, ASecondOutputKeepsThePendingCompanionOfTheFirst) {
    TaskRunPtr run = Attach();
    const std::string first = env_.dir_.file("first.NQ2");
    std::string name, error;
    ASSERT_EQ(CreateOldFormatDataFile(*run, 1, kDataKindImage, first, name, error), 0) << error;
    ASSERT_EQ(KxeWrite2D(run->FileTable, 1, 0, 8, std::vector<float>(8, 2.0f)), 0);
    ASSERT_EQ(KxeCloseFile(run->FileTable, 1), 0);
    ASSERT_EQ(CreateOldFormatDataFile(*run, 2, kDataKindImage, env_.dir_.file("second.NQ2"), name,
                                      error),
              0)
        << error;
    ASSERT_EQ(KxeWrite2D(run->FileTable, 2, 0, 8, std::vector<float>(8, 3.0f)), 0);
    ASSERT_EQ(KxeCloseFile(run->FileTable, 2), 0);
    ASSERT_EQ(CommitRunOutputs(*run), 0);
    DiscardRunOutputs(*run);
    for (const char* data : {"first.NQ2", "second.NQ2"}) {
        EXPECT_FALSE(test::ReadAll(CompanionFileName(env_.dir_.file(data), kImageKind)).empty())
            << data;
    }
    EXPECT_EQ(Temporaries(), 0);
}

TEST_F(RunOutputsTest, AnInPlaceChangeWorksOnACopyOfTheLinkedFile) {
    TaskRunPtr run = Attach();
    const std::string cube = env_.dir_.file("cube.QN3");
    {
        TFileTable t;
        CubeHeader h;
        h.lx = 8, h.ly = 8, h.lz = 2;
        ASSERT_EQ(KxeAssign3D(t, 0, h, "", cube), 0);
        ASSERT_EQ(KxeCreateFile(t, 0, kCurrentFormat), 0);
        ASSERT_EQ(KxeCloseFile(t, 0), 0);
    }
    fs::create_symlink(cube, env_.dir_.file("link.QN3"));
    const std::string before = test::ReadAll(cube);
    int kind = 0;
    std::string name, error;
    ASSERT_EQ(OpenDataFileForUpdate(*run, 1, env_.dir_.file("link.QN3"), kind, name, error), 0)
        << error;
    EXPECT_EQ(kind, kDataKindCube);
    const std::vector<float> spectrum = {4.0f, 5.0f};
    ASSERT_EQ(KxeWrite3D(run->FileTable, 1, 0, 0, 2, spectrum), 0);
    ASSERT_EQ(KxeCloseFile(run->FileTable, 1), 0);
    EXPECT_EQ(test::ReadAll(cube), before);
    ASSERT_EQ(CommitRunOutputs(*run), 0);
    DiscardRunOutputs(*run);
    // The link still leads to the cube, which now holds the change.
    EXPECT_TRUE(fs::is_symlink(env_.dir_.file("link.QN3")));
    const std::string after = test::ReadAll(cube);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 8), std::string(reinterpret_cast<const char*>(spectrum.data()), 8));
    EXPECT_EQ(after.substr(8), before.substr(8));

    // What is no data file is refused before anything is copied.
    test::WriteAll(env_.dir_.file("words.QN3"), "no data file");
    TaskRunPtr second = Attach();
    EXPECT_NE(OpenDataFileForUpdate(*second, 1, env_.dir_.file("words.QN3"), kind, name, error), 0);
    EXPECT_EQ(Temporaries(), 0);
}

class QuietView : public NullTaskView {
public:
    void ShowRuntimeError(int, const std::string& line1, const std::string&,
                          const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(line1);
    }
    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> errors_;
};

// A streaming body stopped in its middle by the task manager's Abort, or by Quit: its
// writes fail from then on, as a real body's do, and it returns 1 at the first.
// An abort from another thread discards the outputs while the run's thread may stand
// between a temporary's name and its file: the file made after the discard is removed
// by the one who made it.
TEST_F(RunOutputsTest, AFileMadeAfterItsOutputsWereDiscardedIsRemovedByItsMaker) {
    RunOutputs outputs;
    const std::string kept = outputs.Add(out_, RunOutputs::Kind::kFile);
    test::WriteAll(kept, "x");
    EXPECT_TRUE(outputs.KeepCreated(kept, RunOutputs::Kind::kFile));
    EXPECT_TRUE(fs::exists(kept));
    const std::string late = outputs.Add(table_, RunOutputs::Kind::kOldFormatData);
    outputs.Discard();
    EXPECT_FALSE(fs::exists(kept));
    test::WriteAll(late, "y");
    test::WriteAll(CompanionFileName(late, kImageKind), "z");
    EXPECT_FALSE(outputs.KeepCreated(late, RunOutputs::Kind::kOldFormatData));
    EXPECT_EQ(Temporaries(), 0);
    EXPECT_FALSE(fs::exists(CompanionFileName(late, kImageKind)));
}

TEST_F(RunOutputsTest, AbortOrQuitInTheMiddleOfABodyLeavesTheOlderOutputAndWritesNothingMore) {
    struct Case {
        const char* name;
        std::function<void()> stop;
        const char* logged;
    };
    const Case cases[] = {
        {"abort", [] { AbortCurrentRun(0); }, "Aborted by user"},
        {"quit", [] { PrepareQuit(); }, "Session terminated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuietView view;
        SetTaskView(&view);
        ResetTaskThreads();
        ResetTaskRunner();
        ResetAllTaskRows();
        ClearPendingLog();
        test::WriteAll(out_, "older output");
        std::atomic<int> rows{0};
        RegisterTaskBody("DUMMY", [&](TaskRun& run) {
            TaskBodyRuntime body(run);
            if (body.CreateOutput(1, kDataKindImage, out_)) return 1;
            const std::vector<float> row(8, 5.0f);
            for (int y = 0;; y = (y + 1) % 8) {
                if (body.WriteRow(1, y, row, out_, kWriteImageMessage)) return 1;
                ++rows;
            }
        });
        StartTaskThread(0, "DUMMY ;", kPriorityLower);
        while (rows.load() < 100) std::this_thread::yield();
        c.stop();
        WaitForTaskThreads();

        EXPECT_EQ(test::ReadAll(out_), "older output");
        EXPECT_EQ(Temporaries(), 0);
        EXPECT_TRUE(view.Errors().empty());
        const std::string log = PendingLogText();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find(" Ended"), std::string::npos) << log;
        EXPECT_EQ(log.find("Runtime error"), std::string::npos) << log;
        EXPECT_EQ(Book().find("Correct end"), std::string::npos);
        // Nothing follows the session's end.
        const std::size_t end = log.find("Session terminated");
        if (end != std::string::npos) {
            EXPECT_EQ(log.find('\n', end), std::string::npos) << log;
        }
        ResetTaskThreads();
        ResetTaskRunner();
        SetTaskView(nullptr);
        ResetTaskTable();
    }
}

// An 8 x 8 x 2 cube of zeros, made by the library.
void MakeCube(const std::string& path) {
    TFileTable t;
    CubeHeader h;
    h.lx = 8, h.ly = 8, h.lz = 2;
    ASSERT_EQ(KxeAssign3D(t, 0, h, "", path), 0);
    ASSERT_EQ(KxeCreateFile(t, 0, kCurrentFormat), 0);
    ASSERT_EQ(KxeCloseFile(t, 0), 0);
}

// The last rename of a commit failing: every name the commit changed holds its older file
// again (an old-format pair included), the name that was new is free, and the outputs stay
// pending until Discard, which leaves nothing of ours.
TEST_F(RunOutputsTest, ACommitWhoseLastRenameFailsPutsEveryNameBack) {
    const std::string old = env_.dir_.file("old.NQ2"), companion = CompanionFileName(old, kImageKind);
    const std::string fresh = env_.dir_.file("new.QNX"), qnp = env_.dir_.file("p.QNP");
    const std::string last = env_.dir_.file("q.QNP");
    for (const std::string& f : {old, companion, qnp, last}) test::WriteAll(f, "older " + f);
    RunOutputs outputs;
    const std::string data = outputs.Add(old, RunOutputs::Kind::kOldFormatData);
    test::WriteAll(data, "new data");
    test::WriteAll(CompanionFileName(data, kImageKind), "new companion");
    test::WriteAll(outputs.Add(fresh, RunOutputs::Kind::kFile), "new table");
    test::WriteAll(outputs.Add(qnp, RunOutputs::Kind::kParameterFile), "new parameters");
    // The temporary of the last output is a folder: its rename fails once its backup is made.
    const std::string folder = outputs.Add(last, RunOutputs::Kind::kParameterFile);
    fs::create_directory(folder);

    std::string failed;
    RunOutputs::Step step = RunOutputs::Step::kSync;
    EXPECT_EQ(outputs.Commit(nullptr, failed, &step), ENOTDIR);
    fs::remove(folder);
    EXPECT_EQ(failed, last);
    EXPECT_EQ(step, RunOutputs::Step::kRename);
    for (const std::string& f : {old, companion, qnp, last}) EXPECT_EQ(test::ReadAll(f), "older " + f);
    EXPECT_FALSE(fs::exists(fresh));
    outputs.Discard();
    EXPECT_EQ(Temporaries(), 0);
    for (const std::string& f : {old, companion, qnp, last}) EXPECT_EQ(test::ReadAll(f), "older " + f);

    // Committed, the older files and their backups are gone.
    RunOutputs again;
    test::WriteAll(again.Add(qnp, RunOutputs::Kind::kFile), "new parameters");
    ASSERT_EQ(again.Commit(nullptr, failed), 0);
    EXPECT_EQ(test::ReadAll(qnp), "new parameters");
    EXPECT_EQ(Temporaries(), 0);
}

// A name as long as the file system takes: the output and the in-place change work beside it.
TEST_F(RunOutputsTest, AnyNameTheFileSystemTakesIsAnOutputAndAnInPlaceInput) {
    const std::string longest = env_.dir_.file(std::string(251, 'c') + ".QN3");
    MakeCube(longest);
    TaskRunPtr run = Attach();
    int kind = 0;
    std::string name, error;
    ASSERT_EQ(OpenDataFileForUpdate(*run, 1, longest, kind, name, error), 0) << error;
    ASSERT_EQ(KxeWrite3D(run->FileTable, 1, 0, 0, 2, std::vector<float>{6.0f, 6.0f}), 0);
    const std::string image = env_.dir_.file(std::string(251, 'i') + ".QN2");
    test::WriteAll(image, "older image");
    ASSERT_EQ(CreateDataFile(*run, 2, kDataKindImage, image, name, error), 0) << error;
    ASSERT_EQ(KxeWrite2D(run->FileTable, 2, 0, 8, std::vector<float>(8, 1.0f)), 0);
    ASSERT_EQ(CommitRunOutputs(*run), 0) << run->ErrorLines().ErrorHint;
    DiscardRunOutputs(*run);
    const std::vector<float> six = {6.0f, 6.0f};
    EXPECT_EQ(test::ReadAll(longest).substr(0, 8), std::string(reinterpret_cast<const char*>(six.data()), 8));
    EXPECT_EQ(fs::file_size(image), 8u * 8u * 4u + kTrailerBytes);
    EXPECT_EQ(Temporaries(), 0);
}

// Two tasks of one process changing one file in place: the second waits for the first's
// copy to take the name, then starts from it, so both changes are kept; an abort ends
// the wait and copies nothing.
TEST_F(RunOutputsTest, TwoEditsOfOneFileFollowEachOtherAndAnAbortEndsTheWait) {
    const std::string cube = env_.dir_.file("cube.QN3");
    MakeCube(cube);
    const auto edit = [&](TaskRun& run, int x, float value) {
        int kind = 0;
        std::string name, error;
        if (OpenDataFileForUpdate(run, 1, cube, kind, name, error) != 0) return 1;
        const std::vector<float> spectrum = {value, value};
        if (KxeWrite3D(run.FileTable, 1, x, 0, 2, spectrum) != 0) return 1;
        const int committed = CommitRunOutputs(run);
        DiscardRunOutputs(run);
        return committed;
    };
    TaskRunPtr first = Attach();
    TaskRunPtr second = env_.Attach(1, "DUMMY ;");
    second->Parameters = CurrentParameters();
    int kind = 0;
    std::string name, error;
    ASSERT_EQ(OpenDataFileForUpdate(*first, 1, cube, kind, name, error), 0) << error;
    std::atomic<bool> secondDone{false};
    std::thread other([&] {
        EXPECT_EQ(edit(*second, 1, 7.0f), 0);
        secondDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secondDone.load());  // still waiting for the first edit
    ASSERT_EQ(KxeWrite3D(first->FileTable, 1, 0, 0, 2, std::vector<float>{4.0f, 4.0f}), 0);
    ASSERT_EQ(CommitRunOutputs(*first), 0);
    DiscardRunOutputs(*first);
    other.join();
    const std::string after = test::ReadAll(cube);
    const std::vector<float> expected = {4.0f, 4.0f, 7.0f, 7.0f};
    EXPECT_EQ(after.substr(0, 16), std::string(reinterpret_cast<const char*>(expected.data()), 16));

    TaskRunPtr holder = Attach();
    ASSERT_EQ(OpenDataFileForUpdate(*holder, 1, cube, kind, name, error), 0) << error;
    TaskRunPtr waiter = env_.Attach(1, "DUMMY ;");
    waiter->Parameters = CurrentParameters();
    std::thread aborted([&] { EXPECT_NE(edit(*waiter, 2, 9.0f), 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiter->AbortFlag.store(kRunAbortedByUser);
    aborted.join();
    DiscardRunOutputs(*holder);
    EXPECT_EQ(test::ReadAll(cube), after);
    EXPECT_EQ(Temporaries(), 0);
}

// A file changed in place by a writer that takes no lock keeps that writer's bytes.
TEST_F(RunOutputsTest, AnEditNeverReplacesAFileChangedSinceItsCopy) {
    const std::string cube = env_.dir_.file("cube.QN3");
    MakeCube(cube);
    TaskRunPtr run = Attach();
    int kind = 0;
    std::string name, error;
    ASSERT_EQ(OpenDataFileForUpdate(*run, 1, cube, kind, name, error), 0) << error;
    test::WriteAll(cube, "another writer's bytes");
    EXPECT_EQ(CommitRunOutputs(*run), 1);
    EXPECT_EQ(run->ErrorLines().ErrorMessage, "The file was changed by another writer during the task");
    DiscardRunOutputs(*run);
    EXPECT_EQ(test::ReadAll(cube), "another writer's bytes");
    EXPECT_EQ(Temporaries(), 0);
}

// A parameter file takes its name after the data it describes: when the data's rename
// fails, the older parameter file still describes the older data.
TEST_F(RunOutputsTest, AParameterFileIsRenamedAfterItsData) {
    const std::string qnp = env_.dir_.file("new.QNP");
    test::WriteAll(qnp, "older parameters");
    const std::string data = env_.dir_.file("blocked.QN2");
    fs::create_directory(data);
    test::WriteAll(data + "/inside", "a folder that is not empty is never replaced");
    RunOutputs outputs;
    test::WriteAll(outputs.Add(qnp, RunOutputs::Kind::kParameterFile), "new parameters");
    test::WriteAll(outputs.Add(data, RunOutputs::Kind::kFile), "new data");
    std::string failed;
    RunOutputs::Step step = RunOutputs::Step::kSync;
    EXPECT_NE(outputs.Commit(nullptr, failed, &step), 0);
    EXPECT_EQ(failed, data);
    EXPECT_EQ(step, RunOutputs::Step::kRename);
    EXPECT_EQ(test::ReadAll(qnp), "older parameters");
    outputs.Discard();
    EXPECT_EQ(Temporaries(), 0);
}

}  // namespace
}  // namespace qnw
