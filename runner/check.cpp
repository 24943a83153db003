/*
 * Words the failure messages of the checks and raises the failure itself. The message functions
 * only build and return text, sharing one helper for the first line and another for the two sides.
 * The finished message then goes to fail(), which reports it before throwing, so the report exists
 * even if the exception is never caught.
 */
#include "runner/check.h"

#include <exception>

#include "runner/failure.h"
#include "platform/backtrace.h"
#include "platform/exception_type.h"

namespace runner {

void fail(std::string message, std::source_location location) {
    // The backtrace is taken here, while the failing frames are still on the stack; the block
    // stays empty until the report returns it.
    CheckFailure failure{std::move(message), location,
                         backtraces_enabled() ? platform::backtrace_text() : std::string(), std::string()};
    // The block is written where the check failed, before unwinding, so it
    // stands in the output where the failure happened.
    failure.block = report_failure(concat(location.file_name(), ":", location.line(), ":", location.column()),
                                   failure.message, failure.backtrace);
    throw failure;
}

namespace {

// "assertion CLAIM failed[: M]"
std::string failed_claim(std::string_view claim, const std::optional<std::string>& message) {
    std::string out = concat("assertion ", claim, " failed");
    // An empty message still adds ": "; only an absent one leaves the line bare.
    if (message) out += ": " + *message;
    return out;
}

std::string both_sides(const std::string& left, const std::string& right) {
    return "\n  left: " + left + "\n right: " + right;
}

}  // namespace

std::string comparison_message(std::string_view op, const std::string& left, const std::string& right,
                               std::optional<std::string> message) {
    // The words left and right are literal here: for "==" the claim reads `left == right`, and the
    // values follow on their own lines.
    return failed_claim(concat("`left ", op, " right`"), message) + both_sides(left, right);
}

std::string quoted_comparison_message(std::string_view expression, const std::string& left, const std::string& right,
                                      std::optional<std::string> message) {
    return failed_claim(concat("`", expression, "`"), message) + both_sides(left, right);
}

std::string closeness_message(std::string_view left_text, std::string_view right_text, const std::string& left,
                              const std::string& right, const ClosenessTexts& found,
                              std::optional<std::string> message) {
    // Shows the limit that applied and the two tolerances behind it. For 100 and 103 with relative
    // 0.01 and absolute 2, the difference is 3 and the limit 2, the larger of 2 and 1.03.
    return failed_claim(concat("`", left_text, "` close to `", right_text, "`"), message) + both_sides(left, right) +
           "\n  diff: " + found.difference + "\n limit: " + found.allowed + " (relative " + found.relative +
           ", absolute " + found.absolute + ")";
}

std::string current_exception_text() {
    std::string type = platform::current_exception_type_name();
    try {
        // Rethrows the exception being handled to sort it by type. With none being handled, this
        // would call std::terminate.
        throw;
    } catch (const std::exception& e) {
        const char* what = e.what();  // may be null in a hostile exception type
        return type + ": " + quoted(what ? what : "");
    } catch (...) {
        return type;
    }
}

std::string throws_message(std::string_view expression, std::string_view expected_type,
                           const std::optional<std::string>& thrown, std::optional<std::string> message) {
    // An absent `thrown` means that the expression finished without an exception, and is shown as
    // "nothing".
    return failed_claim(concat("`", expression, "` throws `", expected_type, "`"), message) + "\n expected: " +
           std::string(expected_type) + "\n   thrown: " + thrown.value_or("nothing");
}

std::string no_throw_message(std::string_view expression, const std::string& thrown,
                             std::optional<std::string> message) {
    return failed_claim(concat("`", expression, "` throws nothing"), message) + "\n expected: nothing\n   thrown: " +
           thrown;
}

}  // namespace runner
