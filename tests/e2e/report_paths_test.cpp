// Where report files go: absolute from the start, never through a planted
// name, links kept, pipes and devices written in place, and paths that
// cannot work refused before any case runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

using support::contains;
using support::read_file;
using support::entries_in;
namespace fs = std::filesystem;
using support::Command;
using support::CommandResult;

class ReportPaths : public ::testing::Test {
protected:
    // The hostile suite's `fails` case, with `env` set.
    CommandResult run_fails(std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> args = {},
                            std::string case_name = "fails") {
        Command command(HOSTILE_SUITE);
        command.env("TESTRUN_NOCAPTURE", "0");
        for (auto& [n, v] : env) command.env(n, v);
        for (auto& a : args) command.arg(a);
        command.arg("--exact").arg(case_name);
        CommandResult r = std::get<CommandResult>(support::run(command, std::chrono::seconds(60)));
        EXPECT_FALSE(r.timed_out) << case_name << " did not end";
        return r;
    }

    const fs::path& dir() const { return work_.path(); }

    support::ScratchDir work_ = std::get<support::ScratchDir>(support::ScratchDir::create());
};

bool complete_junit(const std::string& xml) {
    return xml.starts_with("<?xml") && xml.ends_with("\n</testsuite>\n") && contains(xml, "name=\"fails\"");
}

// A link keeps being a link: the file it names receives the report.
// A discovered test's own JUnit file (XML_OUTPUT_DIR) makes its directory
// when the test runs, since a CI job may remove it after CMake configured;
// it wins over the environment's file. A directory that cannot be made is
// named by the argument that asked for it, not by a setting nobody set, and
// nothing runs.
TEST_F(ReportPaths, DiscoveredTestMakesItsReportDirectory) {
    const fs::path file = dir() / "removed" / "deeper" / "p.fails.xml", other = dir() / "other.xml";
    CommandResult r = run_fails({{"TESTRUN_JUNIT_PATH", other.string()}},
                                {"--testrun-discovered", "--testrun-junit-file=" + file.string()});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_TRUE(complete_junit(read_file(file))) << read_file(file);
    EXPECT_FALSE(fs::exists(other));

    std::ofstream(dir() / "taken") << "a file where the directory should be";
    const std::string blocked = (dir() / "taken" / "p.fails.xml").string();
    r = run_fails({{"TESTRUN_JUNIT_PATH", other.string()}}, {"--testrun-discovered", "--testrun-junit-file=" + blocked});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(r.stderr_bytes.starts_with("error: cannot write the report file " + blocked +
                                           " (XML_OUTPUT_DIR of runner_discover_cases): "))
        << r.stderr_bytes;
    EXPECT_FALSE(contains(r.stderr_bytes, "TESTRUN_JUNIT_PATH")) << r.stderr_bytes;
    EXPECT_FALSE(contains(r.stdout_bytes, "running")) << r.stdout_bytes;

    // Only a discovered test has one.
    r = run_fails({}, {"--testrun-junit-file=" + file.string()});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.stderr_bytes, "error: --testrun-junit-file is only read with --testrun-discovered\n");
}

TEST_F(ReportPaths, SymbolicLinkStaysALink) {
    fs::create_directory(dir() / "real");
    fs::create_symlink("real/report.xml", dir() / "link.xml");
    CommandResult r = run_fails({{"TESTRUN_JUNIT_PATH", (dir() / "link.xml").string()}});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir() / "link.xml")));
    EXPECT_TRUE(complete_junit(read_file(dir() / "real" / "report.xml")));
    EXPECT_EQ(entries_in(dir() / "real"), 1u);
}

// A pipe receives the report as it is written; it is not replaced.
TEST_F(ReportPaths, PipeIsWrittenInPlace) {
    const fs::path fifo = dir() / "events.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(fifo); });
    CommandResult r = run_fails({{"TESTRUN_JSON_PATH", fifo.string()}});
    reader.join();
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(received.starts_with("{ \"type\": \"suite\", \"event\": \"started\"")) << received;
    EXPECT_TRUE(contains(received, "\"event\": \"failed\", \"passed\": 0, \"failed\": 1,")) << received;
    EXPECT_EQ(entries_in(dir()), 1u) << "a temporary file was made beside the pipe";
}

