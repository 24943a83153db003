// The timeline that the trace file and the HTML page draw: which lane each
// try takes, and what the run's end makes of the cases it cut short or left
// running.
#include <gtest/gtest.h>

#include <thread>

#include "runner/report/timeline.h"

namespace {

using namespace runner;
using std::chrono::milliseconds;

// A time on the timeline, `ms` after a moment well after the run starts,
// as every try of a run begins after it.
const TimelineClock::time_point base = TimelineClock::now() + std::chrono::hours(1);
TimelineClock::time_point at(int ms) { return base + milliseconds(ms); }

TestCase named(std::string_view name) { return TestCase{.name = name, .kind = CaseKind::unit}; }

CompletedCase ran(const TestCase& desc, int from, int to, Outcome::Kind kind = Outcome::Kind::pass) {
    CompletedCase record{&desc, {kind, {}}, std::nullopt, {}};
    record.span = TrySpan{at(from), at(to)};
    record.duration = milliseconds(to - from);
    return record;
}

CompletedCase::FailedTry failed_try(int from, int to) {
    CompletedCase::FailedTry earlier{{Outcome::Kind::fail, {}}, FailureDetail{"check failure", "no", "block"}, {},
                                     milliseconds(to - from)};
    earlier.span = TrySpan{at(from), at(to)};
    return earlier;
}

const TimelineSlice* slice_of(const Timeline& t, std::string_view name, unsigned attempt = 1) {
    for (const TimelineSlice& s : t.slices)
        if (s.desc->name == name && s.attempt == attempt) return &s;
    return nullptr;
}

// Each try takes the first lane that is free when it begins; a case tried
// again keeps its lane when that is free, even when a lower one is.
TEST(Timeline, TriesTakeFreeLanesAndRetriesKeepTheirs) {
    const TestCase a = named("a"), b = named("b"), c = named("c"), x = named("x"), z = named("z");
    TimelineRecorder recorder(false);
    const Tallies tallies;
    recorder.run_start(5, std::nullopt);
    recorder.case_result(ran(a, 0, 10));
    recorder.case_result(ran(b, 1, 5));
    recorder.case_result(ran(c, 6, 12));
    recorder.case_result(ran(z, 20, 24));
    CompletedCase retried = ran(x, 25, 28);
    retried.failed_tries.push_back(failed_try(21, 23));
    retried.tries = 2;
    recorder.case_result(retried);
    recorder.run_finish(tallies);

    const Timeline t = recorder.timeline();
    ASSERT_EQ(t.slices.size(), 6u);
    EXPECT_EQ(t.lanes, 2u);
    EXPECT_EQ(slice_of(t, "a")->lane, 1u);
    EXPECT_EQ(slice_of(t, "b")->lane, 2u);
    EXPECT_EQ(slice_of(t, "c")->lane, 2u);  // b ended before c began
    EXPECT_EQ(slice_of(t, "z")->lane, 1u);
    EXPECT_EQ(slice_of(t, "x", 1)->lane, 2u);
    EXPECT_EQ(slice_of(t, "x", 2)->lane, 2u);  // lane 1 was free too
    EXPECT_EQ(slice_of(t, "x", 1)->outcome, Outcome::Kind::fail);
    EXPECT_EQ(slice_of(t, "x", 1)->failure_type, "check failure");
    EXPECT_EQ(slice_of(t, "x", 2)->tries, 2u);
    // In order of their start, and the ending starts when the last try ends.
    for (std::size_t i = 1; i < t.slices.size(); ++i) EXPECT_LE(t.slices[i - 1].began, t.slices[i].began);
    EXPECT_EQ(t.ending_began, at(28));
    EXPECT_EQ(t.origin, program_start());
}

// A lane whose try ended at the very moment another begins is free for it:
// no third lane for two cases that never overlap.
TEST(Timeline, ALaneFreedAsATryBeginsIsTakenAgain) {
    const TestCase long_one = named("long"), first = named("first"), next = named("next");
    TimelineRecorder recorder(false);
    recorder.run_start(3, std::nullopt);
    recorder.case_result(ran(long_one, 0, 10));
    recorder.case_result(ran(first, 1, 5));
    recorder.case_result(ran(next, 5, 7));
    recorder.run_finish(Tallies{});
    const Timeline t = recorder.timeline();
    EXPECT_EQ(t.lanes, 2u);
    ASSERT_TRUE(slice_of(t, "next"));
    EXPECT_EQ(slice_of(t, "next")->lane, 2u);
}

// A case the run reported without its end (cut short) ends where it was
// reported, and the run's ending begins there; a case fail fast left
// running ends with the run; an ignored case that never ran is no slice.
TEST(Timeline, TheRunsEndClosesWhatItCutShort) {
    const TestCase done = named("done"), cut = named("cut"), left = named("left"), skipped = named("skipped");
    TimelineRecorder recorder(true);
    const Tallies tallies;
    recorder.run_start(4, std::nullopt);
    recorder.case_start(done);
    recorder.case_start(cut);
    recorder.case_start(left);
    const auto started = TimelineClock::now();
    recorder.case_result(ran(done, 0, 1));
    recorder.case_result(CompletedCase{&skipped, {Outcome::Kind::ignored, {}}, std::nullopt, {}});
    std::this_thread::sleep_for(milliseconds(2));
    const auto before_cut = TimelineClock::now();
    CompletedCase record{&cut, {Outcome::Kind::fail_with_message, "the run ended"}, std::nullopt, {}};
    record.failure = FailureDetail{"timeout", "timed out", "timed out"};
    recorder.case_result(record);
    recorder.case_not_run(left, "not finished");
    recorder.run_finish(tallies);

    const Timeline t = recorder.timeline();
    EXPECT_TRUE(t.isolated);
    ASSERT_EQ(t.slices.size(), 3u);
    EXPECT_EQ(slice_of(t, "skipped"), nullptr);
    const TimelineSlice* c = slice_of(t, "cut");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->cut_short);
    EXPECT_TRUE(c->hit_time_limit());
    EXPECT_LE(c->began, started);
    EXPECT_GE(c->ended, before_cut);
    EXPECT_EQ(t.ending_began, c->ended);
    const TimelineSlice* l = slice_of(t, "left");
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->abandoned);
    EXPECT_EQ(l->ended, t.finished);
    EXPECT_FALSE(slice_of(t, "done")->cut_short);
    EXPECT_LE(t.setup_ended, started);
}

TEST(Timeline, OutcomeWords) {
    EXPECT_EQ(outcome_word(Outcome::Kind::pass), "passed");
    EXPECT_EQ(outcome_word(Outcome::Kind::fail), "failed");
    EXPECT_EQ(outcome_word(Outcome::Kind::fail_with_message), "failed");
    EXPECT_EQ(outcome_word(Outcome::Kind::critical_time_fail), "failed (critical time exceeded)");
    EXPECT_EQ(outcome_word(Outcome::Kind::ignored), "ignored");
}

}  // namespace
