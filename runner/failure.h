// The failure message block that a failing case leaves in its output, and
// the record of each failure in its case's list.
#pragma once

#include <string>
#include <string_view>

#include "runner/case_state.h"

namespace runner {

// "\nthread 'NAME' (TID) panicked at LOCATION:\nMESSAGE\n", a line
// "context: NOTE" for each note in scope on the calling thread (outermost
// first), then either `backtrace` when the thread's case has backtraces on,
// or, after the first failure of the process only, a note on how to turn
// them on.
std::string failure_block(std::string_view location, std::string_view message, const std::string& backtrace);

// Writes the failure block into the running case's output (or to standard
// error outside a case) and returns it exactly as written. Records nothing.
std::string report_failure(std::string_view location, std::string_view message, const std::string& backtrace);

// Records a failure of the calling thread at `location` ("FILE:LINE:COL"):
// `failure` with its text and type; its block is made here. On a thread
// that runs or carries a case, the block goes into the case's output and
// the failure into its list. On a thread without a case, it counts for the
// case in flight when exactly one is (the block joins that case's output
// when it ends), or else for the run; on a thread whose case has ended, for
// the run. A failure that counts for the run has its block written to
// standard error. Returns the recorded failure.
RecordedFailure record_failure(std::string_view location, RecordedFailure failure, const std::string& backtrace);

// Whether the calling thread's case wants backtraces in its failure blocks.
bool backtraces_enabled();

}  // namespace runner
