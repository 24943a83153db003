// Checks for case bodies, in two families that differ in what a failure
// does:
//
//   CHECK, CHECK_EQ, ...            stop the case: the failure is recorded
//                                   and the case ends there (it unwinds, so
//                                   its destructors run).
//   SOFT_CHECK, SOFT_CHECK_EQ, ...  go on: the failure is recorded and the
//                                   case goes on; it fails at its end.
//
// Every failure keeps its location and writes its failure block where it
// happened; the case's first failure is its message. Every comparison prints
// both sides in their debug form (testrun/debug_form.h). Notes in scope
// (testrun/note.h) appear in the failure block.
//
// A thread that the case started with runner::thread (testrun/thread.h)
// records into the case; a stopping check ends that thread's function. On a
// thread that carries no case, a check records the failure for the case
// whose threads made that thread, else the case in flight (or the run), and
// cannot stop the thread: it goes on.
//
// Each check has a prefixed name too (TESTRUN_CHECK, TESTRUN_SOFT_CHECK_EQ,
// ...); a file that defines TESTRUN_NO_SHORT_NAMES before its first include
// gets the prefixed names alone, so it can include another framework that
// defines CHECK as well.
//
// Built without exceptions (-fno-exceptions), a stopping check ends the
// function it stands in with `return;`, so it belongs in functions that
// return void; the checks of what an expression throws are refused when
// compiling.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "testrun/check_ranges.h"
#include "testrun/check_text.h"
#include "testrun/debug_form.h"
#include "testrun/note.h"
#include "testrun/source_location.h"

