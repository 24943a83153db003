// How a run ends when a case exits, crashes, hangs, cannot get a thread or
// is interrupted, and what one case may not do to the others: the status
// never says success, the report files are complete, the report names the
// cases, and no temporary directory or launched program is left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "handoff/json.h"
#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/xml.h"

extern char** environ;

namespace {

using support::count_of;
using support::contains;
using support::read_file;
using support::entries_in;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Command;
using support::CommandResult;

bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    if (!(stat >> pid_field >> name >> state)) return true;
    return state == "Z";  // dead, waiting to be reaped by its new parent
}

// A process that dies of a crash without the runner's ending: by the
// signal, or through the sanitizer's handler that was there before ours.
bool died_of_crash(int status, int signal) {
    if (SANITIZED_BUILD) return status != 0 && status != 101;
    return status == -signal;
}

bool eventually_gone(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
        if (process_gone(pid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// How long a launched suite may take before a test gives up on it: far
// more than any ending here needs, far less than CTest's own timeout.
constexpr std::chrono::seconds suite_deadline{30};

// The status that `Background::wait` gives a program it had to end.
constexpr int ran_past_its_deadline = 1000;

// A program started in the background. Its standard output goes to a file,
// to a pipe that the test holds (`Stdout::pipe`), or to a pipe whose reader
// is gone before it starts; standard error goes to a file.
class Background {
public:
    enum class Stdout { file, pipe, reader_gone };

    Background(const fs::path& dir, std::vector<std::string> args, std::vector<std::string> env,
               Stdout out = Stdout::file)
        : dir_(dir) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (out == Stdout::file) {
            posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        } else {
            if (::pipe2(fds, O_CLOEXEC) != 0) return;
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        }
        posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (out == Stdout::reader_gone) ::close(fds[0]);
        else pipe_ = fds[0];
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        if (fds[1] >= 0) ::close(fds[1]);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pipe_ >= 0) ::close(pipe_);
    }
    pid_t pid() const { return pid_; }
    int pipe() const { return pipe_; }
    void close_pipe() {
        ::close(pipe_);
        pipe_ = -1;
    }
    // The exit status (-N when signal N ended it), once the program ended
    // by itself within `limit`; otherwise the test fails, the program is
    // ended and the status is `ran_past_its_deadline`.
    int wait(std::chrono::seconds limit = suite_deadline) {
        int status = 0;
        if (ends_within(limit, status)) return status;
        ADD_FAILURE() << "the suite still ran after " << limit.count() << " s; its standard error:\n" << read("stderr");
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return ran_past_its_deadline;
    }
    // Waits at most `limit`; false when the program still runs.
    bool ends_within(std::chrono::seconds limit, int& status) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                pid_ = -1;
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Reads the pipe until `text` has come (true), or it ends or `limit`
    // passes first; what was read is appended to `seen`.
    bool read_until(std::string_view text, std::string& seen, std::chrono::seconds limit = suite_deadline) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!contains(seen, text)) {
            if (!readable_before(until)) return false;
            char chunk[4096];
            ssize_t n = ::read(pipe_, chunk, sizeof chunk);
            if (n <= 0) return false;
            seen.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads the pipe to its end; false when it has not ended within `limit`.
    bool drain(std::chrono::seconds limit = suite_deadline) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (!readable_before(until)) return false;
            char chunk[65536];
            ssize_t n = ::read(pipe_, chunk, sizeof chunk);
            if (n == 0) return true;
            if (n < 0 && errno != EINTR) return false;
        }
    }
    std::string read(const char* stream) const { return read_file(dir_ / stream); }

private:
    bool readable_before(std::chrono::steady_clock::time_point until) const {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{pipe_, POLLIN, 0};
            int n = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) return false;
        }
    }

    fs::path dir_;
    pid_t pid_ = -1;
    int pipe_ = -1;
};

// The lines of `text` that start with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}

// A private temporary directory (TMPDIR) for the suite, so that leftovers
// can be counted, a directory for its report files, and one where its
// cases record the programs they launch.
class Ending : public ::testing::Test {
protected:
    Ending() {
        fs::create_directory(work_.path() / "tmp");
        fs::create_directory(work_.path() / "reports");
        fs::create_directory(work_.path() / "pids");
    }

    fs::path tmp() const { return work_.path() / "tmp"; }
    fs::path reports() const { return work_.path() / "reports"; }
    fs::path junit() const { return reports() / "report.xml"; }
    fs::path json() const { return reports() / "events.json"; }
    fs::path trace() const { return reports() / "trace.json"; }
    fs::path page() const { return reports() / "report.html"; }

    std::vector<std::string> environment(std::vector<std::string> extra = {}) const {
        extra.push_back("TMPDIR=" + tmp().string());
        extra.push_back("HOSTILE_PID_DIR=" + (work_.path() / "pids").string());
        extra.push_back("TESTRUN_EXPERIMENTAL=1");
        extra.push_back("TESTRUN_NOCAPTURE=0");
        extra.push_back("TESTRUN_JUNIT_PATH=" + junit().string());
        extra.push_back("TESTRUN_JSON_PATH=" + json().string());
        return extra;
    }

    Background start(std::vector<std::string> args, std::vector<std::string> env = {},
                     Background::Stdout out = Background::Stdout::file) {
        args.insert(args.begin(), HOSTILE_SUITE);
        return Background(work_.path(), std::move(args), environment(std::move(env)), out);
    }

    CommandResult hostile(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        Command command(HOSTILE_SUITE);
        for (const std::string& e : environment()) {
            auto eq = e.find('=');
            command.env(e.substr(0, eq), e.substr(eq + 1));
        }
        for (auto& [n, v] : env) command.env(n, v);
        for (auto& a : args) command.arg(a);
        CommandResult result = std::get<CommandResult>(support::run(command, suite_deadline));
        EXPECT_FALSE(result.timed_out) << "the suite still ran after " << suite_deadline.count() << " s: "
                                       << result.stderr_bytes;
        return result;
    }

    // The programs the cases recorded so far.
    std::vector<pid_t> launched() const {
        std::vector<pid_t> pids;
        for (const auto& entry : fs::directory_iterator(work_.path() / "pids")) {
            pid_t pid = 0;
            if (std::ifstream(entry.path()) >> pid) pids.push_back(pid);
        }
        return pids;
    }

