// The running process, per platform.
#pragma once

#include <cstdint>

namespace runner::platform {

// The id of the running process.
std::uint64_t process_id() noexcept;

// Calls `hook` when the process is asked to end through exit (and
// quick_exit, where the C library has it), before the C++ library tears
// down what it holds. The hook is registered several times, so that a
// second thread calling exit while the first is held in the hook is held
// too instead of running the process's exit handlers under the run.
void on_exit_request(void (*hook)());

// Ends the process at once with `status`: no destructors, no exit handlers
// and no C runtime lock, so it works while another thread is inside exit.
// For endings where threads of the run are still running.
[[noreturn]] void end_process(int status) noexcept;

// Calls `hook` in the child of every fork from now on, on the forking
// thread (the child's only thread). Where the system has no fork, never.
void on_fork_child(void (*hook)());

// Whether this process is a child that code under test forked from the
// runner's process: such a child is not the runner and never starts,
// reports or ends cases. Async-signal-safe.
bool in_forked_child() noexcept;

}  // namespace runner::platform
