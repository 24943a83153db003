// The run's ending, as the run policy drives it.
#include <gtest/gtest.h>

#include <signal.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <optional>
#include <thread>

#include "runner/shutdown.h"

namespace {

using runner::shutdown::Ending;
using runner::shutdown::Interruption;
using runner::shutdown::RunScope;

// A signal that came as the reports were completed decides the status, even
// before the watch's thread has handed it over.
TEST(RunScope, ASignalAsTheRunEndsSetsTheStatus) {
    RunScope scope;
    ASSERT_FALSE(scope.watch_error());
    scope.listen([](Interruption) {}, [](Interruption) {});
    scope.reporting();
    ASSERT_EQ(::raise(SIGUSR2), 0);  // handled on this thread before raise returns
    EXPECT_EQ(scope.finish(Ending{}), 128 + SIGUSR2);
}

// One that came after the last look of `finish`, as the scope ends, still
// ends the process with its status: it is not dropped with the watch, and
// the run does not end as if it had passed.
TEST(RunScope, ASignalAfterTheFinishStillEndsTheProcessWithItsStatus) {
    // In a process started afresh: in a fork of this one, the runner would
    // leave the signal to its default action, as in any fork of a case's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::optional<RunScope> scope(std::in_place);
            scope->listen([](Interruption) {}, [](Interruption) {});
            scope->reporting();
            const int status = scope->finish(Ending{});
            ::raise(SIGUSR2);  // into the watch's pipe: nobody waits on it now
            scope.reset();
            std::exit(status);
        },
        ::testing::ExitedWithCode(128 + SIGUSR2), "");
}

// A thread that calls exit while the reports are written fails the run
// that passed, and also one whose status said that nothing failed without
// being 0 (the skipped status of a discovered test whose case skipped
// itself).
TEST(RunScope, AnExitAsTheReportsAreWrittenFailsARunThatSaidNothingFailed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Ending passed;
    Ending skipped;
    skipped.status = 102;
    skipped.status_says_nothing_failed = true;
    for (const Ending& said : {passed, skipped}) {
        SCOPED_TRACE(said.status);
        EXPECT_EXIT(
            {
                RunScope scope;
                scope.listen([](Interruption) {}, [](Interruption) {});
                scope.reporting();
                std::thread([] { std::exit(0); }).detach();  // kept for the finish; the thread stays there
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::_Exit(scope.finish(said));
            },
            ::testing::ExitedWithCode(101), "called exit during the run");
    }
}

// The run's thread, lent to a case, loses its thread to the case (it ends
// it) while another thread carries out the ending that it took over: that
// ending goes on to its end, the grace for the cases still running
// included, and is not cut off by a second one.
TEST(RunScope, ACaseEndingTheLentThreadDoesNotCutOffAnEndingUnderWay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path marker =
        std::filesystem::temp_directory_path() / ("run_scope_marker_" + std::to_string(::getpid()));
    EXPECT_EXIT(
        {
            std::ofstream(marker) << "running";
            RunScope scope;
            scope.remove_when_ended(marker.string());
            scope.listen([](Interruption) {}, [&scope](Interruption) {
                Ending ending;
                ending.status = 7;
                ending.grace = std::chrono::seconds(20);
                scope.end_here(ending);
            });
            // A case still running on a thread of its own, which the
            // ending's grace waits for: it ends once the lent thread is gone.
            runner::shutdown::case_thread_started();
            runner::shutdown::RunThreadLoan loan;
            std::thread([id = loan.id()] {
                Interruption why;
                why.kind = Interruption::Kind::time_limit;
                why.reason = "over its limit";
                runner::shutdown::end_run_for_lent_case(id, why);
            }).detach();
            // The ending is under way once it has removed the marker.
            for (int i = 0; i < 2000 && std::filesystem::exists(marker); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::fputs("the other case ended\n", stderr);
                runner::shutdown::case_thread_ended();
            }).detach();
            Interruption ended;
            ended.kind = Interruption::Kind::thread_exit;
            ended.reason = "test 'x' ended the thread of the run itself";
            // Neither returns nor throws: the ending ends the process.
            [&ended]() noexcept { runner::shutdown::end_run_as_its_thread_ends(ended); }();
        },
        ::testing::ExitedWithCode(7), "the other case ended");
    std::filesystem::remove(marker);
}

}  // namespace
