/*
 * Runs a callable with a case state, a context and an in-flight mark set up around it, then
 * returns the failures, the stop flag and the captured output.
 */
#include "tests/support/in_case.h"

#include <memory>

#include "runner/case_context.h"
#include "runner/check.h"

namespace support {

RanInCase run_in_case(const std::function<void()>& body, const std::string& name) {
    RanInCase ran;
    runner::CaptureBuffer output;
    auto state = std::make_shared<runner::CaseState>(name, &output, false, "in_case.cpp:1:1");
    {
        runner::CaseContext context{state->name(), &output, false, state};
        runner::CaseScope scope(context);
        runner::InFlight in_flight(*state);
        // Only CheckFailure counts as a stop; an exception of another type passes through to the
        // caller, and no result is returned.
        try {
            body();
        } catch (const runner::CheckFailure&) {
            ran.stopped = true;
        }
        ran.failures = state->close();
    }
    ran.output = output.take();
    return ran;
}

}  // namespace support
