// The run's tallies, kept by the reports from the case results: the counts
// of the summary and the cases of the console report's sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/case_result.h"

namespace runner {

// Counts and lists kept from the case results.
struct Tallies {
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    std::size_t filtered_out = 0;
    std::size_t flaky = 0;  // passed on a retry (counted among the passed)
    // A case in a section of the console report: its output (shared with
    // its record, not copied) and what the report adds after it.
    struct Entry {
        const TestCase* desc;
        CapturedOutput output;
        std::string note = {};  // "note: " + the message of a failure with one
    };
    using Entries = std::vector<Entry>;
    // Passed cases are kept for the successes section only when it will be
    // shown (--show-output).
    bool show_output = true;
    Entries successes;
    Entries failures;
    Entries critical_time_failures;
    // Ignored cases, each with its reason (ignore_reason).
    std::vector<std::pair<const TestCase*, std::optional<std::string>>> ignores;
    Seconds elapsed{0};
    // Set when the run was cut short (an interrupt, an exit or a crash in a
    // case, a report that could not be written): why. The cases still
    // running then were reported as failed.
    std::optional<std::string> cut_short;
    // Checks that failed on threads carrying no case while no case or
    // several were in flight: they fail the run, though no case failed.
    std::vector<std::string> outside_failures;
    // The run's shuffle seed when it shuffles: each failure's notes name it.
    std::optional<std::uint64_t> shuffle_seed;

    // Adds a result; a failure with a message gets "note: " + message
    // after its output, and in a shuffled run a note with the seed.
    void record(const CompletedCase& result);
};

}  // namespace runner
