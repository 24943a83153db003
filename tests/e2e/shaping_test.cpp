// The shaping suite run as a user would: cases chosen by an expression of
// names, tags and kinds, together with the filters, and the tags in the
// listings.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "handoff/json.h"
#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

using support::contains;
using support::Command;
using support::CommandResult;

const std::string suite = SHAPING_SUITE;
// Every case of the suite, for the counts of cases filtered out.
constexpr std::size_t case_count = 17;

CommandResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    Command command(suite);
    command.env("TESTRUN_TEST_THREADS", "1").env("TESTRUN_NOCAPTURE", "0").env("TESTRUN_FILTER", "");
    for (auto& [name, value] : env) command.env(name, value);
    for (auto& a : args) command.arg(a);
    auto result = support::run(command, std::chrono::seconds(30));
    EXPECT_TRUE(std::holds_alternative<CommandResult>(result));
    if (!std::holds_alternative<CommandResult>(result)) return {};
    CommandResult done = std::get<CommandResult>(result);
    EXPECT_FALSE(done.timed_out);
    return done;
}

// The names of the cases a run reported ("test NAME ... ok"), in report
// order.
std::string ran(const CommandResult& result) {
    std::string names;
    const std::string& out = result.stdout_bytes;
    for (std::size_t at = 0; (at = out.find("\ntest ", at)) != std::string::npos;) {
        at += 6;
        const std::size_t end = out.find(' ', at);
        if (out.compare(end, 5, " ... ") == 0) names += (names.empty() ? "" : " ") + out.substr(at, end - at);
    }
    return names;
}

TEST(SelectionExpression, ChoosesWithTheFilters) {
    struct {
        std::vector<std::string> args;
        const char* expression;
        const char* ran;
        std::size_t ran_count;
    } cases[] = {
        {{}, "tag:slow and not name:net_*", "disk_sync doubles/1 doubles/2", 3},
        // The rows of a table carry its tags.
        {{}, "tag:table and not name:*2", "doubles/1", 1},
        {{}, "(tag:net or kind:integration) and not tag:groups", "net_fetch net_retry", 2},
        // A case must pass both the filters and the expression.
        {{"net"}, "tag:slow", "net_fetch", 1},
        {{"doubles"}, "tag:slow", "doubles/1 doubles/2", 2},
        {{"--skip", "fetch"}, "tag:net", "net_retry", 1},
        {{}, "not tag:*", "adds_up", 1},
        {{}, "tag:repeat or tag:seed", "fails_on_third_run shows_the_seed", 2},
        {{}, "name:group_serial_*", "group_serial_alone group_serial_too", 2},
        // A person may ask for nothing, as with the filters.
        {{}, "tag:nothing", "", 0},
    };
    for (const auto& c : cases) {
        CommandResult result = run(c.args, {{"TESTRUN_FILTER", c.expression}});
        EXPECT_EQ(result.exit_code, 0) << c.expression << "\n" << result.stderr_bytes;
        EXPECT_EQ(ran(result), c.ran) << c.expression;
        const std::string counts = "; " + std::to_string(case_count - c.ran_count) + " filtered out;";
        EXPECT_TRUE(contains(result.stdout_bytes, counts)) << c.expression << "\n" << result.stdout_bytes;
    }
}

// A malformed expression stops the program before any case, saying where.
TEST(SelectionExpression, SyntaxErrorStopsTheRun) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
        CommandResult result = run(args, {{"TESTRUN_FILTER", "tag:slow or or tag:net"}});
        EXPECT_EQ(result.exit_code, 101);
        EXPECT_EQ(result.stdout_bytes, "");
        EXPECT_EQ(result.stderr_bytes,
                  "TESTRUN_FILTER: syntax error at column 13: expected a term (name:GLOB, tag:GLOB, kind:KIND, not, or "
                  "\"(\"), found \"or\"\n  tag:slow or or tag:net\n              ^\n");
    }
}

