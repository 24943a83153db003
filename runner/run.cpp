#include "runner/run.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/backtrace.h"
#include "runner/capture.h"
#include "runner/discovery_listing.h"
#include "runner/thread_lineage.h"
#include "runner/executor.h"
#include "runner/process_executor.h"
#include "runner/case_context.h"
#include "runner/case_state.h"
#include "runner/cleanup.h"
#include "runner/deadline.h"
#include "runner/premature_exit.h"
#include "runner/report/formats.h"
#include "runner/report/reports.h"
#include "runner/run_policy.h"
#include "runner/run_seed.h"
#include "runner/scheduler.h"
#include "runner/select.h"
#include "runner/settings.h"
#include "runner/shuffle.h"
#include "runner/text.h"
#include "runner/time_limit_watchdog.h"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

// How long what the cases shared may take to be torn down in a run without
// a time limit: as long as one clean-up may hold back the next.
constexpr std::chrono::seconds shared_tear_down_limit{5};

// A given seed shuffles even when options.shuffle is off; without one, the clock in nanoseconds
// serves as the seed. An empty result means the cases keep their order.
std::optional<std::uint64_t> shuffle_seed(const RunOptions& options) {
    if (options.shuffle_seed) return options.shuffle_seed;
    if (!options.shuffle) return std::nullopt;
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) throw RunStop("Failed to get system time");
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

// A person may ask for no case and gets a run of none; a test that case
// discovery registered, or a build system, asks for some, so none is an
// error rather than a pass that tested nothing.
void refuse_empty_selection(const RunOptions& options) {
    if (options.discovered) {
        std::string names;
        for (const std::string& filter : options.filters)
            names += (names.empty() ? "" : ", ") + runner::quoted(decode_utf8_lossy(filter));
        throw RunStop("error: no case matches " + (names.empty() ? std::string("the filters") : names) +
                      ": a test that case discovery registered must run its case (build again to discover the "
                      "cases anew)");
    }
    if (options.build_filter)
        throw RunStop("error: " + std::string(setting::convention::test_only) + " selects no case: " +
                      runner::quoted(options.build_filter->text) + " (a build system's filter asks for at least one)");
}

// What failed, in the report files, for the case that ended the run.
std::string failure_type(shutdown::Interruption::Kind kind) {
    switch (kind) {
    case shutdown::Interruption::Kind::crash: return "crash";
    case shutdown::Interruption::Kind::time_limit: return "timeout";
    case shutdown::Interruption::Kind::thread_exit: return "thread exit";
    case shutdown::Interruption::Kind::exit:
    case shutdown::Interruption::Kind::signal: break;
    }
    return "exit";
}

// Why the run stopped taking cases.
struct Stop {
    enum class Kind { completed, fail_fast, interrupted, report_failed, thread_refused };
    Kind kind = Kind::completed;
    std::optional<shutdown::Interruption> why;  // interrupted
    std::vector<std::string> errors;            // lines for standard error
    std::string failed_case;                    // fail_fast: the case whose failure stopped the run

    static Stop because(Kind kind, std::string error = {}) {
        Stop stop;
        stop.kind = kind;
        if (!error.empty()) stop.errors.push_back(std::move(error));
        return stop;
    }
};

Stop interrupted(shutdown::Interruption why) {
    Stop stop = Stop::because(Stop::Kind::interrupted);
    stop.why = std::move(why);
    return stop;
}

