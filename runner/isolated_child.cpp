#include "runner/isolated_child.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/spawn.h"
#include "platform/thread.h"
#include "runner/case_record.h"
#include "runner/case_state.h"
#include "runner/cleanup.h"
#include "runner/execute.h"
#include "runner/run_seed.h"
#include "runner/shutdown.h"

namespace runner {

namespace {

using shutdown::print_error;

// Names are compared as bytes: whatever the table holds, the run passed it
// on as it is.
const TestCase* find_case(std::span<const TestCase> table, std::string_view name) {
    for (const TestCase& desc : table)
        if (desc.name == name) return &desc;
    return nullptr;
}

// The report pipe as the process took it. A case may close the descriptor
// and open a file that takes its number: what this process would hand to
// the run must then go nowhere, not into the case's file.
struct TakenReportPipe {
    int fd;
    std::optional<platform::FileIdentity> pipe;

    bool still_the_pipe() const noexcept { return pipe && platform::identity_of(fd) == pipe; }
    // 0, or the error number; EBADF when the descriptor leads elsewhere now.
    int send(std::string_view bytes) const noexcept { return still_the_pipe() ? platform::write_all(fd, bytes) : EBADF; }
};

constexpr const char* pipe_gone = "its report pipe's descriptor was closed, and now leads elsewhere";

// An exit status that the case's expected death does not match, so that
// the run fails a case whose failure it could not hear of.
int status_that_fails(const ExpectedDeath& expected) {
    return expected.kind == ExpectedDeath::Kind::exit_status && expected.code == 101 ? 102 : 101;
}

// The case and what its thread hands back to the process's own thread.
struct OneCase {
    const TestCase& desc;
    ExecuteConfig config;
    shutdown::RunScope& scope;
    std::optional<CompletedCase> record;
};

// The case's thread, as a case thread of a run: named after the case, with a
// stack to report a crash on. A body that ends the thread hands its record
// over as the thread unwinds.
void case_thread(void* raw) {
    auto* one = static_cast<OneCase*>(raw);
    platform::CrashStack crash_stack;
    platform::name_current_thread(one->desc.name);
    auto deliver = [one](CompletedCase record) {
        one->record = std::move(record);
        one->scope.case_ended();  // the last touch of `one`: it is gone after this
    };
    deliver(execute_case(one->desc, one->config, deliver));
}

// Runs the one case on a thread of its own, as a run would, and returns its
// record. The process's own thread meanwhile serves as the watch for
// interrupts and crashes: asked to end (the run was interrupted or ended, or
// the case is over its time limit) or crashed, the process still ends what
// the case launched and removes what it made. No scheduler: one case, no
// retries (the run tries again in a new process), no time limit (the run
// watches it).
CompletedCase run_the_case(const TestCase& desc, const RunOptions& options, const TakenReportPipe& report) {
    std::optional<shutdown::RunScope> scope(std::in_place, shutdown::RunScope::Role::isolated_case);
    OneCase one{desc, ExecuteConfig{false, options.time, options.backtrace, false, options.run_benchmarks}, *scope,
                std::nullopt};
    one.config.restore_ending_handlers = false;  // the watch ends with the case
    // A case that expects its process to end may never write its record:
    // its failures go to the run as they happen, or a check that went on
    // and failed would be lost with the process.
    if (desc.expected_death.expected())
        one.config.on_failure = [report, &desc](const RecordedFailure& failure) {
            if (report.send(encode_early_failure(failure)) != EBADF) return;
            print_error(std::string("error: the case's process cannot hand its failure to the run: ") + pipe_gone);
            shutdown::end_unheard_case(status_that_fails(desc.expected_death));
        };
    auto refused = platform::start_detached_thread(case_thread, &one, options.stack_bytes);
    if (!refused) {
        scope->serve_until_case_ended();
        return std::move(*one.record);
    }
    if (!refused->at_limit) {
        CompletedCase record{&desc, {Outcome::Kind::fail_with_message, "failed to spawn thread to run test: " + refused->message},
                             std::nullopt, {}};
        record.failure = FailureDetail{"no thread", record.outcome.message, record.outcome.message, false};
        return record;
    }
    // No thread to spare: the case runs on this thread, as a run runs it on
    // its own, and nothing is left to serve the watch. Signals keep their
    // default actions then, so that the run's request to end ends the
    // process at once; an exit still runs the clean-ups.
    scope.reset();
    platform::ThreadNameScope named(desc.name);
    platform::CrashStack crash_stack;
    return execute_case(desc, one.config);
}

}  // namespace

int run_isolated_child(const IsolatedCaseRequest& request, const RunOptions& options, std::span<const TestCase> table) {
    int error = 0;
    const int taken = platform::take_report_pipe(request.report, error);
    if (taken < 0) {
        print_error("error: cannot take the report pipe `" + request.report + "` of the isolated test: " +
                    platform::os_error_text(error));
        return 101;
    }
    const TakenReportPipe report{taken, platform::identity_of(taken)};
    // A descriptor that leads elsewhere now is the case's own to close.
    struct Closer {
        const TakenReportPipe& report;
        ~Closer() {
            if (report.still_the_pipe()) platform::close_fd(report.fd);
        }
    } close_report{report};
    if (int gone = platform::end_with_parent(request.parent)) {
        print_error(gone == ESRCH ? std::string("error: the run that started this isolated test has ended")
                                  : "error: cannot tie the isolated test to its run: " + platform::os_error_text(gone));
        return 101;
    }
    const TestCase* desc = find_case(table, request.name);
    if (!desc) {
        print_error("error: this program has no test named '" + request.name + "' to run in isolation");
        return 101;
    }
    // As on a case thread of a run, a reader that went away, or a file-size
    // limit, gives a write error, not the end of the process; but a case
    // that expects its process to die of that signal gets its default.
    const ExpectedDeath& death = desc->expected_death;
    platform::catch_write_signals(death.kind == ExpectedDeath::Kind::signal ? static_cast<int>(death.code) : 0);
    // All it writes goes straight to the stream that the run reads, written
    // through at once so that a crash loses nothing. Nothing is captured
    // here, and the streams are as the program left them for its one case:
    // they need no routing.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    set_run_seed(request.seed);
    // The run starts a process only for a case it runs: an ignored one that
    // --include-ignored or --ignored selected runs here too.
    TestCase selected = *desc;
    selected.ignore = false;
    const CompletedCase record = run_the_case(selected, options, report);
    const int failed = report.send(encode_record(record));
    // What the case shared with others in a run (a shared resource) was made
    // for this process alone.
    {
        const InTearDown tearing_down;
        run_every_ending_cleanups();
    }
    if (failed) {
        print_error(failed == EBADF && !report.still_the_pipe()
                        ? std::string("error: the case's process cannot hand its record to the run: ") + pipe_gone
                        : "error: cannot hand the record of the isolated test to its run: " + platform::os_error_text(failed));
        return 101;
    }
    // A check that failed once the case had ended (in that tear-down, on a
    // thread the case left behind) fails the run on threads; here the
    // process ends badly, which fails the case that passed.
    const std::vector<std::string> late_failures = take_failures_outside_cases();
    for (const std::string& failure : late_failures) print_error("error: " + failure);
    return late_failures.empty() ? 0 : 101;
}

}  // namespace runner
