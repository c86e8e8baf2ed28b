#pragma once
// A thread, a buffer or another resource that the system refuses (a process or address-space
// limit reached, no memory left) ends the run it was for with three lines naming the
// system's cause, like any other failure of that run; it never ends the program.
#include <string>

namespace qnw {

struct SystemRefusal {
    std::string message, detail, cause;
};

// The three lines of the exception being handled: called only inside a catch block. A
// failed allocation names "Cannot allocate memory", a refused thread the system's own cause
// ("Resource temporarily unavailable"); any other exception keeps its own text.
SystemRefusal RefusalOfCurrentException();

// The same lines on the standard error, for a refusal that no run can report any more (the
// program's own start, its main loop). Writes nothing that needs memory of its own.
void PrintSystemRefusal(const SystemRefusal& refusal);

// For a program's main, inside a catch block: the refusal's three lines on the standard
// error (fixed lines where even those cannot be made), and the program ends with `code` at
// once. Threads may still be running: nothing is taken down under them, and a run cut short
// is swept as after a kill.
[[noreturn]] void ExitOnRefusalOfCurrentException(int code);

// Memory a run's thread holds from its start and gives back just before its outputs take
// their names, so that the commit, all or nothing, never meets a failed allocation half-way
// where a body took all the memory the limits leave. Hold throws std::bad_alloc when even
// that cannot be had (nothing has been read or made yet).
void HoldCommitReserve();
void ReleaseCommitReserve();

}  // namespace qnw
