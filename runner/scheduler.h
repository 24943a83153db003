// The machinery of a run: starts each case through the executor it is
// given, on a new thread of its own, keeps the deadlines of the cases in
// flight, and hands the run's thread every start and every end as an event,
// one kind of each whatever the executor. What is reported, whether a case
// runs again and when the run stops are the run policy's (run.cpp,
// run_policy.h, start_rule.h), as the only caller.
//
// In a concurrent run the thread of a finishing case starts the next case
// itself, announces it, and only then queues its own record, so the next
// case does not wait for the run's thread to be scheduled; the run's thread
// starts cases only to fill free places. A case the system has no thread for
// runs on the run's thread, never on a case thread: lent to the case
// (shutdown::RunThreadLoan), with its time limit watched by a thread started
// before the cases (TimeLimitWatchdog). So does, one at a time, a case that
// runs in a process of its own: the run's thread waits for the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "runner/case_result.h"
#include "runner/executor.h"
#include "runner/run_policy.h"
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
    // Whether a failed case runs again (on a new thread, each try with the
    // whole time limit) and whether a result stops further starts.
    ResultPolicy policy;
    // When set, a case still running this long after its start gives one
    // LongRunning event.
    std::optional<std::chrono::steady_clock::duration> long_running_limit;
    // A case's time limit, unless it has its own
    // (`TestCase::time_limit_seconds`). When the executor cannot stop a case
    // itself (threads), a case still running past it gives one OverTimeLimit
    // event.
    std::optional<std::chrono::seconds> time_limit;
};

class Scheduler {
public:
    struct Shared;  // what the scheduler shares with its case threads

    // The case starts: every start is one, in the order of the starts. A
    // case that the run's thread starts is launched only once the run has
    // taken this event (at its next call of `next_start` or `next`), so
    // that it is reported before the case runs.
    struct Started {
        std::size_t index;
    };
    struct Completed {
        std::size_t index;
        CompletedCase record;
    };
    // The case has run for `long_running_limit`: the long-running warning.
    struct LongRunning {
        std::size_t index;
    };
    // A case ran past its time limit; it still runs.
    struct OverTimeLimit {
        std::size_t index;
        std::chrono::seconds limit;
    };
    struct Interrupted {
        shutdown::Interruption why;
    };
    using Event = std::variant<Started, Completed, LongRunning, OverTimeLimit, Interrupted>;

    // `cases` in the order in which they are to start. The run's thread
    // waits for events in `scope` (RunScope::wait), serving the ending watch
    // meanwhile.
    Scheduler(std::vector<TestCase> cases, SchedulerConfig config, shutdown::RunScope& scope);
    // Does not wait: case threads still running keep what they use alive.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    const std::vector<TestCase>& cases() const;

    // Fills a free place: launches the case whose Started the last call
    // gave, then claims the next case that may start (StartRule) and gives
    // its Started; a case to be reported as ignored completes at once, with
    // no thread (its Completed follows from `next`). None when no place is
    // free, no case may start now or an event of another kind comes first.
    // Never waits, except that when the system has no thread to spare, a
    // case runs on the calling thread inside this call. Throws RunStop when
    // a thread cannot be started otherwise.
    std::optional<Started> next_start();

    // Launches a case whose Started was given, then waits for the next
    // event of the cases in flight; none when `give_up` passes first, or
    // when no case runs and nothing is queued (the round is over, once
    // `next_start` gave none). Throws RunStop as `next_start` does, and when
    // a finishing case could not start a thread for the next.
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
    // Of those, the ones that run: a case that no thread could be started
    // for stays in flight, to be reported, but never ends.
    std::size_t running_count() const;

    struct Claimed;
    struct Unstarted;
    struct Retried;
    // What the scheduler and its case threads queue for the run's thread.
    using Queued = std::variant<Claimed, Completed, Unstarted, Retried>;

private:
    struct Running {
        std::size_t index;
        std::optional<std::chrono::steady_clock::time_point> long_running_at;  // cleared once passed
        std::optional<std::chrono::steady_clock::time_point> time_limit_at;  // cleared once passed
        bool stranded = false;  // no thread could be started for it
    };

    // Starts a case that the run's thread claimed: on a thread of its own;
    // on this one when the system has none to spare. Throws RunStop when a
    // thread cannot be started otherwise.
    void launch_claimed(std::size_t index);
    void launch_announced();
    void strand(std::size_t index);
    // Runs the case on the calling thread, the run's own: no thread could be
    // started for it (`refused`), or (null) the case runs elsewhere and the
    // run has nothing else to do meanwhile.
    void run_here(std::size_t index, const platform::ThreadStartError* refused);

    void track(std::size_t index);
    // The time limit that the scheduler watches for the case, if any.
    std::optional<std::chrono::seconds> time_limit_of(std::size_t index) const;
    void forget(std::size_t index);
    // The bookkeeping of a queued event; the event for the run, if it is one
    // (Started, Completed).
    std::optional<Event> take(Queued& event);

    shutdown::RunScope& scope_;
    std::shared_ptr<Shared> shared_;
    std::optional<std::chrono::steady_clock::duration> long_running_limit_;
    // The executor cannot stop a case at its limit: the scheduler watches.
    std::optional<std::chrono::seconds> time_limit_;
    std::vector<Running> in_flight_;
    // A case that the run's thread claimed and announced, to launch at the
    // next call of `next_start` or `next`.
    std::optional<std::size_t> to_launch_;
    // Watches the limit of a case on the run's thread; none when no limit
    // applies, or no thread was to be had for it (`watchdog_error_`).
    std::unique_ptr<TimeLimitWatchdog> watchdog_;
    std::optional<std::string> watchdog_error_;
};

}  // namespace runner
