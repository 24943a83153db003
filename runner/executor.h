// What runs a case: the scheduler starts every case through one executor and
// learns of its end through the record it returns, whatever ran it.
#pragma once

#include <memory>

#include "runner/execute.h"

namespace runner {

class CaseExecutor {
public:
    virtual ~CaseExecutor() = default;

    // Runs the case and judges it, on the calling thread (a case thread, or
    // the run's own). `on_thread_exit` as for execute_case: called instead of
    // returning when the body ends the calling thread.
    virtual CompletedCase run(const TestCase& desc, const ThreadExitSink& on_thread_exit) = 0;

    // Whether `run` itself stops the case at its time limit and returns its
    // failure. Otherwise the scheduler watches the limit, and a case past it
    // ends the run, since nothing can stop it.
    virtual bool stops_at_time_limit(const TestCase& desc) const = 0;

    // Whether `run` only waits for the case to run elsewhere (in a process
    // of its own), so that the thread that calls it needs none of a case
    // thread's context and may be the run's own.
    virtual bool runs_elsewhere(const TestCase& desc) const = 0;
};

// Runs cases in this process, on the calling thread: the specified mode.
std::unique_ptr<CaseExecutor> make_thread_executor(ExecuteConfig config);

// Runs the cases that expect the end of their process
// (TestCase::expected_death) by `in_processes`, every other case by
// `on_threads`: a run on threads whose death cases each get a process.
std::unique_ptr<CaseExecutor> make_split_executor(std::unique_ptr<CaseExecutor> on_threads,
                                                  std::unique_ptr<CaseExecutor> in_processes);

}  // namespace runner
