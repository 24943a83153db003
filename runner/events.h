// Report events. The run loop emits them on its main thread, one at a time;
// each formatter (pretty, terse, JSON, JUnit) only consumes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/case.h"
#include "runner/options.h"
#include "runner/output.h"

namespace runner {

using Seconds = std::chrono::duration<double>;

struct Outcome {
    enum class Kind { pass, fail, fail_with_message, time_limit_fail, ignored, bench };
    Kind kind = Kind::pass;
    std::string message;  // fail_with_message; ignored cases use the descriptor's

    bool is_failure() const {
        return kind == Kind::fail || kind == Kind::fail_with_message || kind == Kind::time_limit_fail;
    }
};

// A finished case. `desc` points into the run's own copy of the selected
// descriptors, which outlives every report event.
struct CompletedCase {
    const TestCase* desc;
    Outcome outcome;
    std::optional<Seconds> elapsed;  // present only when time options are on
    std::string output;              // captured bytes
};

// Counts and lists kept from the case results.
struct Tallies {
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    std::size_t filtered_out = 0;
    using Entries = std::vector<std::pair<const TestCase*, std::string>>;
    // Only the successes section reads the passed cases: they are kept only
    // when it will be shown.
    bool keep_successes = true;
    Entries successes;
    Entries failures;
    Entries time_failures;
    Entries ignores;
    Seconds elapsed{0};

    // Adds a result; a failure with a message gets "note: " + message
    // appended to its stored output.
    void record(const CompletedCase& result);
};

struct DiscoveryCounts {
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

// Every operation may throw OutputError; the first one ends the run.
class Reporter {
public:
    virtual ~Reporter() = default;
    // List mode: once, then once per listed case, then once.
    virtual void discovery_start() = 0;
    virtual void case_discovered(const TestCase& desc, std::string_view kind_word) = 0;
    virtual void discovery_finish(const DiscoveryCounts& counts) = 0;
    // Run mode: run_start once; per case case_start, at most one case_timeout
    // (concurrent runs only), case_result; run_finish once, returning success.
    virtual void run_start(std::size_t count, std::optional<std::uint64_t> seed) = 0;
    virtual void case_start(const TestCase& desc) = 0;
    // `limit` is how long the case has been running.
    virtual void case_timeout(const TestCase& desc, std::chrono::seconds limit) = 0;
    virtual void case_result(const CompletedCase& result, const Tallies& tallies) = 0;
    virtual bool run_finish(const Tallies& tallies) = 0;
};

struct ReporterConfig {
    bool color = false;
    bool concurrent = false;
    bool show_output = false;
    std::optional<TimeOptions> time;
};

// Flushes `out` after every event that `reporter` handles, so that each
// event's text is on its descriptor before the run goes on.
std::unique_ptr<Reporter> flushing_reporter(std::unique_ptr<Reporter> reporter, Output& out);

std::unique_ptr<Reporter> make_pretty_reporter(Output& out, const ReporterConfig& config);
std::unique_ptr<Reporter> make_terse_reporter(Output& out, const ReporterConfig& config);
std::unique_ptr<Reporter> make_json_reporter(Output& out, const ReporterConfig& config);
std::unique_ptr<Reporter> make_junit_reporter(Output& out, const ReporterConfig& config);

}  // namespace runner
