// The failure message block that a failing case leaves in its output.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Writes "\nthread 'NAME' (TID) panicked at LOCATION:\nMESSAGE\n" into the
// running case's output (or to standard error outside a case), then either
// `backtrace` when the case has backtraces on, or, after the first failure of
// the process only, a note on how to turn them on. Returns the block exactly
// as written.
std::string report_failure(std::string_view location, std::string_view message, const std::string& backtrace);

// Whether the calling thread's case wants backtraces in its failure blocks.
bool backtraces_enabled();

}  // namespace runner
