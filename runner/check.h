// Checks for case bodies. A failed check throws CheckFailure, which unwinds
// the case (so its destructors run) and carries the message and location.
// Every comparison prints both sides in their debug form (runner/debug_form.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "runner/debug_form.h"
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

// Appends one piece of a message: texts as they are (a null text pointer as
// "nullptr"), characters as characters, integers in decimal, anything else
// in its debug form.
template <class T>
void append_piece(std::string& out, const T& piece) {
    if constexpr (std::is_null_pointer_v<T>) {
        out += "nullptr";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        if constexpr (std::is_pointer_v<T>) {
            if (piece == nullptr) {
                out += "nullptr";
                return;
            }
        }
        out += std::string_view(piece);
    } else if constexpr (std::is_same_v<T, char>) {
        out += piece;
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(piece);
    } else {
        out += debug_form(piece);
    }
}

// Concatenates the pieces into one message.
template <class... Pieces>
std::string concat(const Pieces&... pieces) {
    std::string out;
    (append_piece(out, pieces), ...);
    return out;
}

// "assertion `left OP right` failed[: M]\n  left: L\n right: R"
std::string comparison_message(std::string_view op, const std::string& left, const std::string& right,
                               std::optional<std::string> message = std::nullopt);

// "assertion `EXPRESSION` failed[: M]\n  left: L\n right: R", for checks
// that quote their source text.
std::string quoted_comparison_message(std::string_view expression, const std::string& left, const std::string& right,
                                      std::optional<std::string> message = std::nullopt);

enum class Relation { equal, not_equal, less, less_equal, greater, greater_equal };

namespace check_detail {
// Integers that std::cmp_less and its kin accept: no bool, no characters.
template <class T>
concept plain_integer =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;
}  // namespace check_detail

// Whether `left RELATION right` holds. Two integers compare by value even
// when one is signed and the other not (-1 < 1u holds).
template <Relation relation, class L, class R>
constexpr bool relation_holds(const L& left, const R& right) {
    if constexpr (check_detail::plain_integer<L> && check_detail::plain_integer<R>) {
        if constexpr (relation == Relation::equal) return std::cmp_equal(left, right);
        if constexpr (relation == Relation::not_equal) return std::cmp_not_equal(left, right);
        if constexpr (relation == Relation::less) return std::cmp_less(left, right);
        if constexpr (relation == Relation::less_equal) return std::cmp_less_equal(left, right);
        if constexpr (relation == Relation::greater) return std::cmp_greater(left, right);
        if constexpr (relation == Relation::greater_equal) return std::cmp_greater_equal(left, right);
    } else {
        if constexpr (relation == Relation::equal) return static_cast<bool>(left == right);
        if constexpr (relation == Relation::not_equal) return static_cast<bool>(left != right);
        if constexpr (relation == Relation::less) return static_cast<bool>(left < right);
        if constexpr (relation == Relation::less_equal) return static_cast<bool>(left <= right);
        if constexpr (relation == Relation::greater) return static_cast<bool>(left > right);
        if constexpr (relation == Relation::greater_equal) return static_cast<bool>(left >= right);
    }
}

// The message of a failed comparison. Equality checks on values whose debug
// form predates the source texts keep "left OP right" as their wording;
// every other comparison quotes its source text.
template <class L, class R>
std::string comparison_failure(bool keeps_established_wording, std::string_view op, std::string_view left_text,
                               std::string_view right_text, const L& left, const R& right,
                               std::optional<std::string> message = std::nullopt) {
    if (keeps_established_wording && has_established_form<L>() && has_established_form<R>())
        return comparison_message(op, debug_form(left), debug_form(right), std::move(message));
    return quoted_comparison_message(concat(left_text, " ", op, " ", right_text), debug_form(left),
                                     debug_form(right), std::move(message));
}

// How far apart two numbers are, against what a tolerance allows: at most
// `absolute`, or `relative` times the larger magnitude, whichever is more.
// Equal values are close (infinities too); NaN is close to nothing, and an
// infinity only to itself.
template <class T>
struct Closeness {
    bool close;
    T difference;
    T allowed;
};
template <class L, class R, class Rel, class Abs>
auto closeness(const L& left, const R& right, const Rel& relative, const Abs& absolute) {
    using T = std::common_type_t<L, R, double>;
    const T l = static_cast<T>(left), r = static_cast<T>(right);
    const T difference = std::abs(l - r);
    const T allowed = std::max(static_cast<T>(absolute), static_cast<T>(relative) * std::max(std::abs(l), std::abs(r)));
    // An infinite difference is never allowed, however large the tolerance
    // grows with an infinite side.
    return Closeness<T>{l == r || (std::isfinite(difference) && difference <= allowed), difference, allowed};
}

// The figures of a failed closeness check, in their debug forms.
struct ClosenessTexts {
    std::string difference, allowed, relative, absolute;
};

// "assertion `L` close to `R` failed[: M]\n  left: ..\n right: ..\n  diff: D
// \n limit: A (relative .., absolute ..)"
std::string closeness_message(std::string_view left_text, std::string_view right_text, const std::string& left,
                              const std::string& right, const ClosenessTexts& found,
                              std::optional<std::string> message = std::nullopt);

template <class L, class R, class T, class Rel, class Abs>
std::string closeness_failure(std::string_view left_text, std::string_view right_text, const L& left, const R& right,
                              const Closeness<T>& found, const Rel& relative, const Abs& absolute,
                              std::optional<std::string> message = std::nullopt) {
    return closeness_message(left_text, right_text, debug_form(left), debug_form(right),
                             {debug_form(found.difference), debug_form(found.allowed), debug_form(relative),
                              debug_form(absolute)},
                             std::move(message));
}