    bool wait_for_launches(std::size_t count) const {
        for (int i = 0; i < 1000; ++i) {
            if (launched().size() >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Whatever ended the run, both report files are complete and in place,
    // nothing else is left in their directory, the temporary directory is
    // empty and every program the cases launched is gone. The JUnit file is
    // read as a CI client reads it: one well-formed document whose counts
    // are those of its elements.
    // The views of the run, when it was asked for them: the trace one whole
    // JSON document with the run's set-up and ending and the cases that
    // ran, and the page whole with the count of failures.
    void expect_whole_views(std::size_t failures) {
        const std::string text = read_file(trace());
        auto parsed = handoff::json::parse(text);
        if (auto* error = std::get_if<handoff::json::ParseError>(&parsed)) {
            ADD_FAILURE() << "the trace is not one JSON document (" << handoff::json::debug_string(*error) << "):\n" << text;
            return;
        }
        const handoff::json::Object* root = std::get<handoff::json::Value>(parsed).as_object();
        const handoff::json::Value* events = root ? root->find("traceEvents") : nullptr;
        ASSERT_TRUE(events && events->as_array()) << text;
        std::size_t ends = 0, cases = 0;
        for (const handoff::json::Value& event : *events->as_array()) {
            const handoff::json::Value* name = event.as_object()->find("name");
            const handoff::json::Value* category = event.as_object()->find("cat");
            if (name && name->as_string() && *name->as_string() == "ending") ++ends;
            if (category && category->as_string() && *category->as_string() == "case") ++cases;
        }
        EXPECT_EQ(ends, 1u) << text;
        if (failures) {
            EXPECT_GE(cases, 1u) << text;
        }
        const std::string html = read_file(page());
        EXPECT_TRUE(html.ends_with("</body>\n</html>\n")) << html;
        EXPECT_TRUE(contains(html, "<dd id=\"failed\">" + std::to_string(failures) + "</dd>")) << html;
    }

    void expect_nothing_lost_or_left(std::size_t results, std::size_t failures, bool with_views = false) {
        const std::string xml = read_file(junit());
        auto parsed = support::parse_xml(xml);
        if (auto* why = std::get_if<std::string>(&parsed)) {
            ADD_FAILURE() << "the JUnit file is not one whole document (" << *why << "):\n" << xml;
        } else {
            const support::XmlElement& root = std::get<support::XmlElement>(parsed);
            // One suite, which is the root.
            EXPECT_EQ(root.name, "testsuite");
            EXPECT_TRUE(root.all("testsuite").empty()) << xml;
            std::vector<const support::XmlElement*> suites = {&root};
            std::size_t cases = 0, failed = 0;
            for (const support::XmlElement* suite : suites) {
                for (const support::XmlElement* c : suite->all("testcase")) {
                    ++cases;
                    if (!c->all("failure").empty()) ++failed;
                }
                EXPECT_EQ(suite->attribute("tests"), std::to_string(suite->all("testcase").size())) << xml;
            }
            EXPECT_EQ(cases, results) << xml;
            EXPECT_EQ(failed, failures) << xml;
            EXPECT_EQ(root.attribute("failures"), std::to_string(failures)) << xml;
            EXPECT_EQ(root.attribute("errors"), "0") << xml;
        }
        std::string lines = read_file(json());
        const std::string summary = failures ? "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": "
                                             : "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": ";
        EXPECT_TRUE(contains(lines, summary)) << lines;
        EXPECT_TRUE(lines.ends_with(" }\n")) << lines;
        EXPECT_EQ(entries_in(reports()), with_views ? 4u : 2u) << "temporary report files left behind";
        if (with_views) expect_whole_views(failures);
        EXPECT_EQ(entries_in(tmp()), 0u) << "temporary directories left behind";
        for (pid_t pid : launched()) EXPECT_TRUE(eventually_gone(pid)) << "program " << pid << " still runs";
    }

    // The failure messages of the JUnit file's cases, by case name.
    std::map<std::string, std::string> failure_messages() const {
        std::map<std::string, std::string> messages;
        auto parsed = support::parse_xml(read_file(junit()));
        if (!std::holds_alternative<support::XmlElement>(parsed)) return messages;
        for (const support::XmlElement* c : std::get<support::XmlElement>(parsed).all("testcase"))
            for (const support::XmlElement* failure : c->all("failure"))
                messages[c->attribute("name").value_or("")] = failure->attribute("message").value_or("");
        return messages;
    }

    support::ScratchDir work_ = std::get<support::ScratchDir>(support::ScratchDir::create());
};

// Every way a run can end: normally, by fail fast, an interrupt, an exit or
// a crash in a case, a console that cannot be written, a thread refused, a
// time limit, and at the thread limit, where the run's own thread runs the
// cases. Each row is held to the same things: a status that says success
// only when every case passed, both report files and both views of the run
// whole and in place (the JUnit file and the trace parsed), no temporary
// file or directory and no launched
// program left, the build systems' premature-exit file removed, and one
// line on standard error that says why (none when the reports say it all).
struct EndingCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::size_t launches;  // programs the cases launch before anything happens
    int signal;            // then sent to the suite (0: none)
    int status;            // -N: the suite died of signal N
    std::string why;       // the start of the one line that says why the run ended
    std::size_t results;   // testcase elements in the JUnit file
    std::size_t failures;
    Background::Stdout out = Background::Stdout::file;
    // A case and the failure message it has in the JUnit file.
    std::string culprit = {};
    std::string verdict = {};
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class Endings : public Ending, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(Endings, KeepTheReportsAndLeaveNothingBehind) {
    const EndingCase& c = GetParam();
    const fs::path premature = work_.path() / "premature";
    std::vector<std::string> env = c.env;
    env.push_back("TEST_PREMATURE_EXIT_FILE=" + premature.string());
    env.push_back("TESTRUN_TRACE_PATH=" + trace().string());
    env.push_back("TESTRUN_HTML_PATH=" + page().string());
    Background suite = start(c.args, env, c.out);
    ASSERT_GT(suite.pid(), 0);
    ASSERT_TRUE(wait_for_launches(c.launches)) << "the cases never launched their programs";
    if (c.signal) ::kill(suite.pid(), c.signal);
    const int status = suite.wait();
    EXPECT_EQ(status, c.status);
    if (c.failures) {
        EXPECT_NE(status, 0) << "a run with a failed case says success";
    }
    // A run that fails never tells a person that it passed: its summary,
    // when it has one, says FAILED.
    if (c.status != 0 && c.out == Background::Stdout::file) {
        const std::string out = suite.read("stdout");
        EXPECT_FALSE(contains(out, "test result: ok")) << out;
    }
    if (c.status != 0) {
        const std::string html = read_file(page());
        EXPECT_FALSE(contains(html, "test result: ok")) << html;
    }
    std::string err = suite.read("stderr");
    if (c.why.empty()) {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(lines_starting(err, c.why).size(), 1u) << "no single line says why: " << err;
    }
    expect_nothing_lost_or_left(c.results, c.failures, true);
    // Every one of these endings went through the runner.
    EXPECT_FALSE(fs::exists(premature)) << "the premature-exit file is left";
    if (!c.culprit.empty()) {
        EXPECT_EQ(failure_messages()[c.culprit], c.verdict) << read_file(junit());
    }
    // The report file says why the run was cut short.
    if (c.signal) {
        EXPECT_TRUE(contains(read_file(junit()), "<system-err>the run ended early: interrupted by signal "))
            << read_file(junit());
    }
}

const std::vector<std::string> three_waiting = {"--test-threads", "4", "waits_on_child_"};

// "signal 15 (SIGTERM)", with the C library's name of the signal.
std::string described(int signal) { return "signal " + std::to_string(signal) + " (SIG" + sigabbrev_np(signal) + ")"; }

EndingCase interrupt(int signal, const char* name) {
    return {name,
            three_waiting,
            {},
            3,
            signal,
            128 + signal,
            "error: interrupted by " + described(signal) + "; tests in flight: ",
            3,
            3,
            Background::Stdout::file,
            "waits_on_child_a",
            "the run ended before this test finished: interrupted by " + described(signal)};
}

std::vector<EndingCase> endings() {
    std::vector<EndingCase> rows = {
        EndingCase{"all_passed", {"--exact", "waits_a_second_on_child"}, {}, 0, 0, 0, "", 1, 0},
        EndingCase{"a_failure", {"--exact", "fails", "waits_a_second_on_child"}, {}, 0, 0, 101, "", 2, 1},
        // The abandoned cases' programs and directories go once the grace
        // period is over; the report files list them as not finished.
        EndingCase{"fail_fast",
                   {"--test-threads", "3", "-X", "experimental", "--fail-fast", "--exact", "fails_after_delay",
                    "waits_on_child_a", "waits_on_child_b"},
                   {"HOSTILE_GRACE_MS=200"}, 2, 0, 101, "", 3, 1},
        interrupt(SIGINT, "sigint"), interrupt(SIGTERM, "sigterm"), interrupt(SIGHUP, "sighup"),
        interrupt(SIGQUIT, "sigquit"), interrupt(SIGUSR1, "sigusr1"), interrupt(SIGUSR2, "sigusr2"),
        interrupt(SIGALRM, "sigalrm"), interrupt(SIGXCPU, "sigxcpu"), interrupt(SIGVTALRM, "sigvtalrm"),
        interrupt(SIGPROF, "sigprof"),
        // Sent from outside, the signals that a fault raises are requests to end too.
        interrupt(SIGTRAP, "sigtrap_sent"), interrupt(SIGSYS, "sigsys_sent"),
        // The launched program's whole process group ends: its background child too.
        EndingCase{"grandchild", {"--exact", "waits_on_grandchild"}, {}, 1, SIGINT, 130,
                   "error: interrupted by signal 2 (SIGINT); tests in flight: waits_on_grandchild", 1, 1},
        // A case that gave the signals their default actions back does not
        // take the clean ending from the cases after it.
        EndingCase{"interrupt_after_a_case_reset_the_handlers",
                   {"--test-threads", "1", "--exact", "resets_signal_dispositions", "waits_on_child_a"}, {}, 1, SIGTERM,
                   143, "error: interrupted by signal 15 (SIGTERM); tests in flight: waits_on_child_a", 2, 1},
        EndingCase{"crash_after_a_case_reset_the_handlers",
                   {"--test-threads", "1", "--exact", "resets_signal_dispositions", "segfaults"}, {}, 0, 0, -SIGSEGV,
                   "error: test 'segfaults' crashed: signal 11 (SIGSEGV)", 2, 1, Background::Stdout::file, "segfaults",
                   "the test crashed: signal 11 (SIGSEGV)"},
        EndingCase{"exit", {"--test-threads", "2", "--exact", "exits_after_delay", "waits_on_child_a"}, {}, 0, 0, 101,
                   "error: test 'exits_after_delay' called exit during the run; tests in flight: waits_on_child_a", 2, 2,
                   Background::Stdout::file, "exits_after_delay", "the test called exit during the run"},
        EndingCase{"quick_exit", {"--test-threads", "2", "--exact", "quick_exits_after_delay", "waits_on_child_a"}, {},
                   0, 0, 101, "error: test 'quick_exits_after_delay' called exit during the run", 2, 2},
        EndingCase{"crash", {"--test-threads", "2", "--exact", "crashes_after_delay", "waits_on_child_a"}, {}, 0, 0,
                   -SIGSEGV, "error: test 'crashes_after_delay' crashed: signal 11 (SIGSEGV)", 2, 2,
                   Background::Stdout::file, "waits_on_child_a",
                   "the run ended before this test finished: test 'crashes_after_delay' crashed: signal 11 (SIGSEGV)"},
        EndingCase{"abort", {"--exact", "aborts"}, {}, 0, 0, -SIGABRT, "error: test 'aborts' crashed: signal 6 (SIGABRT)",
                   1, 1},
        EndingCase{"stack_overflow", {"--exact", "overflows_stack"}, {}, 0, 0, -SIGSEGV,
                   "error: test 'overflows_stack' crashed: signal 11 (SIGSEGV)", 1, 1},
        EndingCase{"trap", {"--exact", "traps"}, {}, 0, 0, -SIGTRAP, "error: test 'traps' crashed: signal 5 (SIGTRAP)", 1,
                   1, Background::Stdout::file, "traps", "the test crashed: signal 5 (SIGTRAP)"},
        EndingCase{"bad_system_call", {"--exact", "raises_sigsys"}, {}, 0, 0, -SIGSYS,
                   "error: test 'raises_sigsys' crashed: signal 31 (SIGSYS)", 1, 1, Background::Stdout::file,
                   "raises_sigsys", "the test crashed: signal 31 (SIGSYS)"},
        EndingCase{"terminate_outside_a_case", {"--exact", "terminates_on_its_own_thread"}, {}, 0, 0, -SIGABRT,
                   "error: the test program crashed outside any test: signal 6 (SIGABRT)", 1, 1},
        // The console's reader is gone: the running case still ends in the files.
        EndingCase{"console_gone", {"--test-threads", "2", "--exact", "waits_a_second_on_child", "fails"}, {}, 0, 0, 101,
                   "error: io error when listing tests: Broken pipe", 2, 1, Background::Stdout::reader_gone},
        EndingCase{"thread_refused", {"--exact", "fails"}, {"TESTRUN_MIN_STACK=18446744073709551615"}, 0, 0, 101,
                   "failed to spawn thread to run test: pthread_create: Invalid argument (os error 22)", 1, 1},
        // A thread cannot be stopped: a case past its time limit ends the run.
        EndingCase{"time_limit", {"--test-threads", "2", "--exact", "hangs", "waits_on_child_a"}, {"TESTRUN_TIMEOUT=1"}, 1,
                   0, 101, "error: test 'hangs' timed out after 1 s; tests in flight: waits_on_child_a", 2, 2,
                   Background::Stdout::file, "hangs", "timed out after 1 s"},
        // What the cases shared is torn down before the verdict, on the run's
        // own thread: an interrupt while that hangs still finishes every
        // report, and the process ends.
        EndingCase{"interrupt_in_a_shared_tear_down",
                   {"--exact", "is_named_thread", "shares_a_resource_that_hangs_in_its_tear_down"}, {}, 1, SIGTERM, 143,
                   "error: interrupted by signal 15 (SIGTERM)", 2, 0},
        // A case's own limit, whatever TESTRUN_TIMEOUT says.
        EndingCase{"own_time_limit", {"--test-threads", "2", "--exact", "hangs_with_own_limit", "waits_on_child_a"},
                   {"TESTRUN_TIMEOUT=600"}, 1, 0, 101,
                   "error: test 'hangs_with_own_limit' timed out after 1 s; tests in flight: waits_on_child_a", 2, 2,
                   Background::Stdout::file, "hangs_with_own_limit", "timed out after 1 s"},
    };
#ifdef THREAD_LIMIT_PRELOAD
    // At the process's thread limit, played by a preloaded pthread_create
    // that allows this many threads and refuses every later one. A run of
    // more than one case, or with a time limit, gives the first to the
    // thread that watches for interrupts and crashes, the second to the
    // time-limit watchdog, and the run's own thread runs the cases. A run of
    // one case gives the first to its case, and its own thread watches; with
    // none, its own thread runs the case unwatched.
    auto at_limit = [](long allowed, std::vector<std::string> env = {}) {
        env.push_back("LD_PRELOAD=" + std::string(THREAD_LIMIT_PRELOAD));
        env.push_back("THREAD_LIMIT_ALLOWED=" + std::to_string(allowed));
        return env;
    };
    const std::vector<EndingCase> on_the_runs_thread = {
        EndingCase{"runs_thread_cases", {"--test-threads", "2", "--exact", "fails", "waits_a_second_on_child"},
                   at_limit(1), 0, 0, 101, "", 2, 1},
        EndingCase{"runs_thread_interrupt", {"--exact", "waits_on_child_a"}, at_limit(1), 1, SIGTERM, 143,
                   "error: interrupted by signal 15 (SIGTERM); tests in flight: waits_on_child_a", 1, 1,
                   Background::Stdout::file, "waits_on_child_a",
                   "the run ended before this test finished: interrupted by signal 15 (SIGTERM)"},
        EndingCase{"runs_thread_time_limit", {"--exact", "hangs"}, at_limit(2, {"TESTRUN_TIMEOUT=1"}), 0, 0, 101,
                   "error: test 'hangs' timed out after 1 s", 1, 1, Background::Stdout::file, "hangs",
                   "timed out after 1 s"},
        EndingCase{"runs_thread_own_time_limit", {"--exact", "hangs_with_own_limit"}, at_limit(2), 0, 0, 101,
                   "error: test 'hangs_with_own_limit' timed out after 1 s", 1, 1, Background::Stdout::file,
                   "hangs_with_own_limit", "timed out after 1 s"},
        // Without a thread to watch its time limit, a case with one is not
        // run on the run's own thread.
        EndingCase{"runs_thread_no_watchdog", {"--exact", "hangs"}, at_limit(1, {"TESTRUN_TIMEOUT=1"}), 0, 0, 101, "", 1,
                   1},
        EndingCase{"runs_thread_exit", {"--exact", "exits_after_delay"}, at_limit(1), 0, 0, 101,
                   "error: test 'exits_after_delay' called exit during the run", 1, 1, Background::Stdout::file,
                   "exits_after_delay", "the test called exit during the run"},
        EndingCase{"runs_thread_crash", {"--exact", "segfaults"}, at_limit(1), 0, 0, -SIGSEGV,
                   "error: test 'segfaults' crashed: signal 11 (SIGSEGV)", 1, 1, Background::Stdout::file, "segfaults",
                   "the test crashed: signal 11 (SIGSEGV)"},
        // The same with a case after them: the watcher takes the thread, and
        // carries out the ending of the case on the run's own thread.
        EndingCase{"runs_thread_interrupt_watched", {"--test-threads", "1", "--exact", "waits_on_child_a", "zz_prints_and_fails"},
                   at_limit(1), 1, SIGTERM, 143,
                   "error: interrupted by signal 15 (SIGTERM); tests in flight: waits_on_child_a", 2, 1,
                   Background::Stdout::file, "waits_on_child_a",
                   "the run ended before this test finished: interrupted by signal 15 (SIGTERM)"},
        EndingCase{"runs_thread_exit_watched", {"--test-threads", "1", "--exact", "exits_after_delay", "zz_prints_and_fails"},
                   at_limit(1), 0, 0, 101, "error: test 'exits_after_delay' called exit during the run", 2, 1,
                   Background::Stdout::file, "exits_after_delay", "the test called exit during the run"},
        EndingCase{"runs_thread_crash_watched", {"--test-threads", "1", "--exact", "segfaults", "zz_prints_and_fails"},
                   at_limit(1), 0, 0, -SIGSEGV, "error: test 'segfaults' crashed: signal 11 (SIGSEGV)", 2, 1,
                   Background::Stdout::file, "segfaults", "the test crashed: signal 11 (SIGSEGV)"},
        EndingCase{"runs_thread_ended_by_its_case", {"--exact", "exits_its_thread"}, at_limit(0), 0, 0, 101,
                   "error: test 'exits_its_thread' ended the thread of the run itself", 1, 1, Background::Stdout::file,
                   "exits_its_thread", "the case's thread exited before the case finished"},
    };
    rows.insert(rows.end(), on_the_runs_thread.begin(), on_the_runs_thread.end());
#endif
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Hostile, Endings, ::testing::ValuesIn(endings()),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// A tear-down of what the cases shared that never ends holds no run on
// threads for ever: past the time limit, or without one past the wait the
// clean-ups give one another, the run fails with every report whole.
TEST_F(Ending, AHangingSharedTearDownFailsTheRunPastItsLimit) {
    struct {
        std::vector<std::pair<std::string, std::string>> env;
        const char* limit;
    } cases[] = {{{{"TESTRUN_TIMEOUT", "1"}}, "1 s"}, {{}, "5 s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        CommandResult r = hostile({"--exact", "is_named_thread", "shares_a_resource_that_hangs_in_its_tear_down"}, c.env);
        EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stderr_bytes, "error: the tear-down of what the tests shared did not end within " +
                                                 std::string(c.limit) + "\n"))
            << r.stderr_bytes;
        // The report files' verdicts say that the run failed, though no
        // case did.
        const std::string xml = read_file(junit());
        EXPECT_TRUE(xml.ends_with("</testsuite>\n")) << xml;
        EXPECT_TRUE(contains(xml, " tests=\"3\" failures=\"0\" errors=\"1\" skipped=\"0\"")) << xml;
        EXPECT_TRUE(contains(read_file(json()), "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 2, "))
            << read_file(json());
        EXPECT_EQ(entries_in(tmp()), 0u) << "temporary directories left behind";
    }
}

// How long each report file and the page say that a case ran, in seconds
// (-1: that report has no such figure for it).
struct ReportedDurations {
    double junit = -1, json = -1, html = -1;
};

class CutShort : public Ending {
protected:
    ReportedDurations durations(const std::string& name) const {
        ReportedDurations d;
        auto parsed = support::parse_xml(read_file(junit()));
        if (auto* suite = std::get_if<support::XmlElement>(&parsed))
            for (const support::XmlElement* c : suite->all("testcase"))
                if (c->attribute("name") == name) d.junit = std::stod(c->attribute("time").value_or("-1"));
        std::istringstream lines(read_file(json()));
        for (std::string line; std::getline(lines, line);) {
            auto event = handoff::json::parse(line);
            const auto* value = std::get_if<handoff::json::Value>(&event);
            const handoff::json::Object* object = value ? value->as_object() : nullptr;
            const handoff::json::Value* named = object ? object->find("name") : nullptr;
            const handoff::json::Value* time = object ? object->find("exec_time") : nullptr;
            if (named && named->as_string() && *named->as_string() == name && time && time->as_number())
                d.json = *time->as_number();
        }
        std::smatch found;
        const std::string html = read_file(page());
        if (std::regex_search(html, found, std::regex("<h3>" + name + " <span class=\"failed\">[^<]*</span></h3>\n"
                                                      "<p class=\"meta\">[^<]*, ([0-9]+\\.[0-9]{3})s")))
            d.html = std::stod(found[1]);
        return d;
    }

    // Every report gives the case at least `at_least` seconds, and more
    // than none.
    void expect_ran_for(const std::string& name, double at_least) const {
        const ReportedDurations d = durations(name);
        SCOPED_TRACE(name);
        for (double seconds : {d.junit, d.json, d.html}) {
            EXPECT_GT(seconds, 0.0);
            EXPECT_GE(seconds, at_least);
        }
    }
};

// A case stopped at its time limit on threads ends the run; it and the
// case beside it never ended, yet each ran until then, and every report
// says for how long, as the trace does.
TEST_F(CutShort, AtATimeLimitOnThreadsTheCasesKeepTheirDurations) {
    CommandResult r = hostile({"--test-threads", "2", "--exact", "hangs_with_own_limit", "waits_on_child_a"},
                              {{"TESTRUN_TIMEOUT", "600"}, {"TESTRUN_HTML_PATH", page().string()}});
    EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
    expect_ran_for("hangs_with_own_limit", 1.0);
    expect_ran_for("waits_on_child_a", 0.0);
}

// The trace marks where a case met its time limit, and says whether the
// limit stopped it: in a process of its own it is stopped; on threads it
// cannot be, and the run ends instead.
TEST_F(CutShort, TheTraceSaysWhetherTheTimeLimitStoppedTheCase) {
    for (const auto& [isolate, stopped] : {std::pair{"1", "true"}, {"0", "false"}}) {
        SCOPED_TRACE(std::string("TESTRUN_ISOLATE=") + isolate);
        CommandResult r = hostile({"--exact", "hangs_with_own_limit"},
                                  {{"TESTRUN_ISOLATE", isolate}, {"TESTRUN_TRACE_PATH", trace().string()}});
        EXPECT_EQ(r.exit_code, 101) << r.stderr_bytes;
        const std::string events = read_file(trace());
        EXPECT_EQ(count_of(events, "\"name\": \"time limit\""), 1u) << events;
        EXPECT_TRUE(contains(events, "\"args\": {\"case\": \"hangs_with_own_limit\", \"stopped\": " +
                                         std::string(stopped) + "}}"))
            << events;
    }
}

// An interrupt cuts the cases in flight short: each had run at least as
// long as the run went on after it launched its program.
TEST_F(CutShort, AtAnInterruptTheCasesKeepTheirDurations) {
    Background suite = start(three_waiting, {"TESTRUN_HTML_PATH=" + page().string()});
    ASSERT_GT(suite.pid(), 0);
    ASSERT_TRUE(wait_for_launches(3)) << "the cases never launched their programs";
    std::this_thread::sleep_for(1s);
    ::kill(suite.pid(), SIGINT);
    EXPECT_EQ(suite.wait(), 128 + SIGINT);
    for (const char* name : {"waits_on_child_a", "waits_on_child_b", "waits_on_child_c"}) expect_ran_for(name, 1.0);
}

TEST_F(Ending, ExceptionWithoutTextIsAFailure) {
    CommandResult r = hostile({"--exact", "null_what"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "test null_what ... FAILED")) << r.stdout_bytes;
}

// The crashed case is reported with what it printed, on standard error at
// once and in the report after.
TEST_F(Ending, CrashKeepsTheCaseOutput) {
    CommandResult r = hostile({"--test-threads", "2", "--exact", "segfaults", "fails"});
    EXPECT_EQ(r.exit_code, -SIGSEGV);
    EXPECT_TRUE(contains(r.stderr_bytes, "---- segfaults stdout ----\ncaptured before the fault\n")) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "---- segfaults stdout ----\ncaptured before the fault\n"
                                         "note: the test crashed: signal 11 (SIGSEGV)\n"))
        << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 0 passed; 2 failed;")) << r.stdout_bytes;
}

// With TESTRUN_BACKTRACE=1 the crash report on standard error carries the
// crashed thread's stack, with frames of this program; without, it has none.
TEST_F(Ending, CrashReportCarriesABacktraceWhenAskedFor) {
    for (std::string_view backtrace : {"1", "0"}) {
        CommandResult r = hostile({"--exact", "segfaults"}, {{"TESTRUN_BACKTRACE", std::string(backtrace)}});
        EXPECT_EQ(r.exit_code, -SIGSEGV) << backtrace;
        const bool wanted = backtrace == "1";
        EXPECT_EQ(contains(r.stderr_bytes, "error: test 'segfaults' crashed: signal 11 (SIGSEGV)\nstack backtrace:\n  0: "),
                  wanted)
            << r.stderr_bytes;
        EXPECT_EQ(std::regex_search(r.stderr_bytes, std::regex("\n  [0-9]+: [^\n]*hostile_suite\\(")), wanted)
            << r.stderr_bytes;
    }
}

// An interrupt ends the run at once: cases in flight get no grace period.
TEST_F(Ending, InterruptDoesNotWaitForRunningCases) {
    Background suite = start({"--test-threads", "2", "--exact", "hangs", "waits_on_child_a"}, {"HOSTILE_GRACE_MS=600000"});
    ASSERT_TRUE(wait_for_launches(1));
    ::kill(suite.pid(), SIGINT);
    int status = 0;
    ASSERT_TRUE(suite.ends_within(suite_deadline, status)) << "the run waited for a case that never ends";
    EXPECT_EQ(status, 130);
    expect_nothing_lost_or_left(2, 2);
}

// Fail fast waits for the abandoned cases only as long as they run.
// A case that closed the runner's descriptors took the watch over
// interrupts with them: an interrupt then ends the process at once, with
// the programs the cases launched, instead of going unheard.
TEST_F(Ending, InterruptAfterACaseClosedTheRunnersDescriptorsEndsAtOnce) {
    Background suite =
        start({"--test-threads", "1", "--exact", "closes_descriptors_it_did_not_open", "waits_on_child_a"});
    ASSERT_TRUE(wait_for_launches(1));
    ::kill(suite.pid(), SIGTERM);
    EXPECT_EQ(suite.wait(std::chrono::seconds(10)), -SIGTERM);
    for (pid_t pid : launched()) {
        EXPECT_TRUE(eventually_gone(pid)) << "program " << pid << " still runs";
        ::kill(-pid, SIGKILL);  // nobody else is left to end it when the test fails
    }
    // A crash, too, ends it at once, instead of waiting for an ending that
    // cannot come.
    CommandResult crashed = hostile({"--test-threads", "1", "--exact", "closes_descriptors_it_did_not_open", "segfaults"});
    EXPECT_TRUE(died_of_crash(crashed.exit_code, SIGSEGV)) << crashed.exit_code;
    EXPECT_TRUE(contains(crashed.stderr_bytes, "error: test 'segfaults' crashed: signal 11 (SIGSEGV)")) << crashed.stderr_bytes;
    EXPECT_FALSE(contains(crashed.stderr_bytes, "did not end within")) << crashed.stderr_bytes;
}

// A run of one case waits for it on its own thread, on the watch's pipe: a
// case that closed the pipe's read end under that wait took nothing with it
// that the wait needs, and its failure still ends the run, on a thread and
// in a process of its own.
TEST_F(Ending, OneCaseThatClosedTheWatchsPipeStillEndsTheRun) {
    for (const char* isolate : {"0", "1"}) {
        SCOPED_TRACE(std::string("TESTRUN_ISOLATE=") + isolate);
        Background suite = start({"--exact", "closes_read_pipes_it_did_not_open"}, {std::string("TESTRUN_ISOLATE=") + isolate});
        int status = 0;
        ASSERT_TRUE(suite.ends_within(std::chrono::seconds(10), status)) << "the run waited for ever on a closed pipe";
        EXPECT_EQ(status, 101);
        expect_nothing_lost_or_left(1, 1);
    }
}

// A case's process that a signal asks to end ends by that signal once its
// clean-ups ran, as it would without the runner: a case that expects to be
// killed by it passes, and one that expects an exit with 128 + N does not.
TEST_F(Ending, ACasesProcessAskedToEndEndsByTheSignal) {
    CommandResult r = hostile({"--exact", "raises_sigterm_expecting_sigterm", "raises_sigterm_expecting_exit_143"});
    EXPECT_EQ(r.exit_code, 101) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test raises_sigterm_expecting_sigterm ... ok\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test raises_sigterm_expecting_exit_143 ... FAILED\n")) << r.stdout_bytes;
    EXPECT_EQ(failure_messages()["raises_sigterm_expecting_exit_143"],
              "expected the case's process to exit with status 143; it was killed by signal 15 (SIGTERM)")
        << read_file(junit());
}

TEST_F(Ending, FailFastWaitsOnlyUntilAbandonedCasesEnd) {
    Background suite = start({"--test-threads", "2", "-X", "experimental", "--fail-fast", "--exact", "fails_after_delay",
                              "waits_a_second_on_child"},
                             {"HOSTILE_GRACE_MS=600000"});
    int status = 0;
    ASSERT_TRUE(suite.ends_within(suite_deadline, status)) << "the run waited out the whole grace period";
    EXPECT_EQ(status, 101);
    EXPECT_EQ(entries_in(tmp()), 0u);
}

// A second request to end ends the process at once, even while the run's
// thread is stuck writing to a pipe that nobody reads. The same signal
// again within a second is the same request (a supervisor that signals
// the process and then its group): the run still ends cleanly once the
// pipe is read.
struct RepeatedSignal {
    const char* name;
    int first;
    int second;
    std::chrono::milliseconds gap;  // between the two
    int status;                     // -N: died of signal N at once
};

void PrintTo(const RepeatedSignal& c, std::ostream* os) { *os << c.name; }

class RepeatedSignals : public Ending, public ::testing::WithParamInterface<RepeatedSignal> {};

TEST_P(RepeatedSignals, EndAtOnceOnlyOnASecondRequest) {
    const RepeatedSignal& c = GetParam();
    Background suite = start({"--exact", "prints_much_and_fails"}, {}, Background::Stdout::pipe);
    int held = 0;
    // A pipe holds 64 KiB; the report is about 400 KiB.
    for (int i = 0; i < 1000 && held < 60000; ++i) {
        std::this_thread::sleep_for(10ms);
        ::ioctl(suite.pipe(), FIONREAD, &held);
    }
    ASSERT_GE(held, 60000) << "the report never filled the pipe";
    ::kill(suite.pid(), c.first);
    std::this_thread::sleep_for(c.gap);
    ::kill(suite.pid(), c.second);
    if (c.status < 0) {
        int status = 0;
        ASSERT_TRUE(suite.ends_within(suite_deadline, status)) << "a second request did not end the run";
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(entries_in(reports()), 0u) << "the temporary report files are left behind";
        return;
    }
    // One request: once the report can go on, the run ends as interrupted.
    EXPECT_TRUE(suite.drain()) << "the report never ended";
    EXPECT_EQ(suite.wait(), c.status);
    EXPECT_EQ(lines_starting(suite.read("stderr"), "error: interrupted by " + described(c.first)).size(), 1u)
        << suite.read("stderr");
    expect_nothing_lost_or_left(1, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stuck, RepeatedSignals,
    ::testing::Values(RepeatedSignal{"same_signal_at_once", SIGTERM, SIGTERM, 0ms, 143},
                      RepeatedSignal{"same_signal_soon_after", SIGTERM, SIGTERM, 100ms, 143},
                      RepeatedSignal{"another_signal", SIGINT, SIGTERM, 100ms, -SIGTERM},
                      RepeatedSignal{"same_signal_later", SIGINT, SIGINT, 2500ms, -SIGINT}),
    [](const ::testing::TestParamInfo<RepeatedSignal>& info) { return std::string(info.param.name); });

// An interrupt that the run has not acted on yet (its report is stuck on a
// full pipe) does not hide a crash that comes after it: once the report is
// read, the process dies of the crash, through the run's ending.
TEST_F(Ending, CrashAfterAPendingInterruptStillDiesOfTheCrash) {
    const fs::path crash_now = work_.path() / "crash-now";
    Background suite = start({"--test-threads", "2", "-X", "experimental", "--fail-fast", "--exact",
                              "prints_much_and_fails", "crashes_on_request"},
                             {"HOSTILE_CRASH_FILE=" + crash_now.string()}, Background::Stdout::pipe);
    int held = 0;
    for (int i = 0; i < 1000 && held < 60000; ++i) {
        std::this_thread::sleep_for(10ms);
        ::ioctl(suite.pipe(), FIONREAD, &held);
    }
    ASSERT_GE(held, 60000) << "the report never filled the pipe";
    ::kill(suite.pid(), SIGINT);
    std::ofstream(crash_now) << "now\n";
    bool crashed = false;
    for (auto until = std::chrono::steady_clock::now() + suite_deadline;
         !crashed && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms))
        crashed = contains(suite.read("stderr"), "error: test 'crashes_on_request' crashed: signal 11 (SIGSEGV)\n");
    ASSERT_TRUE(crashed) << suite.read("stderr");
    EXPECT_TRUE(suite.drain()) << "the report never ended";
    EXPECT_TRUE(died_of_crash(suite.wait(), SIGSEGV));
    EXPECT_FALSE(contains(suite.read("stderr"), "did not end within")) << suite.read("stderr");
    EXPECT_EQ(entries_in(reports()), 2u) << "the reports are not in place";
}

// A file-size limit (ulimit -f) makes writing a report file an error of
// that report, not the end of the process: the run says so and fails, and
// no temporary file is left.
TEST_F(Ending, FileSizeLimitIsAWriteError) {
    std::vector<std::string> env = environment();
    Background suite(work_.path(),
                     {"/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\"", HOSTILE_SUITE, "--exact",
                      "prints_much_and_fails"},
                     env, Background::Stdout::pipe);
    EXPECT_TRUE(suite.drain()) << "the report never ended";
    EXPECT_EQ(suite.wait(), 101);
    const std::string err = suite.read("stderr");
    EXPECT_TRUE(contains(err, "error: cannot write the report file " + junit().string() + ": File too large")) << err;
    EXPECT_EQ(entries_in(reports()), 0u) << "temporary report files left behind";
}

// An ending that cannot finish (its report is stuck on a full pipe) does
// not keep a crashed process alive: it dies of the crash.
TEST_F(Ending, CrashWhoseEndingIsStuckStillEnds) {
    Background suite = start({"--test-threads", "2", "--exact", "crashes_after_delay", "prints_much_and_fails"}, {},
                             Background::Stdout::pipe);
    int status = 0;
    ASSERT_TRUE(suite.ends_within(suite_deadline, status)) << "the crashed process never ended";
    EXPECT_TRUE(died_of_crash(status, SIGSEGV)) << status;
    EXPECT_TRUE(contains(suite.read("stderr"), "error: the run did not end within 5 s of the crash\n"))
        << suite.read("stderr");
    EXPECT_EQ(entries_in(reports()), 0u) << "the temporary report files are left behind";
}

// The console breaks while the summary is written: the report files are
// still written whole.
TEST_F(Ending, ConsoleBreakingInTheSummaryKeepsTheFiles) {
    Background suite = start({"--exact", "prints_much_and_fails"}, {}, Background::Stdout::pipe);
    std::string seen;
    ASSERT_TRUE(suite.read_until("test prints_much_and_fails ... FAILED\n", seen)) << seen;
    suite.close_pipe();  // the summary, far larger than a pipe holds, is yet to come
    EXPECT_EQ(suite.wait(), 101);
    EXPECT_TRUE(contains(suite.read("stderr"), "error: io error when listing tests: Broken pipe")) << suite.read("stderr");
    expect_nothing_lost_or_left(1, 1);
}

// A run that stops before any case starts leaves no temporary report file.
TEST_F(Ending, StopBeforeTheFirstCaseLeavesNoTemporaryFile) {
    CommandResult r = hostile({"fails"}, {{"TEST_SHARD_STATUS_FILE", "/nonexistent/dir/status"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stderr_bytes, "cannot create the shard status file")) << r.stderr_bytes;
    EXPECT_EQ(entries_in(reports()), 0u);
}

// An interrupt while the run is still being set up (here: waiting for a
// reader of its JSON pipe) ends it at once, and the JUnit file's temporary
// name, made already, goes too.
TEST_F(Ending, InterruptBeforeTheFirstCaseLeavesNoTemporaryFile) {
    const fs::path fifo = reports() / "events.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Background suite = start({"--exact", "fails"}, {"TESTRUN_JSON_PATH=" + fifo.string()});
    bool temporary_made = false;
    for (int i = 0; i < 1000 && !temporary_made; ++i) {
        std::this_thread::sleep_for(10ms);
        temporary_made = entries_in(reports()) == 2;
    }
    ASSERT_TRUE(temporary_made) << "the JUnit file's temporary name never appeared";
    ::kill(suite.pid(), SIGINT);
    EXPECT_EQ(suite.wait(), 130);
    EXPECT_TRUE(contains(suite.read("stderr"), "error: interrupted by signal 2 (SIGINT)")) << suite.read("stderr");
    EXPECT_EQ(entries_in(reports()), 1u) << "the temporary report file is left behind";
}

// Results that had arrived when an interrupt came are reported as what
// they were, and every case that began has exactly one result: only the
// cases still running (at most two per thread: one ending, the one it
// started) are cut short. The interrupt comes from the case at index 2000,
// which waits to be cut short while the other thread runs on: it always
// comes in the middle of the run, as results arrive.
TEST_F(Ending, InterruptReportsWhatHadArrived) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        fs::remove(json());
        Background suite(work_.path(), {MANY_CASES, "--test-threads", "2"},
                         {"CASE_COUNT=20000", "INTERRUPT_AT=2000", "ANNOUNCE=1", "TESTRUN_JSON_PATH=" + json().string(),
                          "TESTRUN_NOCAPTURE=0"});
        ASSERT_EQ(suite.wait(), 130) << suite.read("stderr");
        std::string lines = read_file(json()), announced = suite.read("stderr");
        std::regex began("started (case_\\d+)\n");
        std::regex result("\"name\": \"(case_\\d+)\", \"event\": \"(ok|failed)\"");
        std::map<std::string, int> results;
        std::size_t cut_short = 0, began_count = 0;
        for (std::sregex_iterator it(lines.begin(), lines.end(), result), end; it != end; ++it) {
            ++results[(*it)[1]];
            if ((*it)[2] == "failed") ++cut_short;
        }
        for (std::sregex_iterator it(announced.begin(), announced.end(), began), end; it != end; ++it, ++began_count)
            EXPECT_EQ(results.count((*it)[1]), 1u) << (*it)[1] << " began but has no result";
        // At most one of the cases before it was still in flight when it began.
        EXPECT_GE(began_count, 2000u);
        EXPECT_LT(began_count, 20000u) << "the interrupt came too late to test anything";
        EXPECT_TRUE(contains(lines, "\"name\": \"case_002000\", \"event\": \"failed\""))
            << "the case that interrupted the run, still waiting, is not cut short";
        EXPECT_LE(results.size(), began_count + 4) << "more cases reported than began or were about to";
        for (const auto& [name, n] : results) EXPECT_EQ(n, 1) << name;
        EXPECT_LE(cut_short, 4u) << "cases that had finished were reported as cut short";
    }
}

