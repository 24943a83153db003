// A case's failure list: checks that go on and checks that stop, notes in
// scope, and failures on the threads a case starts or does not own.
#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/capture.h"
#include "runner/case_context.h"
#include "runner/check.h"
#include "runner/execute.h"
#include "runner/thread.h"
#include "tests/support/in_case.h"
#include "tests/support/reading.h"

namespace {

using support::contains;
using support::run_in_case;

// Several failures stay in the list in order, each with its block and
// location; a stopping check after them still stops.
TEST(FailureList, KeepsEveryFailureInOrder) {
    bool reached_end = false;
    const unsigned first_line = __LINE__ + 2;
    auto ran = run_in_case([&] {
        SOFT_CHECK_EQ(1, 2);
        SOFT_CHECK(1 > 2);
        CHECK_MSG(false, "third");
        reached_end = true;
    });
    ASSERT_EQ(ran.failures.size(), 3u);
    EXPECT_EQ(ran.failures[0].text, "assertion `left == right` failed\n  left: 1\n right: 2");
    EXPECT_EQ(ran.failures[1].text, "assertion failed: 1 > 2");
    EXPECT_EQ(ran.failures[2].text, "third");
    EXPECT_TRUE(ran.stopped);
    EXPECT_FALSE(reached_end);
    EXPECT_EQ(ran.output, ran.failures[0].block + ran.failures[1].block + ran.failures[2].block);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_TRUE(contains(ran.failures[i].block, "panicked at tests/unit/case_failures_test.cpp:" +
                                                        std::to_string(first_line + i) + ":9:\n"))
            << ran.failures[i].block;
    }
}

// A body that catches everything cannot hide a failed check: it is in the
// list before it unwinds.
TEST(FailureList, ASwallowedCheckStillCounts) {
    auto ran = run_in_case([] {
        try {
            CHECK(false);
        } catch (...) {
        }
    });
    EXPECT_FALSE(ran.stopped);
    ASSERT_EQ(ran.failures.size(), 1u);
    EXPECT_EQ(ran.failures[0].text, "assertion failed: false");
}

void two_soft_failures_then_a_stop() {
    std::cout << "before\n";
    SOFT_CHECK_MSG(false, "first boom");
    std::cout << "between\n";
    SOFT_CHECK_MSG(false, "second bang");
    CHECK_MSG(false, "third");
    std::cout << "never\n";
}

void soft_failure_then_exception() {
    SOFT_CHECK_MSG(false, "soft first");
    throw std::runtime_error("then thrown");
}

void swallows_a_stopping_check() {
    try {
        CHECK_MSG(false, "swallowed");
    } catch (...) {
    }
}

