// The calling thread's stack as text, per platform.
#pragma once

#include <string>

namespace platform {

// "stack backtrace:\n" followed by one line per frame ("  N: FRAME\n").
std::string backtrace_text();

// The calling thread's stack written to `fd` in the same shape, each frame
// as module and offset (and the symbol where the module exports one): for a
// crash report, from a signal handler. Once `prepare_crash_backtrace` has
// run, it allocates nothing and takes no lock.
void write_backtrace(int fd) noexcept;

// Loads what walking the stack needs, so that a crash need not load it.
void prepare_crash_backtrace() noexcept;

}  // namespace platform
