// Loaded with LD_PRELOAD into a program under test: a system that refuses new threads, as
// one does whose process limit (RLIMIT_NPROC) is reached.
//   QNW_THREADS_ALLOWED  the threads let through before the refusals begin (unset: all)
// Every pthread_create after those fails with EAGAIN and starts nothing.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> g_created{0};

long Allowed() {
    static const long allowed = [] {
        const char* text = std::getenv("QNW_THREADS_ALLOWED");
        return text && *text ? std::strtol(text, nullptr, 10) : -1L;
    }();
    return allowed;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    static const CreateFn next = reinterpret_cast<CreateFn>(::dlsym(RTLD_NEXT, "pthread_create"));
    const long allowed = Allowed();
    if (allowed >= 0 && g_created.fetch_add(1) >= allowed) return EAGAIN;
    return next(thread, attr, start, arg);
}