// The build systems' premature-exit file exists while the run runs and is
// removed by every ending that goes through the runner; a case that ends the
// process without it (_exit) leaves it for the build system to see.
TEST_F(Ending, PrematureExitFileTellsAnEndingWithoutTheRunner) {
    const fs::path marker = work_.path() / "premature";
    struct {
        std::vector<std::string> args;
        bool left;
    } runs[] = {
        {{"--exact", "fails"}, false},
        {{"--test-threads", "2", "--exact", "exits_after_delay", "waits_on_child_a"}, false},
        {{"--exact", "segfaults"}, false},
        {{"--exact", "exits_at_once"}, true},
    };
    for (const auto& run : runs) {
        fs::remove(marker);
        CommandResult r = hostile(run.args, {{"TEST_PREMATURE_EXIT_FILE", marker.string()}});
        // _exit ends the process with the case's status, 0 here: only the
        // file left behind tells.
        EXPECT_EQ(r.exit_code == 0, run.left) << run.args.back();
        EXPECT_EQ(fs::exists(marker), run.left) << run.args.back();
    }
}

// A run of one case starts no thread but its case's: its own thread
// watches for interrupts and crashes while it waits. A second case, or a
// time limit, gives the watch a thread of its own before the cases.
TEST_F(Ending, ARunOfOneCaseStartsOnlyItsCasesThread) {
    struct {
        std::vector<std::string> args;
        const char* threads;
    } runs[] = {
        {{"--exact", "counts_its_threads"}, "threads: 2\n"},
        {{"--test-threads", "1", "--exact", "counts_its_threads", "fails"}, "threads: 3\n"},
    };
    for (const auto& run : runs) {
        std::vector<std::string> args = run.args;
        args.push_back("--show-output");
        CommandResult r = hostile(args);
        EXPECT_TRUE(contains(r.stdout_bytes, run.threads)) << r.stdout_bytes;
    }
}