// The listings show the tags; the pretty listing keeps its lines.
TEST(SelectionExpression, ListingsShowTags) {
    CommandResult pretty = run({"--list"}, {{"TESTRUN_FILTER", "tag:net"}});
    EXPECT_EQ(pretty.stdout_bytes, "net_fetch: test\nnet_retry: test\n\n2 tests, 0 benchmarks\n");
    EXPECT_EQ(pretty.exit_code, 0);

    CommandResult json = run({"--list", "-X", "experimental", "--format", "json"},
                             {{"TESTRUN_EXPERIMENTAL", "1"}, {"TESTRUN_FILTER", "(tag:slow or tag:net or name:adds_up) and not tag:table"}});
    EXPECT_EQ(json.exit_code, 0) << json.stderr_bytes;
    EXPECT_TRUE(contains(json.stdout_bytes, "\"name\": \"net_fetch\"")) << json.stdout_bytes;
    EXPECT_TRUE(contains(json.stdout_bytes, "\"tags\": [\"slow\", \"net\"] }")) << json.stdout_bytes;
    EXPECT_TRUE(contains(json.stdout_bytes, "\"tags\": [\"net\", \"flaky\"] }")) << json.stdout_bytes;
    // A case without tags has no such field.
    EXPECT_EQ(support::count_of(json.stdout_bytes, "\"tags\""), 3u) << json.stdout_bytes;

    CommandResult cases = run({"--testrun-list=cases-1", "net_fetch"});
    EXPECT_TRUE(contains(cases.stdout_bytes, "\tkind=integration\ttime_limit=0\ttags=slow,net\tserial=0\texclusive=\n"))
        << cases.stdout_bytes;
}

// The groups in the listings: the JSON listing says so only for a case in
// one; discovery's listing always has the fields.
TEST(Groups, Listed) {
    CommandResult json = run({"--list", "-X", "experimental", "--format", "json", "group_"},
                             {{"TESTRUN_EXPERIMENTAL", "1"}});
    EXPECT_TRUE(contains(json.stdout_bytes, "\"name\": \"group_serial_alone\"")) << json.stdout_bytes;
    EXPECT_EQ(support::count_of(json.stdout_bytes, "\"tags\": [\"groups\"], \"serial\": true }"), 2u) << json.stdout_bytes;
    EXPECT_EQ(support::count_of(json.stdout_bytes, "\"tags\": [\"groups\"], \"exclusive\": \"port\" }"), 3u)
        << json.stdout_bytes;
    EXPECT_EQ(support::count_of(json.stdout_bytes, "\"serial\""), 2u);
    CommandResult cases = run({"--testrun-list=cases-1", "group_"});
    EXPECT_TRUE(contains(cases.stdout_bytes, "\tname=group_serial_alone\t")) << cases.stdout_bytes;
    EXPECT_TRUE(contains(cases.stdout_bytes, "\ttags=groups\tserial=1\texclusive=\n")) << cases.stdout_bytes;
    EXPECT_TRUE(contains(cases.stdout_bytes, "\ttags=groups\tserial=0\texclusive=port\n")) << cases.stdout_bytes;
}

struct Interval {
    std::string name;
    long long start, end;
};

// Every try of every case that recorded its times in `dir`.
std::vector<Interval> intervals_in(const std::filesystem::path& dir) {
    std::vector<Interval> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".tried") continue;
        std::istringstream lines(support::read_file(entry.path()));
        for (Interval i{entry.path().filename().string(), 0, 0}; lines >> i.start >> i.end;) found.push_back(i);
    }
    return found;
}

bool overlap(const Interval& a, const Interval& b) { return a.start < b.end && b.start < a.end; }

// What the groups forbid, among the intervals of one run: a serial case
// beside any other, two cases of the port group at once.
std::vector<std::string> violations(const std::vector<Interval>& intervals) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        for (std::size_t j = i + 1; j < intervals.size(); ++j) {
            const Interval& a = intervals[i];
            const Interval& b = intervals[j];
            const bool serial = a.name.starts_with("group_serial") || b.name.starts_with("group_serial");
            const bool port = a.name.starts_with("group_port") && b.name.starts_with("group_port");
            if ((serial || port) && overlap(a, b)) found.push_back(a.name + " overlapped " + b.name);
        }
    }
    return found;
}

