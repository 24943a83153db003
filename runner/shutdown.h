// The end of a run, and what ends a run from outside its own code. This is
// the one place that ends the process: every other part of the runner hands
// over to it.
//
// Every ending that the process survives goes one way, driven by the run
// policy (run.cpp): stop starting cases, report the cases in flight, finish
// every report, then RunScope::finish here: the clean-ups that code under
// test registered (cleanup.h), and the end of the process with its status.
//
// What ends a run from outside its code arrives here and becomes an
// interruption of the run: an interrupt request or a crash
// (platform/signals.h), an exit called from inside a case, a case over its
// time limit, a case that ends the run's own thread. When the run's own
// thread is running a case itself (no other thread was to be had), it
// cannot report: the thread that brings the interruption carries out the
// run's ending instead. A process forked by code under test is not the
// runner: none of this applies in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/signals.h"

namespace runner::shutdown {

// Why a run stops before its end.
struct Interruption {
    enum class Kind { signal, exit, crash, time_limit, thread_exit };
    Kind kind = Kind::signal;
    int status = 101;    // the exit status the run ends with: 128 + N for signal N
    std::string reason;  // "interrupted by signal 2 (SIGINT)", "test 'x' called exit during the run"
    // The case that ended the run (by calling exit, crashing, running past
    // its time limit or ending the run's thread): it is reported with
    // `verdict` and the output it had captured, the others in flight as cut
    // short.
    std::optional<std::string> culprit;
    std::string verdict;
    std::string culprit_output;
    // A crash, whose report is on standard error already: once the run has
    // ended, the process dies of it.
    std::optional<platform::Notice> crash;
};

// The case `name` ran past `limit`.
Interruption time_limit_reached(std::string_view name, std::chrono::seconds limit);

// How a run ended, for its last step.
struct Ending {
    int status = 0;                         // 0, 101, or 128 + N after signal N
    std::vector<std::string> errors;        // lines for standard error
    std::chrono::milliseconds grace{0};     // how long cases still running may take to end
    std::optional<platform::Notice> crash;  // the process dies of it once the run has ended
    // `status` is not 0 and still says that nothing failed (a discovered
    // test whose case did not run, as the build system's "skipped"): an
    // interruption kept since `reporting` fails the run as it fails one
    // with status 0.
    bool status_says_nothing_failed = false;
};

// The run in progress, from before its first case starts until it returns
// or its process ends. Create it on the run's thread before any case starts;
// one at a time.
class RunScope {
public:
    // A process that runs one case for the isolation mode is no run: there,
    // an interrupt or a crash runs the registered clean-ups and ends the
    // process as it would have ended, and an exit runs them first too; the
    // run that started the process reports. Its own thread, which only
    // waits while the case runs, carries out those endings in
    // `serve_until_case_ends`: the process needs no thread to watch.
    enum class Role { run, isolated_case };

    explicit RunScope(Role role = Role::run);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    // Role::isolated_case, on the thread that created the scope: carries
    // out the interrupts and crashes that come until `case_ended` is called
    // (from the case's thread).
    void serve_until_case_ended();
    void case_ended() noexcept;

    // Why interrupts and crashes cannot be watched at all (no pipe to be
    // had): they then end the process by their default actions.
    const std::optional<std::string>& watch_error() const;

    // Role::run: the run's own thread serves the watch while it waits
    // (`wait`), and a thread of the watch's own only where the run's thread
    // runs code under test itself (RunThreadLoan): a run of one case starts
    // no thread but its case's. A run that may have to run a case on its
    // own thread while other cases run (at the thread limit), or that
    // watches a time limit, calls this before the cases: the watch gets its
    // thread now, while one is to be had. Where none is, the run says on
    // standard error that interrupts and crashes end it at once (while its
    // own thread runs a case).
    void watch_on_a_thread();

    // On the run's thread: sleeps until wake_run_thread is called or `until`
    // passes, meanwhile serving the watch (an interruption reaches the
    // listener from here). May return early.
    void wait(std::optional<std::chrono::steady_clock::time_point> until);