// What one case does to the process must not reach the next.
TEST_F(Ending, StreamStateDoesNotLeakIntoTheNextCase) {
    CommandResult r = hostile({"--test-threads", "1", "-X", "experimental", "--format", "junit", "--show-output",
                               "unsyncs_stdio", "breaks_cout", "zz_prints_and_fails"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(r.stdout_bytes.ends_with("</testsuites>\n")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "<![CDATA[255 1.5   7 captured]]>")) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "<![CDATA[written after unsyncing]]>")) << "not captured: " << r.stdout_bytes;
}

TEST_F(Ending, GlobalLocaleDoesNotReachTheReport) {
    const fs::path locales = work_.path() / "locales";
    fs::create_directory(locales);
    const std::string define = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' 2>/dev/null";
    if (std::system(define.c_str()) != 0) GTEST_SKIP() << "cannot build a locale with a decimal comma here";
    CommandResult r = hostile({"--test-threads", "1", "-X", "experimental", "--report-time", "sets_locale",
                               "zz_prints_and_fails"},
                              {{"LOCPATH", locales.string()}, {"HOSTILE_LOCALE", "de_DE.UTF-8"}});
    EXPECT_TRUE(contains(r.stdout_bytes, "test sets_locale ... ok <0.")) << r.stdout_bytes;
    EXPECT_TRUE(std::regex_search(r.stdout_bytes, std::regex("; finished in \\d+\\.\\d\\ds\n"))) << r.stdout_bytes;
}