// Serial and exclusive cases never overlap what they must not, whatever runs
// them: threads, processes, a shuffled order, shards; and a case's retry
// keeps its group (the retried case fails its first try).
TEST(Groups, HonouredInEveryMode) {
    using Env = std::vector<std::pair<std::string, std::string>>;
    struct {
        const char* mode;
        std::vector<std::string> args;
        Env env;
        std::size_t intervals;  // tries of the cases that record them
    } modes[] = {
        {"threads", {"--test-threads", "4"}, {}, 10},
        {"processes", {"--test-threads", "4"}, {{"TESTRUN_ISOLATE", "1"}}, 10},
        {"shuffled", {"--test-threads", "4", "-X", "experimental", "--shuffle-seed", "7"}, {{"TESTRUN_EXPERIMENTAL", "1"}}, 10},
        {"shuffled again", {"--test-threads", "3", "-X", "experimental", "--shuffle-seed", "12345"}, {{"TESTRUN_EXPERIMENTAL", "1"}}, 10},
        {"shard 0 of 2", {"--test-threads", "4"}, {{"TESTRUN_TOTAL_SHARDS", "2"}, {"TESTRUN_SHARD_INDEX", "0"}}, 0},
        {"shard 1 of 2", {"--test-threads", "4"}, {{"TESTRUN_TOTAL_SHARDS", "2"}, {"TESTRUN_SHARD_INDEX", "1"}}, 0},
    };
    for (auto& mode : modes) {
        auto scratch = support::ScratchDir::create();
        ASSERT_TRUE(std::holds_alternative<support::ScratchDir>(scratch));
        const std::filesystem::path dir = std::get<support::ScratchDir>(scratch).path();
        Env env = mode.env;
        env.push_back({"SHAPING_TIMES_DIR", dir.string()});
        env.push_back({"TESTRUN_RETRIES", "1"});
        env.push_back({"TESTRUN_FILTER", "tag:groups"});
        CommandResult result = run(mode.args, env);
        EXPECT_EQ(result.exit_code, 0) << mode.mode << "\n" << result.stdout_bytes << result.stderr_bytes;
        std::vector<Interval> intervals = intervals_in(dir);
        // Shards split the cases; both together make the whole.
        if (mode.intervals != 0) {
            EXPECT_EQ(intervals.size(), mode.intervals) << mode.mode;
        }
        EXPECT_EQ(violations(intervals), std::vector<std::string>{}) << mode.mode << "\n" << result.stdout_bytes;
    }
}

// Repetitions: a header line for each in the console report, every case's
// result in each, and every result in the report files.
TEST(Repeats, RunTheCasesAgain) {
    auto scratch = support::ScratchDir::create();
    ASSERT_TRUE(std::holds_alternative<support::ScratchDir>(scratch));
    const std::filesystem::path junit = std::get<support::ScratchDir>(scratch).path() / "report.xml";
    for (const char* threads : {"1", "2"}) {
        CommandResult result = run({"--test-threads", threads, "adds_up", "disk_sync"},
                                   {{"TESTRUN_REPEAT", "3"}, {"TESTRUN_JUNIT_PATH", junit.string()}});
        EXPECT_EQ(result.exit_code, 0) << result.stderr_bytes;
        const std::string& out = result.stdout_bytes;
        for (const char* header : {"\nrepetition 1 of 3\n", "\nrepetition 2 of 3\n", "\nrepetition 3 of 3\n"})
            EXPECT_EQ(support::count_of(out, header), 1u) << header << "\n" << out;
        EXPECT_FALSE(contains(out, "repetition 4")) << out;
        // Each repetition's cases stand after its header and before the next.
        const std::size_t second = out.find("repetition 2 of 3");
        EXPECT_EQ(support::count_of(out.substr(0, second), "test adds_up ... ok"), 1u) << out;
        EXPECT_EQ(support::count_of(out, "test adds_up ... ok"), 3u) << out;
        EXPECT_EQ(support::count_of(out, "test disk_sync ... ok"), 3u) << out;
        EXPECT_TRUE(contains(out, "test result: ok. 6 passed; 0 failed;")) << out;
        const std::string report = support::read_file(junit);
        EXPECT_EQ(support::count_of(report, "<testcase name=\"adds_up\""), 3u) << report;
        EXPECT_EQ(support::count_of(report, "<testcase name=\"disk_sync\""), 3u) << report;
    }
    // The terse report: each repetition's marks on lines of their own.
    CommandResult terse = run({"-q", "adds_up", "disk_sync"}, {{"TESTRUN_REPEAT", "2"}});
    EXPECT_TRUE(terse.stdout_bytes.starts_with(
        "\nrunning 2 tests\nrepetition 1 of 2\n..\nrepetition 2 of 2\n..\ntest result: ok. 4 passed; 0 failed;"))
        << terse.stdout_bytes;
    // Without the setting, no header.
    CommandResult once = run({"adds_up"});
    EXPECT_FALSE(contains(once.stdout_bytes, "repetition")) << once.stdout_bytes;
}

