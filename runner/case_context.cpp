/*
 * Chooses where a thread's output goes by reading a thread-local pointer to its case. CaseScope
 * sets that pointer and later puts the former one back, so scopes on a thread must nest. Case text
 * goes to the case's capture or, failing that, to standard error. The terminate hook reads the
 * same pointer to show what was captured before the process ends.
 */
#include "runner/case_context.h"

#include <cstdlib>
#include <exception>
#include <mutex>

#include "runner/case_state.h"
#include "platform/file.h"

namespace runner {

namespace {

thread_local std::string own_name;
std::terminate_handler previous_terminate = nullptr;

void terminate_with_captured_output() {
    if (CaseContext* context = detail::current_case; context && context->capture) {
        // Must come before the reset below: with a null capture the block would not be written.
        write_captured_block(platform::stdout_fd, *context);
        context->capture = nullptr;  // what follows reaches the console
        // Cleared too, because capture_output tests this flag before it looks at `capture`.
        context->output_shared = false;
    }
    if (previous_terminate) previous_terminate();
    std::abort();
}

}  // namespace

bool CaseContext::write_shared_output(std::string_view bytes) { return state->write_output(bytes); }

CaseScope::CaseScope(CaseContext& context) noexcept : previous_(detail::current_case) { detail::current_case = &context; }

CaseScope::~CaseScope() { detail::current_case = previous_; }

void set_thread_display_name(std::string name) { own_name = std::move(name); }

std::string_view thread_display_name() {
    if (detail::current_case) return detail::current_case->name;
    return own_name.empty() ? std::string_view("<unnamed>") : std::string_view(own_name);
}

void show_captured_output_on_terminate() {
    static std::once_flag once;
    // Installing twice would save the hook as its own predecessor, and terminating would then
    // recurse without end.
    std::call_once(once, [] { previous_terminate = std::set_terminate(terminate_with_captured_output); });
}

void write_captured_block(int fd, const CaseContext& context) noexcept {
    if (!context.capture || context.capture->empty()) return;
    auto put = [fd](std::string_view text) { platform::write_all(fd, text); };
    put("\n---- ");
    put(context.name);
    put(" stdout ----\n");
    context.capture->for_each_piece(put);
    put("\n");
}

void forget_captures_in_forked_child() {
    if (CaseContext* context = detail::current_case) {
        context->capture = nullptr;
        context->output_shared = false;
    }
}

void write_case_text(std::string_view text) {
    if (detail::current_case && detail::current_case->capture_output(text)) return;
    platform::write_all(platform::stderr_fd, text);
}

}  // namespace runner
