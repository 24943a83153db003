/*
 * Defines the flushing wrapper and the guard's constructor; DecoratedReporter hands FlushAfter
 * each event to run on the reporter it owns.
 */
#include "runner/report/decorators.h"

namespace runner {

namespace {

struct FlushAfter {
    std::unique_ptr<Reporter> inner;
    Output* out;

    template <class Event>
    void operator()(Event&& event) {
        // An event that throws skips the flush.
        event(*inner);
        out->flush();
    }
};

}  // namespace

std::unique_ptr<Reporter> flushing_reporter(std::unique_ptr<Reporter> reporter, Output& out) {
    return std::make_unique<DecoratedReporter<FlushAfter>>(FlushAfter{std::move(reporter), &out});
}

GuardedReporter::GuardedReporter(Reporter& inner, std::string label) : guard_(Guard{&inner, std::move(label), {}}) {}

}  // namespace runner
