// The isolation mode's child: a process that a run started to run one of
// its cases (process_executor.h). It runs the case as a case thread runs
// it, but with capture off, so that everything it writes goes to the one
// stream the run reads, the failure block included; then it hands the
// case's record back over its report pipe and ends.
#pragma once

#include <span>

#include "runner/case.h"
#include "runner/options.h"

namespace runner {

// Runs the case that `request` names in `table` and returns the exit
// status: 0 once the record is handed back, whatever the case's outcome;
// 101 when the request cannot be followed (no such case, no report pipe,
// the run is gone), or when a check failed after the record (in the
// tear-down of a shared resource), which the run then judges. Call it before anything else of a run: it takes the
// report pipe from what the case could inherit, and makes this process end
// when the run ends.
int run_isolated_child(const IsolatedCaseRequest& request, const RunOptions& options, std::span<const TestCase> table);

}  // namespace runner
