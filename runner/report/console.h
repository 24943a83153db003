// Text pieces shared by the pretty and terse reports.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/report/reporter.h"

namespace runner {

// "test NAME ... " or "test NAME - should panic ... "; a benchmark's name
// padded with spaces to `bench_width` (0: not padded).
std::string name_column(const TestCase& desc, std::size_t bench_width = 0);

// The name column of `desc` in a report with `config`: benchmarks that the
// run measures are padded to a common width, tests never.
std::string name_column(const TestCase& desc, const ReporterConfig& config);

// A case's elapsed time as reports and the log show it: " <0.123s>".
std::string elapsed_suffix(Seconds elapsed);

}  // namespace runner

namespace runner::console {

// "test NAME has been running for over N seconds\n"
void write_long_running(Output& out, const TestCase& desc, std::chrono::seconds limit);

// "\nrunning N test(s)[ (shuffle seed: S)]\n"
void write_run_start(Output& out, std::size_t count, std::optional<std::uint64_t> seed);

// A section: the title, each entry's captured output, the title again and
// the sorted names.
// The header of repetition `number` of `of` (0: until a failure).
void write_repetition_start(Output& out, std::size_t number, std::size_t of);

void write_section(Output& out, std::string_view title, const Tallies::Entries& entries);

// The summary line, and the extra line for a single case that was ignored
// with a message. Returns success: no case failed, no check failed outside
// any case and the run was not cut short.
bool write_summary(Output& out, const Tallies& tallies);

// The pretty and terse list forms; the count line is pretty only.
void write_discovered(Output& out, const TestCase& desc, std::string_view kind_word);
void write_discovery_counts(Output& out, const DiscoveryCounts& counts);

}  // namespace runner::console
