// Running one case body on the calling thread and judging its outcome.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runner/case_result.h"
#include "runner/case_state.h"
#include "runner/options.h"

namespace runner {

struct ExecuteConfig {
    bool capture = true;
    std::optional<TimeOptions> time;
    bool backtrace = false;  // failure blocks carry a backtrace
    // Whether a passed case's output is wanted (--show-output); otherwise
    // it is dropped as soon as the case has passed.
    bool show_output = true;
    // Benchmarks are measured (--bench); otherwise their work runs once and
    // they pass or fail as plain cases.
    bool measure_benchmarks = false;
    // Sees each failure of the case as it happens, before the case ends: a
    // case whose process may end before the case does hands them on so.
    FailureWitness on_failure = nullptr;
    // The ending watch's handlers come back after the case where code under
    // test replaced them, for the cases after it; a process that runs one
    // case and ends its watch with it has none.
    bool restore_ending_handlers = true;
};

// Receives the record of a case whose body ended its own thread.
using ThreadExitSink = std::function<void(CompletedCase)>;

// Calls the body in the case's context (its name, capture as configured,
// streams as the first case found them), times it, catches whatever ends it,
// and applies the outcome rules (expected failures, time limit). A failed
// case's record says why it failed. A benchmark that passed while measured
// has the outcome bench and its figures.
//
// A body that ends its own thread (pthread_exit, cancellation) fails with
// "the case's thread exited before the case finished": `on_thread_exit`
// receives that record, and the thread's unwinding goes on, so this does not
// return. In a process that the body forked, the child does not come back
// either: it ends with a note on standard error, with status 0 when the body
// passed there and 101 when it failed.
CompletedCase execute_case(const TestCase& desc, const ExecuteConfig& config,
                           const ThreadExitSink& on_thread_exit = nullptr);

// What a body's failure carried: a text, or a value of another type.
struct FailureValue {
    bool is_text;
    std::string text;        // the message, or the type's name
    std::string type = {};   // what failed: "check failure", the exception's type, ...
    std::string block = {};  // the failure block written into the case's output
    // The blocks of the case's later failures, in order (checks that go on).
    std::vector<std::string> later_blocks = {};
};

// The outcome for a body that returned normally (nullopt) or failed.
Outcome judge(const TestCase& desc, const std::optional<FailureValue>& failure);

}  // namespace runner
