// Thread creation is seen by standing in for pthread_create: the program's
// own definition comes before the C library's, for std::thread and for
// every library that starts threads, and hands the call on to the next one
// (the C library's, or one preloaded before it).
#include "platform/thread_creation.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLATFORM_SANITIZER_WATCHES_THREADS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PLATFORM_SANITIZER_WATCHES_THREADS 1
#endif
#endif

namespace platform {

#if defined(PLATFORM_SANITIZER_WATCHES_THREADS)

// A sanitizer stands in for pthread_create itself and must see every
// thread: nothing here may come between.
void inherit_into_new_threads(const ThreadInheritance&) noexcept {}

#else

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<const ThreadInheritance*> installed{nullptr};

// What the new thread starts with: its own function, and what it inherits.
struct Start {
    void* (*function)(void*);
    void* argument;
    const ThreadInheritance* hooks;
    void* inherited;
};

void* start_inheriting(void* pending) {
    const Start start = *static_cast<Start*>(pending);
    delete static_cast<Start*>(pending);
    start.hooks->adopt(start.inherited);
    return start.function(start.argument);
}

Create next_create() noexcept {
    static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

}  // namespace

void inherit_into_new_threads(const ThreadInheritance& hooks) noexcept {
    const ThreadInheritance* expected = nullptr;
    static const ThreadInheritance kept = hooks;
    installed.compare_exchange_strong(expected, &kept);
}

#endif

}  // namespace platform

#if !defined(PLATFORM_SANITIZER_WATCHES_THREADS)

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*),
                              void* argument) noexcept {
    const platform::Create next = platform::next_create();
    if (!next) return EAGAIN;
    const platform::ThreadInheritance* hooks = platform::installed.load(std::memory_order_acquire);
    if (!hooks) return next(thread, attributes, function, argument);
    auto* start = new (std::nothrow) platform::Start{function, argument, hooks, nullptr};
    if (!start) return EAGAIN;
    start->inherited = hooks->capture();
    const int error = next(thread, attributes, &platform::start_inheriting, start);
    if (error != 0) {
        hooks->discard(start->inherited);
        delete start;
    }
    return error;
}

#endif
