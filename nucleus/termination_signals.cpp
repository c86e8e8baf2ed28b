#include "nucleus/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <cerrno>
#include <thread>

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler writes it");

#include "common/parameter_set.h"
#include "nucleus/monitor_tick.h"
#include "nucleus/task_log.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_table.h"

namespace qnw {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};

// Held by whichever ends the program first: the thread that handles a signal, or the
// program's own end. Never released: the other one then waits for the end.
std::mutex& EndingMutex() {
    static std::mutex* const mutex = new std::mutex;  // outlives the statics at exit
    return *mutex;
}

void OnSignal(int signal) {
    const int saved = errno;
    int none = 0;
    g_received.compare_exchange_strong(none, signal);
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(g_pipe[1], &number, 1);
    errno = saved;
}

[[noreturn]] void WatchSignals() {
    unsigned char number = 0;
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], &number, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        // The pipe cannot fail while the process lives; should it, the signals keep their
        // handler and are only lost, never half-handled.
        if (n <= 0) ::pause();
    }
    const int signal = number;
    EndingMutex().lock();
    EndSessionForSignal(signal);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // A signal whose default action does not end the process: end it as that signal
    // would have.
    ::_exit(128 + signal);
}

}  // namespace

void EndSessionForSignal(int) {
    // Before a session began (the start dialog is up) the program ends as that dialog's
    // Abort ends it: there is no history to write to yet, and no one to answer a box.
    if (TaskWide().SessionStarted.load() == 0) return;
    // Quit's own steps: " Aborting exit..." for each running task and the session's end
    // queued, the runs aborted and their temporaries removed (a commit under way ends
    // first), then the lines written and the session files removed.
    PrepareQuit();
    FlushPendingLog();
    if (!CurrentParameters().workingDirectory.empty()) FinishQuit();
}

bool TerminationRequested() { return g_received.load() != 0; }

void AwaitTerminationInProgress() {
    // A signal that came ends the program in its own time, by that signal; one that comes
    // once the end is taken finds the program's end under way, which does what Quit does.
    EndingMutex().lock();
    if (g_received.load() == 0) return;
    EndingMutex().unlock();
    for (;;) ::pause();
}

void StartTerminationWatch() {
    if (g_pipe[0] >= 0) return;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    (void)::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    std::thread(WatchSignals).detach();
    for (const int signal : kSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted calls go on: the task threads never see the signal.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace qnw
