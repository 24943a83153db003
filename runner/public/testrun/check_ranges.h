// The claims of the checks that compare ranges: element by element, or as
// multisets (each element as often, in any order). Elements compare with
// == (integers of mixed signedness by value) and need a debug form. A range
// is what a range-based for loop can iterate, more than once.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "testrun/check_text.h"
#include "testrun/debug_form.h"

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

// Pairs each element of `left` with the first element of `right` that it
// equals and that no earlier element took; marks the paired positions of
// both sides. An element that equals nothing (NaN) pairs with nothing, so it
// is left over wherever it stands.
template <class L, class R>
void pair_equal(const L& left, const R& right, std::vector<bool>& left_paired, std::vector<bool>& right_paired) {
    for (auto r = first_of(right), r_end = end_of(right); r != r_end; ++r) right_paired.push_back(false);
    for (auto l = first_of(left), l_end = end_of(left); l != l_end; ++l) {
        bool paired = false;
        std::size_t at = 0;
        for (auto r = first_of(right), r_end = end_of(right); r != r_end && !paired; ++r, ++at)
            if (!right_paired[at] && elements_equal(*l, *r)) paired = right_paired[at] = true;
        left_paired.push_back(paired);
    }
}

// The elements of `range` left unpaired, in their debug forms: "[a, a, b]".
// Equal ones stand together, where the first element equal to them stands
// (paired or not).
template <class R>
std::string unpaired(const R& range, const std::vector<bool>& paired) {
    std::string out = "[";
    auto show = [&out](const auto& element) { out += (out.size() > 1 ? ", " : "") + debug_form(element); };
    std::vector<bool> shown(paired.size(), false);
    std::size_t i = 0;
    for (auto at = first_of(range), last = end_of(range); at != last; ++at, ++i) {
        if (shown[i]) continue;
        if (!paired[i]) show(*at);
        std::size_t j = i + 1;
        for (auto later = std::next(at); later != last; ++later, ++j)
            if (!shown[j] && elements_equal(*later, *at)) {
                if (!paired[j]) show(*later);
                shown[j] = true;
            }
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
    std::vector<bool> left_paired, right_paired;
    range_detail::pair_equal(left, right, left_paired, right_paired);
    std::string left_only = range_detail::unpaired(left, left_paired);
    std::string right_only = range_detail::unpaired(right, right_paired);
    const bool holds = right_only == "[]" && (containment == Containment::all_of_right || left_only == "[]");
    if (holds) return std::nullopt;
    return unordered_claim(containment, left_source, right_source, debug_form(left), debug_form(right),
                           std::move(left_only), std::move(right_only));
}

}  // namespace runner
