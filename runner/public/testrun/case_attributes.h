// Optional attributes of a case registered with TESTRUN_CASE. Each attribute
// is a small value that writes itself into the case's descriptor; a new
// attribute is one more type with `constexpr void apply(TestCase&) const`
// (descriptors are built at compile time), and the registration macro takes
// it as it is.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "testrun/case.h"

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

// A std::chrono duration of whole seconds (seconds, minutes, hours, ...),
// known by its members so that this header needs no <chrono>: every test
// file includes it, and <chrono> is half again as much text to compile.
template <class D>
concept WholeSecondsDuration = requires(const D& d) {
    requires std::is_integral_v<typename D::rep>;
    requires D::period::den == 1;
    { d.count() } -> std::same_as<typename D::rep>;
};

// From 1 s to max_time_limit_seconds, as TESTRUN_TIMEOUT; a limit out of
// that range does not compile.
template <WholeSecondsDuration D>
consteval TimeLimitAttribute time_limit(D limit) {
    constexpr auto seconds_per_unit = static_cast<std::uint64_t>(D::period::num);
    const auto count = limit.count();
    if (count < 1 || static_cast<std::uint64_t>(count) > max_time_limit_seconds / seconds_per_unit)
        detail::time_limit_must_be_1_to_1000000000_seconds();
    return {static_cast<std::size_t>(static_cast<std::uint64_t>(count) * seconds_per_unit)};
}

// The case runs with no other case in flight, in every mode of the run:
// for a case that changes what the whole process shares (the working
// directory, the environment, a global) or needs the machine to itself.
struct SerialAttribute {
    constexpr void apply(TestCase& desc) const { desc.serial = true; }
};
constexpr SerialAttribute serial() { return {}; }

// Never two cases of the group `name` at once (a port, a database, a file
// they share); other cases run beside them. The name is a tag's word, so
// that it can be a CTest resource lock.
struct ExclusiveAttribute {
    std::string_view group;
    constexpr void apply(TestCase& desc) const { desc.exclusive_group = group; }
};
consteval ExclusiveAttribute exclusive(std::string_view name);

// Not constexpr, on purpose: an attribute evaluated while compiling that
// calls one of these stops the compilation there, and the compiler's error
// names the fault (with or without exceptions).
namespace refused {
inline void a_tag_or_group_name_is_letters_digits_underscore_dash_or_dot() {}
inline void one_tags_attribute_per_case() {}
inline void an_exit_status_is_0_to_255() {}
inline void a_signal_is_1_to_64() {}
inline void an_exception_code_is_0x80000000_or_more() {}
inline void a_case_expects_a_failure_or_the_end_of_its_process_not_both() {}
}  // namespace refused

// The case passes only by ending its own process as the attribute says,
// and, with a text, only when the process's output (standard output and
// error, merged) contains it. It always runs in a process of its own, also
// when the other cases of the run stay on threads.
struct ExpectDeathAttribute {
    ExpectedDeath expected;
    constexpr void apply(TestCase& desc) const { desc.expected_death = expected; }
};

// The process exits with `status` (exit, quick_exit, _exit): 0 to 255,
// what every system reports whole.
consteval ExpectDeathAttribute expect_exit(int status, std::string_view output = {}) {
    if (status < 0 || status > 255) refused::an_exit_status_is_0_to_255();
    return {{ExpectedDeath::Kind::exit_status, static_cast<std::uint32_t>(status), output}};
}

// The process is killed by the signal (SIGABRT for abort, SIGSEGV for a bad
// pointer). On Windows, which ends no process by a signal, the ending that
// stands for it: the status of abort (3) for SIGABRT, and for SIGSEGV,
// SIGILL and SIGFPE the exceptions that POSIX reports by them (an access
// violation is SIGSEGV).
consteval ExpectDeathAttribute expect_signal(int signal, std::string_view output = {}) {
    if (signal < 1 || signal > 64) refused::a_signal_is_1_to_64();
    return {{ExpectedDeath::Kind::signal, static_cast<std::uint32_t>(signal), output}};
}

// Windows: the process is ended by the exception `code` (0xC0000005 for an
// access violation). Elsewhere no process ends so, and the case fails.
consteval ExpectDeathAttribute expect_exception_code(std::uint32_t code, std::string_view output = {}) {
    if (code < 0x80000000u) refused::an_exception_code_is_0x80000000_or_more();
    return {{ExpectedDeath::Kind::exception_code, code, output}};
}

// Whether `tag` can be a tag: letters, digits, '_', '-' and '.', at least
// one, so that it reads the same in a filter expression, a listing and a
// CTest label.
constexpr bool is_valid_tag(std::string_view tag) {
    if (tag.empty()) return false;
    for (char c : tag) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.';
        if (!word) return false;
    }
    return true;
}

// A tag's text as a template argument, so that the tags of a case are
// static data that its descriptor points at.
template <std::size_t N>
struct TagText {
    char text[N] = {};
    consteval TagText(const char (&literal)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = literal[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <TagText... Names>
struct TagList {
    static constexpr std::string_view names[] = {Names.view()...};
};

// Tags that filter expressions select by (`tag:slow`); one such attribute
// per case.
struct TagsAttribute {
    const std::string_view* names;
    std::size_t count;
    constexpr void apply(TestCase& desc) const {
        // A registration evaluated while compiling stops there; a table
        // built at start-up takes the last.
        if (desc.tag_count != 0 && std::is_constant_evaluated()) refused::one_tags_attribute_per_case();
        desc.tags = names;
        desc.tag_count = count;
    }
};
// runner::tags<"slow", "net">(). Evaluated while compiling, so that a tag
// that a filter could not name (empty, a space, a parenthesis) is a compile
// error.
template <TagText... Names>
    requires(sizeof...(Names) > 0)
consteval TagsAttribute tags() {
    for (std::string_view name : TagList<Names...>::names)
        if (!is_valid_tag(name)) refused::a_tag_or_group_name_is_letters_digits_underscore_dash_or_dot();
    return {TagList<Names...>::names, sizeof...(Names)};
}

consteval ExclusiveAttribute exclusive(std::string_view name) {
    if (!is_valid_tag(name)) refused::a_tag_or_group_name_is_letters_digits_underscore_dash_or_dot();
    return {name};
}

}  // namespace runner
