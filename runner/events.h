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

#include "runner/bench_figures.h"
#include "runner/captured_output.h"
#include "runner/case.h"
#include "runner/options.h"
#include "runner/output.h"

namespace runner {

using Seconds = std::chrono::duration<double>;

struct Outcome {
    enum class Kind { pass, fail, fail_with_message, time_limit_fail, ignored, bench };
    Kind kind = Kind::pass;
    // fail_with_message; for ignored, the reason a case gave when it skipped
    // itself at run time (empty: the descriptor's ignore message stands)
    std::string message;

    bool is_failure() const {
        return kind == Kind::fail || kind == Kind::fail_with_message || kind == Kind::time_limit_fail;
    }
};

// Why a case failed, for reports that show the failure apart from the
// case's output (the JUnit report file).
struct FailureDetail {
    std::string type;     // what failed: "check failure", an exception's type, "timeout", ...
    std::string message;  // what the failure said; its first line is its headline
    std::string block;    // the failure as a reader sees it (the first failure's block)
    // Whether `block` is, byte for byte, the last occurrence of the failure
    // block in the case's captured output (and so is each of `later_blocks`).
    bool block_in_output = false;
    // The blocks of the case's later failures, in order: a case whose
    // checks go on may fail more than once.
    std::vector<std::string> later_blocks = {};
};

// A finished case. `desc` points into the run's own copy of the selected
// descriptors, which outlives every report event.
struct CompletedCase {
    const TestCase* desc;
    Outcome outcome;
    std::optional<Seconds> elapsed;  // present only when time options are on
    CapturedOutput output;           // captured bytes
    // How long the body ran, measured whatever the time options; zero for a
    // case whose body did not run (ignored) or did not finish (interrupted).
    Seconds duration{0};
    // Set for a failed case whose failure the runner saw.
    std::optional<FailureDetail> failure = std::nullopt;
    // A benchmark's measurement (outcome bench).
    std::optional<BenchFigures> bench = std::nullopt;
    // With retries: how many times the case ran, and the failures of the
    // tries before the last.
    unsigned tries = 1;
    struct FailedTry {
        Outcome outcome;
        std::optional<FailureDetail> failure;
        // Only its first lines (failed_try_output_lines, _bytes): a case that
        // fails every try keeps its last try's output whole, never all of
        // them.
        CapturedOutput output;
        Seconds duration{0};
    };
    std::vector<FailedTry> failed_tries = {};

    // Passed, but only after failing first.
    bool flaky() const { return outcome.kind == Outcome::Kind::pass && !failed_tries.empty(); }
};

// Why an ignored case was ignored: the reason it gave when it skipped
// itself, else its descriptor's ignore message, if any.
std::optional<std::string_view> ignore_reason(const CompletedCase& result);
// How much of a failed try's output is kept once the case runs again.
inline constexpr std::size_t failed_try_output_lines = 100;
inline constexpr std::size_t failed_try_output_bytes = 64 * 1024;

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
    Entries time_failures;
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

struct DiscoveryCounts {
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

// Every operation may throw OutputError; the first one ends the run. A
// reporter overrides the events it uses; the others do nothing.
class Reporter {
public:
    virtual ~Reporter() = default;
    // List mode: once, then once per listed case, then once.
    virtual void discovery_start() {}
    virtual void case_discovered(const TestCase&, std::string_view /*kind_word*/) {}
    virtual void discovery_finish(const DiscoveryCounts&) {}
    // Run mode: run_start once; per case case_start, at most one case_timeout
    // (concurrent runs only), case_result; run_finish once, returning success.
    virtual void run_start(std::size_t /*count*/, std::optional<std::uint64_t> /*seed*/) {}
    // A run that repeats its cases starts repetition `number` (from 1) of
    // `of` (0: until a repetition has a failure); before its first case.
    virtual void repetition_start(std::size_t /*number*/, std::size_t /*of*/) {}
    virtual void case_start(const TestCase&) {}
    // `limit` is how long the case has been running.
    virtual void case_timeout(const TestCase&, std::chrono::seconds /*limit*/) {}
    virtual void case_result(const CompletedCase&, const Tallies&) {}
    // A run that ended early: once per selected case that was never
    // reported (not started, or abandoned by fail fast), after the last
    // case_result. Only the report files list them; `reason` says why
    // ("not run: the run ended after ...").
    virtual void case_not_run(const TestCase&, std::string_view /*reason*/) {}
    virtual bool run_finish(const Tallies& tallies) { return tallies.failed == 0; }
};

struct ReporterConfig {
    bool color = false;
    bool concurrent = false;
    bool show_output = false;
    std::optional<TimeOptions> time;
    // The report files' dialect: every case result carries its duration,
    // whatever the time options, and a case run more than once its tries.
    // The reports on standard output keep their fixed layout.
    bool file_dialect = false;
    // The run measures its benchmarks (--bench): their names are padded to
    // the longest of them, `bench_name_width`.
    bool measure_benchmarks = false;
    std::size_t bench_name_width = 0;
};

std::unique_ptr<Reporter> make_pretty_reporter(Output& out, const ReporterConfig& config);
std::unique_ptr<Reporter> make_terse_reporter(Output& out, const ReporterConfig& config);
std::unique_ptr<Reporter> make_json_reporter(Output& out, const ReporterConfig& config);
std::unique_ptr<Reporter> make_junit_reporter(Output& out, const ReporterConfig& config);
// The console report that `format` names.
std::unique_ptr<Reporter> make_reporter(Format format, Output& out, const ReporterConfig& config);
// The JUnit document of the report files, in the layout CI dashboards read:
// one suite named `suite_name` with its start time and host, every case
// with its real duration, failures with their message and type, ignored
// cases and cases not run as skipped. Lists nothing in list mode.
std::unique_ptr<Reporter> make_junit_file_reporter(Output& out, std::string suite_name);

}  // namespace runner