class Run {
public:
    Run(std::span<const std::string> args, const RunOptions& options, const RunLimits& limits,
        std::span<const TestCase> table, Output& out, shutdown::RunScope& scope,
        std::shared_ptr<platform::ForkServer> fork_server)
        : args_(args),
          fork_server_(std::move(fork_server)),
          options_(options),
          limits_(limits),
          scope_(scope),
          started_(Clock::now()),
          threads_(thread_count(options)),
          policy_{options.retries, options.fail_fast},
          selection_(select_cases(options, table)),
          config_(reporter_config(out.color())),
          reports_(options, config_, out),
          marker_(options.premature_exit_file, scope),
          scheduler_(schedule()),
          reported_(cases().size(), false),
          started_at_(cases().size()) {
        acknowledge_sharding(options.shard_status_file);

        // A crash report walks the stack only when backtraces are asked
        // for; the walk's first load is done here, outside any handler.
        if (options.backtrace) platform::prepare_crash_backtrace();
        capture::install();
        watch_thread_lineage();
        capture::set_stray_output_to_stderr(format_row(options.format).machine_readable);
        show_captured_output_on_terminate();
    }

    RunEnd execute() {
        scope_.listen([this](shutdown::Interruption why) { scheduler_.interrupt(std::move(why)); },
                      [this](shutdown::Interruption why) { scope_.end_here(end(interrupted(std::move(why)))); });
        reports_.run_start(cases().size(), filtered_out_, seed_);
        return end(repeat());
    }

private:
    // What every report of the run is told; benchmarks that the run
    // measures have their names padded to the longest.
    ReporterConfig reporter_config(bool color) const {
        ReporterConfig config{color, threads_ > 1, options_.show_output, options_.time};
        config.measure_benchmarks = options_.run_benchmarks;
        for (const TestCase& desc : selection_.cases)
            if (is_benchmark(desc)) config.bench_name_width = std::max(config.bench_name_width, desc.name.size());
        return config;
    }

    // Orders the selected cases and chooses how each runs; the seed and
    // counts are noted on the way.
    Scheduler schedule() {
        Selection& selection = selection_;
        if (selection.named == 0) refuse_empty_selection(options_);
        filtered_out_ = selection.filtered_out;
        seed_ = shuffle_seed(options_);
        if (seed_) shuffle_cases(selection.cases, *seed_);
        if (options_.run_benchmarks) measure_after_the_tests(selection.cases);
        set_run_seed(seed_.value_or(default_run_seed));
        SchedulerConfig machinery;
        machinery.max_in_flight = threads_;
        machinery.stack_bytes = options_.stack_bytes;
        machinery.run_tests = options_.run_tests;
        machinery.policy = policy_;
        if (threads_ > 1) machinery.long_running_limit = limits_.long_running;
        machinery.time_limit = options_.time_limit;
        machinery.executor = executor(selection.cases);
        // At the thread limit, the run's thread runs a case itself, and an
        // ending meanwhile needs a thread that serves the ending watch: one
        // started before the cases, while one is to be had, in a run that
        // starts more than one case thread (the scheduler does the same
        // before the watchdog of a time limit). A run of one case, once and
        // without retries, whose case was refused a thread has none to spare
        // for the watch either: it starts the watch's thread only if its own
        // thread has to run the case.
        if (selection.cases.size() > 1 || options_.repeat || policy_.retries > 0) scope_.watch_on_a_thread();
        return Scheduler(std::move(selection.cases), machinery, scope_);
    }

    // Benchmarks are measured one at a time, after the tests: each is
    // moved behind them, in the order the run has, and runs alone (serial,
    // in the run's own copy of its descriptor).
    static void measure_after_the_tests(std::vector<TestCase>& cases) {
        auto benchmarks = std::stable_partition(cases.begin(), cases.end(), [](const TestCase& c) { return !is_benchmark(c); });
        for (auto it = benchmarks; it != cases.end(); ++it) it->serial = true;
    }

    // Every case in a process of its own in the isolation mode; otherwise on
    // threads, but for the cases that expect the end of their process.
    std::shared_ptr<CaseExecutor> executor(const std::vector<TestCase>& cases) const {
        auto in_processes = [&] {
            return make_process_executor(IsolationConfig{{args_.begin() + 1, args_.end()},
                                                         !options_.no_capture,
                                                         options_.show_output,
                                                         options_.time_limit,
                                                         limits_.stop_grace,
                                                         seed_.value_or(default_run_seed),
                                                         fork_server_});
        };
        if (options_.isolate) return in_processes();
        auto on_threads = make_thread_executor(ExecuteConfig{!options_.no_capture, options_.time, options_.backtrace,
                                                             options_.show_output, options_.run_benchmarks});
        const bool deaths = std::any_of(cases.begin(), cases.end(), [](const TestCase& c) { return c.expected_death.expected(); });
        if (!deaths) return on_threads;
        return make_split_executor(std::move(on_threads), in_processes());
    }

