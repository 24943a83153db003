// The isolation mode, time limits and retries: a case that crashes, exits,
// execs or hangs fails alone and the run goes on; a case passes only when
// its process ends well too; every report stays whole; a flaky case passes
// on a retry and says so; nothing is left behind, however the run ends.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/command.h"
#include "tests/support/processes.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

using support::count_of;
using support::contains;
using support::read_file;
using support::entries_in;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Command;
using support::CommandResult;

// Every run here ends within seconds when the runner works; a fault must
// fail the test, not hold it until CTest's timeout.
constexpr auto deadline = 30s;

// Runs `command` with the deadline; a run past it fails the test.
CommandResult run_bounded(const Command& command) {
    CommandResult r = std::get<CommandResult>(support::run(command, deadline));
    EXPECT_FALSE(r.timed_out) << "still running after " << deadline.count() << " s:\n" << r.stdout_bytes << r.stderr_bytes;
    return r;
}

// The pids recorded in the files of `dir`.
std::vector<pid_t> recorded_pids(const fs::path& dir) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator(dir)) {
        pid_t pid = 0;
        if (std::ifstream(entry.path()) >> pid) pids.push_back(pid);
    }
    return pids;
}

// Every recorded process is gone within a few seconds; one that is not is
// ended here, so that a failing test leaves nothing running either.
void expect_gone(const fs::path& dir) {
    for (pid_t pid : recorded_pids(dir)) {
        EXPECT_TRUE(support::eventually_gone(pid)) << "process " << pid << " still runs";
        if (!support::process_gone(pid)) ::kill(pid, SIGKILL);
    }
}

// The directory becomes empty within a few seconds (processes that lost
// their run clean up after themselves).
bool eventually_empty(const fs::path& dir) {
    for (int i = 0; i < 500 && entries_in(dir) != 0; ++i) std::this_thread::sleep_for(10ms);
    return entries_in(dir) == 0;
}

class Isolation : public ::testing::Test {
protected:
    Isolation() {
        for (const char* dir : {"tmp", "reports", "flaky", "pids", "case_pids", "parent_pids"})
            fs::create_directory(work_.path() / dir);
    }

    fs::path tmp() const { return work_.path() / "tmp"; }
    fs::path pids() const { return work_.path() / "pids"; }
    fs::path case_pids() const { return work_.path() / "case_pids"; }
    // The processes that started the cases' processes: the fork server, or
    // the run itself.
    fs::path parent_pids() const { return work_.path() / "parent_pids"; }
    fs::path junit() const { return work_.path() / "reports" / "report.xml"; }
    fs::path json() const { return work_.path() / "reports" / "events.json"; }

    // The hostile suite isolated, with both report files, in a temporary
    // directory of the test's own; or `program` (a copy of the suite, a
    // shell that runs it) in the suite's environment.
    Command hostile_command(const fs::path& program = HOSTILE_SUITE) const {
        Command command(program);
        command.env("TMPDIR", tmp().string())
            .env("TESTRUN_EXPERIMENTAL", "1")
            .env("TESTRUN_NOCAPTURE", "0")
            .env("TESTRUN_ISOLATE", "1")
            .env("HOSTILE_FLAKY_DIR", (work_.path() / "flaky").string())
            .env("HOSTILE_PID_DIR", pids().string())
            .env("HOSTILE_CASE_PID_DIR", case_pids().string())
            .env("HOSTILE_PARENT_PID_DIR", parent_pids().string())
            .env("TESTRUN_JUNIT_PATH", junit().string())
            .env("TESTRUN_JSON_PATH", json().string());
        return command;
    }

    CommandResult hostile(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        Command command = hostile_command();
        for (auto& [n, v] : env) command.env(n, v);
        for (auto& a : args) command.arg(a);
        return run_bounded(command);
    }

    // The suite in the background of a shell that runs `script` once the
    // suite is running (its pid in $suite), as `"$0" ARGS & suite=$!`.
    CommandResult hostile_in_background(const std::string& args, const std::string& script) {
        Command command = hostile_command("/bin/sh");
        command.arg("-c").arg("\"$0\" " + args + " 2>\"$ERRORS\" & suite=$!; " + script).arg(HOSTILE_SUITE);
        command.env("ERRORS", (work_.path() / "stderr").string());
        CommandResult r = run_bounded(command);
        r.stderr_bytes += read_file(work_.path() / "stderr");
        return r;
    }

