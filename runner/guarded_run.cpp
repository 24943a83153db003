/*
 * Splits a discovered test's run into a guard and a guarded process, and turns the way the latter
 * ended into an exit status. The guarded process gets nullopt and carries on with the run, while
 * the guard waits and then passes on the status handed over. Without a verdict, the guard selects
 * the cases again, names them on standard error, writes failing reports and returns 101.
 */
#include "runner/guarded_run.h"

#include <iostream>
#include <string>
#include <vector>

#include "platform/process_end.h"
#include "platform/run_guard.h"
#include "runner/errors.h"
#include "runner/process_executor.h"
#include "runner/report/files.h"
#include "runner/report/tallies.h"
#include "runner/select.h"
#include "runner/shutdown.h"

namespace runner {

namespace {

// The report files of a run that ended without its verdict: each selected
// case failed with `message`, as the run could not say.
void report_without_verdict(const RunOptions& options, const std::vector<TestCase>& cases, const std::string& message) {
    if (options.report_files.empty()) return;
    ReporterConfig config;
    config.file_dialect = true;
    config.suite_name = options.suite_name;
    try {
        ReportFiles files(options, config);
        const std::vector<Reporter*> sinks = files.reporters();
        Tallies tallies;
        for (Reporter* sink : sinks) sink->run_start(cases.size(), std::nullopt);
        for (const TestCase& desc : cases) {
            // The result points at `desc` instead of holding it, so `cases` has to outlive the
            // reporting.
            CompletedCase result{&desc, Outcome{Outcome::Kind::fail_with_message, message}, std::nullopt, {}};
            result.failure = FailureDetail{"ended without the runner", message, message + "\n"};
            for (Reporter* sink : sinks) {
                sink->case_start(desc);
                sink->case_result(result);
            }
            tallies.record(result);
        }
        for (Reporter* sink : sinks) sink->run_finish(tallies);
        for (const std::string& line : files.commit()) shutdown::print_error(line);
    } catch (const RunStop& e) {
        // An error here is only printed; the caller returns 101 either way.
        shutdown::print_error(e.what());
    } catch (const std::exception& e) {
        shutdown::print_error(std::string("error: cannot write the report files: ") + e.what());
    }
}

}  // namespace

std::optional<int> guard_discovered_run(const RunOptions& options, std::span<const TestCase> table) {
    if (!options.discovered || options.list || options.discovery_listing || options.isolated_case ||
        isolates_a_case(options, table))
        return std::nullopt;
    // What the streams hold would be written by both processes.
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    const std::optional<platform::GuardedRunEnd> ended = platform::guard_the_run();
    if (!ended) return std::nullopt;
    if (ended->verdict_handed) {
        // The exit code of a signalled end is the signal's number negated, hence the minus: -9
        // stands for signal 9.
        if (ended->end.signalled) shutdown::end_as_guarded_run_died(-ended->end.exit_code);
        return ended->end.exit_code;
    }
    std::vector<TestCase> cases = select_cases(options, table).cases;
    std::string names;
    // Two selected cases a and b read as "test 'a', test 'b'".
    for (const TestCase& desc : cases) names += (names.empty() ? "" : ", ") + ("test '" + std::string(desc.name) + "'");
    if (names.empty()) names = "the run";
    const std::string why = "ended without the runner's verdict (its process " + platform::end_text(ended->end) + ")";
    // Printed before the reports are tried, so the reason is known even if they cannot be written.
    shutdown::print_error("error: " + names + " " + why);
    report_without_verdict(options, cases, why);
    return 101;
}

}  // namespace runner
