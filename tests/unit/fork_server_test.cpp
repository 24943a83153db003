// The fork server: each child it forks runs from the program as the server
// was forked, is given what a launched program is given and nothing of the
// server's, and its end reaches the process that asked for it; the server
// forks no more than it was told, and ends with the process that started
// it. The server is forked from this test's own process, so every test
// runs alone in a process of its own (as CTest runs them); the children run
// `child_work` and end there.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "platform/file.h"
#include "platform/fork_server.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "tests/support/processes.h"

namespace {

using namespace std::chrono_literals;
using platform::Child;
using platform::ForkServer;
using Clock = Child::Clock;

// Every wait here ends within seconds when the server works.
constexpr auto deadline = 20s;

// Changed by this process after the server was forked, and by children.
int generation = 1;

// The kinds of the descriptors above the standard ones ("pipe", "socket",
// a file's path), one per line, sorted.
std::string descriptor_kinds(const std::string& and_also = "") {
    std::multiset<std::string> kinds;
    if (!and_also.empty()) kinds.insert(and_also);
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return "(no /proc/self/fd)";
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd <= 2 || fd == ::dirfd(fds)) continue;
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(std::string("/proc/self/fd/") + entry->d_name, ec).string();
        kinds.insert(target.substr(0, target.find(':')));
    }
    ::closedir(fds);
    std::string listed;
    for (const std::string& kind : kinds) listed += kind + "\n";
    return listed;
}

void put(int fd, const std::string& text) { platform::write_all(fd, text); }

// What a child does, by the name it was launched with; its exit status.
int child_work(const platform::ForkedRequest& request) {
    const std::string& name = request.name;
    int error = 0;
    const int report = platform::take_report_pipe(request.report, error);
    if (name == "exit 3") return 3;
    if (name == "exit 0") return 0;
    if (name == "abort") {
        ::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    if (name == "report") {
        put(report, "whole record");
        put(1, "out\n");
        put(2, "err\n");
        return 0;
    }
    if (name == "generation") {
        put(1, std::to_string(generation) + "\n");
        ++generation;
        return 0;
    }
    if (name == "given") {
        char byte;
        sigset_t mask;
        ::sigprocmask(SIG_SETMASK, nullptr, &mask);
        struct sigaction pipe_action {};
        ::sigaction(SIGPIPE, nullptr, &pipe_action);
        put(1, std::string(::getpgrp() == ::getpid() ? "group of its own" : "group of another") + "\n" +
                   (::read(0, &byte, 1) == 0 ? "input ended" : "input open") + "\n" +
                   (sigismember(&mask, SIGCHLD) || sigismember(&mask, SIGINT) ? "signals blocked" : "no signal blocked") +
                   "\n" + (pipe_action.sa_handler == SIG_DFL ? "SIGPIPE by default" : "SIGPIPE handled") + "\n" +
                   (::getppid() == static_cast<pid_t>(request.parent) ? "parent is the server" : "parent is another") +
                   "\n" + (report >= 0 ? "report pipe taken" : "no report pipe") + "\n");
        return 0;
    }
    if (name == "descriptors") {
        put(1, descriptor_kinds());
        return 0;
    }
    if (name == "waits for its server") {
        put(1, std::to_string(::getpid()) + "\n");
        if (platform::end_with_parent(request.parent) != 0) return 9;
        for (;;) ::pause();
    }
    return 101;
}

// Starts a server whose children do child_work and end with its status.
std::unique_ptr<ForkServer> start_server(std::size_t capacity) {
    ForkServer::Started started = ForkServer::start(capacity);
    if (auto* request = std::get_if<platform::ForkedRequest>(&started)) platform::end_process(child_work(*request));
    if (auto* error = std::get_if<std::string>(&started)) {
        ADD_FAILURE() << "no fork server: " << *error;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<ForkServer>>(started));
}

platform::ReportPipe open_pipe() { return std::get<platform::ReportPipe>(platform::ReportPipe::open()); }

std::unique_ptr<Child> launch(ForkServer& server, platform::ReportPipe& pipe, const std::string& name,
                              platform::OutputMode output = platform::OutputMode::merged) {
    auto launched = server.launch(name, pipe, output);
    if (auto* error = std::get_if<std::string>(&launched)) {
        ADD_FAILURE() << name << ": " << *error;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<Child>>(launched));
}

// Runs the child to its end.
platform::SpawnResult run(ForkServer& server, const std::string& name,
                          platform::OutputMode output = platform::OutputMode::merged) {
    platform::ReportPipe pipe = open_pipe();
    auto child = launch(server, pipe, name, output);
    if (!child) return {};
    EXPECT_TRUE(child->wait(Clock::now() + deadline)) << name << " did not end";
    return child->finish();
}

// However a child ends, the process that launched it learns it.
TEST(ForkServer, RelaysHowEachChildEnded) {
    auto server = start_server(2);
    ASSERT_TRUE(server);
    struct {
        const char* name;
        int exit_code;
        bool signalled;
    } ends[] = {{"exit 0", 0, false}, {"exit 3", 3, false}, {"abort", -SIGABRT, true}, {"unknown work", 101, false}};
    for (const auto& end : ends) {
        platform::SpawnResult result = run(*server, end.name);
        EXPECT_EQ(result.exit_code, end.exit_code) << end.name;
        EXPECT_EQ(result.signalled, end.signalled) << end.name;
    }
}

// Its output merged into one stream, or kept apart, or the console's; its
// record on the report pipe.
TEST(ForkServer, OutputAndReportArriveApart) {
    auto server = start_server(1);
    ASSERT_TRUE(server);
    platform::ReportPipe pipe = open_pipe();
    auto child = launch(*server, pipe, "report");
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait_for_report(Clock::now() + deadline));
    EXPECT_EQ(child->report(), "whole record");
    ASSERT_TRUE(child->wait(Clock::now() + deadline));
    platform::SpawnResult merged = child->finish();
    EXPECT_EQ(merged.stdout_bytes, "out\nerr\n");

    platform::SpawnResult separate = run(*server, "report", platform::OutputMode::separate);
    EXPECT_EQ(separate.stdout_bytes, "out\n");
    EXPECT_EQ(separate.stderr_bytes, "err\n");
}

