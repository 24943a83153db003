// The runner's entry, for a main() of one's own: parse the command line,
// then list or run the cases. (The testrun::runner_main library brings a
// main() that runs the cases registered with TESTRUN_CASE.)
#pragma once

#include <span>

#include "testrun/case.h"

namespace runner {

// Runs or lists the cases of `table` as the process's arguments and
// environment ask, and returns the process's exit status: 0 on help, a
// completed listing or a run without failures; 101 on a bad command line, a
// malformed setting, an output error, a failed case or a case that called
// exit; 128 + N when signal N interrupted the run. The table must be sorted
// by name with unique names. When cases are still running after the run
// (fail fast, an interruption) and do not end within the grace period, the
// process ends here.
int test_main(int argc, char** argv, std::span<const TestCase> table);

// The same for the cases registered with TESTRUN_CASE (testrun/registry.h),
// sorted by name. A name registered twice ends the process with status 101
// and one message naming both places, before anything runs.
int test_main(int argc, char** argv);

}  // namespace runner
