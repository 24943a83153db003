// The runner's entry as the runner's own tests call it: with a command line,
// a setting getter and limits of their own (runner/main.h is the adopters').
#pragma once

#include <span>
#include <string>

#include "runner/case.h"
#include "runner/main.h"
#include "runner/options.h"
#include "runner/settings.h"

namespace runner {

// As test_main: returns the process exit status. `args` holds the program
// path first; settings are read through `settings`, and `limits` shorten
// the run policy's fixed limits. A command line that opens with the
// isolation mode's hand-off runs that one case instead (isolated_child.h).
int run_main(std::span<const std::string> args, std::span<const TestCase> table, const SettingGetter& settings,
             const RunLimits& limits = {});

// test_main with limits of the test's own.
int test_main(int argc, char** argv, std::span<const TestCase> table, const RunLimits& limits);

// Empty when every case has a body, the table is sorted by name, its names
// are unique and every time limit is in range (a table built at run time
// escapes the check that runner::time_limit makes when compiling); otherwise
// what is wrong with it.
std::string check_table(std::span<const TestCase> table);

}  // namespace runner
