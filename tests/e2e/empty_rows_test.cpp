// A registration that makes no case never lets a run pass without a word:
// the program refuses to start and names each such registration, unless the
// table allows being empty.
#include <gtest/gtest.h>

#include "tests/support/command.h"
#include "tests/support/reading.h"

namespace {

using support::contains;
using support::Command;
using support::CommandResult;

CommandResult run(const std::string& program, std::vector<std::string> args) {
    Command command(program);
    command.env("TESTRUN_TEST_THREADS", "1").env("TESTRUN_BACKTRACE", "0");
    for (auto& a : args) command.arg(a);
    return std::get<CommandResult>(support::run(command));
}

const std::string file = "tests/example/empty_rows_suite.cpp";

// Every way a run starts is refused: running, listing (as discovery does).
TEST(EmptyRegistrations, AreRefusedBeforeAnythingRuns) {
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
        CommandResult r = run(EMPTY_ROWS_SUITE_REFUSED, args);
        EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
        EXPECT_EQ(r.stdout_bytes, "");
        // Sorted, whatever the order of registration.
        const std::string no_types = "error: 'no_types' at " + file + ":";
        const std::string no_rows = "error: 'rows_from_a_missing_file' at " + file + ":";
        const std::size_t types_at = r.stderr_bytes.find(no_types), rows_at = r.stderr_bytes.find(no_rows);
        ASSERT_NE(types_at, std::string::npos) << r.stderr_bytes;
        ASSERT_NE(rows_at, std::string::npos) << r.stderr_bytes;
        EXPECT_LT(types_at, rows_at);
        EXPECT_TRUE(contains(r.stderr_bytes, "makes no case: its rows or types are empty (runner::allow_empty() "
                                             "lets a table be empty on purpose)"))
            << r.stderr_bytes;
        // The table that allows it is not named.
        EXPECT_FALSE(contains(r.stderr_bytes, "may_have_no_rows")) << r.stderr_bytes;
    }
}

TEST(EmptyRegistrations, AllowedEmptyTableRunsTheRest) {
    CommandResult list = run(EMPTY_ROWS_SUITE, {"--list"});
    EXPECT_EQ(list.exit_code, 0) << list.stderr_bytes;
    EXPECT_EQ(list.stdout_bytes, "plain_passes: test\n\n1 test, 0 benchmarks\n");
    CommandResult r = run(EMPTY_ROWS_SUITE, {});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok. 1 passed")) << r.stdout_bytes;
}

}  // namespace