namespace runner {

// Deliberately not derived from std::exception: a case body that catches
// std::exception must not swallow a failed check. The failure is in the
// case's list before this is thrown, so even a body that swallows it fails.
struct CheckFailure {
    std::string message;
    SourceLocation location;
    std::string backtrace;  // filled only when backtraces are switched on
    std::string block;      // the failure block written into the case's output
};

// What a failed check does after it recorded the failure.
enum class OnFailure {
    // End the case: on a thread that runs or carries a case, throw
    // CheckFailure. A thread that carries no case cannot be ended without
    // ending the process, so there the check goes on.
    stop,
    // Return to the check, which goes on.
    go_on,
    // Built without exceptions: return to the check, which then returns
    // from the function it stands in; counted in stops_by_return().
    stop_by_return,
};

// How many stopping checks on the calling thread have ended their function
// with `return;` (builds without exceptions): a fixture compares the count
// before and after its set-up to tell whether the set-up stopped.
std::uint64_t stops_by_return();

// A failed check with its message: records the failure, then does what
// `on_failure` says. The first form keeps the call of a check without a
// message cheap to compile.
void check_failed(OnFailure on_failure, const char* message, SourceLocation location);
void check_failed(OnFailure on_failure, std::string message, SourceLocation location);

// A failed check that stops (check_failed with OnFailure::stop).
void fail(std::string message, SourceLocation location);

// A set-up step without its value: records the failure and throws
// CheckFailure on any thread, since nothing can go on without the value.
[[noreturn]] void fail_set_up(std::string message, SourceLocation location);

enum class Relation { equal, not_equal, less, less_equal, greater, greater_equal };

namespace check_detail {
// Integers that std::cmp_less and its kin accept: no bool, no characters.
template <class T>
concept plain_integer =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

// A C string: a pointer to char or an array of char (a literal).
template <class T>
concept c_string = (std::is_pointer_v<T> || std::is_array_v<T>) &&
                   std::same_as<std::remove_cv_t<std::remove_pointer_t<std::decay_t<T>>>, char>;

// A C string's pointer, for the null test.
inline const char* c_string_pointer(const char* text) { return text; }
}  // namespace check_detail

// Whether `left RELATION right` holds. Two integers compare by value even
// when one is signed and the other not (-1 < 1u holds). Two C strings
// compare as texts, as they are shown, not by address; a null pointer only
// by address, since it holds no text.
template <Relation relation, class L, class R>
constexpr bool relation_holds(const L& left, const R& right) {
    if constexpr (check_detail::c_string<L> && check_detail::c_string<R>) {
        const char* left_pointer = check_detail::c_string_pointer(left);
        const char* right_pointer = check_detail::c_string_pointer(right);
        if (left_pointer != nullptr && right_pointer != nullptr)
            return relation_holds<relation>(std::string_view(left_pointer), std::string_view(right_pointer));
        return relation_holds<relation>(static_cast<const void*>(left_pointer), static_cast<const void*>(right_pointer));
    } else if constexpr (check_detail::plain_integer<L> && check_detail::plain_integer<R>) {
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

// The operator of a relation, as the message shows it.
constexpr const char* operator_text(Relation relation) {
    switch (relation) {
    case Relation::equal: return "==";
    case Relation::not_equal: return "!=";
    case Relation::less: return "<";
    case Relation::less_equal: return "<=";
    case Relation::greater: return ">";
    case Relation::greater_equal: return ">=";
    }
    return "?";
}

// The claim of a failed comparison: "`left OP right`" for equality checks
// on values whose debug form predates the source texts (their established
// wording), else the quoted source texts "`L OP R`"; both values in the
// details. Out of line, so that each pair of types adds little.
Claim comparison_claim(bool established_wording, std::string_view op, std::string_view left_text,
                       std::string_view right_text, const std::string& left, const std::string& right);

// A failed claim kept on this thread from the full-expression that found
// it until its check records it (kept_claim_failed, which takes the claim
// kept last), so that a check holds no object to destroy and its code stays
// small.
void keep_failed_claim(Claim claim);
// The kept claim recorded as a failed check (claim_failed).
void kept_claim_failed(OnFailure on_failure, SourceLocation location);
void kept_claim_failed(OnFailure on_failure, SourceLocation location, std::string message);

// Whether `left RELATION right` fails; when it does, its claim is kept. The
// check calls it with both sides in one full-expression, so a side that
// refers into a temporary (an element of a container returned by value) is
// still alive while it is compared and shown.
template <Relation relation, class L, class R>
bool comparison_fails(const char* left_text, const char* right_text, const L& left, const R& right) {
    if (relation_holds<relation>(left, right)) return false;
    constexpr bool keeps_wording = relation == Relation::equal || relation == Relation::not_equal;
    keep_failed_claim(comparison_claim(keeps_wording && has_established_form<L>() && has_established_form<R>(),
                                       operator_text(relation), left_text, right_text, debug_form(left),
                                       debug_form(right)));
    return true;
}

// How far apart two numbers are, against what a tolerance allows: at most
// `absolute`, or `relative` times the larger magnitude, whichever is more.
// Equal values are close (infinities too); NaN is close to nothing, and an
// infinity only to itself. Worked out in double, or in long double when a
// side is one.
template <class T>
struct Closeness {
    bool close;
    T difference;
    T allowed;
};
Closeness<double> closeness_of(double left, double right, double relative, double absolute);
Closeness<long double> closeness_of(long double left, long double right, long double relative, long double absolute);
template <class L, class R, class Rel, class Abs>
auto closeness(const L& left, const R& right, const Rel& relative, const Abs& absolute) {
    using T = std::common_type_t<L, R, double>;
    return closeness_of(static_cast<T>(left), static_cast<T>(right), static_cast<T>(relative),
                        static_cast<T>(absolute));
}

// The figures of a failed closeness check, in their debug forms.
struct ClosenessTexts {
    std::string left, right, difference, allowed, relative, absolute;
};

// The claim "`L` close to `R`" with the details "\n  left: ..\n right: ..
// \n  diff: D\n limit: A (relative .., absolute ..)".
Claim closeness_claim(std::string_view left_text, std::string_view right_text, const ClosenessTexts& found);

// Whether the numbers are not close (closeness); when they are not, the
// claim is kept, all four in one full-expression, as with comparison_fails.
template <class L, class R, class Rel, class Abs>
bool closeness_fails(std::string_view left_text, std::string_view right_text, const L& left, const R& right,
                     const Rel& relative, const Abs& absolute) {
    const auto found = closeness(left, right, relative, absolute);
    if (found.close) return false;
    keep_failed_claim(closeness_claim(left_text, right_text,
                                      {debug_form(left), debug_form(right), debug_form(found.difference),
                                       debug_form(found.allowed), debug_form(relative), debug_form(absolute)}));
    return true;
}

// The message of a failed claim (claim_message) recorded as a failed check.
void claim_failed(OnFailure on_failure, const Claim& claim, SourceLocation location);
void claim_failed(OnFailure on_failure, const Claim& claim, SourceLocation location, std::string message);

// Two floating-point numbers at most `limit` representable values apart
// (units in the last place); +0 and -0 are one value, NaN is near nothing.
// Floats are counted as floats when both sides are floats, long doubles as
// long doubles when either side is one, else as doubles.
std::optional<Claim> ulps_apart(std::string_view left_text, std::string_view right_text,
                                std::string_view limit_text, double left, double right, std::uint64_t limit);
std::optional<Claim> ulps_apart(std::string_view left_text, std::string_view right_text,
                                std::string_view limit_text, float left, float right, std::uint64_t limit);
std::optional<Claim> ulps_apart(std::string_view left_text, std::string_view right_text,
                                std::string_view limit_text, long double left, long double right,
                                std::uint64_t limit);
template <class L, class R>
std::optional<Claim> within_ulps(std::string_view left_text, std::string_view right_text, std::string_view limit_text,
                                 const L& left, const R& right, std::uint64_t limit) {
    static_assert(std::is_arithmetic_v<L> && std::is_arithmetic_v<R>, "ULPs are counted between numbers");
    if constexpr (std::is_same_v<L, float> && std::is_same_v<R, float>)
        return ulps_apart(left_text, right_text, limit_text, left, right, limit);
    else if constexpr (std::is_same_v<L, long double> || std::is_same_v<R, long double>)
        return ulps_apart(left_text, right_text, limit_text, static_cast<long double>(left),
                          static_cast<long double>(right), limit);
    else
        return ulps_apart(left_text, right_text, limit_text, static_cast<double>(left), static_cast<double>(right),
                          limit);
}

// What the exception being handled is, for a message: its type, and for a
// std::exception its quoted what(). Call only inside a catch block.
std::string current_exception_text();

// "assertion `E` throws `T` failed[: M]\n expected: T\n   thrown: X", where X
// is "nothing" or the thrown exception's text.
std::string throws_message(std::string_view expression, std::string_view expected_type,
                           const std::optional<std::string>& thrown, std::optional<std::string> message = std::nullopt);

// "assertion `E` throws failed[: M]\n expected: an exception\n   thrown: nothing"
std::string throws_anything_message(std::string_view expression, std::optional<std::string> message = std::nullopt);

// How an exception's message is compared: equal to the text, or containing it.
enum class ThrownText { equal, containing };

// Whether `what` (a what() that may be null) is the text, or contains it.
bool thrown_text_matches(ThrownText how, const char* what, std::string_view text);

// "assertion `E` throws `T` with message "m" failed[: M]\n expected: T: "m"
// \n   thrown: X", or with "containing "m"" for a part of the message.
std::string throws_text_message(std::string_view expression, std::string_view expected_type, ThrownText how,
                                std::string_view text, const std::optional<std::string>& thrown,
                                std::optional<std::string> message = std::nullopt);

// "assertion `E` throws nothing failed[: M]\n expected: nothing\n   thrown: X"
std::string no_throw_message(std::string_view expression, const std::string& thrown,
                             std::optional<std::string> message = std::nullopt);

inline constexpr std::string_view unwrap_error_text = "called unwrap on an error result";
inline constexpr std::string_view unwrap_absent_text = "called unwrap on an absent value";

// The value of a set-up step: a std::variant<Value, Error> holds its value
// or fails with "M: " + the error's debug form; an optional holds its value
// or fails with M.
template <class V, class E>
bool holds_value(const std::variant<V, E>& result) {
    return result.index() == 0;
}
template <class T>
bool holds_value(const std::optional<T>& value) {
    return value.has_value();
}
template <class V, class E>
std::string missing_value_message(const std::variant<V, E>& result, std::string_view text) {
    return concat(text, ": ", debug_form(std::get<1>(result)));
}
template <class T>
std::string missing_value_message(const std::optional<T>&, std::string_view text) {
    return std::string(text);
}
template <class V, class E>
V take_value(std::variant<V, E>&& result) {
    return std::move(*std::get_if<0>(&result));
}
template <class T>
T take_value(std::optional<T>&& value) {
    return std::move(*value);
}

// The value, or the failure. A thread that carries no case cannot be
// ended without ending the process, so there the step goes on, as a
// stopping check does, with an empty value (when the value's type has
// one).
template <class Result>
auto unwrap_or_fail(Result result, std::string_view text, SourceLocation location) {
    using Value = decltype(take_value(std::move(result)));
    if (!holds_value(result)) {
        if constexpr (std::is_default_constructible_v<Value>) {
            check_failed(OnFailure::stop, missing_value_message(result, text), location);
            return Value{};
        } else {
            fail_set_up(missing_value_message(result, text), location);
        }
    }
    return take_value(std::move(result));
}

// A set-up step written at `where` (EXPECT_OK, UNWRAP, UNWRAP_SOME): called
// with the result, it yields the value or fails with `text`; EXPECT_OK's
// call gives the text. Made by a call of one argument, so that the macro's
// expansion holds no comma that another macro's arguments would split at.
struct SetUpStep {
    SourceLocation where;
    std::string_view text = {};

    static constexpr SetUpStep with_text(SourceLocation where) { return {where}; }
    static constexpr SetUpStep unwrap(SourceLocation where) { return {where, unwrap_error_text}; }
    static constexpr SetUpStep unwrap_some(SourceLocation where) { return {where, unwrap_absent_text}; }

    template <class Result>
    auto operator()(Result result) const {
        return unwrap_or_fail(std::move(result), text, where);
    }
    template <class Result>
    auto operator()(Result result, std::string_view own_text) const {
        return unwrap_or_fail(std::move(result), own_text, where);
    }
};

}  // namespace runner

// What each family does: the CHECK family stops (RUNNER_ON_STOP_), the
// SOFT_CHECK family goes on (RUNNER_ON_GO_ON_). RUNNER_THEN_* follows the
// recorded failure: without exceptions, a stopping check returns from the
// function it stands in.
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#define RUNNER_THROW_CHECKS_ 1
#define RUNNER_ON_STOP_ ::runner::OnFailure::stop
#define RUNNER_THEN_STOP_
#else
#define RUNNER_THROW_CHECKS_ 0
#define RUNNER_ON_STOP_ ::runner::OnFailure::stop_by_return
#define RUNNER_THEN_STOP_ return
#endif
#define RUNNER_ON_GO_ON_ ::runner::OnFailure::go_on
#define RUNNER_THEN_GO_ON_

// Where a check stands: the position of its first token, the check's own
// name. Each check is an object-like macro that opens with RUNNER_AT_ and
// ends in the name of a function-like macro, which takes the arguments
// written after the check's name; the position is taken in the object-like
// part, whose expansion is that one token on every compiler (inside a
// function-like macro's expansion, clang gives a position, __LINE__ too, at
// the closing parenthesis of the macro's arguments, GCC at its name). The
// switch takes no else, so a check under an if keeps the if's own else.
#define RUNNER_AT_                                                             \
    switch (const ::runner::SourceLocation runner_here_ = RUNNER_HERE_; 0)     \
    case 0:                                                                    \
    default:

// A check without a message reports the condition's source text.
#define RUNNER_CHECK_(family, condition_text, condition)                                             \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            ::runner::check_failed(RUNNER_ON_##family##_, condition_text, runner_here_);             \
            RUNNER_THEN_##family##_;                                                                 \
        }                                                                                            \
    } while (0)
