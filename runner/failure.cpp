/*
 * Builds a failure block as one string, hands it to the running case's output in a single write
 * and returns the same string.
 */
#include "runner/failure.h"

#include <atomic>

#include "runner/case_context.h"
#include "platform/thread.h"
#include "runner/settings.h"

namespace runner {

namespace {

std::atomic<bool> first_failure_seen{false};

}  // namespace

bool backtraces_enabled() {
    // Outside a case there is no context, which counts as backtraces off.
    const CaseContext* context = current_case();
    return context && context->backtrace;
}

std::string report_failure(std::string_view location, std::string_view message, const std::string& backtrace) {
    std::string block = "\nthread '" + std::string(thread_display_name()) + "' (" +
                        std::to_string(platform::current_thread_id()) + ") panicked at " + std::string(location) +
                        ":\n" + std::string(message) + "\n";
    if (backtraces_enabled()) {
        block += backtrace;
    } else if (!first_failure_seen.exchange(true)) {
        block += "note: run with `" + std::string(setting::backtrace) +
                 "=1` environment variable to display a backtrace\n";
    }
    write_case_text(block);
    return block;
}

}  // namespace runner