// A device stays the device (a rename over /dev/null by root would replace it).
TEST_F(ReportPaths, DeviceIsWrittenInPlace) {
    CommandResult r = run_fails({{"TESTRUN_JSON_PATH", "/dev/null"}});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A standard stream that is a pipe, as it is under CI, receives a report
// named by a link to it in place; so does one pipe behind both streams.
// The links are what /dev/stdout and /dev/stderr are (links to
// /proc/self/fd/1 and 2, whose own link text names no file: "pipe:[N]"),
// made in the test's directory: a runner that replaced or removed them
// would do so there, never in /dev.
class StandardStreams : public ReportPaths {
protected:
    StandardStreams() {
        fs::create_symlink("/proc/self/fd/1", stdout_link());
        fs::create_symlink("/proc/self/fd/2", stderr_link());
    }
    std::string stdout_link() const { return (dir() / "stdout").string(); }
    std::string stderr_link() const { return (dir() / "stderr").string(); }
};

TEST_F(StandardStreams, ThatArePipesAreWrittenInPlace) {
    struct Row {
        const char* setting;
        bool on_stdout;
        std::string begins, ends;
    };
    const Row rows[] = {
        {"TESTRUN_JUNIT_PATH", true, "<?xml", "</testsuite>\n"},
        {"TESTRUN_JSON_PATH", false, "{ \"type\": \"suite\", \"event\": \"started\"",
         "\"event\": \"failed\", \"passed\": 0, \"failed\": 1, \"ignored\": 0, \"measured\": 0, \"filtered_out\": "},
        {"TESTRUN_TRACE_PATH", true, "{\"displayTimeUnit\": \"ms\", \"traceEvents\": [", "]}\n"},
        {"TESTRUN_HTML_PATH", false, "<!DOCTYPE html>", "</body>\n</html>\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        CommandResult r = run_fails({{row.setting, row.on_stdout ? stdout_link() : stderr_link()}});
        EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
        EXPECT_FALSE(contains(r.stderr_bytes, "cannot write")) << r.stderr_bytes;
        const std::string& stream = row.on_stdout ? r.stdout_bytes : r.stderr_bytes;
        EXPECT_TRUE(contains(stream, row.begins) && contains(stream, row.ends)) << stream;
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(stdout_link())) && fs::is_symlink(fs::symlink_status(stderr_link())));
    EXPECT_EQ(entries_in(dir()), 2u) << "a file was left beside the links";
}

// Both streams in one pipe: two reports there replace nothing of each
// other. The premature-exit file, which the run removes, is still refused
// there.
TEST_F(StandardStreams, OnePipeForBothTakesTwoReports) {
    Command shell("/bin/sh");
    shell.arg("-c").arg("exec \"$0\" --exact fails 2>&1").arg(HOSTILE_SUITE);
    shell.env("TESTRUN_NOCAPTURE", "0").env("TESTRUN_JUNIT_PATH", stdout_link()).env("TESTRUN_JSON_PATH", stderr_link());
    CommandResult both = std::get<CommandResult>(support::run(shell, std::chrono::seconds(60)));
    EXPECT_EQ(both.exit_code, 101) << both.stdout_bytes;
    EXPECT_FALSE(contains(both.stdout_bytes, "error: ")) << both.stdout_bytes;
    EXPECT_TRUE(contains(both.stdout_bytes, "</testsuite>\n")) << both.stdout_bytes;
    EXPECT_TRUE(contains(both.stdout_bytes, "{ \"type\": \"suite\", \"event\": \"failed\"")) << both.stdout_bytes;

    CommandResult refused = run_fails({{"TESTRUN_JUNIT_PATH", stdout_link()}, {"TEST_PREMATURE_EXIT_FILE", stdout_link()}});
    EXPECT_EQ(refused.exit_code, 101);
    EXPECT_EQ(refused.stderr_bytes,
              "error: TESTRUN_JUNIT_PATH and TEST_PREMATURE_EXIT_FILE name the same file: " + stdout_link() + "\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(stdout_link())));
}

// A case that changes the working directory does not move the reports.
TEST_F(ReportPaths, RelativePathsAreFixedAtTheStart) {
    fs::create_directory(dir() / "start");
    Command command("/bin/sh");
    command.arg("-c").arg("cd \"$1\" && exec \"$2\" --exact changes_directory fails").arg("sh");
    command.arg((dir() / "start").string()).arg(HOSTILE_SUITE);
    command.env("TESTRUN_JUNIT_PATH", "report.xml").env("TESTRUN_JSON_PATH", "events.json").env("TESTRUN_TEST_THREADS", "1");
    CommandResult r = std::get<CommandResult>(support::run(command, std::chrono::seconds(60)));
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_TRUE(complete_junit(read_file(dir() / "start" / "report.xml")));
    EXPECT_TRUE(contains(read_file(dir() / "start" / "events.json"), "\"event\": \"failed\", \"passed\": 1,"));
    EXPECT_EQ(entries_in(dir() / "start"), 2u);
}

// The temporary name is short: a name near the system's limit still works.
TEST_F(ReportPaths, LongNameWorks) {
    const fs::path report = dir() / (std::string(250, 'r') + ".xml");
    CommandResult r = run_fails({{"TESTRUN_JUNIT_PATH", report.string()}});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_TRUE(complete_junit(read_file(report)));
}

// The report is a new file of this run, not one that someone else made
// and could still write to.
TEST_F(ReportPaths, ExistingFileIsReplacedNotReused) {
    const fs::path report = dir() / "report.xml";
    std::ofstream(report) << "stale";
    struct stat before {};
    ASSERT_EQ(::stat(report.c_str(), &before), 0);
    CommandResult r = run_fails({{"TESTRUN_JUNIT_PATH", report.string()}});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    struct stat after {};
    ASSERT_EQ(::stat(report.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_TRUE(complete_junit(read_file(report)));
}

// Paths that cannot work are refused before any case runs.
TEST_F(ReportPaths, UnusablePathsAreRefusedFirst) {
    fs::create_directory(dir() / "sub");
    const std::string junit = (dir() / "r.xml").string();
    struct Row {
        const char* why;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {"a directory", {{"TESTRUN_JUNIT_PATH", (dir() / "sub").string()}}, {},
         "error: cannot write the report file " + (dir() / "sub").string() + " (TESTRUN_JUNIT_PATH): it is a directory"},
        {"a missing directory", {{"TESTRUN_JSON_PATH", (dir() / "missing" / "e.json").string()}}, {},
         "error: cannot write the report file " + (dir() / "missing" / "e.json").string() +
             " (TESTRUN_JSON_PATH): No such file or directory (os error 2)"},
        {"one file for two reports", {{"TESTRUN_JUNIT_PATH", junit}, {"TESTRUN_JSON_PATH", (dir() / "sub" / ".." / "r.xml").string()}},
         {}, "error: TESTRUN_JUNIT_PATH and TESTRUN_JSON_PATH name the same file: " + junit},
        // The warning has no newline of its own; the error starts a line.
        {"the log file", {{"TESTRUN_JUNIT_PATH", junit}}, {"--logfile", junit},
         "warning: `--logfile` is deprecated\nerror: TESTRUN_JUNIT_PATH and --logfile name the same file: " + junit},
        // The premature-exit file is removed when the run ends: it would
        // take the report, or the log, with it.
        {"the premature-exit file", {{"TESTRUN_JUNIT_PATH", junit}, {"TEST_PREMATURE_EXIT_FILE", junit}}, {},
         "error: TESTRUN_JUNIT_PATH and TEST_PREMATURE_EXIT_FILE name the same file: " + junit},
        {"the premature-exit file of the build system's report",
         {{"XML_OUTPUT_FILE", junit}, {"TEST_PREMATURE_EXIT_FILE", (dir() / "." / "r.xml").string()}}, {},
         "error: XML_OUTPUT_FILE and TEST_PREMATURE_EXIT_FILE name the same file: " + junit},
        {"the premature-exit file and the log file", {{"TEST_PREMATURE_EXIT_FILE", junit}}, {"--logfile", junit},
         "warning: `--logfile` is deprecated\nerror: TEST_PREMATURE_EXIT_FILE and --logfile name the same file: " + junit},
        // The views of the run are report files like the others.
        {"a trace in a missing directory", {{"TESTRUN_TRACE_PATH", (dir() / "missing" / "t.json").string()}}, {},
         "error: cannot write the report file " + (dir() / "missing" / "t.json").string() +
             " (TESTRUN_TRACE_PATH): No such file or directory (os error 2)"},
        {"a page that is a directory", {{"TESTRUN_HTML_PATH", (dir() / "sub").string()}}, {},
         "error: cannot write the report file " + (dir() / "sub").string() + " (TESTRUN_HTML_PATH): it is a directory"},
        {"one file for the trace and the page", {{"TESTRUN_TRACE_PATH", junit}, {"TESTRUN_HTML_PATH", junit}}, {},
         "error: TESTRUN_TRACE_PATH and TESTRUN_HTML_PATH name the same file: " + junit},
        {"one file for the page and a report", {{"TESTRUN_JUNIT_PATH", junit}, {"TESTRUN_HTML_PATH", junit}}, {},
         "error: TESTRUN_JUNIT_PATH and TESTRUN_HTML_PATH name the same file: " + junit},
        // Refused up front, not when the finished report is renamed.
        {"a file name over the system's limit", {{"TESTRUN_JUNIT_PATH", (dir() / (std::string(300, 'r') + ".xml")).string()}},
         {},
         "error: cannot write the report file " + (dir() / (std::string(300, 'r') + ".xml")).string() +
             " (TESTRUN_JUNIT_PATH): File name too long (os error 36)"},
    };
    for (const Row& row : rows) {
        CommandResult r = run_fails(row.env, row.args);
        EXPECT_EQ(r.exit_code, 101) << row.why;
        EXPECT_EQ(r.stderr_bytes, row.message + "\n") << row.why;
        EXPECT_EQ(r.stdout_bytes, "") << row.why << ": a case ran";
        EXPECT_EQ(entries_in(dir()), 1u) << row.why << ": something was left behind";
    }
}

// A path is bytes: a premature-exit file whose name is not UTF-8 is
// created, and stays behind when a case replaces the process; a longer
// file that was there is truncated, not written over.
TEST_F(ReportPaths, PrematureExitFileIsBytesAndTruncated) {
    const fs::path marker = dir() / "gone-\xFF";
    std::ofstream(marker) << std::string(1000, 'o');
    CommandResult r = run_fails({{"TEST_PREMATURE_EXIT_FILE", marker.string()}}, {}, "execs");
    EXPECT_EQ(r.exit_code, 0) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "replaced by another program")) << r.stdout_bytes;
    ASSERT_TRUE(fs::exists(marker));
    EXPECT_EQ(fs::file_size(marker), 0u);

    // A run that ends through the runner removes it.
    r = run_fails({{"TEST_PREMATURE_EXIT_FILE", marker.string()}});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_FALSE(fs::exists(marker));
}

// An empty premature-exit file names no file: the run is a normal one.
TEST_F(ReportPaths, EmptyPrematureExitFileIsANormalRun) {
    CommandResult r = run_fails({{"TEST_PREMATURE_EXIT_FILE", ""}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.stderr_bytes, "");
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 0 passed; 1 failed;")) << r.stdout_bytes;
    EXPECT_EQ(entries_in(dir()), 0u);
}

// Files written in place never keep the tail of a longer file that was
// there: the log and the shard status file are truncated.
TEST_F(ReportPaths, FilesWrittenInPlaceAreTruncated) {
    const fs::path log = dir() / "run.log", status = dir() / "shard.status";
    std::ofstream(log) << std::string(1000, 'l') << "\n";
    std::ofstream(status) << std::string(1000, 's') << "\n";
    CommandResult r = run_fails({{"TEST_TOTAL_SHARDS", "1"}, {"TEST_SHARD_INDEX", "0"},
                                 {"TEST_SHARD_STATUS_FILE", status.string()}},
                                {"--logfile", log.string()});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_EQ(read_file(log), "failed fails\n");
    ASSERT_TRUE(fs::exists(status));
    EXPECT_EQ(fs::file_size(status), 0u);
}

}  // namespace
