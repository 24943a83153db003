// Environment settings and the integer syntax shared by options and settings.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace runner {

// Reads one environment setting: its bytes as they are, nullopt when it is
// not set. Only the command-line parser calls it (cli.cpp), which decides
// per setting what bytes that are not UTF-8 mean: a path is used as it is,
// the capture, thread-count, shuffle, time-threshold and experimental
// settings count them as absent, and the settings in `must_be_text` are
// refused. Tests pass their own getter instead of the
// process environment.
using SettingGetter = std::function<std::optional<std::string>(std::string_view name)>;

SettingGetter process_settings();

namespace setting {
inline constexpr std::string_view experimental = "TESTRUN_EXPERIMENTAL";
inline constexpr std::string_view no_capture = "TESTRUN_NOCAPTURE";
inline constexpr std::string_view time_unit = "TESTRUN_TIME_UNIT";
inline constexpr std::string_view time_integration = "TESTRUN_TIME_INTEGRATION";
inline constexpr std::string_view time_doc_example = "TESTRUN_TIME_DOCEXAMPLE";
inline constexpr std::string_view shuffle = "TESTRUN_SHUFFLE";
inline constexpr std::string_view shuffle_seed = "TESTRUN_SHUFFLE_SEED";
inline constexpr std::string_view test_threads = "TESTRUN_TEST_THREADS";
inline constexpr std::string_view min_stack = "TESTRUN_MIN_STACK";
inline constexpr std::string_view backtrace = "TESTRUN_BACKTRACE";
// Isolation mode, time limits and retries.
inline constexpr std::string_view isolate = "TESTRUN_ISOLATE";
// Every case's time limit, unless it has one of its own (runner::time_limit).
inline constexpr std::string_view time_limit = "TESTRUN_TIMEOUT";
inline constexpr std::string_view retries = "TESTRUN_RETRIES";
// The selected cases run N times, or until a repetition has a failure.
inline constexpr std::string_view repeat = "TESTRUN_REPEAT";
// Selects cases by an expression of names, tags and kinds
// (runner/filter_expression.h), besides the filters.
inline constexpr std::string_view filter = "TESTRUN_FILTER";
// "0": isolated cases start from the executable's file, not from the fork
// server.
inline constexpr std::string_view fork_server = "TESTRUN_FORK_SERVER";
// Report files beside the console report.
inline constexpr std::string_view junit_path = "TESTRUN_JUNIT_PATH";
inline constexpr std::string_view json_path = "TESTRUN_JSON_PATH";
// Views of the whole run: its timeline in the trace event format, and one
// HTML page.
inline constexpr std::string_view trace_path = "TESTRUN_TRACE_PATH";
inline constexpr std::string_view html_path = "TESTRUN_HTML_PATH";
// The N slowest cases after the console report's summary.
inline constexpr std::string_view slowest = "TESTRUN_SLOWEST";
// "0": no live status line on a terminal.
inline constexpr std::string_view status = "TESTRUN_STATUS";
// The suite's name in report files (default: the executable's file name).
inline constexpr std::string_view suite_name = "TESTRUN_SUITE_NAME";
// Sharding: this run takes every TOTAL-th selected case, from INDEX (0-based).
inline constexpr std::string_view total_shards = "TESTRUN_TOTAL_SHARDS";
inline constexpr std::string_view shard_index = "TESTRUN_SHARD_INDEX";
// Conventions of other tools that the runner honours.
namespace convention {
inline constexpr std::string_view no_color = "NO_COLOR";
inline constexpr std::string_view term = "TERM";
inline constexpr std::string_view xml_output_file = "XML_OUTPUT_FILE";
inline constexpr std::string_view total_shards = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view shard_index = "TEST_SHARD_INDEX";
inline constexpr std::string_view shard_status_file = "TEST_SHARD_STATUS_FILE";
// Exists while a run runs: a process that ends without the runner leaves it.
inline constexpr std::string_view premature_exit_file = "TEST_PREMATURE_EXIT_FILE";
// The build target under test: names the suite in report files.
inline constexpr std::string_view test_target = "TEST_TARGET";
// A filter, when the command line gives none.
inline constexpr std::string_view test_only = "TESTBRIDGE_TEST_ONLY";
// "1" turns fail fast on.
inline constexpr std::string_view fail_fast = "TESTBRIDGE_TEST_RUNNER_FAIL_FAST";
// CTest sets one of these in its tests' environment (the first in its
// interactive mode, the default; the second otherwise).
inline constexpr std::string_view ctest_interactive = "CTEST_INTERACTIVE_DEBUG_MODE";
inline constexpr std::string_view ctest_dashboard = "DASHBOARD_TEST_FROM_CTEST";
}  // namespace convention

// Settings that select or change the run and hold text: a value that is not
// valid UTF-8 stops the program with a message that names the setting, so
// that it is never ignored without a word.
inline constexpr std::array must_be_text{
    backtrace, isolate, fork_server, time_limit, retries, total_shards, shard_index, filter, repeat, slowest, status,
    convention::total_shards, convention::shard_index, convention::fail_fast,
};
}  // namespace setting

// An unsigned decimal number with an optional leading "+". On failure the
// error is one of "cannot parse integer from empty string", "invalid digit
// found in string" or "number too large to fit in target type".
std::variant<std::uint64_t, std::string> parse_unsigned(std::string_view text);

}  // namespace runner