    // A file that the run's ending removes once the reports are complete
    // (the build systems' premature-exit file); an ending without the
    // runner leaves it.
    void remove_when_ended(std::string path);

    // From now on until `reporting`, the first interruption goes to
    // `listener`, called from another thread, for the run's thread to act
    // on; while the run's thread runs a case itself, it goes to `take_over`
    // instead, on the thread that brings it, which carries out the whole
    // ending there (the reports, then `end_here`) and does not return.
    // Before, while the run is set up, an interruption ends the process at
    // once.
    void listen(std::function<void(Interruption)> listener, std::function<void(Interruption)> take_over);

    // The run takes no more events and writes its reports: an interruption
    // from now on is kept for `finish`.
    void reporting();

    // Ends the run whose reports are complete: names `ending.errors` on
    // standard error, removes the file of `remove_when_ended`, waits up to
    // the grace for case threads still running, runs the registered
    // clean-ups (when the run completed and its case threads ended, only
    // those registered for every ending) and returns the status. An
    // interruption kept since `reporting` is named on standard error, cuts
    // the wait and sets the status. When case threads remain, the process
    // ends here; after a crash (`ending.crash`, or one kept) it dies of it.
    // From now on an interruption ends the process at once.
    int finish(Ending ending);

    // As `finish`, then the process ends whatever is left: for an ending
    // carried out on a thread that cannot return to the run's caller.
    [[noreturn]] void end_here(Ending ending);

private:
    std::unique_ptr<platform::EndingWatch> watch_;
};

// The run's own thread runs a case (no other thread was to be had), or
// other code under test. While the loan lasts, an ending that needs the
// run's thread is carried out by the thread that brings it (RunScope::listen's
// `take_over`), and the watch is served by a thread of its own, started now
// if it had none (where none is to be had, the run says so once, and an
// interrupt or a crash ends the process at once while the loan lasts). When
// the loan ends after an ending was taken over, the run's thread stops there
// for good: the ending ends the process.
class RunThreadLoan {
public:
    RunThreadLoan();
    ~RunThreadLoan();
    RunThreadLoan(const RunThreadLoan&) = delete;
    RunThreadLoan& operator=(const RunThreadLoan&) = delete;

    std::uint64_t id() const { return id_; }

    // Between two pieces of the case's work (its tries): when the ending
    // was taken over meanwhile, the thread stops here for good instead of
    // starting another.
    void stop_if_taken_over() const;

private:
    std::uint64_t id_;
};

// From any thread: the run's thread, in RunScope::wait, returns from it.
// Nothing without a run scope.
void wake_run_thread() noexcept;

// From any thread: the case that the loan `loan` runs ends the run (it ran
// past its time limit). Nothing when that loan is over.
void end_run_for_lent_case(std::uint64_t loan, Interruption why);

// On the run's own thread, whose case ended the thread (pthread_exit,
// cancellation): the run ends from here, as it would through `take_over`.
[[noreturn]] void end_run_as_its_thread_ends(Interruption why);

// In a process that code under test forked, which came back from the case:
// it is not the runner, so it ends here with `status`, its C streams
// flushed.
[[noreturn]] void end_forked_child(int status);

// In an isolated case's process whose case failed where the run cannot
// hear of it (its report pipe is gone): the process ends here with `status`,
// which the run judges, once the clean-ups ran.
[[noreturn]] void end_unheard_case(int status);

// In the guard of a run (platform/run_guard.h) whose process died of
// `signal` after handing its verdict: this process dies of it too.
[[noreturn]] void end_as_guarded_run_died(int signal);

// Writes `text` and a newline on standard error: the one place that says
// how a run ended badly ("error: ...").
void print_error(std::string_view text);

// Writes `text` on standard error without a newline (the deprecation
// warning of --logfile has none); the next line that print_error writes
// then starts on a line of its own.
void print_unterminated(std::string_view text);

// Case threads announce their start and their very last step, so that the
// ending knows whether any still runs.
void case_thread_started() noexcept;
void case_thread_ended() noexcept;

}  // namespace runner::shutdown
