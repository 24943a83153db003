// Reports written to files beside the console report, as the settings ask:
// the JUnit document (TESTRUN_JUNIT_PATH, else XML_OUTPUT_FILE) and the
// JSON event lines (TESTRUN_JSON_PATH). Each is written under a temporary
// name next to its path and renamed into place once complete, so a reader
// never sees half a document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runner/events.h"
#include "runner/settings.h"
#include "runner/shutdown.h"

namespace runner {

class ReportFiles {
public:
    // Opens every requested file. Throws RunStop naming the path and the
    // setting when one cannot be written.
    ReportFiles(const SettingGetter& settings, const ReporterConfig& config);
    // Removes the temporary files of reports that were not completed.
    ~ReportFiles();
    ReportFiles(const ReportFiles&) = delete;
    ReportFiles& operator=(const ReportFiles&) = delete;

    // One reporter per file, to receive every event of the run.
    std::vector<Reporter*> reporters();

    // Renames each completed file into place. Throws OutputError.
    void commit();

private:
    struct File;
    std::vector<std::unique_ptr<File>> files_;
};

// A reporter that passes every event to each of `reporters` in turn; the
// first one's run_finish result is returned.
std::unique_ptr<Reporter> make_tee_reporter(std::unique_ptr<Reporter> first, std::vector<Reporter*> others);

}  // namespace runner