// The outcome is decided from the list at the case's end: the first
// failure is the case's message, the others' blocks go with it.
TEST(FailureList, DecidesTheOutcome) {
    runner::capture::install();  // so that what the bodies print is captured
    using K = runner::Outcome::Kind;
    const runner::TestCase base{.name = "listed", .source_path = "f.cpp", .start_line = 3, .start_col = 4,
                                .kind = runner::CaseKind::unit, .body = two_soft_failures_then_a_stop};
    runner::TestCase matches_first = base, matches_second = base, exception = base, swallowed = base;
    matches_first.expected_failure = runner::ExpectedFailure::containing("boom");
    matches_second.expected_failure = runner::ExpectedFailure::containing("bang");
    exception.body = soft_failure_then_exception;
    swallowed.body = swallows_a_stopping_check;
    struct {
        const runner::TestCase* desc;
        K kind;
        std::string message;  // the outcome's, or the failure detail's
        std::size_t later_blocks;
    } cases[] = {
        {&base, K::fail, "first boom", 2},
        {&matches_first, K::pass, "", 0},
        {&matches_second, K::fail_with_message,
         "panic did not contain expected string\n      panic message: \"first boom\"\n expected substring: \"bang\"", 0},
        {&exception, K::fail, "soft first", 1},
        {&swallowed, K::fail, "swallowed", 0},
    };
    for (const auto& c : cases) {
        runner::CompletedCase result = runner::execute_case(*c.desc, runner::ExecuteConfig{});
        EXPECT_EQ(result.outcome.kind, c.kind) << c.message;
        if (c.kind == K::fail_with_message) {
            EXPECT_EQ(result.outcome.message, c.message);
        }
        if (c.kind != K::fail) continue;
        ASSERT_TRUE(result.failure.has_value()) << c.message;
        EXPECT_EQ(result.failure->message, c.message);
        ASSERT_EQ(result.failure->later_blocks.size(), c.later_blocks);
        EXPECT_TRUE(result.failure->block_in_output);
        // Every block stands in the output, in order, where it happened.
        std::size_t at = result.output.view().find(result.failure->block);
        ASSERT_NE(at, std::string::npos) << result.output.view();
        for (const std::string& block : result.failure->later_blocks) {
            std::size_t next = result.output.view().find(block, at + 1);
            ASSERT_NE(next, std::string::npos) << result.output.view();
            EXPECT_GT(next, at);
            at = next;
        }
    }
    runner::CompletedCase result = runner::execute_case(base, runner::ExecuteConfig{});
    EXPECT_TRUE(result.output.view().starts_with("before\n\nthread 'listed' (")) << result.output.view();
    EXPECT_TRUE(contains(result.output.view(), "first boom\n")) << result.output.view();
    EXPECT_TRUE(contains(result.output.view(), "\nbetween\n\nthread 'listed' (")) << result.output.view();
    EXPECT_FALSE(contains(result.output.view(), "never"));
    EXPECT_TRUE(contains(runner::execute_case(exception, runner::ExecuteConfig{}).failure->later_blocks[0],
                         "panicked at f.cpp:3:4:\nthen thrown\n"));
}

int note_texts_made = 0;
std::string counted(const char* text) {
    ++note_texts_made;
    return text;
}

// Notes in scope join each failure's block, outermost first; notes whose
// scope ended do not.
TEST(Notes, InTheBlockInnermostLast) {
    auto ran = run_in_case([] {
        NOTE("outer ", 1);
        {
            int attempt = 5;
            NOTE_VALUE(attempt);
            auto fixed = runner::note("the inner pass");
            SOFT_CHECK(false);
        }
        std::string name = "a\"b";
        NOTE_VALUE(name);
        SOFT_CHECK(false);
    });
    ASSERT_EQ(ran.failures.size(), 2u);
    EXPECT_TRUE(contains(ran.failures[0].block,
                         "\nassertion failed: false\ncontext: outer 1\ncontext: attempt = 5\ncontext: the inner pass\n"))
        << ran.failures[0].block;
    EXPECT_TRUE(contains(ran.failures[1].block, "\nassertion failed: false\ncontext: outer 1\ncontext: name = \"a\\\"b\"\n"))
        << ran.failures[1].block;
    EXPECT_FALSE(contains(ran.failures[1].block, "attempt"));
}

// Notes on one line are notes of their own.
TEST(Notes, SeveralOnOneLine) {
    auto ran = run_in_case([] {
        const int x = 1;
        // clang-format off
        NOTE("first"); NOTE("second"); NOTE_VALUE(x);
        // clang-format on
        SOFT_CHECK(x == 2);
    });
    ASSERT_EQ(ran.failures.size(), 1u);
    EXPECT_TRUE(contains(ran.failures[0].block, "context: first\ncontext: second\ncontext: x = 1\n"))
        << ran.failures[0].block;
}

// A note's text is made only for a failure, and then shows the value as it
// is at the failure.
TEST(Notes, MadeOnlyWhenAFailureNeedsThem) {
    note_texts_made = 0;
    auto ran = run_in_case([] {
        int count = 1;
        NOTE(counted("made"));
        NOTE_VALUE(count);
        for (int i = 0; i < 100; ++i) CHECK(i < 100);
        EXPECT_EQ(note_texts_made, 0);
        count = 2;
        SOFT_CHECK(false);
    });
    EXPECT_EQ(note_texts_made, 1);
    ASSERT_EQ(ran.failures.size(), 1u);
    EXPECT_TRUE(contains(ran.failures[0].block, "context: made\ncontext: count = 2\n")) << ran.failures[0].block;
}

