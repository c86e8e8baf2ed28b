#pragma once
// A clean nucleus for one test: a working directory of its own, a fake clock at
// 14:03:27, an empty task table, an empty log queue, a history never yet refused and a
// recorded parameter file. The same state is reset on the way out, so no test depends
// on the ones run before it.
#include <mutex>
#include <utility>
#include <vector>

#include "common/parameter_set.h"
#include "common/session.h"
#include "nucleus/clock.h"
#include "nucleus/monitor_tick.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_log.h"
#include "nucleus/task_table.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {

class NucleusEnv {
public:
    NucleusEnv() : clock_(TimeOfDay{2024, 3, 9, 14, 3, 27, 50}) {
        ParameterSet set;
        set.workingDirectory = dir_.path().string();
        set.parameterFileName = dir_.file("obs.QNP");
        set.historyFileName = dir_.file("obs.QNL");
        set.numcom = 11;
        SetCurrentParameters(set);
        SetCommandLineBatch(false);
        SetClock(&clock_);
        ResetTaskTable();
        ResetTaskBodies();
        ClearPendingLog();
        SetRunLogChanged(0);
        ResetHistoryWriteFailure();
        SetParameterFileWriter([this](const ParameterSet& s, int mode) {
            std::lock_guard<std::mutex> lock(mutex_);
            writes_.emplace_back(s.numcom, mode);
            return 0;
        });
    }
    ~NucleusEnv() {
        SetParameterFileWriter(nullptr);
        SetClock(nullptr);
        ResetTaskTable();
        ResetTaskBodies();
        ClearPendingLog();
        ResetHistoryWriteFailure();
        SetCommandLineBatch(false);
        SetCurrentParameters(ParameterSet());
    }

    // A run of the statement attached to the slot.
    TaskRunPtr Attach(int slot, const std::string& statement) {
        auto run = std::make_shared<TaskRun>(slot, statement);
        AttachRun(slot, run);
        return run;
    }

    std::vector<std::pair<int, int>> Writes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes_;
    }

    TempDir dir_;
    FakeClock clock_;

private:
    std::mutex mutex_;
    std::vector<std::pair<int, int>> writes_;  // (numcom, mode)
};

}  // namespace qnw::test