// A process forked inside a case is not the runner: it reports nothing,
// starts nothing, and ends as its code says.
TEST_F(Ending, ForkedChildIsNotTheRunner) {
    struct {
        const char* child;
        const char* status;
        const char* child_stderr;
    } children[] = {
        {"return", "child status 0\n", "note: a process forked by test 'forks' returned from the test; it ends here "
                                       "with status 0\n"},
        {"fail", "child status 101\n", "failed in the child\n"},
        {"exit", "child status 7\n", ""},
        // A sanitizer's own report may end it instead of the signal.
        {"crash", "child status ", ""},
    };
    // A fork while another case's thread is inside the allocator leaves a
    // sanitizer's allocator locked for ever in the child (it has no fork
    // handlers, unlike the system's), so sanitized builds run the two cases
    // one after the other.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const char* threads = "1";
#else
    const char* threads = "2";
#endif
    for (const auto& c : children) {
        // The leak check of a sanitizer would change the child's exit status.
        CommandResult r = hostile({"--test-threads", threads, "--show-output", "--exact", "forks", "fails"},
                                  {{"HOSTILE_FORK_CHILD", c.child}, {"ASAN_OPTIONS", "detect_leaks=0"}});
        EXPECT_EQ(r.exit_code, 101) << c.child;
        EXPECT_TRUE(contains(r.stdout_bytes, c.status)) << c.child << r.stdout_bytes;
        EXPECT_EQ(contains(r.stdout_bytes, "child status 0\n"), std::string(c.child) == "return") << r.stdout_bytes;
        EXPECT_EQ(count_of(r.stdout_bytes, "test forks ... "), 1u) << c.child << r.stdout_bytes;
        EXPECT_EQ(count_of(r.stdout_bytes, "test fails ... "), 1u) << c.child << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 1 failed;")) << c.child << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes + r.stderr_bytes, "child output\n")) << c.child;
        EXPECT_TRUE(contains(r.stderr_bytes, c.child_stderr)) << c.child << r.stderr_bytes;
        EXPECT_FALSE(contains(r.stderr_bytes, "crashed")) << c.child << r.stderr_bytes;
        EXPECT_FALSE(contains(r.stderr_bytes, "called exit")) << c.child << r.stderr_bytes;
    }
}

