// The calling thread's stack as text, per platform.
#pragma once

#include <string>

namespace runner::platform {

// "stack backtrace:\n" followed by one line per frame ("  N: FRAME\n").
std::string backtrace_text();

}  // namespace runner::platform
