// Type-parameterised cases: one registration gives one case per type of a
// type list, each an ordinary case named "BASE/TYPE":
//
//     using sizes = runner::types<int, long, runner::named_type<std::string, "string">>;
//     TESTRUN_TYPED_CASE(holds_zero, sizes, T) { CHECK_EQ(T{}, T{}); }
//
// gives "holds_zero/int", "holds_zero/long" and "holds_zero/string". A type
// is named by runner::named_type, or else by its readable (demangled) name,
// kept to letters, digits, '_', '.' and '-' (runner/case_name.h):
// "unsigned long" gives "unsigned_long". Readable names differ between
// compilers; name the types whose cases must be named the same everywhere,
// and every type in a program built without run-time type information.
// An empty list (runner::types<>) is refused before anything runs, unless
// the registration takes runner::allow_empty().
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "testrun/case_attributes.h"
#include "testrun/generated_cases.h"
#include "testrun/registry.h"
#include "testrun/source_location.h"

namespace runner {

// The types of a type-parameterised case.
template <class... T>
struct types {};

// A name given in the source, usable as a template argument.
template <std::size_t N>
struct fixed_name {
    char text[N] = {};
    constexpr fixed_name(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// `T` in a type list, with the name its case gets.
template <class T, fixed_name Name>
struct named_type {};

// The readable name of a type: demangled where the compiler's names are
// mangled.
std::string readable_type_name(const std::type_info& type);

namespace typed_detail {

template <class T>
inline constexpr bool always_false = false;

template <class T>
struct entry {
    using type = T;
#if defined(__cpp_rtti) || defined(__GXX_RTTI) || defined(_CPPRTTI)
    static std::string name() { return readable_type_name(typeid(T)); }
#else
    // Without run-time type information no type has a readable name: only
    // the named ones can stand in the list.
    static std::string name() {
        static_assert(always_false<T>, "without run-time type information, name each type with runner::named_type");
        return {};
    }
#endif
};

template <class T, fixed_name Name>
struct entry<named_type<T, Name>> {
    using type = T;
    static std::string name() { return std::string(Name.view()); }
};

}  // namespace typed_detail

// The cases of one type list.
class TypedCases final : public GeneratedCases {
public:
    // `body_for` is a generic callable: `body_for.template operator()<T>()`
    // gives the body for T.
    template <class... T, class BodyFor, CaseAttribute... Attributes>
    TypedCases(types<T...>, const BodyFor& body_for, std::string_view base, SourceLocation where,
               std::size_t name_offset, const Attributes&... attributes) {
        const std::vector<std::string> parts = {typed_detail::entry<T>::name()...};
        const std::vector<CaseBody::Plain> bodies = {
            body_for.template operator()<typename typed_detail::entry<T>::type>()...};
        const TestCase prototype = registered_case(base, nullptr, where, name_offset, attributes...);
        generate(
            prototype, parts, [&bodies](std::size_t i) { return CaseBody(bodies[i]); }, allows_empty<Attributes...>);
    }
};

}  // namespace runner

// Defines one case per type of `type_list` (a runner::types, as one macro
// argument: an alias or a name without commas), named "name/TYPE"; the
// braced body follows, a function template whose type parameter is
// `type_parameter`. Attributes after it, as for TESTRUN_CASE, apply to every
// type.
#define TESTRUN_TYPED_CASE RUNNER_WRITTEN_AT_ RUNNER_TESTRUN_TYPED_CASE_
#define RUNNER_TESTRUN_TYPED_CASE_(name, type_list, type_parameter, ...)                                  \
    testrun_at_##name{};                                                                                  \
    template <class type_parameter>                                                                       \
    static void testrun_body_##name();                                                                    \
    [[maybe_unused]] static const ::runner::TypedCases testrun_link_##name{                               \
        type_list{}, []<class testrun_type_>() { return &testrun_body_##name<testrun_type_>; }, #name,    \
        testrun_at_##name.in(__FILE__), sizeof("TESTRUN_TYPED_CASE(") - 1 __VA_OPT__(, ) __VA_ARGS__};    \
    template <class type_parameter>                                                                       \
    static void testrun_body_##name()