    const std::vector<TestCase>& cases() const { return scheduler_.cases(); }


    void report(const CompletedCase& record) {
        reports_.case_result(record);
        reported_[static_cast<std::size_t>(record.desc - cases().data())] = true;
    }

    // A failure of the console report or the log file ends the run.
    std::optional<std::string> report_error() const { return reports_.ending_error(); }

    // The selected cases, once or as often as the options ask: each
    // repetition runs them all, in the same order, after the one before has
    // ended; until-failure stops after the first repetition with a failure,
    // or with a case that passed only on a retry: the flaky case it hunts,
    // which would otherwise repeat for ever under retries. A repetition
    // that ran no case (none selected, all ignored) is the last: the next
    // would run none either.
    Stop repeat() {
        if (!options_.repeat) return drive();
        const Repeat& repeat = *options_.repeat;
        auto ran = [](const Tallies& t) { return t.passed + t.failed + t.measured; };
        for (std::size_t number = 1;; ++number) {
            reports_.repetition_start(number, repeat.until_failure ? 0 : repeat.count);
            const std::size_t ran_before = ran(reports_.tallies());
            Stop stop = drive();
            if (stop.kind != Stop::Kind::completed) return stop;
            const Tallies& tallies = reports_.tallies();
            const bool last = ran(tallies) == ran_before ||
                              (repeat.until_failure ? tallies.failed != 0 || tallies.flaky != 0 : number == repeat.count);
            if (last) return stop;
            // An interruption that came as the last case ended refuses every
            // claim: the next repetition would run nothing, for ever.
            if (auto why = scheduler_.take_interruption()) {
                stop = Stop::because(Stop::Kind::interrupted);
                stop.why = std::move(why);
                return stop;
            }
            scheduler_.start_round();
            std::fill(reported_.begin(), reported_.end(), false);
        }
    }

    // The free places are filled, then what the cases in flight do is
    // taken, until the round is over or the run stops.
    Stop drive() {
        for (;;) {
            std::optional<Scheduler::Event> event;
            try {
                while (auto started = scheduler_.next_start()) {
                    Scheduler::Event start = *started;
                    take(start, false);
                }
                if (auto error = report_error()) return Stop::because(Stop::Kind::report_failed, *error);
                event = scheduler_.next();
            } catch (const RunStop& e) {
                return Stop::because(Stop::Kind::thread_refused, e.what());
            }
            if (!event) return Stop{};
            if (auto stop = take(*event, false)) return *stop;
        }
    }

    // Reports an event; says when it stops the run.
    std::optional<Stop> take(Scheduler::Event& event, bool stopping) {
        if (auto* started = std::get_if<Scheduler::Started>(&event)) {
            started_at_[started->index] = Clock::now();
            reports_.case_start(cases()[started->index]);
        } else if (auto* long_running = std::get_if<Scheduler::LongRunning>(&event)) {
            reports_.case_long_running(cases()[long_running->index], limits_.long_running);
        } else if (auto* over = std::get_if<Scheduler::OverTimeLimit>(&event)) {
            // A thread cannot be stopped: the run ends here, honestly.
            return interrupted(shutdown::time_limit_reached(cases()[over->index].name, over->limit));
        } else if (auto* done = std::get_if<Scheduler::Completed>(&event)) {
            report(done->record);
            if (!stopping && policy_.stops_starts(done->record)) {
                Stop stop = Stop::because(Stop::Kind::fail_fast);
                stop.failed_case = std::string(done->record.desc->name);
                return stop;
            }
        } else {
            return interrupted(std::get<Scheduler::Interrupted>(event).why);
        }
        return std::nullopt;
    }

