// A program's own stop request, per platform: for a program that is not the
// runner (vesk), which only wants to clean up and end.
#pragma once

namespace platform {

// Calls `stop(signal)` on an interrupt or termination request (SIGINT,
// SIGTERM; on Windows the C runtime's equivalents of Ctrl-C and ending).
void on_stop_request(void (*stop)(int));

}  // namespace platform
