/*
 * Drives a task body through parsing, running and committing in slot 0, then lets a test inspect
 * the book, the error lines and the data files left behind. Run is the centre: ExpectFailure and
 * RunWhileControlGraphicHeld both go through it, and Errors reads the run it attached last. Checks
 * are non-fatal expectations, so a helper carries on after a mismatch and still returns its
 * result.
 */
#include "tests/support/task_test_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <utility>

#include "common/control_graphic.h"
#include "common/file_replacement.h"
#include "common/file_table.h"
#include "nucleus/task_log.h"
#include "nucleus/task_threads.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

// A kind other than image or cube gives an empty vector. The dimensions come from the set, so each
// read asks for exactly one row of lx values or one spectrum of lz.
std::vector<float> ReadAllValues(const std::string& path, const ParameterSet& set, int& kind) {
    TFileTable t;
    std::string name, text;
    EXPECT_EQ(OpenDataFile(t, set, 0, path, kind, name, text), 0) << path << ": " << text;
    std::vector<float> all;
    if (kind == kDataKindImage) {
        std::vector<float> row(static_cast<std::size_t>(set.lx));
        for (int y = 0; y < set.ly; ++y) {
            EXPECT_EQ(KxeRead2D(t, 0, y, set.lx, row), 0) << path << " row " << y;
            all.insert(all.end(), row.begin(), row.end());
        }
    } else if (kind == kDataKindCube) {
        std::vector<float> spectrum(static_cast<std::size_t>(set.lz));
        for (int y = 0; y < set.ly; ++y)
            for (int x = 0; x < set.lx; ++x) {
                EXPECT_EQ(KxeRead3D(t, 0, x, y, set.lz, spectrum), 0) << path << " at " << x << "," << y;
                all.insert(all.end(), spectrum.begin(), spectrum.end());
            }
    }
    return all;
}

}  // namespace

TaskTest::TaskTest(int lx, int ly, int lz, std::initializer_list<TaskBodyEntry> bodies) {
    SetSize(lx, ly, lz);
    for (const TaskBodyEntry& entry : bodies)
        EXPECT_TRUE(RegisterTaskBody(entry.keyword, entry.body)) << entry.keyword;
}

// The members size what WriteImage and WriteCube write, while the current parameters size what
// ReadValues reads and what a task sees; both must change together.
void TaskTest::SetSize(int lx, int ly, int lz) {
    lx_ = lx, ly_ = ly, lz_ = lz;
    ModifyCurrentParameters([&](ParameterSet& s) {
        s.lx = lx;
        s.ly = ly;
        s.lz = lz;
    });
}

int TaskTest::RunWhileControlGraphicHeld(const std::string& statement, const std::string& marker,
                                         const std::function<void()>& whileWaiting) {
    // The hold is taken before the thread starts, so the task cannot get to the graphic first.
    ControlGraphicHold other = TryHoldControlGraphic(std::chrono::milliseconds(1000));
    EXPECT_TRUE(other.Owns());
    const std::uint64_t revision = ControlGraphicRevision();
    std::atomic<bool> done = false;
    int result = -1;
    std::thread task([&] {
        result = Run(statement);
        done = true;
    });
    // Waits up to about 10 s (1000 polls of 10 ms) for the marker, and stops early if the run has
    // already ended.
    for (int i = 0; i < 1000 && !done && Book().find(marker) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reaching the marker does not prove that the run waits: these 300 ms give one that ignores
    // the hold time to finish or draw, which the next two checks would catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    EXPECT_EQ(ControlGraphicRevision(), revision);  // nothing drawn meanwhile
    if (whileWaiting) whileWaiting();
    // The release must come before the join, since the task ends only once it gets the graphic.
    // The join also makes the thread's write to result visible here.
    other.Release();
    task.join();
    EXPECT_TRUE(TryHoldControlGraphic(std::chrono::milliseconds(0)).Owns());  // given back
    return result;
}

int TaskTest::Run(const std::string& statement) {
    run_ = env_.Attach(0, statement);
    // The exchange resets the request to -1, so an abort applies to one Run only. The comparison
    // is strict: with 0, checkpoints at progress 0 pass and the first one above it aborts.
    if (const float after = std::exchange(abortAfter_, -1.0f); after >= 0.0f) {
        run_->SetCheckpointHook([after](TaskRun& run) {
            if (!run.Aborted() && run.Progress.load() > after) AbortCurrentRun(run.Slot());
        });
    }
    int r = ParseTaskStatement(*run_);
    // A value outside its key's domain, or a file its statement may not name, is the
    // run's failure, refused before the body.
    if (r == kParseBadValue || r == kParseFileRefused) return 1;
    EXPECT_EQ(r, 0) << statement;
    if (r == 0) r = RunTaskStatement(*run_);
    // Only a successful body has its outputs committed, and a failing commit becomes the result.
    // The discard follows in both cases and must precede the scan below, which fails the test on
    // any temporary name still in the directory.
    if (r == 0) r = CommitRunOutputs(*run_);
    DiscardRunOutputs(*run_);
    for (const auto& e : std::filesystem::directory_iterator(env_.dir_.path())) {
        std::string host;
        long pid = 0;
        EXPECT_FALSE(ParseTemporaryName(e.path().filename().string(), host, pid))
            << statement << " left " << e.path();
    }
    return r;
}

void TaskTest::ExpectFailure(const std::string& statement, const TaskErrorLines& lines) {
    // The result 1 covers a refusal by the parser as well as one by the body, since Run returns 1
    // for both.
    EXPECT_EQ(Run(statement), 1) << statement;
    const TaskErrorLines got = Errors();
    EXPECT_EQ(got.ErrorMessage, lines.ErrorMessage) << statement;
    EXPECT_EQ(got.ErrorFile, lines.ErrorFile) << statement;
    EXPECT_EQ(got.ErrorHint, lines.ErrorHint.substr(0, kErrorHintWidth)) << statement;
    EXPECT_EQ(Book().find("Correct end"), std::string::npos) << statement;
}

std::string TaskTest::Book() const { return ReadAll(TaskBookPath(0)); }
std::string TaskTest::Info() const { return ReadAll(TaskInfoPath(0)); }

std::vector<float> TaskTest::ReadValues(const std::string& path, int wantKind) {
    int kind = 0;
    std::vector<float> values = ReadAllValues(path, CurrentParameters(), kind);
    EXPECT_EQ(kind, wantKind) << path;
    return values;
}

// The kind is read but not checked, so the caller has to know which layout the values follow.
std::vector<float> TaskTest::ReadValues(const std::string& path, const ParameterSet& set) {
    int kind = 0;
    return ReadAllValues(path, set, kind);
}

void TaskTest::WriteImage(const std::string& path, const std::vector<float>& values,
                          bool otherOrder, const std::string& comment) const {
    WriteImageFile(path, lx_, ly_, values, otherOrder, comment);
}

void TaskTest::WriteCube(const std::string& path, const std::vector<float>& values,
                         bool otherOrder, const std::string& comment) const {
    WriteCubeFile(path, lx_, ly_, lz_, values, otherOrder, comment);
}

}  // namespace qnw::test
