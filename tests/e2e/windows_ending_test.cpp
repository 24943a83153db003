// How a run ends on Windows when a case exits, crashes or aborts: the
// process ends, its status says what happened, the report file is complete
// and the temporary directories of the cases in flight are gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

using support::contains;
using support::read_file;
using support::entries_in;
namespace fs = std::filesystem;

// The status is signed, so 0xC0000005 is written with a cast and becomes -1073741819.
struct EndingCase {
    const char* name;
    const char* first_case;
    std::int32_t status;
    const char* stderr_text;
};

// GoogleTest finds this overload by argument lookup and names the parameter in failure output
// instead of dumping its bytes.
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class WindowsEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(WindowsEndings, EndTheProcessAndKeepTheReport) {
    const EndingCase& c = GetParam();
    auto work = std::get<support::ScratchDir>(support::ScratchDir::create());
    fs::create_directory(work.path() / "tmp");
    const fs::path report = work.path() / "report.xml";
    support::Command command(ENDINGS_SUITE);
    command.env("TMP", (work.path() / "tmp").string())
        .env("TEMP", (work.path() / "tmp").string())
        .env("TESTRUN_JUNIT_PATH", report.string())
        .arg("--test-threads")
        .arg("2")
        .arg("--exact")
        .arg(c.first_case)
        .arg("holds_scratch_dir");
    auto r = std::get<support::CommandResult>(support::run(command, std::chrono::seconds(60)));
    EXPECT_FALSE(r.timed_out) << "the suite still ran after 60 s";
    EXPECT_EQ(r.exit_code, c.status) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stderr_bytes, c.stderr_text)) << r.stderr_bytes;
    std::string xml = read_file(report);
    EXPECT_TRUE(xml.ends_with("\n</testsuite>\n")) << xml;
    EXPECT_TRUE(contains(xml, "tests=\"2\" failures=\"2\"")) << xml;
    EXPECT_EQ(entries_in(work.path() / "tmp"), 0u) << "temporary directories left behind";
    EXPECT_EQ(entries_in(work.path()), 2u) << "temporary report files left behind";
}

// The exit case calls std::exit(0), yet 101 is expected, so an early exit cannot pass for success.
// Status 3 is what the Windows C runtime gives for abort. The lambda supplies the test name
// suffixes, which must be unique.
INSTANTIATE_TEST_SUITE_P(
    Endings, WindowsEndings,
    ::testing::Values(
        EndingCase{"exit", "exits_after_delay", 101,
                   "error: test 'exits_after_delay' called exit during the run; tests in flight: holds_scratch_dir"},
        EndingCase{"access_violation", "crashes_after_delay", static_cast<std::int32_t>(0xC0000005),
                   "error: test 'crashes_after_delay' crashed: exception 0xC0000005 (access violation)"},
        EndingCase{"abort", "aborts_after_delay", 3, "error: test 'aborts_after_delay' crashed: signal 22 (SIGABRT)"}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// In the isolation mode a crash or an exit fails only its own case, and the
// run goes on to report the others.
TEST(WindowsIsolation, ACaseEndsAloneInItsProcess) {
    auto work = std::get<support::ScratchDir>(support::ScratchDir::create());
    fs::create_directory(work.path() / "tmp");
    support::Command command(ENDINGS_SUITE);
    command.env("TMP", (work.path() / "tmp").string())
        .env("TEMP", (work.path() / "tmp").string())
        .env("TESTRUN_ISOLATE", "1")
        .arg("--test-threads")
        .arg("2")
        .arg("--exact")
        .arg("crashes_after_delay")
        .arg("exits_after_delay")
        .arg("fails");
    auto r = std::get<support::CommandResult>(support::run(command, std::chrono::seconds(60)));
    EXPECT_FALSE(r.timed_out) << "the suite still ran after 60 s";
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "---- crashes_after_delay stdout ----\ncaptured before the crash\n"
                                         "note: the case's process was ended by exception 0xC0000005 (access violation)\n"))
        << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes,
                         "note: the case's process exited with status 0 before the case finished\n"))
        << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 0 passed; 3 failed;")) << r.stdout_bytes;
    EXPECT_EQ(entries_in(work.path() / "tmp"), 0u) << "left behind in the temporary directory";
}

}  // namespace
