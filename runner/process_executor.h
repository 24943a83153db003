// The isolation mode's executor: each case runs in a child process of this
// same program (isolated_child.h), so that a case that crashes, exits,
// execs or hangs fails alone and the run goes on. The parent keeps the
// scheduling, the reports and the ending; it reads the child's output
// whole (what it writes through std::cout, printf or write(1, ...), and what
// the programs it starts write) and the case's record from the child's
// report pipe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/executor.h"

namespace runner {

struct IsolationConfig {
    std::vector<std::string> args;  // the run's command line after the program path, for every child
    bool capture = true;            // false: children write to the console
    bool show_output = false;
    // A case running longer has its process group asked to end, and ended
    // `stop_grace` later; a case's own limit wins.
    std::optional<std::chrono::seconds> time_limit;
    // Also how long a child has to exit once its record is in, before it is
    // asked to end.
    std::chrono::milliseconds stop_grace{2000};
    // What runner::run_seed() gives in each child.
    std::uint64_t seed = 0;
};

// Runs each case in a child process started from the running executable's
// image, so that replacing or removing its file during the run changes
// nothing. A case passes only when its child hands back a passing record
// and then exits with status 0 within `stop_grace`.
std::unique_ptr<CaseExecutor> make_process_executor(IsolationConfig config);

}  // namespace runner
