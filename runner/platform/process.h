// The running process, per platform.
#pragma once

#include <cstdint>

namespace runner::platform {

// The id of the running process.
std::uint64_t process_id() noexcept;

// Calls `hook` when the process is asked to end through exit (and
// quick_exit, where the C library has it), before the C++ library tears
// down what it holds.
void on_exit_request(void (*hook)());

// Ends the process at once with `status`: no destructors, no exit handlers.
// For endings where threads of the run are still running.
[[noreturn]] void end_process(int status) noexcept;

}  // namespace runner::platform
