// The failure message block that a failing case leaves in its output.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Names the calling thread in failure blocks (the OS truncates thread
// names, so the full name is kept here).
void set_thread_display_name(std::string name);
const std::string& thread_display_name();  // "<unnamed>" when never set

// Writes "\nthread 'NAME' (TID) panicked at LOCATION:\nMESSAGE\n", then the
// backtrace note after the first failure of the process only, or a backtrace
// when backtraces are on; to the capture buffer or standard error.
void report_failure(std::string_view location, std::string_view message, const std::string& backtrace);

// Whether the backtrace setting is on (read once).
bool backtraces_enabled();
std::string capture_backtrace();

}  // namespace runner