// The condition may hold commas of its own (std::is_same_v<A, B>).
#define RUNNER_DO_CHECK_(...) RUNNER_CHECK_(STOP, "assertion failed: " #__VA_ARGS__, (__VA_ARGS__))
#define TESTRUN_CHECK RUNNER_AT_ RUNNER_DO_CHECK_
#define RUNNER_DO_SOFT_CHECK_(...) RUNNER_CHECK_(GO_ON, "assertion failed: " #__VA_ARGS__, (__VA_ARGS__))
#define TESTRUN_SOFT_CHECK RUNNER_AT_ RUNNER_DO_SOFT_CHECK_

// A check with a message; the message pieces are only formatted on failure.
#define RUNNER_CHECK_MSG_(family, condition, ...)                                                    \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            ::runner::check_failed(RUNNER_ON_##family##_, ::runner::concat(__VA_ARGS__), runner_here_);                                                    \
            RUNNER_THEN_##family##_;                                                                 \
        }                                                                                            \
    } while (0)
#define RUNNER_DO_CHECK_MSG_(condition, ...) RUNNER_CHECK_MSG_(STOP, condition, __VA_ARGS__)
#define TESTRUN_CHECK_MSG RUNNER_AT_ RUNNER_DO_CHECK_MSG_
#define RUNNER_DO_SOFT_CHECK_MSG_(condition, ...) RUNNER_CHECK_MSG_(GO_ON, condition, __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_MSG RUNNER_AT_ RUNNER_DO_SOFT_CHECK_MSG_

