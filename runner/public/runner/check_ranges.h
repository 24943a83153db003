// The claims of the checks that compare ranges: element by element, or as
// multisets (each element as often, in any order). Elements compare with
// == (integers of mixed signedness by value) and need a debug form. A range
// is what a range-based for loop can iterate, more than once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runner/check_text.h"
#include "runner/debug_form.h"

namespace runner {

namespace range_detail {

// Element equality as the comparison checks have it: integers of mixed
// signedness by value.
template <class L, class R>
bool elements_equal(const L& left, const R& right) {
    if constexpr (std::is_integral_v<L> && std::is_integral_v<R> && !std::is_same_v<L, bool> &&
                  !std::is_same_v<R, bool> && std::is_signed_v<L> != std::is_signed_v<R>)
        return std::cmp_equal(left, right);
    else
        return static_cast<bool>(left == right);
}

// The range's first and past-the-end iterators, found as a range-based for
// loop finds them.
template <class R>
auto first_of(const R& range) {
    if constexpr (std::is_array_v<R>) return range + 0;
    else if constexpr (requires { range.begin(); }) return range.begin();
    else return begin(range);
}
template <class R>
auto end_of(const R& range) {
    if constexpr (std::is_array_v<R>) return range + std::extent_v<R>;
    else if constexpr (requires { range.end(); }) return range.end();
    else return end(range);
}

// How often an element equal to `element` stands in `range`.
template <class R, class E>
std::size_t count_equal(const R& range, const E& element) {
    std::size_t count = 0;
    for (const auto& candidate : range)
        if (elements_equal(candidate, element)) ++count;
    return count;
}

// Whether an element equal to the one at `at` stands before it.
template <class R, class I>
bool seen_before(const R& range, const I& at) {
    for (auto i = first_of(range); i != at; ++i)
        if (elements_equal(*i, *at)) return true;
    return false;
}

// Each element of `range` that `range` holds more often than `other`, as
// often as it has more, in their debug forms: "[a, a, b]".
template <class R, class O>
std::string surplus(const R& range, const O& other) {
    std::string out = "[";
    for (auto i = first_of(range), last = end_of(range); i != last; ++i) {
        if (seen_before(range, i)) continue;
        const std::size_t here = count_equal(range, *i), there = count_equal(other, *i);
        for (std::size_t n = there; n < here; ++n) out += (out.size() > 1 ? ", " : "") + debug_form(*i);
    }
    return out + "]";
}

}  // namespace range_detail

// "`L` equals `R` element by element", with both ranges, the first index
// that differs with the element of each side there ("(none)" past its end)
// and both lengths.
Claim elementwise_claim(std::string_view left_source, std::string_view right_source, std::string left,
                        std::string right, std::size_t index, std::optional<std::string> left_element,
                        std::optional<std::string> right_element, std::size_t left_length,
                        std::size_t right_length);

// Empty when both ranges hold equal elements in the same order.
template <class L, class R>
std::optional<Claim> elementwise_difference(std::string_view left_source, std::string_view right_source,
                                            const L& left, const R& right) {
    auto l = range_detail::first_of(left);
    auto r = range_detail::first_of(right);
    const auto l_end = range_detail::end_of(left);
    const auto r_end = range_detail::end_of(right);
    std::size_t index = 0;
    while (l != l_end && r != r_end && range_detail::elements_equal(*l, *r)) ++l, ++r, ++index;
    if (l == l_end && r == r_end) return std::nullopt;
    std::optional<std::string> left_element, right_element;
    if (l != l_end) left_element = debug_form(*l);
    if (r != r_end) right_element = debug_form(*r);
    std::size_t left_length = index, right_length = index;
    for (; l != l_end; ++l) ++left_length;
    for (; r != r_end; ++r) ++right_length;
    return elementwise_claim(left_source, right_source, debug_form(left), debug_form(right), index,
                             std::move(left_element), std::move(right_element), left_length, right_length);
}

enum class Containment {
    equal,         // the same elements, as often each
    all_of_right,  // the left holds every element of the right, as often
};

// "`L` equals `R` in any order" with "\n  left only: [..]\n right only: [..]",
// or "`L` contains all of `R`" with "\n   missing: [..]"; both ranges first.
Claim unordered_claim(Containment containment, std::string_view left_source, std::string_view right_source,
                      std::string left, std::string right, std::string left_only, std::string right_only);

// Empty when the ranges stand in `containment`, counting how often each
// element stands on either side.
template <class L, class R>
std::optional<Claim> unordered_difference(Containment containment, std::string_view left_source,
                                          std::string_view right_source, const L& left, const R& right) {
    std::string left_only = range_detail::surplus(left, right);
    std::string right_only = range_detail::surplus(right, left);
    const bool holds = right_only == "[]" && (containment == Containment::all_of_right || left_only == "[]");
    if (holds) return std::nullopt;
    return unordered_claim(containment, left_source, right_source, debug_form(left), debug_form(right),
                           std::move(left_only), std::move(right_only));
}

}  // namespace runner
