// Cases made by fixtures, table rows and type lists, with a shared
// resource, run-time skips and scratch directories, run, listed and
// discovered as a user would (the suite is tests/example/cases_suite.cpp;
// its whole reports are golden files of report_test.cpp).
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::Command;
using support::CommandResult;
using support::contains;
using support::count_of;

using Env = std::vector<std::pair<std::string, std::string>>;

CommandResult run(const std::string& program, const std::vector<std::string>& args, const Env& env = {}) {
    Command command(program);
    command.env("TESTRUN_EXPERIMENTAL", "1").env("TESTRUN_TEST_THREADS", "1").env("TESTRUN_NOCAPTURE", "0");
    command.env("TESTRUN_BACKTRACE", "0").env("TESTRUN_SHUFFLE", "0");
    for (const auto& [name, value] : env) command.env(name, value);
    for (const auto& a : args) command.arg(a);
    return std::get<CommandResult>(support::run(command));
}

CommandResult suite(const std::vector<std::string>& args, const Env& env = {}) { return run(CASES_SUITE, args, env); }

// "FILE:LINE:COL" of `name` as the macro `macro` registers it in `file`.
std::string position_of(const std::string& file, const std::string& macro, const std::string& name) {
    std::ifstream in(std::string(SOURCE_DIR) + "/" + file);
    const std::string opening = macro + "(" + name;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (std::size_t at = line.find(opening); at != std::string::npos)
            return file + ":" + std::to_string(number) + ":" + std::to_string(at + macro.size() + 2);
    }
    return "(not in " + file + ")";
}

const std::string created = "shared server: created\n";
const std::string torn_down = "shared server: torn down\n";

// Four cases ask for the server at once (each waits until all four hold
// it): it is made once, and torn down once the run is over.
TEST(SharedResourceRun, MadeOnceForParallelCasesAndTornDownAtTheEnd) {
    CommandResult r = suite({"--test-threads", "4", "uses_shared_server/"}, {{"SHARED_SERVER_USERS", "4"}});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok. 4 passed; 0 failed;")) << r.stdout_bytes;
    EXPECT_EQ(count_of(r.stderr_bytes, created), 1u) << r.stderr_bytes;
    EXPECT_EQ(count_of(r.stderr_bytes, torn_down), 1u) << r.stderr_bytes;
    EXPECT_LT(r.stderr_bytes.find(created), r.stderr_bytes.find(torn_down)) << r.stderr_bytes;
}

// No case asks: nothing is made.
TEST(SharedResourceRun, NotMadeWhenNoCaseAsks) {
    CommandResult r = suite({"--exact", "adds/1_2_3"});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes;
    EXPECT_EQ(r.stderr_bytes, "");
}

// However the run ends early while a case holds the server and a scratch
// directory, the server is torn down once and the directory is gone.
struct EarlyEnding {
    const char* name;
    std::vector<std::string> args;
    const char* ending;
    int status;  // -N: died of signal N
    const char* stderr_text;
};

void PrintTo(const EarlyEnding& e, std::ostream* out) { *out << e.name; }

class SharedResourceEnding : public ::testing::TestWithParam<EarlyEnding> {};

TEST_P(SharedResourceEnding, TearsDownTheResourceAndRemovesTheDirectory) {
    const EarlyEnding& e = GetParam();
    const support::ScratchDir work = std::get<support::ScratchDir>(support::ScratchDir::create());
    const fs::path tmp = work.path() / "tmp";
    fs::create_directory(tmp);
    std::vector<std::string> args = e.args;
    args.insert(args.end(), {"--exact", "ends_the_run_holding_the_server"});
    CommandResult r = suite(args, {{"CASES_SUITE_ENDING", e.ending}, {"TMPDIR", tmp.string()}});
    if (e.status < 0 && SANITIZED_BUILD) {
        // The sanitizer's handler, there before the runner's, ends it.
        EXPECT_NE(r.exit_code, 0);
    } else {
        EXPECT_EQ(r.exit_code, e.status) << r.stdout_bytes << r.stderr_bytes;
    }
    EXPECT_TRUE(contains(r.stderr_bytes, e.stderr_text)) << r.stderr_bytes;
    EXPECT_EQ(count_of(r.stderr_bytes, created), 1u) << r.stderr_bytes;
    EXPECT_EQ(count_of(r.stderr_bytes, torn_down), 1u) << r.stderr_bytes;
    EXPECT_EQ(support::entries_in(tmp), 0u) << "the case's scratch directory was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    CasesSuite, SharedResourceEnding,
    ::testing::Values(EarlyEnding{"interrupt", {}, "interrupt", 128 + SIGINT, "error: interrupted by signal 2 (SIGINT)"},
                      EarlyEnding{"crash", {}, "crash", -SIGABRT,
                                  "error: test 'ends_the_run_holding_the_server' crashed: signal 6 (SIGABRT)"},
                      EarlyEnding{"fail_fast", {"-X", "experimental", "--fail-fast"}, "fail", 101, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A case that skips itself is reported as ignored with its reason, and
// without what it printed before, on a thread and in a process of its own.
TEST(RunTimeSkip, ReportedAsIgnoredInEveryExecutor) {
    for (const char* isolate : {"0", "1"}) {
        CommandResult r = suite({"-X", "experimental", "--format", "json", "--exact", "skips_without_a_gpu"},
                                {{"TESTRUN_ISOLATE", isolate}});
        EXPECT_EQ(r.exit_code, 0) << isolate << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "{ \"type\": \"test\", \"name\": \"skips_without_a_gpu\", \"event\": "
                                             "\"ignored\", \"message\": \"no GPU on this machine\" }\n"))
            << isolate << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "\"passed\": 0, \"failed\": 0, \"ignored\": 1,")) << r.stdout_bytes;
    }
}