// A note of a text made for it keeps the text: the temporary it was made
// from is gone, and its memory used again, before the failure reads it.
TEST(Notes, OfAMadeTextKeepsTheText) {
    auto ran = run_in_case([] {
        const std::string base = "the pass over every manifest of the plugins";
        auto note = runner::note(base + " (second)");
        std::vector<std::string> reuse(64, std::string(base.size() + 9, 'x'));
        SOFT_CHECK_MSG(false, "the check");
    });
    ASSERT_EQ(ran.failures.size(), 1u);
    EXPECT_TRUE(contains(ran.failures[0].block,
                         "\nthe check\ncontext: the pass over every manifest of the plugins (second)\n"))
        << ran.failures[0].block;
}

int limit_of(const char* name) { throw std::out_of_range(std::string("no limit ") + name); }

// A note whose text throws shows so in its place and takes no failure with
// it: not for a check that goes on inside a try that catches the note's
// exception, and not for a check that stops.
TEST(Notes, OneThatThrowsIsShownAndTheFailureKept) {
    const std::string threw = "context: <the note threw std::out_of_range: \"no limit b\">\n";
    auto caught = run_in_case([] {
        try {
            NOTE("before");
            NOTE_VALUE(limit_of("b"));
            NOTE("after");
            SOFT_CHECK_MSG(false, "the check");
        } catch (const std::out_of_range&) {
        }
    });
    ASSERT_EQ(caught.failures.size(), 1u);
    EXPECT_EQ(caught.failures[0].text, "the check");
    EXPECT_TRUE(contains(caught.failures[0].block, "\nthe check\ncontext: before\n" + threw + "context: after\n"))
        << caught.failures[0].block;
    auto stopped = run_in_case([] {
        NOTE_VALUE(limit_of("b"));
        CHECK_MSG(false, "the check");
    });
    EXPECT_TRUE(stopped.stopped);
    ASSERT_EQ(stopped.failures.size(), 1u);
    EXPECT_EQ(stopped.failures[0].text, "the check");
    EXPECT_TRUE(contains(stopped.failures[0].block, threw)) << stopped.failures[0].block;
    // A thread started under it starts with the note shown as it was.
    auto threaded = run_in_case([] {
        NOTE_VALUE(limit_of("b"));
        runner::thread([] { SOFT_CHECK_MSG(false, "on the thread"); }).join();
    });
    ASSERT_EQ(threaded.failures.size(), 1u);
    EXPECT_EQ(threaded.failures[0].text, "on the thread");
    EXPECT_TRUE(contains(threaded.failures[0].block, threw)) << threaded.failures[0].block;
}

// A runner::thread belongs to the case: its failures count for the case
// under the case's name, a stopping check ends only the thread's function,
// its output joins the case's, and it starts with the notes in scope.
TEST(CaseThreads, FailuresCountForTheCase) {
    runner::capture::install();
    bool thread_went_on = false, case_went_on = false;
    auto ran = run_in_case(
        [&] {
            NOTE("started here");
            runner::thread worker([&] {
                std::cout << "from the worker\n";
                SOFT_CHECK_MSG(false, "soft on the worker");
                CHECK_MSG(false, "stops the worker");
                thread_went_on = true;
            });
            worker.join();
            case_went_on = true;
        },
        "threaded");
    EXPECT_FALSE(thread_went_on);
    EXPECT_TRUE(case_went_on);
    EXPECT_FALSE(ran.stopped);
    ASSERT_EQ(ran.failures.size(), 2u);
    EXPECT_EQ(ran.failures[0].text, "soft on the worker");
    EXPECT_EQ(ran.failures[1].text, "stops the worker");
    EXPECT_TRUE(ran.failures[0].block.starts_with("\nthread 'threaded' (")) << ran.failures[0].block;
    EXPECT_TRUE(contains(ran.failures[1].block, "\nstops the worker\ncontext: started here\n")) << ran.failures[1].block;
    EXPECT_TRUE(ran.output.starts_with("from the worker\n" + ran.failures[0].block)) << ran.output;
}

