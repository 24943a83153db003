/*
 * Counts each case result under its outcome and keeps the cases that the console report lists.
 * record_outcome returns a pointer to the failure it has just added, whichever list that went to,
 * so that record can add the seed note in one place.
 */
#include "runner/report/tallies.h"

namespace runner {

namespace {

// Counts the result; the entry of the failure it added, if any.
Tallies::Entry* record_outcome(Tallies& t, const CompletedCase& result) {
    switch (result.outcome.kind) {
    case Outcome::Kind::pass:
        ++t.passed;
        if (result.flaky()) ++t.flaky;
        if (t.show_output) t.successes.push_back({result.desc, result.output});
        break;
    case Outcome::Kind::fail:
        ++t.failed;
        t.failures.push_back({result.desc, result.output});
        // Valid only until the next push_back, which may move the entries; record is done with it
        // before then.
        return &t.failures.back();
    case Outcome::Kind::fail_with_message:
        ++t.failed;
        t.failures.push_back({result.desc, result.output, "note: " + result.outcome.message});
        return &t.failures.back();
    case Outcome::Kind::critical_time_fail:
        ++t.failed;
        t.critical_time_failures.push_back({result.desc, result.output});
        return &t.critical_time_failures.back();
    case Outcome::Kind::ignored:
        ++t.ignored;
        if (auto reason = ignore_reason(result)) t.ignores.emplace_back(result.desc, std::string(*reason));
        else t.ignores.emplace_back(result.desc, std::nullopt);
        break;
    case Outcome::Kind::bench:
        ++t.measured;
        break;
    }
    return nullptr;
}

}  // namespace

void Tallies::record(const CompletedCase& result) {
    Entry* failure = record_outcome(*this, result);
    // A failure in a shuffled run says how to get the same order and the
    // same runner::run_seed() again.
    if (failure && shuffle_seed) {
        const std::string seed = std::to_string(*shuffle_seed);
        // The newline only separates two notes: a failure with a message gets the seed note on a
        // second line, one without starts with it.
        failure->note += (failure->note.empty() ? "" : "\n") + std::string("note: the run's seed was ") + seed +
                         " (runner::run_seed()); --shuffle-seed " + seed + " runs the same order with the same seed";
    }
}

}  // namespace runner
