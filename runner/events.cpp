#include "runner/events.h"

#include "runner/reporter_decorator.h"

namespace runner {

void Tallies::record(const CompletedCase& result) {
    switch (result.outcome.kind) {
    case Outcome::Kind::pass:
        ++passed;
        if (result.flaky()) ++flaky;
        if (show_output) successes.emplace_back(result.desc, result.output);
        break;
    case Outcome::Kind::fail:
        ++failed;
        failures.emplace_back(result.desc, result.output);
        break;
    case Outcome::Kind::fail_with_message:
        ++failed;
        failures.emplace_back(result.desc, result.output + "note: " + result.outcome.message);
        break;
    case Outcome::Kind::time_limit_fail:
        ++failed;
        time_failures.emplace_back(result.desc, result.output);
        break;
    case Outcome::Kind::ignored:
        ++ignored;
        ignores.emplace_back(result.desc, result.output);
        break;
    case Outcome::Kind::bench:
        ++measured;
        break;
    }
}

namespace {

struct FlushAfter {
    std::unique_ptr<Reporter> inner;
    Output* out;

    template <class Event>
    void operator()(Event&& event) {
        event(*inner);
        out->flush();
    }
};

}  // namespace

std::unique_ptr<Reporter> make_reporter(Format format, Output& out, const ReporterConfig& config) {
    switch (format) {
    case Format::pretty: return make_pretty_reporter(out, config);
    case Format::terse: return make_terse_reporter(out, config);
    case Format::json: return make_json_reporter(out, config);
    case Format::junit: return make_junit_reporter(out, config);
    }
    return make_pretty_reporter(out, config);
}

std::unique_ptr<Reporter> flushing_reporter(std::unique_ptr<Reporter> reporter, Output& out) {
    return std::make_unique<DecoratedReporter<FlushAfter>>(FlushAfter{std::move(reporter), &out});
}

GuardedReporter::GuardedReporter(Reporter& inner, std::string label) : guard_(Guard{&inner, std::move(label), {}}) {}

}  // namespace runner
