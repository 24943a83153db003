// Optional attributes of a case registered with TESTRUN_CASE. Each attribute
// is a small value that writes itself into the case's descriptor; a new
// attribute is one more type with `constexpr void apply(TestCase&) const`
// (descriptors are built at compile time), and the registration macro takes
// it as it is.
#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <optional>
#include <string_view>
#include <type_traits>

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
constexpr TimeLimitAttribute time_limit(std::chrono::seconds limit) {
    return {static_cast<std::size_t>(limit.count())};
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
inline void a_case_carries_at_most_max_tags_tags() {}
}  // namespace refused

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

// Tags that filter expressions select by (`tag:slow`); a case may carry the
// attribute more than once, up to max_tags tags in all.
template <std::size_t N>
struct TagsAttribute {
    std::array<std::string_view, N> names;
    constexpr void apply(TestCase& desc) const {
        std::size_t used = 0;
        while (used < max_tags && !desc.tags[used].empty()) ++used;
        for (std::string_view name : names) {
            if (used == max_tags) {
                // A registration evaluated while compiling stops there with
                // this error; a table built at start-up keeps the first ones.
                if (std::is_constant_evaluated()) refused::a_case_carries_at_most_max_tags_tags();
                return;
            }
            desc.tags[used++] = name;
        }
    }
};
// Evaluated while compiling, so that a tag that a filter could not name
// (empty, a space, a parenthesis) is a compile error.
template <class... Names>
    requires(sizeof...(Names) > 0 && (std::convertible_to<const Names&, std::string_view> && ...))
consteval TagsAttribute<sizeof...(Names)> tags(const Names&... names) {
    static_assert(sizeof...(Names) <= max_tags, "a case carries at most runner::max_tags tags");
    TagsAttribute<sizeof...(Names)> attribute{{std::string_view(names)...}};
    for (std::string_view name : attribute.names)
        if (!is_valid_tag(name)) refused::a_tag_or_group_name_is_letters_digits_underscore_dash_or_dot();
    return attribute;
}

consteval ExclusiveAttribute exclusive(std::string_view name) {
    if (!is_valid_tag(name)) refused::a_tag_or_group_name_is_letters_digits_underscore_dash_or_dot();
    return {name};
}

}  // namespace runner
