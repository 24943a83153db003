#include "runner/failure.h"

#include <atomic>

#include "runner/case_context.h"
#include "runner/notes_in_scope.h"
#include "runner/thread_lineage.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "runner/settings.h"

namespace runner {

namespace {

std::atomic<bool> first_failure_seen{false};

// "FILE:LINE" of "FILE:LINE:COL".
std::string_view without_column(std::string_view location) {
    auto colon = location.rfind(':');
    return colon == std::string_view::npos ? location : location.substr(0, colon);
}

std::string message_of(const RecordedFailure& failure) {
    return failure.is_text ? failure.text : "exception of type `" + failure.text + "`";
}

}  // namespace

bool backtraces_enabled() {
    // Outside a case there is no context, which counts as backtraces off.
    const CaseContext* context = current_case();
    return context && context->backtrace;
}

std::string failure_block(std::string_view location, std::string_view message, const std::string& backtrace) {
    std::string block = "\nthread '" + std::string(thread_display_name()) + "' (" +
                        std::to_string(platform::current_thread_id()) + ") panicked at " + std::string(location) +
                        ":\n" + std::string(message) + "\n";
    for (const std::string& note : notes_in_scope()) block += "context: " + note + "\n";
    if (backtraces_enabled()) {
        block += backtrace;
    } else if (!first_failure_seen.exchange(true)) {
        block += "note: run with `" + std::string(setting::backtrace) +
                 "=1` environment variable to display a backtrace\n";
    }
    return block;
}

std::string report_failure(std::string_view location, std::string_view message, const std::string& backtrace) {
    std::string block = failure_block(location, message, backtrace);
    write_case_text(block);
    return block;
}

namespace {

// A failure whose block its case writes when it ends.
RecordedFailure unwritten(RecordedFailure failure) {
    failure.block_written = false;
    return failure;
}

}  // namespace

RecordedFailure record_failure(std::string_view location, RecordedFailure failure, const std::string& backtrace) {
    failure.block = failure_block(location, message_of(failure), backtrace);
    CaseContext* context = current_case();
    if (context && (!context->state || context->state->add(failure))) {
        write_case_text(failure.block);
        return failure;
    }
    if (context) {
        // A thread of a case that has ended: whichever case runs now is not its.
        record_for_the_run(failure, without_column(location));
    } else if (std::shared_ptr<CaseState> owner = case_of_thread_lineage(); owner && owner->add(unwritten(failure))) {
        // A thread that the case made, or one made by its threads: the
        // failure is its case's, and its block joins the case's output.
        return failure;
    } else if (record_outside_any_case(failure, without_column(location))) {
        return failure;
    }
    platform::write_all(platform::stderr_fd, failure.block);
    return failure;
}

}  // namespace runner
