// Output capture. Once installed, writes to std::cout, std::cerr and
// std::clog go where the writing thread's case wants them: into the case's
// capture buffer, or straight through to the console, flushed at once so
// that they keep their order with the report lines. Threads that run no
// case write through to the console as well, except that their standard
// output goes to standard error while the report on standard output is
// machine-readable. Raw writes to file descriptors (printf, child
// processes) are not captured.
#pragma once

namespace runner::capture {

// Installs the routing stream buffers for the rest of the process (never
// removed: a thread that a case started may still be writing when the run
// ends), and notes the streams' state for `reset_streams`.
void install();

// Where standard output of threads that run no case goes.
void set_stray_output_to_stderr(bool to_stderr);

// Undoes what a case did to the shared streams, so that the next case
// starts as the first did: the routing (std::ios::sync_with_stdio(false)
// replaces the streams' buffers), the error state and exception mask, the
// format flags, fill, width and precision, the locale and the tie. Only
// what differs is written, so cases that leave the streams alone never
// race with each other here. Call on a case's thread before and after its
// body. A buffer that a case put on a stream itself (std::cout.rdbuf(own))
// is never written to or read by the routing; it is taken off only when
// `only_case_in_flight`, since while other cases run it may be one of
// theirs that they will put back.
void reset_streams(bool only_case_in_flight);

}  // namespace runner::capture
