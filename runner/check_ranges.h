// The claims of the checks that compare ranges: element by element, or as
// multisets (each element as often, in any order). Elements compare with
// == (integers of mixed signedness by value) and need a debug form.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace range_detail

// "`L` equals `R` element by element", with both ranges, the first index
// that differs with the element of each side there ("(none)" past its end)
// and both lengths.
Claim elementwise_claim(std::string_view left_source, std::string_view right_source, std::string left,
                        std::string right, std::size_t index, std::optional<std::string> left_element,
                        std::optional<std::string> right_element, std::size_t left_length,
                        std::size_t right_length);

// Empty when both ranges hold equal elements in the same order.
template <std::ranges::input_range L, std::ranges::input_range R>
std::optional<Claim> elementwise_difference(std::string_view left_source, std::string_view right_source,
                                            const L& left, const R& right) {
    auto l = std::ranges::begin(left);
    auto r = std::ranges::begin(right);
    const auto l_end = std::ranges::end(left);
    const auto r_end = std::ranges::end(right);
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

// Empty when the ranges stand in `containment`. Each element of the left
// takes the first element of the right that equals it and is not taken yet.
template <std::ranges::input_range L, std::ranges::input_range R>
std::optional<Claim> unordered_difference(Containment containment, std::string_view left_source,
                                          std::string_view right_source, const L& left, const R& right) {
    using Reference = std::ranges::range_reference_t<const R>;
    using Element = std::remove_cvref_t<Reference>;
    std::vector<Element> copies;  // of the elements of a range that makes them as it goes
    std::vector<const Element*> untaken;
    if constexpr (std::is_lvalue_reference_v<Reference>) {
        for (const Element& element : right) untaken.push_back(std::addressof(element));
    } else {
        for (auto&& element : right) copies.push_back(element);
        for (const Element& element : copies) untaken.push_back(&element);
    }
    std::string left_only = "[";
    for (const auto& element : left) {
        bool taken = false;
        for (auto& candidate : untaken) {
            if (candidate && range_detail::elements_equal(element, *candidate)) {
                candidate = nullptr;
                taken = true;
                break;
            }
        }
        if (!taken) left_only += (left_only.size() > 1 ? ", " : "") + debug_form(element);
    }
    std::string right_only = "[";
    for (const auto* candidate : untaken)
        if (candidate) right_only += (right_only.size() > 1 ? ", " : "") + debug_form(*candidate);
    left_only += "]";
    right_only += "]";
    const bool holds = right_only == "[]" && (containment == Containment::all_of_right || left_only == "[]");
    if (holds) return std::nullopt;
    return unordered_claim(containment, left_source, right_source, debug_form(left), debug_form(right),
                           std::move(left_only), std::move(right_only));
}

}  // namespace runner
