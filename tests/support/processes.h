// What the runner's own tests ask of processes by id: whether one still
// runs, waiting a bounded time for it to go.
#pragma once

#include <chrono>
#include <cstdint>

namespace support {

// Whether the process is gone: it does not exist, or it has exited and only
// waits to be reaped (Linux: /proc).
bool process_gone(std::int64_t pid);

// Waits up to `limit` for the process to be gone; whether it is.
bool eventually_gone(std::int64_t pid, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace support
