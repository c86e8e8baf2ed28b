#pragma once
// SIGTERM, SIGINT and SIGHUP end the program as Quit does, never in the middle of a
// commit. The signal handler itself only writes the signal's number into a pipe; a thread
// of its own reads it and ends the session there: the running tasks book their aborting
// exit and the session its end, their temporaries go (a statement whose outputs are being
// committed is undone when the signal came before its commit point, else its outputs stand
// and the history says so), the pending log
// reaches the history and the session files are removed; before a session began (the start
// dialog) nothing is written and no box is shown. Then the signal's default action
// is restored and the signal raised again, so that a parent sees how the program ended.
// A signal the program was started with ignored (nohup) stays ignored.
namespace qnw {

// True once a SIGTERM, SIGINT or SIGHUP came: the program is ending on it.
bool TerminationRequested();

// Installs the handlers and starts the thread; once per process.
void StartTerminationWatch();

// What the thread does before the signal is raised again (tests call it without a signal).
void EndSessionForSignal(int signal);

// Called as the program ends by itself: once a signal came, the program ends by that
// signal, not with an exit code of its own, so this waits for the thread to raise it.
void AwaitTerminationInProgress();

}  // namespace qnw
