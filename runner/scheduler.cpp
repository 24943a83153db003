#include "runner/scheduler.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "runner/deadline.h"
#include "runner/errors.h"
#include "runner/start_rule.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/thread.h"

namespace runner {

using Clock = std::chrono::steady_clock;

// A case claimed to start, announced as Started when the run's thread takes
// it. `launch_when_taken`: the run's thread claimed it and launches it once
// the run has taken its Started; a finishing case's thread launched its own.
struct Scheduler::Claimed {
    std::size_t index;
    bool launch_when_taken;
};

// A case whose thread a finishing case could not start; the run's thread
// takes it over.
struct Scheduler::Unstarted {
    std::size_t index;
    platform::ThreadStartError error;
};

// A failed case started its next try at `at`: its time limit starts again.
struct Scheduler::Retried {
    std::size_t index;
    Clock::time_point at;
};

// What the scheduler shares with its case threads. A case thread holds it
// until its record is queued, so it outlives a scheduler that stopped
// waiting (fail fast, an output error).
struct Scheduler::Shared {
    Shared(std::vector<TestCase> c, const SchedulerConfig& config)
        : cases(std::move(c)),
          executor(config.executor),
          stack_bytes(config.stack_bytes),
          max_in_flight(config.max_in_flight),
          run_tests(config.run_tests),
          policy(config.policy),
          chain(config.max_in_flight > 1),
          failed_tries(cases.size()),
          rule(cases, skipped_cases()) {}

    const std::vector<TestCase> cases;
    const std::shared_ptr<CaseExecutor> executor;
    const std::size_t stack_bytes;
    const std::size_t max_in_flight;
    const bool run_tests;
    const ResultPolicy policy;
    const bool chain;  // finishing case threads start the next case
    // Per case, the failures of its tries so far; each is touched by one
    // thread at a time (its tries run one after another).
    std::vector<std::vector<CompletedCase::FailedTry>> failed_tries;

    std::mutex mutex;
    std::deque<Queued> events;
    // The run's thread sleeps in RunScope::wait, serving the watch: whoever
    // queues for it then wakes it, once the lock is let go.
    bool run_thread_waiting = false;
    std::optional<shutdown::Interruption> interruption;
    bool interruption_taken = false;
    // Which case starts next: the run policy's answer, groups included.
    StartRule rule;
    std::size_t running = 0;  // claimed and not yet completed
    bool stopped = false;

    bool skipped(std::size_t index) const {
        return cases[index].ignore || (!run_tests && !is_benchmark(cases[index]));
    }

    std::vector<bool> skipped_cases() const {
        std::vector<bool> flags(cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) flags[i] = skipped(i);
        return flags;
    }

    std::optional<std::size_t> claim_locked() {
        if (stopped || interruption || running >= max_in_flight) return std::nullopt;
        auto index = rule.claim(running);
        if (index) ++running;
        return index;
    }

    // The case gives up its place and its group.
    void release_locked(std::size_t index) {
        --running;
        rule.release(index);
    }

    // `holds_slot`: the case still counts among those in flight.
    void complete_locked(std::size_t index, CompletedCase record, bool holds_slot = true) {
        if (holds_slot) release_locked(index);
        if (policy.stops_starts(record)) stopped = true;
        events.emplace_back(Completed{index, std::move(record)});
    }

    // Claims the cases that may start now, in order, up to the first that
    // runs a body, which is returned; each is queued as claimed, and one to
    // be reported as ignored completes at once, with no thread: the one
    // place where a case is ignored. `run_thread`: the run's thread claims,
    // and launches the case once it has taken its Started.
    std::optional<std::size_t> claim_runnable_locked(bool run_thread) {
        while (auto index = claim_locked()) {
            events.emplace_back(Claimed{*index, run_thread && !skipped(*index)});
            if (!skipped(*index)) return index;
            complete_locked(*index, ignored_record(*index));
        }
        return std::nullopt;
    }

    // Whether the run's thread is to be woken, once the lock is let go (so
    // that it does not wake only to wait for the lock).
    bool take_waiting_locked() { return std::exchange(run_thread_waiting, false); }

    void complete(std::size_t index, CompletedCase record) {
        bool wake;
        {
            std::lock_guard lock(mutex);
            complete_locked(index, std::move(record));
            wake = take_waiting_locked();
        }
        if (wake) shutdown::wake_run_thread();
    }

    CompletedCase ignored_record(std::size_t index) const {
        return CompletedCase{&cases[index], {Outcome::Kind::ignored, {}}, std::nullopt, {}};
    }

