// Reports written to files beside the console report, as the options ask
// (RunOptions::report_files): the JUnit document in the layout CI
// dashboards read, the JSON event lines with every case timed, and the
// views of the whole run (report/views.h).
//
// Paths are made absolute when the run starts, so a case that changes the
// working directory changes nothing. A report is written under a short,
// unpredictable temporary name beside its target, created exclusively, and
// renamed over the target once complete, so a reader never sees half a
// document; a target that is a symbolic link keeps the link and its target
// receives the report, and a target that is not a regular file (a pipe, a
// terminal, a device) is written in place.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/report/reporter.h"
#include "runner/options.h"
#include "runner/report/timeline.h"

namespace runner {

class ReportFiles {
public:
    // Checks and opens every file that `options` asks for; the JUnit file
    // names its suite options.suite_name. Throws RunStop, naming the path and
    // the setting, when a path is a directory, cannot be written or has a
    // name the system refuses (too long), or when two of the reports, the
    // log file and the premature-exit file name the same file.
    ReportFiles(const RunOptions& options, const ReporterConfig& config);
    // Removes the temporary files of reports that were not committed.
    ~ReportFiles();
    ReportFiles(const ReportFiles&) = delete;
    ReportFiles& operator=(const ReportFiles&) = delete;

    // One reporter per file, to receive every event of the run. A file
    // whose writing fails gets no further event and is not committed.
    std::vector<Reporter*> reporters();

    // Puts each completed file in place. Returns a line for standard error
    // per file that failed (an earlier write error or the rename):
    // "error: cannot write the report file PATH: reason".
    std::vector<std::string> commit();

private:
    struct File;

    // The timeline that the views draw, when one is asked for; it gets
    // each event before the files.
    std::unique_ptr<TimelineRecorder> timeline_;
    std::vector<std::unique_ptr<File>> files_;
};

}  // namespace runner
