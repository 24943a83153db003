// Runs a piece of a case body on the calling thread as a case in flight
// would run: with a context, a failure list and captured output. For the
// unit tests of checks, notes and the threads a case starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runner/case_state.h"

namespace support {

struct RanInCase {
    std::vector<runner::RecordedFailure> failures;  // the case's list, in order
    bool stopped = false;  // a stopping check ended the body
    std::string output;    // what the case captured, failure blocks included
};

// Calls `body` as the case `name`; the case is in flight meanwhile.
RanInCase run_in_case(const std::function<void()>& body, const std::string& name = "in_case");

}  // namespace support
