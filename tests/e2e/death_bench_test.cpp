// Cases that expect the end of their process, and benchmarks, run as a user
// would: the death cases judged by how their process ended, in a process of
// their own in every mode while the other cases stay on threads; the
// benchmarks measured with --bench after the tests, and run once as plain
// cases without it. Built for Linux and for Windows (run under Wine).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "handoff/json.h"
#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
namespace json = handoff::json;
using support::contains;
using support::read_file;
using support::Command;
using support::CommandResult;

const std::string suite = DEATH_BENCH_SUITE;

// How the platform words the endings that the cases expect and meet.
#ifdef _WIN32
const std::string abort_end = "ended by signal " + std::to_string(SIGABRT) + " (SIGABRT)";
const std::string abort_met = "exited with status 3";
const std::string bad_pointer_met = "was ended by exception 0xC0000005 (access violation)";
#else
const std::string abort_end = "killed by signal " + std::to_string(SIGABRT) + " (SIGABRT)";
const std::string abort_met = "was killed by signal " + std::to_string(SIGABRT) + " (SIGABRT)";
const std::string bad_pointer_met = "was killed by signal " + std::to_string(SIGSEGV) + " (SIGSEGV)";
#endif

// Every run here ends within seconds when the runner works.
constexpr auto deadline = std::chrono::seconds(60);

class DeathBench : public ::testing::Test {
protected:
    DeathBench() {
        fs::create_directory(evidence());
        fs::create_directory(work_.path() / "tmp");
    }

    fs::path evidence() const { return work_.path() / "evidence"; }
    fs::path json_file() const { return work_.path() / "events.json"; }

    CommandResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        Command command(suite);
        command.env("DEATH_BENCH_DIR", evidence().string())
            .env("TESTRUN_JSON_PATH", json_file().string())
            .env("TESTRUN_NOCAPTURE", "0")
            .env("TESTRUN_FILTER", "")
            .env("TESTRUN_ISOLATE", "0")
            .env("TMPDIR", (work_.path() / "tmp").string())
            .env("TMP", (work_.path() / "tmp").string())
            .env("TEMP", (work_.path() / "tmp").string());
        for (auto& [name, value] : env) command.env(name, value);
        for (auto& a : args) command.arg(a);
        auto result = support::run(command, deadline);
        EXPECT_TRUE(std::holds_alternative<CommandResult>(result));
        if (!std::holds_alternative<CommandResult>(result)) return {};
        CommandResult done = std::get<CommandResult>(result);
        EXPECT_FALSE(done.timed_out) << "still running after " << deadline.count() << " s";
        return done;
    }

    // The result lines of the JSON report file (a case's, or a
    // benchmark's measurement), by name; and the suite's last line.
    std::map<std::string, json::Object> results() const {
        std::map<std::string, json::Object> by_name;
        std::istringstream lines(read_file(json_file()));
        for (std::string line; std::getline(lines, line);) {
            auto parsed = json::parse(line);
            const auto* value = std::get_if<json::Value>(&parsed);
            EXPECT_NE(value, nullptr) << line;
            if (!value || !value->as_object()) continue;
            const json::Object& object = *value->as_object();
            const std::string type = text(object, "type");
            const std::string event = text(object, "event");
            if (type == "suite" && event != "started") by_name["(suite)"] = object;
            else if ((type == "test" && event != "started" && event != "timeout") || type == "bench")
                by_name[text(object, "name")] = object;
        }
        return by_name;
    }

    static std::string text(const json::Object& object, std::string_view key) {
        const json::Value* value = object.find(key);
        return value && value->as_string() ? *value->as_string() : std::string();
    }
    static double number(const json::Object& object, std::string_view key) {
        const json::Value* value = object.find(key);
        return value && value->as_number() ? *value->as_number() : -1;
    }

    support::ScratchDir work_ = std::get<support::ScratchDir>(support::ScratchDir::create());
};

// What each death case comes to: "ok", or the message it fails with.
struct Verdict {
    const char* name;
    std::string message;  // empty: passes
};

