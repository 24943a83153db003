// The machinery of a run: starts one new thread per case, keeps the
// deadlines of the cases in flight, and hands every completed record to the
// run's thread as an event. What is reported, and when the run stops, is
// the run policy's (run.cpp), as the only caller.
//
// In a concurrent run the thread of a finishing case starts the next case
// itself, announces it, and only then queues its own record, so the next
// case does not wait for the run's thread to be scheduled; the run's thread
// starts cases only to fill free places. A case the system has no thread for
// runs on the run's thread, never on a case thread: lent to the case
// (shutdown::RunThreadLoan), with its time limit watched by a thread started
// before the cases (TimeLimitWatchdog).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "runner/events.h"
#include "runner/executor.h"
#include "runner/shutdown.h"
#include "runner/time_limit_watchdog.h"
#include "platform/thread.h"

namespace runner {

struct SchedulerConfig {
    std::size_t max_in_flight = 1;
    std::size_t stack_bytes = 0;
    // Runs each case on its thread: in this process, or in a child process.
    std::shared_ptr<CaseExecutor> executor;
    // False when every case but the benchmarks is to be reported as
    // ignored (--bench without --test).
    bool run_tests = true;
    // Fail fast: no case is claimed once a case failed.
    bool stop_on_failure = false;
    // When set, a case still running this long after its start gives one
    // DeadlinePassed event.
    std::optional<std::chrono::steady_clock::duration> long_running_limit;
    // A failed case runs again, on a new thread, up to this many times; each
    // try gets the whole time limit.
    unsigned retries = 0;
    // A case still running past its time limit (its own,
    // `TestCase::time_limit_seconds`, else `time_limit`) gives one TimedOut
    // event, when its executor cannot stop it itself (threads). Off where
    // another process watches the limits (the isolation mode's child).
    bool watch_time_limits = true;
    std::optional<std::chrono::seconds> time_limit;
};

class Scheduler {
public:
    struct Shared;  // what the scheduler shares with its case threads

    // A finishing case's thread started this case.
    struct Started {
        std::size_t index;
    };
    struct Completed {
        std::size_t index;
        CompletedCase record;
    };
    struct DeadlinePassed {
        std::size_t index;
    };
    // A case ran past its time limit; it still runs.
    struct TimedOut {
        std::size_t index;
        std::chrono::seconds limit;
    };
    struct Interrupted {
        shutdown::Interruption why;
    };
    using Event = std::variant<Started, Completed, DeadlinePassed, TimedOut, Interrupted>;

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

    // Starts the claimed case: on a thread of its own, or completed at once
    // as ignored. When the system has no thread to spare, the case runs on
    // the calling thread before this returns. Throws RunStop when a thread
    // cannot be started otherwise.
    void start(std::size_t index);

    // Waits for the next event; none when `give_up` passes first. Call only
    // while cases are in flight. Throws RunStop when a finishing case could
    // not start a thread for the next.
    std::optional<Event> next(std::optional<std::chrono::steady_clock::time_point> give_up = std::nullopt);

    // A Started or Completed event already queued, without waiting; none
    // when the queue is empty. For taking what arrived before an
    // interruption; a case that could not get a thread is dropped.
    std::optional<Event> poll();

    // Every case is to be claimed again, in the same order (a repetition of
    // the run). Call only with no case in flight.
    void start_round();

    // No case is claimed after this, nor after an interruption; cases in
    // flight are left to run.
    void stop();

    // From any thread: the next event is Interrupted (the first call only).
    void interrupt(shutdown::Interruption why);

    // An interruption that came but was not taken as an event (the run had
    // stopped taking events); taken now.
    std::optional<shutdown::Interruption> take_interruption();

    // The cases started whose record has not been taken, in start order.
    std::vector<std::size_t> in_flight() const;
    std::size_t in_flight_count() const { return in_flight_.size(); }
    // Of those, the ones that run: a case that no thread could be started
    // for stays in flight, to be reported, but never ends.
    std::size_t running_count() const;

    struct Unstarted;
    struct Retried;
    // What case threads queue for the run's thread.
    using Queued = std::variant<Started, Completed, Unstarted, Retried>;

private:
    struct Running {
        std::size_t index;
        std::optional<std::chrono::steady_clock::time_point> deadline;  // cleared once passed
        std::optional<std::chrono::steady_clock::time_point> time_limit_at;  // cleared once passed
        bool stranded = false;  // no thread could be started for it
    };

    void strand(std::size_t index);
    // Runs the case on the calling thread, the run's own, since no thread
    // could be started for it (`refused`).
    void run_here(std::size_t index, const platform::ThreadStartError& refused);

    void track(std::size_t index);
    // The time limit that the scheduler watches for the case, if any.
    std::optional<std::chrono::seconds> time_limit_of(std::size_t index) const;
    void forget(std::size_t index);
    // The bookkeeping of a queued event; the event for the run, if it is one
    // (Started, Completed).
    std::optional<Event> take(Queued& event);

    std::shared_ptr<Shared> shared_;
    std::optional<std::chrono::steady_clock::duration> long_running_limit_;
    bool watch_time_limits_;
    std::optional<std::chrono::seconds> time_limit_;
    std::vector<Running> in_flight_;
    // Watches the limit of a case on the run's thread; none when no limit
    // applies, or no thread was to be had for it (`watchdog_error_`).
    std::unique_ptr<TimeLimitWatchdog> watchdog_;
    std::optional<std::string> watchdog_error_;
};

}  // namespace runner