    // A failed try is kept and true returned when the case is to run again;
    // otherwise the record gets the earlier tries. A try kept keeps only the
    // first lines of its output: a case may fail a thousand tries.
    bool retry(std::size_t index, CompletedCase& record) {
        std::vector<CompletedCase::FailedTry>& earlier = failed_tries[index];
        if (policy.runs_again(record, earlier.size())) {
            earlier.push_back({record.outcome, std::move(record.failure),
                               record.output.head(failed_try_output_lines, failed_try_output_bytes), record.duration,
                               record.span});
            return true;
        }
        record.tries = static_cast<unsigned>(earlier.size()) + 1;
        record.failed_tries = std::move(earlier);
        return false;
    }

    // No thread for the try that `retry` asked for: the last failure stands,
    // with the whole output that `record` still holds.
    void give_up_retry(std::size_t index, CompletedCase& record) {
        std::vector<CompletedCase::FailedTry>& earlier = failed_tries[index];
        CompletedCase::FailedTry last = std::move(earlier.back());
        earlier.pop_back();
        record.outcome = std::move(last.outcome);
        record.failure = std::move(last.failure);
        record.tries = static_cast<unsigned>(earlier.size()) + 1;
        record.failed_tries = std::move(earlier);
    }

    // A try of the case starts again now; queued before its thread starts,
    // so that it comes after the case's Started and before its Completed.
    void note_retry(std::size_t index) {
        std::lock_guard lock(mutex);
        events.emplace_back(Retried{index, Clock::now()});
    }
};

namespace {

struct CaseThreadStart {
    std::shared_ptr<Scheduler::Shared> shared;
    std::size_t index;
};

void case_thread_main(void* raw);

// Starts the case's thread; the error when the system refused.
std::optional<platform::ThreadStartError> launch(const std::shared_ptr<Scheduler::Shared>& shared, std::size_t index) {
    shutdown::case_thread_started();
    auto* start = new CaseThreadStart{shared, index};
    auto error = platform::start_detached_thread(case_thread_main, start, shared->stack_bytes);
    if (error) {
        delete start;
        shutdown::case_thread_ended();
    }
    return error;
}

// On a finishing case's thread: starts the next case if there is one and
// the policy does not stop the starts, then queues this case's record.
void finish_and_start_next(const std::shared_ptr<Scheduler::Shared>& shared, std::size_t index, CompletedCase record) {
    std::optional<std::size_t> successor;
    {
        std::lock_guard lock(shared->mutex);
        shared->release_locked(index);
        if (shared->policy.stops_starts(record)) shared->stopped = true;
        successor = shared->claim_runnable_locked(false);
    }
    std::optional<platform::ThreadStartError> error;
    if (successor) error = launch(shared, *successor);
    bool wake;
    {
        std::lock_guard lock(shared->mutex);
        if (error) shared->events.emplace_back(Scheduler::Unstarted{*successor, *error});
        shared->complete_locked(index, std::move(record), false);  // its place went to the successor above
        wake = shared->take_waiting_locked();
    }
    if (wake) shutdown::wake_run_thread();
}

void case_thread_main(void* raw) {
    // Announced last, also when the body ends the thread: everything the
    // thread holds is let go by then.
    struct Ended {
        ~Ended() { shutdown::case_thread_ended(); }
    } ended;
    std::unique_ptr<CaseThreadStart> start(static_cast<CaseThreadStart*>(raw));
    platform::CrashStack crash_stack;
    const TestCase& desc = start->shared->cases[start->index];
    platform::name_current_thread(desc.name);
    auto deliver = [&start](CompletedCase record) {
        const std::shared_ptr<Scheduler::Shared>& shared = start->shared;
        // A try that failed runs again on a new thread; if none is to be
        // had, the failure stands.
        if (shared->retry(start->index, record)) {
            shared->note_retry(start->index);
            if (!launch(shared, start->index)) return;
            shared->give_up_retry(start->index, record);
        }
        if (shared->chain) finish_and_start_next(shared, start->index, std::move(record));
        else shared->complete(start->index, std::move(record));
    };
    deliver(start->shared->executor->run(desc, deliver));
}

}  // namespace

Scheduler::Scheduler(std::vector<TestCase> cases, SchedulerConfig config, shutdown::RunScope& scope)
    : scope_(scope),
      shared_(std::make_shared<Shared>(std::move(cases), config)),
      long_running_limit_(config.long_running_limit),
      time_limit_(config.time_limit) {
    bool any_limit = false;
    for (std::size_t index = 0; index < shared_->cases.size(); ++index) any_limit = any_limit || time_limit_of(index);
    if (!any_limit) return;
    // Started before the cases: at the thread limit there is none later. The
    // ending watch gets its thread first, for the endings of a case on the
    // run's thread that the watchdog would carry out.
    scope.watch_on_a_thread();
    auto started = TimeLimitWatchdog::start();
    if (auto* error = std::get_if<std::string>(&started)) watchdog_error_ = *error;
    else watchdog_ = std::move(std::get<std::unique_ptr<TimeLimitWatchdog>>(started));
}

Scheduler::~Scheduler() = default;

const std::vector<TestCase>& Scheduler::cases() const { return shared_->cases; }

void Scheduler::track(std::size_t index) {
    const auto now = Clock::now();
    Running running{index, std::nullopt, std::nullopt};
    if (long_running_limit_) running.long_running_at = now + *long_running_limit_;
    if (auto limit = time_limit_of(index)) running.time_limit_at = deadline_after(now, *limit);
    in_flight_.push_back(running);
}

std::optional<std::chrono::seconds> Scheduler::time_limit_of(std::size_t index) const {
    // A case that its executor stops at its limit is not watched here.
    const TestCase& desc = shared_->cases[index];
    if (shared_->skipped(index) || shared_->executor->stops_at_time_limit(desc)) return std::nullopt;
    if (std::size_t own = desc.time_limit_seconds) return std::chrono::seconds(own);
    return time_limit_;
}

void Scheduler::launch_claimed(std::size_t index) {
    // One case at a time, in a process of its own: the run's thread has
    // nothing else to do while it waits for the process, and waits itself,
    // which saves a thread's start and a wake-up per case.
    if (shared_->max_in_flight == 1 && shared_->executor->runs_elsewhere(shared_->cases[index])) {
        run_here(index, nullptr);
        return;
    }
    auto error = launch(shared_, index);
    if (!error) return;
    if (!error->at_limit) {
        strand(index);
        std::lock_guard lock(shared_->mutex);
        shared_->release_locked(index);
        throw RunStop("failed to spawn thread to run test: " + error->message);
    }
    // No thread to spare: the case runs here, under the same rules.
    run_here(index, &*error);
}

void Scheduler::run_here(std::size_t index, const platform::ThreadStartError* refused) {
    const TestCase& desc = shared_->cases[index];
    const std::optional<std::chrono::seconds> limit = time_limit_of(index);
    if (limit && !watchdog_) {
        // Nothing would stop a case here that runs past its limit: it would
        // hold the run for ever.
        const std::string message = "no thread to run it within its time limit: " + (refused ? refused->message : "") +
                                    (watchdog_error_ ? "; " + *watchdog_error_ : std::string());
        CompletedCase record{&desc, {Outcome::Kind::fail_with_message, message}, std::nullopt, {}};
        record.failure = FailureDetail{"no thread", message, message, false};
        shared_->complete(index, std::move(record));
        return;
    }
    CompletedCase record;
    {
        // The context a case thread has, for a body that runs here: its
        // name, and a stack to report a crash on.
        std::optional<platform::ThreadNameScope> named;
        std::optional<platform::CrashStack> crash_stack;
        if (refused) {
            named.emplace(desc.name);
            crash_stack.emplace();
        }
        shutdown::RunThreadLoan loan;
        {
            // An interruption that came before the loan is the run's thread's
            // to act on: the case stays in flight, to be reported as cut
            // short, and does not start.
            std::lock_guard lock(shared_->mutex);
            if (shared_->interruption) return;
        }
        // A body that ends the thread would take the run's thread with it:
        // the run ends from here.
        auto thread_ends = [&desc](CompletedCase ended) {
            shutdown::Interruption why;
            why.kind = shutdown::Interruption::Kind::thread_exit;
            why.reason = "test '" + std::string(desc.name) + "' ended the thread of the run itself";
            why.culprit = std::string(desc.name);
            why.verdict = ended.outcome.message;
            why.culprit_output = std::string(ended.output.view());
            shutdown::end_run_as_its_thread_ends(std::move(why));
        };
        auto one_try = [&] {
            if (limit)
                watchdog_->arm(loan.id(), shutdown::time_limit_reached(desc.name, *limit),
                               deadline_after(Clock::now(), *limit));
            CompletedCase tried = shared_->executor->run(desc, thread_ends);
            if (limit) watchdog_->disarm();
            loan.stop_if_taken_over();
            return tried;
        };
        record = one_try();
        while (shared_->retry(index, record)) record = one_try();
    }
    shared_->complete(index, std::move(record));
}

// It stays in flight, for the run's ending to report it as cut short.
void Scheduler::strand(std::size_t index) {
    for (Running& r : in_flight_)
        if (r.index == index) r.stranded = true;
}

std::size_t Scheduler::running_count() const {
    return static_cast<std::size_t>(std::count_if(in_flight_.begin(), in_flight_.end(), [](const Running& r) { return !r.stranded; }));
}

void Scheduler::forget(std::size_t index) {
    std::erase_if(in_flight_, [&](const Running& r) { return r.index == index; });
}

std::optional<Scheduler::Event> Scheduler::take(Queued& event) {
    if (auto* claimed = std::get_if<Claimed>(&event)) {
        track(claimed->index);
        if (claimed->launch_when_taken) to_launch_ = claimed->index;
        return Started{claimed->index};
    }
    if (auto* done = std::get_if<Completed>(&event)) {
        forget(done->index);
        return std::move(*done);
    }
    if (auto* retried = std::get_if<Retried>(&event)) {
        for (Running& r : in_flight_) {
            if (r.index != retried->index || !r.time_limit_at) continue;
            if (auto limit = time_limit_of(r.index)) r.time_limit_at = deadline_after(retried->at, *limit);
        }
    }
    return std::nullopt;  // a retry, or a case that did not get a thread: the caller decides
}

void Scheduler::launch_announced() {
    if (auto index = std::exchange(to_launch_, std::nullopt)) launch_claimed(*index);
}

std::optional<Scheduler::Started> Scheduler::next_start() {
    launch_announced();
    Queued claimed;
    {
        std::lock_guard lock(shared_->mutex);
        // What case threads queued comes first. A case completed at once
        // (ignored) keeps its place until its record is taken, so a
        // sequential run reports each case before the next starts.
        if (shared_->events.empty() && in_flight_.size() < shared_->max_in_flight) shared_->claim_runnable_locked(true);
        if (shared_->events.empty() || !std::holds_alternative<Claimed>(shared_->events.front())) return std::nullopt;
        claimed = std::move(shared_->events.front());
        shared_->events.pop_front();
    }
    return std::get<Started>(*take(claimed));
}

std::optional<Scheduler::Event> Scheduler::next(std::optional<Clock::time_point> give_up) {
    launch_announced();
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        if (shared_->interruption && !shared_->interruption_taken) {
            shared_->interruption_taken = true;
            return Interrupted{*shared_->interruption};
        }
        if (!shared_->events.empty()) {
            Queued event = std::move(shared_->events.front());
            shared_->events.pop_front();
            lock.unlock();
            if (auto taken = take(event)) return taken;
            if (auto* unstarted = std::get_if<Unstarted>(&event)) {
                // A finishing case could not start the next one.
                if (!unstarted->error.at_limit) {
                    strand(unstarted->index);
                    throw RunStop("failed to spawn thread to run test: " + unstarted->error.message);
                }
                run_here(unstarted->index, &unstarted->error);
            }
            lock.lock();
            continue;
        }
        std::optional<Clock::time_point> wake = give_up;
        const auto now = Clock::now();
        // The earliest of the deadlines a member of Running holds.
        auto earliest = [&](std::optional<Clock::time_point> Running::*member) -> Running* {
            Running* first = nullptr;
            for (Running& r : in_flight_)
                if (r.*member && (!first || *(r.*member) < *(first->*member))) first = &r;
            return first;
        };
        if (Running* limit = earliest(&Running::time_limit_at)) {
            if (*limit->time_limit_at <= now) {
                limit->time_limit_at.reset();
                return OverTimeLimit{limit->index, *time_limit_of(limit->index)};
            }
            if (!wake || *limit->time_limit_at < *wake) wake = limit->time_limit_at;
        }
        if (Running* warn = earliest(&Running::long_running_at)) {
            if (*warn->long_running_at <= now) {
                warn->long_running_at.reset();
                return LongRunning{warn->index};
            }
            if (!wake || *warn->long_running_at < *wake) wake = warn->long_running_at;
        }
        if (give_up && *give_up <= Clock::now()) return std::nullopt;
        // Nothing runs and nothing is to start: the round is over.
        if (running_count() == 0) return std::nullopt;
        shared_->run_thread_waiting = true;
        lock.unlock();
        scope_.wait(wake);
        lock.lock();
        shared_->run_thread_waiting = false;
    }
}

std::optional<Scheduler::Event> Scheduler::poll() {
    for (;;) {
        Queued event;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->events.empty()) return std::nullopt;
            event = std::move(shared_->events.front());
            shared_->events.pop_front();
        }
        if (auto taken = take(event)) return taken;
        if (auto* unstarted = std::get_if<Unstarted>(&event)) forget(unstarted->index);
    }
}

void Scheduler::start_round() {
    std::lock_guard lock(shared_->mutex);
    shared_->rule.restart();
    for (auto& tries : shared_->failed_tries) tries.clear();
}

void Scheduler::stop() {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
}

void Scheduler::interrupt(shutdown::Interruption why) {
    bool wake;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->interruption) shared_->interruption = std::move(why);
        wake = shared_->take_waiting_locked();
    }
    if (wake) shutdown::wake_run_thread();
}

std::optional<shutdown::Interruption> Scheduler::take_interruption() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->interruption || shared_->interruption_taken) return std::nullopt;
    shared_->interruption_taken = true;
    return shared_->interruption;
}

std::vector<std::size_t> Scheduler::in_flight() const {
    std::vector<std::size_t> indices;
    for (const Running& r : in_flight_) indices.push_back(r.index);
    return indices;
}

}  // namespace runner