// An exception that escapes a runner::thread's function fails the case
// instead of ending the process.
TEST(CaseThreads, AnEscapingExceptionIsAFailure) {
    auto ran = run_in_case([] { runner::thread([] { throw std::runtime_error("boom"); }).join(); });
    ASSERT_EQ(ran.failures.size(), 1u);
    EXPECT_EQ(ran.failures[0].text, "a thread of the test ended with an exception: std::runtime_error: \"boom\"");
    EXPECT_TRUE(contains(ran.failures[0].block, "panicked at in_case.cpp:1:1:\n")) << ran.failures[0].block;
}

// Unlike std::thread, a runner::thread that is destroyed or assigned over
// while it runs is joined, not a reason to end the process.
TEST(CaseThreads, JoinedWhenDestroyedOrReplaced) {
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    bool first_done = false, second_done = false;
    {
        runner::thread worker([&first_done, started] {
            started.wait();
            first_done = true;
        });
        go.set_value();
        worker = runner::thread([&second_done] { second_done = true; });
        EXPECT_TRUE(first_done);
    }
    EXPECT_TRUE(second_done);
}

// A task bound to the case records its failure before it unwinds into the
// future: read or not, the failure is not lost.
TEST(CaseThreads, BoundTasksRecordBeforeTheFutureHoldsIt) {
    bool read_threw = false;
    auto ran = run_in_case([&] {
        auto unread = std::async(std::launch::async, runner::bind_to_case([] { CHECK_MSG(false, "unread"); }));
        auto read = std::async(std::launch::async, runner::bind_to_case([](int x) {
                                   CHECK_EQ(x, 2);
                                   return x;
                               }),
                               1);
        try {
            read.get();
        } catch (const runner::CheckFailure&) {
            read_threw = true;
        }
    });
    EXPECT_TRUE(read_threw);
    ASSERT_EQ(ran.failures.size(), 2u);
    EXPECT_TRUE((ran.failures[0].text == "unread") != (ran.failures[1].text == "unread"));
}

// A plain std::thread carries no case. Its failed check counts for the one
// case in flight, and its block joins that case's output when it ends; a
// stopping check cannot stop that thread, so the thread goes on.
TEST(PlainThreads, CountForTheOneCaseInFlight) {
    bool went_on = false;
    auto ran = run_in_case([&] {
        std::thread plain([&] {
            CHECK_MSG(false, "on a plain thread");
            went_on = true;
        });
        plain.join();
    });
    EXPECT_TRUE(went_on);
    ASSERT_EQ(ran.failures.size(), 1u);
    EXPECT_EQ(ran.failures[0].text, "on a plain thread");
    EXPECT_TRUE(ran.failures[0].block.starts_with("\nthread '<unnamed>' (")) << ran.failures[0].block;
    EXPECT_EQ(ran.output, ran.failures[0].block);
    EXPECT_TRUE(runner::take_failures_outside_cases().empty());
}

// A task on std::async without the case: its failure still counts for the
// one case in flight, even though nobody reads the future.
TEST(PlainThreads, AnUnreadAsyncTaskStillCounts) {
    auto ran = run_in_case([] {
        auto unread = std::async(std::launch::async, [] { CHECK_MSG(false, "in a plain task"); });
    });
    ASSERT_EQ(ran.failures.size(), 1u);
    EXPECT_EQ(ran.failures[0].text, "in a plain task");
}

