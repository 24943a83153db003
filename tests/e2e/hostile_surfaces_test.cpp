// The newest ways of writing cases, used as a hostile suite would: a
// tear-down that stops, set-up steps on a plain std::thread. None of them
// may end the process, and each failure counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/reading.h"

namespace {

using support::Command;
using support::CommandResult;
using support::contains;
using support::count_of;

using Env = std::vector<std::pair<std::string, std::string>>;

CommandResult run(const std::string& program, const std::vector<std::string>& args, const Env& env = {}) {
    Command command(program);
    command.env("TESTRUN_TEST_THREADS", "1").env("TESTRUN_NOCAPTURE", "0").env("TESTRUN_BACKTRACE", "0");
    for (const auto& [name, value] : env) command.env(name, value);
    for (const auto& a : args) command.arg(a);
    return std::get<CommandResult>(support::run(command));
}

// The text after "---- NAME stdout ----" up to the next such header or the
// list of names that ends the section.
std::string output_of(const std::string& report, const std::string& name) {
    const std::string header = "---- " + name + " stdout ----\n";
    const std::size_t from = report.find(header);
    if (from == std::string::npos) return "(no output of " + name + ")";
    const std::size_t start = from + header.size();
    const std::size_t to = std::min(report.find("\n---- ", start), report.find("\n\nfailures:\n", start));
    return report.substr(start, to == std::string::npos ? std::string::npos : to - start);
}

// A stopping check in tear_down() ends the tear-down only: the destructor
// runs, the case fails, and the run goes on to the cases after it.
TEST(TearDown, AStopEndsTheTearDownOnly) {
    const CommandResult r = run(TEAR_DOWN_SUITE, {});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test tear_down_stops ... FAILED\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test zz_passes_after_them ... ok\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 5 failed;")) << r.stdout_bytes;
    const std::string out = output_of(r.stdout_bytes, "tear_down_stops");
    EXPECT_TRUE(contains(out, "the body ran\ntear-down begins\n")) << out;
    EXPECT_TRUE(contains(out, "the ledger did not flush\n")) << out;
    EXPECT_FALSE(contains(out, "tear-down went on")) << out;
    EXPECT_TRUE(contains(out, "flushing fixture destroyed\n")) << out;
}

// An exception out of the tear-down of a case that passed fails it, and
// the destructor still runs.
TEST(TearDown, AnExceptionFailsTheCase) {
    const CommandResult r = run(TEAR_DOWN_SUITE, {"--exact", "tear_down_throws"});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test tear_down_throws ... FAILED\n")) << r.stdout_bytes;
    const std::string out = output_of(r.stdout_bytes, "tear_down_throws");
    EXPECT_TRUE(contains(out, "the body passed\nthrowing fixture destroyed\n")) << out;
    EXPECT_TRUE(contains(out, "the ledger is gone")) << out;
}

// The tear-down runs however the set-up or the body ended, and a failed
// set-up runs no body.
TEST(TearDown, RunsAfterAFailedBodyOrSetUp) {
    const CommandResult r = run(TEAR_DOWN_SUITE, {"torn_down_after"});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes;
    const std::string body = output_of(r.stdout_bytes, "torn_down_after_a_failed_body");
    EXPECT_TRUE(contains(body, "the body failed\n")) << body;
    EXPECT_TRUE(contains(body, "torn down after the body\n")) << body;
    const std::string set_up = output_of(r.stdout_bytes, "torn_down_after_a_failed_set_up");
    EXPECT_TRUE(contains(set_up, "set-up refused\n")) << set_up;
    EXPECT_TRUE(contains(set_up, "torn down after the set-up\n")) << set_up;
    EXPECT_FALSE(contains(set_up, "the refused body ran")) << set_up;
}

// UNWRAP, UNWRAP_SOME and EXPECT_OK on a thread that carries no case record
// their failure and go on with an empty value, as a stopping check there
// does; with one case in flight the failures are that case's.
TEST(PlainThread, SetUpStepsGoOnWithAnEmptyValue) {
    const CommandResult r = run(TEAR_DOWN_SUITE, {"--exact", "set_up_steps_on_a_plain_thread"});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "FAILED\n\nfailures:\n")) << r.stdout_bytes;
    const std::string out = output_of(r.stdout_bytes, "set_up_steps_on_a_plain_thread");
    EXPECT_TRUE(contains(out, "called unwrap on an error result: \"no such key\"\n")) << out;
    EXPECT_TRUE(contains(out, "called unwrap on an absent value\n")) << out;
    EXPECT_TRUE(contains(out, "looked up again: \"no such key\"\n")) << out;
    // What a plain thread prints is not captured: it stands in the report.
    EXPECT_TRUE(contains(r.stdout_bytes, "the plain thread went on with 00 and \"\"\n")) << r.stdout_bytes;
}

