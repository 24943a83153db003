/*
 * Passes each event of a run or a listing to a list of sinks: status line, console report, slowest
 * list, log and report files. The console report, slowest list and log sit behind guards that hold
 * their errors. A listing throws a held error after each event; a run leaves it for the caller to
 * fetch through ending_error. Results are also counted in `tallies_`, which run_start begins to
 * fill and finish hands to the sinks.
 */
#include "runner/report/reports.h"

#include "runner/report/formats.h"
#include "runner/report/log_file.h"
#include "runner/report/slowest.h"

namespace runner {

namespace {

// ending_error puts this wording before an error of a run as well as of a listing.
std::string io_error_line(const std::string& error) { return "error: io error when listing tests: " + error; }

}  // namespace

Reports::Reports(const RunOptions& options, const ReporterConfig& config, Output& console)
    : Reports(options, config, console, options.format, true) {}

// A listing takes the format that the chosen one lists as, with default settings. The log is still
// written if asked for.
Reports Reports::for_listing(const RunOptions& options, Output& console) {
    return Reports(options, ReporterConfig{}, console, format_row(options.format).lists_as, false);
}

Reports::Reports(const RunOptions& options, const ReporterConfig& config, Output& console, Format format,
                 bool with_report_files) {
    if (with_report_files) files_ = std::make_unique<ReportFiles>(options, config);
    const bool run = with_report_files;  // list mode has neither the files nor a run to watch
    // The console report goes in first, so when several sinks have failed, its error is the one
    // reported.
    ending_sinks_.push_back(guarded(flushing_reporter(format_row(format).on_console(console, config), console)));
    // The list goes to the same console, where its text would break up a machine-readable
    // document.
    if (run && options.slowest && !format_row(format).machine_readable)
        ending_sinks_.push_back(guarded(flushing_reporter(make_slowest_list(console, *options.slowest), console)));
    if (options.logfile) ending_sinks_.push_back(guarded(make_log_reporter(*options.logfile)));
    // A sink of another kind is made here. The status line needs no guard:
    // it writes what it draws along with the console report's text, whose
    // failures the console's guard sees.
    if (run && status_line_wanted(options, console)) {
        status_line_ = std::make_unique<StatusLine>(console);
        // First among the sinks, so the status line learns of an event before the console report
        // writes about it.
        sinks_.push_back(status_line_.get());
    }
    // `sinks_` owns nothing: its pointers lead to what `ending_sinks_`, `files_` and
    // `status_line_` hold, so these must live as long as events are sent.
    for (Sink& sink : ending_sinks_) sinks_.push_back(&sink.guard->reporter());
    if (files_)
        for (Reporter* file : files_->reporters()) sinks_.push_back(file);
    tallies_.show_output = options.show_output;
}

Reports::Sink Reports::guarded(std::unique_ptr<Reporter> reporter) {
    Sink sink{std::move(reporter), nullptr};
    // The guard refers to the reporter on the heap, not to the Sink, so it stays valid when the
    // Sink is moved into the vector.
    sink.guard = std::make_unique<GuardedReporter>(*sink.reporter);
    return sink;
}

template <class Event>
void Reports::each(Event&& event) {
    for (Reporter* sink : sinks_) event(*sink);
}

void Reports::throw_if_failed() const {
    for (const Sink& sink : ending_sinks_)
        if (const auto& error = sink.guard->error()) throw OutputError(*error);
}

void Reports::discovery_start() {
    each([](Reporter& r) { r.discovery_start(); });
    throw_if_failed();
}

void Reports::case_discovered(const TestCase& desc, std::string_view kind_word) {
    each([&](Reporter& r) { r.case_discovered(desc, kind_word); });
    throw_if_failed();
}

void Reports::discovery_finish(const DiscoveryCounts& counts) {
    each([&](Reporter& r) { r.discovery_finish(counts); });
    throw_if_failed();
}

void Reports::run_start(std::size_t count, std::size_t filtered_out, std::optional<std::uint64_t> seed) {
    tallies_.total = count;
    // The run_start event does not carry this number; the sinks get it with the tallies at the
    // end.
    tallies_.filtered_out = filtered_out;
    tallies_.shuffle_seed = seed;
    each([&](Reporter& r) { r.run_start(count, seed); });
}

void Reports::repetition_start(std::size_t number, std::size_t of) {
    each([&](Reporter& r) { r.repetition_start(number, of); });
}

void Reports::case_start(const TestCase& desc) {
    each([&](Reporter& r) { r.case_start(desc); });
}

void Reports::case_long_running(const TestCase& desc, std::chrono::seconds running_for) {
    each([&](Reporter& r) { r.case_long_running(desc, running_for); });
}

void Reports::case_result(const CompletedCase& result) {
    each([&](Reporter& r) { r.case_result(result); });
    tallies_.record(result);
}

void Reports::case_not_run(const TestCase& desc, std::string_view reason) {
    each([&](Reporter& r) { r.case_not_run(desc, reason); });
}

// A second call replaces the reason, while failures outside cases add up.
void Reports::note_cut_short(std::string reason) { tallies_.cut_short = std::move(reason); }

void Reports::note_failure_outside_cases(std::string failure) { tallies_.outside_failures.push_back(std::move(failure)); }

std::vector<std::string> Reports::finish(Seconds elapsed) {
    // Set before the event below, because the sinks read the duration from the tallies.
    tallies_.elapsed = elapsed;
    each([&](Reporter& r) { r.run_finish(tallies_); });
    // The files' reporters are among the sinks, so they have had run_finish by the time of the
    // commit. Without report files the list is empty.
    return files_ ? files_->commit() : std::vector<std::string>{};
}

std::optional<std::string> Reports::ending_error() const {
    for (const Sink& sink : ending_sinks_)
        if (const auto& error = sink.guard->error()) return io_error_line(*error);
    return std::nullopt;
}

}  // namespace runner