// Every child starts from the program as the server was forked: not as this
// process went on, nor as an earlier child left it.
TEST(ForkServer, ChildrenStartFromTheProgramAsItWas) {
    auto server = start_server(1);
    ASSERT_TRUE(server);
    generation = 2;
    EXPECT_EQ(run(*server, "generation").stdout_bytes, "1\n");
    EXPECT_EQ(run(*server, "generation").stdout_bytes, "1\n");
}

// What a launched program is given: a process group of its own, an ended
// input, no blocked signal, SIGPIPE by default, its report pipe, and the
// server as its parent, whose end it can follow.
TEST(ForkServer, ChildIsGivenWhatALaunchedProgramIs) {
    // As a run would have them while its server waits for work.
    ::signal(SIGPIPE, SIG_IGN);
    // The run's own input has something to read (under CTest it is ended
    // already, and a child that kept it would look the same): the child's
    // must not be it.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::write(input[1], "x", 1), 1);
    const int own_input = ::dup(STDIN_FILENO);
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[0]);
    auto server = start_server(1);
    ::dup2(own_input, STDIN_FILENO);
    ::close(own_input);
    ASSERT_TRUE(server);
    EXPECT_EQ(run(*server, "given").stdout_bytes,
              "group of its own\ninput ended\nno signal blocked\nSIGPIPE by default\nparent is the server\n"
              "report pipe taken\n");
    ::close(input[1]);
}

// A child holds what the program held when the server was forked, and its
// own report pipe: nothing of the server's, nor of another child's, even
// while that one runs.
TEST(ForkServer, ChildHoldsNothingOfTheServers) {
    const std::string held_with_a_report_pipe = descriptor_kinds("pipe");
    auto server = start_server(2);
    ASSERT_TRUE(server);
    platform::ReportPipe other_pipe = open_pipe();
    auto other = launch(*server, other_pipe, "waits for its server");
    ASSERT_TRUE(other);
    EXPECT_EQ(run(*server, "descriptors").stdout_bytes, held_with_a_report_pipe);
    other->stop(true);
    EXPECT_TRUE(other->wait(Clock::now() + deadline));
}