    // A report failed or a thread was refused: the cases in flight get the
    // grace period to end, and what they report still reaches the reports
    // that work. An interruption on the way takes over.
    Stop drain(Stop stop) {
        // One deadline covers all the cases together; it does not start again with each event.
        const Clock::time_point give_up = Clock::now() + limits_.abandon_grace;
        // running_count() leaves out cases that never got a thread. No result will come from them,
        // so waiting for them would use up the whole grace period.
        while (scheduler_.running_count() > 0) {
            std::optional<Scheduler::Event> event;
            try {
                event = scheduler_.next(give_up);
            } catch (const RunStop& e) {
                stop.errors.push_back(e.what());
                // The refused case is marked as stranded before the throw, so the running count
                // falls and the loop still comes to an end.
                continue;
            }
            if (!event) break;
            if (auto interrupted = take(*event, true)) {
                // Earlier errors go in front, which keeps the lines in the order in which things
                // went wrong.
                interrupted->errors.insert(interrupted->errors.begin(), stop.errors.begin(), stop.errors.end());
                return *interrupted;
            }
        }
        return stop;
    }

    // What arrived before an interruption is reported as what it was.
    void report_queued() {
        while (auto earlier = scheduler_.poll()) take(*earlier, true);
    }

    // Every case still in flight fails, named by `reason`; the case that
    // ended the run gets its own verdict and output. Returns the names of
    // the others.
    std::string report_cut_short(const std::string& reason, const std::optional<shutdown::Interruption>& why) {
        std::string names;
        for (std::size_t index : scheduler_.in_flight()) {
            const TestCase& desc = cases()[index];
            CompletedCase record{&desc, {Outcome::Kind::fail_with_message, "the run ended before this test finished: " + reason},
                                 std::nullopt, {}};
            // It ran until now, though it never ended: every report gives it
            // that long. (No span: the views draw it as cut short.)
            if (const auto& began = started_at_[index]) {
                record.duration = Clock::now() - *began;
                if (options_.time) record.elapsed = record.duration;
            }
            std::string what_failed = "run ended early";
            if (why && why->culprit == desc.name) {
                record.outcome.message = why->verdict;
                record.output = CapturedOutput(why->culprit_output);
                what_failed = failure_type(why->kind);
            } else {
                names += (names.empty() ? "" : ", ") + std::string(desc.name);
            }
            record.failure = FailureDetail{what_failed, record.outcome.message, record.outcome.message};
            report(record);
        }
        return names;
    }

    // The run's last word on why it stopped: nothing starts any more, the
    // cases that a failed report or a refused thread left in flight had
    // their grace, and what arrived before an interruption is reported.
    Stop settle(Stop stop) {
        scheduler_.stop();
        if (stop.kind == Stop::Kind::report_failed || stop.kind == Stop::Kind::thread_refused) stop = drain(std::move(stop));
        if (stop.kind == Stop::Kind::completed) tear_down_what_the_cases_shared();
        scope_.reporting();
        // One that came after the last event taken still ends the run as one.
        if (stop.kind != Stop::Kind::interrupted) {
            if (auto why = scheduler_.take_interruption()) {
                stop.kind = Stop::Kind::interrupted;
                stop.why = std::move(why);
            }
        }
        if (stop.kind == Stop::Kind::interrupted) report_queued();
        return stop;
    }

