// A discovered test is judged by its process's status, so the runner's
// verdict has to be that status: a case that ends the process by itself
// (with status 0, or killed) fails, and the test's report file says so,
// while the endings the runner chooses stand as they are. Run by a real
// CTest over tests that the discovery script registered.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::Command;
using support::CommandResult;
using support::contains;

// Runs the command under a watchdog, so that a fault fails the test within
// a minute instead of hanging it.
CommandResult run_bounded(const Command& command, int seconds = 60) {
    Command bounded("/usr/bin/timeout");
    bounded.arg("-k").arg("5").arg(std::to_string(seconds)).arg(command.program().string());
    for (const std::string& arg : command.args()) bounded.arg(arg);
    for (const auto& [name, value] : command.env_overrides()) bounded.env(name, value);
    return std::get<CommandResult>(support::run(bounded));
}

// The line of CTest's output that gives the result of `test`.
std::string result_line(const std::string& output, const std::string& test) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (contains(line, "Test #") && contains(line, " " + test + " ")) return line;
    return {};
}

// Each case of the verdict suite as a CTest test with a report file: what
// CTest calls its result, and what its report file must hold.
TEST(DiscoveredVerdict, CaseThatEndsItsProcessFailsWithAReport) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const fs::path reports = dir.path() / "reports";
    fs::create_directory(reports);  // as runner_discover_cases makes it
    std::ofstream(dir.path() / "settings.cmake")
        << "set(TEST_PREFIX [==[verdict_suite.]==])\nset(TEST_EXTRA_ARGS \"\")\nset(TEST_PROPERTIES \"\")\n"
        << "set(XML_OUTPUT_DIR [==[" << reports.string() << "]==])\nset(TEST_LAUNCHER \"\")\n"
        << "set(DISCOVERY_TIMEOUT 30)\n";
    CommandResult listed = run_bounded(Command(CMAKE_COMMAND)
                                           .arg("-D")
                                           .arg(std::string("TEST_EXECUTABLE=") + VERDICT_SUITE)
                                           .arg("-D")
                                           .arg("SETTINGS_FILE=" + (dir.path() / "settings.cmake").string())
                                           .arg("-D")
                                           .arg("CASES_FILE=" + (dir.path() / "cases.cmake").string())
                                           .arg("-P")
                                           .arg(ADD_CASES_SCRIPT));
    ASSERT_EQ(listed.exit_code, 0) << listed.stderr_bytes;
    std::ofstream(dir.path() / "CTestTestfile.cmake") << "include([==[" << (dir.path() / "cases.cmake").string()
                                                      << "]==])\n";

    CommandResult r = run_bounded(Command(CTEST_COMMAND).arg("--test-dir").arg(dir.path().string()).arg("-j2").arg("--output-on-failure"));
    EXPECT_NE(r.exit_code, 0) << r.stdout_bytes;

    struct {
        const char* name;
        const char* result;  // CTest's word for it
        const char* report;  // in the report file; nullptr: a passing report
    } cases[] = {
        {"passes", "Passed", nullptr},
        {"fails", "Failed", "a check that fails"},
        {"skips", "Skipped", nullptr},
        {"ends_by_itself_with_status_0", "Failed", "verdict (its process exited with status 0)"},
        {"kills_itself", "Failed", "verdict (its process killed by signal 9 (SIGKILL))"},
    };
    for (const auto& c : cases) {
        const std::string test = std::string("verdict_suite.") + c.name;
        const std::string line = result_line(r.stdout_bytes, test);
        EXPECT_TRUE(contains(line, c.result)) << test << ": " << line << "\n" << r.stdout_bytes;
        const fs::path report = reports / (test + ".xml");
        ASSERT_TRUE(fs::exists(report)) << test << ": no report file";
        const std::string xml = support::read_file(report);
        EXPECT_TRUE(contains(xml, "<testcase")) << test << ": " << xml;
        if (c.report) {
            EXPECT_TRUE(contains(xml, "<failure")) << test << ": " << xml;
            EXPECT_TRUE(contains(xml, c.report)) << test << ": " << xml;
        } else {
            EXPECT_FALSE(contains(xml, "<failure")) << test << ": " << xml;
        }
    }
    // Only the report files: the temporary file of a report that a run ended
    // without finishing is not left beside them.
    for (const auto& entry : fs::directory_iterator(reports))
        EXPECT_EQ(entry.path().extension(), ".xml") << entry.path();
    // What a case said on its way out is on CTest's output.
    EXPECT_TRUE(contains(r.stdout_bytes, "error: test 'ends_by_itself_with_status_0' ended without the runner's verdict "
                                         "(its process exited with status 0)"))
        << r.stdout_bytes;
}

// An interrupt that the test's process gets (a supervisor's SIGTERM) reaches
// the case's run, whose ending stands: 128 + 15, the case cut short.
TEST(DiscoveredVerdict, InterruptReachesTheRun) {
    CommandResult r = run_bounded(Command(VERDICT_SUITE)
                                      .arg("--exact")
                                      .arg("--testrun-discovered")
                                      .arg("--")
                                      .arg("asks_its_starter_to_end")
                                      .env("VERDICT_ASK_STARTER", "1"));
    EXPECT_EQ(r.exit_code, 143) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stderr_bytes, "error: interrupted by signal 15 (SIGTERM)")) << r.stderr_bytes;
    EXPECT_FALSE(contains(r.stderr_bytes, "without the runner's verdict")) << r.stderr_bytes;
}

// A case that closes every descriptor but the standard ones and passes
// leaves its test passing: nothing that the run tells its guard goes
// through a descriptor.
TEST(DiscoveredVerdict, CaseThatClosesItsDescriptorsStillPasses) {
    CommandResult r = run_bounded(Command(VERDICT_SUITE)
                                      .arg("--exact")
                                      .arg("--testrun-discovered")
                                      .arg("--")
                                      .arg("closes_its_descriptors")
                                      .env("VERDICT_CLOSE", "1"));
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test closes_its_descriptors ... ok")) << r.stdout_bytes;
    EXPECT_EQ(r.stderr_bytes, "");
}

// The run's process does not outlive the process that the build system
// started and kills at its timeout: once that one is killed outright, the
// run's ends too, and with it the output it held open.
TEST(DiscoveredVerdict, RunEndsWithTheKilledTestProcess) {
    auto r = std::get<CommandResult>(support::run(Command(VERDICT_SUITE)
                                                      .arg("--exact")
                                                      .arg("--testrun-discovered")
                                                      .arg("--")
                                                      .arg("kills_its_starter")
                                                      .env("VERDICT_TEST_PID", std::to_string(::getpid())),
                                                  std::chrono::seconds(30)));
    EXPECT_FALSE(r.timed_out) << "the run's process outlived the killed one";
    EXPECT_EQ(r.exit_code, -SIGKILL) << r.stdout_bytes << r.stderr_bytes;
}

}  // namespace
