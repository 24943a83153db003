// What CI systems and consoles around the suite rely on: report files
// beside the console report, sharding, colour conventions and readable
// backtraces.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

using support::contains;
using support::read_file;
namespace fs = std::filesystem;
using support::Command;
using support::CommandResult;

const std::string example_suite = std::string(EXAMPLES_DIR) + "/example_suite";

CommandResult run(const std::string& program, std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env = {}) {
    Command command(program);
    command.env("TESTRUN_TEST_THREADS", "2").env("TESTRUN_NOCAPTURE", "0");
    for (auto& [n, v] : env) command.env(n, v);
    for (auto& a : args) command.arg(a);
    CommandResult r = std::get<CommandResult>(support::run(command, std::chrono::seconds(60)));
    EXPECT_FALSE(r.timed_out) << program << " did not end";
    return r;
}

// One run gives the console report and both machine-readable files, which
// parse (the parse test checks them in depth) and are never half-written.
TEST(ReportFiles, BesideTheConsoleReport) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const fs::path junit = dir.path() / "report.xml", json = dir.path() / "events.json";
    CommandResult r = run(example_suite, {"--no-capture"},
                          {{"TESTRUN_JUNIT_PATH", junit.string()}, {"TESTRUN_JSON_PATH", json.string()}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. ")) << r.stdout_bytes;
    EXPECT_TRUE(read_file(junit).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"example_suite\""));
    EXPECT_TRUE(read_file(junit).ends_with("\n</testsuite>\n"));
    EXPECT_TRUE(read_file(json).starts_with("{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 15 }\n"));
    EXPECT_TRUE(contains(read_file(json), "\"event\": \"failed\", \"passed\": 6, \"failed\": 7,")) << read_file(json);
    // Only the two reports are left in the directory: no temporary names.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    // The build-system convention asks for the same JUnit file.
    fs::remove(junit);
    r = run(example_suite, {"passes"}, {{"XML_OUTPUT_FILE", junit.string()}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(contains(read_file(junit), "<testcase name=\"passes\" classname=\"example_suite.root\""));
}

// The run's elapsed time and its threads' ids differ from run to run.
std::string without_elapsed(std::string text) {
    static const std::regex elapsed(R"(finished in \d+\.\d\ds)"), thread(R"(' \(\d+\) panicked)");
    return std::regex_replace(std::regex_replace(text, elapsed, "finished in T"), thread, "' (TID) panicked");
}

// TESTRUN_SLOWEST=N: after the summary, the N slowest cases that ran, with
// the time of all their tries, slowest first, in both console forms; the
// report before it is the report without the setting. The forms for
// programs keep their layout.
TEST(Slowest, ListedAfterTheSummaryInBothConsoleForms) {
    for (const char* form : {"--format=pretty", "-q"}) {
        const std::vector<std::string> args = {form, "--test-threads", "1", "--exact", "slow", "passes", "fails_check",
                                               "ignored_with_message"};
        CommandResult with = run(example_suite, args, {{"TESTRUN_SLOWEST", "2"}});
        CommandResult without = run(example_suite, args);
        EXPECT_EQ(with.exit_code, 101);
        EXPECT_FALSE(contains(without.stdout_bytes, "slowest")) << without.stdout_bytes;
        const std::size_t list = with.stdout_bytes.find("slowest tests:\n");
        ASSERT_NE(list, std::string::npos) << with.stdout_bytes;
        EXPECT_EQ(without_elapsed(with.stdout_bytes.substr(0, list)), without_elapsed(without.stdout_bytes)) << form;
        EXPECT_TRUE(std::regex_match(with.stdout_bytes.substr(list),
                                     std::regex("slowest tests:\n    0\\.3\\d\\ds  slow\n    0\\.\\d{3}s  (passes|fails_check)\n\n")))
            << with.stdout_bytes.substr(list);
    }
    // More than ran: every case that ran, the ignored one not among them.
    CommandResult all = run(example_suite, {"--test-threads", "2", "--exact", "slow", "passes", "ignored_with_message"},
                            {{"TESTRUN_SLOWEST", "10"}});
    EXPECT_TRUE(std::regex_search(all.stdout_bytes, std::regex("\n\nslowest tests:\n    0\\.3\\d\\ds  slow\n    0\\.\\d{3}s  passes\n\n$")))
        << all.stdout_bytes;
    CommandResult json = run(example_suite, {"-X", "experimental", "--format", "json", "--exact", "slow"},
                             {{"TESTRUN_EXPERIMENTAL", "1"}, {"TESTRUN_SLOWEST", "3"}});
    EXPECT_FALSE(contains(json.stdout_bytes, "slowest")) << json.stdout_bytes;
    EXPECT_TRUE(json.stdout_bytes.ends_with(" }\n")) << json.stdout_bytes;
}

#ifdef HOSTILE_SUITE
// A case tried again counts the time of every try, and says how many.
TEST(Slowest, CountsEveryTry) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    CommandResult r = run(HOSTILE_SUITE, {"--exact", "flaky"},
                          {{"TESTRUN_SLOWEST", "1"}, {"TESTRUN_RETRIES", "1"}, {"HOSTILE_FLAKY_DIR", dir.path().string()},
                           {"HOSTILE_FLAKY_DELAY_MS", "150"}});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes;
    EXPECT_TRUE(std::regex_search(r.stdout_bytes, std::regex("\nslowest tests:\n    0\\.[3-9]\\d\\ds  flaky \\(2 tries\\)\n\n$")))
        << r.stdout_bytes;
}
#endif

TEST(ReportFiles, UnwritablePathStopsBeforeAnyCase) {
    CommandResult r = run(example_suite, {}, {{"TESTRUN_JSON_PATH", "/nonexistent/dir/events.json"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_EQ(r.stderr_bytes, "error: cannot write the report file /nonexistent/dir/events.json (TESTRUN_JSON_PATH): "
                              "No such file or directory (os error 2)\n");
}

// The build-system conventions for selecting cases and failing fast reach
// the run from the process environment; a filter on the command line wins.
TEST(BuildSystemConventions, SelectAndFailFast) {
    struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        const char* summary;
    } cases[] = {
        {{}, {{"TESTBRIDGE_TEST_ONLY", "passes_quietly"}}, "1 passed; 0 failed; 0 ignored; 0 measured; 14 filtered out"},
        {{"slow"}, {{"TESTBRIDGE_TEST_ONLY", "passes_quietly"}}, "1 passed; 0 failed; 0 ignored; 0 measured; 14 filtered out"},
        // One thread: the first failure (the second case) stops the run.
        {{"--test-threads", "1"}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}}, "1 passed; 1 failed; 0 ignored;"},
        {{"--test-threads", "1", "expected_failure"}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}}, "2 passed; 3 failed;"},
    };
    for (const auto& c : cases) {
        CommandResult r = run(example_suite, c.args, c.env);
        EXPECT_TRUE(contains(r.stdout_bytes, c.summary)) << c.summary << "\n" << r.stdout_bytes;
    }
}

