/*
 * Starts detached threads through pthreads, passing the entry function and its argument in a
 * heap-allocated Trampoline that the new thread frees, or the caller if no thread starts.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>

#include "platform/file.h"

namespace platform {

namespace {

struct Trampoline {
    void (*entry)(void*);
    void* arg;
};

void* run_trampoline(void* raw) {
    // Copied and freed before the entry runs, so nothing leaks even if the entry ends the thread
    // itself.
    Trampoline t = *static_cast<Trampoline*>(raw);
    delete static_cast<Trampoline*>(raw);
    t.entry(t.arg);
    return nullptr;
}

// The pthread calls return their error instead of setting errno, so it is passed in.
ThreadStartError thread_error(const char* call, int error) {
    return {error == EAGAIN, std::string(call) + ": " + os_error_text(error)};
}

}  // namespace

std::optional<ThreadStartError> start_detached_thread(void (*entry)(void*), void* arg, std::size_t stack_bytes) {
    pthread_attr_t attr;
    if (int error = ::pthread_attr_init(&attr)) return thread_error("pthread_attr_init", error);
    struct AttrGuard {
        pthread_attr_t* attr;
        ~AttrGuard() { ::pthread_attr_destroy(attr); }
    } guard{&attr};
    // A size below PTHREAD_STACK_MIN would be refused with EINVAL, so smaller requests are raised
    // to it.
    stack_bytes = std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN);
    if (int error = ::pthread_attr_setstacksize(&attr, stack_bytes)) return thread_error("pthread_attr_setstacksize", error);
    if (int error = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED))
        return thread_error("pthread_attr_setdetachstate", error);
    auto* trampoline = new Trampoline{entry, arg};
    pthread_t thread;
    if (int error = ::pthread_create(&thread, &attr, run_trampoline, trampoline)) {
        delete trampoline;
        return thread_error("pthread_create", error);
    }
    return std::nullopt;
}

}  // namespace platform
