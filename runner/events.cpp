#include "runner/events.h"

namespace runner {

void Tallies::record(const CompletedCase& result) {
    switch (result.outcome.kind) {
    case Outcome::Kind::pass:
        ++passed;
        if (keep_successes) successes.emplace_back(result.desc, result.output);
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

}  // namespace runner
