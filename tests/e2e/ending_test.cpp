// How a run ends when a case exits, crashes, hangs, cannot get a thread or
// is interrupted: the status never says success, the report names the cases,
// and no temporary directory or launched program is left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Command;
using support::CommandResult;

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

bool contains(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// A private temporary directory for the suite, so leftovers can be counted.
class Ending : public ::testing::Test {
protected:
    Ending() : tmp_(std::get<support::ScratchDir>(support::ScratchDir::create())) {}

    CommandResult hostile(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        Command command(HOSTILE_SUITE);
        command.env("TMPDIR", tmp_.path().string()).env("TESTRUN_EXPERIMENTAL", "1").env("TESTRUN_NOCAPTURE", "0");
        for (auto& [n, v] : env) command.env(n, v);
        for (auto& a : args) command.arg(a);
        return std::get<CommandResult>(support::run(command));
    }

    std::size_t leftovers() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp_.path())) ++n;
        return n;
    }

    support::ScratchDir tmp_;
};

// exit(0) or quick_exit(0) from a case would end the process with status 0
// after another case failed.
TEST_F(Ending, ExitFromACaseIsNeverSuccess) {
    for (const char* exiting : {"exits_after_delay", "quick_exits_after_delay"}) {
        CommandResult r = hostile({"--test-threads", "2", "--exact", exiting, "fails"});
        EXPECT_EQ(r.exit_code, 101) << exiting;
        EXPECT_TRUE(contains(r.stderr_bytes, "error: test '" + std::string(exiting) + "' called exit during the run"))
            << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test " + std::string(exiting) + " ... FAILED")) << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 0 passed; 2 failed;")) << r.stdout_bytes;

        // A JUnit document is still written whole.
        r = hostile({"--test-threads", "2", "-X", "experimental", "--format", "junit", "--exact", exiting, "fails"});
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_TRUE(contains(r.stdout_bytes, "</testsuites>\n")) << r.stdout_bytes;
        EXPECT_EQ(count_of(r.stdout_bytes, "<failure"), 2u) << r.stdout_bytes;
    }
}

// A crash names the case, shows what it printed, and the status still shows
// the signal.
TEST_F(Ending, CrashNamesTheCaseAndKeepsItsOutput) {
    struct {
        const char* name;
        int signal;
        const char* output;
    } crashes[] = {
        {"aborts", SIGABRT, "captured before abort\n"},
        {"segfaults", SIGSEGV, "captured before the fault\n"},
        {"overflows_stack", SIGSEGV, "captured before the overflow\n"},
    };
    for (const auto& c : crashes) {
        CommandResult r = hostile({"--test-threads", "2", "--exact", c.name, "fails"});
        EXPECT_EQ(r.exit_code, -c.signal) << c.name;
        EXPECT_TRUE(contains(r.stderr_bytes, "---- " + std::string(c.name) + " stdout ----\n" + c.output)) << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stderr_bytes, "error: test '" + std::string(c.name) + "' crashed: signal " +
                                                 std::to_string(c.signal) + " (SIG"))
            << r.stderr_bytes;
    }
}

TEST_F(Ending, ExceptionWithoutTextIsAFailure) {
    CommandResult r = hostile({"--exact", "null_what"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "test null_what ... FAILED")) << r.stdout_bytes;
}

