#include "nucleus/command_line_batch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error_box.h"
#include "common/fabry_perot.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "common/session.h"
#include "nucleus/macro_replay.h"
#include "nucleus/monitor_tick.h"
#include "nucleus/run_file_names.h"
#include "nucleus/statement_language.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_log.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_threads.h"

namespace qnw {
namespace {

std::atomic<bool> g_batch_started{false};
std::atomic<int> g_early_exit{kBatchExitEndOfFile};

// A name given whole (from the root) is used as it stands, as a list of QNwT0 gives it.
std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty() || (!name.empty() && name.front() == '/')) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void PrintLines(const char* title, const std::string& a, const std::string& b,
                const std::string& c) {
    std::fprintf(stderr, "%s%s\n%s\n%s\n", title, a.c_str(), b.c_str(), c.c_str());
    std::fflush(stderr);
}

int ExitCodeOf(ReplayEnding ending) {
    switch (ending) {
        case ReplayEnding::kEndOfFile: return kBatchExitEndOfFile;
        case ReplayEnding::kRuntimeError: return kBatchExitRuntimeError;
        case ReplayEnding::kUnreadableMacro: return kBatchExitMacroFile;
        case ReplayEnding::kGlobalStop: return kBatchExitGlobalStop;
        case ReplayEnding::kUserAbort: return kBatchExitUserAbort;
        case ReplayEnding::kNone: break;
    }
    return kBatchExitRuntimeError;
}

}  // namespace

std::string BatchCommandLine::ParameterPath() const { return Join(workingDirectory, parameterFile); }
std::string BatchCommandLine::HistoryPath() const { return HistoryFileName(ParameterPath()); }
std::string BatchCommandLine::MacroPath() const { return Join(workingDirectory, macroFile); }

bool ParseBatchCommandLine(const std::string& commandLine, BatchCommandLine& out) {
    // A word counts only when a separator follows it; the last one gets its blank here.
    const std::string line = commandLine + " ";
    std::string words[3];
    for (int i = 0; i < 3; ++i) {
        if (GetToken(i, line, words[i]) != 0 || words[i].empty()) return false;
    }
    // Relative to where the program was started; absolute from here on, as the program
    // then works inside it.
    out.workingDirectory = AbsoluteDirectory(words[0]);
    out.parameterFile = words[1];
    out.macroFile = words[2];
    return true;
}

void FastClock::Sleep(std::chrono::milliseconds) {}

bool BatchTaskView::ConfirmAbort(int, const std::string&, const std::string&) { return false; }

void BatchTaskView::ShowNoFreeTask() {
    std::fprintf(stderr, "No free task is avalable... Check DADEVu Task manager.\n");
    std::fflush(stderr);
}

void BatchTaskView::ShowRuntimeError(int slot, const std::string& line1, const std::string& line2,
                                     const std::string& line3) {
    char title[64];
    std::snprintf(title, sizeof title, "Runtime error task #%2.2d\n", slot + 1);
    PrintLines(title, line1, line2, line3);
}

void BatchUserInterface::GeneralErrorBox(const std::string& line1, const std::string& line2,
                                         const std::string& line3) {
    PrintLines("", line1, line2, line3);
}