// A case may end its own thread; it fails, and the run goes on.
TEST_F(Ending, CaseThreadThatEndsItselfFailsItsCase) {
    for (const char* name : {"exits_its_thread", "cancels_its_thread"}) {
        CommandResult r = hostile({"--test-threads", "2", "--exact", name, "fails", "waits_a_second_on_child"});
        EXPECT_EQ(r.exit_code, 101) << name << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "note: the case's thread exited before the case finished")) << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 1 passed; 2 failed;")) << r.stdout_bytes;
    }
}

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
    auto r = std::get<CommandResult>(support::run(command, suite_deadline));
    EXPECT_FALSE(r.timed_out) << "the suite still ran after " << suite_deadline.count() << " s";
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

#ifdef THREAD_LIMIT_PRELOAD
// At the process's thread limit, simulated by a preloaded pthread_create
// that refuses with EAGAIN.
class ThreadLimit : public Ending {
protected:
    std::vector<std::string> at_limit(long allowed) {
        return {"LD_PRELOAD=" + std::string(THREAD_LIMIT_PRELOAD), "THREAD_LIMIT_ALLOWED=" + std::to_string(allowed)};
    }
};

// Without a thread to watch for interrupts, the run says so and an
// interrupt still ends the process.
TEST_F(ThreadLimit, NoWatcherLeavesInterruptsToTheSystem) {
    Background suite = start({"--exact", "waits_on_child_a"}, at_limit(0));
    ASSERT_TRUE(wait_for_launches(1));
    ::kill(suite.pid(), SIGTERM);
    EXPECT_EQ(suite.wait(), -SIGTERM);
    EXPECT_TRUE(contains(suite.read("stderr"), "warning: interrupts and crashes end the run at once: cannot watch for "
                                               "them (pthread_create: "))
        << suite.read("stderr");
    for (pid_t pid : launched()) ::kill(-pid, SIGKILL);  // nobody was left to end it
}

