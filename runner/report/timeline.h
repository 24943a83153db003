// When each case ran and where: what the trace file and the HTML report
// draw, both from this one record of the run.
//
// The recorder is a reporter that notes the run's events as they come and
// the span of every try that the records carry (CompletedCase::span). The
// timeline is made from them once the run has finished: each try is a slice
// on a lane, a lane being one place where cases run, one after another (a
// run of four threads has at most four lanes; a case tried again keeps its
// lane when it is free); the run's own lane holds its set-up and its ending.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runner/report/reporter.h"

namespace runner {

using TimelineClock = std::chrono::steady_clock;

// When the program started, as near as the runner can tell: when its
// static objects were made. The time origin of every timeline.
TimelineClock::time_point program_start();

// One try of a case on its lane.
struct TimelineSlice {
    const TestCase* desc;
    std::size_t lane = 0;  // from 1; lane 0 is the run's own
    TimelineClock::time_point began;
    TimelineClock::time_point ended;
    unsigned attempt = 1;  // this try's number, from 1
    unsigned tries = 1;    // how many tries the case had in all
    Outcome::Kind outcome = Outcome::Kind::pass;  // of this try
    std::string failure_type;  // what failed ("check failure", "timeout", ...); empty when nothing did
    // The run ended before the try did: it ends where the run reported it
    // as cut short, or, when the run never reported it (fail fast left it
    // running), where the run finished.
    bool cut_short = false;
    bool abandoned = false;

    // Ended at its time limit: stopped there (isolated), or ending the run.
    bool hit_time_limit() const { return failure_type == "timeout"; }
};

struct Timeline {
    TimelineClock::time_point origin;       // program_start(): time 0
    TimelineClock::time_point setup_ended;  // the run's first event
    TimelineClock::time_point ending_began;  // the run stopped taking cases
    TimelineClock::time_point finished;      // the run's summary
    std::vector<TimelineSlice> slices;       // by start, earliest first
    std::size_t lanes = 0;                   // case lanes, numbered 1 to lanes
    bool isolated = false;                   // cases ran in child processes
};

// The word of an outcome in the views: "passed", "failed", ...
std::string_view outcome_word(Outcome::Kind kind);

class TimelineRecorder final : public Reporter {
public:
    explicit TimelineRecorder(bool isolated) : isolated_(isolated) {}

    void run_start(std::size_t count, std::optional<std::uint64_t> seed) override;
    void case_start(const TestCase& desc) override;
    void case_result(const CompletedCase& result) override;
    void case_not_run(const TestCase& desc, std::string_view reason) override;
    bool run_finish(const Tallies& tallies) override;

    // The run as it was recorded; complete once run_finish came.
    Timeline timeline() const;

private:
    struct Try {
        const TestCase* desc;
        TimelineClock::time_point began, ended;
        unsigned attempt, tries;
        Outcome::Kind outcome;
        std::string failure_type;
        bool cut_short;
        bool abandoned;
    };
    void note_ending(TimelineClock::time_point at);

    const bool isolated_;
    TimelineClock::time_point run_started_{};
    TimelineClock::time_point finished_{};
    TimelineClock::time_point last_end_{};  // of the latest try that ended on its own
    std::optional<TimelineClock::time_point> ending_;
    std::unordered_map<const TestCase*, TimelineClock::time_point> started_;
    std::vector<Try> tries_;
};

}  // namespace runner