    // Both report files are whole, and nothing is left in the temporary
    // directory.
    void expect_whole_reports_and_nothing_left(std::size_t results, bool failed = true) {
        std::string xml = read_file(junit());
        EXPECT_TRUE(xml.ends_with("\n</testsuite>\n")) << xml;
        EXPECT_EQ(count_of(xml, "<testcase "), results) << xml;
        std::string lines = read_file(json());
        EXPECT_EQ(count_of(lines, "\"type\": \"suite\", \"event\": \"started\""), 1u) << lines;
        EXPECT_TRUE(lines.ends_with("}\n")) << lines;
        EXPECT_TRUE(contains(lines, failed ? "{ \"type\": \"suite\", \"event\": \"failed\""
                                           : "{ \"type\": \"suite\", \"event\": \"ok\"")) << lines;
        EXPECT_EQ(entries_in(tmp()), 0u) << "left behind in the temporary directory";
    }

    support::ScratchDir work_ = std::get<support::ScratchDir>(support::ScratchDir::create());
};

// A shell loop that waits, a bounded time, until `dir` holds `count` files.
std::string wait_for_files(const char* dir, int count) {
    return "i=0; while [ $(ls \"$" + std::string(dir) + "\" | wc -l) -lt " + std::to_string(count) +
           " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; ";
}

// Each case that would end a run on threads, or whose process ends badly
// after the case, fails alone in its process, with what it wrote, and the
// case after it still runs and is reported.
struct FailsAlone {
    const char* name;
    const char* verdict;
    const char* output;  // in its failure section
};

void PrintTo(const FailsAlone& c, std::ostream* os) { *os << c.name; }

class IsolatedEnding : public Isolation, public ::testing::WithParamInterface<FailsAlone> {};

TEST_P(IsolatedEnding, FailsOnlyItsCase) {
    const FailsAlone& c = GetParam();
    CommandResult r = hostile({"--test-threads", "2", "--exact", c.name, "zz_prints_and_fails", "waits_a_second_on_child"},
                              {{"TESTRUN_TIMEOUT", "3"}});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test " + std::string(c.name) + " ... FAILED")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test waits_a_second_on_child ... ok")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test zz_prints_and_fails ... FAILED")) << r.stdout_bytes;
    const std::string section = "---- " + std::string(c.name) + " stdout ----\n" + c.output + "note: " + c.verdict + "\n";
    EXPECT_TRUE(contains(r.stdout_bytes, section)) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 2 failed;")) << r.stdout_bytes;
    EXPECT_EQ(r.stderr_bytes, "");
    expect_whole_reports_and_nothing_left(3);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, IsolatedEnding,
    ::testing::Values(
        FailsAlone{"segfaults", "the case's process was killed by signal 11 (SIGSEGV)", "captured before the fault\n"},
        FailsAlone{"aborts", "the case's process was killed by signal 6 (SIGABRT)", "captured before abort\n"},
        FailsAlone{"overflows_stack", "the case's process was killed by signal 11 (SIGSEGV)",
                   "captured before the overflow\n"},
        FailsAlone{"exits_at_once", "the case's process exited with status 0 before the case finished", ""},
        FailsAlone{"exits_after_delay", "the case's process exited with status 0 before the case finished", ""},
        FailsAlone{"execs", "the case's process exited with status 0 before the case finished",
                   "replaced by another program\n"},
        FailsAlone{"loops_for_ever", "timed out after 3 s", ""},
        // What ends the process after a passed case (a leak report, an exit
        // handler, a static destructor) fails it, as on threads it fails the
        // run; a hang there is no time-limit failure of the case.
        FailsAlone{"exits_23_at_exit", "the case's process exited with status 23 after the case passed",
                   "passed before the exit\n"},
        FailsAlone{"aborts_at_exit", "the case's process was killed by signal 6 (SIGABRT) after the case passed",
                   "passed before the exit\n"},
        FailsAlone{"hangs_at_exit", "the case's process did not exit within 2 s after the case passed",
                   "passed before the exit\n"},
        // A case that skipped itself did not fail, so it is judged the same.
        FailsAlone{"skips_and_exits_23_at_exit", "the case's process exited with status 23 after the case was skipped",
                   "skipped before the exit\n"}),
    [](const ::testing::TestParamInfo<FailsAlone>& info) { return std::string(info.param.name); });