// Until a failure: the repetition in which a case fails is the last; the
// same in processes of their own.
TEST(Repeats, UntilFailureStopsAfterTheFirstFailure) {
    for (const char* isolate : {"0", "1"}) {
        auto scratch = support::ScratchDir::create();
        ASSERT_TRUE(std::holds_alternative<support::ScratchDir>(scratch));
        const std::filesystem::path dir = std::get<support::ScratchDir>(scratch).path();
        CommandResult result = run({"fails_on_third_run", "adds_up"}, {{"TESTRUN_REPEAT", "until-failure"},
                                                                     {"SHAPING_TIMES_DIR", dir.string()},
                                                                     {"TESTRUN_ISOLATE", isolate}});
        EXPECT_EQ(result.exit_code, 101) << result.stderr_bytes;
        const std::string& out = result.stdout_bytes;
        EXPECT_TRUE(contains(out, "\nrepetition 3 (until a failure)\n")) << out;
        EXPECT_FALSE(contains(out, "repetition 4")) << out;
        EXPECT_EQ(support::count_of(out, "test fails_on_third_run ... FAILED"), 1u) << out;
        EXPECT_EQ(support::count_of(out, "test adds_up ... ok"), 3u) << out;
        EXPECT_TRUE(contains(out, "test result: FAILED. 5 passed; 1 failed;")) << out;
        EXPECT_EQ(support::count_of(support::read_file(dir / "runs"), "run\n"), 3u);
    }
}

// A repeated run that fail fast ends in a later repetition lists, in the
// report files, the cases that repetition never reached: the ones it ran in
// the repetitions before do not count for it.
TEST(Repeats, AnEarlyEndInALaterRepetitionListsTheCasesNotReached) {
    auto scratch = support::ScratchDir::create();
    ASSERT_TRUE(std::holds_alternative<support::ScratchDir>(scratch));
    const std::filesystem::path dir = std::get<support::ScratchDir>(scratch).path();
    const std::filesystem::path junit = dir / "report.xml", events = dir / "events.json";
    CommandResult result = run({"-X", "experimental", "--fail-fast", "--exact", "adds_up", "fails_on_third_run", "net_fetch"},
                               {{"TESTRUN_REPEAT", "3"},
                                {"TESTRUN_EXPERIMENTAL", "1"},
                                {"SHAPING_TIMES_DIR", dir.string()},
                                {"TESTRUN_JUNIT_PATH", junit.string()},
                                {"TESTRUN_JSON_PATH", events.string()}});
    EXPECT_EQ(result.exit_code, 101) << result.stderr_bytes;
    EXPECT_EQ(support::count_of(result.stdout_bytes, "test net_fetch ... ok"), 2u) << result.stdout_bytes;
    const std::string report = support::read_file(junit);
    EXPECT_EQ(support::count_of(report, "<testcase name=\"net_fetch\""), 3u) << report;
    EXPECT_EQ(support::count_of(report, "<skipped message=\"not run: the run ended after test 'fails_on_third_run' "
                                        "failed (fail fast)\"/>"),
              1u)
        << report;
    EXPECT_TRUE(contains(support::read_file(events), "\"not_run\": 1")) << support::read_file(events);
}

// Under retries the hunted case may pass on its next try: the repetition
// with a flaky case is the last, else the hunt never ends.
TEST(Repeats, UntilFailureStopsAtAFlakyCase) {
    for (const char* isolate : {"0", "1"}) {
        auto scratch = support::ScratchDir::create();
        ASSERT_TRUE(std::holds_alternative<support::ScratchDir>(scratch));
        const std::filesystem::path dir = std::get<support::ScratchDir>(scratch).path();
        CommandResult result = run({"fails_on_third_run"}, {{"TESTRUN_REPEAT", "until-failure"},
                                                            {"TESTRUN_RETRIES", "1"},
                                                            {"SHAPING_TIMES_DIR", dir.string()},
                                                            {"TESTRUN_ISOLATE", isolate}});
        EXPECT_EQ(result.exit_code, 0) << result.stderr_bytes;
        const std::string& out = result.stdout_bytes;
        EXPECT_TRUE(contains(out, "\nrepetition 3 (until a failure)\n")) << out;
        EXPECT_FALSE(contains(out, "repetition 4")) << out;
        EXPECT_TRUE(contains(out, "test fails_on_third_run ... ok (passed on try 2)")) << out;
        EXPECT_TRUE(contains(out, "test result: ok. 3 passed; 0 failed;")) << out;
        EXPECT_TRUE(contains(out, "; 1 flaky")) << out;
        EXPECT_EQ(support::count_of(support::read_file(dir / "runs"), "run\n"), 4u);
    }
}

