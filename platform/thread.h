// Starting and naming threads, per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

namespace platform {

// Why a thread could not be started.
struct ThreadStartError {
    bool at_limit;        // the system refused for lack of resources (retrying later may work)
    std::string message;  // names the failing call, e.g. "pthread_create: Invalid argument (os error 22)"
};

// Starts `entry(arg)` on a new detached thread with at least `stack_bytes` of
// stack. On success the thread owns `arg`; on failure the caller keeps it.
// Returns nothing on success.
[[nodiscard]] std::optional<ThreadStartError> start_detached_thread(void (*entry)(void*), void* arg,
                                                                    std::size_t stack_bytes);

// Names the calling thread for debuggers and process listings; the system may
// keep only a prefix of the name.
void name_current_thread(std::string_view name);

// Names the calling thread for one piece of work and gives it back its
// earlier name afterwards: for a thread that goes on to other work.
class ThreadNameScope {
public:
    explicit ThreadNameScope(std::string_view name);
    ~ThreadNameScope();
    ThreadNameScope(const ThreadNameScope&) = delete;
    ThreadNameScope& operator=(const ThreadNameScope&) = delete;

private:
    std::optional<std::string> previous_;
};

// The system's id of the calling thread, as reports show it.
std::uint64_t current_thread_id();

// Whether the calling thread is the only thread of the process; false when
// the system does not tell.
bool only_thread();

// How many processors this process may run on: where the system confines
// it to some (an affinity, a container's set), those; otherwise all that
// it reports. At least 1.
unsigned processor_count() noexcept;

}  // namespace platform