// The sides are evaluated once each, and compared and shown in the same
// full-expression; the message pieces only on failure.
#define RUNNER_COMPARE_(family, relation, left_text, right_text, left, right, ...)                             \
    RUNNER_KEPT_CLAIM_(family,                                                                                 \
                       ::runner::comparison_fails<::runner::Relation::relation>(left_text, right_text, left, right) \
                           __VA_OPT__(, ) __VA_ARGS__)

// A check whose test keeps its claim when it fails (comparison_fails,
// closeness_fails).
#define RUNNER_KEPT_CLAIM_(family, fails_expression, ...)                             \
    do {                                                                              \
        if (fails_expression) {                                                       \
            ::runner::kept_claim_failed(RUNNER_ON_##family##_, runner_here_           \
                                        __VA_OPT__(, ::runner::concat(__VA_ARGS__))); \
            RUNNER_THEN_##family##_;                                                  \
        }                                                                             \
    } while (0)

// Comparisons of any two values that compare with the operator and have a
// debug form, with an optional message after the values.
#define RUNNER_DO_CHECK_EQ_(left, right, ...) RUNNER_COMPARE_(STOP, equal, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_EQ RUNNER_AT_ RUNNER_DO_CHECK_EQ_
#define RUNNER_DO_CHECK_NE_(left, right, ...) \
    RUNNER_COMPARE_(STOP, not_equal, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_NE RUNNER_AT_ RUNNER_DO_CHECK_NE_
#define RUNNER_DO_CHECK_LT_(left, right, ...) RUNNER_COMPARE_(STOP, less, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_LT RUNNER_AT_ RUNNER_DO_CHECK_LT_
#define RUNNER_DO_CHECK_LE_(left, right, ...) \
    RUNNER_COMPARE_(STOP, less_equal, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_LE RUNNER_AT_ RUNNER_DO_CHECK_LE_
#define RUNNER_DO_CHECK_GT_(left, right, ...) RUNNER_COMPARE_(STOP, greater, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_GT RUNNER_AT_ RUNNER_DO_CHECK_GT_
#define RUNNER_DO_CHECK_GE_(left, right, ...) \
    RUNNER_COMPARE_(STOP, greater_equal, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_GE RUNNER_AT_ RUNNER_DO_CHECK_GE_
#define RUNNER_DO_SOFT_CHECK_EQ_(left, right, ...) \
    RUNNER_COMPARE_(GO_ON, equal, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_EQ RUNNER_AT_ RUNNER_DO_SOFT_CHECK_EQ_
#define RUNNER_DO_SOFT_CHECK_NE_(left, right, ...) \
    RUNNER_COMPARE_(GO_ON, not_equal, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_NE RUNNER_AT_ RUNNER_DO_SOFT_CHECK_NE_
#define RUNNER_DO_SOFT_CHECK_LT_(left, right, ...) \
    RUNNER_COMPARE_(GO_ON, less, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_LT RUNNER_AT_ RUNNER_DO_SOFT_CHECK_LT_
#define RUNNER_DO_SOFT_CHECK_LE_(left, right, ...) \
    RUNNER_COMPARE_(GO_ON, less_equal, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_LE RUNNER_AT_ RUNNER_DO_SOFT_CHECK_LE_
#define RUNNER_DO_SOFT_CHECK_GT_(left, right, ...) \
    RUNNER_COMPARE_(GO_ON, greater, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_GT RUNNER_AT_ RUNNER_DO_SOFT_CHECK_GT_
#define RUNNER_DO_SOFT_CHECK_GE_(left, right, ...) \
    RUNNER_COMPARE_(GO_ON, greater_equal, #left, #right, left, right __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_GE RUNNER_AT_ RUNNER_DO_SOFT_CHECK_GE_

// A failed check whose message is built by `message_expression`, only on
// failure.
#define RUNNER_FAILED_(family, message_expression)                                                  \
    do {                                                                                            \
        ::runner::check_failed(RUNNER_ON_##family##_, message_expression, runner_here_);            \
        RUNNER_THEN_##family##_;                                                                    \
    } while (0)

// Two numbers that differ by at most `absolute`, or by at most `relative`
// times the larger magnitude, whichever allows more; optional message after.
#define RUNNER_CLOSE_(family, left_text, right_text, left, right, relative, absolute, ...)             \
    RUNNER_KEPT_CLAIM_(family,                                                                         \
                       ::runner::closeness_fails(left_text, right_text, left, right, relative, absolute) \
                           __VA_OPT__(, ) __VA_ARGS__)
#define RUNNER_DO_CHECK_CLOSE_(left, right, relative, absolute, ...) \
    RUNNER_CLOSE_(STOP, #left, #right, left, right, relative, absolute __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_CLOSE RUNNER_AT_ RUNNER_DO_CHECK_CLOSE_
#define RUNNER_DO_SOFT_CHECK_CLOSE_(left, right, relative, absolute, ...) \
    RUNNER_CLOSE_(GO_ON, #left, #right, left, right, relative, absolute __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_CLOSE RUNNER_AT_ RUNNER_DO_SOFT_CHECK_CLOSE_

// A check whose test and message come from a function returning an
// optional runner::Claim (empty when the claim holds).
#define RUNNER_CLAIM_(family, claim_expression, ...)                                                  \
    do {                                                                                              \
        if (const auto runner_claim_ = (claim_expression)) {                                          \
            ::runner::claim_failed(RUNNER_ON_##family##_, *runner_claim_, runner_here_                \
                                   __VA_OPT__(, ::runner::concat(__VA_ARGS__)));                      \
            RUNNER_THEN_##family##_;                                                                  \
        }                                                                                             \
    } while (0)

// Two floating-point numbers at most `ulps` representable values apart.
#define RUNNER_DO_CHECK_WITHIN_ULPS_(left, right, ulps, ...) \
    RUNNER_CLAIM_(STOP, ::runner::within_ulps(#left, #right, #ulps, left, right, ulps) __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_WITHIN_ULPS RUNNER_AT_ RUNNER_DO_CHECK_WITHIN_ULPS_
#define RUNNER_DO_SOFT_CHECK_WITHIN_ULPS_(left, right, ulps, ...) \
    RUNNER_CLAIM_(GO_ON, ::runner::within_ulps(#left, #right, #ulps, left, right, ulps) __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_WITHIN_ULPS RUNNER_AT_ RUNNER_DO_SOFT_CHECK_WITHIN_ULPS_

// Texts (anything that converts to std::string_view): containing a part,
// starting or ending with one, matching an ECMAScript regular expression
// somewhere (anchor it with ^ and $ for the whole text).
#define RUNNER_TEXT_(family, relation, text_text, part_text, text, part, ...)                                \
    RUNNER_CLAIM_(family,                                                                                    \
                  ::runner::text_relation(::runner::TextRelation::relation, text_text, part_text, text, part) \
                      __VA_OPT__(, ) __VA_ARGS__)
#define RUNNER_DO_CHECK_CONTAINS_(text, part, ...) RUNNER_TEXT_(STOP, contains, #text, #part, text, part __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_CONTAINS RUNNER_AT_ RUNNER_DO_CHECK_CONTAINS_
#define RUNNER_DO_CHECK_STARTS_WITH_(text, prefix, ...) \
    RUNNER_TEXT_(STOP, starts_with, #text, #prefix, text, prefix __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_STARTS_WITH RUNNER_AT_ RUNNER_DO_CHECK_STARTS_WITH_
#define RUNNER_DO_CHECK_ENDS_WITH_(text, suffix, ...) \
    RUNNER_TEXT_(STOP, ends_with, #text, #suffix, text, suffix __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_ENDS_WITH RUNNER_AT_ RUNNER_DO_CHECK_ENDS_WITH_
#define RUNNER_DO_CHECK_MATCHES_(text, pattern, ...) \
    RUNNER_TEXT_(STOP, matches, #text, #pattern, text, pattern __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_MATCHES RUNNER_AT_ RUNNER_DO_CHECK_MATCHES_
#define RUNNER_DO_SOFT_CHECK_CONTAINS_(text, part, ...) \
    RUNNER_TEXT_(GO_ON, contains, #text, #part, text, part __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_CONTAINS RUNNER_AT_ RUNNER_DO_SOFT_CHECK_CONTAINS_
#define RUNNER_DO_SOFT_CHECK_STARTS_WITH_(text, prefix, ...) \
    RUNNER_TEXT_(GO_ON, starts_with, #text, #prefix, text, prefix __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_STARTS_WITH RUNNER_AT_ RUNNER_DO_SOFT_CHECK_STARTS_WITH_
#define RUNNER_DO_SOFT_CHECK_ENDS_WITH_(text, suffix, ...) \
    RUNNER_TEXT_(GO_ON, ends_with, #text, #suffix, text, suffix __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_ENDS_WITH RUNNER_AT_ RUNNER_DO_SOFT_CHECK_ENDS_WITH_
#define RUNNER_DO_SOFT_CHECK_MATCHES_(text, pattern, ...) \
    RUNNER_TEXT_(GO_ON, matches, #text, #pattern, text, pattern __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_MATCHES RUNNER_AT_ RUNNER_DO_SOFT_CHECK_MATCHES_

// Two texts equal; when they differ, the message marks the first
// difference with its line and column and a caret.
#define RUNNER_DO_CHECK_TEXT_EQ_(left, right, ...) \
    RUNNER_CLAIM_(STOP, ::runner::text_difference(#left, #right, left, right) __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_TEXT_EQ RUNNER_AT_ RUNNER_DO_CHECK_TEXT_EQ_
#define RUNNER_DO_SOFT_CHECK_TEXT_EQ_(left, right, ...) \
    RUNNER_CLAIM_(GO_ON, ::runner::text_difference(#left, #right, left, right) __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_TEXT_EQ RUNNER_AT_ RUNNER_DO_SOFT_CHECK_TEXT_EQ_

// Ranges equal element by element; the message names the first index that
// differs, both elements there and both lengths.
#define RUNNER_DO_CHECK_RANGE_EQ_(left, right, ...) \
    RUNNER_CLAIM_(STOP, ::runner::elementwise_difference(#left, #right, left, right) __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_RANGE_EQ RUNNER_AT_ RUNNER_DO_CHECK_RANGE_EQ_
#define RUNNER_DO_SOFT_CHECK_RANGE_EQ_(left, right, ...) \
    RUNNER_CLAIM_(GO_ON, ::runner::elementwise_difference(#left, #right, left, right) __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_RANGE_EQ RUNNER_AT_ RUNNER_DO_SOFT_CHECK_RANGE_EQ_

// Ranges with the same elements in any order, as often each (multisets).
#define RUNNER_DO_CHECK_UNORDERED_EQ_(left, right, ...)                                                                    \
    RUNNER_CLAIM_(STOP, ::runner::unordered_difference(::runner::Containment::equal, #left, #right, left, right)           \
                            __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_UNORDERED_EQ RUNNER_AT_ RUNNER_DO_CHECK_UNORDERED_EQ_
#define RUNNER_DO_SOFT_CHECK_UNORDERED_EQ_(left, right, ...)                                                                \
    RUNNER_CLAIM_(GO_ON, ::runner::unordered_difference(::runner::Containment::equal, #left, #right, left, right)           \
                             __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_UNORDERED_EQ RUNNER_AT_ RUNNER_DO_SOFT_CHECK_UNORDERED_EQ_

// A range that holds every element of `elements`, as often as it stands
// there (multiset containment), in any order.
#define RUNNER_DO_CHECK_CONTAINS_ALL_(range, elements, ...)                                                                   \
    RUNNER_CLAIM_(STOP,                                                                                                       \
                  ::runner::unordered_difference(::runner::Containment::all_of_right, #range, #elements, range, elements)     \
                      __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_CONTAINS_ALL RUNNER_AT_ RUNNER_DO_CHECK_CONTAINS_ALL_
#define RUNNER_DO_SOFT_CHECK_CONTAINS_ALL_(range, elements, ...)                                                              \
    RUNNER_CLAIM_(GO_ON,                                                                                                      \
                  ::runner::unordered_difference(::runner::Containment::all_of_right, #range, #elements, range, elements)     \
                      __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_CONTAINS_ALL RUNNER_AT_ RUNNER_DO_SOFT_CHECK_CONTAINS_ALL_

#if RUNNER_THROW_CHECKS_

// The expression throws an exception of `type` (or of a type derived from
// it); optional message after the type. A failed check inside the
// expression fails the case as it is.
#define RUNNER_THROWS_TYPE_(family, expression_text, type_text, expression, type, ...)              \
    do {                                                                                            \
        bool runner_expected_thrown_ = false;                                                       \
        std::optional<std::string> runner_thrown_;                                                  \
        try {                                                                                       \
            static_cast<void>(expression);                                                          \
        } catch (const type&) {                                                                     \
            runner_expected_thrown_ = true;                                                         \
        } catch (const ::runner::CheckFailure&) {                                                   \
            throw;                                                                                  \
        } catch (...) {                                                                             \
            runner_thrown_ = ::runner::current_exception_text();                                    \
        }                                                                                           \
        if (!runner_expected_thrown_)                                                               \
            RUNNER_FAILED_(family, ::runner::throws_message(expression_text, type_text, runner_thrown_ \
                                                                __VA_OPT__(, ::runner::concat(__VA_ARGS__)))); \
    } while (0)
#define RUNNER_DO_CHECK_THROWS_TYPE_(expression, type, ...) \
    RUNNER_THROWS_TYPE_(STOP, #expression, #type, expression, type __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_THROWS_TYPE RUNNER_AT_ RUNNER_DO_CHECK_THROWS_TYPE_
#define RUNNER_DO_SOFT_CHECK_THROWS_TYPE_(expression, type, ...) \
    RUNNER_THROWS_TYPE_(GO_ON, #expression, #type, expression, type __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_THROWS_TYPE RUNNER_AT_ RUNNER_DO_SOFT_CHECK_THROWS_TYPE_

// The expression throws an exception of `type` (a type with what()) whose
// message is `text` (THROWS_MESSAGE) or contains it (THROWS_CONTAINING).
// The check keeps its own copy of the text, which may be built in place
// ("bad input: " + s) and so die with the statement that names it.
#define RUNNER_THROWS_TEXT_(family, how, expression_text, type_text, expression, type, text, ...)          \
    do {                                                                                                   \
        bool runner_matched_ = false;                                                                      \
        std::optional<std::string> runner_thrown_;                                                         \
        const std::string runner_text_{std::string_view(text)};                                            \
        try {                                                                                              \
            static_cast<void>(expression);                                                                 \
        } catch (const type& runner_caught_) {                                                             \
            runner_matched_ = ::runner::thrown_text_matches(how, runner_caught_.what(), runner_text_);     \
            if (!runner_matched_) runner_thrown_ = ::runner::current_exception_text();                     \
        } catch (const ::runner::CheckFailure&) {                                                          \
            throw;                                                                                         \
        } catch (...) {                                                                                    \
            runner_thrown_ = ::runner::current_exception_text();                                           \
        }                                                                                                  \
        if (!runner_matched_)                                                                              \
            RUNNER_FAILED_(family, ::runner::throws_text_message(expression_text, type_text, how, runner_text_, \
                                                                 runner_thrown_ __VA_OPT__(, ::runner::concat(__VA_ARGS__)))); \
    } while (0)
#define RUNNER_DO_CHECK_THROWS_MESSAGE_(expression, type, text, ...)                                                      \
    RUNNER_THROWS_TEXT_(STOP, ::runner::ThrownText::equal, #expression, #type, expression, type, text                     \
                            __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_THROWS_MESSAGE RUNNER_AT_ RUNNER_DO_CHECK_THROWS_MESSAGE_
#define RUNNER_DO_CHECK_THROWS_CONTAINING_(expression, type, text, ...)                                                   \
    RUNNER_THROWS_TEXT_(STOP, ::runner::ThrownText::containing, #expression, #type, expression, type,                     \
                        text __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_THROWS_CONTAINING RUNNER_AT_ RUNNER_DO_CHECK_THROWS_CONTAINING_
#define RUNNER_DO_SOFT_CHECK_THROWS_MESSAGE_(expression, type, text, ...)                                                 \
    RUNNER_THROWS_TEXT_(GO_ON, ::runner::ThrownText::equal, #expression, #type, expression, type, text                    \
                            __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_THROWS_MESSAGE RUNNER_AT_ RUNNER_DO_SOFT_CHECK_THROWS_MESSAGE_
#define RUNNER_DO_SOFT_CHECK_THROWS_CONTAINING_(expression, type, text, ...)                                              \
    RUNNER_THROWS_TEXT_(GO_ON, ::runner::ThrownText::containing, #expression, #type, expression, type,                    \
                        text __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_THROWS_CONTAINING RUNNER_AT_ RUNNER_DO_SOFT_CHECK_THROWS_CONTAINING_

// The expression throws something, whatever it is (a failed check inside
// it is no throw but that check's failure).
#define RUNNER_THROWS_(family, expression_text, expression, ...)                                              \
    do {                                                                                                      \
        bool runner_thrown_ = false;                                                                          \
        try {                                                                                                 \
            static_cast<void>(expression);                                                                    \
        } catch (const ::runner::CheckFailure&) {                                                             \
            throw;                                                                                            \
        } catch (...) {                                                                                       \
            runner_thrown_ = true;                                                                            \
        }                                                                                                     \
        if (!runner_thrown_)                                                                                  \
            RUNNER_FAILED_(family, ::runner::throws_anything_message(expression_text __VA_OPT__(, ::runner::concat(__VA_ARGS__)))); \
    } while (0)
#define RUNNER_DO_CHECK_THROWS_(expression, ...) RUNNER_THROWS_(STOP, #expression, expression __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_THROWS RUNNER_AT_ RUNNER_DO_CHECK_THROWS_
#define RUNNER_DO_SOFT_CHECK_THROWS_(expression, ...) \
    RUNNER_THROWS_(GO_ON, #expression, expression __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_THROWS RUNNER_AT_ RUNNER_DO_SOFT_CHECK_THROWS_

// The expression throws nothing; optional message after it. A failed check
// inside the expression fails the case as it is.
#define RUNNER_NO_THROW_(family, expression_text, expression, ...)                                       \
    do {                                                                                                 \
        std::optional<std::string> runner_thrown_;                                                       \
        try {                                                                                            \
            static_cast<void>(expression);                                                               \
        } catch (const ::runner::CheckFailure&) {                                                        \
            throw;                                                                                       \
        } catch (...) {                                                                                  \
            runner_thrown_ = ::runner::current_exception_text();                                         \
        }                                                                                                \
        if (runner_thrown_)                                                                              \
            RUNNER_FAILED_(family, ::runner::no_throw_message(expression_text, *runner_thrown_           \
                                                                  __VA_OPT__(, ::runner::concat(__VA_ARGS__)))); \
    } while (0)
#define RUNNER_DO_CHECK_NO_THROW_(expression, ...) RUNNER_NO_THROW_(STOP, #expression, expression __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_CHECK_NO_THROW RUNNER_AT_ RUNNER_DO_CHECK_NO_THROW_
#define RUNNER_DO_SOFT_CHECK_NO_THROW_(expression, ...) \
    RUNNER_NO_THROW_(GO_ON, #expression, expression __VA_OPT__(, ) __VA_ARGS__)
#define TESTRUN_SOFT_CHECK_NO_THROW RUNNER_AT_ RUNNER_DO_SOFT_CHECK_NO_THROW_

// A set-up step whose error result must not occur: yields the value, or ends
// the case with "M: " + the error. Each step is the construction of a
// runner::SetUpStep at the macro's name (so at its first token, as a check
// is), called with the macro's arguments.
#define TESTRUN_EXPECT_OK ::runner::SetUpStep::with_text(RUNNER_HERE_)
// The same without a text of its own.
#define TESTRUN_UNWRAP ::runner::SetUpStep::unwrap(RUNNER_HERE_)
// A value that must be present.
#define TESTRUN_UNWRAP_SOME ::runner::SetUpStep::unwrap_some(RUNNER_HERE_)

#else  // built without exceptions

// What an expression throws cannot be checked without exceptions.
#define RUNNER_REFUSED_(name) \
    static_assert(false, name " needs exceptions, and this file is compiled without them (-fno-exceptions)")
#define TESTRUN_CHECK_THROWS_TYPE(...) RUNNER_REFUSED_("CHECK_THROWS_TYPE")
#define TESTRUN_SOFT_CHECK_THROWS_TYPE(...) RUNNER_REFUSED_("SOFT_CHECK_THROWS_TYPE")
#define TESTRUN_CHECK_THROWS_MESSAGE(...) RUNNER_REFUSED_("CHECK_THROWS_MESSAGE")
#define TESTRUN_SOFT_CHECK_THROWS_MESSAGE(...) RUNNER_REFUSED_("SOFT_CHECK_THROWS_MESSAGE")
#define TESTRUN_CHECK_THROWS_CONTAINING(...) RUNNER_REFUSED_("CHECK_THROWS_CONTAINING")
#define TESTRUN_SOFT_CHECK_THROWS_CONTAINING(...) RUNNER_REFUSED_("SOFT_CHECK_THROWS_CONTAINING")
#define TESTRUN_CHECK_THROWS(...) RUNNER_REFUSED_("CHECK_THROWS")
#define TESTRUN_SOFT_CHECK_THROWS(...) RUNNER_REFUSED_("SOFT_CHECK_THROWS")
#define TESTRUN_CHECK_NO_THROW(...) RUNNER_REFUSED_("CHECK_NO_THROW")
#define TESTRUN_SOFT_CHECK_NO_THROW(...) RUNNER_REFUSED_("SOFT_CHECK_NO_THROW")

// A set-up step yields its value or ends the function it stands in, as a
// stopping check does (a statement expression, which GCC and Clang offer).
// The step's name opens the statement expression and keeps its position,
// as RUNNER_AT_ does for a check; the function-like macro after it takes
// the step's arguments and closes the expression.
#if defined(__GNUC__)
#define RUNNER_UNWRAP_AT_ __extension__({ const ::runner::SourceLocation runner_here_ = RUNNER_HERE_;
#define RUNNER_UNWRAP_(result, text)                                                                            \
    auto runner_result_ = (result);                                                                             \
    if (!::runner::holds_value(runner_result_)) {                                                               \
        ::runner::check_failed(::runner::OnFailure::stop_by_return,                                             \
                               ::runner::missing_value_message(runner_result_, text), runner_here_);           \
        return;                                                                                                 \
    }                                                                                                           \
    ::runner::take_value(std::move(runner_result_));                                                            \
    })
#define TESTRUN_EXPECT_OK RUNNER_UNWRAP_AT_ RUNNER_DO_EXPECT_OK_
#define RUNNER_DO_EXPECT_OK_(result, text) RUNNER_UNWRAP_(result, text)
#define TESTRUN_UNWRAP RUNNER_UNWRAP_AT_ RUNNER_DO_UNWRAP_
#define RUNNER_DO_UNWRAP_(result) RUNNER_UNWRAP_(result, ::runner::unwrap_error_text)
#define TESTRUN_UNWRAP_SOME RUNNER_UNWRAP_AT_ RUNNER_DO_UNWRAP_SOME_
#define RUNNER_DO_UNWRAP_SOME_(value) RUNNER_UNWRAP_(value, ::runner::unwrap_absent_text)
#else
#define RUNNER_UNWRAP_REFUSED_(...) \
    static_assert(false, "EXPECT_OK, UNWRAP and UNWRAP_SOME need exceptions with this compiler")
#define TESTRUN_EXPECT_OK(...) RUNNER_UNWRAP_REFUSED_()
#define TESTRUN_UNWRAP(...) RUNNER_UNWRAP_REFUSED_()
#define TESTRUN_UNWRAP_SOME(...) RUNNER_UNWRAP_REFUSED_()
#endif

#endif

// The short names, unless the file asks for the prefixed ones alone
// (TESTRUN_NO_SHORT_NAMES, defined before the first include): a suite that
// moves over from a framework whose CHECK it still includes uses
// TESTRUN_CHECK, TESTRUN_CHECK_EQ, ... beside it.
#if !defined(TESTRUN_NO_SHORT_NAMES)
#define CHECK TESTRUN_CHECK
#define CHECK_CLOSE TESTRUN_CHECK_CLOSE
#define CHECK_CONTAINS TESTRUN_CHECK_CONTAINS
#define CHECK_CONTAINS_ALL TESTRUN_CHECK_CONTAINS_ALL
#define CHECK_ENDS_WITH TESTRUN_CHECK_ENDS_WITH
#define CHECK_EQ TESTRUN_CHECK_EQ
#define CHECK_GE TESTRUN_CHECK_GE
#define CHECK_GT TESTRUN_CHECK_GT
#define CHECK_LE TESTRUN_CHECK_LE
#define CHECK_LT TESTRUN_CHECK_LT
#define CHECK_MATCHES TESTRUN_CHECK_MATCHES
#define CHECK_MSG TESTRUN_CHECK_MSG
#define CHECK_NE TESTRUN_CHECK_NE
#define CHECK_NO_THROW TESTRUN_CHECK_NO_THROW
#define CHECK_RANGE_EQ TESTRUN_CHECK_RANGE_EQ
#define CHECK_STARTS_WITH TESTRUN_CHECK_STARTS_WITH
#define CHECK_TEXT_EQ TESTRUN_CHECK_TEXT_EQ
#define CHECK_THROWS TESTRUN_CHECK_THROWS
#define CHECK_THROWS_CONTAINING TESTRUN_CHECK_THROWS_CONTAINING
#define CHECK_THROWS_MESSAGE TESTRUN_CHECK_THROWS_MESSAGE
#define CHECK_THROWS_TYPE TESTRUN_CHECK_THROWS_TYPE
#define CHECK_UNORDERED_EQ TESTRUN_CHECK_UNORDERED_EQ
#define CHECK_WITHIN_ULPS TESTRUN_CHECK_WITHIN_ULPS
#define SOFT_CHECK TESTRUN_SOFT_CHECK
#define SOFT_CHECK_CLOSE TESTRUN_SOFT_CHECK_CLOSE
#define SOFT_CHECK_CONTAINS TESTRUN_SOFT_CHECK_CONTAINS
#define SOFT_CHECK_CONTAINS_ALL TESTRUN_SOFT_CHECK_CONTAINS_ALL
#define SOFT_CHECK_ENDS_WITH TESTRUN_SOFT_CHECK_ENDS_WITH
#define SOFT_CHECK_EQ TESTRUN_SOFT_CHECK_EQ
#define SOFT_CHECK_GE TESTRUN_SOFT_CHECK_GE
#define SOFT_CHECK_GT TESTRUN_SOFT_CHECK_GT
#define SOFT_CHECK_LE TESTRUN_SOFT_CHECK_LE
#define SOFT_CHECK_LT TESTRUN_SOFT_CHECK_LT
#define SOFT_CHECK_MATCHES TESTRUN_SOFT_CHECK_MATCHES
#define SOFT_CHECK_MSG TESTRUN_SOFT_CHECK_MSG
#define SOFT_CHECK_NE TESTRUN_SOFT_CHECK_NE
#define SOFT_CHECK_NO_THROW TESTRUN_SOFT_CHECK_NO_THROW
#define SOFT_CHECK_RANGE_EQ TESTRUN_SOFT_CHECK_RANGE_EQ
#define SOFT_CHECK_STARTS_WITH TESTRUN_SOFT_CHECK_STARTS_WITH
#define SOFT_CHECK_TEXT_EQ TESTRUN_SOFT_CHECK_TEXT_EQ
#define SOFT_CHECK_THROWS TESTRUN_SOFT_CHECK_THROWS
#define SOFT_CHECK_THROWS_CONTAINING TESTRUN_SOFT_CHECK_THROWS_CONTAINING
#define SOFT_CHECK_THROWS_MESSAGE TESTRUN_SOFT_CHECK_THROWS_MESSAGE
#define SOFT_CHECK_THROWS_TYPE TESTRUN_SOFT_CHECK_THROWS_TYPE
#define SOFT_CHECK_UNORDERED_EQ TESTRUN_SOFT_CHECK_UNORDERED_EQ
#define SOFT_CHECK_WITHIN_ULPS TESTRUN_SOFT_CHECK_WITHIN_ULPS
#define EXPECT_OK TESTRUN_EXPECT_OK
#define UNWRAP TESTRUN_UNWRAP
#define UNWRAP_SOME TESTRUN_UNWRAP_SOME
#endif
