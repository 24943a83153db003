// Views of a whole run, written to files when the run has finished: its
// timeline in the trace event format (TESTRUN_TRACE_PATH), which trace
// viewers open, and one self-contained HTML page (TESTRUN_HTML_PATH). Both
// draw the timeline of one TimelineRecorder, which must get every event
// before them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "runner/report/reporter.h"
#include "runner/report/timeline.h"

namespace runner {

struct ViewConfig {
    std::string suite_name;      // names the process and the page
    std::size_t slowest = 10;    // how many of the slowest cases the page lists
};

// The trace: one JSON object whose `traceEvents` hold a complete event
// ("ph": "X") per try of a case, named after it, on the lane where it ran,
// with its outcome, try number, tries and kind as arguments; an instant
// event ("ph": "i") where a try met its time limit; the run's set-up and
// ending as slices of the run's own lane; the lanes' names as metadata
// events. Times are microseconds since the program started. Written whole
// at run_finish; nothing before.
std::unique_ptr<Reporter> make_trace_reporter(Output& out, const TimelineRecorder& recorder, ViewConfig config);

// The page: the summary and its counts, every failure with its failure
// block and output, the flaky, ignored and unrun cases, the slowest cases,
// and the timeline drawn as an inline SVG. Inline CSS, no script, nothing
// fetched. Written whole at run_finish.
std::unique_ptr<Reporter> make_html_reporter(Output& out, const TimelineRecorder& recorder, ViewConfig config);

}  // namespace runner
