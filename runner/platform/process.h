// The running process, per platform.
#pragma once

#include <cstdint>

namespace runner::platform {

// The id of the running process.
std::uint64_t process_id() noexcept;

// Ends the process at once with `status`: no destructors, no exit handlers.
// For endings where threads of the run are still running.
[[noreturn]] void end_process(int status) noexcept;

}  // namespace runner::platform
