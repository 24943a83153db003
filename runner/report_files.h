// Reports written to files beside the console report, as the settings ask:
// the JUnit document in the layout CI dashboards read (TESTRUN_JUNIT_PATH,
// else XML_OUTPUT_FILE) and the JSON event lines with every case timed
// (TESTRUN_JSON_PATH).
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

#include "runner/events.h"
#include "runner/settings.h"

namespace runner {

class ReportFiles {
public:
    // Checks and opens every requested file; the JUnit file names its suite
    // `suite_name`. Throws RunStop, naming the path and the setting, when a
    // path is a directory, cannot be written, or names the same file as
    // another report or as `logfile`.
    ReportFiles(const SettingGetter& settings, const ReporterConfig& config, const std::optional<std::string>& logfile,
                const std::string& suite_name);
    // Removes the temporary files of reports that were not committed.
    ~ReportFiles();
    ReportFiles(const ReportFiles&) = delete;
    ReportFiles& operator=(const ReportFiles&) = delete;

    // One reporter per file, to receive every event of the run. A file
    // whose writing fails gets no further event and is not committed.
    std::vector<Reporter*> reporters();

    // Puts each completed file in place. Returns the first failure, if any
    // (an earlier write error or the rename), as "PATH: reason".
    std::optional<std::string> commit();

private:
    struct File;
    std::vector<std::unique_ptr<File>> files_;
};

}  // namespace runner