// A generated case is a case like any other: its whole name selects it
// alone, a part of it selects its table.
TEST(GeneratedCases, SelectedByName) {
    const struct {
        std::vector<std::string> args;
        const char* ran;
    } rows[] = {
        {{"--exact", "adds/-1_1_0"}, "running 1 test\ntest adds/-1_1_0 ... ok\n"},
        {{"--exact", "value_initialised_equals_itself/string"},
         "running 1 test\ntest value_initialised_equals_itself/string ... ok\n"},
        {{"adds/"}, "running 3 tests\ntest adds/-1_1_0 ... ok\ntest adds/1_2_3 ... ok\ntest adds/20_22_42 ... ok\n"},
        {{"--exact", "greets/with_spaces_more", "phrase/2"},
         "running 2 tests\ntest greets/with_spaces_more ... ok\ntest phrase/2 ... ok\n"},
    };
    for (const auto& row : rows) {
        CommandResult r = suite(row.args);
        EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, row.ran)) << r.stdout_bytes;
    }
}

// The whole suite passes with its cases in parallel (the ones that fail on
// purpose stay ignored).
TEST(GeneratedCases, RunInParallel) {
    CommandResult r = suite({"--test-threads", "4"});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok. 18 passed; 0 failed; 10 ignored;")) << r.stdout_bytes;
}

// A generated name that another case has already is refused before
// anything runs, naming both places.
TEST(GeneratedCases, NameTakenTwiceIsRefused) {
    const std::string expected =
        "error: case 'adds/1_2_3' is registered twice: at " +
        position_of("tests/example/cases_suite.cpp", "TESTRUN_TABLE_CASE", "adds") + " and at " +
        position_of("tests/example/cases_suite_collision.cpp", "TESTRUN_TYPED_CASE", "adds") + "\n";
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--list"}}) {
        CommandResult r = run(CASES_SUITE_COLLISION, args);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.stdout_bytes, "");
        EXPECT_EQ(r.stderr_bytes, expected);
    }
}

// A scratch directory that cannot be made fails its case, naming the path
// and the reason.
TEST(ScratchDirRun, CreationFailureFailsTheCase) {
    CommandResult r = suite({"--exact", "scratch_dir_goes_away_with_its_case"},
                            {{"TMPDIR", "/nonexistent-testrun-parent"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "\ncannot create the scratch directory /nonexistent-testrun-parent/testrun-"))
        << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, ": No such file or directory (os error 2)\n")) << r.stdout_bytes;
}

// The temporary directory as the system names it, with a separator at its
// end (as Windows always gives it): the scratch directory lies directly
// inside it, and the case sees it so.
TEST(ScratchDirRun, TemporaryDirectoryWithTrailingSeparator) {
    const support::ScratchDir work = std::get<support::ScratchDir>(support::ScratchDir::create());
    CommandResult r = suite({"--exact", "scratch_dir_goes_away_with_its_case"}, {{"TMPDIR", work.path().string() + "/"}});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes;
    EXPECT_EQ(support::entries_in(work.path()), 0u);
}

// Under CTest every generated case is a test of its own, and a case that
// skips itself is a skipped test.
TEST(Discovery, GeneratedCasesAreTestsAndSkipsAreSkipped) {
    CommandResult listed = std::get<CommandResult>(support::run(
        Command(CTEST_COMMAND).arg("--test-dir").arg(TESTS_BINARY_DIR).arg("-N").arg("-R").arg("^cases_suite\\.")));
    EXPECT_EQ(listed.exit_code, 0) << listed.stderr_bytes;
    for (const char* name : {"cases_suite.adds/1_2_3", "cases_suite.greets/with_spaces_more", "cases_suite.phrase/2",
                             "cases_suite.value_initialised_equals_itself/string",
                             "cases_suite.fixture_members_are_the_cases", "cases_suite.uses_shared_server/d",
                             "cases_suite.skips_without_a_gpu"})
        EXPECT_TRUE(contains(listed.stdout_bytes, std::string(name) + "\n")) << name << "\n" << listed.stdout_bytes;
    EXPECT_TRUE(contains(listed.stdout_bytes, "Total Tests: 28\n")) << listed.stdout_bytes;

    CommandResult ran = std::get<CommandResult>(
        support::run(Command(CTEST_COMMAND)
                         .arg("--test-dir")
                         .arg(TESTS_BINARY_DIR)
                         .arg("--timeout")
                         .arg("60")
                         .arg("-R")
                         .arg("^cases_suite\\.(skips_without_a_gpu|adds/1_2_3|fixture_set_up_fails)$")));
    EXPECT_EQ(ran.exit_code, 0) << ran.stdout_bytes;
    auto line_of = [&](const std::string& name) {
        std::size_t at = ran.stdout_bytes.find(" " + name + " ");
        if (at == std::string::npos) return std::string("(missing)");
        return ran.stdout_bytes.substr(at, ran.stdout_bytes.find('\n', at) - at);
    };
    EXPECT_TRUE(contains(line_of("cases_suite.skips_without_a_gpu"), "***Skipped")) << ran.stdout_bytes;
    EXPECT_TRUE(contains(line_of("cases_suite.fixture_set_up_fails"), "***Skipped")) << ran.stdout_bytes;
    EXPECT_TRUE(contains(line_of("cases_suite.adds/1_2_3"), "Passed")) << ran.stdout_bytes;
}

}  // namespace
