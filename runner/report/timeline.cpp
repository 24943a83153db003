/*
 * Records when each try of each case ran and, once the run is over, lays the tries out on lanes.
 * case_start notes when a case was announced, case_result replaces that note with one entry per
 * try, and run_finish turns the notes still left into abandoned entries. timeline() changes
 * nothing in the recorder and works out the lanes afresh at each call; before run_finish it would
 * give an end time that was never set. The maps and vectors are shared without a lock, so events
 * must come one at a time.
 */
#include "runner/report/timeline.h"

#include <algorithm>

namespace runner {

namespace {

// Made while the program's static objects are: before main, before any
// case.
const TimelineClock::time_point started_at = TimelineClock::now();

}  // namespace

// Call this from main onwards: a static initialiser elsewhere could run before started_at has its
// value.
TimelineClock::time_point program_start() { return started_at; }

std::string_view outcome_word(Outcome::Kind kind) {
    switch (kind) {
    case Outcome::Kind::pass: return "passed";
    case Outcome::Kind::fail:
    case Outcome::Kind::fail_with_message: return "failed";
    case Outcome::Kind::critical_time_fail: return "failed (critical time exceeded)";
    case Outcome::Kind::ignored: return "ignored";
    case Outcome::Kind::bench: return "measured";
    }
    // A kind that the switch does not name reads as a failure, so it can't pass for a success.
    return "failed";
}

void TimelineRecorder::run_start(std::size_t, std::optional<std::uint64_t>) { run_started_ = TimelineClock::now(); }

void TimelineRecorder::case_start(const TestCase& desc) { started_[&desc] = TimelineClock::now(); }

void TimelineRecorder::case_result(const CompletedCase& result) {
    const auto now = TimelineClock::now();
    auto started = started_.find(result.desc);
    // A case that was never announced falls back to now, which gives an entry without a span no
    // length.
    const TimelineClock::time_point announced = started == started_.end() ? now : started->second;
    // Dropped here so that run_finish does not list a case with a result as abandoned.
    if (started != started_.end()) started_.erase(started);

    // Two failed tries and a final pass make 3 tries: the loop numbers the failed ones 1 and 2 and
    // leaves attempt at 3 for the last.
    const unsigned tries = static_cast<unsigned>(result.failed_tries.size()) + 1;
    unsigned attempt = 1;
    for (const CompletedCase::FailedTry& failed : result.failed_tries) {
        // A failed try that carries no span still gets an entry, of zero length, at the time its
        // case was announced.
        const TrySpan span = failed.span.value_or(TrySpan{announced, announced});
        tries_.push_back({result.desc, span.began, span.ended, attempt++, tries, failed.outcome.kind,
                          failed.failure ? failed.failure->type : std::string(), false, false});
        last_end_ = std::max(last_end_, span.ended);
    }
    const std::string failure_type = result.failure ? result.failure->type : std::string();
    // An ignored case without a span matches neither branch and leaves no entry, so it never takes
    // up a lane.
    if (result.span) {
        tries_.push_back({result.desc, result.span->began, result.span->ended, attempt, tries, result.outcome.kind,
                          failure_type, false, false});
        last_end_ = std::max(last_end_, result.span->ended);
    } else if (result.outcome.kind != Outcome::Kind::ignored) {
        // Reported without having ended: the run is ending.
        tries_.push_back({result.desc, announced, now, attempt, tries, result.outcome.kind, failure_type, true, false});
        note_ending(now);
    }
}

// A case reported as not run shows that the run has stopped taking cases.
void TimelineRecorder::case_not_run(const TestCase&, std::string_view) { note_ending(TimelineClock::now()); }

bool TimelineRecorder::run_finish(const Tallies& tallies) {
    finished_ = TimelineClock::now();
    // What fail fast left running never ended in the run's sight.
    for (const auto& [desc, began] : started_)
        tries_.push_back({desc, began, finished_, 1, 1, Outcome::Kind::fail, std::string(), false, true});
    started_.clear();
    return tallies.failed == 0;
}

void TimelineRecorder::note_ending(TimelineClock::time_point at) {
    // The first sign of the ending counts; later ones must not move it.
    if (!ending_) ending_ = at;
}

Timeline TimelineRecorder::timeline() const {
    Timeline t;
    t.origin = program_start();
    t.setup_ended = run_started_;
    t.finished = finished_;
    // When nothing marked an ending, it begins at the last end of a try, or at the run's start
    // when no try ended.
    t.ending_began = ending_.value_or(std::max(last_end_, run_started_));
    t.isolated = isolated_;

    std::vector<const Try*> order;
    order.reserve(tries_.size());
    for (const Try& one : tries_) order.push_back(&one);
    // Lanes are handed out in order of start, and tries that began together keep the order in
    // which they were recorded.
    std::stable_sort(order.begin(), order.end(), [](const Try* a, const Try* b) { return a->began < b->began; });

    // Each lane's last end; a try takes its case's previous lane when that
    // is free, else the first free one, else a new one.
    std::vector<TimelineClock::time_point> lane_free_at;
    std::unordered_map<const TestCase*, std::size_t> lane_of_case;
    t.slices.reserve(order.size());
    for (const Try* one : order) {
        // Lane 0 stands for none found yet, which is why lanes count from 1 and index lane_free_at
        // with one less.
        std::size_t lane = 0;
        // Equality counts as free. Tries at 0-10, 5-8 and 8-12 get lanes 1, 2 and 2: the third
        // starts just as lane 2 falls free.
        auto free = [&](std::size_t candidate) { return lane_free_at[candidate - 1] <= one->began; };
        if (auto previous = lane_of_case.find(one->desc); one->attempt > 1 && previous != lane_of_case.end() &&
                                                           free(previous->second))
            lane = previous->second;
        for (std::size_t candidate = 1; lane == 0 && candidate <= lane_free_at.size(); ++candidate)
            if (free(candidate)) lane = candidate;
        if (lane == 0) {
            lane_free_at.push_back(one->ended);
            lane = lane_free_at.size();
        }
        lane_free_at[lane - 1] = std::max(lane_free_at[lane - 1], one->ended);
        lane_of_case[one->desc] = lane;
        t.slices.push_back({one->desc, lane, one->began, one->ended, one->attempt, one->tries, one->outcome,
                            one->failure_type, one->cut_short, one->abandoned});
    }
    t.lanes = lane_free_at.size();
    return t;
}

}  // namespace runner