std::vector<Verdict> death_verdicts() {
    std::vector<Verdict> verdicts = {
        {"aborts", ""},
        {"aborts_with_a_message", ""},
        {"exits_with_status_3", ""},
        {"exits_with_a_usage_message", ""},
        {"exits_without_a_trace", ""},
        {"dereferences_a_bad_pointer", ""},
        {"adds_up", ""},
        {"multiplies", ""},
        {"exits_holding_the_group_1", ""},
        {"exits_holding_the_group_2", ""},
        {"returns_instead_of_exiting",
         "expected the case's process to exit with status 3; the case returned, and its process exited with status 0"},
        {"dies_by_the_wrong_signal", "expected the case's process to be " + abort_end + "; it " + bad_pointer_met},
        {"exits_with_the_wrong_status", "expected the case's process to exit with status 3; it exited with status 4"},
        {"aborts_without_the_text", "expected the case's process to be " + abort_end +
                                        " with \"not printed\" in its output; it " + abort_met +
                                        ", but \"not printed\" is not in its output"},
        {"fails_a_check_first",
         "expected the case's process to exit with status 3; the case failed first: assertion `left == right` failed: "
         "before the exit"},
        {"fails_a_going_on_check_then_exits",
         "expected the case's process to exit with status 3; the case failed first: assertion `left == right` failed: "
         "before the exit"},
        {"fails_on_its_thread_then_aborts",
         "expected the case's process to be " + abort_end + "; the case failed first: failed on the case's thread"},
        {"hangs_instead_of_aborting", "timed out after 1 s"},
    };
#ifdef _WIN32
    verdicts.push_back({"ends_by_an_access_violation", ""});
#else
    verdicts.push_back({"ends_by_an_access_violation",
                        "expected the case's process to be ended by exception 0xC0000005; it " + bad_pointer_met});
#endif
    return verdicts;
}

struct Mode {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
};

void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

class DeathModes : public DeathBench, public ::testing::WithParamInterface<Mode> {};

// Each death case comes to the same verdict however the run runs its cases:
// on threads (its own process forked by the fork server, or started from
// the file as on Windows) or isolated; and the run goes on past each.
TEST_P(DeathModes, JudgedByHowTheProcessEnded) {
    std::vector<std::string> args = {"--include-ignored", "--test-threads", "2", "--exact"};
    const std::vector<Verdict> verdicts = death_verdicts();
    std::size_t failures = 0;
    for (const Verdict& v : verdicts) {
        args.push_back(v.name);
        if (!v.message.empty()) ++failures;
    }
    CommandResult r = run(args, GetParam().env);
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. " + std::to_string(verdicts.size() - failures) +
                                             " passed; " + std::to_string(failures) + " failed;"))
        << r.stdout_bytes;
    const auto lines = results();
    for (const Verdict& v : verdicts) {
        auto line = lines.find(v.name);
        ASSERT_NE(line, lines.end()) << v.name << "\n" << r.stdout_bytes;
        EXPECT_EQ(text(line->second, "event"), v.message.empty() ? "ok" : "failed") << v.name << "\n" << r.stdout_bytes;
        if (!v.message.empty()) {
            EXPECT_EQ(text(line->second, "message"), v.message) << v.name;
        }
    }
    // A failed death case's output is in its report: what it wrote before.
    EXPECT_TRUE(contains(r.stdout_bytes, "---- aborts_without_the_text stdout ----\nsomething else\n")) << r.stdout_bytes;
}

