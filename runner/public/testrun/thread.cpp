#include "testrun/thread.h"

#include <exception>
#include <string>
#include <vector>

#include "runner/case_context.h"
#include "runner/case_state.h"
#include "testrun/check.h"
#include "runner/failure.h"
#include "runner/notes_in_scope.h"

namespace runner {

namespace detail {

struct CarriedCase {
    std::shared_ptr<CaseState> state;
    std::vector<std::string> notes;
};

struct InstalledCase {
    CaseContext context;
    CaseScope scope{context};
};

}  // namespace detail

CaseCarrier CaseCarrier::of_calling_thread() {
    CaseCarrier carrier;
    CaseContext* context = current_case();
    if (!context || !context->state) return carrier;
    // From now on the case's own thread writes its output under the lock
    // too: this thread sets it before any other thread has the case.
    context->output_shared = true;
    carrier.carried_ = std::make_shared<const detail::CarriedCase>(detail::CarriedCase{context->state, notes_in_scope()});
    return carrier;
}

CarriedScope::CarriedScope(const CaseCarrier& carrier) {
    if (!carrier.carried_) return;
    const detail::CarriedCase& carried = *carrier.carried_;
    installed_.reset(new detail::InstalledCase{CaseContext{carried.state->name(), nullptr, carried.state->backtrace(),
                                                           carried.state, true, true, carried.notes}});
}

CarriedScope::~CarriedScope() = default;

void CaseCarrier::run(void (*body)(void*), void* argument) const {
    const CarriedScope scope(*this);
    try {
        body(argument);
    } catch (const CheckFailure&) {
        // Recorded where it failed; it ends this function only.
    } catch (...) {
        // The unwinding of a thread that ends itself (pthread_exit) is no
        // exception, and must go on.
        if (!std::current_exception()) throw;
        const std::string location = carried_ ? carried_->state->location() : std::string("<unknown>");
        record_failure(location,
                       RecordedFailure{true, "a thread of the test ended with an exception: " + current_exception_text(),
                                       "exception on a thread of the test"},
                       std::string());
    }
}

void CaseCarrier::run_task(void (*body)(void*), void* argument) const {
    const CarriedScope scope(*this);
    try {
        body(argument);
    } catch (const CheckFailure&) {
        // Recorded where it failed; it ends this task only.
    }
}

namespace {

// What a bound callback carries to its one call.
struct BoundCall {
    CaseCarrier carrier;
    void (*function)(void*);
    void* argument;
};

void call_bound(void* pending) {
    const std::unique_ptr<BoundCall> call(static_cast<BoundCall*>(pending));
    call->carrier.run_task(call->function, call->argument);
}

}  // namespace

BoundCallback bind_to_case(void (*function)(void*), void* argument) {
    return {&call_bound, new BoundCall{CaseCarrier::of_calling_thread(), function, argument}};
}

}  // namespace runner
