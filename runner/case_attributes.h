// Optional attributes of a case registered with TESTRUN_CASE. Each attribute
// is a small value that writes itself into the case's descriptor; a new
// attribute is one more type with `constexpr void apply(TestCase&) const`
// (descriptors are built at compile time), and the registration macro takes
// it as it is.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runner/case.h"

namespace runner {

// What every attribute offers: it changes the descriptor it is given and
// nothing else.
template <class A>
concept CaseAttribute = requires(const A& attribute, TestCase& desc) {
    { attribute.apply(desc) } -> std::same_as<void>;
};

// The case is not run unless ignored cases are asked for; the reason, if
// any, is shown beside it in the report.
struct IgnoreAttribute {
    std::optional<std::string_view> reason;
    constexpr void apply(TestCase& desc) const {
        desc.ignore = true;
        desc.ignore_message = reason;
    }
};
constexpr IgnoreAttribute ignore() { return {std::nullopt}; }
constexpr IgnoreAttribute ignore(std::string_view reason) { return {reason}; }

// The case passes only by failing; with a text, only by a failure whose
// message contains it.
struct ExpectFailureAttribute {
    ExpectedFailure expected;
    constexpr void apply(TestCase& desc) const { desc.expected_failure = expected; }
};
constexpr ExpectFailureAttribute expect_failure() { return {ExpectedFailure::any()}; }
constexpr ExpectFailureAttribute expect_failure(std::string_view text) { return {ExpectedFailure::containing(text)}; }

// The case's kind (report grouping and time limits); registered cases are
// unit cases unless they say otherwise.
struct KindAttribute {
    CaseKind kind;
    constexpr void apply(TestCase& desc) const { desc.kind = kind; }
};
constexpr KindAttribute kind(CaseKind kind) { return {kind}; }

// The case fails when it runs longer than this, whatever TESTRUN_TIMEOUT
// says. In the isolation mode its process is ended and the run goes on; with
// cases on threads the run ends there (a thread cannot be stopped).
struct TimeLimitAttribute {
    std::size_t seconds;
    constexpr void apply(TestCase& desc) const { desc.time_limit_seconds = seconds; }
};

namespace detail {
// Never defined: a limit out of range calls it, which stops the compiler
// with this name in its message.
void time_limit_must_be_1_to_1000000000_seconds();
}  // namespace detail

// From 1 s to max_time_limit_seconds, as TESTRUN_TIMEOUT; a limit out of
// that range does not compile.
consteval TimeLimitAttribute time_limit(std::chrono::seconds limit) {
    if (limit.count() < 1 || static_cast<std::uint64_t>(limit.count()) > max_time_limit_seconds)
        detail::time_limit_must_be_1_to_1000000000_seconds();
    return {static_cast<std::size_t>(limit.count())};
}

}  // namespace runner
