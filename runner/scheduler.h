// The machinery of a run: starts one thread per case, keeps the deadlines of
// the cases in flight, and hands every completed record to the run's thread
// as an event. What starts when, and everything that is reported, is the run
// policy's (run.cpp), as the only caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "runner/events.h"
#include "runner/execute.h"
#include "runner/shutdown.h"

namespace runner {

struct SchedulerConfig {
    std::size_t max_in_flight = 1;
    std::size_t stack_bytes = 0;
    ExecuteConfig execute;
    // When set, a case still running this long after its start gives one
    // DeadlinePassed event.
    std::optional<std::chrono::steady_clock::duration> long_running_limit;
};

class Scheduler {
public:
    struct Shared;  // what the scheduler shares with its case threads

    struct Completed {
        std::size_t index;
        CompletedCase record;
    };
    struct DeadlinePassed {
        std::size_t index;
    };
    struct Interrupted {
        shutdown::Interruption why;
    };
    using Event = std::variant<Completed, DeadlinePassed, Interrupted>;

    // `cases` in the order in which they are to start.
    Scheduler(std::vector<TestCase> cases, SchedulerConfig config);
    // Does not wait: case threads still running keep what they use alive.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    const std::vector<TestCase>& cases() const;

    // Claims the next case in order; none when every case was claimed, the
    // limit of cases in flight is reached or the scheduler was stopped.
    std::optional<std::size_t> claim_next();

    // Starts the claimed case on a thread of its own. When the system has
    // no thread to spare, the case runs on the calling thread before this
    // returns. Throws RunStop when a thread cannot be started otherwise.
    void start(std::size_t index);

    // Completes the claimed case at once as ignored, without running it.
    void skip(std::size_t index);

    // Waits for the next event. Call only while cases are in flight.
    Event next();

    // No case is claimed after this; cases in flight are left to run.
    void stop();

    // From any thread: the next event is Interrupted (the first call only).
    void interrupt(shutdown::Interruption why);

    // The cases started whose record has not been taken, in start order.
    std::vector<std::size_t> in_flight() const;
    std::size_t in_flight_count() const { return in_flight_.size(); }

private:
    struct Running {
        std::size_t index;
        std::optional<std::chrono::steady_clock::time_point> deadline;  // cleared once passed
    };

    std::shared_ptr<Shared> shared_;
    SchedulerConfig config_;
    std::vector<Running> in_flight_;
    std::size_t next_ = 0;
    bool stopped_ = false;
};

}  // namespace runner
