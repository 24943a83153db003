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
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/fork_server.h"
#include "runner/executor.h"
#include "runner/options.h"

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
    // Forks each case's process from the program as it was before the run
    // started (start_fork_server); without it, each starts from the
    // executable's image.
    std::shared_ptr<platform::ForkServer> fork_server;
};

// What start_fork_server gives: the server; nothing, when the run's cases
// are to start from the executable's image; or, in a process that the
// server forked for a case, that case's request.
using ForkServerStart = std::variant<std::monostate, std::shared_ptr<platform::ForkServer>, IsolatedCaseRequest>;

// Whether a case that the run selects runs in a process of its own, whose
// ending the run judges: the isolation mode is on, or the case expects the
// end of its process. The selection is made only for a table that has such
// a case.
bool isolates_a_case(const RunOptions& options, std::span<const TestCase> table);

// Forks the isolation mode's server from the program as it stands. Call it
// before the run starts any thread (the signal watch, the cases' threads):
// a fork then would leave the server and every case with the locks that
// those threads held. Nothing when the run isolates no cases (the
// isolation mode is off, and no case of `table` that the run selects
// expects the end of its process), lists them,
// has the server turned off (TESTRUN_FORK_SERVER=0), or cannot have one (no
// fork on this system; other threads run already, such as one that a static
// constructor started): the cases then start from the executable's image,
// which is no error. In a process that the server forked, the request is
// for run_isolated_child, and nothing else of the run is to happen there.
ForkServerStart start_fork_server(const RunOptions& options, std::span<const TestCase> table);

// Runs each case in a child process forked by the fork server, or started
// from the running executable's image, so that replacing or removing its
// file during the run changes nothing. A case passes only when its child
// hands back a passing record and then exits with status 0 within
// `stop_grace`.
std::unique_ptr<CaseExecutor> make_process_executor(IsolationConfig config);

}  // namespace runner