INSTANTIATE_TEST_SUITE_P(Modes, DeathModes,
                         ::testing::Values(Mode{"threads", {}}, Mode{"threads_from_the_file", {{"TESTRUN_FORK_SERVER", "0"}}},
                                           Mode{"isolated", {{"TESTRUN_ISOLATE", "1"}}},
                                           Mode{"isolated_from_the_file", {{"TESTRUN_ISOLATE", "1"}, {"TESTRUN_FORK_SERVER", "0"}}}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

// Shuffled and split across shards, each death case still comes to its
// verdict, in exactly one shard.
TEST_F(DeathBench, ShuffledAndSharded) {
    const std::vector<Verdict> verdicts = death_verdicts();
    std::map<std::string, std::string> seen;  // name -> event
    for (const char* shard : {"0", "1"}) {
        std::vector<std::string> args = {"--include-ignored", "-X", "experimental", "--shuffle-seed", "7", "--exact"};
        for (const Verdict& v : verdicts) args.push_back(v.name);
        CommandResult r = run(args, {{"TESTRUN_EXPERIMENTAL", "1"}, {"TESTRUN_TOTAL_SHARDS", "2"}, {"TESTRUN_SHARD_INDEX", shard}});
        EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
        for (const auto& [name, line] : results()) {
            if (name == "(suite)") continue;
            EXPECT_EQ(seen.count(name), 0u) << name << " ran in both shards";
            seen[name] = text(line, "event");
        }
    }
    ASSERT_EQ(seen.size(), verdicts.size());
    for (const Verdict& v : verdicts) EXPECT_EQ(seen[v.name], v.message.empty() ? "ok" : "failed") << v.name;
}

#ifndef _WIN32
// The fork server that forks the death cases' processes is started only
// for a run that selects one: a plain case sees its run's process without
// a child, or with the server once a death case is selected.
TEST_F(DeathBench, ForkServerOnlyForDeathCases) {
    struct {
        std::vector<std::string> args;
        const char* children;
    } runs[] = {
        {{"--exact", "adds_up"}, "0"},
        {{"--test-threads", "1", "--exact", "adds_up", "aborts"}, "1"},
        // An ignored death case runs no process.
        {{"--test-threads", "1", "--exact", "adds_up", "returns_instead_of_exiting"}, "0"},
    };
    for (const auto& run_case : runs) {
        fs::remove(evidence() / "adds_up.children");
        CommandResult r = run(run_case.args);
        EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
        EXPECT_EQ(read_file(evidence() / "adds_up.children"), run_case.children) << run_case.args.size();
    }
}
#endif

// On threads, only the death cases get processes of their own: the plain
// cases share the run's.
TEST_F(DeathBench, OtherCasesStayOnThreads) {
    CommandResult r = run({"--test-threads", "2", "--exact", "aborts", "adds_up", "multiplies"});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    const std::string adds_up = read_file(evidence() / "adds_up.pid");
    const std::string aborts = read_file(evidence() / "aborts.pid");
    EXPECT_FALSE(adds_up.empty());
    EXPECT_FALSE(aborts.empty());
    EXPECT_EQ(read_file(evidence() / "multiplies.pid"), adds_up);
    EXPECT_NE(aborts, adds_up);
}

// A death case past its time limit has its process ended, also in a run on
// threads, and the run goes on: the case beside it finishes.
TEST_F(DeathBench, TimeLimitEndsOnlyTheCase) {
    CommandResult r =
        run({"--include-ignored", "--test-threads", "2", "--exact", "hangs_instead_of_aborting", "outlasts_a_time_limit"});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test outlasts_a_time_limit ... ok\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 1 failed;")) << r.stdout_bytes;
    EXPECT_FALSE(contains(r.stderr_bytes, "timed out")) << "the run itself ended:\n" << r.stderr_bytes;
}

// A death case that failed runs again, and passes on the try that ends as
// expected.
TEST_F(DeathBench, RetriedLikeAnyCase) {
    CommandResult r = run({"--include-ignored", "--exact", "exits_on_the_second_try"}, {{"TESTRUN_RETRIES", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test exits_on_the_second_try ... ok (passed on try 2)\n")) << r.stdout_bytes;
}

// The text is looked for in the output also when capture is off.
TEST_F(DeathBench, OutputTextWithoutCapture) {
    CommandResult r = run({"--include-ignored", "--exact", "aborts_with_a_message", "aborts_without_the_text"},
                          {{"TESTRUN_NOCAPTURE", "1"}});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
    const auto lines = results();
    ASSERT_EQ(lines.count("aborts_with_a_message"), 1u);
    EXPECT_EQ(text(lines.at("aborts_with_a_message"), "event"), "ok");
    ASSERT_EQ(lines.count("aborts_without_the_text"), 1u);
    EXPECT_EQ(text(lines.at("aborts_without_the_text"), "event"), "failed");
}

// The benchmarks of the suite, and the longest name among the benchmarks
// it selects (ignored ones too), to which measured names are padded.
const std::vector<std::string> benchmarks = {"counts_its_calls", "fails_a_check_in_its_work", "formats_a_number",
                                             "never_iterates", "sums_numbers"};
constexpr std::size_t bench_width = 25;  // fails_a_check_in_its_work
constexpr std::size_t test_count = 21;

std::string padded(const std::string& name) { return name + std::string(bench_width - name.size(), ' '); }

// With --bench the tests are reported as ignored, and the benchmarks are
// measured after them: padded names, the median and spread per iteration,
// the throughput where the bytes were given; every report has them.
TEST_F(DeathBench, MeasuredWithBench) {
    const fs::path log = work_.path() / "log.txt";
    CommandResult r = run({"--bench", "--test-threads", "1", "--logfile", log.string()});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    const std::string& out = r.stdout_bytes;
    const std::string figures = "median [0-9.]+ ns/iter, spread [0-9.]+ ns \\([0-9]+ samples of [0-9]+\\)";
    EXPECT_TRUE(std::regex_search(out, std::regex("\ntest " + padded("sums_numbers") + " \\.\\.\\. bench: " + figures +
                                                  ", [0-9]+\\.[0-9]{2} MiB/s\n")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\ntest " + padded("formats_a_number") + " \\.\\.\\. bench: " + figures + "\n")))
        << out;
    EXPECT_TRUE(contains(out, "test adds_up ... ignored\n")) << out;
    EXPECT_TRUE(contains(out, "test " + padded("never_iterates") + " ... ignored, fails on purpose\n")) << out;
    // Measured after every test.
    EXPECT_LT(out.rfind("test adds_up ... ignored"), out.find("bench: ")) << out;
    EXPECT_TRUE(contains(out, "test result: ok. 0 passed; 0 failed; " + std::to_string(test_count + 2) +
                                  " ignored; 3 measured; 0 filtered out;"))
        << out;
    EXPECT_GT(std::stoull("0" + read_file(evidence() / "calls")), 1000u);
    EXPECT_TRUE(std::regex_search(read_file(log), std::regex("\n" + figures + ", [0-9.]+ MiB/s sums_numbers\n")))
        << read_file(log);

    const auto lines = results();
    ASSERT_EQ(lines.count("sums_numbers"), 1u);
    const json::Object& sums = lines.at("sums_numbers");
    EXPECT_EQ(text(sums, "type"), "bench");
    std::vector<std::string> keys;
    for (const json::Member& member : sums.members()) keys.push_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "name", "median", "deviation", "mib_per_second"}));
    const double median = number(sums, "median");
    EXPECT_GT(median, 0);
    EXPECT_GE(number(sums, "deviation"), 0);
    // 1024 numbers of 4 bytes per iteration, at the median.
    EXPECT_NEAR(number(sums, "mib_per_second"), 4096 / (median / 1e9) / (1024 * 1024),
                0.01 * number(sums, "mib_per_second"));
    ASSERT_EQ(lines.count("formats_a_number"), 1u);
    EXPECT_EQ(lines.at("formats_a_number").find("mib_per_second"), nullptr);
    EXPECT_EQ(number(lines.at("(suite)"), "measured"), 3);
}

// The JUnit document and the terse report on standard output have their
// own forms of a measurement.
TEST_F(DeathBench, MeasuredInTheOtherReports) {
    std::vector<std::pair<std::string, std::string>> experimental = {{"TESTRUN_EXPERIMENTAL", "1"}};
    CommandResult junit = run({"--bench", "-X", "experimental", "--format", "junit", "sums_numbers"}, experimental);
    EXPECT_EQ(junit.exit_code, 0) << junit.stderr_bytes;
    EXPECT_TRUE(std::regex_search(junit.stdout_bytes,
                                  std::regex("<testcase classname=\"benchmark::root\" name=\"sums_numbers\" time=\"[0-9.]+\" />")))
        << junit.stdout_bytes;

    CommandResult terse = run({"--bench", "-q", "--test-threads", "1", "adds_up", "sums_numbers"});
    EXPECT_EQ(terse.exit_code, 0) << terse.stderr_bytes;
    EXPECT_TRUE(std::regex_search(terse.stdout_bytes,
                                  std::regex("^\nrunning 2 tests\nitest sums_numbers ... bench: median [^\n]+ MiB/s\n")))
        << terse.stdout_bytes;
}

// The page counts the benchmarks and shows each one's figures; the trace's
// ending counts them.
TEST_F(DeathBench, MeasuredInTheViews) {
    const fs::path page = work_.path() / "report.html", trace = work_.path() / "trace.json";
    CommandResult r = run({"--bench", "--test-threads", "1", "--exact", "adds_up", "sums_numbers", "formats_a_number"},
                          {{"TESTRUN_HTML_PATH", page.string()}, {"TESTRUN_TRACE_PATH", trace.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    const std::string html = read_file(page);
    EXPECT_TRUE(contains(html, "<dd id=\"measured\">2</dd>")) << html;
    // The section whole, in the order the benchmarks were measured.
    const std::string figures = "median [0-9.]+ ns/iter, spread [0-9.]+ ns \\([0-9]+ samples of [0-9]+\\)";
    EXPECT_TRUE(std::regex_search(html, std::regex("\n<section id=\"benchmarks\">\n<h2>Benchmarks \\(2\\)</h2>\n<ul>\n"
                                                   "<li>formats_a_number: " + figures + "</li>\n"
                                                   "<li>sums_numbers: " + figures + ", [0-9]+\\.[0-9]{2} MiB/s</li>\n"
                                                   "</ul>\n</section>\n")))
        << html;
    EXPECT_FALSE(contains(html, "<li>adds_up: median")) << html;
    const std::string events = read_file(trace);
    EXPECT_TRUE(contains(events, "\"args\": {\"passed\": 0, \"failed\": 0, \"ignored\": 1, \"measured\": 2}}")) << events;
}

// Without --bench a benchmark is a plain case: its work runs once, its name
// is not padded.
TEST_F(DeathBench, RunOnceWithoutBench) {
    CommandResult r = run({"--test-threads", "1", "--exact", "sums_numbers", "counts_its_calls", "adds_up"});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test sums_numbers ... ok\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured;")) << r.stdout_bytes;
    EXPECT_EQ(read_file(evidence() / "calls"), "1");
}

// A benchmark fails as a case does: by a check in its work, or by not
// measuring anything.
TEST_F(DeathBench, FailsAsACase) {
    CommandResult r = run({"--bench", "--include-ignored", "--exact", "fails_a_check_in_its_work", "never_iterates"});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
    const auto lines = results();
    ASSERT_EQ(lines.count("never_iterates"), 1u);
    EXPECT_EQ(text(lines.at("never_iterates"), "event"), "failed");
    // The report file names the failure as it is, a text.
    EXPECT_EQ(text(lines.at("never_iterates"), "message"), "the benchmark did not call Bench::iter, so it measured nothing");
    EXPECT_TRUE(contains(r.stdout_bytes, "the benchmark did not call Bench::iter, so it measured nothing")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "the work gives up")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured;")) << r.stdout_bytes;
}

// The listings tell benchmarks from tests.
TEST_F(DeathBench, Listed) {
    CommandResult r = run({"--list"});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_bytes;
    for (const std::string& name : benchmarks) EXPECT_TRUE(contains(r.stdout_bytes, "\n" + name + ": benchmark\n")) << name;
    EXPECT_TRUE(r.stdout_bytes.starts_with("aborts: test\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "\n\n" + std::to_string(test_count) + " tests, 5 benchmarks\n")) << r.stdout_bytes;
}

// With --bench and --test the tests run first, in parallel, and then each
// benchmark alone.
TEST_F(DeathBench, TestsThenBenchmarks) {
    CommandResult r = run({"--bench", "--test", "--test-threads", "2", "--exact", "adds_up", "multiplies", "sums_numbers",
                           "formats_a_number", "aborts"});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    const std::string& out = r.stdout_bytes;
    const std::size_t first_bench = out.find("bench: ");
    ASSERT_NE(first_bench, std::string::npos) << out;
    for (const char* test : {"test adds_up ... ok", "test multiplies ... ok", "test aborts ... ok"})
        EXPECT_LT(out.find(test), first_bench) << test << "\n" << out;
    EXPECT_TRUE(contains(out, "test result: ok. 3 passed; 0 failed; 0 ignored; 2 measured;")) << out;
}

#ifdef CTEST_COMMAND
// Under CTest each case is a test of its own: the death cases end their
// processes as expected, the benchmarks run once, the cases that fail on
// purpose are skipped.
TEST(DeathBenchUnderCtest, EveryDiscoveredTestPasses) {
    Command command(CTEST_COMMAND);
    command.arg("--test-dir").arg(TESTS_BINARY_DIR).arg("-R").arg("^death_bench_suite\\.").arg("-j2");
    auto result = support::run(command, std::chrono::seconds(120));
    ASSERT_TRUE(std::holds_alternative<CommandResult>(result));
    const CommandResult& r = std::get<CommandResult>(result);
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "100% tests passed, 0 tests failed out of 26")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "death_bench_suite.aborts ")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "death_bench_suite.sums_numbers ")) << r.stdout_bytes;
}
#endif

}  // namespace
