// A discovered test (--testrun-discovered) is judged by its process's
// status alone, so a case that ends the process by itself (`_exit(0)`, a
// kill) would leave a status that reads as the runner's, and no report
// file. Such a run goes on in a process of its own, which this one guards
// (platform/run_guard.h): a run that ended without handing its verdict
// fails, here.
#pragma once

#include <optional>
#include <span>

#include "runner/case.h"
#include "runner/options.h"

namespace runner {

// Call it before the run starts any thread. Nothing where the run goes on
// in this process: in the guarded run's process; for a run that is no
// discovered test's; where each selected case already runs in a process
// of its own whose ending the run judges (isolates_a_case); and where the
// system gives no guard (Windows). In the guard, once the run's process
// ended: the status to end with. That is the run's own when it handed its
// verdict, and a run that died of a signal after its verdict ends this
// process by the same signal. A run that ended without its verdict fails
// with 101: one line on standard error names its case and how its process
// ended ("error: test 'x' ended without the runner's verdict (its process
// exited with status 0)"), and the report files the run was asked for
// are written again, with that case failed for that reason.
std::optional<int> guard_discovered_run(const RunOptions& options, std::span<const TestCase> table);

}  // namespace runner