// The list forms in which build systems write their filter: patterns
// separated by ':', ',' or spaces, '*' and '?' globs over the whole name,
// a '-' before the patterns that drop cases. A filter of theirs that selects
// no case fails, and one that is not text is refused, where a person's run of
// no case passes.
TEST(BuildSystemConventions, FilterForms) {
    struct {
        std::string filter;
        int status;
        const char* summary;  // or the error on standard error
    } cases[] = {
        // "passes" is in module::passes, passes and passes_quietly.
        {"passes:slow", 0, "4 passed; 0 failed; 0 ignored; 0 measured; 11 filtered out"},
        {"passes,slow", 0, "4 passed; 0 failed; 0 ignored; 0 measured; 11 filtered out"},
        {"passes slow", 0, "4 passed; 0 failed; 0 ignored; 0 measured; 11 filtered out"},
        {"pass*", 0, "2 passed; 0 failed; 0 ignored; 0 measured; 13 filtered out"},
        {"pass?s", 0, "1 passed; 0 failed; 0 ignored; 0 measured; 14 filtered out"},
        {"module::passes", 0, "1 passed; 0 failed; 0 ignored; 0 measured; 14 filtered out"},
        {"*passes-module*", 0, "1 passed; 0 failed; 0 ignored; 0 measured; 14 filtered out"},
        {"-fail*:expected*:ignored*:prints*:returns*", 0, "4 passed; 0 failed; 0 ignored; 0 measured; 11 filtered out"},
        {"nothing*", 101, "error: TESTBRIDGE_TEST_ONLY selects no case: \"nothing*\" (a build system's filter asks for "
                          "at least one)\n"},
        {"pass*-pass*", 101, "error: TESTBRIDGE_TEST_ONLY selects no case: \"pass*-pass*\" (a build system's filter "
                             "asks for at least one)\n"},
        {"pass\xff", 101, "TESTBRIDGE_TEST_ONLY is `pass\xEF\xBF\xBD`, should be UTF-8 text.\n"},
    };
    for (const auto& c : cases) {
        CommandResult r = run(example_suite, {}, {{"TESTBRIDGE_TEST_ONLY", c.filter}});
        EXPECT_EQ(r.exit_code, c.status) << c.filter << "\n" << r.stdout_bytes << r.stderr_bytes;
        if (c.status == 0) {
            EXPECT_TRUE(contains(r.stdout_bytes, std::string("test result: ok. ") + c.summary)) << c.filter << "\n"
                                                                                                 << r.stdout_bytes;
        } else {
            EXPECT_EQ(r.stderr_bytes, c.summary) << c.filter;
            EXPECT_EQ(r.stdout_bytes, "") << c.filter;
        }
    }
    // A filter on the command line replaces the build system's, and may
    // select nothing as any person's may.
    CommandResult r = run(example_suite, {"no_such_case"}, {{"TESTBRIDGE_TEST_ONLY", "nothing*"}});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "0 passed; 0 failed; 0 ignored; 0 measured; 15 filtered out")) << r.stdout_bytes;
}