// No more children at once than it was made for; a child let go of frees
// its place.
TEST(ForkServer, ForksNoMoreThanItsCapacity) {
    auto server = start_server(1);
    ASSERT_TRUE(server);
    platform::ReportPipe first_pipe = open_pipe();
    auto first = launch(*server, first_pipe, "waits for its server");
    ASSERT_TRUE(first);
    platform::ReportPipe second_pipe = open_pipe();
    auto refused = server->launch("exit 0", second_pipe, platform::OutputMode::merged);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), "fork: " + platform::os_error_text(EAGAIN));
    first->stop(true);
    ASSERT_TRUE(first->wait(Clock::now() + deadline));
    EXPECT_EQ(first->finish().exit_code, -SIGKILL);
    EXPECT_EQ(run(*server, "exit 3").exit_code, 3);
}

// Its handle gone, the server ends, and the children that still run end
// with it; launching through a server that is gone says so.
TEST(ForkServer, EndsWithItsHandle) {
    auto server = start_server(1);
    ASSERT_TRUE(server);
    const auto server_pid = static_cast<std::int64_t>(server->process_id());
    platform::ReportPipe pipe = open_pipe();
    auto child = launch(*server, pipe, "waits for its server");
    ASSERT_TRUE(child);
    server.reset();
    EXPECT_TRUE(support::process_gone(server_pid));
    ASSERT_TRUE(child->wait(Clock::now() + deadline));
    const platform::SpawnResult result = child->finish();
    ASSERT_FALSE(result.stdout_bytes.empty());
    EXPECT_TRUE(support::eventually_gone(std::stoll(result.stdout_bytes)));
}

TEST(ForkServer, LaunchThroughAnEndedServerSaysSo) {
    auto server = start_server(1);
    ASSERT_TRUE(server);
    ::kill(static_cast<pid_t>(server->process_id()), SIGKILL);
    ASSERT_TRUE(support::eventually_gone(static_cast<std::int64_t>(server->process_id())));
    platform::ReportPipe pipe = open_pipe();
    auto launched = server->launch("exit 0", pipe, platform::OutputMode::merged);
    ASSERT_TRUE(std::holds_alternative<std::string>(launched));
    EXPECT_EQ(std::get<std::string>(launched), "the fork server has ended");
}

// A process that started a server and is killed outright takes the server
// with it.
TEST(ForkServer, EndsWithTheProcessThatStartedIt) {
    int said[2];
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        ::close(said[0]);
        ForkServer::Started started = ForkServer::start(1);
        auto* server = std::get_if<std::unique_ptr<ForkServer>>(&started);
        auto* error = std::get_if<std::string>(&started);
        // One line: the server, forked before the line is written, holds the
        // pipe too, so its end never comes.
        put(said[1], (server ? std::to_string((*server)->process_id()) : error ? *error : "forked") + "\n");
        ::close(said[1]);
        for (;;) ::pause();
    }
    // Whatever the test finds, the starter goes.
    struct Ender {
        pid_t pid;
        ~Ender() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    } end_starter{starter};
    ::close(said[1]);
    std::string told;
    pollfd told_fd{said[0], POLLIN, 0};
    const auto give_up = Clock::now() + deadline;
    while (told.find('\n') == std::string::npos && Clock::now() < give_up) {
        if (::poll(&told_fd, 1, 100) <= 0) continue;
        char chunk[128];
        const ssize_t got = ::read(said[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        told.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(said[0]);
    told = told.substr(0, told.find('\n'));
    // A sanitizer's runtime may run a thread of its own in a forked process.
    if (told == "other threads run in this process") GTEST_SKIP() << "the starter cannot have a fork server: " << told;
    const std::int64_t server_pid = std::atoll(told.c_str());
    ASSERT_GT(server_pid, 0) << told;
    EXPECT_FALSE(support::process_gone(server_pid));
    ::kill(starter, SIGKILL);
    int status;
    ::waitpid(starter, &status, 0);
    end_starter.pid = -1;
    EXPECT_TRUE(support::eventually_gone(server_pid));
}

// A thread of the process could hold a lock at the fork: no server then,
// and nothing forked.
TEST(ForkServer, RefusedWhileOtherThreadsRun) {
    std::promise<void> release;
    std::thread other([done = release.get_future()]() mutable { done.wait(); });
    ForkServer::Started started = ForkServer::start(1);
    release.set_value();
    other.join();
    ASSERT_TRUE(std::holds_alternative<std::string>(started));
    EXPECT_EQ(std::get<std::string>(started), "other threads run in this process");
}

}  // namespace
