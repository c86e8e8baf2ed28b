#include "nucleus/task_log.h"

#include "nucleus/monitor_tick.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "common/error_box.h"
#include "common/file_replacement.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "common/session.h"
#include "common/text_utils.h"
#include "nucleus/statement_parser.h"

namespace qnw {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenFile(const std::string& path, const char* mode) {
    return File(std::fopen(path.c_str(), mode));
}

// Files that other programs may hold for a moment get a few more chances.
File CreateWithRetries(const std::string& path) {
    for (int attempt = 0; attempt < 21; ++attempt) {
        if (File f = OpenFile(path, "w+")) return f;
        std::this_thread::yield();
    }
    return File();
}

bool WriteText(std::FILE* f, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

std::string Printf(const char* format, auto... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The session's files live in the working folder only: without one (no parameter file
// chosen yet) there is no such file, and every open of the empty name fails, so nothing
// lands in the folder the program was started from.
std::string WorkingDirectoryFile(const std::string& name) {
    std::string dir = CurrentParameters().workingDirectory;
    if (dir.empty()) return std::string();
    if (dir.back() != '/') dir.push_back('/');
    return dir + name;
}

struct PendingLog {
    std::mutex mutex;
    std::string text;
    std::size_t logged = 0;  // leading bytes of `text` the session log already holds
    bool closed = false;  // the session's end is queued: nothing may follow it
};
PendingLog& Pending() {
    static PendingLog log;
    return log;
}
std::atomic<int> g_run_log_changed{0};

// One writer at a time per book: the batch thread and slot 15's task share a book.
std::array<std::mutex, kTaskSlotCount>& BookMutexes() {
    static std::array<std::mutex, kTaskSlotCount> mutexes;
    return mutexes;
}

std::string Now() { return FormatClockTime(CurrentClock().Now()); }

TaskEventFields FieldsOf(const TaskRun& run) {
    TaskEventFields f;
    f.commandNumber = run.CommandNumber.load();
    f.slot = run.Slot();
    f.priority = run.Priority.load();
    f.time = Now();
    f.menuCode = run.MenuCode();
    f.keyword = run.Keyword();
    if (f.slot == kToolSlot) {
        f.priority = kPriorityNormal;
        f.menuCode.clear();
    }
    return f;
}

void AppendToBook(int slot, const std::string& line) {
    std::lock_guard<std::mutex> lock(BookMutexes()[static_cast<std::size_t>(slot)]);
    if (File f = OpenFile(TaskBookPath(slot), "a+")) WriteText(f.get(), line);
}

void CreateBook(int slot, const std::string& header) {
    std::lock_guard<std::mutex> lock(BookMutexes()[static_cast<std::size_t>(slot)]);
    const std::string path = TaskBookPath(slot);
    std::remove(path.c_str());
    if (File f = CreateWithRetries(path)) WriteText(f.get(), header);
}

}  // namespace

// A command-line batch run keeps its session files under names of its own: a workbench
// or another batch working in the same directory keeps its files whole.
// The process is in the name as the temporaries carry it (host, pid, and the boot, pid
// namespace and start time that make the pid unique), so that a later run can tell the
// files of a run that was killed from those of one that still goes, wherever it runs.
std::string SessionFileTag() {
    static const std::string tag = "_batch." + OwnerTag(static_cast<long>(::getpid()));
    return IsCommandLineBatch() ? tag : std::string();
}

namespace {

// The owner part of a session file's name ("host.pid", or "host.pid.identity" as OwnerTag
// makes it), "" when the name has no such shape.
std::string_view SessionOwner(std::string_view base) {
    // "__" what "_batch." owner ".tmp", what being "log", "bookNN" or "infoNN".
    constexpr std::string_view kTag = "_batch.", kEnd = ".tmp";
    if (base.size() < 2 || base.substr(0, 2) != "__" || !base.ends_with(kEnd)) return {};
    const std::size_t tag = base.find(kTag);
    if (tag == std::string_view::npos) return {};
    const std::string_view what = base.substr(2, tag - 2);
    const auto twoDigits = [](std::string_view w, std::string_view word) {
        return w.size() == word.size() + 2 && w.starts_with(word) &&
               std::isdigit(static_cast<unsigned char>(w[word.size()])) &&
               std::isdigit(static_cast<unsigned char>(w[word.size() + 1]));
    };
    if (what != "log" && !twoDigits(what, "book") && !twoDigits(what, "info")) return {};
    return base.substr(tag + kTag.size(), base.size() - tag - kTag.size() - kEnd.size());
}

}  // namespace

bool ParseSessionFileName(std::string_view base, std::string& host, long& pid) {
    const std::string_view owner = SessionOwner(base);
    const std::size_t dot = owner.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= owner.size()) return false;
    const std::size_t end = owner.find('.', dot + 1);
    const std::string_view number = owner.substr(dot + 1, end == std::string_view::npos ? end : end - dot - 1);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    if (end != std::string_view::npos) {
        // The process's boot, pid namespace and start time, and outside the initial time
        // namespace a 't' and that namespace.
        std::string_view identity = owner.substr(end + 1);
        if (const std::size_t t = identity.find('t'); t != std::string_view::npos) {
            const std::string_view time = identity.substr(t + 1);
            if (time.size() != 8 || time.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
            identity = identity.substr(0, t);
        }
        if (identity.size() < 17 || identity.find_first_not_of("0123456789abcdef") != std::string_view::npos)
            return false;
    }
    host.assign(owner.substr(0, dot));
    pid = std::atol(std::string(number).c_str());
    return pid > 0;
}

int RemoveStaleSessionFiles(const std::string& directory,
                            const std::function<bool(const std::string&)>& keep) {
    std::error_code ec;
    const std::filesystem::path dir = directory.empty() ? "." : directory;
    int removed = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string host;
        long pid = 0;
        const std::string base = e.path().filename().string();
        if (!ParseSessionFileName(base, host, pid) || (keep && keep(base))) continue;
        // Only what a process of this host left, and only once that process is provably
        // gone: a name without the process's identity (an earlier version's) proves nothing.
        if (host != HostTag() || pid == static_cast<long>(::getpid()) || !OwnerTagGone(SessionOwner(base)))
            continue;
        std::error_code symlink;
        if (!e.is_regular_file(symlink) || e.is_symlink(symlink)) continue;
        if (::unlink(e.path().c_str()) == 0) ++removed;
    }
    return removed;
}

std::string SessionLogPath() { return WorkingDirectoryFile("__log" + SessionFileTag() + ".tmp"); }
std::string TaskBookPath(int slot) {
    return WorkingDirectoryFile(Printf("__book%2.2d", slot) + SessionFileTag() + ".tmp");
}
std::string TaskInfoPath(int slot) {
    return WorkingDirectoryFile(Printf("__info%2.2d", slot) + SessionFileTag() + ".tmp");
}

void DeleteTempFiles() {
    for (int slot = 0; slot < kTaskSlotCount; ++slot) {
        std::remove(TaskBookPath(slot).c_str());
        std::remove(TaskInfoPath(slot).c_str());
    }
    std::remove(SessionLogPath().c_str());
}

std::string FormatClockTime(const TimeOfDay& t) {
    return Printf("%2.2d:%2.2d:%2.2d", t.hour, t.minute, t.second);
}

std::string FormatLogEventLine(int event, const TaskEventFields& f, const std::string& text) {
    struct Kind {
        const char* marker;
        const char* word;
    };
    static const Kind kKinds[] = {
        {"  ", " Info:"},   {"=>", "Started"},          {"<=", " Ended"},
        {"  ", " Suspended"}, {"  ", " Resumed"},       {"<=", " Runtime error"},
        {"<=", " Aborted by user"}, {"  ", "Macro:"},   {"!!", " Aborting exit..."},
    };
    switch (event) {
        case kEventSessionEnd:
            return Printf("\n%s %s %s %s", "END ", f.time.c_str(), "Session terminated",
                          text.c_str());
        case kEventBatchStart: return "\n==> Starting batch file " + text;
        case kEventBatchEnd: return "\n<== Ending batch file " + text;
        case kEventBatchUserAbort: return "\n<== User aborting batch file " + text;
        case kEventBatchError: return "\n<== Batch aborted on error. Batch file " + text;
        default: break;
    }
    if (event < 0 || event > 8) return std::string();
    const Kind& k = kKinds[event];
    const bool no_keyword = event == kEventStarted || event == kEventMacro;
    return Printf("\n%s #%4.4d [%2.2d.%s%s] %s %s %s%s %s", k.marker, f.commandNumber,
                  f.slot + 1, f.slot == kBatchSlot ? "Batch." : "", PriorityName(f.priority),
                  f.time.c_str(), f.menuCode.c_str(), no_keyword ? "" : f.keyword.c_str(),
                  k.word, text.c_str());
}

std::string FormatBookLine(int bookEvent, const TaskEventFields& f, const std::string& text) {
    const char* word = "";
    const std::string* last = &text;
    switch (bookEvent) {
        case kBookInfo: break;
        case kBookStartTask:
        case kBookStartBatchStatement: word = " Starting function\nMacro : "; break;
        case kBookEndTask: word = " Ending function "; break;
        case kBookEndBatchStatement:
            word = " Ending function ";
            last = &f.keyword;
            break;
        case kBookRuntimeError:
            word = " Runtime error, aborted...";
            last = &f.keyword;
            break;
        case kBookBatchError: word = " Batch aborted on error..."; break;
        default: return std::string();
    }
    return Printf("\n#%4.4d [%2.2d.%s] %s %s%s %s", f.commandNumber, f.slot + 1,
                  PriorityName(f.priority), f.time.c_str(), f.menuCode.c_str(), word,
                  last->c_str());
}

bool QueuePendingLog(const std::string& line) {
    PendingLog& log = Pending();
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        if (log.closed) return false;
        if (log.text.size() + line.size() <= kPendingLogCapacity) {
            log.text += line;
            return true;
        }
    }
    // Full: statements that end faster than the one-second tick must not lose their
    // lines, so what waits is written out now. Should the history refuse it, the text is
    // kept all the same (the next tick reports the failure and tries again).
    WritePendingLogQuietly();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (log.closed) return false;
    log.text += line;
    return true;
}

