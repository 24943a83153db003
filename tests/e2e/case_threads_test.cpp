// A check that fails on a thread that a case started, while another case
// runs beside it: a runner::thread's failure fails its own case only; a
// plain std::thread's cannot be told apart, so it fails the run, named on
// standard error and in the JUnit report file. The cases wait for each
// other ten seconds at most, and the run's own time limit ends a hang.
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
    const std::string line =
        "a check failed on a thread outside any test: the plain thread's failure at tests/example/overlap_suite.cpp:60";
    EXPECT_TRUE(r.stderr_bytes.starts_with("\nthread '<unnamed>' (")) << r.stderr_bytes;
    EXPECT_TRUE(r.stderr_bytes.ends_with("error: " + line + "\n")) << r.stderr_bytes;
    const std::string xml = support::read_file(junit);
    EXPECT_TRUE(contains(xml, "<system-err><![CDATA[" + line + "]]></system-err>")) << xml;
    // The file does not say that the run passed: the failure is an error
    // element that a dashboard counts.
    EXPECT_TRUE(contains(xml, " tests=\"3\" failures=\"0\" errors=\"1\" skipped=\"0\"")) << xml;
    EXPECT_TRUE(contains(xml, "<testcase name=\"checks outside any test\" classname=\"overlap_suite\" time=\"0\"><error "
                              "message=\"" + line + "\" type=\"check outside any test\">"))
        << xml;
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
