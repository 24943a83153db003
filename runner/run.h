// The run policy: which cases run, in what order and how many at once, what
// is reported, and how the run ends. The machinery that starts case threads
// is the scheduler's (scheduler.h).
#pragma once

#include <span>
#include <stdexcept>

#include "runner/case.h"
#include "runner/events.h"
#include "runner/options.h"
#include "runner/settings.h"

namespace runner {

// The runner stops at once: the message goes to standard error, exit 101.
class RunStop : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lists the selected cases. Throws OutputError.
void list_cases(const RunOptions& options, std::span<const TestCase> table, Output& out);

// Runs the selected cases and reports them; returns the exit status: 0 when
// none failed, 101 when one failed or a case called exit, 128 + N when
// signal N interrupted the run. Cases still running when it returns (fail
// fast, an interruption) are left to shutdown::finish. Throws OutputError
// or RunStop.
int run_cases(const RunOptions& options, const RunLimits& limits, std::span<const TestCase> table,
              const SettingGetter& settings, Output& out);

// The number of cases that run at once: the option, the thread-count setting
// or the number of logical processors. Throws RunStop on a malformed setting.
std::size_t thread_count(const RunOptions& options, const SettingGetter& settings);

}  // namespace runner
