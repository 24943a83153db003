// What the report files hold when a run does not simply pass: every
// selected case, also when the run ends early; a log or a report file that
// cannot be written; earlier tries of a case run again; and a case's
// output held once however many reports show it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

using support::Command;
using support::CommandResult;
using support::contains;
using support::count_of;
using support::read_file;
namespace fs = std::filesystem;

class ReportFiles : public ::testing::Test {
protected:
    CommandResult run(const std::string& program, std::vector<std::string> args,
                      std::vector<std::pair<std::string, std::string>> env = {}) {
        Command command(program);
        command.env("TESTRUN_NOCAPTURE", "0");
        command.env("TESTRUN_JUNIT_PATH", junit().string()).env("TESTRUN_JSON_PATH", json().string());
        for (auto& [n, v] : env) command.env(n, v);
        for (auto& a : args) command.arg(a);
        CommandResult r = std::get<CommandResult>(support::run(command, std::chrono::seconds(60)));
        EXPECT_FALSE(r.timed_out) << program << " did not end";
        return r;
    }

    fs::path junit() const { return dir_.path() / "report.xml"; }
    fs::path json() const { return dir_.path() / "events.json"; }

    support::ScratchDir dir_ = std::get<support::ScratchDir>(support::ScratchDir::create());
};

// Fail fast on one thread ends the run at its second case: the files still
// list all fifteen, the thirteen never run as skipped with the reason. The
// console report stays as it always was.
TEST_F(ReportFiles, EveryCaseIsListedWhenFailFastEndsTheRun) {
    CommandResult r = run(EXAMPLE_SUITE, {"--test-threads", "1"}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out;"))
        << r.stdout_bytes;
    EXPECT_FALSE(contains(r.stdout_bytes, "not run")) << r.stdout_bytes;

    const std::string why = "not run: the run ended after test 'expected_failure_non_text' failed (fail fast)";
    const std::string xml = read_file(junit());
    EXPECT_TRUE(contains(xml, " tests=\"15\" failures=\"1\" errors=\"0\" skipped=\"13\"")) << xml;
    EXPECT_EQ(count_of(xml, "<testcase "), 15u) << xml;
    EXPECT_EQ(count_of(xml, "<skipped message=\"" + why + "\"/>"), 13u) << xml;
    EXPECT_TRUE(contains(xml, "<testcase name=\"slow\" classname=\"example_suite.root\" time=\"0\"><skipped message=\"" +
                                  why + "\"/></testcase>"))
        << xml;

    const std::string events = read_file(json());
    EXPECT_EQ(count_of(events, "\"event\": \"ignored\", \"exec_time\": 0, \"message\": \"" + why + "\" }\n"), 13u) << events;
    EXPECT_TRUE(contains(events, ", \"not_run\": 13 }\n")) << events;
}

// A crash ends the process, but only once the reports are finished: the
// three cases selected are all in the file.
TEST_F(ReportFiles, EveryCaseIsListedWhenACrashEndsTheRun) {
    CommandResult r = run(HOSTILE_SUITE, {"--test-threads", "1", "--exact", "aborts", "fails", "is_named_thread"});
    EXPECT_NE(r.exit_code, 0);
    const std::string xml = read_file(junit());
    EXPECT_TRUE(contains(xml, " tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"2\"")) << xml;
    for (const char* name : {"fails", "is_named_thread"})
        EXPECT_TRUE(contains(xml, "<testcase name=\"" + std::string(name) +
                                      "\" classname=\"hostile_suite.root\" time=\"0\"><skipped message=\"not run: the run "
                                      "ended after test 'aborts' crashed: signal 6 (SIGABRT)\"/></testcase>"))
            << xml;
}

// A log file that cannot be written ends the run as a console that cannot
// be written does: the case already started finishes, no other starts, the
// other reports are finished, and the console's error message says why.
TEST_F(ReportFiles, ALogThatCannotBeWrittenEndsTheRunLikeTheConsole) {
    CommandResult r = run(EXAMPLE_SUITE, {"--test-threads", "1", "--logfile", "/dev/full"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.stderr_bytes,
              "warning: `--logfile` is deprecated\nerror: io error when listing tests: No space left on device (os error 28)\n");
    EXPECT_TRUE(contains(r.stdout_bytes, "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out;"))
        << r.stdout_bytes;
    const std::string xml = read_file(junit());
    EXPECT_TRUE(xml.ends_with("\n</testsuite>\n")) << xml;
    EXPECT_EQ(count_of(xml, "<testcase "), 15u) << xml;
    EXPECT_EQ(count_of(xml, "<skipped message=\"not run: the run ended after a report could not be written (io error when "
                            "listing tests: No space left on device (os error 28))\"/>"),
              13u)
        << xml;
}

// A report file that cannot be written is named; the run's other reports
// are whole.
TEST_F(ReportFiles, AFileThatCannotBeWrittenIsNamed) {
    CommandResult r = run(EXAMPLE_SUITE, {"--exact", "passes"}, {{"TESTRUN_JSON_PATH", "/dev/full"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.stderr_bytes, "error: cannot write the report file /dev/full: No space left on device (os error 28)\n");
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok. 1 passed;")) << r.stdout_bytes;
    EXPECT_TRUE(read_file(junit()).ends_with("\n</testsuite>\n"));
}

// A case that closes the runner's descriptors and opens files of its own in
// their place cannot make the reports land in its files, nor leave an
// empty or partial report file that a passing status would vouch for: the
// files are named as not written, and the run fails.
TEST_F(ReportFiles, ACaseThatClosesTheReportFilesDescriptorsFailsTheRun) {
    const support::ScratchDir own = std::get<support::ScratchDir>(support::ScratchDir::create());
    CommandResult r = run(HOSTILE_SUITE, {"--exact", "closes_descriptors_it_did_not_open"},
                          {{"HOSTILE_OWN_FILES_DIR", own.path().string()}});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test closes_descriptors_it_did_not_open ... ok\n")) << r.stdout_bytes;
    for (const fs::path& file : {junit(), json()}) {
        EXPECT_TRUE(contains(r.stderr_bytes, "error: cannot write the report file " + file.string() +
                                                 ": the file's descriptor was closed during the run, and now leads "
                                                 "elsewhere\n"))
            << r.stderr_bytes;
        EXPECT_FALSE(fs::exists(file)) << read_file(file);
    }
    EXPECT_EQ(support::entries_in(dir_.path()), 0u) << "a temporary report file was left";
    // The case's files got nothing of the reports, and the run closed none
    // of them: each holds what the case's exit handler wrote at the end.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read_file(own.path() / ("own" + std::to_string(i))), "mine\n") << "own" << i;
}

// Nor can it take the log file's lines: the log ends the run as a console
// that cannot be written does.
TEST_F(ReportFiles, ACaseThatClosesTheLogsDescriptorEndsTheRun) {
    const fs::path log = dir_.path() / "log";
    CommandResult r = run(HOSTILE_SUITE, {"--test-threads", "1", "--logfile", log.string(), "--exact",
                                          "closes_descriptors_it_did_not_open", "is_named_thread"});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stderr_bytes, "error: io error when listing tests: the file's descriptor was closed during the "
                                         "run, and now leads elsewhere\n"))
        << r.stderr_bytes;
}

// Our own JUnit setting wins; the build system's file is not written then.
TEST_F(ReportFiles, OurJunitSettingWinsOverTheBuildSystems) {
    const fs::path theirs = dir_.path() / "theirs.xml";
    CommandResult r = run(EXAMPLE_SUITE, {"--exact", "passes"}, {{"XML_OUTPUT_FILE", theirs.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_bytes;
    EXPECT_TRUE(contains(read_file(junit()), "<testcase name=\"passes\""));
    EXPECT_FALSE(fs::exists(theirs));
}

// A case that fails every try keeps its last try's output whole and only
// the first lines of the others, and the console says how many tries it had.
TEST_F(ReportFiles, EarlierTriesKeepTheirFirstLines) {
    CommandResult r = run(HOSTILE_SUITE, {"--exact", "prints_much_and_fails"}, {{"TESTRUN_RETRIES", "2"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "test prints_much_and_fails ... FAILED (3 tries)\n")) << r.stdout_bytes.substr(0, 300);
    const std::string xml = read_file(junit());
    const std::string line(99, 'x');
    EXPECT_EQ(count_of(xml, "<rerunFailure "), 2u);
    EXPECT_EQ(count_of(xml, " lines) of this try's output not kept]"), 2u);
    // 4000 lines of the last try, 100 of each earlier one.
    EXPECT_EQ(count_of(xml, line), 4000u + 2 * 100u);

    // Retries off: the line is as it always was.
    r = run(HOSTILE_SUITE, {"--exact", "fails"});
    EXPECT_TRUE(contains(r.stdout_bytes, "test fails ... FAILED\n")) << r.stdout_bytes;
}

// A failing case's output is kept once, whatever reports show it: the
// console, both report files. The peak stays well below twice the output
// (it was six times before).
TEST_F(ReportFiles, ACaseOutputIsHeldOnce) {
    constexpr long mib = 32;
    auto peak_kib = [&](long write_mib) {
        // A sanitizer's allocator keeps freed blocks in a quarantine, which
        // would count every short-lived buffer towards the peak.
        CommandResult r = run(MANY_CASES, {},
                              {{"CASE_COUNT", "1"}, {"WRITE_MIB", std::to_string(write_mib)}, {"WRITE_FAILS", "1"},
                               {"ASAN_OPTIONS", "quarantine_size_mb=0"}});
        EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
        EXPECT_GT(r.stdout_bytes.size(), static_cast<std::size_t>(write_mib) * 1024 * 1024);
        return r.peak_rss_kib;
    };
    const long without = peak_kib(0);
    const long with = peak_kib(mib);
    ASSERT_GT(without, 0) << "the system does not tell the peak";
    EXPECT_LE(with - without, 2 * mib * 1024) << "peak " << with << " KiB, without the output " << without << " KiB";
    EXPECT_GT(fs::file_size(junit()), static_cast<std::uintmax_t>(mib) * 1024 * 1024);
    EXPECT_GT(fs::file_size(json()), static_cast<std::uintmax_t>(mib) * 1024 * 1024);
}

}  // namespace
