// The calling thread's stack as text, per platform.
#pragma once

#include <string>

namespace platform {

// "stack backtrace:\n" followed by one line per frame ("  N: FRAME\n").
std::string backtrace_text();

}  // namespace platform
