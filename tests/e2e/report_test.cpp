// Whole reports of the example suites, compared with approved golden files
// after masking durations and thread ids. UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

using support::Command;
using support::CommandResult;

std::string mask(std::string text) {
    static const std::pair<std::regex, const char*> masks[] = {
        {std::regex(R"(finished in \d+\.\d\ds)"), "finished in T.TTs"},
        {std::regex(R"(<\d+\.\d\d\ds>)"), "<T.TTTs>"},
        {std::regex(R"(' \(\d+\) panicked)"), "' (TID) panicked"},
        {std::regex(R"("exec_time": [0-9.]+)"), "\"exec_time\": T"},
        // A case that took under half a millisecond reads "0": masked too.
        {std::regex(R"(time="[0-9.]+")"), "time=\"T\""},
        // The report files' suite says when and where it ran.
        {std::regex(R"(timestamp="[^"]*")"), "timestamp=\"STAMP\""},
        {std::regex(R"(hostname="[^"]*")"), "hostname=\"HOST\""},
    };
    for (const auto& [pattern, replacement] : masks) text = std::regex_replace(text, pattern, replacement);
    // The build directory differs between checkouts.
    for (std::size_t at; (at = text.find(EXAMPLES_DIR)) != std::string::npos;)
        text.replace(at, std::string_view(EXAMPLES_DIR).size(), "EXAMPLES_DIR");
    return text;
}

struct Scenario {
    const char* golden;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    // A setting that names a report file (TESTRUN_JUNIT_PATH, ...): the
    // file is written into a scratch directory and shown after the streams.
    const char* report_file_setting = nullptr;
    // The run also writes both report files, shown after its output.
    bool report_files = false;
};

std::string transcript(const Scenario& s) {
    Command command(std::string(EXAMPLES_DIR) + "/" + s.program);
    command.env("TESTRUN_EXPERIMENTAL", "1").env("TESTRUN_BACKTRACE", "0").env("TESTRUN_NOCAPTURE", "0");
    command.env("TESTRUN_TEST_THREADS", "1").env("TESTRUN_SHUFFLE", "0");
    for (const auto& [name, value] : s.env) command.env(name, value);
    const support::ScratchDir reports = std::get<support::ScratchDir>(support::ScratchDir::create());
    const std::filesystem::path report_file = reports.path() / "report";
    if (s.report_file_setting) command.env(s.report_file_setting, report_file.string());
    for (const auto& a : s.args) command.arg(a);
    std::optional<support::ScratchDir> dir;
    if (s.report_files) {
        dir.emplace(std::get<support::ScratchDir>(support::ScratchDir::create()));
        command.env("TESTRUN_JUNIT_PATH", (dir->path() / "report.xml").string());
        command.env("TESTRUN_JSON_PATH", (dir->path() / "events.json").string());
    }
    auto result = std::get<CommandResult>(support::run(command));
    std::string text = "--- stdout\n" + result.stdout_bytes + "--- stderr\n" + result.stderr_bytes + "--- exit " +
                       std::to_string(result.exit_code) + "\n";
    if (s.report_file_setting) text += "--- report file\n" + support::read_file(report_file);
    if (dir) {
        text += "--- JUnit report file\n" + support::read_file(dir->path() / "report.xml");
        text += "--- JSON report file\n" + support::read_file(dir->path() / "events.json");
    }
    return mask(text);
}

// Test names show the golden file's name, not the scenario's raw bytes.
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.golden; }

class Golden : public ::testing::TestWithParam<Scenario> {};

TEST_P(Golden, ReportMatches) {
    const Scenario& s = GetParam();
    const std::string path = std::string(GOLDEN_DIR) + "/" + s.golden + ".txt";
    const std::string actual = transcript(s);
    // Just the presence of the variable counts: UPDATE_GOLDEN=0 rewrites the files as well. In
    // this mode the test returns before comparing and so passes whatever the program printed; the
    // new files have to be read by a person.
    if (std::getenv("UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // Stops at a missing file instead of showing the whole report as a difference from empty text.
    ASSERT_TRUE(in) << "missing golden file " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str());
}

const Scenario scenarios[] = {
    {"pretty_all_outcomes", "example_suite", {}, {}},
    {"pretty_show_output", "example_suite", {"--show-output", "passes", "fails_check"}, {}},
    {"pretty_color", "example_suite", {"--color", "always", "--exact", "passes", "fails_check"}, {}},
    {"pretty_no_case_selected", "example_suite", {"nothing-matches"}, {}},
    {"pretty_single_ignored_case", "example_suite", {"--exact", "ignored_with_message"}, {}},
    {"pretty_run_ignored_only", "example_suite", {"--ignored"}, {}},
    {"pretty_bench_mode", "example_suite", {"--bench"}, {}},
    {"pretty_skip_and_exact", "example_suite", {"--skip", "expected", "--skip", "fails", "--exact", "--skip", "slow"}, {}},
    {"pretty_fail_fast", "example_suite", {"-X", "experimental", "--fail-fast"}, {}},
    {"pretty_report_time", "example_suite", {"-X", "experimental", "--report-time", "slow", "passes_quietly"},
     {{"TESTRUN_TIME_UNIT", "100,200"}}},
    {"pretty_ensure_time", "example_suite", {"-X", "experimental", "--ensure-time", "slow", "passes_quietly"},
     {{"TESTRUN_TIME_UNIT", "100,200"}}},
    // The slow case sleeps 300 ms: past the critical time (red), then only
    // past the warning time (yellow); the quick one stays below both, and
    // its time is never coloured.
    {"pretty_report_time_color_critical", "example_suite",
     {"--color", "always", "-X", "experimental", "--report-time", "slow", "passes_quietly"},
     {{"TESTRUN_TIME_UNIT", "250,280"}}},
    {"pretty_report_time_color_warning", "example_suite",
     {"--color", "always", "-X", "experimental", "--report-time", "slow", "passes_quietly"},
     {{"TESTRUN_TIME_UNIT", "250,60000"}}},
    {"pretty_shuffled", "example_suite", {"-X", "experimental", "--shuffle-seed", "7"}, {}},
    {"pretty_logfile", "example_suite", {"--logfile", "/dev/stderr", "passes", "fails_check", "ignored"}, {}},
    {"pretty_logfile_timed", "example_suite",
     {"-X", "experimental", "--report-time", "--logfile", "/dev/stderr", "slow", "passes_quietly"}, {}},
    {"terse_all_outcomes", "example_suite", {"-q"}, {}},
    {"terse_show_output", "example_suite", {"-q", "--show-output", "passes"}, {}},
    {"terse_200_cases", "many_cases", {"-q"}, {}},
    {"terse_failure_after_five", "many_cases", {"-q"}, {{"CASE_COUNT", "12"}, {"FAIL_AT", "5"}}},
    {"list_pretty", "example_suite", {"--list"}, {}},
    {"list_pretty_one_case", "example_suite", {"--list", "--exact", "passes"}, {}},  // singular counts
    {"list_terse", "example_suite", {"--list", "-q", "ignored"}, {}},
    {"list_junit_is_pretty", "example_suite", {"--list", "-X", "experimental", "--format", "junit", "zzz"}, {}},
    {"list_json", "example_suite", {"--list", "-X", "experimental", "--format", "json"}, {}},
    {"json_all_outcomes", "example_suite", {"-X", "experimental", "--format", "json"}, {}},
    {"json_show_output_and_time", "example_suite",
     {"-X", "experimental", "--format", "json", "--show-output", "--ensure-time", "passes", "slow"},
     {{"TESTRUN_TIME_UNIT", "100,200"}}},
    {"junit_all_outcomes", "example_suite", {"-X", "experimental", "--format", "junit"}, {}},
    {"junit_show_output_and_time", "example_suite",
     {"-X", "experimental", "--format", "junit", "--show-output", "--ensure-time", "passes", "slow"},
     {{"TESTRUN_TIME_UNIT", "100,200"}}},
    {"help", "many_cases", {"--help"}, {{"CASE_COUNT", "0"}}},
    // Fixtures, shared resources, table rows, type lists, run-time skips and
    // scratch directories; the cases that fail on purpose are run too.
    {"cases_pretty", "cases_suite", {"--include-ignored"}, {}},
    {"cases_terse", "cases_suite", {"-q", "--include-ignored"}, {}},
    {"cases_json", "cases_suite", {"-X", "experimental", "--format", "json", "--include-ignored"}, {}},
    {"cases_junit", "cases_suite", {"-X", "experimental", "--format", "junit", "--include-ignored"}, {}},
    {"cases_report_file_junit", "cases_suite", {"-q", "--include-ignored"}, {}, "TESTRUN_JUNIT_PATH"},
    {"cases_report_file_json", "cases_suite", {"-q", "--include-ignored"}, {}, "TESTRUN_JSON_PATH"},
    {"cases_list", "cases_suite", {"--list"}, {}},
    // A case that skipped itself, alone: the line that CTest reads as skipped.
    {"cases_single_skip", "cases_suite", {"--exact", "skips_without_a_gpu"}, {}},
    // Checks that stop and checks that go on, every comparison, notes and
    // failures on a case's threads, in every report form and both files.
    {"checks_pretty", "checks_suite", {}, {}},
    {"checks_terse", "checks_suite", {"-q"}, {}},
    {"checks_json", "checks_suite", {"-X", "experimental", "--format", "json"}, {}},
    {"checks_junit", "checks_suite", {"-X", "experimental", "--format", "junit"}, {}},
    {"checks_report_files", "checks_suite", {}, {}, nullptr, true},
    // Cases built without exceptions and run-time type information.
    {"no_exceptions_pretty", "no_exceptions_suite", {}, {}},
};

// Names the tests after their golden files instead of by index, so a failure points to the file
// and a filter can pick one scenario.
INSTANTIATE_TEST_SUITE_P(ExampleSuites, Golden, ::testing::ValuesIn(scenarios),
                         [](const auto& info) { return std::string(info.param.golden); });

// Every error of the command line and the settings, from the real executable.
TEST(Errors, BadInputGivesOneLineAndStatus101) {
    struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        const char* stderr_text;
    } cases[] = {
        {{"--color", "ALWAYS"}, {}, "error: argument for --color must be auto, always, or never (was ALWAYS)\n"},
        {{"--help", "--bogus"}, {}, "error: Unrecognized option: 'bogus'\n"},
        {{"--shuffle-seed", "abc"}, {}, "error: The \"shuffle-seed\" option is only accepted by an experimental build with -X experimental (set TESTRUN_EXPERIMENTAL=1 and pass -X experimental)\n"},
        {{}, {{"TESTRUN_TEST_THREADS", "0"}}, "TESTRUN_TEST_THREADS is `0`, should be a positive integer.\n"},
        {{"-X", "experimental", "--report-time"}, {{"TESTRUN_TIME_INTEGRATION", "5"}},
         "Duration variable TESTRUN_TIME_INTEGRATION expected to have 2 numbers separated by comma, but got 5\n"},
        {{"-X", "experimental"}, {{"TESTRUN_SHUFFLE_SEED", "x"}}, "TESTRUN_SHUFFLE_SEED is `x`, should be a number.\n"},
        {{}, {{"TESTRUN_SLOWEST", "ten"}}, "TESTRUN_SLOWEST is `ten`, should be a number of tests.\n"},
        {{"--list"}, {{"TESTRUN_SLOWEST", "-3"}}, "TESTRUN_SLOWEST is `-3`, should be a number of tests.\n"},
        {{"-q"}, {{"TESTRUN_STATUS", "off"}}, "TESTRUN_STATUS is `off`, should be 0 or 1.\n"},
    };
    for (const auto& c : cases) {
        Command command(std::string(EXAMPLES_DIR) + "/example_suite");
        command.env("TESTRUN_EXPERIMENTAL", "1").env("TESTRUN_TEST_THREADS", "1");
        for (const auto& [n, v] : c.env) command.env(n, v);
        for (const auto& a : c.args) command.arg(a);
        auto r = std::get<CommandResult>(support::run(command));
        EXPECT_EQ(r.exit_code, 101) << c.stderr_text;
        EXPECT_EQ(r.stderr_bytes, c.stderr_text);
        EXPECT_EQ(r.stdout_bytes, "");
    }
}

// Only a run needs the thread count: a malformed setting does not stop a
// listing, and the option replaces it for a run.
TEST(Errors, MalformedThreadCountStopsOnlyARun) {
    struct {
        std::vector<std::string> args;
        int exit_code;
        // Null where the output is not compared, because a run's report contains a duration that
        // differs each time.
        const char* stdout_text;
    } cases[] = {
        {{"--list", "--exact", "passes"}, 0, "passes: test\n\n1 test, 0 benchmarks\n"},
        {{"--test-threads", "1", "--exact", "passes"}, 0, nullptr},
    };
    for (const auto& c : cases) {
        Command command(std::string(EXAMPLES_DIR) + "/example_suite");
        // Not a number, so a run that read it would be refused. The first row never needs it, and
        // in the second --test-threads takes its place.
        command.env("TESTRUN_TEST_THREADS", "x");
        for (const auto& a : c.args) command.arg(a);
        auto r = std::get<CommandResult>(support::run(command));
        // The first argument identifies the row in a failure message, so a row's argument list
        // must not be empty.
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.front();
        EXPECT_EQ(r.stderr_bytes, "") << c.args.front();
        if (c.stdout_text) {
            EXPECT_EQ(r.stdout_bytes, c.stdout_text);
        }
    }
}

// Output that cannot be written ends the run with one line and 101, never a
// death by signal.
TEST(Errors, OutputFaults) {
    // A pipe whose reader is closed before the program starts, so that its
    // first write fails every time (inherited by the shell: not close-on-exec).
    struct GoneReader {
        int write_end = -1;
        GoneReader() {
            int fds[2];
            if (::pipe(fds) == 0) {
                ::close(fds[0]);
                write_end = fds[1];
            }
        }
        ~GoneReader() { ::close(write_end); }
    } gone_reader;
    ASSERT_GE(gone_reader.write_end, 0);
    const std::string suite = std::string(EXAMPLES_DIR) + "/example_suite passes";
    const std::string listing = "error: io error when listing tests: ";
    struct {
        const char* why;
        std::string script;
        std::string message;
    } cases[] = {
        {"standard output closed", "exec " + suite + " >&-", listing + "Bad file descriptor (os error 9)"},
        // The log file must not take the closed descriptor's place.
        {"standard output closed, with a log file", "exec " + suite + " --logfile /dev/null >&-",
         listing + "Bad file descriptor (os error 9)"},
        // A listing opens nothing else first: the log file would be the first
        // to take the descriptor, and the listing would go into it.
        {"standard output closed, listing with a log file", "exec " + suite + " --list --logfile /dev/null >&-",
         listing + "Bad file descriptor (os error 9)"},
        {"a full disk", "exec " + suite + " >/dev/full", listing + "No space left on device (os error 28)"},
        {"a reader that went away", "exec " + suite + " >&" + std::to_string(gone_reader.write_end),
         listing + "Broken pipe (os error 32)"},
        {"a log file in a missing directory", "exec " + suite + " --logfile /nonexistent/dir/log",
         listing + "No such file or directory (os error 2)"},
        // In list mode too, each sink is guarded, and the first that fails
        // ends the listing.
        {"a listing to a full disk", "exec " + suite + " --list >/dev/full", listing + "No space left on device (os error 28)"},
        {"a listing whose log file refuses its line", "exec " + suite + " --list --logfile /dev/full",
         listing + "No space left on device (os error 28)"},
        {"help to a full disk", "exec " + suite + " --help >/dev/full",
         "error: io error when writing the help text: No space left on device (os error 28)"},
    };
    for (const auto& c : cases) {
        auto r = std::get<CommandResult>(
            support::run(Command("/bin/sh").arg("-c").arg(c.script).env("TESTRUN_TEST_THREADS", "1")));
        std::string output = r.stdout_bytes + r.stderr_bytes;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.why << ": " << output;
        EXPECT_EQ(r.exit_code, 101) << c.why;
    }
}

}  // namespace
