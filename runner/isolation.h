// The isolation mode: each case runs in a child process of this same
// program, so that a case that crashes, exits, execs or hangs fails alone
// and the run goes on. The child runs exactly that one case as a case
// thread runs it (capture off: all it writes goes to one pipe, in order)
// and writes its record to a file; the parent keeps the scheduling, the
// reports and the ending, and reads the child's output whole: what it
// writes through std::cout, printf or write(1, ...), and what the programs
// it starts write.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/executor.h"
#include "runner/options.h"
#include "runner/settings.h"

namespace runner {

struct IsolationConfig {
    std::vector<std::string> args;  // the run's command line after the program path, for every child
    bool capture = true;            // false: children write to the console
    bool show_output = false;
    // A case running longer has its process group asked to end, and ended
    // `stop_grace` later; a case's own limit wins.
    std::optional<std::chrono::seconds> time_limit;
    std::chrono::milliseconds stop_grace{2000};
};

// Runs each case in a child process. Throws RunStop when the directory for
// the children's records cannot be made.
std::unique_ptr<CaseExecutor> make_process_executor(IsolationConfig config);

// In a child that the isolation mode started: runs the one case it was
// asked for from `table`, writes its record, and returns the exit status.
// Nullopt when this process is no such child.
std::optional<int> run_isolated_case(const RunOptions& options, std::span<const TestCase> table,
                                     const SettingGetter& settings);

}  // namespace runner