// A check that fails in the tear-down of a resource that the cases shared,
// after the case that used it passed, fails the run in every mode: on
// threads the run tears the resource down before its verdict; in a case's
// process, the process then ends with status 101 and the case fails.
TEST_F(Isolation, AFailedCheckInASharedResourcesTearDownFailsTheRun) {
    const std::string name = "shares_a_resource_that_fails_its_tear_down";
    for (const auto& [isolate, fork_server] : {std::pair{"0", "1"}, {"1", "1"}, {"1", "0"}}) {
        SCOPED_TRACE(std::string("TESTRUN_ISOLATE=") + isolate + " TESTRUN_FORK_SERVER=" + fork_server);
        CommandResult r = hostile({"--exact", name}, {{"TESTRUN_ISOLATE", isolate}, {"TESTRUN_FORK_SERVER", fork_server}});
        EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
        const std::string lines = read_file(json());
        EXPECT_TRUE(contains(r.stdout_bytes + r.stderr_bytes, "the shared resource was left dirty\n"))
            << r.stdout_bytes << r.stderr_bytes;
        if (std::string(isolate) == "0") {
            // It says where it ran: on the run's own thread, in the
            // tear-down, not on some thread outside any test.
            EXPECT_TRUE(contains(r.stderr_bytes, "error: a check failed in the tear-down after the last test: the shared "
                                                 "resource was left dirty at tests/example/hostile_suite.cpp:"))
                << r.stderr_bytes;
            EXPECT_TRUE(contains(r.stdout_bytes, "\ntest result: FAILED. 1 passed; 0 failed; 0 ignored; 0 measured; ") &&
                        contains(r.stdout_bytes, " filtered out; 1 check failed outside any test; finished in "))
                << r.stdout_bytes;
            // The report files carry it too, the tear-down came before them,
            // and neither says that the run passed.
            const std::string xml = read_file(junit());
            EXPECT_TRUE(contains(xml, "<system-err>a check failed in the tear-down after the last test: "
                                      "the shared resource was left dirty"))
                << xml;
            EXPECT_TRUE(contains(xml, " tests=\"2\" failures=\"0\" errors=\"1\" skipped=\"0\"")) << xml;
            EXPECT_TRUE(contains(lines, "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 0,"))
                << lines;
        } else {
            EXPECT_TRUE(contains(r.stdout_bytes, "test " + name + " ... FAILED\n")) << r.stdout_bytes;
            EXPECT_TRUE(contains(r.stdout_bytes, "note: the case's process exited with status 101 after the case passed\n"))
                << r.stdout_bytes;
            EXPECT_TRUE(contains(lines, "\"event\": \"failed\"")) << lines;
        }
    }
}

// A case that leaves the process group its run made for it (for the group
// of the process that started it) is still ended at its time limit, in
// both ways of starting a case's process, and the run goes on.
TEST_F(Isolation, ACaseThatLeavesItsProcessGroupIsStillEnded) {
    for (const char* fork_server : {"1", "0"}) {
        SCOPED_TRACE(std::string("TESTRUN_FORK_SERVER=") + fork_server);
        CommandResult r = hostile({"--exact", "leaves_its_process_group", "is_named_thread"},
                                  {{"TESTRUN_FORK_SERVER", fork_server}, {"TESTRUN_TIMEOUT", "1"}});
        EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "note: timed out after 1 s\n")) << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 1 failed;")) << r.stdout_bytes;
        EXPECT_EQ(recorded_pids(case_pids()).size(), 1u);
        expect_gone(case_pids());
        expect_whole_reports_and_nothing_left(2);
        for (const auto& entry : fs::directory_iterator(case_pids())) fs::remove(entry.path());
    }
}

// A failing case's report holds what only a process of its own can capture:
// printf output and the output of the programs it starts, in order, before
// its failure block.
TEST_F(Isolation, CapturesTheWholeProcessOutput) {
    CommandResult r = hostile({"--exact", "prints_raw_and_fails"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "---- prints_raw_and_fails stdout ----\nprinted with printf\n"
                                         "printed by a child process\n\nthread 'prints_raw_and_fails' ("))
        << r.stdout_bytes;
    // The report file keeps the output apart from the failure block, which
    // it holds once.
    std::string xml = read_file(junit());
    EXPECT_TRUE(contains(xml, "<system-out>printed with printf\nprinted by a child process"))
        << xml;
    EXPECT_TRUE(contains(xml, "<failure message=\"assertion failed: false\" type=\"check failure\">thread 'prints_raw_and_fails'"))
        << xml;
    EXPECT_EQ(count_of(xml, "panicked at"), 1u) << "the failure block twice:\n" << xml;
}