// With no case, or several, in flight, the failure belongs to no case: it
// counts for the run, named with its message and place.
TEST(PlainThreads, CountForTheRunOtherwise) {
    runner::take_failures_outside_cases();
    const unsigned line = __LINE__ + 1;
    std::thread([] { CHECK_MSG(false, "no case"); }).join();
    runner::CaptureBuffer first_output, second_output;
    auto first = std::make_shared<runner::CaseState>("first", &first_output, false, "f:1:1");
    auto second = std::make_shared<runner::CaseState>("second", &second_output, false, "f:2:1");
    {
        runner::InFlight first_in_flight(*first), second_in_flight(*second);
        std::thread([] { SOFT_CHECK_EQ(1, 2); }).join();
    }
    EXPECT_TRUE(first->close().empty());
    EXPECT_TRUE(second->close().empty());
    const std::string here = "tests/unit/case_failures_test.cpp:";
    const std::vector<std::string> expected = {
        "a check failed on a thread outside any test: no case at " + here + std::to_string(line),
        "a check failed on a thread outside any test: assertion `left == right` failed\n  left: 1\n right: 2 at " +
            here + std::to_string(line + 6)};
    EXPECT_EQ(runner::take_failures_outside_cases(), expected);
    EXPECT_TRUE(runner::take_failures_outside_cases().empty());
}

// A failure in the run's tear-down, on the thread that tears down, says
// where it ran; one on another thread meanwhile, and one after it, keep the
// line of a thread outside any test.
TEST(PlainThreads, ATearDownsFailureSaysWhereItRan) {
    runner::take_failures_outside_cases();
    {
        const runner::InTearDown tearing_down;
        SOFT_CHECK_MSG(false, "left dirty");
        std::thread([] { SOFT_CHECK_MSG(false, "beside it"); }).join();
    }
    SOFT_CHECK_MSG(false, "after it");
    const std::vector<std::string> outside = runner::take_failures_outside_cases();
    ASSERT_EQ(outside.size(), 3u);
    EXPECT_TRUE(outside[0].starts_with("a check failed in the tear-down after the last test: left dirty at ")) << outside[0];
    EXPECT_TRUE(outside[1].starts_with("a check failed on a thread outside any test: beside it at ")) << outside[1];
    EXPECT_TRUE(outside[2].starts_with("a check failed on a thread outside any test: after it at ")) << outside[2];
}

// A runner::thread that outlives its case fails no case, neither the ended
// one nor the one in flight when it fails: its failure counts for the run.
TEST(CaseThreads, OutlivingTheCaseCountsForTheRun) {
    runner::capture::install();
    runner::take_failures_outside_cases();
    std::promise<void> case_ended, failed;
    std::future<void> ended = case_ended.get_future(), late_failure = failed.get_future();
    runner::thread late;
    auto ran = run_in_case([&] {
        late = runner::thread([&ended, &failed] {
            ended.wait();
            std::cout << "after the case\n";
            SOFT_CHECK_MSG(false, "too late");
            failed.set_value();
        });
    });
    auto next = run_in_case([&] {
        case_ended.set_value();
        late_failure.wait();
    });
    late.join();
    EXPECT_TRUE(ran.failures.empty());
    EXPECT_EQ(ran.output, "");
    EXPECT_TRUE(next.failures.empty());
    EXPECT_EQ(next.output, "");
    auto outside = runner::take_failures_outside_cases();
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_TRUE(outside[0].starts_with("a check failed on a thread outside any test: too late at ")) << outside[0];
}

// The list takes nothing once the case has ended, and gives its failures
// once.
TEST(CaseState, ClosesOnce) {
    runner::CaptureBuffer output;
    runner::CaseState state("closing", &output, false, "f:1:1");
    EXPECT_TRUE(state.add({true, "written", "check failure", "[block one]"}));
    runner::RecordedFailure pending{true, "from outside", "check failure", "[block two]"};
    pending.block_written = false;
    EXPECT_TRUE(state.add(pending));
    EXPECT_TRUE(state.write_output("out;"));
    auto failures = state.close();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(output.take(), "out;[block two]");
    EXPECT_FALSE(state.add({true, "late"}));
    EXPECT_FALSE(state.write_output("late"));
    EXPECT_TRUE(state.close().empty());
}

}  // namespace
