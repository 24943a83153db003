// Preloaded into a suite to play a process at its thread limit: the first
// THREAD_LIMIT_ALLOWED thread creations succeed (default 0), every later one
// fails with EAGAIN, as at RLIMIT_NPROC, which does not hold for root.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> created{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*), void* arg) {
    static const Create real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    static const long allowed = [] {
        const char* text = std::getenv("THREAD_LIMIT_ALLOWED");
        return text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    if (created.fetch_add(1) >= allowed) return EAGAIN;
    return real(thread, attr, entry, arg);
}