std::vector<std::string> listed(const CommandResult& r) {
    std::vector<std::string> names;
    std::istringstream lines(r.stdout_bytes);
    for (std::string line; std::getline(lines, line);)
        if (line.ends_with(": test")) names.push_back(line.substr(0, line.size() - 6));
    return names;
}

// Three shards under either pair of settings take every case exactly once.
TEST(Sharding, ShardsTogetherTakeEveryCaseOnce) {
    const std::vector<std::string> all = listed(run(example_suite, {"--list"}));
    ASSERT_EQ(all.size(), 15u);
    for (auto [total, index] : {std::pair{"TESTRUN_TOTAL_SHARDS", "TESTRUN_SHARD_INDEX"},
                                std::pair{"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX"}}) {
        std::multiset<std::string> taken;
        for (int shard = 0; shard < 3; ++shard) {
            CommandResult r = run(example_suite, {"--list"}, {{total, "3"}, {index, std::to_string(shard)}});
            for (const auto& name : listed(r)) taken.insert(name);
            // A run takes the same cases and counts the others as filtered out.
            r = run(example_suite, {"--skip", "slow"}, {{total, "3"}, {index, std::to_string(shard)}});
            EXPECT_TRUE(contains(r.stdout_bytes, "; 10 filtered out;") || contains(r.stdout_bytes, "; 11 filtered out;"))
                << r.stdout_bytes;
        }
        EXPECT_EQ(taken, std::multiset<std::string>(all.begin(), all.end())) << total;
    }
}