// Every format stays whole when cases crash in their processes.
TEST_F(Isolation, EveryFormatStaysWhole) {
    for (const char* format : {"pretty", "terse", "json", "junit"}) {
        CommandResult r = hostile({"-X", "experimental", "--format", format, "--exact", "segfaults", "fails"});
        EXPECT_EQ(r.exit_code, 101) << format;
        const std::string& out = r.stdout_bytes;
        if (std::string(format) == "junit") {
            EXPECT_TRUE(out.ends_with("</testsuites>\n")) << out;
            EXPECT_EQ(count_of(out, "<failure"), 2u) << out;
        } else if (std::string(format) == "json") {
            EXPECT_TRUE(contains(out, "\"event\": \"failed\", \"passed\": 0, \"failed\": 2,")) << out;
            EXPECT_EQ(count_of(out, "\n"), 6u) << out;  // suite, two starts, two results, suite
        } else {
            EXPECT_TRUE(contains(out, "test result: FAILED. 0 passed; 2 failed;")) << format << out;
        }
        expect_whole_reports_and_nothing_left(2);
    }
}

// A flaky case passes on a retry, in a new process or on a new thread, and
// every report says so; the standard-output formats keep their layout.
TEST_F(Isolation, FlakyCasePassesOnItsSecondTry) {
    for (const char* isolate : {"1", "0"}) {
        fs::remove(work_.path() / "flaky" / "flaky.tried");
        CommandResult r = hostile({"--exact", "flaky", "fails"}, {{"TESTRUN_RETRIES", "2"}, {"TESTRUN_ISOLATE", isolate}});
        EXPECT_EQ(r.exit_code, 101) << isolate;
        EXPECT_TRUE(contains(r.stdout_bytes, "test flaky ... ok (passed on try 2)\n")) << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; "
                                             "61 filtered out; 1 flaky; finished in "))
            << r.stdout_bytes;
        std::string lines = read_file(json());
        EXPECT_TRUE(contains(lines, "\"name\": \"flaky\", \"event\": \"ok\", \"exec_time\": ")) << lines;
        EXPECT_TRUE(std::regex_search(lines, std::regex("\"name\": \"flaky\", [^\n]*\"tries\": 2 \\}"))) << lines;
        EXPECT_TRUE(std::regex_search(lines, std::regex("\"name\": \"fails\", [^\n]*\"tries\": 3 \\}"))) << lines;
        std::string xml = read_file(junit());
        EXPECT_EQ(count_of(xml, "<flakyFailure message=\"fails on its first try\" type=\"check failure\">"), 1u) << xml;
        EXPECT_EQ(count_of(xml, "<rerunFailure "), 2u) << xml;
        EXPECT_TRUE(contains(xml, "<system-out>first try\n</system-out>")) << xml;
    }
    // Without retries the machine-readable output on standard output keeps
    // its layout.
    fs::remove(work_.path() / "flaky" / "flaky.tried");
    CommandResult r = hostile({"-X", "experimental", "--format", "json", "--exact", "flaky"}, {{"TESTRUN_RETRIES", "1"}});
    EXPECT_FALSE(contains(r.stdout_bytes, "tries")) << r.stdout_bytes;
}

// Each try of a case gets the whole time limit: a retry starts its clock
// again, on a thread as in a process of its own. Here each try takes 2 s of
// a 3 s limit, so that the two together run past it.
TEST_F(Isolation, EachTryGetsTheWholeTimeLimit) {
    for (const char* isolate : {"0", "1"}) {
        fs::remove(work_.path() / "flaky" / "flaky.tried");
        CommandResult r = hostile({"--exact", "flaky"}, {{"TESTRUN_ISOLATE", isolate},
                                                         {"TESTRUN_RETRIES", "1"},
                                                         {"TESTRUN_TIMEOUT", "3"},
                                                         {"HOSTILE_FLAKY_DELAY_MS", "2000"}});
        EXPECT_EQ(r.exit_code, 0) << isolate << r.stdout_bytes << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test flaky ... ok (passed on try 2)\n")) << isolate << r.stdout_bytes;
        EXPECT_EQ(r.stderr_bytes, "") << isolate;
        expect_whole_reports_and_nothing_left(1, false);
    }
}