namespace {

// The session's end line, the last the log takes until it is cleared.
void QueueSessionEnd(const std::string& line) {
    PendingLog& log = Pending();
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        if (log.closed) return;
        if (log.text.size() + line.size() <= kPendingLogCapacity) {
            log.text += line;
            log.closed = true;
            return;
        }
    }
    WritePendingLogQuietly();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (log.closed) return;
    log.text += line;
    log.closed = true;
}

}  // namespace

std::string PendingLogText() {
    PendingLog& log = Pending();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.text;
}

std::size_t PendingLogLength() {
    PendingLog& log = Pending();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.text.size();
}

void ConsumePendingLog(std::size_t bytes) {
    PendingLog& log = Pending();
    std::lock_guard<std::mutex> lock(log.mutex);
    bytes = std::min(bytes, log.text.size());
    log.text.erase(0, bytes);
    log.logged -= std::min(bytes, log.logged);
}

void ClearPendingLog() {
    PendingLog& log = Pending();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.text.clear();
    log.logged = 0;
    log.closed = false;
}

std::size_t PendingLogInSessionLog() {
    PendingLog& log = Pending();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.logged;
}

void SetPendingLogInSessionLog(std::size_t bytes) {
    PendingLog& log = Pending();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.logged = std::min(bytes, log.text.size());
}