    // A run that completed is done with what its cases shared: torn down
    // before the verdict, a check that fails in a tear-down still fails the
    // run and is in its reports. The tear-down is code under test on the
    // run's own thread, as a case is when no thread can be had: an
    // interrupt or an exit meanwhile is carried out by the thread that
    // brings it. (After an early ending a case cut short may hold a
    // resource still: the run's clean-ups tear it down after the reports.)
    // A tear-down that never ends would hold the run for ever: past the
    // run's time limit, else past the wait that the clean-ups give one
    // another, it ends the run from the watchdog's thread, and fails it.
    void tear_down_what_the_cases_shared() {
        if (!every_ending_cleanups_registered()) return;  // no code to run: no thread for the watch
        const shutdown::RunThreadLoan loan;
        const InTearDown tearing_down;
        const std::chrono::seconds limit = options_.time_limit.value_or(shared_tear_down_limit);
        auto started = TimeLimitWatchdog::start();
        auto* watchdog = std::get_if<std::unique_ptr<TimeLimitWatchdog>>(&started);
        if (watchdog) {
            shutdown::Interruption why;
            why.kind = shutdown::Interruption::Kind::time_limit;
            why.reason = "the tear-down of what the tests shared did not end within " + std::to_string(limit.count()) + " s";
            (*watchdog)->arm(loan.id(), std::move(why), deadline_after(Clock::now(), limit));
        }
        run_every_ending_cleanups();
        if (watchdog) (*watchdog)->disarm();
    }

    // A run cut short reports the cases still in flight as failed; the
    // status and the lines for standard error say why.
    RunEnd cut_short(const Stop& stop) {
        RunEnd end;
        end.errors = stop.errors;
        if (stop.kind == Stop::Kind::interrupted) {
            const shutdown::Interruption& why = *stop.why;
            reports_.note_cut_short(why.reason);
            // Past a time limit with no case to blame: the tear-down of what
            // the cases shared hung, a failure of the run itself.
            if (why.kind == shutdown::Interruption::Kind::time_limit && !why.culprit)
                reports_.note_failure_outside_cases(why.reason);
            std::string names = report_cut_short(why.reason, stop.why);
            if (!why.crash) end.errors.push_back("error: " + why.reason + (names.empty() ? "" : "; tests in flight: " + names));
            else if (!names.empty()) end.errors.push_back("error: tests in flight when it crashed: " + names);
            end.status = why.status;
            end.crash = why.crash;
        } else if (!stop.errors.empty()) {
            std::string_view reason = stop.errors.front();
            if (reason.starts_with("error: ")) reason.remove_prefix(7);
            reports_.note_cut_short(std::string(reason));
            report_cut_short(std::string(reason), std::nullopt);
            end.status = 101;
        }
        return end;
    }

    // What ended the run, for the cases it never ran: "the run ended after
    // ...".
    static std::string ended_after(const Stop& stop, const std::optional<std::string>& cut_short) {
        switch (stop.kind) {
        case Stop::Kind::completed: break;
        case Stop::Kind::fail_fast: return "test '" + stop.failed_case + "' failed (fail fast)";
        case Stop::Kind::interrupted:
            return stop.why->kind == shutdown::Interruption::Kind::signal ? "it was " + stop.why->reason : stop.why->reason;
        case Stop::Kind::report_failed: return "a report could not be written (" + cut_short.value_or("") + ")";
        case Stop::Kind::thread_refused: return "no thread could be started for a test (" + cut_short.value_or("") + ")";
        }
        return "its last test";
    }

    // The report files list every selected case: the ones the run never
    // got to, and the ones fail fast abandoned, say why. Returns how many
    // the run never got to.
    std::size_t report_not_run(const Stop& stop) {
        const std::string after = ended_after(stop, reports_.tallies().cut_short);
        std::vector<bool> abandoned(cases().size(), false);
        for (std::size_t index : scheduler_.in_flight()) abandoned[index] = true;
        std::size_t never_ran = 0;
        for (std::size_t index = 0; index < cases().size(); ++index) {
            if (reported_[index]) continue;
            if (!abandoned[index]) ++never_ran;
            const std::string reason =
                (abandoned[index] ? "not finished: the run ended after " : "not run: the run ended after ") + after;
            reports_.case_not_run(cases()[index], reason);
        }
        return never_ran;
    }