// A program that an isolated case launches inherits nothing of the case's
// hand-off: this same suite, launched with a filter, runs its own selection
// and ends with its own status (the case checks both).
TEST_F(Isolation, ALaunchedSuiteRunsItsOwnSelection) {
    CommandResult r = hostile({"--exact", "launches_itself"});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test launches_itself ... ok\n")) << r.stdout_bytes;
}

// Nor does it inherit any descriptor of the runner's, in either mode: it
// holds what a program launched from outside the suite holds.
TEST_F(Isolation, ALaunchedProgramInheritsNoDescriptor) {
    CommandResult outside = run_bounded(Command("/bin/sh").arg("-c").arg("ls /proc/$$/fd"));
    ASSERT_TRUE(contains(outside.stdout_bytes, "0\n1\n")) << outside.stdout_bytes;
    for (const char* isolate : {"1", "0"}) {
        CommandResult r = hostile({"--exact", "launched_program_inherits_nothing"},
                                  {{"TESTRUN_ISOLATE", isolate}, {"HOSTILE_INHERITED_FDS", outside.stdout_bytes}});
        EXPECT_EQ(r.exit_code, 0) << "TESTRUN_ISOLATE=" << isolate << "\n" << r.stdout_bytes;
    }
}

// A case name that is not UTF-8 reaches its process as it is, and the case
// runs there once.
TEST_F(Isolation, ACaseNameThatIsNotUtf8) {
    CommandResult r = hostile({"zz_hostile_name_"});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test zz_hostile_name_")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "panicked at tests/example/hostile_suite.cpp:")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 0 passed; 1 failed;")) << r.stdout_bytes;
    EXPECT_EQ(r.stderr_bytes, "");
}

// The temporary directory may be relative (while a case changes the
// working directory of its process) or have a name that is not UTF-8:
// cases still pass in their processes.
TEST_F(Isolation, OddTemporaryDirectories) {
    const std::string not_utf8 = "t\xFFmp";
    fs::create_directory(work_.path() / not_utf8);
    for (const std::string& temp : {std::string("tmp"), (work_.path() / not_utf8).string()}) {
        Command command = hostile_command("/bin/sh");
        command.arg("-c").arg("cd \"$0\" && exec \"$1\" --exact changes_directory is_named_thread");
        command.arg(work_.path().string()).arg(HOSTILE_SUITE);
        command.env("TMPDIR", temp);
        CommandResult r = run_bounded(command);
        EXPECT_EQ(r.exit_code, 0) << temp << "\n" << r.stdout_bytes << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok. 2 passed; 0 failed;")) << r.stdout_bytes;
        EXPECT_EQ(entries_in(work_.path() / (temp == "tmp" ? temp : not_utf8)), 0u) << temp;
    }
}

// Every case starts the image that the run runs: replacing or removing the
// suite's file during the run (a rebuild) changes nothing for later cases.
class ReplacedExecutable : public Isolation, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReplacedExecutable, LaterCasesRunTheSameProgram) {
    const fs::path copy = work_.path() / "copy_of_hostile_suite";
    fs::copy_file(HOSTILE_SUITE, copy);
    Command command = hostile_command(copy);
    command.env("HOSTILE_OWN_COPY", copy.string())
        .arg("--test-threads")
        .arg("1")
        .arg("--exact")
        .arg(GetParam())
        .arg("unsyncs_stdio")
        .arg("zz_prints_and_fails");
    CommandResult r = run_bounded(command);
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test " + std::string(GetParam()) + " ... ok\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test unsyncs_stdio ... ok\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "---- zz_prints_and_fails stdout ----\n255 1.5   7 captured\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 2 passed; 1 failed;")) << r.stdout_bytes;
}

INSTANTIATE_TEST_SUITE_P(Isolation, ReplacedExecutable,
                         ::testing::Values("removes_own_executable", "replaces_own_executable"));

