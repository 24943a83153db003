// The run's ending, as the run policy drives it.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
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

}  // namespace