// A repetition that ran no case is the last, or until-failure would repeat
// an empty round for ever. Its output is cut short by a reader that goes
// away, so that a run that never ends cannot fill the test's memory.
TEST(Repeats, ARepetitionOfNoCaseIsTheLast) {
    struct {
        const char* repeat;
        const char* isolate;
    } cases[] = {{"until-failure", "0"}, {"until-failure", "1"}, {"3", "0"}};
    for (const auto& c : cases) {
        Command command("/bin/sh");
        command.arg("-c")
            .arg("{ \"$0\" no_such_case; echo \"status $?\"; } | head -c 10000")
            .arg(suite)
            .env("TESTRUN_TEST_THREADS", "1")
            .env("TESTRUN_REPEAT", c.repeat)
            .env("TESTRUN_ISOLATE", c.isolate);
        auto result = support::run(command, std::chrono::seconds(30));
        ASSERT_TRUE(std::holds_alternative<CommandResult>(result));
        const std::string& out = std::get<CommandResult>(result).stdout_bytes;
        EXPECT_TRUE(contains(out, "\nrepetition 1 ")) << c.repeat << "\n" << out;
        EXPECT_FALSE(contains(out, "repetition 2")) << c.repeat << "\n" << out;
        EXPECT_TRUE(contains(out, "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; " +
                                      std::to_string(case_count) + " filtered out;"))
            << c.repeat << "\n" << out;
        EXPECT_TRUE(out.ends_with("\nstatus 0\n")) << c.repeat << "\n" << out;
    }
}

// The run's seed reaches the case, on threads and in processes: the fixed
// one without shuffling, the shuffle seed otherwise (also one drawn at
// random, which the child of the isolation mode must be told); a failure
// in a shuffled run names it.
TEST(RunSeed, ReachesTheCaseAndNamesItOnFailure) {
    using Env = std::vector<std::pair<std::string, std::string>>;
    struct {
        std::vector<std::string> args;
        Env env;
        const char* seed;  // empty: the one the run drew, from its first line
        bool noted;
    } cases[] = {
        {{}, {}, "24301", false},
        {{}, {{"TESTRUN_ISOLATE", "1"}}, "24301", false},
        {{"-X", "experimental", "--shuffle-seed", "99"}, {}, "99", true},
        {{"-X", "experimental", "--shuffle-seed", "99"}, {{"TESTRUN_ISOLATE", "1"}}, "99", true},
        // A drawn seed reaches a case forked by the fork server (which forked
        // before the run drew it) and one started from the file alike.
        {{"-X", "experimental", "--shuffle"}, {{"TESTRUN_ISOLATE", "1"}}, "", true},
        {{"-X", "experimental", "--shuffle"}, {{"TESTRUN_ISOLATE", "1"}, {"TESTRUN_FORK_SERVER", "0"}}, "", true},
    };
    for (auto& c : cases) {
        Env env = c.env;
        env.push_back({"TESTRUN_EXPERIMENTAL", "1"});
        env.push_back({"SHAPING_SEED_FAILS", "1"});
        std::vector<std::string> args = c.args;
        args.push_back("shows_the_seed");
        CommandResult result = run(args, env);
        const std::string& out = result.stdout_bytes;
        EXPECT_EQ(result.exit_code, 101) << out << result.stderr_bytes;
        std::string seed = c.seed;
        if (seed.empty()) {
            const std::size_t at = out.find("(shuffle seed: ");
            ASSERT_NE(at, std::string::npos) << out;
            seed = out.substr(at + 15, out.find(')', at) - at - 15);
        }
        EXPECT_TRUE(contains(out, "run seed: " + seed + "\n")) << out;
        const std::string note = "note: the run's seed was " + seed + " (runner::run_seed()); --shuffle-seed " + seed +
                                 " runs the same order with the same seed\n";
        EXPECT_EQ(contains(out, note), c.noted) << out;
    }
}

