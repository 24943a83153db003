// The deprecated --logfile: one line per listed or completed case, as a
// reporter among the others, so that a log that cannot be written ends the
// run as a console that cannot be written does.
#pragma once

#include <memory>
#include <string>

#include "runner/report/reporter.h"

namespace runner {

// Creates or truncates the file at `path`; throws OutputError when it
// cannot. List mode writes "test NAME" per listed case; a run writes one
// line per case result: "ok NAME", "failed: MESSAGE NAME", "ignored: REASON
// NAME", ... with the elapsed time when the case was timed. Every event
// throws OutputError when the file refuses its line.
std::unique_ptr<Reporter> make_log_reporter(const std::string& path);

}  // namespace runner