// What the exception being handled is, for a message: its type, and for a
// std::exception its quoted what(). Call only inside a catch block.
std::string current_exception_text();

// "assertion `E` throws `T` failed[: M]\n expected: T\n   thrown: X", where X
// is "nothing" or the thrown exception's text.
std::string throws_message(std::string_view expression, std::string_view expected_type,
                           const std::optional<std::string>& thrown, std::optional<std::string> message = std::nullopt);

// "assertion `E` throws nothing failed[: M]\n expected: nothing\n   thrown: X"
std::string no_throw_message(std::string_view expression, const std::string& thrown,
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

// The sides are evaluated once each; the message pieces only on failure.
#define RUNNER_COMPARE_(relation, keeps_wording, op, left_text, right_text, left, right, ...)        \
    do {                                                                                             \
        const auto& runner_left_ = (left);                                                           \
        const auto& runner_right_ = (right);                                                         \
        if (!::runner::relation_holds<::runner::Relation::relation>(runner_left_, runner_right_))    \
            ::runner::fail(::runner::comparison_failure(keeps_wording, op, left_text, right_text, runner_left_, \
                                                        runner_right_ __VA_OPT__(, ::runner::concat(__VA_ARGS__))), \
                           std::source_location::current());                                         \
    } while (0)

// Comparisons of any two values that compare with the operator and have a
// debug form, with an optional message after the values.
#define CHECK_EQ(left, right, ...) RUNNER_COMPARE_(equal, true, "==", #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define CHECK_NE(left, right, ...) \
    RUNNER_COMPARE_(not_equal, true, "!=", #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define CHECK_LT(left, right, ...) RUNNER_COMPARE_(less, false, "<", #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define CHECK_LE(left, right, ...) \
    RUNNER_COMPARE_(less_equal, false, "<=", #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define CHECK_GT(left, right, ...) RUNNER_COMPARE_(greater, false, ">", #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define CHECK_GE(left, right, ...) \
    RUNNER_COMPARE_(greater_equal, false, ">=", #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)

// Two numbers that differ by at most `absolute`, or by at most `relative`
// times the larger magnitude, whichever allows more; optional message after.
#define CHECK_CLOSE(left, right, relative, absolute, ...)                                              \
    do {                                                                                               \
        const auto& runner_left_ = (left);                                                             \
        const auto& runner_right_ = (right);                                                           \
        const auto& runner_relative_ = (relative);                                                     \
        const auto& runner_absolute_ = (absolute);                                                     \
        if (const auto runner_found_ =                                                                 \
                ::runner::closeness(runner_left_, runner_right_, runner_relative_, runner_absolute_);  \
            !runner_found_.close)                                                                      \
            ::runner::fail(::runner::closeness_failure(#left, #right, runner_left_, runner_right_, runner_found_, \
                                                       runner_relative_, runner_absolute_              \
                                                           __VA_OPT__(, ::runner::concat(__VA_ARGS__))), \
                           std::source_location::current());                                           \
    } while (0)

// The expression throws an exception of `type` (or of a type derived from
// it); optional message after the type. A failed check inside the
// expression fails the case as it is.
#define CHECK_THROWS_TYPE(expression, type, ...)                                                       \
    do {                                                                                               \
        bool runner_expected_thrown_ = false;                                                          \
        std::optional<std::string> runner_thrown_;                                                     \
        try {                                                                                          \
            static_cast<void>(expression);                                                             \
        } catch (const type&) {                                                                        \
            runner_expected_thrown_ = true;                                                            \
        } catch (const ::runner::CheckFailure&) {                                                      \
            throw;                                                                                     \
        } catch (...) {                                                                                \
            runner_thrown_ = ::runner::current_exception_text();                                       \
        }                                                                                              \
        if (!runner_expected_thrown_)                                                                  \
            ::runner::fail(::runner::throws_message(#expression, #type, runner_thrown_                 \
                                                        __VA_OPT__(, ::runner::concat(__VA_ARGS__))),  \
                           std::source_location::current());                                           \
    } while (0)

// The expression throws nothing; optional message after it. A failed check
// inside the expression fails the case as it is.
#define CHECK_NO_THROW(expression, ...)                                                                \
    do {                                                                                               \
        std::optional<std::string> runner_thrown_;                                                     \
        try {                                                                                          \
            static_cast<void>(expression);                                                             \
        } catch (const ::runner::CheckFailure&) {                                                      \
            throw;                                                                                     \
        } catch (...) {                                                                                \
            runner_thrown_ = ::runner::current_exception_text();                                       \
        }                                                                                              \
        if (runner_thrown_)                                                                            \
            ::runner::fail(::runner::no_throw_message(#expression, *runner_thrown_                     \
                                                          __VA_OPT__(, ::runner::concat(__VA_ARGS__))), \
                           std::source_location::current());                                           \
    } while (0)

// A set-up step whose error result must not occur: yields the value, or ends
// the case with "M: " + the error.
#define EXPECT_OK(result, text) ::runner::unwrap_or_fail((result), (text), std::source_location::current())
// The same without a text of its own.
#define UNWRAP(result) ::runner::unwrap_or_fail((result), ::runner::unwrap_error_text, std::source_location::current())
// A value that must be present.
#define UNWRAP_SOME(value) ::runner::unwrap_or_fail((value), ::runner::unwrap_absent_text, std::source_location::current())
