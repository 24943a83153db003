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
#include "runner/events.h"
#include "runner/options.h"
#include "platform/fork_server.h"
#include "platform/signals.h"
#include "runner/shutdown.h"

namespace runner {

// Lists the selected cases. Throws OutputError.
void list_cases(const RunOptions& options, std::span<const TestCase> table, Output& out);

// How a run ended, for the caller to name on standard error and to finish
// (shutdown::RunScope::finish).
struct RunEnd {
    int status = 0;                   // 0, 101, or 128 + N after signal N
    std::vector<std::string> errors;  // lines for standard error
    std::chrono::milliseconds grace{0};  // how long cases still running may take to end
    std::optional<platform::Notice> crash;  // the process dies of it once the run has ended
};

// Runs the selected cases and reports them. However the run ends (all cases
// done, fail fast, an interruption from `scope`, a report or the log file
// that cannot be written, a thread refused), it ends one way: no further
// case starts, the cases in flight are reported (as cut short, except the
// ones fail fast abandons), the report files list the cases that never
// ran, and every report is finished and its file put in place. Everything
// it needs from the environment is in `options`; the premature-exit file
// exists while it runs. `args` holds the program path first. Isolated cases
// are forked by `fork_server` when there is one. Throws RunStop or
// OutputError before any case starts.
RunEnd run_cases(std::span<const std::string> args, const RunOptions& options, const RunLimits& limits,
                 std::span<const TestCase> table, Output& out, shutdown::RunScope& scope,
                 std::shared_ptr<platform::ForkServer> fork_server = nullptr);

}  // namespace runner
