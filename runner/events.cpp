#include "runner/events.h"

namespace runner {

void Tallies::record(const CompletedCase& result) {
    switch (result.outcome.kind) {
    case Outcome::Kind::pass:
        ++passed;
        if (result.flaky()) ++flaky;
        if (show_output) successes.push_back({result.desc, result.output});
        break;
    case Outcome::Kind::fail:
        ++failed;
        failures.push_back({result.desc, result.output});
        break;
    case Outcome::Kind::fail_with_message:
        ++failed;
        failures.push_back({result.desc, result.output, "note: " + result.outcome.message});
        break;
    case Outcome::Kind::time_limit_fail:
        ++failed;
        time_failures.push_back({result.desc, result.output});
        break;
    case Outcome::Kind::ignored:
        ++ignored;
        ignores.push_back({result.desc, result.output});
        break;
    case Outcome::Kind::bench:
        ++measured;
        break;
    }
}

std::unique_ptr<Reporter> make_reporter(Format format, Output& out, const ReporterConfig& config) {
    switch (format) {
    case Format::pretty: return make_pretty_reporter(out, config);
    case Format::terse: return make_terse_reporter(out, config);
    case Format::json: return make_json_reporter(out, config);
    case Format::junit: return make_junit_reporter(out, config);
    }
    return make_pretty_reporter(out, config);
}

}  // namespace runner
