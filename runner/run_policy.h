// The run policy's decisions on a case's result: whether the case runs again
// and whether the run starts no further case. The scheduler asks as each
// try ends (on the case's thread, or the run's), and the run asks the same
// when it takes the result, so the two never disagree. Which case starts
// next is the policy's start rule (start_rule.h).
#pragma once

#include <cstddef>

#include "runner/case_result.h"

namespace runner {

struct ResultPolicy {
    // A failed case runs again up to this many times (TESTRUN_RETRIES).
    unsigned retries = 0;
    // No case starts after a failure (--fail-fast).
    bool fail_fast = false;

    // Whether the case runs again after `tried`, when `failed_before` of its
    // tries failed before this one.
    bool runs_again(const CompletedCase& tried, std::size_t failed_before) const {
        return tried.outcome.is_failure() && failed_before < retries;
    }

    // Whether no case is to start after this result, which is the case's
    // last try.
    bool stops_starts(const CompletedCase& result) const { return fail_fast && result.outcome.is_failure(); }
};

}  // namespace runner