// A selection expression nested far too deep stops the program before any
// case, as a syntax error does, with the column of the first parenthesis too
// many.
TEST(SelectionExpression, NestedTooDeepIsASyntaxError) {
    const std::string deep = std::string(30000, '(') + "name:zz_passes_after_them" + std::string(30000, ')');
    const CommandResult r = run(TEAR_DOWN_SUITE, {}, {{"TESTRUN_FILTER", deep}});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes.substr(0, 300);
    EXPECT_TRUE(contains(r.stderr_bytes, "TESTRUN_FILTER: syntax error at column 1001: expected parentheses and nots "
                                         "nested at most 1000 deep, found \"(\""))
        << r.stderr_bytes.substr(0, 300);
    EXPECT_FALSE(contains(r.stdout_bytes, "running")) << r.stdout_bytes;
}

#ifdef NO_EXCEPTIONS_FIXTURE_SUITE
// Built without exceptions, a stopping check in a fixture's constructor or
// set_up() returns from it, and the body does not run; the tear-down and
// the destructor still do. A going-on check in the set-up stops nothing.
TEST(NoExceptionsFixture, AFailedSetUpRunsNoBody) {
    const CommandResult r = run(NO_EXCEPTIONS_FIXTURE_SUITE, {});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 4 failed;")) << r.stdout_bytes;
    struct {
        const char* name;
        const char* output;  // from the case's first line of its own to the end of the failure block
    } cases[] = {
        {"set_up_stops", "made\n\nthread 'set_up_stops'"},
        {"constructor_stops", "\nthread 'constructor_stops'"},
        {"set_up_goes_on", "made\n\nthread 'set_up_goes_on'"},
        {"tear_down_stops", "the body ran\n\nthread 'tear_down_stops'"},
    };
    for (const auto& c : cases) {
        const std::string out = output_of(r.stdout_bytes, c.name);
        EXPECT_TRUE(out.starts_with(c.output)) << c.name << ":\n" << out;
        EXPECT_EQ(count_of(out, "the body ran\n"), std::string(c.name) == "set_up_goes_on" || std::string(c.name) == "tear_down_stops" ? 1u : 0u) << c.name << ":\n" << out;
        EXPECT_FALSE(contains(out, "went on")) << c.name << ":\n" << out;
        EXPECT_TRUE(out.ends_with("destroyed\n")) << c.name << ":\n" << out;
    }
    EXPECT_TRUE(contains(output_of(r.stdout_bytes, "set_up_stops"), "set-up refused\ntorn down\ndestroyed\n"))
        << r.stdout_bytes;
}
#endif

// A going-on check that fails in the measured work ends the measurement
// after the batch it failed in, the first one of a single iteration here:
// one failure block, not one per iteration measured.
TEST(Benchmark, AFailureInTheWorkStopsTheMeasurement) {
    const CommandResult r = run(BENCH_EDGES_SUITE, {"--bench", "--exact", "fails_a_going_on_check_each_time"});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes.substr(0, 2000);
    EXPECT_EQ(r.stderr_bytes, "iterations: 1\n");
    EXPECT_EQ(count_of(r.stdout_bytes, "went wrong"), 1u) << r.stdout_bytes.substr(0, 2000);
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured;"))
        << r.stdout_bytes.substr(0, 2000);
}

}  // namespace
