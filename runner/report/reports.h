// Every sink of a run's reports, and the tallies they are written from. The
// run hands each event here once; every sink is a reporter behind a guard
// of its own, so that one that fails gets no further event and the others
// are still finished. The sinks, in the order they get each event:
//
// - the live status line, on a terminal (status_line.h), first, so that it
//   is gone before the summary;
// - the console report on standard output, in the format the options name;
// - the slowest cases after its summary (TESTRUN_SLOWEST), on the console
//   too;
// - the log file (--logfile);
// - the report files and the views of the run (files.h, views.h).
//
// A sink of another kind is a reporter made in the constructor and added to
// that list; a report of another format is a row of format_table
// (formats.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/case_result.h"
#include "runner/options.h"
#include "runner/report/decorators.h"
#include "runner/report/files.h"
#include "runner/report/output.h"
#include "runner/report/reporter.h"
#include "runner/report/status_line.h"
#include "runner/report/tallies.h"

namespace runner {

class Reports {
public:
    // A run's reports: the console report writes to `console`, which must
    // outlive them. Opens the report files and then the log file that
    // `options` ask for. Throws RunStop when a report file is refused
    // (ReportFiles) and OutputError when the log file cannot be created.
    Reports(const RunOptions& options, const ReporterConfig& config, Output& console);

    // The reports of list mode: the list of the format's list form
    // (FormatRow::lists_as) on `console`, and the log file. Each event there
    // throws OutputError as soon as a sink fails, which ends the listing.
    static Reports for_listing(const RunOptions& options, Output& console);

    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;
    Reports(Reports&&) = default;

    // List mode.
    void discovery_start();
    void case_discovered(const TestCase& desc, std::string_view kind_word);
    void discovery_finish(const DiscoveryCounts& counts);

    // Run mode, in the order of Reporter's events. `filtered_out` is the
    // number of cases the selection left out; `seed` the shuffle seed.
    void run_start(std::size_t count, std::size_t filtered_out, std::optional<std::uint64_t> seed);
    void repetition_start(std::size_t number, std::size_t of);
    void case_start(const TestCase& desc);
    void case_long_running(const TestCase& desc, std::chrono::seconds running_for);
    // Reported to every sink, then counted in the tallies.
    void case_result(const CompletedCase& result);
    void case_not_run(const TestCase& desc, std::string_view reason);

    // What the run says of itself before it finishes, for the summaries:
    // why it was cut short, and a failure that belongs to no case.
    void note_cut_short(std::string reason);
    void note_failure_outside_cases(std::string failure);

    // Every sink's summary, with the run's elapsed time; then each report
    // file is put in place. Returns a line for standard error per report
    // file that could not be written ("error: cannot write the report file
    // PATH: ...").
    std::vector<std::string> finish(Seconds elapsed);

    const Tallies& tallies() const { return tallies_; }

    // The first failure of a sink whose failure ends the run (the console
    // report, the log file), as a line for standard error ("error: io error
    // when listing tests: ..."); none while both write. A report file that
    // fails is only left out, and named by `finish`.
    std::optional<std::string> ending_error() const;

private:
    Reports(const RunOptions& options, const ReporterConfig& config, Output& console, Format format,
            bool with_report_files);

    // A sink of the console's or the log's kind, whose failure ends the run.
    struct Sink {
        std::unique_ptr<Reporter> reporter;
        std::unique_ptr<GuardedReporter> guard;
    };
    static Sink guarded(std::unique_ptr<Reporter> reporter);

    template <class Event>
    void each(Event&& event);
    // List mode: the first failure of a sink ends the listing.
    void throw_if_failed() const;

    Tallies tallies_;
    std::unique_ptr<ReportFiles> files_;
    std::unique_ptr<StatusLine> status_line_;  // none off a terminal, and in list mode
    std::vector<Sink> ending_sinks_;  // the console report, the slowest cases, then the log file
    std::vector<Reporter*> sinks_;    // every sink (a guard but for the status line), in the order they get each event
};

}  // namespace runner