void BatchUserInterface::OneLineWarning(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

bool BatchUserInterface::OpenDocument(const std::string&) { return false; }

int BeginCommandLineBatch(const std::string& commandLine) {
    g_batch_started.store(false);
    g_early_exit.store(kBatchExitEndOfFile);
    ResetMacroReplay();
    ResetHistoryWriteFailure();
    BatchCommandLine words;
    if (!ParseBatchCommandLine(commandLine, words)) {
        std::fprintf(stderr, "Command-line batch mode needs three words: WORKDIR PARAM.QNP MACRO.QNM\n");
        g_early_exit.store(kBatchExitUsage);
        return kBatchExitUsage;
    }
    SetCommandLineBatch(true);
    // Lines of error boxes also go to the history, where an unattended run is read.
    SetBatchErrorLogHook([](const std::string& text) {
        QueuePendingLog("\n" + text);
        SetRunLogChanged(1);
    });
    ConnectParameterFileWriter();
    // Relative names in the macro are files of the working directory.
    if (!EnterWorkingDirectory(words.workingDirectory)) {
        PrintLines("", "Impossible to enter the working directory", words.workingDirectory, "");
        g_early_exit.store(kBatchExitParameterFile);
        return kBatchExitParameterFile;
    }

    // The run's own files are read as its inputs are: what exists without being a regular
    // file is refused at once, so nothing waits on a pipe, and a macro that is the
    // parameter file is no macro.
    const struct {
        std::string path;
        const char* what;
        int exitCode;
    } own[] = {{words.ParameterPath(), "The parameter file is not a regular file", kBatchExitParameterFile},
               {words.MacroPath(), "The macro file is not a regular file", kBatchExitMacroFile}};
    for (const auto& file : own) {
        const FileIdentity id = IdentifyFileName(file.path);
        if (id.exists && !id.regular) {
            PrintLines("", file.what, file.path, "A folder, a device or a pipe is never read");
            g_early_exit.store(file.exitCode);
            return file.exitCode;
        }
    }
    if (SameFile(words.ParameterPath(), words.MacroPath())) {
        PrintLines("", "The macro file is the parameter file", words.MacroPath(), "Give the macro file (QNM) as the third word");
        g_early_exit.store(kBatchExitMacroFile);
        return kBatchExitMacroFile;
    }

    ParameterSet set;
    set.workingDirectory = words.workingDirectory;
    set.parameterFileName = words.ParameterPath();
    set.historyFileName = words.HistoryPath();
    if (ReadParameterFile(set) != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Line %d", set.errorLine);
        // A line whose number the field cannot hold names the field and its value.
        const std::string third = set.errorReason.empty() ? std::string(line)
                                  : set.errorLine == 0    ? set.errorReason
                                                          : line + (": " + set.errorReason);
        PrintLines("", "Error reading the parameter file", set.parameterFileName, third);
        g_early_exit.store(kBatchExitParameterFile);
        return kBatchExitParameterFile;
    }
    set.workingDirectory = words.workingDirectory;
    set.parameterFileName = words.ParameterPath();
    set.historyFileName = words.HistoryPath();
    UpdateDerivedParameters(set);
    SetCurrentParameters(set);
    TaskWide().SetBatchFile(words.MacroPath());
    StartSessionLog();
    SetFirstTickAction([path = words.MacroPath()] {
        View().HideMainWindow();
        StartMacroReplay(path);
    });
    g_batch_started.store(true);
    return 0;
}

bool BatchFinished() {
    if (g_early_exit.load() != kBatchExitEndOfFile) return true;
    return g_batch_started.load() && !ReplayRunning() && LastReplayEnding() != ReplayEnding::kNone;
}

int BatchExitCode() {
    if (g_early_exit.load() != kBatchExitEndOfFile) return g_early_exit.load();
    return ExitCodeOf(LastReplayEnding());
}

int RunCommandLineBatch(const std::string& commandLine) {
    BatchTaskView view;
    BatchUserInterface ui;
    FastClock fast_clock;
    SetTaskView(&view);
    SetUserInterface(&ui);
    const char* fast = std::getenv("QNW_FAST_CLOCK");
    const bool use_fast = fast && std::strcmp(fast, "1") == 0;
    if (use_fast) SetClock(&fast_clock);

    int code = BeginCommandLineBatch(commandLine);
    if (code == 0) {
        for (;;) {
            RefreshTasks();
            if (BatchFinished()) break;
            WaitForRunEventFor(std::chrono::seconds(1), [] { return !ReplayRunning(); });
        }
        // The replay's last lines, and those of a task thread still closing, reach the
        // session log and the history before the program ends.
        WaitForTaskThreads();
        RefreshTasks();
        code = BatchExitCode();
    }
    // The program ends only once its last line is in the history.
    if (!FlushPendingLog() || HistoryWriteEverFailed()) {
        if (code == kBatchExitEndOfFile) code = kBatchExitHistoryFile;
    }
    // The session's books, information files and log are ours; the history keeps the
    // session's lines.
    if (IsCommandLineBatch()) DeleteTempFiles();
    SetBatchErrorLogHook(nullptr);
    if (use_fast) SetClock(nullptr);
    SetUserInterface(nullptr);
    SetTaskView(nullptr);
    return code;
}

void ResetCommandLineBatch() {
    g_batch_started.store(false);
    g_early_exit.store(kBatchExitEndOfFile);
}

}  // namespace qnw