// Fail fast abandons a case that never ends; the process still ends.
TEST_F(Ending, FailFastDoesNotWaitForAHungCase) {
    auto start = std::chrono::steady_clock::now();
    CommandResult r = hostile({"--test-threads", "2", "-X", "experimental", "--fail-fast", "--exact", "hangs", "fails"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 0 passed; 1 failed;")) << r.stdout_bytes;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(Ending, RefusedThreadStopsTheRun) {
    CommandResult r = hostile({"--exact", "fails"}, {{"TESTRUN_MIN_STACK", "18446744073709551615"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(r.stderr_bytes.starts_with("failed to spawn thread to run test: ")) << r.stderr_bytes;
}

// Output of a thread that belongs to no case never lands in a machine-
// readable report, and the run survives it writing on after the end.
TEST_F(Ending, DetachedWriterStaysOutOfMachineReports) {
    for (const char* format : {"json", "junit"}) {
        CommandResult r = hostile({"-X", "experimental", "--format", format, "--exact", "starts_detached_writer"});
        EXPECT_EQ(r.exit_code, 0) << format << r.stderr_bytes;
        EXPECT_FALSE(contains(r.stdout_bytes, "stray output")) << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stderr_bytes, "stray output\n")) << format;
    }
    // In the pretty report it is plain console output.
    CommandResult r = hostile({"--exact", "starts_detached_writer"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok. 1 passed;")) << r.stdout_bytes;
}

// With capture off, case output and report lines keep their order on a pipe.
TEST_F(Ending, NoCaptureKeepsTheOrderOnAPipe) {
    Command command(EXAMPLE_SUITE);
    command.env("TESTRUN_TEST_THREADS", "1").arg("--no-capture").arg("--exact").arg("passes");
    auto r = std::get<CommandResult>(support::run(command));
    EXPECT_TRUE(r.stdout_bytes.starts_with("\nrunning 1 test\ntest passes ... this output is shown only with "
                                           "--show-output\nok\n\ntest result: ok."))
        << r.stdout_bytes;
}

// An unusable temporary directory is named in the case's failure.
TEST_F(Ending, UnusableTemporaryDirectoryIsNamed) {
    CommandResult r = hostile({"--exact", "waits_on_child_a"}, {{"TMPDIR", "/nonexistent/tmp"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "IoError { path: \"/nonexistent/tmp/.tmp")) << r.stdout_bytes;
}

// A program started in the background, its output going to files.
class Background {
public:
    Background(const fs::path& dir, std::vector<std::string> args, std::vector<std::string> env) : dir_(dir) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return pid_; }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::string read(const char* stream) const {
        std::ifstream in(dir_ / stream);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
};

bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state)) return true;
    return state == "Z";  // dead, waiting to be reaped by its new parent
}

// An interrupt ends what the running cases launched, removes their
// temporary directories, names them as failed and ends with 128 + N, with
// a machine-readable report still whole.
TEST_F(Ending, InterruptLeavesNothingBehind) {
    struct {
        int signal;
        const char* format;
        const char* finished_report;
    } runs[] = {{SIGINT, "pretty", "test result: FAILED. 0 passed; 3 failed;"},
                {SIGTERM, "junit", "</testsuites>\n"},
                {SIGHUP, "json", "\"event\": \"failed\", \"passed\": 0, \"failed\": 3,"}};
    for (const auto& run : runs) {
        auto work = std::get<support::ScratchDir>(support::ScratchDir::create());
        fs::create_directory(work.path() / "pids");
        Background suite(work.path(),
                         {HOSTILE_SUITE, "--test-threads", "4", "-X", "experimental", "--format", run.format,
                          "waits_on_child"},
                         {"TMPDIR=" + tmp_.path().string(), "HOSTILE_PID_DIR=" + (work.path() / "pids").string(),
                          "TESTRUN_EXPERIMENTAL=1"});
        ASSERT_GT(suite.pid(), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 1000 && children.size() < 3; ++i) {
            std::this_thread::sleep_for(10ms);
            children.clear();
            for (const auto& entry : fs::directory_iterator(work.path() / "pids")) {
                pid_t child = 0;
                if (std::ifstream(entry.path()) >> child) children.push_back(child);
            }
        }
        ASSERT_EQ(children.size(), 3u) << "the cases never launched their programs";
        EXPECT_EQ(leftovers(), 3u);

        ::kill(suite.pid(), run.signal);
        EXPECT_EQ(suite.wait(), 128 + run.signal) << run.format;
        std::string out = suite.read("stdout"), err = suite.read("stderr");
        EXPECT_TRUE(contains(out, run.finished_report)) << out;
        EXPECT_TRUE(contains(err, "error: interrupted by signal " + std::to_string(run.signal))) << err;
        for (const char* name : {"waits_on_child_a", "waits_on_child_b", "waits_on_child_c"})
            EXPECT_TRUE(contains(err, name)) << err;
        EXPECT_EQ(leftovers(), 0u) << run.format;
        for (pid_t child : children) {
            bool gone = false;
            for (int i = 0; i < 200 && !(gone = process_gone(child)); ++i) std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(gone) << "program " << child << " still runs";
        }
    }
}

}  // namespace
