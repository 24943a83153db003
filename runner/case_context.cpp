#include "runner/case_context.h"

#include <cstdlib>
#include <exception>
#include <mutex>

#include "runner/platform/file.h"

namespace runner {

namespace {

thread_local CaseContext* current = nullptr;
thread_local std::string own_name;
std::terminate_handler previous_terminate = nullptr;

void terminate_with_captured_output() {
    if (current && current->capture) {
        std::string* captured = current->capture;
        current->capture = nullptr;
        platform::write_all(platform::stdout_fd, *captured);
    }
    if (previous_terminate) previous_terminate();
    std::abort();
}

}  // namespace

CaseScope::CaseScope(CaseContext& context) noexcept : previous_(current) { current = &context; }

CaseScope::~CaseScope() { current = previous_; }

CaseContext* current_case() noexcept { return current; }

void set_thread_display_name(std::string name) { own_name = std::move(name); }

std::string_view thread_display_name() {
    if (current) return current->name;
    return own_name.empty() ? std::string_view("<unnamed>") : std::string_view(own_name);
}

void show_captured_output_on_terminate() {
    static std::once_flag once;
    std::call_once(once, [] { previous_terminate = std::set_terminate(terminate_with_captured_output); });
}

void write_case_text(std::string_view text) {
    if (current && current->capture) current->capture->append(text);
    else platform::write_all(platform::stderr_fd, text);
}

}  // namespace runner
