// The run options record: everything the command line and the environment
// settings decide about a run.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/case.h"
#include "runner/filter_expression.h"
#include "runner/pattern_filter.h"

namespace runner {

// A report format: a row of the reports' table (report/formats.h), which
// the options name without depending on the reports.
enum class Format;

enum class IgnoredMode { non_ignored_only, run_all, ignored_only };
enum class ColorMode { auto_detect, always, never };

// Three clocks watch a case, each with a name of its own in the code:
//
// - long-running: a concurrent run notes once that a case has run for a
//   minute (RunLimits::long_running); the case goes on.
// - critical time: --report-time colours a case's time by its kind's warn
//   and critical times, and --ensure-time fails a passed case that took its
//   critical time or longer (Outcome::Kind::critical_time_fail).
// - time limit: a case still running at its time limit (TESTRUN_TIMEOUT, or
//   its own runner::time_limit) is stopped and fails as timed out.
struct TimeThreshold {
    std::chrono::milliseconds warn;
    std::chrono::milliseconds critical;
};

struct TimeOptions {
    // --ensure-time: a passed case fails at its critical time or over.
    bool critical_time_fails = false;
    TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    TimeThreshold doc_example{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

    // Unclassified cases always use 60 s / 120 s.
    TimeThreshold threshold_for(CaseKind kind) const;
};

// The run policy's fixed limits. Users always get the defaults; the
// runner's own tests shorten them (run_main).
struct RunLimits {
    // A case running this long in a concurrent run is reported once as
    // long-running.
    std::chrono::seconds long_running{60};
    // Cases abandoned by fail fast or an output error get this long to
    // finish and clean up before the process ends.
    std::chrono::milliseconds abandon_grace{2000};
    // In the isolation mode, a case over its time limit has this long to end
    // after it was asked to, before it is ended at once.
    std::chrono::milliseconds stop_grace{2000};
};

// This run's part of the selected cases when they are split across runs.
struct Shard {
    std::size_t index;  // 0-based, below total
    std::size_t total;
};

inline constexpr std::size_t default_stack_bytes = 2 * 1024 * 1024;

// What a run asks of a child process that it started to run one case
// (the isolation mode). It reaches the child on its command line
// (runner/isolation.h), never through the environment, so that no program
// the case launches inherits it.
struct IsolatedCaseRequest {
    std::string name;      // the case's name, its bytes as they are
    std::string report;    // the inherited pipe for the case's record (platform::ReportPipe::name)
    std::uint64_t parent;  // the run's process id: the child ends when the run is gone
    std::uint64_t seed = 0;  // the run's seed, for runner::run_seed() in the child
};

// How often the selected cases run (TESTRUN_REPEAT).
struct Repeat {
    std::size_t count = 1;       // repetitions, when not until_failure
    bool until_failure = false;  // as many as it takes for one to have a failure
};
inline constexpr std::size_t max_repetitions = 1'000'000;

// A report written to a file beside the console report.
struct ReportFileRequest {
    Format format;  // junit: the JUnit layout of the report files; json: the event lines
    std::string path;  // as the setting gave it: bytes, used as they are
    std::string_view setting;  // the setting that asked for it, for messages
    // A view of the whole run instead of a format's report (then `format`
    // is not read): its timeline as a trace, or the run as an HTML page.
    enum class View { none, trace, html };
    View view = View::none;
    // The directory of the file is made when the run starts, if it is
    // missing (the file of a test that XML_OUTPUT_DIR gave, whose
    // directory a CI job may have removed since CMake configured).
    bool make_directory = false;
};
// How messages name the file of such a test: by the argument of
// runner_discover_cases that asked for it.
inline constexpr std::string_view discovered_junit_file_origin = "XML_OUTPUT_DIR of runner_discover_cases";
// What case discovery (runner_discover_cases) asks the program to list, by
// hidden options that no person types.
struct DiscoveryListing {
    // `cases`: the listing of its own, a versioned line per case that any
    // tool can read. `ctest`: the same cases as the lines of a CTest file.
    enum class Form { cases, ctest };
    Form form = Form::cases;
    // What the CTest lines need from CMake. `command` and `properties` are
    // CMake arguments already quoted, copied as they are.
    std::string test_prefix;
    std::string test_suffix;
    // The variable that gets the names of the tests; empty: none.
    std::string test_list;
    // The LABELS that `properties` gives every test (a CMake list), which a
    // case's own labels add to.
    std::string labels;
    // The case's kind is a label too (kind:unit, ...).
    bool kind_labels = false;
    std::string command;     // the program and the arguments before the case name
    std::string properties;  // name-value pairs set on every test first
    std::optional<std::string> xml_output_dir;  // each test's JUnit file goes here
    // The file that gets the listing, created or truncated; none: standard
    // output. Discovery names one, so that what the program itself prints
    // (a main that writes before it hands over to the runner) stays out of
    // the listing.
    std::optional<std::string> file;
};

// The status of a discovered test (--testrun-discovered) that ran no case
// and failed none: its case is ignored, and CTest reports it as skipped.
inline constexpr int discovered_skip_status = 102;

struct RunOptions {
    std::vector<std::string> filters;
    bool exact = false;
    std::vector<std::string> skip;
    IgnoredMode ignored = IgnoredMode::non_ignored_only;
    bool exclude_should_panic = false;
    bool run_tests = true;
    bool run_benchmarks = false;
    bool list = false;
    std::optional<std::string> logfile;
    bool no_capture = false;
    bool show_output = false;
    // Cases that run at once: --test-threads, else TESTRUN_TEST_THREADS.
    // None leaves one per logical processor (thread_count).
    std::optional<std::size_t> test_threads;
    // Why TESTRUN_TEST_THREADS, malformed and not replaced by the option,
    // stops a run. Only a run needs the count, so a listing goes ahead.
    std::optional<std::string> test_threads_refusal;
    // The stack of a case thread: TESTRUN_MIN_STACK bytes when it is a
    // number, else 2 MiB.
    std::size_t stack_bytes = default_stack_bytes;
    // Failure blocks carry a backtrace (TESTRUN_BACKTRACE set and not "0").
    bool backtrace = false;
    ColorMode color = ColorMode::auto_detect;
    Format format{};  // the table's first row: pretty
    bool fail_fast = false;
    bool force_run_in_process = false;
    // Each case in a child process of its own (TESTRUN_ISOLATE=1); the
    // option --force-run-in-process turns it off again.
    bool isolate = false;
    // Isolated cases are forked by the fork server where it can run
    // (TESTRUN_FORK_SERVER, default 1); otherwise each starts from the
    // executable's file.
    bool fork_server = true;
    // A case still running this long is stopped and fails (TESTRUN_TIMEOUT),
    // unless it has a time limit of its own.
    std::optional<std::chrono::seconds> time_limit;
    // A failed case runs again up to this many times (TESTRUN_RETRIES).
    unsigned retries = 0;
    // Set: the selected cases run again and again (TESTRUN_REPEAT).
    std::optional<Repeat> repeat;
    std::optional<TimeOptions> time;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::optional<Shard> shard;
    // A file to create when set, saying that this runner shards (the
    // convention of the build systems that set TEST_TOTAL_SHARDS).
    std::optional<std::string> shard_status_file;
    // TESTRUN_JUNIT_PATH (else XML_OUTPUT_FILE) and TESTRUN_JSON_PATH, then
    // the views TESTRUN_TRACE_PATH and TESTRUN_HTML_PATH.
    std::vector<ReportFileRequest> report_files;
    // After the console report's summary, this many of the slowest cases
    // with their times (TESTRUN_SLOWEST); none or 0: no such list.
    std::optional<std::size_t> slowest;
    // A live status line under the console report, when standard output
    // turns out to be a terminal: not with TESTRUN_STATUS=0, a format for
    // programs, --no-capture, TERM=dumb, nor under CTest, whose tests'
    // output no person watches as it comes.
    bool status_line = true;
    // TEST_PREMATURE_EXIT_FILE: a file that exists while the run runs, so
    // that a process that ends without the runner leaves it behind.
    std::optional<std::string> premature_exit_file;
    // The conventions against automatic colour: NO_COLOR set to a value
    // that is not empty, TERM=dumb.
    bool no_color = false;
    bool dumb_terminal = false;
    // The suite's name in report files.
    std::string suite_name;
    // Set in a child process of the isolation mode: it runs that one case
    // and hands its record back, and nothing else.
    std::optional<IsolatedCaseRequest> isolated_case;

    // The build system's filter (TESTBRIDGE_TEST_ONLY), when the command
    // line gives no filter of its own. A run it leaves without a case fails.
    std::optional<PatternFilter> build_filter;
    // TESTRUN_FILTER: a case must satisfy it as well as the filters.
    std::optional<FilterExpression> expression_filter;
    // A test that case discovery registered (--testrun-discovered): the
    // filters after "--" are in the test-name form (name_forms.h), a run
    // whose filters match no case fails, and one that ran no case and failed
    // none ends with discovered_skip_status.
    bool discovered = false;
    // Set: list for case discovery instead (--testrun-list).
    std::optional<DiscoveryListing> discovery_listing;
};

// The number of cases that run at once: test_threads, else the number of
// logical processors (1 when the system does not say). Throws RunStop with
// test_threads_refusal when there is one.
std::size_t thread_count(const RunOptions& options);

}  // namespace runner
