/*
 * Builds the failure texts for range comparisons from finished strings. The templates in the
 * header walk the ranges, make the debug forms and call in here once a comparison has failed. The
 * details start with a newline because claim_message appends them straight after "failed".
 */
#include "testrun/check_ranges.h"

namespace runner {

namespace {

std::string both_sides(const std::string& left, const std::string& right) {
    return "\n  left: " + left + "\n right: " + right;
}

}  // namespace

Claim elementwise_claim(std::string_view left_source, std::string_view right_source, std::string left,
                        std::string right, std::size_t index, std::optional<std::string> left_element,
                        std::optional<std::string> right_element, std::size_t left_length,
                        std::size_t right_length) {
    // At most one element is absent, since two ranges that end together don't differ: [1] against
    // [1, 2] gives index 1, left (none), right 2, lengths 1 and 2.
    return Claim{concat("`", left_source, "` equals `", right_source, "` element by element"),
                 both_sides(left, right) + concat("\n first difference at index ", index, ": left ",
                                                  left_element.value_or("(none)"), ", right ",
                                                  right_element.value_or("(none)"), "\n lengths: left ", left_length,
                                                  ", right ", right_length)};
}

Claim unordered_claim(Containment containment, std::string_view left_source, std::string_view right_source,
                      std::string left, std::string right, std::string left_only, std::string right_only) {
    // Surplus left elements don't break containment, so left_only goes unreported: [1, 1, 2]
    // against [1, 3] shows only missing: [3].
    if (containment == Containment::all_of_right)
        return Claim{concat("`", left_source, "` contains all of `", right_source, "`"),
                     both_sides(left, right) + "\n   missing: " + right_only};
    return Claim{concat("`", left_source, "` equals `", right_source, "` in any order"),
                 both_sides(left, right) + "\n  left only: " + left_only + "\n right only: " + right_only};
}

}  // namespace runner
