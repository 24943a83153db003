// What a case does to the processes and descriptors around it: a case that
// takes the runner's descriptors for files of its own gets nothing of the
// runner's in them and cannot pass by it; the programs a case launches get
// the signals' default actions.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/processes.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::contains;
using support::read_file;
using support::Command;
using support::CommandResult;

// Every run here ends within seconds when the runner works.
constexpr auto deadline = std::chrono::seconds(30);

// Both ways of making a case's process.
const char* const process_makers[] = {"1", "0"};

class Processes : public ::testing::Test {
protected:
    Processes() { fs::create_directory(tmp()); }

    fs::path tmp() const { return work_.path() / "tmp"; }

    CommandResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        Command command(PROCESSES_SUITE);
        command.env("TMPDIR", tmp().string()).env("TESTRUN_NOCAPTURE", "0");
        for (auto& [name, value] : env) command.env(name, value);
        for (auto& arg : args) command.arg(arg);
        CommandResult r = std::get<CommandResult>(support::run(command, deadline));
        EXPECT_FALSE(r.timed_out) << "still running after the deadline:\n" << r.stdout_bytes << r.stderr_bytes;
        return r;
    }

    support::ScratchDir work_ = std::get<support::ScratchDir>(support::ScratchDir::create());
};

// A case's process that closed its report pipe and opened files in its
// place writes nothing of the run's into them: a failure that went on, or
// the record, fails the case instead of passing it unseen.
TEST_F(Processes, ACaseThatTookItsReportPipesNumberFailsAndItsFilesGetNothing) {
    for (const char* fork_server : process_makers) {
        for (const char* name : {"dies_after_a_soft_failure_with_its_own_files",
                                 "dies_with_101_after_a_soft_failure_with_its_own_files", "passes_with_its_own_files"}) {
            SCOPED_TRACE(std::string(name) + ", fork server " + fork_server);
            const support::ScratchDir own = std::get<support::ScratchDir>(support::ScratchDir::create());
            CommandResult r = run({"--exact", name}, {{"TESTRUN_ISOLATE", "1"},
                                                      {"TESTRUN_FORK_SERVER", fork_server},
                                                      {"PROCESSES_OWN_FILES_DIR", own.path().string()}});
            EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
            EXPECT_TRUE(contains(r.stdout_bytes, "test " + std::string(name) + " ... FAILED\n")) << r.stdout_bytes;
            EXPECT_TRUE(contains(r.stdout_bytes, "error: the case's process cannot hand its")) << r.stdout_bytes;
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(read_file(own.path() / ("own" + std::to_string(i))), "") << "own" << i;
        }
    }
}

// The runner survives a write to a pipe without reader, but what a case
// launches inherits none of that: a shell there dies of the signals of
// writing, and a case may expect its own process to die of one.
TEST_F(Processes, WriteSignalsKeepTheirDefaultActionsWhereTheRunnerDoesNotNeedThem) {
    const std::vector<std::string> names = {"launches_a_shell_that_raises_sigpipe", "launches_a_shell_that_raises_sigxfsz",
                                            "dies_writing_to_a_pipe_without_reader"};
    for (const auto& [isolate, fork_server] : {std::pair{"0", "1"}, {"1", "1"}, {"1", "0"}}) {
        SCOPED_TRACE(std::string("isolated ") + isolate + ", fork server " + fork_server);
        std::vector<std::string> args = {"--exact"};
        args.insert(args.end(), names.begin(), names.end());
        CommandResult r = run(args, {{"TESTRUN_ISOLATE", isolate}, {"TESTRUN_FORK_SERVER", fork_server}});
        EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
        for (const std::string& name : names)
            EXPECT_TRUE(contains(r.stdout_bytes, "test " + name + " ... ok\n")) << r.stdout_bytes;
    }
}

// A case that gave them their defaults does not take that from the cases
// after it: the runner's own catching comes back.
TEST_F(Processes, WriteSignalsAreCaughtAgainAfterACaseGaveThemTheirDefaults) {
    CommandResult r = run({"--test-threads", "1", "--exact", "gives_the_write_signals_their_defaults",
                           "writes_to_a_pipe_without_reader"});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test writes_to_a_pipe_without_reader ... ok\n")) << r.stdout_bytes;
}

// A run killed outright cannot end what its cases launched, and a case's
// process that its end ends in turn takes its process group with it: what
// the case launched there does not run on.
TEST_F(Processes, ARunKilledOutrightLeavesNothingItsIsolatedCasesLaunchedRunning) {
    for (const char* fork_server : process_makers) {
        SCOPED_TRACE(std::string("fork server ") + fork_server);
        const fs::path pids = work_.path() / (std::string("pids") + fork_server);
        fs::create_directory(pids);
        Command command("/bin/sh");
        command.arg("-c")
            .arg("\"$0\" --exact waits_on_a_program_in_its_group & suite=$!; i=0; "
                 "while [ ! -e \"$PROCESSES_PID_DIR/program\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; "
                 "kill -KILL $suite; wait $suite; echo \"status $?\"")
            .arg(PROCESSES_SUITE)
            .env("TMPDIR", tmp().string())
            .env("TESTRUN_ISOLATE", "1")
            .env("TESTRUN_FORK_SERVER", fork_server)
            .env("PROCESSES_PID_DIR", pids.string());
        CommandResult r = std::get<CommandResult>(support::run(command, deadline));
        EXPECT_TRUE(contains(r.stdout_bytes, "status 137\n")) << r.stdout_bytes << r.stderr_bytes;
        pid_t program = 0;
        ASSERT_TRUE(std::ifstream(pids / "program") >> program) << r.stdout_bytes << r.stderr_bytes;
        EXPECT_TRUE(support::eventually_gone(program)) << "program " << program << " still runs";
        if (!support::process_gone(program)) ::kill(program, SIGKILL);  // nobody else would end it
    }
}

}  // namespace