int RunLogChanged() { return g_run_log_changed.load(); }
void SetRunLogChanged(int value) { g_run_log_changed.store(value); }

void LogEvent(TaskRun& run, const std::string& text, int event) {
    if (run.Slot() == kToolSlot) return;
    const auto lock = LockRunWrites();
    if (!MayWrite(run)) return;
    if (event == kEventRunLogOnly) {
        SetRunLogChanged(1);
        return;
    }
    if (event == kEventEnded && run.Aborted()) return;
    const std::string line = FormatLogEventLine(event, FieldsOf(run), text);
    if (!line.empty()) QueuePendingLog(line);
    SetRunLogChanged(1);
}

void LogEvent(int slot, const std::string& text, int event) {
    if (slot == kToolSlot) return;
    if (event >= 0) {
        if (slot < 0 || slot >= kTaskSlotCount) return;
        if (TaskRunPtr run = CurrentRun(slot)) LogEvent(*run, text, event);
        return;
    }
    if (event == kEventRunLogOnly) {
        SetRunLogChanged(1);
        return;
    }
    TaskEventFields f;
    f.time = Now();
    const std::string line = FormatLogEventLine(event, f, text);
    if (event == kEventSessionEnd) {
        QueueSessionEnd(line);
    } else if (!line.empty()) {
        QueuePendingLog(line);
    }
    SetRunLogChanged(1);
}

void OpenTaskBook(int slot) {
    if (slot == kBatchSlot) return;
    if (slot == -1) {
        CreateBook(kBatchSlot, "DADEVu  Macro Batch Execution from file : " +
                                   TaskWide().BatchFile());
        return;
    }
    if (slot < 0 || slot >= kTaskSlotCount) return;
    TaskRunPtr run = CurrentRun(slot);
    const int command = run ? run->CommandNumber.load() : 0;
    CreateBook(slot, Printf("DADEVu  Command %4.4d  Task %2.2d", command, slot + 1));
}

void OpenTaskBook(const TaskRun& run) {
    if (run.Slot() == kBatchSlot) return;
    const auto lock = LockRunWrites();
    if (!MayWrite(run)) return;
    CreateBook(run.Slot(), Printf("DADEVu  Command %4.4d  Task %2.2d",
                                  run.CommandNumber.load(), run.Slot() + 1));
}

void AppendTaskBookLine(TaskRun& run, const std::string& text, int bookEvent) {
    run.Checkpoint();
    if (bookEvent == kBookEndBatchStatement && run.Aborted()) return;
    const auto lock = LockRunWrites();
    if (!MayWrite(run)) return;
    const std::string line = FormatBookLine(bookEvent, FieldsOf(run), text);
    if (!line.empty()) AppendToBook(run.Slot(), line);
    if (bookEvent == kBookInfo) LogEvent(run, text, kEventInfo);
}

