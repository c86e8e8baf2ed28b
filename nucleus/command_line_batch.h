#pragma once
// Command-line batch mode: `QNwT1 WORKDIR PARAM.QNP MACRO.QNM` (three words separated
// by blanks or commas) replays one macro file without anyone watching, and tells the
// caller (QNwT0, a script) how it went through its exit code:
//
//   0  the macro file ran to its end
//   2  the command line does not hold three words
//   3  a statement failed (runtime error); its lines are in the history (QNL)
//   4  the parameter file could not be read (nor its spare)
//   5  the macro file could not be opened
//   6  the global-stop marker of QNwT0 was found before a statement
//   7  the replay was aborted by its user
//
// Nothing waits for an answer: the general error box, the warnings and the runtime-error
// report go to stderr and, where they concern the run, to the history. The pending log
// text is written out on every ending, before the exit code is returned.
//
// QNW_FAST_CLOCK=1 in the environment makes every sleep of a task return at once (the
// time of day stays the real one): tests run the twenty-second DUMMY task in no time.
#include <string>

#include "common/user_interface.h"
#include "nucleus/clock.h"
#include "nucleus/task_view.h"

namespace qnw {

constexpr int kBatchExitEndOfFile = 0;
constexpr int kBatchExitUsage = 2;
constexpr int kBatchExitRuntimeError = 3;
constexpr int kBatchExitParameterFile = 4;
constexpr int kBatchExitMacroFile = 5;
constexpr int kBatchExitGlobalStop = 6;
constexpr int kBatchExitUserAbort = 7;
constexpr int kBatchExitHistoryFile = 8;  // the history (QNL) could not be written

struct BatchCommandLine {
    std::string workingDirectory;
    std::string parameterFile;  // as given: a name in the working directory, or whole
    std::string macroFile;
    std::string ParameterPath() const;  // dir/param, or param as it stands when given whole
    std::string HistoryPath() const;    // the parameter path ending in QNL
    std::string MacroPath() const;      // dir/macro, or macro as it stands when given whole
};

// Splits the three words; false when there are fewer than three.
bool ParseBatchCommandLine(const std::string& commandLine, BatchCommandLine& out);

// The whole batch run: installs the batch view, interface and clock, reads the
// parameter file, starts the session log, replays the macro with a tick every second
// (sooner when the replay ends), writes the pending log and returns the exit code.
int RunCommandLineBatch(const std::string& commandLine);

// Real time of day, sleeps that return at once.
class FastClock : public SystemClock {
public:
    void Sleep(std::chrono::milliseconds duration) override;
};

// What batch mode shows: nothing on screen; notices and errors on stderr.
class BatchTaskView : public NullTaskView {
public:
    bool ConfirmAbort(int slot, const std::string& line1, const std::string& line2) override;
    void ShowNoFreeTask() override;
    void ShowRuntimeError(int slot, const std::string& line1, const std::string& line2,
                          const std::string& line3) override;
};

class BatchUserInterface : public ConsoleUserInterface {
public:
    void GeneralErrorBox(const std::string& line1, const std::string& line2,
                         const std::string& line3) override;
    void OneLineWarning(const std::string& text) override;
    bool OpenDocument(const std::string& path) override;
};

// Forgets the state of the last batch run (tests).
void ResetCommandLineBatch();

}  // namespace qnw