// Cases that the run's own thread runs (no thread to be had) are not
// started after an interrupt.
TEST_F(ThreadLimit, CasesOnTheRunsThreadStopAtAnInterrupt) {
    Background suite = start({"--test-threads", "2", "--exact", "waits_a_second_on_child", "zz_prints_and_fails"},
                             at_limit(1));
    ASSERT_TRUE(wait_for_launches(1));
    ::kill(suite.pid(), SIGINT);
    EXPECT_EQ(suite.wait(), 130);
    std::string xml = read_file(junit());
    EXPECT_TRUE(contains(xml, "name=\"waits_a_second_on_child\"")) << xml;
    // Listed, as a case that never ran.
    EXPECT_TRUE(contains(xml, "<testcase name=\"zz_prints_and_fails\" classname=\"hostile_suite.root\" time=\"0\"><skipped "
                              "message=\"not run: the run ended after it was interrupted by signal 2 (SIGINT)\"/></testcase>"))
        << xml;
    EXPECT_EQ(count_of(xml, "zz_prints_and_fails"), 1u) << xml;
}

// An interrupt while the run's own thread runs a case ends the run from the
// thread that brings it. Here that ending is held up by a full pipe until
// the case has returned by itself: the run's thread then stops where it is,
// and the ending, once the pipe is read, still finishes.
TEST_F(ThreadLimit, EndingTakenOverFinishesAfterTheCaseReturned) {
    Background suite = start({"--test-threads", "1", "--exact", "prints_much_and_fails", "waits_a_second_on_child"},
                             at_limit(1), Background::Stdout::pipe);
    ASSERT_TRUE(wait_for_launches(1));
    ::kill(suite.pid(), SIGTERM);
    // The summary, far larger than the pipe, is stuck while the program
    // ends by itself, a second after its start.
    ASSERT_TRUE(eventually_gone(launched()[0]));
    std::this_thread::sleep_for(200ms);  // time for the case to return; the outcome is the same without it
    EXPECT_TRUE(suite.drain()) << "the report never ended";
    EXPECT_EQ(suite.wait(), 143);
    EXPECT_EQ(lines_starting(suite.read("stderr"), "error: interrupted by signal 15 (SIGTERM)").size(), 1u)
        << suite.read("stderr");
    expect_nothing_lost_or_left(2, 2);
}

