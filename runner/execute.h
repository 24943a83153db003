// Running one case body on the calling thread and judging its outcome.
#pragma once

#include <optional>

#include "runner/events.h"

namespace runner {

struct ExecuteConfig {
    bool capture = true;
    std::optional<TimeOptions> time;
    bool backtrace = false;  // failure blocks carry a backtrace
    // Whether a passed case's output is wanted (show-output); otherwise it
    // is dropped as soon as the case has passed.
    bool keep_passed_output = true;
};

// Calls the body in the case's context (its name, capture as configured) and
// with timing as configured, catches whatever ends it, and applies the
// outcome rules (expected failures, time limit).
CompletedCase execute_case(const TestCase& desc, const ExecuteConfig& config);

// What a body's failure carried: a text, or a value of another type.
struct FailureValue {
    bool is_text;
    std::string text;  // the message, or the type's name
};

// The outcome for a body that returned normally (nullopt) or failed.
Outcome judge(const TestCase& desc, const std::optional<FailureValue>& failure);

}  // namespace runner
