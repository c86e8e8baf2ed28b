#pragma once
// Replay of a macro file (QNM) in the batch slot 15, one statement at a time, each in a
// task thread of its own; and the marker file of a global stop of QNB runs.
//
// The marker ("qnw_qnb.tmp" in the settings directory, text "QNB abort requested")
// belongs to the global batch runner QNwT0: `QNwT0 --stop` writes it, QNwT0 removes a
// stale one when it starts a QNB file. A replay of command-line batch mode tests it
// before each statement and ends with its own exit code, leaving the marker in place so
// that QNwT0 sees it too and starts nothing more. An interactive replay is no part of a
// QNB run and does not look at the marker, so a marker left over from an old QNB run
// never ends an interactive session.
#include <string>

namespace qnw {

inline constexpr const char* kGlobalBatchMarkerName = "qnw_qnb.tmp";
inline constexpr const char* kGlobalBatchMarkerText = "QNB abort requested";

std::string GlobalBatchMarkerPath();
bool GlobalBatchAbortRequested();
// Writes the marker (true when written).
bool WriteGlobalBatchMarker();
// Removes the marker; true when none is left.
bool RemoveGlobalBatchMarker();

enum class ReplayEnding {
    kNone,             // no replay has ended yet
    kEndOfFile,
    kUserAbort,        // the batch row's abort was confirmed
    kRuntimeError,     // a statement could not be parsed, failed, or was too long
    kUnreadableMacro,  // the macro file could not be opened
    kGlobalStop,       // the marker file was found (command-line batch mode)
};

// The Macro button's first look, before it asks for a file: a slot left by a stopped
// replay is cleared, and a slot in use gives "Macro task #16 is already busy" through
// the general error box (false then). StartMacroReplay looks again when it starts.
bool CheckMacroSlotFree();

// True from StartMacroReplay until the replay thread has queued its last log line.
bool ReplayRunning();
// How the last replay ended.
ReplayEnding LastReplayEnding();
// Waits until no replay runs.
void WaitForReplay();

// The batch row's abort question and the replay's start of a statement exclude each
// other: from Begin until End no statement starts, and a confirmed End sets BatchStop
// under the same lock, so the replay never starts one after the user said yes.
void BeginReplayAbortQuestion();
void EndReplayAbortQuestion(bool confirmed);

// Forgets the last ending (tests).
void ResetMacroReplay();

}  // namespace qnw
