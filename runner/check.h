// Checks for case bodies. A failed check throws CheckFailure, which unwinds
// the case (so its destructors run) and carries the message and location.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "runner/text.h"

namespace runner {

// Deliberately not derived from std::exception: a case body that catches
// std::exception must not swallow a failed check.
struct CheckFailure {
    std::string message;
    std::source_location location;
    std::string backtrace;  // filled only when backtraces are switched on
    std::string block;      // the failure block written into the case's output
};

[[noreturn]] void fail(std::string message, std::source_location location);

// Debug form of a value in failure messages: integers in plain decimal, texts
// quoted, optionals as Some(..) or None; other types through an ADL-found
// debug_string(value).
template <class T>
std::string debug_form(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return quoted(std::string_view(value));
    } else if constexpr (requires { value.has_value(); *value; }) {
        return value.has_value() ? "Some(" + debug_form(*value) + ")" : std::string("None");
    } else {
        return debug_string(value);
    }
}

// Concatenates texts and integers into one message.
inline void append_piece(std::string& out, std::string_view piece) { out += piece; }
inline void append_piece(std::string& out, char piece) { out += piece; }
template <std::integral T>
    requires(!std::same_as<T, char>)
void append_piece(std::string& out, T piece) {
    out += std::to_string(piece);
}
template <class... Pieces>
std::string concat(const Pieces&... pieces) {
    std::string out;
    (append_piece(out, pieces), ...);
    return out;
}

// "assertion `left OP right` failed[: M]\n  left: L\n right: R"
std::string comparison_message(std::string_view op, const std::string& left, const std::string& right,
                               std::optional<std::string> message = std::nullopt);

inline constexpr std::string_view unwrap_error_text = "called unwrap on an error result";
inline constexpr std::string_view unwrap_absent_text = "called unwrap on an absent value";

// Unwrapping: a std::variant<Value, Error> yields its value or fails with
// "M: " + debug form of the error; an optional yields its value or fails.
template <class V, class E>
V unwrap_or_fail(std::variant<V, E> result, std::string_view text, std::source_location location) {
    if (auto* error = std::get_if<1>(&result)) fail(concat(text, ": ", debug_form(*error)), location);
    return std::move(std::get<0>(result));
}
template <class T>
T unwrap_or_fail(std::optional<T> value, std::string_view text, std::source_location location) {
    if (!value) fail(std::string(text), location);
    return std::move(*value);
}

}  // namespace runner

// A check without a message reports the condition's source text.
#define CHECK(condition)                                                                       \
    do {                                                                                       \
        if (!(condition)) ::runner::fail("assertion failed: " #condition, std::source_location::current()); \
    } while (0)

// A check with a message; the message pieces are only formatted on failure.
#define CHECK_MSG(condition, ...)                                                              \
    do {                                                                                       \
        if (!(condition)) ::runner::fail(::runner::concat(__VA_ARGS__), std::source_location::current()); \
    } while (0)

#define RUNNER_COMPARE_(op, left, right, ...)                                                  \
    do {                                                                                       \
        const auto& runner_left_ = (left);                                                     \
        const auto& runner_right_ = (right);                                                   \
        if (!(runner_left_ op runner_right_))                                                  \
            ::runner::fail(::runner::comparison_message(#op, ::runner::debug_form(runner_left_), \
                                                        ::runner::debug_form(runner_right_)    \
                                                            __VA_OPT__(, ::runner::concat(__VA_ARGS__))), \
                           std::source_location::current());                                   \
    } while (0)

// Equality and inequality checks, with an optional message after the values.
#define CHECK_EQ(left, right, ...) RUNNER_COMPARE_(==, left, right __VA_OPT__(, ) __VA_ARGS__)
#define CHECK_NE(left, right, ...) RUNNER_COMPARE_(!=, left, right __VA_OPT__(, ) __VA_ARGS__)

// A set-up step whose error result must not occur: yields the value, or ends
// the case with "M: " + the error.
#define EXPECT_OK(result, text) ::runner::unwrap_or_fail((result), (text), std::source_location::current())
// The same without a text of its own.
#define UNWRAP(result) ::runner::unwrap_or_fail((result), ::runner::unwrap_error_text, std::source_location::current())
// A value that must be present.
#define UNWRAP_SOME(value) ::runner::unwrap_or_fail((value), ::runner::unwrap_absent_text, std::source_location::current())
