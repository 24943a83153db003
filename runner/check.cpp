#include "runner/check.h"

#include "runner/failure.h"
#include "platform/backtrace.h"

namespace runner {

void fail(std::string message, std::source_location location) {
    CheckFailure failure{std::move(message), location,
                         backtraces_enabled() ? platform::backtrace_text() : std::string(), std::string()};
    // The block is written where the check failed, before unwinding, so it
    // stands in the output where the failure happened.
    failure.block = report_failure(concat(location.file_name(), ":", location.line(), ":", location.column()),
                                   failure.message, failure.backtrace);
    throw failure;
}

std::string comparison_message(std::string_view op, const std::string& left, const std::string& right,
                               std::optional<std::string> message) {
    std::string out = concat("assertion `left ", op, " right` failed");
    if (message) out += ": " + *message;
    out += "\n  left: " + left + "\n right: " + right;
    return out;
}

}  // namespace runner
