// A resource shared by the cases of a run: made once however many cases ask
// at once, a failed creation reported to every case that asks, and torn
// down with the run's clean-ups so that the next run makes it afresh.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/in_case.h"
#include "runner/case_state.h"
#include "runner/check.h"
#include "runner/cleanup.h"
#include "runner/run_main.h"
#include "runner/shared_resource.h"
#include "runner/skip.h"

namespace {

using runner::SharedResource;

struct Counted {
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> destroyed{0};
    Counted() { ++made; }
    ~Counted() { ++destroyed; }
    int value = 5;
};

// How asking for the resource ended. A failure outside a check is reported
// where the case asked: on `ask_line`.
const int ask_line = __LINE__ + 7;
template <class T>
std::string ask(SharedResource<T>& resource) {
    std::string said;
    // Asked from a case in flight, where a failed check stops the case.
    support::run_in_case([&] {
        try {
            resource.get();
            said = "got it";
        } catch (const runner::CheckFailure& failure) {
            said = "failed: " + failure.message + " at line " + std::to_string(failure.location.line());
        } catch (const runner::SkipCase& skip) {
            said = "skipped: " + skip.reason;
        }
    });
    return said;
}

TEST(SharedResource, MadeOnceForCasesAskingAtOnce) {
    Counted::made = 0;
    Counted::destroyed = 0;
    static SharedResource<Counted> shared([] {
        // Long enough that the others ask while it is being made.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::make_unique<Counted>();
    });
    std::vector<std::thread> cases;
    std::mutex mutex;
    std::vector<const Counted*> seen;
    for (int i = 0; i < 8; ++i) {
        cases.emplace_back([&] {
            const Counted& got = shared.get();
            std::lock_guard lock(mutex);
            seen.push_back(&got);
        });
    }
    for (auto& t : cases) t.join();
    EXPECT_EQ(Counted::made.load(), 1);
    ASSERT_EQ(seen.size(), 8u);
    for (const Counted* got : seen) EXPECT_EQ(got, seen.front());

    // The run is over: torn down once, and the next run makes it again.
    runner::run_every_ending_cleanups();
    EXPECT_EQ(Counted::destroyed.load(), 1);
    EXPECT_EQ(shared.get().value, 5);
    EXPECT_EQ(Counted::made.load(), 2);
    runner::run_every_ending_cleanups();
    EXPECT_EQ(Counted::destroyed.load(), 2);
}

TEST(SharedResource, DefaultConstructedWhenNoFactoryIsGiven) {
    Counted::made = 0;
    static SharedResource<Counted> shared;
    EXPECT_EQ(shared.get().value, 5);
    EXPECT_EQ(&shared.get(), &shared.get());
    EXPECT_EQ(Counted::made.load(), 1);
    runner::run_every_ending_cleanups();
}

// Every case that asks fails the same way, and the creation is not tried
// again within the run.
TEST(SharedResource, FailedCreationFailsEveryCaseThatAsks) {
    static int attempts = 0;
    const int check_line = __LINE__ + 3;
    static SharedResource<Counted> by_check([]() -> std::unique_ptr<Counted> {
        ++attempts;
        CHECK_MSG(attempts > 100, "the server did not start");
        return std::make_unique<Counted>();
    });
    // A check that goes on leaves what it made half made.
    static SharedResource<Counted> by_check_going_on([]() -> std::unique_ptr<Counted> {
        ++attempts;
        SOFT_CHECK_MSG(attempts > 100, "the port is not open");
        return std::make_unique<Counted>();
    });
    static SharedResource<Counted> by_exception([]() -> std::unique_ptr<Counted> {
        ++attempts;
        throw std::runtime_error("port in use");
    });
    static SharedResource<Counted> by_nothing([]() -> std::unique_ptr<Counted> {
        ++attempts;
        return nullptr;
    });
    static SharedResource<Counted> by_skip([]() -> std::unique_ptr<Counted> {
        ++attempts;
        runner::skip("no database here");
    });
    const struct {
        SharedResource<Counted>* resource;
        std::string first, later;
    } rows[] = {
        // A failed check in the creation is reported where it stands.
        {&by_check, "failed: the server did not start at line " + std::to_string(check_line),
         "failed: the server did not start at line " + std::to_string(check_line)},
        // A check that went on: where the case asked, and no case gets it.
        {&by_check_going_on, "failed: the port is not open at line " + std::to_string(ask_line),
         "failed: the port is not open at line " + std::to_string(ask_line)},
        // Any other failure where the case asked.
        {&by_exception, "failed: port in use at line " + std::to_string(ask_line),
         "failed: port in use at line " + std::to_string(ask_line)},
        {&by_nothing, "failed: the shared resource's creation gave no resource at line " + std::to_string(ask_line),
         "failed: the shared resource's creation gave no resource at line " + std::to_string(ask_line)},
        {&by_skip, "skipped: no database here", "skipped: no database here"},
    };
    for (const auto& row : rows) {
        attempts = 0;
        const std::string first = ask(*row.resource), later = ask(*row.resource);
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(later, row.later);
        EXPECT_EQ(attempts, 1) << row.first;
    }
    // A new run tries again.
    runner::run_every_ending_cleanups();
    attempts = 0;
    EXPECT_EQ(ask(by_exception), "failed: port in use at line " + std::to_string(ask_line));
    EXPECT_EQ(attempts, 1);
    runner::run_every_ending_cleanups();
}

// The case that made the resource with a check that went on fails once,
// with that check's block, and goes no further than asking.
TEST(SharedResource, CheckGoingOnInCreationEndsTheFirstCaseOnce) {
    static SharedResource<Counted> half_made([]() -> std::unique_ptr<Counted> {
        SOFT_CHECK_MSG(false, "the port is not open");
        return std::make_unique<Counted>();
    });
    bool went_on = false;
    auto first = support::run_in_case([&] {
        half_made.get();
        went_on = true;
    });
    EXPECT_FALSE(went_on);
    EXPECT_TRUE(first.stopped);
    ASSERT_EQ(first.failures.size(), 1u);
    EXPECT_EQ(first.failures[0].text, "the port is not open");
    EXPECT_EQ(first.output, first.failures[0].block);
    auto later = support::run_in_case([&] { half_made.get(); });
    ASSERT_EQ(later.failures.size(), 1u);
    EXPECT_EQ(later.failures[0].text, "the port is not open");
    runner::run_every_ending_cleanups();
}

// Asked outside any case (where a failed check goes on), a resource whose
// creation failed still gives no resource: the failure is thrown there too,
// and counted for the run as a failure outside any case.
TEST(SharedResource, FailedCreationThrowsOutsideACase) {
    static SharedResource<Counted> failing([]() -> std::unique_ptr<Counted> { throw std::runtime_error("port in use"); });
    for (int asked = 0; asked < 2; ++asked) {
        try {
            failing.get();
            ADD_FAILURE() << "a resource that was never made was given";
        } catch (const runner::CheckFailure& failure) {
            EXPECT_EQ(failure.message, "port in use");
        }
    }
    const std::vector<std::string> outside = runner::take_failures_outside_cases();
    ASSERT_EQ(outside.size(), 2u);
    for (const std::string& line : outside) EXPECT_NE(line.find("port in use"), std::string::npos) << line;
    runner::run_every_ending_cleanups();
}

// Made inside a run's case, torn down when that run completes, and made
// again by the next run.
SharedResource<Counted> run_resource;

void uses_the_resource() { CHECK_EQ(run_resource.get().value, 5); }

// A run on threads: the creation's check went on in the first case, and no
// case of the run gets the half-made resource.
std::atomic<int> given_half_made{0};
SharedResource<Counted> half_made_in_run([]() -> std::unique_ptr<Counted> {
    SOFT_CHECK_MSG(false, "the port is not open");
    return std::make_unique<Counted>();
});

void uses_the_half_made() {
    half_made_in_run.get();
    ++given_half_made;
}

TEST(SharedResource, HalfMadeInARunOnThreadsIsGivenToNoCase) {
    const runner::TestCase table[] = {
        {.name = "a", .body = uses_the_half_made},
        {.name = "b", .body = uses_the_half_made},
        {.name = "c", .body = uses_the_half_made},
    };
    const std::vector<std::string> args = {"prog", "--format", "terse", "--test-threads", "3"};
    auto no_settings = [](std::string_view) { return std::optional<std::string>(); };
    EXPECT_EQ(runner::run_main(args, table, no_settings), 101);
    EXPECT_EQ(given_half_made.load(), 0);
}

TEST(SharedResource, TornDownWhenTheRunCompletes) {
    Counted::made = 0;
    Counted::destroyed = 0;
    const runner::TestCase table[] = {
        {.name = "a", .body = uses_the_resource},
        {.name = "b", .body = uses_the_resource},
        {.name = "c", .body = uses_the_resource},
    };
    const std::vector<std::string> args = {"prog", "--format", "terse", "--test-threads", "3"};
    auto no_settings = [](std::string_view) { return std::optional<std::string>(); };
    EXPECT_EQ(runner::run_main(args, table, no_settings), 0);
    EXPECT_EQ(Counted::made.load(), 1);
    EXPECT_EQ(Counted::destroyed.load(), 1);
    EXPECT_EQ(runner::run_main(args, table, no_settings), 0);
    EXPECT_EQ(Counted::made.load(), 2);
    EXPECT_EQ(Counted::destroyed.load(), 2);
}

}  // namespace
