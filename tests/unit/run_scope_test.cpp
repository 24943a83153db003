// The run's ending, as the run policy drives it.
#include <gtest/gtest.h>

#include <signal.h>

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

}  // namespace