// A case over its time limit is asked to end first: it then ends what it
// launched and removes its scratch directory, which a process ended at once
// could not.
TEST_F(Isolation, TimedOutCaseEndsGently) {
    CommandResult r = hostile({"--exact", "waits_on_child_a"}, {{"TESTRUN_TIMEOUT", "3"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "note: timed out after 3 s\n")) << r.stdout_bytes;
    EXPECT_EQ(recorded_pids(pids()).size(), 1u);
    expect_gone(pids());
    expect_whole_reports_and_nothing_left(1);
}

// Whatever asks the run to end from outside (an interrupt, or a crash
// signal that another process sends) ends every child's process group and
// the run, with the reports whole.
struct OutsideRequest {
    const char* signal;
    int status;
    const char* described;
};

void PrintTo(const OutsideRequest& c, std::ostream* os) { *os << c.signal; }

class EndedFromOutside : public Isolation, public ::testing::WithParamInterface<OutsideRequest> {};

TEST_P(EndedFromOutside, EndsTheChildren) {
    const OutsideRequest& c = GetParam();
    CommandResult r = hostile_in_background("--test-threads 3 waits_on_child_", wait_for_files("HOSTILE_PID_DIR", 3) +
                                                                                    "kill -" + c.signal +
                                                                                    " $suite; wait $suite; echo \"status $?\"");
    EXPECT_TRUE(contains(r.stdout_bytes, "status " + std::to_string(c.status))) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stderr_bytes, "error: interrupted by " + std::string(c.described) + "; tests in flight: "))
        << r.stderr_bytes;
    expect_whole_reports_and_nothing_left(3);
    EXPECT_EQ(recorded_pids(pids()).size(), 3u);
    expect_gone(pids());
    expect_gone(case_pids());
    EXPECT_EQ(recorded_pids(parent_pids()).size(), 1u);
    expect_gone(parent_pids());
}

INSTANTIATE_TEST_SUITE_P(Isolation, EndedFromOutside,
                         ::testing::Values(OutsideRequest{"INT", 130, "signal 2 (SIGINT)"},
                                           OutsideRequest{"SEGV", 139, "signal 11 (SIGSEGV)"},
                                           OutsideRequest{"ABRT", 134, "signal 6 (SIGABRT)"}),
                         [](const ::testing::TestParamInfo<OutsideRequest>& info) {
                             return std::string(info.param.signal);
                         });

// A run killed outright cannot clean up: its children notice and end
// themselves, with what their cases launched and made.
TEST_F(Isolation, KilledRunEndsTheChildren) {
    CommandResult r = hostile_in_background(
        "--test-threads 3 waits_on_child_",
        wait_for_files("HOSTILE_PID_DIR", 3) + "kill -KILL $suite; wait $suite; echo \"status $?\"");
    EXPECT_TRUE(contains(r.stdout_bytes, "status 137")) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_EQ(recorded_pids(case_pids()).size(), 3u);
    expect_gone(case_pids());
    expect_gone(pids());
    EXPECT_EQ(recorded_pids(parent_pids()).size(), 1u);
    expect_gone(parent_pids());
    EXPECT_TRUE(eventually_empty(tmp())) << "left behind in the temporary directory";
}

// The process that starts the cases' processes ends with the run however
// the run ends, and the cases that fail fast abandons end too, with what
// they launched and made.
TEST_F(Isolation, NothingOutlivesTheRun) {
    struct Ending {
        const char* label;
        std::vector<std::string> args;
        int status;
    } endings[] = {
        {"completed", {"--exact", "records_its_parent"}, 0},
        {"fail fast", {"-X", "experimental", "--fail-fast", "--test-threads", "2", "--exact", "fails_after_delay", "waits_on_child_a"}, 101},
    };
    for (const Ending& ending : endings) {
        for (const fs::path& dir : {pids(), case_pids(), parent_pids()}) fs::remove_all(dir), fs::create_directory(dir);
        CommandResult r = hostile(ending.args, {{"HOSTILE_GRACE_MS", "200"}});
        EXPECT_EQ(r.exit_code, ending.status) << ending.label << "\n" << r.stdout_bytes << r.stderr_bytes;
        EXPECT_EQ(recorded_pids(parent_pids()).size(), 1u) << ending.label;
        expect_gone(parent_pids());
        expect_gone(case_pids());
        expect_gone(pids());
        EXPECT_TRUE(eventually_empty(tmp())) << ending.label << ": left behind in the temporary directory";
    }
}

// How the cases' processes start: forked by the fork server from the
// program as it was before any case ran (the program starts once), or from
// the executable's file (it starts again for every case) when the server is
// turned off or cannot be used, because a thread already ran when the run
// began; that is no error. Either way each case finds the program as no
// other case left it.
struct Starts {
    const char* label;
    std::vector<std::pair<std::string, std::string>> env;
    std::size_t program_starts;
};

void PrintTo(const Starts& c, std::ostream* os) { *os << c.label; }

class CaseProcesses : public Isolation, public ::testing::WithParamInterface<Starts> {};

