#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "runner/check.h"
#include "runner/cleanup.h"
#include "runner/run_main.h"

namespace {

using namespace runner;

TEST(Cleanups, RunOnceInTheOrderOfRegistrationUnlessReleased) {
    std::vector<int> ran;
    Cleanup first([&] { ran.push_back(1); });
    Cleanup released([&] { ran.push_back(2); });
    Cleanup third([&] { ran.push_back(3); });
    released.release();
    // The registration moves along with the object and keeps its place, so 3 still runs after 1.
    Cleanup moved = std::move(third);
    run_registered_cleanups();
    // The second call must add nothing, or the list would be longer than {1, 3}.
    run_registered_cleanups();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

// A run that completes runs only what was registered for every ending; an
// early ending runs everything.
TEST(Cleanups, EveryEndingOnesRunAlsoWhenTheRunCompletes) {
    std::vector<std::string> ran;
    Cleanup held([&] { ran.push_back("held"); });
    Cleanup shared([&] { ran.push_back("shared"); }, Cleanup::When::every_ending);
    Cleanup released([&] { ran.push_back("released"); }, Cleanup::When::every_ending);
    released.release();
    run_every_ending_cleanups();
    EXPECT_EQ(ran, (std::vector<std::string>{"shared"}));
    run_every_ending_cleanups();
    EXPECT_EQ(ran, (std::vector<std::string>{"shared"}));
    Cleanup shared_again([&] { ran.push_back("shared again"); }, Cleanup::When::every_ending);
    run_registered_cleanups();
    EXPECT_EQ(ran, (std::vector<std::string>{"shared", "held", "shared again"}));
}

// A release while its action runs waits for the action to end, so that
// the owner never frees what the action still uses.
TEST(Cleanups, AReleaseWaitsForItsRunningAction) {
    std::promise<void> started, proceed;
    std::shared_future<void> go = proceed.get_future().share();
    std::atomic<bool> action_done{false}, released{false};
    Cleanup slow([&] {
        started.set_value();
        go.wait();
        action_done = true;
    });
    std::thread pass([] { run_registered_cleanups(); });
    started.get_future().wait();
    std::thread releaser([&] {
        slow.release();
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(released.load()) << "the release did not wait for its running action";
    proceed.set_value();
    releaser.join();
    pass.join();
    EXPECT_TRUE(action_done.load());
}

std::atomic<int> case_cleanups_run{0};

void holds_a_cleanup() {
    Cleanup scratch([] { case_cleanups_run.fetch_add(1); });
}

void fails_holding_a_cleanup() {
    Cleanup scratch([] { case_cleanups_run.fetch_add(1); });
    CHECK(1 + 1 == 3);
}

// A program may run its cases more than once (the stress test does): a run
// that completes must leave what its caller registered in place.
TEST(Cleanups, ACompletedRunLeavesItsCallersCleanupsAlone) {
    const TestCase table[] = {
        {.name = "fails_holding_a_cleanup", .body = fails_holding_a_cleanup},
        {.name = "holds_a_cleanup", .body = holds_a_cleanup},
    };
    int callers_cleanups_run = 0;
    Cleanup callers([&] { ++callers_cleanups_run; });
    const std::vector<std::string> args = {"prog", "--format", "terse", "--test-threads", "2"};
    auto no_settings = [](std::string_view) { return std::optional<std::string>(); };
    // The result is 101 because one of the two cases fails.
    EXPECT_EQ(run_main(args, table, no_settings), 101);
    EXPECT_EQ(run_main(args, table, no_settings), 101);
    EXPECT_EQ(callers_cleanups_run, 0);
    // Both cases dropped their Cleanup, one by returning and one through a failed check, and
    // neither way ran the function.
    EXPECT_EQ(case_cleanups_run.load(), 0);
    run_registered_cleanups();
    EXPECT_EQ(callers_cleanups_run, 1);
}

}  // namespace
