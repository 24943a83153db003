// The isolation mode, time limits and retries: a case that crashes, exits,
// execs or hangs fails alone and the run goes on; every report stays whole;
// a flaky case passes on a retry and says so; nothing is left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/command.h"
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

class Isolation : public ::testing::Test {
protected:
    Isolation() {
        for (const char* dir : {"tmp", "reports", "flaky"}) fs::create_directory(work_.path() / dir);
    }

    fs::path tmp() const { return work_.path() / "tmp"; }
    fs::path junit() const { return work_.path() / "reports" / "report.xml"; }
    fs::path json() const { return work_.path() / "reports" / "events.json"; }

    CommandResult hostile(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        Command command(HOSTILE_SUITE);
        command.env("TMPDIR", tmp().string())
            .env("TESTRUN_EXPERIMENTAL", "1")
            .env("TESTRUN_NOCAPTURE", "0")
            .env("TESTRUN_ISOLATE", "1")
            .env("HOSTILE_FLAKY_DIR", (work_.path() / "flaky").string())
            .env("TESTRUN_JUNIT_PATH", junit().string())
            .env("TESTRUN_JSON_PATH", json().string());
        for (auto& [n, v] : env) command.env(n, v);
        for (auto& a : args) command.arg(a);
        // Far more than any run here needs: a fault fails the test instead of
        // holding it until CTest's own timeout.
        command.deadline(std::chrono::seconds(60));
        CommandResult result = std::get<CommandResult>(support::run(command));
        EXPECT_FALSE(result.timed_out) << "the suite still ran after 60 s: " << result.stderr_bytes;
        return result;
    }

    // Both report files are whole, and nothing is left in the temporary
    // directory (the children's records included).
    void expect_whole_reports_and_nothing_left(std::size_t results, bool failed = true) {
        std::string xml = read_file(junit());
        EXPECT_TRUE(xml.ends_with("</testsuite></testsuites>\n")) << xml;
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

// Each case that would end a run on threads fails alone in its process, with
// what it wrote, and the case after it still runs and is reported.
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
        FailsAlone{"loops_for_ever", "timed out after 3 s", ""}),
    [](const ::testing::TestParamInfo<FailsAlone>& info) { return std::string(info.param.name); });

// A failing case's report holds what only a process of its own can capture:
// printf output and the output of the programs it starts, in order, before
// its failure block.
TEST_F(Isolation, CapturesTheWholeProcessOutput) {
    CommandResult r = hostile({"--exact", "prints_raw_and_fails"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "---- prints_raw_and_fails stdout ----\nprinted with printf\n"
                                         "printed by a child process\n\nthread 'prints_raw_and_fails' ("))
        << r.stdout_bytes;
    // The report file keeps the output apart from the failure block.
    std::string xml = read_file(junit());
    EXPECT_TRUE(contains(xml, "<system-out><![CDATA[printed with printf]]>&#xA;<![CDATA[printed by a child process]]>"))
        << xml;
    EXPECT_TRUE(contains(xml, "<failure message=\"assertion failed: false\" type=\"check failure\"><![CDATA[thread"))
        << xml;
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
                                             "38 filtered out; 1 flaky; finished in "))
            << r.stdout_bytes;
        std::string lines = read_file(json());
        EXPECT_TRUE(contains(lines, "\"name\": \"flaky\", \"event\": \"ok\", \"exec_time\": ")) << lines;
        EXPECT_TRUE(std::regex_search(lines, std::regex("\"name\": \"flaky\", [^\n]*\"tries\": 2 }"))) << lines;
        EXPECT_TRUE(std::regex_search(lines, std::regex("\"name\": \"fails\", [^\n]*\"tries\": 3 }"))) << lines;
        std::string xml = read_file(junit());
        EXPECT_EQ(count_of(xml, "<flakyFailure message=\"fails on its first try\" type=\"check failure\">"), 1u) << xml;
        EXPECT_EQ(count_of(xml, "<rerunFailure "), 2u) << xml;
        EXPECT_TRUE(contains(xml, "<system-out><![CDATA[first try]]>")) << xml;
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

// An interrupt in the middle ends every child's process group and the run,
// with the reports whole.
TEST_F(Isolation, InterruptEndsTheChildren) {
    const fs::path pids = work_.path() / "pids";
    fs::create_directory(pids);
    Command command("/bin/sh");
    // The suite runs in the background of a shell that interrupts it once
    // its three cases have launched their programs.
    command.arg("-c").arg("\"$0\" --test-threads 3 waits_on_child_ & suite=$!; "
                          "while [ $(ls \"$HOSTILE_PID_DIR\" | wc -l) -lt 3 ]; do sleep 0.05; done; "
                          "kill -INT $suite; wait $suite; echo \"status $?\"")
        .arg(HOSTILE_SUITE);
    command.env("TMPDIR", tmp().string())
        .env("TESTRUN_ISOLATE", "1")
        .env("HOSTILE_PID_DIR", pids.string())
        .env("TESTRUN_JUNIT_PATH", junit().string())
        .env("TESTRUN_JSON_PATH", json().string());
    command.deadline(std::chrono::seconds(60));
    CommandResult r = std::get<CommandResult>(support::run(command));
    EXPECT_FALSE(r.timed_out) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "status 130")) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stderr_bytes, "error: interrupted by signal 2 (SIGINT); tests in flight: ")) << r.stderr_bytes;
    expect_whole_reports_and_nothing_left(3);
    for (const auto& entry : fs::directory_iterator(pids)) {
        pid_t pid = 0;
        std::ifstream(entry.path()) >> pid;
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i) {
            gone = ::kill(pid, 0) != 0;
            if (!gone) std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(gone) << "program " << pid << " still runs";
    }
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
