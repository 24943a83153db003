// A check that fails on a thread that a case started, while another case
// runs beside it: a runner::thread's failure fails its own case only; a
// thread that belongs to no case (started before the run) cannot be told
// apart, so its failure fails the run, named on standard error and in the
// JUnit report file. The cases wait for each other ten seconds at most, and
// the run's own time limit ends a hang.
#include <gtest/gtest.h>

#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

using support::Command;
using support::CommandResult;
using support::contains;

CommandResult run_pair(const std::string& filter, const std::string& junit_path, const std::string& format = "pretty") {
    Command command(OVERLAP_SUITE);
    command.arg("--test-threads").arg("2").arg("--format").arg(format).arg(filter);
    command.env("TESTRUN_TIMEOUT", "30").env("TESTRUN_JUNIT_PATH", junit_path);
    return std::get<CommandResult>(support::run(command));
}

TEST(CaseThreads, AWorkersFailureFailsOnlyItsCase) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const auto junit = dir.path() / "report.xml";
    CommandResult r = run_pair("worker", junit.string());
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "test worker_fails_beside_a_partner ... FAILED\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test worker_partner_passes ... ok\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "\nthread 'worker_fails_beside_a_partner' (")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 1 failed;")) << r.stdout_bytes;
    EXPECT_EQ(r.stderr_bytes, "");
    EXPECT_FALSE(contains(support::read_file(junit), "<system-err>"));
}

TEST(CaseThreads, APlainThreadsFailureFailsTheRun) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const auto junit = dir.path() / "report.xml";
    CommandResult r = run_pair("plain", junit.string());
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "test plain_thread_fails_beside_a_partner ... ok\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test plain_partner_passes ... ok\n")) << r.stdout_bytes;
    // The summary counts no case for it, and says that the run failed.
    EXPECT_TRUE(contains(r.stdout_bytes, "\ntest result: FAILED. 2 passed; 0 failed;")) << r.stdout_bytes;
    const std::string line =
        "a check failed on a thread outside any test: the plain thread's failure at tests/example/overlap_suite.cpp:65";
    EXPECT_TRUE(r.stderr_bytes.starts_with("\nthread '<unnamed>' (")) << r.stderr_bytes;
    EXPECT_TRUE(r.stderr_bytes.ends_with("error: " + line + "\n")) << r.stderr_bytes;
    const std::string xml = support::read_file(junit);
    EXPECT_TRUE(contains(xml, "<system-err>" + line + "</system-err>")) << xml;
    // The file does not say that the run passed: the failure is an error
    // element that a dashboard counts.
    EXPECT_TRUE(contains(xml, " tests=\"3\" failures=\"0\" errors=\"1\" skipped=\"0\"")) << xml;
    EXPECT_TRUE(contains(xml, "<testcase name=\"checks outside any test\" classname=\"overlap_suite\" time=\"0\"><error "
                              "message=\"" + line + "\" type=\"check outside any test\">"))
        << xml;
}

// A pool whose worker catches nothing runs a task bound to the case and a
// bound function-pointer callback: a stopping check there fails the case
// with its message and ends only that task, the pool goes on, and the
// process neither crashes nor loses the message.
TEST(CaseThreads, BoundWorkOnAPoolFailsItsCaseAndOnlyThatTask) {
    const struct {
        const char* name;
        const char* result;
        const char* message;
    } runs[] = {
        {"bound_task_stops_in_a_pool", "FAILED", "the bound task's failure\n"},
        {"bound_callback_fails_in_a_pool", "FAILED", "compaction of level 3 went wrong\n"},
        {"bound_callback_passes_in_a_pool", "ok", nullptr},
    };
    for (const auto& run : runs) {
        Command command(POOL_SUITE);
        command.arg("--test-threads").arg("1").arg("--exact").arg(run.name).env("TESTRUN_TIMEOUT", "30");
        CommandResult r = std::get<CommandResult>(support::run(command));
        EXPECT_EQ(r.exit_code, run.message ? 101 : 0) << run.name << "\n" << r.stdout_bytes << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test " + std::string(run.name) + " ... " + run.result + "\n"))
            << r.stdout_bytes;
        if (run.message) {
            EXPECT_TRUE(contains(r.stdout_bytes, "\nthread '" + std::string(run.name) + "' (")) << r.stdout_bytes;
            EXPECT_TRUE(contains(r.stdout_bytes, run.message)) << r.stdout_bytes;
        }
        EXPECT_FALSE(contains(r.stdout_bytes, "never reached")) << r.stdout_bytes;
        EXPECT_FALSE(contains(r.stdout_bytes, "never ran")) << r.stdout_bytes;
        EXPECT_EQ(r.stderr_bytes, "") << run.name;
    }
}

// Threads that a case made without binding them (a pool of its own, and one
// made on a thread the case started) fail their case when a check fails
// there, while another case runs beside it: the runner saw them made.
TEST(CaseThreads, ThreadsACaseMadeFailItsCaseBesideOthers) {
#if THREAD_CREATION_UNSEEN
    GTEST_SKIP() << "this build's sanitizer watches thread creation itself";
#endif
    Command command(POOL_SUITE);
    command.arg("--test-threads").arg("3").arg("unbound_").env("TESTRUN_TIMEOUT", "30");
    CommandResult r = std::get<CommandResult>(support::run(command));
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "test unbound_a_pool_task_fails_beside_a_partner ... FAILED\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test unbound_b_nested_pool_task_fails_beside_a_partner ... FAILED\n"))
        << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test unbound_c_partner_passes ... ok\n")) << r.stdout_bytes;
    // Each failure block stands in its own case's output.
    const auto block_of = [&](const std::string& name) {
        const std::size_t from = r.stdout_bytes.find("---- " + name + " stdout ----\n");
        if (from == std::string::npos) return std::string();
        const std::size_t to = r.stdout_bytes.find("\n---- ", from + 1);
        return r.stdout_bytes.substr(from, to == std::string::npos ? std::string::npos : to - from);
    };
    EXPECT_TRUE(contains(block_of("unbound_a_pool_task_fails_beside_a_partner"), "the unbound task's failure\n"))
        << r.stdout_bytes;
    EXPECT_TRUE(contains(block_of("unbound_b_nested_pool_task_fails_beside_a_partner"),
                         "the nested unbound task's failure\n"))
        << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 2 failed;")) << r.stdout_bytes;
    EXPECT_EQ(r.stderr_bytes, "");
}

// The summary of a run that a check outside any case failed says FAILED,
// and how many such checks there were, in both console forms.
TEST(CaseThreads, APlainThreadsFailureFailsTheSummary) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    for (const char* format : {"pretty", "terse"}) {
        SCOPED_TRACE(format);
        CommandResult r = run_pair("plain", (dir.path() / "report.xml").string(), format);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_TRUE(contains(r.stdout_bytes, "\ntest result: FAILED. 2 passed; 0 failed; 0 ignored; 0 measured; "
                                             "2 filtered out; 1 check failed outside any test; finished in "))
            << r.stdout_bytes;
    }
}

}  // namespace
