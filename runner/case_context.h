// What the runner knows about the case running on the calling thread: its
// name, where its output goes and how failures are reported. One object
// installs it for the case's whole run, on the case's own thread or, when no
// thread could be started, on the run's thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/capture_buffer.h"

namespace runner {

class CaseState;

struct CaseContext {
    std::string_view name;             // the case's full name (the system truncates thread names)
    CaptureBuffer* capture = nullptr;  // the case's output; null when output is not captured
    bool backtrace = false;            // failure blocks carry a backtrace
    // The case's failure list (and its output, once shared). Null in a
    // context that only routes output and failure blocks.
    std::shared_ptr<CaseState> state = nullptr;
    // Output goes through `state`, under its lock: a thread that the case
    // started writes there too. Set on the case's thread before any other
    // thread receives the case, so the case's own writes need no lock until
    // then.
    bool output_shared = false;
    // This thread carries a case that another thread runs (runner::thread,
    // runner::bind_to_case); `capture` is then null.
    bool carried = false;
    // The notes that held where this thread was started, formatted then.
    std::vector<std::string> carried_notes = {};

    // Appends to the case's output; false when it is not captured, and the
    // bytes then belong on the console.
    bool capture_output(std::string_view bytes) {
        if (output_shared) return write_shared_output(bytes);
        if (!capture) return false;
        capture->append(bytes);
        return true;
    }

private:
    bool write_shared_output(std::string_view bytes);
};

// Installs `context` on the calling thread for the scope's lifetime and
// restores the one before it afterwards. The context and its buffer must
// outlive the scope.
class CaseScope {
public:
    explicit CaseScope(CaseContext& context) noexcept;
    ~CaseScope();
    CaseScope(const CaseScope&) = delete;
    CaseScope& operator=(const CaseScope&) = delete;

private:
    CaseContext* previous_;
};

namespace detail {
// Read on every captured write; constant-initialised, so reading it costs no
// call.
inline thread_local CaseContext* current_case = nullptr;
}  // namespace detail

// The calling thread's case, or null on a thread that runs no case.
inline CaseContext* current_case() noexcept { return detail::current_case; }

// Names the calling thread in failure blocks when it runs no case.
void set_thread_display_name(std::string name);

// The case's name on a thread that runs one; otherwise the name set for the
// thread, or "<unnamed>".
std::string_view thread_display_name();

// A failure that cannot unwind ends the process (std::terminate): from now
// on the running case's captured output is written to standard output
// first, so that it and the message that follows are visible. Once per
// process; chains to the handler installed before.
void show_captured_output_on_terminate();

// Writes what `context` captured so far to `fd` as one block: a line
// "---- NAME stdout ----", the output, a blank line; nothing when it
// captured nothing. For the ends a case cannot unwind from (a failure that
// terminates, a crash), which show the output in this one shape.
// Async-signal-safe while the case's thread stands still.
void write_captured_block(int fd, const CaseContext& context) noexcept;

// In a process forked inside a case: the case's output is no longer
// captured there (the buffer is the parent's concern), so what the child
// writes reaches its console.
void forget_captures_in_forked_child();

// Text that belongs to the running case (failure blocks): into its capture
// buffer when it has one, otherwise straight to standard error.
void write_case_text(std::string_view text);

}  // namespace runner
