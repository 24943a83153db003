// A launched program's report pipe: the program writes to the descriptor it
// is told, apart from its output; waiting for the report ends when the
// program closes it, exits, or has written what counts as whole; and a
// program that takes the pipe over keeps it from what it launches.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "platform/file.h"
#include "platform/spawn.h"

namespace {

using namespace std::chrono_literals;
using platform::Child;
using Clock = Child::Clock;

// /bin/sh runs `script` with the report pipe's name as $0.
std::unique_ptr<Child> start_reporting(platform::ReportPipe& pipe, const std::string& script) {
    platform::SpawnRequest request{"/bin/sh", {"-c", script, pipe.name()}, {}, &pipe};
    auto started = Child::start(request, platform::OutputMode::separate);
    if (auto* error = std::get_if<std::string>(&started)) {
        ADD_FAILURE() << *error;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<Child>>(started));
}

platform::ReportPipe open_pipe() { return std::get<platform::ReportPipe>(platform::ReportPipe::open()); }

TEST(ReportPipe, ArrivesApartFromTheOutput) {
    platform::ReportPipe pipe = open_pipe();
    auto child = start_reporting(pipe, "echo out; printf report > /dev/fd/$0; echo err >&2");
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait_for_report(Clock::now() + 10s));
    EXPECT_EQ(child->report(), "report");
    ASSERT_TRUE(child->wait(Clock::now() + 10s));
    platform::SpawnResult result = child->finish();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stdout_bytes, "out\n");
    EXPECT_EQ(result.stderr_bytes, "err\n");
}

// A program that closes its end has ended its report, while it runs on.
TEST(ReportPipe, EndsWhenTheProgramClosesIt) {
    platform::ReportPipe pipe = open_pipe();
    platform::SpawnRequest request{
        "/bin/bash", {"-c", "printf whole >&$0; fd=$0; exec {fd}>&-; exec sleep 60", pipe.name()}, {}, &pipe};
    auto started = Child::start(request, platform::OutputMode::separate);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Child>>(started)) << std::get<std::string>(started);
    Child& child = *std::get<std::unique_ptr<Child>>(started);
    EXPECT_TRUE(child.wait_for_report(Clock::now() + 10s));
    EXPECT_EQ(child.report(), "whole");
    child.stop(true);
    EXPECT_TRUE(child.wait(Clock::now() + 10s));
    EXPECT_EQ(child.finish().exit_code, -9) << "the program had ended before its report";
}

// What the program launched may hold the pipe open after the program
// exited: the report ends with the program all the same.
TEST(ReportPipe, EndsWhenTheProgramExits) {
    platform::ReportPipe pipe = open_pipe();
    auto child = start_reporting(pipe, "printf part > /dev/fd/$0; sleep 60 > /dev/null 2>&1 & exit 0");
    ASSERT_TRUE(child);
    const auto started = Clock::now();
    ASSERT_TRUE(child->wait_for_report(started + 30s));
    EXPECT_LT(Clock::now() - started, 20s);
    EXPECT_EQ(child->report(), "part");
    child->stop(true);
    EXPECT_TRUE(child->wait(Clock::now() + 10s, 100ms));
    child->finish();
}

// A report that is whole ends the wait while the program still runs; a
// wait that has no whole report by its deadline says so.
TEST(ReportPipe, EndsWhenWholeOrAtTheDeadline) {
    platform::ReportPipe pipe = open_pipe();
    auto child = start_reporting(pipe, "printf ab > /dev/fd/$0; exec sleep 60");
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->wait_for_report(Clock::now() + 300ms, [](std::string_view report) { return report == "abc"; }));
    EXPECT_TRUE(child->wait_for_report(Clock::now() + 10s, [](std::string_view report) { return report == "ab"; }));
    EXPECT_EQ(child->report(), "ab");
    child->stop(true);
    EXPECT_TRUE(child->wait(Clock::now() + 10s));
    EXPECT_EQ(child->finish().exit_code, -9);
}

// The program takes its end over close-on-exec: what it launches then
// does not get it.
TEST(ReportPipe, TakenOverOnlyWhenItIsAnInheritedPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int error = 0;
    ASSERT_EQ(platform::take_report_pipe(std::to_string(fds[1]), error), fds[1]);
    EXPECT_NE(::fcntl(fds[1], F_GETFD) & FD_CLOEXEC, 0);
    int file = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const std::string& name : {std::string("1"), std::string("x"), std::string(""), std::to_string(fds[1]) + "x",
                                    std::to_string(file), std::string("99999")}) {
        error = 0;
        EXPECT_EQ(platform::take_report_pipe(name, error), -1) << name;
        EXPECT_NE(error, 0) << name;
    }
    for (int fd : {fds[0], fds[1], file}) platform::close_fd(fd);
}

// An abrupt end takes the programs that are still running with it.
TEST(LaunchedPrograms, EndedAtOnce) {
    auto started = Child::start(platform::SpawnRequest{"/bin/sh", {"-c", "trap '' TERM; sleep 60"}, {}},
                                platform::OutputMode::separate);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Child>>(started));
    Child& child = *std::get<std::unique_ptr<Child>>(started);
    platform::end_launched_programs();
    ASSERT_TRUE(child.wait(Clock::now() + 10s));
    EXPECT_EQ(child.finish().exit_code, -9);
}

}  // namespace