// Without a time limit no watchdog is started: at the thread limit, the
// thread there is after the watcher's goes to a case, whose end of its own
// thread then fails only that case.
TEST_F(ThreadLimit, NoTimeLimitLeavesTheThreadsToTheCases) {
    CommandResult r = hostile({"--test-threads", "1", "--exact", "exits_its_thread", "fails"},
                              {{"LD_PRELOAD", THREAD_LIMIT_PRELOAD}, {"THREAD_LIMIT_ALLOWED", "2"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.stdout_bytes, "test result: FAILED. 0 passed; 2 failed;")) << r.stdout_bytes;
    EXPECT_EQ(r.stderr_bytes, "");
}

// A case that the run's own thread runs has the context of a case thread:
// its name, and a stack on which its crash is reported even when the crash
// is a stack overflow.
TEST_F(ThreadLimit, CasesOnTheRunsThreadHaveACaseContext) {
    const std::vector<std::pair<std::string, std::string>> one_thread = {
        {"LD_PRELOAD", THREAD_LIMIT_PRELOAD}, {"THREAD_LIMIT_ALLOWED", "1"}};  // the watcher's
    CommandResult named = hostile({"--exact", "is_named_thread"}, one_thread);
    EXPECT_EQ(named.exit_code, 0) << named.stdout_bytes;
    CommandResult overflow = hostile({"--exact", "overflows_stack"}, one_thread);
    EXPECT_EQ(overflow.exit_code, -SIGSEGV);
    EXPECT_TRUE(contains(overflow.stderr_bytes, "error: test 'overflows_stack' crashed: signal 11 (SIGSEGV)"))
        << overflow.stderr_bytes;
}
#endif

}  // namespace
