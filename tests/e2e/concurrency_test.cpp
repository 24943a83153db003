// The runner's run policy with many cases at once: capture isolation,
// completion reporting, fail fast, the failure hook and long-running warnings.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>

#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/command.h"
#include "tests/support/reading.h"

namespace {

using support::count_of;
using support::Command;
using support::CommandResult;

CommandResult run_many(std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> args) {
    Command command(MANY_CASES);
    command.env("TESTRUN_EXPERIMENTAL", "1").env("TESTRUN_NOCAPTURE", "0");
    for (auto& [n, v] : env) command.env(n, v);
    for (auto& a : args) command.arg(a);
    return std::get<CommandResult>(support::run(command));
}

// Concurrent cases writing at the same time keep their output apart.
TEST(Concurrency, CapturedOutputStaysWithItsCase) {
    CommandResult r = run_many({{"CASE_COUNT", "40"}, {"PRINT_LINES", "300"}}, {"--test-threads", "8", "--show-output"});
    ASSERT_EQ(r.exit_code, 0);
    std::regex header("---- (case_\\d+) stdout ----\n");
    std::size_t sections = 0;
    for (std::sregex_iterator it(r.stdout_bytes.begin(), r.stdout_bytes.end(), header), end; it != end; ++it) {
        ++sections;
        const std::string name = (*it)[1];
        std::istringstream body(r.stdout_bytes.substr(static_cast<std::size_t>(it->position() + it->length())));
        std::string line;
        for (int i = 0; i < 300; ++i) {
            std::getline(body, line);
            ASSERT_EQ(line, name) << "line " << i << " of " << name;
        }
    }
    EXPECT_EQ(sections, 40u);
    EXPECT_EQ(r.stderr_bytes, "");  // nothing leaked to the console
}

TEST(Concurrency, EveryCaseReportedOnce) {
    CommandResult r = run_many({{"CASE_COUNT", "500"}}, {"--test-threads", "8"});
    ASSERT_EQ(r.exit_code, 0);
    for (int i = 0; i < 500; i += 37) {
        char line[64];
        std::snprintf(line, sizeof line, "test case_%06d ... ok\n", i);
        EXPECT_EQ(count_of(r.stdout_bytes, line), 1u) << line;
    }
    EXPECT_EQ(count_of(r.stdout_bytes, " ... ok\n"), 500u);
    EXPECT_NE(r.stdout_bytes.find("test result: ok. 500 passed;"), std::string::npos);
}

// Finishing cases start the next ones themselves: never more than the limit
// at once, ignored cases among them included, and each reported once.
TEST(Concurrency, LimitHoldsWithIgnoredCases) {
    CommandResult r = run_many({{"CASE_COUNT", "300"}, {"SLEEP_MS", "2"}, {"IGNORED_EVERY", "7"}, {"TRACK_IN_FLIGHT", "1"}},
                               {"--test-threads", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_bytes;
    EXPECT_EQ(r.stderr_bytes, "max in flight: 3\n");
    EXPECT_EQ(count_of(r.stdout_bytes, " ... ok\n"), 258u);
    EXPECT_EQ(count_of(r.stdout_bytes, " ... ignored\n"), 42u);
    EXPECT_NE(r.stdout_bytes.find("test result: ok. 258 passed; 0 failed; 42 ignored;"), std::string::npos);
}

// By default as many cases run at once as there are processors that the run
// may use: a run confined to some (an affinity, a container's set) counts
// those, not all the machine has.
TEST(Concurrency, DefaultLimitIsTheProcessorsTheRunMayUse) {
    const std::filesystem::path taskset = "/usr/bin/taskset";
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int processors = CPU_COUNT(&allowed);
    if (processors < 2 || !std::filesystem::exists(taskset)) GTEST_SKIP() << "needs two processors and taskset";
    for (int confined = 1; confined <= 2 && confined < processors; ++confined) {
        SCOPED_TRACE(std::to_string(confined) + " of " + std::to_string(processors) + " processors");
        std::string list;
        for (int cpu = 0, taken = 0; taken < confined; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            list += (taken++ ? "," : "") + std::to_string(cpu);
        }
        Command command(taskset);
        command.arg("-c").arg(list).arg(MANY_CASES);
        command.env("TESTRUN_EXPERIMENTAL", "1").env("CASE_COUNT", "40").env("SLEEP_MS", "10").env("TRACK_IN_FLIGHT", "1");
        CommandResult r = std::get<CommandResult>(support::run(command));
        ASSERT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
        EXPECT_EQ(r.stderr_bytes, "max in flight: " + std::to_string(confined) + "\n");
    }
}

// Every case starts once, before its result, whoever starts it (the run's
// thread, a finishing case's thread), whether it runs a body or is ignored,
// and however often it is tried.
TEST(Concurrency, EachCaseStartsOnceBeforeItsResult) {
    for (const char* threads : {"1", "3"}) {
        CommandResult r = run_many({{"CASE_COUNT", "60"}, {"IGNORED_EVERY", "4"}, {"FAIL_AT", "9"}, {"TESTRUN_RETRIES", "2"}},
                                   {"--test-threads", threads, "-X", "experimental", "--format", "json"});
        EXPECT_EQ(r.exit_code, 101) << threads;
        std::map<std::string, int> started, results;
        std::istringstream lines(r.stdout_bytes);
        const std::regex start(R"re(^\{ "type": "test", "event": "started", "name": "(case_\d+)" \}$)re");
        const std::regex result(R"re(^\{ "type": "test", "name": "(case_\d+)", "event": "(ok|failed|ignored)")re");
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_search(line, match, start)) {
                ++started[match[1]];
            } else if (std::regex_search(line, match, result)) {
                EXPECT_EQ(started[match[1]], 1) << threads << " threads: " << match[1] << " reported before its start";
                ++results[match[1]];
            }
        }
        EXPECT_EQ(started.size(), 60u) << threads << " threads:\n" << r.stdout_bytes;
        EXPECT_EQ(results.size(), 60u) << threads << " threads:\n" << r.stdout_bytes;
        for (const auto& [name, count] : started) EXPECT_EQ(count, 1) << threads << " threads: " << name << " started";
        for (const auto& [name, count] : results) EXPECT_EQ(count, 1) << threads << " threads: " << name << " results";
    }
}

// A failure stops the run: the failing case's thread starts no next case.
TEST(Concurrency, FailFastStartsNothingAfterTheFailure) {
    CommandResult r = run_many({{"CASE_COUNT", "20"}, {"FAIL_AT", "0"}, {"SLEEP_MS", "300"}, {"ANNOUNCE", "1"}},
                               {"--test-threads", "2", "-X", "experimental", "--fail-fast"});
    EXPECT_EQ(r.exit_code, 101);
    // Case 1 may start alongside case 0, or not at all if case 0 failed first.
    EXPECT_TRUE(r.stderr_bytes.empty() || r.stderr_bytes == "started case_000001\n") << r.stderr_bytes;
}

// Cases still running when fail fast stops the run are never reported.
TEST(Concurrency, FailFastAbandonsCasesInFlight) {
    CommandResult r = run_many({{"CASE_COUNT", "6"}, {"FAIL_AT", "0"}, {"SLEEP_MS", "300"}},
                               {"--test-threads", "2", "-X", "experimental", "--fail-fast"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.stdout_bytes.find("test case_000000 ... FAILED\n"), std::string::npos);
    EXPECT_EQ(r.stdout_bytes.find("case_000001 ..."), std::string::npos) << r.stdout_bytes;
    EXPECT_NE(r.stdout_bytes.find("test result: FAILED. 0 passed; 1 failed;"), std::string::npos);
}

TEST(Concurrency, FailFastSequentialStartsNothingAfterTheFailure) {
    CommandResult r = run_many({{"CASE_COUNT", "4"}, {"FAIL_AT", "1"}},
                               {"--test-threads", "1", "-X", "experimental", "--fail-fast"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.stdout_bytes.find("case_000002"), std::string::npos);
    EXPECT_NE(r.stdout_bytes.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos);
}

// A failure that cannot unwind ends the process, but the case's captured
// output reaches standard output first, in the block a crash shows it in.
TEST(Concurrency, FailureHookShowsCapturedOutput) {
    CommandResult r = run_many({{"CASE_COUNT", "1"}, {"TERMINATE_AT", "0"}}, {});
    EXPECT_EQ(r.exit_code, -6);  // SIGABRT
    EXPECT_NE(r.stdout_bytes.find("\n---- case_000000 stdout ----\ncaptured before the crash\n\nthread 'case_000000'"),
              std::string::npos)
        << r.stdout_bytes;
    EXPECT_NE(r.stdout_bytes.find("this failure cannot unwind"), std::string::npos);
}

TEST(Concurrency, StackSizeSetting) {
    CommandResult r = run_many({{"CASE_COUNT", "1"}, {"DEEP_STACK_AT", "0"}, {"TESTRUN_MIN_STACK", "16777216"}}, {});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes;
}

// One warning per long case with several threads, none when the cases run
// one at a time. The suite shortens the runner's 60-second limit to 1 s.
TEST(Concurrency, LongRunningWarning) {
    CommandResult concurrent, sequential;
    std::thread a([&] {
        concurrent = run_many({{"CASE_COUNT", "3"}, {"SLOW_FIRST_MS", "2500"}, {"LONG_RUNNING_S", "1"}},
                              {"--test-threads", "2"});
    });
    std::thread b([&] {
        sequential = run_many({{"CASE_COUNT", "2"}, {"SLOW_FIRST_MS", "2500"}, {"LONG_RUNNING_S", "1"}},
                              {"--test-threads", "1"});
    });
    a.join();
    b.join();
    const std::string warning = "test case_000000 has been running for over 1 seconds\n";
    EXPECT_EQ(count_of(concurrent.stdout_bytes, warning), 1u) << concurrent.stdout_bytes;
    auto warned_at = concurrent.stdout_bytes.find(warning);
    EXPECT_LT(warned_at, concurrent.stdout_bytes.find("test case_000000 ... ok\n"));
    EXPECT_EQ(count_of(sequential.stdout_bytes, "has been running"), 0u);
    EXPECT_EQ(concurrent.exit_code, 0);
    EXPECT_EQ(sequential.exit_code, 0);
}

// The terse and JSON reports give the same warning in their own form.
TEST(Concurrency, LongRunningWarningInTerseAndJsonReports) {
    CommandResult terse, json;
    const std::vector<std::pair<std::string, std::string>> env = {
        {"CASE_COUNT", "2"}, {"SLOW_FIRST_MS", "2500"}, {"LONG_RUNNING_S", "1"}};
    std::thread a([&] { terse = run_many(env, {"--test-threads", "2", "-q"}); });
    std::thread b([&] { json = run_many(env, {"--test-threads", "2", "-X", "experimental", "--format", "json"}); });
    a.join();
    b.join();
    EXPECT_EQ(count_of(terse.stdout_bytes, "test case_000000 has been running for over 1 seconds\n"), 1u)
        << terse.stdout_bytes;
    EXPECT_EQ(count_of(json.stdout_bytes, "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"case_000000\" }\n"), 1u)
        << json.stdout_bytes;
    EXPECT_EQ(terse.exit_code, 0);
    EXPECT_EQ(json.exit_code, 0);
}

// The runner waits for the earliest deadline of the cases in flight. Case 0
// starts first; case 2 starts 0.3 s later, when case 1 ends, and both run
// well past their limit. Whenever the runner wakes, case 0's deadline has
// passed first, so its warning comes first; waiting for a later deadline
// would hold it back behind case 2's.
TEST(Concurrency, LongRunningWarningsInDeadlineOrder) {
    CommandResult r = run_many({{"CASE_COUNT", "3"}, {"SLEEP_MS", "300"}, {"SLOW_FIRST_MS", "3500"},
                                {"SLOW_LAST_MS", "2500"}, {"LONG_RUNNING_S", "1"}},
                               {"--test-threads", "2"});
    EXPECT_EQ(r.exit_code, 0);
    const auto first = r.stdout_bytes.find("test case_000000 has been running for over 1 seconds\n");
    const auto last = r.stdout_bytes.find("test case_000002 has been running for over 1 seconds\n");
    ASSERT_NE(first, std::string::npos) << r.stdout_bytes;
    ASSERT_NE(last, std::string::npos) << r.stdout_bytes;
    EXPECT_LT(first, last) << r.stdout_bytes;
    EXPECT_EQ(count_of(r.stdout_bytes, "has been running"), 2u) << r.stdout_bytes;
}

}  // namespace