// The tests that discovery made of the groups (shaping_suite_discovered):
// the filter chose them, the suffix ends their names, their tags and kind
// are labels beside the given one, and the groups are CTest's RUN_SERIAL
// and RESOURCE_LOCK; the names are in the list variable.
TEST(Discovery, ShapesTheTests) {
    auto listed = support::run(
        Command(CTEST_COMMAND).arg("--test-dir").arg(TESTS_BINARY_DIR).arg("--show-only=json-v1").arg("-L").arg("shaped_groups"),
        std::chrono::seconds(60));
    ASSERT_TRUE(std::holds_alternative<CommandResult>(listed));
    const CommandResult& r = std::get<CommandResult>(listed);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_bytes;
    auto parsed = handoff::json::parse(r.stdout_bytes);
    const auto* root = std::get_if<handoff::json::Value>(&parsed);
    ASSERT_NE(root, nullptr);
    const auto* list = root->as_object()->find("tests");
    ASSERT_TRUE(list && list->as_array());
    // Each test's properties, a list value joined by ';'.
    std::map<std::string, std::map<std::string, std::string>> tests;
    for (const auto& test : *list->as_array()) {
        auto& properties = tests[*test.as_object()->find("name")->as_string()];
        for (const auto& property : *test.as_object()->find("properties")->as_array()) {
            const auto& value = *property.as_object()->find("value");
            std::string text;
            if (auto* items = value.as_array()) {
                for (const auto& item : *items)
                    if (auto* word = item.as_string()) text += (text.empty() ? "" : ";") + *word;
            } else if (auto* word = value.as_string()) {
                text = *word;
            } else if (auto* flag = value.as_bool()) {
                text = *flag ? "true" : "false";
            }
            properties[*property.as_object()->find("name")->as_string()] = text;
        }
    }
    const std::string names[] = {"group_free_1",       "group_free_2",  "group_free_3",       "group_port_a",
                                 "group_port_b",       "group_port_retried", "group_serial_alone", "group_serial_too"};
    EXPECT_EQ(tests.size(), std::size(names));
    for (const std::string& name : names) {
        auto found = tests.find("shaped." + name + ".t");
        ASSERT_NE(found, tests.end()) << name;
        auto& properties = found->second;
        // CTest shows them sorted.
        EXPECT_EQ(properties["LABELS"], "groups;kind:unit;shaped_groups") << name;
        EXPECT_EQ(properties["WORKING_DIRECTORY"], std::string(TESTS_BINARY_DIR) + "/shaping-wd") << name;
        EXPECT_EQ(properties.count("RUN_SERIAL") == 1, name.starts_with("group_serial")) << name;
        if (name.starts_with("group_serial")) {
            EXPECT_EQ(properties["RUN_SERIAL"], "true") << name;
        }
        EXPECT_EQ(properties["RESOURCE_LOCK"], name.starts_with("group_port") ? "port" : "") << name;
    }
    const std::string cases_file =
        support::read_file(std::filesystem::path(TESTS_BINARY_DIR) / "shaping_suite_discovered_cases.cmake");
    EXPECT_TRUE(contains(cases_file, "\nset(shaped_TESTS [=[shaped.group_free_1.t]=] [=[shaped.group_free_2.t]=] "))
        << cases_file.substr(0, 3000);
}

// Run by ctest -j2, the discovered tests keep the groups apart as the runner
// does: every case records its start and end, and no serial case overlaps
// another, no two of the port group overlap.
TEST(Discovery, CtestKeepsTheGroupsApart) {
    auto scratch = support::ScratchDir::create();
    ASSERT_TRUE(std::holds_alternative<support::ScratchDir>(scratch));
    const std::filesystem::path dir = std::get<support::ScratchDir>(scratch).path();
    Command command(CTEST_COMMAND);
    command.arg("--test-dir").arg(TESTS_BINARY_DIR).arg("-j2").arg("-L").arg("shaped_groups");
    command.arg("--output-on-failure");
    command.env("SHAPING_TIMES_DIR", dir.string()).env("TESTRUN_RETRIES", "1");
    auto result = support::run(command, std::chrono::seconds(120));
    ASSERT_TRUE(std::holds_alternative<CommandResult>(result));
    const CommandResult& r = std::get<CommandResult>(result);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    const std::vector<Interval> intervals = intervals_in(dir);
    EXPECT_EQ(intervals.size(), 9u) << r.stdout_bytes;  // eight cases, one tried twice
    EXPECT_EQ(violations(intervals), std::vector<std::string>{}) << r.stdout_bytes;
}

}  // namespace