TEST_P(CaseProcesses, StartFromThePristineProgram) {
    const Starts& c = GetParam();
    const fs::path log = work_.path() / "starts.log";
    auto env = c.env;
    env.emplace_back("HOSTILE_START_LOG", log.string());
    CommandResult r = hostile({"--test-threads", "1", "--exact", "marks_the_program_a", "marks_the_program_b"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok. 2 passed; 0 failed;")) << r.stdout_bytes;
    EXPECT_EQ(r.stderr_bytes, "");
    EXPECT_EQ(count_of(read_file(log), "\n"), c.program_starts) << read_file(log);
}

INSTANTIATE_TEST_SUITE_P(
    Isolation, CaseProcesses,
    ::testing::Values(Starts{"fork_server", {{"TESTRUN_FORK_SERVER", "1"}}, 1},
                      Starts{"from_the_file", {{"TESTRUN_FORK_SERVER", "0"}}, 3},
                      Starts{"thread_at_start", {{"TESTRUN_FORK_SERVER", "1"}, {"HOSTILE_THREAD_AT_START", "1"}}, 3}),
    [](const ::testing::TestParamInfo<Starts>& info) { return std::string(info.param.label); });

// A fork server that serves one case at a time keeps to one processor; the
// cases' processes get back every processor the run had, however many run
// at once and whichever way they start.
TEST_F(Isolation, ACaseRunsOnTheProcessorsOfItsRun) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor: a hold to one could not be told apart";
    const std::string all = std::to_string(CPU_COUNT(&allowed));
    for (const char* threads : {"1", "2"}) {
        for (const char* fork_server : {"1", "0"}) {
            SCOPED_TRACE(std::string("--test-threads ") + threads + " TESTRUN_FORK_SERVER=" + fork_server);
            CommandResult r = hostile({"--show-output", "--test-threads", threads, "--exact", "counts_its_processors",
                                       "counts_its_parents_processors"},
                                      {{"TESTRUN_FORK_SERVER", fork_server}});
            EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
            EXPECT_TRUE(contains(r.stdout_bytes, "\nprocessors: " + all + "\n")) << r.stdout_bytes;
            const bool held = threads == std::string("1") && fork_server == std::string("1");
            EXPECT_TRUE(contains(r.stdout_bytes, "parent's processors: " + (held ? std::string("1") : all) + "\n"))
                << r.stdout_bytes;
        }
    }
}

// A case's process holds the same descriptors whichever way it started:
// none of the fork server's, nor of the cases that run beside it.
TEST_F(Isolation, ACaseHoldsTheSameDescriptorsEitherWay) {
    std::string held[2];
    for (int fork_server : {0, 1}) {
        // The listing case starts once the first has finished, while the
        // second, which runs for a second, is in flight.
        CommandResult r = hostile({"--show-output", "--test-threads", "2", "--exact", "records_its_parent",
                                   "waits_a_second_on_child", "zz_lists_its_descriptors"},
                                  {{"TESTRUN_FORK_SERVER", std::to_string(fork_server)}});
        EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
        const std::string header = "---- zz_lists_its_descriptors stdout ----\n";
        const std::size_t at = r.stdout_bytes.find(header);
        ASSERT_NE(at, std::string::npos) << r.stdout_bytes;
        held[fork_server] = r.stdout_bytes.substr(at + header.size(), r.stdout_bytes.find("\n\n", at) - at - header.size());
        EXPECT_TRUE(contains(held[fork_server], "holds pipe")) << held[fork_server];
        EXPECT_FALSE(contains(held[fork_server], "socket")) << held[fork_server];
    }
    EXPECT_EQ(held[1], held[0]);
}

// One interrupt is enough: a child that ignores the request to end is
// ended once its grace is over, and the run ends with its reports whole.
TEST_F(Isolation, AnInterruptEndsAStubbornChildAfterItsGrace) {
    CommandResult r = hostile_in_background("--exact ignores_sigterm",
                                            wait_for_files("HOSTILE_PID_DIR", 1) + "kill -INT $suite; wait $suite");
    EXPECT_EQ(r.exit_code, 130) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stderr_bytes, "error: interrupted by signal 2 (SIGINT); tests in flight: ignores_sigterm"))
        << r.stderr_bytes;
    EXPECT_EQ(recorded_pids(pids()).size(), 1u);
    expect_gone(pids());
    expect_whole_reports_and_nothing_left(1);
}

