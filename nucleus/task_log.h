#pragma once
// The written trace of what runs: a book per slot, an information file per slot, the
// session log and the history (QNL). Task lines are not written to the session log and
// the history at once: they are queued in the pending log text, which the monitor tick
// writes out.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nucleus/clock.h"
#include "nucleus/task_table.h"

namespace qnw {

// ---- file names (in the working directory of the current parameter set) -------------
// Without a working directory each name is empty: no session file is written elsewhere.

// In command-line batch mode each name carries "_batch.", this host's name, "." and the
// process id before ".tmp".
std::string SessionLogPath();        // dir/__log.tmp
std::string TaskBookPath(int slot);  // dir/__bookNN.tmp, slot 0..16
std::string TaskInfoPath(int slot);  // dir/__infoNN.tmp, slot 0..16

// Deletes the books and information files of slots 0..16 and the session log; a
// missing file is no error.
void DeleteTempFiles();

// A batch run's session file name: its host and process. False for any other name.
bool ParseSessionFileName(std::string_view base, std::string& host, long& pid);
// Removes the batch session files of the directory that processes of this host left and
// that are no longer running, but for the base names `keep` answers true for; the count
// removed.
int RemoveStaleSessionFiles(const std::string& directory,
                            const std::function<bool(const std::string&)>& keep = {});

// ---- events -------------------------------------------------------------------------

enum LogEventCode {
    kEventInfo = 0,
    kEventStarted = 1,
    kEventEnded = 2,
    kEventSuspended = 3,
    kEventResumed = 4,
    kEventRuntimeError = 5,
    kEventAbortedByUser = 6,
    kEventMacro = 7,
    kEventAbortingExit = 8,
    kEventRunLogOnly = -1,
    kEventSessionEnd = -2,
    kEventBatchStart = -3,
    kEventBatchEnd = -4,
    kEventBatchUserAbort = -5,
    kEventBatchError = -6,
};

enum BookEventCode {
    kBookInfo = 0,
    kBookStartTask = -1,
    kBookStartBatchStatement = 1,
    kBookEndTask = -2,
    kBookEndBatchStatement = 2,
    kBookRuntimeError = 3,
    kBookBatchError = -6,
};

// "%2.2d:%2.2d:%2.2d" of a time of day.
std::string FormatClockTime(const TimeOfDay& t);

// What a task event line is made of.
struct TaskEventFields {
    int commandNumber = 0;
    int slot = 0;           // 0..15; 15 adds "Batch."
    int priority = kPriorityLower;
    std::string time;       // "hh:mm:ss"
    std::string menuCode;
    std::string keyword;
};
// The line of a log event (with its leading line feed; "" for event -1 or an unknown
// event). Events 1 and 7 leave the keyword field empty.
std::string FormatLogEventLine(int event, const TaskEventFields& f, const std::string& text);
// The line of a book event (with its leading line feed); events 2 and 3 show the
// keyword in place of the text.
std::string FormatBookLine(int bookEvent, const TaskEventFields& f, const std::string& text);

// Queues a log event of the run (events 0..8); event 2 of a run whose abort flag is set
// queues nothing. A run that its slot no longer holds writes nothing.
void LogEvent(TaskRun& run, const std::string& text, int event);
// By slot: the session and batch events (-1..-6) need no run; events 0..8 use the
// slot's current run. Slot 16 queues nothing.
void LogEvent(int slot, const std::string& text, int event);

// ---- pending log text ---------------------------------------------------------------

constexpr std::size_t kPendingLogCapacity = 10000;

// Appends a line whole (a full queue is written out first); false when it is dropped
// because the session's end is queued: nothing follows that line until the queue is
// cleared.
bool QueuePendingLog(const std::string& line);
// A copy of the queued text, for the flush.
std::string PendingLogText();
std::size_t PendingLogLength();
// Removes the first `bytes` queued bytes, those the flush has written; lines queued
// while it wrote stay.
void ConsumePendingLog(std::size_t bytes);
void ClearPendingLog();
// How many of the first queued bytes the session log already holds: a history that
// refused them keeps them queued for the next try, and the session log must not take
// them a second time.
std::size_t PendingLogInSessionLog();
void SetPendingLogInSessionLog(std::size_t bytes);
// 1 when the main window's run log must be reloaded.
int RunLogChanged();
void SetRunLogChanged(int value);

// ---- books --------------------------------------------------------------------------

// Creates the book of slot 0..14 anew with its header (command number of the slot's
// current run); -1 creates the batch book with the batch header; 15 does nothing.
void OpenTaskBook(int slot);
// The same for a run's own slot, with the run's command number.
void OpenTaskBook(const TaskRun& run);

// Appends one line to the run's book (book event table); information lines (event 0)
// also go to the log as " Info:" events. Passes the run's checkpoint.
void AppendTaskBookLine(TaskRun& run, const std::string& text, int bookEvent);
void AppendTaskBookInfo(TaskRun& run, const std::string& text);
// By slot; slot -1 (a dialog of the main thread) records a parameter change in the log:
// "\n*** Parameters modified : %s".
void AppendTaskBookInfo(int slot, const std::string& text);

// ---- error lines and start time -----------------------------------------------------

// Stores the three error lines, each cut to its field (79, 255, 79 characters).
void SetTaskErrorText(TaskRun& run, const std::string& message, const std::string& file,
                      const std::string& hint);
// Appends the three stored lines to the book as information lines, the file line
// shortened to 70 characters.
void WriteTaskErrorText(TaskRun& run);
// Stamps the run's start time (seconds of the day with hundredths).
void MarkTaskStart(TaskRun& run);

// ---- information files --------------------------------------------------------------

// Writes the run's information file anew: "=> title <=", then "-> label : value" lines
// with the labels padded so that the colons line up. 0 done, 1 the file could not be
// written.
int WriteInformationFile(const TaskRun& run, const std::string& title,
                         const std::vector<std::pair<std::string, std::string>>& lines);
// Writes the information file anew with a raw text (no frame).
int WriteInformationText(const TaskRun& run, const std::string& text);

// ---- session ------------------------------------------------------------------------

// Creates the session log with its header, empties the pending text, removes the stale
// temporaries of the working directory (common/file_replacement.h), writes the session
// banner into the history and has the parameter file written (modes 0 and 2). 0 done;
// 1 when the history could not be written (the general error box was shown).
int StartSessionLog();
// The session log's first line, naming the parameter file.
std::string SessionLogHeader(const std::string& parameterFile);

}  // namespace qnw
