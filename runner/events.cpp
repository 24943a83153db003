#include "runner/events.h"

namespace runner {

std::optional<std::string_view> ignore_reason(const CompletedCase& result) {
    if (!result.outcome.message.empty()) return result.outcome.message;
    return result.desc->ignore_message;
}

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
        if (auto reason = ignore_reason(result)) ignores.emplace_back(result.desc, std::string(*reason));
        else ignores.emplace_back(result.desc, std::nullopt);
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
    // Reached only when format holds a value outside the enumerators; the caller still gets a
    // reporter.
    return make_pretty_reporter(out, config);
}

}  // namespace runner
