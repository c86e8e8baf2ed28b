/*
 * Turns the exception being handled into three lines for the user, and keeps a block of memory
 * aside for the end of a run. RefusalOfCurrentException rethrows the exception to sort it by type,
 * and ExitOnRefusalOfCurrentException prints the result and ends the process. The reserve is kept
 * per thread, so the thread that holds it must also be the one that releases it.
 */
#include "nucleus/system_refusal.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace qnw {

SystemRefusal RefusalOfCurrentException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return {"The system refused the memory the task needs",
                "Free some memory, or give the process higher limits", std::strerror(ENOMEM)};
    } catch (const std::system_error& e) {
        const int code = e.code().value();
        // Only in these two categories is the code an errno number, so EAGAIN and ENOMEM are
        // looked for nowhere else; another category keeps its own message.
        if (e.code().category() == std::generic_category() || e.code().category() == std::system_category()) {
            if (code == EAGAIN)
                return {"The system refused the task a thread",
                        "Too many threads or processes, or too little memory", std::strerror(code)};
            if (code == ENOMEM)
                return {"The system refused the memory the task needs",
                        "Free some memory, or give the process higher limits", std::strerror(code)};
        }
        return {"The system refused the task a resource", e.what(), e.code().message()};
    } catch (const std::exception& e) {
        return {"The task stopped on an unexpected failure", e.what(), "The batch will abort..."};
    } catch (...) {
        return {"The task stopped on an unexpected failure", "", "The batch will abort..."};
    }
}

void PrintSystemRefusal(const SystemRefusal& refusal) {
    std::fprintf(stderr, "%s\n%s\n%s\n", refusal.message.c_str(), refusal.detail.c_str(), refusal.cause.c_str());
    std::fflush(stderr);
}

void ExitOnRefusalOfCurrentException(int code) {
    try {
        PrintSystemRefusal(RefusalOfCurrentException());
    } catch (...) {
        // Building the three strings can itself throw, so this fallback prints a literal.
        std::fputs("The system refused the program its memory\n\nCannot allocate memory\n", stderr);
    }
    // _Exit flushes no stdio buffer and runs no destructor, so pending output is written out
    // first.
    std::fflush(nullptr);
    std::_Exit(code);
}

namespace {
constexpr std::size_t kCommitReserveBytes = 4u << 20;
thread_local void* t_commit_reserve = nullptr;
}  // namespace

// Mapped and unmapped whole, never through the allocator, which may keep what it is given
// back: the limits must see the room come free.
void HoldCommitReserve() {
    if (t_commit_reserve) return;
    void* p = ::mmap(nullptr, kCommitReserveBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    t_commit_reserve = p;
}

void ReleaseCommitReserve() {
    // Does nothing when this thread holds no block.
    if (t_commit_reserve) ::munmap(t_commit_reserve, kCommitReserveBytes);
    t_commit_reserve = nullptr;
}

}  // namespace qnw