// A second interrupt ends the process at once, and with it the children,
// even one that ignores the request to end.
TEST_F(Isolation, SecondInterruptEndsEvenStubbornChildren) {
    CommandResult r = hostile_in_background(
        "--exact ignores_sigterm",
        wait_for_files("HOSTILE_PID_DIR", 1) +
            "kill -INT $suite; i=0; while ! grep -q 'error: interrupted' \"$ERRORS\" && [ $i -lt 400 ]; "
            "do sleep 0.05; i=$((i+1)); done; kill -TERM $suite; wait $suite");
    EXPECT_TRUE(contains(r.stderr_bytes, "error: interrupted by signal 2 (SIGINT); tests in flight: ignores_sigterm"))
        << r.stderr_bytes;
    EXPECT_EQ(recorded_pids(pids()).size(), 1u);
    expect_gone(pids());
}

// A hand-off that the child cannot follow ends it with status 101 and one
// line that says why, before any case runs. The shell gives the child its
// standard output, a pipe, as descriptor 9, and is its parent ($$).
struct BadHandOff {
    const char* label;
    const char* hand_off;  // after the program path, in /bin/sh words
    const char* error;
};

void PrintTo(const BadHandOff& c, std::ostream* os) { *os << c.label; }

class IsolatedChild : public ::testing::TestWithParam<BadHandOff> {};

TEST_P(IsolatedChild, RefusesAHandOffItCannotFollow) {
    const BadHandOff& c = GetParam();
    CommandResult r = run_bounded(
        Command("/bin/sh").arg("-c").arg("\"$0\" " + std::string(c.hand_off) + " 9>&1; echo \"status $?\"").arg(HOSTILE_SUITE));
    EXPECT_EQ(r.stderr_bytes, std::string(c.error) + "\n");
    EXPECT_TRUE(r.stdout_bytes.ends_with("status 101\n")) << r.stdout_bytes;
    EXPECT_FALSE(contains(r.stdout_bytes, "running")) << r.stdout_bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Isolation, IsolatedChild,
    ::testing::Values(
        BadHandOff{"incomplete", "--testrun-isolated-case 9 $$",
                   "error: --testrun-isolated-case takes a report pipe, the run's process id and a test name"},
        BadHandOff{"no_pipe", "--testrun-isolated-case 7 $$ fails 7>&-",
                   "error: cannot take the report pipe `7` of the isolated test: Bad file descriptor (os error 9)"},
        BadHandOff{"standard_stream", "--testrun-isolated-case 1 $$ fails",
                   "error: cannot take the report pipe `1` of the isolated test: Bad file descriptor (os error 9)"},
        BadHandOff{"run_gone", "--testrun-isolated-case 9 1 fails",
                   "error: the run that started this isolated test has ended"},
        BadHandOff{"no_such_case", "--testrun-isolated-case 9 $$ no_such_case",
                   "error: this program has no test named 'no_such_case' to run in isolation"}),
    [](const ::testing::TestParamInfo<BadHandOff>& info) { return std::string(info.param.label); });

// The hand-off it can follow: the case runs, its failure block goes to the
// stream, its record to the pipe, and the child itself ends well.
TEST(IsolatedChild, RunsTheCaseAndHandsBackItsRecord) {
    CommandResult r = run_bounded(Command("/bin/sh")
                                      .arg("-c")
                                      .arg("\"$0\" --testrun-isolated-case 9 $$ fails 9>&1; echo \"status $?\"")
                                      .arg(HOSTILE_SUITE));
    EXPECT_TRUE(contains(r.stdout_bytes + r.stderr_bytes, "thread 'fails' (")) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "testrun-record ")) << r.stdout_bytes;
    EXPECT_TRUE(r.stdout_bytes.ends_with("status 0\n")) << r.stdout_bytes;
}

// On threads a case cannot be stopped: a case over its time limit ends the
// run, honestly, with the reports whole.
TEST_F(Isolation, TimeLimitOnThreadsEndsTheRun) {
    CommandResult r = hostile({"--test-threads", "2", "--exact", "hangs", "waits_a_second_on_child"},
                              {{"TESTRUN_ISOLATE", "0"}, {"TESTRUN_TIMEOUT", "1"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "---- hangs stdout ----\nnote: timed out after 1 s\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stderr_bytes, "error: test 'hangs' timed out after 1 s; tests in flight: waits_a_second_on_child"))
        << r.stderr_bytes;
    expect_whole_reports_and_nothing_left(2);
}

}  // namespace