void AppendTaskBookInfo(TaskRun& run, const std::string& text) {
    AppendTaskBookLine(run, text, kBookInfo);
}

void AppendTaskBookInfo(int slot, const std::string& text) {
    if (slot == -1) {
        QueuePendingLog("\n*** Parameters modified : " + text);
        SetRunLogChanged(1);
        return;
    }
    if (slot < 0 || slot >= kTaskSlotCount) return;
    if (TaskRunPtr run = CurrentRun(slot)) {
        AppendTaskBookInfo(*run, text);
    } else if (slot == kToolSlot) {
        TaskEventFields f;
        f.slot = kToolSlot;
        f.priority = kPriorityNormal;
        f.time = Now();
        AppendToBook(slot, FormatBookLine(kBookInfo, f, text));
    }
}

void SetTaskErrorText(TaskRun& run, const std::string& message, const std::string& file,
                      const std::string& hint) {
    run.SetErrorLines(message, file, hint);
}

void WriteTaskErrorText(TaskRun& run) {
    const TaskErrorLines lines = run.ErrorLines();
    AppendTaskBookInfo(run, lines.ErrorMessage);
    AppendTaskBookInfo(run, AbbreviateText(lines.ErrorFile, 70));
    AppendTaskBookInfo(run, lines.ErrorHint);
    for (const std::string& note : run.ErrorNotes()) AppendTaskBookInfo(run, note);
}

void MarkTaskStart(TaskRun& run) { run.StartTime.store(SecondsOfDay(CurrentClock().Now())); }

int WriteInformationFile(const TaskRun& run, const std::string& title,
                         const std::vector<std::pair<std::string, std::string>>& lines) {
    std::size_t width = 0;
    for (const auto& [label, value] : lines) width = std::max(width, label.size());
    std::string text = "=> " + title + " <=\n";
    for (const auto& [label, value] : lines) {
        text += "-> " + label + std::string(width - label.size(), ' ') + " : " + value + "\n";
    }
    return WriteInformationText(run, text);
}

int WriteInformationText(const TaskRun& run, const std::string& text) {
    const auto lock = LockRunWrites();
    if (!MayWrite(run)) return 0;
    File f = OpenFile(TaskInfoPath(run.Slot()), "w+");
    if (!f || !WriteText(f.get(), text)) return 1;
    return std::fflush(f.get()) == 0 ? 0 : 1;
}

std::string SessionLogHeader(const std::string& parameterFile) {
    return Printf("DADEVu QNwT1 program Version %s. Parameter file: %s", kProgramVersion,
                  parameterFile.c_str());
}

int StartSessionLog() {
    TaskWide().SessionStarted = 1;
    const ParameterSet set = CurrentParameters();
    const std::string log_path = SessionLogPath();
    std::remove(log_path.c_str());
    if (File f = CreateWithRetries(log_path)) WriteText(f.get(), SessionLogHeader(set.parameterFileName));
    ClearPendingLog();
    SetRunLogChanged(0);
    // What a killed process was writing here goes now; another directory is swept when a
    // task next writes there. A batch's statements are not read yet, so that no run has
    // declared its files: a name its macro holds is left, whatever its shape.
    if (!set.workingDirectory.empty()) {
        std::string macro;
        if (IsCommandLineBatch() && ReadFileWhole(TaskWide().BatchFile(), macro) != 0) macro.clear();
        const auto named = [&macro](const std::string& base) {
            return macro.find(base) != std::string::npos;
        };
        RemoveStaleTemporaries(set.workingDirectory, named);
        RemoveStaleSessionFiles(set.workingDirectory, named);
    }

    const TimeOfDay t = CurrentClock().Now();
    const std::string banner =
        "\n\n" + std::string(66, '=') + std::string(8, ' ') +
        Printf("\nNew session QNwT1 version %s %2.2d/%2.2d/%4.4d   %2.2d:%2.2d:%2.2d",
               kProgramVersion, t.day, t.month, t.year, t.hour, t.minute, t.second);
    int error = 0;
    errno = 0;
    if (File f = OpenFile(set.historyFileName, "a+")) {
        if (!WriteText(f.get(), banner) || std::fflush(f.get()) != 0) error = errno != 0 ? errno : EIO;
    } else {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0) {
        ShowHistoryWriteError(error);
        MarkHistoryWriteFailed();  // said once: the next writes do not say it again
        // The parameter file's own write shows the name otherwise; the user must still
        // see which history the session was meant to go to.
        ShowHistoryFileName(set.historyFileName);
        return 1;
    }
    SaveParameterFile(set, 0);
    SaveParameterFile(set, 2);
    return 0;
}

}  // namespace qnw
