// The run policy: which cases run, in what order and how many at once, what
// is reported, and how the run ends. The machinery that starts case threads
// is the scheduler's (scheduler.h); the end of the process is shutdown's.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/case.h"
#include "runner/errors.h"
#include "runner/report/output.h"
#include "runner/options.h"
#include "platform/fork_server.h"
#include "platform/signals.h"
#include "runner/shutdown.h"

namespace runner {

// Lists the selected cases, in the listing of case discovery when the
// options ask for it. Returns notes for standard error. Throws OutputError,
// and RunStop for a case that case discovery cannot list.
std::vector<std::string> list_cases(const RunOptions& options, std::span<const TestCase> table, Output& out);

// How a run ended, for the caller to finish (shutdown::RunScope::finish).
using RunEnd = shutdown::Ending;

// Runs the selected cases and reports them. However the run ends (all cases
// done, fail fast, an interruption from `scope`, a report or the log file
// that cannot be written, a thread refused), it ends one way: no further
// case starts, the cases in flight are reported (as cut short, except the
// ones fail fast abandons), the report files list the cases that never
// ran, and every report is finished and its file put in place. When an
// interruption comes while the run's own thread runs a case (no other
// thread was to be had), the thread that brings it does all that and ends
// the process through `scope`. Everything it needs from the environment is
// in `options`; the premature-exit file exists while it runs. `args` holds
// the program path first. Isolated cases are forked by `fork_server` when
// there is one. Throws RunStop or OutputError before any case starts.
RunEnd run_cases(std::span<const std::string> args, const RunOptions& options, const RunLimits& limits,
                 std::span<const TestCase> table, Output& out, shutdown::RunScope& scope,
                 std::shared_ptr<platform::ForkServer> fork_server = nullptr);

}  // namespace runner