    // Every report gets its summary and every report file its place; what
    // could not be written makes the run fail.
    void finish_reports(const Stop& stop, RunEnd& end) {
        // A check that failed on a thread carrying no case, while no case or
        // several were in flight, fails the run itself.
        for (std::string& failure : take_failures_outside_cases()) {
            end.errors.push_back("error: " + failure);
            reports_.note_failure_outside_cases(std::move(failure));
        }
        // A run that a crash, an interrupt, an exit or a time limit ended says
        // how many cases it never got to, which its summary does not count.
        // (Fail fast and a report that cannot be written keep their own
        // words.)
        if (const std::size_t never_ran = report_not_run(stop); never_ran > 0 && stop.kind == Stop::Kind::interrupted)
            end.errors.push_back("error: " + std::to_string(never_ran) + " of the " + std::to_string(cases().size()) +
                                 " selected tests never ran");
        std::vector<std::string> file_errors = reports_.finish(Clock::now() - started_);
        if (stop.errors.empty())
            if (auto error = report_error()) end.errors.push_back(*error);
        for (std::string& error : file_errors) end.errors.push_back(std::move(error));
        const Tallies& tallies = reports_.tallies();
        if (end.status == 0 && (tallies.failed != 0 || !end.errors.empty() || !tallies.outside_failures.empty()))
            end.status = 101;
        // CTest counts a discovered test whose case did not run as skipped.
        if (end.status == 0 && options_.discovered && tallies.passed == 0 && tallies.measured == 0) {
            end.status = discovered_skip_status;
            end.status_says_nothing_failed = true;
        }
    }

    RunEnd end(Stop stop) {
        // The drain inside settle() may turn the Stop into an interruption, so the steps below
        // must use the settled one and not the argument as it came.
        stop = settle(std::move(stop));
        RunEnd end = cut_short(stop);
        finish_reports(stop, end);
        // Case threads that are only finishing their last steps, or that fail
        // fast abandoned, get the grace period; after an interruption none.
        if (stop.kind != Stop::Kind::interrupted) end.grace = limits_.abandon_grace;
        return end;
    }

    const std::span<const std::string> args_;
    const std::shared_ptr<platform::ForkServer> fork_server_;
    const RunOptions& options_;
    const RunLimits& limits_;
    shutdown::RunScope& scope_;
    const Clock::time_point started_;
    const std::size_t threads_;
    const ResultPolicy policy_;
    // The selected cases, until the scheduler takes them over.
    Selection selection_;
    const ReporterConfig config_;
    std::size_t filtered_out_ = 0;
    std::optional<std::uint64_t> seed_;
    Reports reports_;
    // Made once the report files are accepted, which may not share its path.
    PrematureExitMarker marker_;
    Scheduler scheduler_;
    std::vector<bool> reported_;  // per case, in the scheduler's order
    // Per case, when its latest try was announced as started.
    std::vector<std::optional<Clock::time_point>> started_at_;
};

}  // namespace

std::vector<std::string> list_cases(const RunOptions& options, std::span<const TestCase> table, Output& out) {
    if (options.discovery_listing)
        return write_discovery_listing(*options.discovery_listing, select_cases(options, table).cases, out);
    Reports reports = Reports::for_listing(options, out);
    Selection selection = select_cases(options, table);
    DiscoveryCounts counts;
    reports.discovery_start();
    for (const TestCase& desc : selection.cases) {
        ++(is_benchmark(desc) ? counts.benchmarks : counts.tests);
        if (desc.ignore) ++counts.ignored;
        reports.case_discovered(desc, is_benchmark(desc) ? "benchmark" : "test");
    }
    reports.discovery_finish(counts);
    return {};
}

RunEnd run_cases(std::span<const std::string> args, const RunOptions& options, const RunLimits& limits,
                 std::span<const TestCase> table, Output& out, shutdown::RunScope& scope,
                 std::shared_ptr<platform::ForkServer> fork_server) {
    Run run(args, options, limits, table, out, scope, std::move(fork_server));
    return run.execute();
}

}  // namespace runner