// Shard I of N takes the cases at positions I, I+N, I+2N... of the selected
// list, so that every machine of a matrix splits it the same way.
TEST(Sharding, ShardTakesEveryNthCaseFromItsIndex) {
    const std::vector<std::string> all = listed(run(example_suite, {"--list"}));
    ASSERT_EQ(all.size(), 15u);
    for (std::size_t total : {2u, 3u, 4u}) {
        for (std::size_t index = 0; index < total; ++index) {
            std::vector<std::string> expected;
            for (std::size_t position = index; position < all.size(); position += total) expected.push_back(all[position]);
            CommandResult r = run(example_suite, {"--list"},
                                  {{"TESTRUN_TOTAL_SHARDS", std::to_string(total)},
                                   {"TESTRUN_SHARD_INDEX", std::to_string(index)}});
            EXPECT_EQ(listed(r), expected) << "shard " << index << " of " << total;
        }
    }
    // Positions count after the filters: "fails_" leaves fails_check and
    // fails_with_exception, and shard 1 of 2 takes the second.
    CommandResult r = run(example_suite, {"--list", "fails_"}, {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"}});
    EXPECT_EQ(listed(r), std::vector<std::string>{"fails_with_exception"});
}

TEST(Sharding, StatusFileIsTouched) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const fs::path status = dir.path() / "shard_status";
    CommandResult r = run(example_suite, {"passes_quietly"},
                          {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}, {"TEST_SHARD_STATUS_FILE", status.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_bytes;
    EXPECT_TRUE(fs::exists(status));
}

TEST(Sharding, BadSettingsAreNamed) {
    struct {
        std::vector<std::pair<std::string, std::string>> env;
        const char* message;
    } cases[] = {
        {{{"TESTRUN_TOTAL_SHARDS", "3"}, {"TESTRUN_SHARD_INDEX", "3"}},
         "TESTRUN_SHARD_INDEX is `3`, should be a number below TESTRUN_TOTAL_SHARDS (3).\n"},
        {{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}}, "TEST_TOTAL_SHARDS is `0`, should be a positive integer.\n"},
        {{{"TESTRUN_TOTAL_SHARDS", "x"}, {"TESTRUN_SHARD_INDEX", "0"}},
         "TESTRUN_TOTAL_SHARDS is `x`, should be a positive integer.\n"},
        {{{"TESTRUN_SHARD_INDEX", "1"}}, "TESTRUN_SHARD_INDEX is set, but TESTRUN_TOTAL_SHARDS is not.\n"},
    };
    for (const auto& c : cases) {
        CommandResult r = run(example_suite, {}, c.env);
        EXPECT_EQ(r.exit_code, 101) << c.message;
        EXPECT_EQ(r.stderr_bytes, c.message);
        EXPECT_EQ(r.stdout_bytes, "");
    }
}

// Automatic colour on a terminal (a pseudo-terminal from script(1)) gives
// way to NO_COLOR, TERM=dumb and --no-capture; --color always still colours.
TEST(Color, ConventionsOnATerminal) {
    struct {
        const char* env;
        const char* args;
        bool colored;
    } cases[] = {
        {"TERM=xterm", "", true},
        {"TERM=xterm NO_COLOR=1", "", false},
        {"TERM=xterm NO_COLOR=", "", true},  // only a non-empty value counts
        {"TERM=dumb", "", false},
        {"TERM=dumb NO_COLOR=1", "--color always", true},
        // Cases write straight to the terminal then, and colour codes of
        // the report would mix with theirs.
        {"TERM=xterm", "--no-capture", false},
        {"TERM=xterm", "--no-capture --color always", true},
    };
    for (const auto& c : cases) {
        std::string line = std::string("env ") + c.env + " " + example_suite + " " + c.args + " --exact passes";
        CommandResult r = run("/usr/bin/script", {"-qec", line, "/dev/null"});
        EXPECT_EQ(contains(r.stdout_bytes, "\x1b["), c.colored) << c.env << " " << c.args << ": " << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test result: ")) << r.stdout_bytes;
    }
}

// A setting whose value is not valid UTF-8 is never ignored without a
// word: a path is used as the bytes it is, a setting that selects or changes
// the run is refused with its name, and only the settings whose rule says
// so (the thread count among them) count it as unset. Valid non-ASCII text
// is a value.
TEST(Settings, ValueThatIsNotUtf8) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const fs::path events = dir.path() / "events-\xed\xa0\x80.json", report = dir.path() / "report-\xff.xml";
    struct {
        const char* name;
        std::string value;
        const char* why;
        int status;
        std::string stderr_bytes;
    } cases[] = {
        {"TESTRUN_TEST_THREADS", "2\xff", "a byte that never starts a character: unset", 0, ""},
        {"TESTRUN_TOTAL_SHARDS", "\xc3", "a character cut short: refused", 101,
         "TESTRUN_TOTAL_SHARDS is `\xEF\xBF\xBD`, should be valid UTF-8 text.\n"},
        {"TESTRUN_RETRIES", "1\xff", "refused", 101, "TESTRUN_RETRIES is `1\xEF\xBF\xBD`, should be valid UTF-8 text.\n"},
        {"TESTRUN_JSON_PATH", events.string(), "an encoded surrogate: the file's name", 0, ""},
        {"TESTRUN_JUNIT_PATH", report.string(), "the file's name", 0, ""},
    };
    for (const auto& c : cases) {
        CommandResult r = run(example_suite, {"--exact", "passes"}, {{c.name, c.value}});
        EXPECT_EQ(r.exit_code, c.status) << c.name << ", " << c.why << ": " << r.stderr_bytes;
        EXPECT_EQ(r.stderr_bytes, c.stderr_bytes) << c.name << ", " << c.why;
        EXPECT_EQ(contains(r.stdout_bytes, "test result: ok. 1 passed;"), c.status == 0) << r.stdout_bytes;
    }
    EXPECT_TRUE(contains(read_file(events), "\"event\": \"ok\", \"passed\": 1,")) << read_file(events);
    EXPECT_TRUE(contains(read_file(report), "<testcase name=\"passes\"")) << read_file(report);

    const fs::path accented = dir.path() / "événements.json";
    CommandResult r = run(example_suite, {"--exact", "passes"}, {{"TESTRUN_JSON_PATH", accented.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_bytes;
    EXPECT_TRUE(fs::exists(accented));
}

TEST(Backtrace, ShowsFunctionNames) {
    if (!RUNNER_HAVE_LIBDW) GTEST_SKIP() << "built without libdw";
    CommandResult r = run(example_suite, {"--exact", "fails_check"}, {{"TESTRUN_BACKTRACE", "1"}});
    EXPECT_TRUE(contains(r.stdout_bytes, "stack backtrace:\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, ": (anonymous namespace)::fails_check()")) << r.stdout_bytes;
}

// The number of the line in `file` that holds `marker`, as text.
std::string line_holding(const fs::path& file, std::string_view marker) {
    std::ifstream in(file);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (contains(line, std::string(marker))) return std::to_string(number);
    }
    ADD_FAILURE() << "no line holds '" << marker << "' in " << file;
    return "";
}

// A frame's file:line is the call's line, not the line after it, where the
// return address points. The suite's source marks the lines to expect.
TEST(Backtrace, FileAndLineOfTheCall) {
    if (!RUNNER_HAVE_LIBDW) GTEST_SKIP() << "built without libdw";
    const fs::path source = fs::path(EXAMPLES_SOURCE_DIR) / "call_site_suite.cpp";
    CommandResult r = run(std::string(EXAMPLES_DIR) + "/call_site_suite", {}, {{"TESTRUN_BACKTRACE", "1"}});
    EXPECT_EQ(r.exit_code, 101);
    const std::string at = " at " + source.string() + ":";
    EXPECT_TRUE(contains(r.stdout_bytes, ": (anonymous namespace)::fails_in_a_callee()" + at +
                                             line_holding(source, "// the failing check") + "\n"))
        << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, ": (anonymous namespace)::calls_a_failing_function()" + at +
                                             line_holding(source, "// the failing call") + "\n"))
        << r.stdout_bytes;
}

}  // namespace
