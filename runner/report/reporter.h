// The reporter: what turns the run's events into bytes for someone. The run
// emits the events on its main thread, one at a time; each reporter (the
// formats, the log file, the report files) only consumes them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/case_result.h"
#include "runner/options.h"
#include "runner/report/output.h"
#include "runner/report/tallies.h"

namespace runner {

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
    // Run mode: run_start once; per case case_start, at most one case_long_running
    // (concurrent runs only), case_result; run_finish once, returning success.
    virtual void run_start(std::size_t /*count*/, std::optional<std::uint64_t> /*seed*/) {}
    // A run that repeats its cases starts repetition `number` (from 1) of
    // `of` (0: until a repetition has a failure); before its first case.
    virtual void repetition_start(std::size_t /*number*/, std::size_t /*of*/) {}
    virtual void case_start(const TestCase&) {}
    // `limit` is how long the case has been running.
    virtual void case_long_running(const TestCase&, std::chrono::seconds /*limit*/) {}
    virtual void case_result(const CompletedCase&) {}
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
    // The suite's name in the JUnit report file.
    std::string suite_name = {};
    // The run measures its benchmarks (--bench): their names are padded to
    // the longest of them, `bench_name_width`.
    bool measure_benchmarks = false;
    std::size_t bench_name_width = 0;
};

}  // namespace runner
