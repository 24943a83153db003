// A time limit far beyond any run must not wrap the clock into a deadline
// that has passed already.
#include <gtest/gtest.h>

#include "runner/deadline.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

TEST(Deadline, SaturatesInsteadOfOverflowing) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point end = Clock::time_point::max();
    struct {
        seconds limit;
        Clock::time_point expected;
    } limits[] = {
        {seconds(5), now + seconds(5)},
        {seconds(1'000'000'000), now + seconds(1'000'000'000)},
        {seconds(10'000'000'000), end},
        {seconds::max(), end},
        {seconds(0), now},
        {seconds(-1), now},
        {seconds::min(), now},
    };
    for (const auto& l : limits) EXPECT_EQ(runner::deadline_after(now, l.limit), l.expected) << l.limit.count();
    // From late in the clock's range, a limit that would have fitted earlier.
    const Clock::time_point late = end - seconds(10);
    EXPECT_EQ(runner::deadline_after(late, seconds(20)), end);
    EXPECT_EQ(runner::deadline_after(late, seconds(5)), late + seconds(5));
}

}  // namespace
