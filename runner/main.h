// The runner's entry: parse the command line, then list or run the cases.
#pragma once

#include <span>
#include <string>

#include "runner/case.h"
#include "runner/options.h"
#include "runner/settings.h"

namespace runner {

// Returns the process exit status: 0 on help, a completed listing or a run
// without failures; 101 on a bad command line, a malformed setting, an output
// error, a failed case or a case that called exit; 128 + N when signal N
// interrupted the run. `args` holds the program path first. The table must be
// sorted by name with unique names. `limits` are for the runner's own tests.
// When cases are still running after the run (fail fast, an interruption)
// and do not end within the grace period, the process ends here. A command
// line that opens with the isolation mode's hand-off runs that one case
// instead (isolated_child.h).
int run_main(std::span<const std::string> args, std::span<const TestCase> table, const SettingGetter& settings,
             const RunLimits& limits = {});

// Convenience for main(): the process's arguments and environment.
int test_main(int argc, char** argv, std::span<const TestCase> table, const RunLimits& limits = {});

// The same for the cases registered with TESTRUN_CASE (runner/registry.h),
// sorted by name. A name registered twice ends the process with status 101
// and one message naming both places, before anything runs.
int test_main(int argc, char** argv);

// Empty when the table is sorted by name, its names are unique and every
// time limit is in range (a table built at run time escapes the check that
// runner::time_limit makes when compiling); otherwise what is wrong with it.
std::string check_table(std::span<const TestCase> table);

}  // namespace runner
