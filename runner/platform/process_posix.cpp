/*
 * Covers how the process ends and how it forks. Hooks given to on_fork_child gather in one list,
 * which a single handler runs in the child after setting the flag that in_forked_child reads.
 */
#include "runner/platform/process.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace runner::platform {

namespace {

constexpr int exit_hook_registrations = 4;

std::atomic<bool> forked{false};
std::mutex fork_hooks_mutex;
std::vector<void (*)()>* fork_hooks = new std::vector<void (*)()>;  // never destroyed: forks may follow exit

void run_fork_hooks() {
    // Set before the hooks run, so a hook that asks in_forked_child already gets true.
    forked.store(true);
    // The child has only the forking thread: nobody else holds the lock.
    for (auto hook : *fork_hooks) hook();
}

}  // namespace

std::uint64_t process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

void on_exit_request(void (*hook)()) {
    for (int i = 0; i < exit_hook_registrations; ++i) {
        std::atexit(hook);
        std::at_quick_exit(hook);
    }
}

void end_process(int status) noexcept { ::_exit(status); }

void on_fork_child(void (*hook)()) {
    static std::once_flag once;
    // Registered once only: a second registration would run the whole list twice in each child.
    std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, run_fork_hooks); });
    std::lock_guard lock(fork_hooks_mutex);
    fork_hooks->push_back(hook);
}

bool in_forked_child() noexcept { return forked.load(std::memory_order_relaxed); }

}  // namespace runner::platform
