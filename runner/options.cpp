/*
 * Resolves two settings at the point of use: the warn and critical times for a case's kind, and
 * how many cases run at once.
 */
#include "runner/options.h"

#include "platform/thread.h"
#include "runner/errors.h"

namespace runner {

TimeThreshold TimeOptions::threshold_for(CaseKind kind) const {
    switch (kind) {
    case CaseKind::unit: return unit;
    case CaseKind::integration: return integration;
    case CaseKind::doc_example: return doc_example;
    case CaseKind::unclassified: break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

std::size_t thread_count(const RunOptions& options) {
    // The refusal is tested first, so it stops the run even when a count is also set.
    if (options.test_threads_refusal) throw RunStop(*options.test_threads_refusal);
    if (options.test_threads) return *options.test_threads;
    return platform::processor_count();
}

}  // namespace runner
