// The end of a run, and what ends a run from outside its own code.
//
// Every ending that the process survives goes one way, driven by the run
// policy (run.cpp): stop starting cases, report the cases in flight, finish
// every report, then RunScope::finish here: the clean-ups that code under
// test registered (cleanup.h), and the end of the process with its status.
//
// What ends a run from outside its code arrives here and becomes an
// interruption of the run: an interrupt request or a crash on a thread other
// than the run's (platform/signals.h), an exit called from inside a case.
// A process forked by code under test is not the runner: none of this
// applies in it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/signals.h"

namespace runner::shutdown {

// Why a run stops before its end.
struct Interruption {
    enum class Kind { signal, exit, crash, timeout };
    Kind kind = Kind::signal;
    int status = 101;    // the exit status the run ends with: 128 + N for signal N
    std::string reason;  // "interrupted by signal 2 (SIGINT)", "test 'x' called exit during the run"
    // The case that ended the run by calling exit or crashing: it is reported
    // with `verdict` and the output it had captured, the others in flight as
    // cut short.
    std::optional<std::string> culprit;
    std::string verdict;
    std::string culprit_output;
    // A crash, whose report is on standard error already: once the run has
    // ended, the process dies of it.
    std::optional<platform::Notice> crash;
};

// The run in progress, from before its first case starts until it returns
// or its process ends. Create it on the run's thread before any case starts;
// one at a time.
class RunScope {
public:
    // A process that runs one case for the isolation mode is no run: there,
    // an interrupt or a crash runs the registered clean-ups and ends the
    // process as it would have ended, and an exit runs them first too; the
    // run that started the process reports.
    enum class Role { run, isolated_case };

    explicit RunScope(Role role = Role::run);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    // Why interrupts and crashes cannot be watched (no thread to be had):
    // they then end the process by their default actions.
    const std::optional<std::string>& watch_error() const;

    // From now on until `reporting`, the first interruption goes to
    // `listener`, called from another thread. Before, while the run is set
    // up, an interruption ends the process at once.
    void listen(std::function<void(Interruption)> listener);

    // The run takes no more events and writes its reports: an interruption
    // from now on is kept for `finish`.
    void reporting();

    // Ends the run whose reports are complete: waits up to `grace` for case
    // threads still running, runs the registered clean-ups (when the run
    // completed and its case threads ended, only those registered for every
    // ending) and returns the status. An interruption kept since `reporting` is named on standard
    // error, cuts the wait and sets the status. When case threads remain,
    // the process ends here; after a crash (`crash`, or one kept) it dies of
    // it. From now on an interruption ends the process at once.
    int finish(int status, std::chrono::milliseconds grace, std::optional<platform::Notice> crash = std::nullopt);

private:
    std::unique_ptr<platform::EndingWatch> watch_;
};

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
