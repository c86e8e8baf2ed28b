#pragma once
// The set-up every task-body test shares: a clean nucleus whose working parameter set has
// the test's dimensions, the bodies the test runs registered by keyword, and the reading
// and writing of the data files a body takes and leaves.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_table.h"
#include "tests/nucleus/nucleus_test_env.h"

namespace qnw::test {

// One body to register for a test: its operation keyword and the function that runs it.
struct TaskBodyEntry {
    const char* keyword;
    TaskBody body;
};

class TaskTest : public ::testing::Test {
protected:
    // The working set gets lx x ly x lz; each body is registered under its keyword (a
    // keyword the operation table does not know fails the test).
    TaskTest(int lx, int ly, int lz, std::initializer_list<TaskBodyEntry> bodies);

    // Gives the working set other dimensions, for a test that needs another shape.
    void SetSize(int lx, int ly, int lz);

    // A file of the test's working directory.
    std::string F(const std::string& name) const { return env_.dir_.file(name); }

    // Parses and runs the statement in slot 0, then ends its files as the nucleus does
    // (the outputs of a body that succeeded take their names, whatever did not goes); the
    // result. A statement that does not parse, or a run that leaves a temporary file in
    // the working directory, fails the test.
    int Run(const std::string& statement);
    // The next Run is aborted by the user in the middle of its body, as the task
    // manager's Abort would: at the first checkpoint after its progress passed the
    // fraction (0: after its first row).
    void AbortMidway(float fraction = 0.0f) { abortAfter_ = fraction; }
    // Runs the statement on a thread while another task holds the control graphic: the run
    // must reach `marker` in its book, then wait there drawing nothing (`whileWaiting`
    // checks more) until the hold is given back; the run's result. After it the graphic
    // must be free again.
    int RunWhileControlGraphicHeld(const std::string& statement, const std::string& marker,
                                   const std::function<void()>& whileWaiting = {});
    TaskErrorLines Errors() const { return run_->ErrorLines(); }
    std::string Book() const;
    std::string Info() const;
    // Runs a statement its body must refuse: the result 1, these three error lines (the
    // hint as its field holds it) and no correct end in the book.
    void ExpectFailure(const std::string& statement, const TaskErrorLines& lines);

    // Every value of a data file in file order (an image row by row, a cube spectrum by
    // spectrum), opened with the working set; its kind must be wantKind.
    std::vector<float> ReadValues(const std::string& path, int wantKind);
    // The same, opened with the dimensions of another parameter set, whatever its kind.
    std::vector<float> ReadValues(const std::string& path, const ParameterSet& set);
    std::vector<float> ReadImage(const std::string& path) { return ReadValues(path, kDataKindImage); }
    std::vector<float> ReadCube(const std::string& path) { return ReadValues(path, kDataKindCube); }

    // An image / a cube of the working set's dimensions, in the host's or the other byte order.
    void WriteImage(const std::string& path, const std::vector<float>& values,
                    bool otherOrder = false, const std::string& comment = "") const;
    void WriteCube(const std::string& path, const std::vector<float>& values,
                   bool otherOrder = false, const std::string& comment = "") const;

    NucleusEnv env_;
    TaskRunPtr run_;
    int lx_ = 0, ly_ = 0, lz_ = 0;
    float abortAfter_ = -1.0f;
};

}  // namespace qnw::test
