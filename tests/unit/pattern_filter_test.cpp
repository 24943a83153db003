// The build systems' filter in the list forms they send
// (TESTBRIDGE_TEST_ONLY), read and matched against case names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/pattern_filter.h"

namespace {

using runner::parse_pattern_filter;
using runner::pattern_matches;

TEST(PatternFilter, ListForms) {
    struct {
        const char* text;
        std::vector<std::string> include, exclude;
    } cases[] = {
        {"abc", {"abc"}, {}},
        {"a:b", {"a", "b"}, {}},
        {"a,b", {"a", "b"}, {}},
        {"a b\tc", {"a", "b", "c"}, {}},
        {"pass*", {"pass*"}, {}},
        {"-a", {}, {"a"}},
        {"a*:b-c*", {"a*", "b"}, {"c*"}},
        {"a-b-c", {"a"}, {"b-c"}},  // only the first '-' starts the negative part
        {"-a:b", {}, {"a", "b"}},
        {"module::case", {"module::case"}, {}},  // "::" is part of a name
        {"a::b:c", {"a::b", "c"}, {}},
        {"a::", {"a::"}, {}},
        {"::a", {"::a"}, {}},
        {"a:::b", {"a::", "b"}, {}},
        {"::", {"::"}, {}},
        {":a,,b:", {"a", "b"}, {}},  // empty patterns are dropped
        {"-", {}, {}},
    };
    for (const auto& c : cases) {
        auto filter = parse_pattern_filter(c.text);
        EXPECT_EQ(filter.text, c.text);
        EXPECT_EQ(filter.include, c.include) << c.text;
        EXPECT_EQ(filter.exclude, c.exclude) << c.text;
    }
}

TEST(PatternFilter, Matching) {
    struct {
        const char* name;
        const char* pattern;
        bool exact;
        bool matches;
    } cases[] = {
        // A plain pattern: substring, or the whole name with --exact.
        {"passes_quietly", "quiet", false, true},
        {"passes_quietly", "quiet", true, false},
        {"passes_quietly", "passes_quietly", true, true},
        // A glob matches the whole name, --exact or not.
        {"passes_quietly", "pass*", false, true},
        {"fails_check", "pass*", false, false},
        {"passes_quietly", "*quiet", false, false},
        {"passes_quietly", "*quiet*", true, true},
        {"passes", "pass?s", false, true},
        {"passes", "pass?", false, false},
        {"ab", "a*?b", false, false},
        {"axxb", "a*?b", false, true},
        {"", "*", false, true},
        {"", "?", false, false},
        {"a*b", "a*b", false, true},
        {"aaaa", "*a*a*a*a*a*", false, false},
        {"mississippi", "m*iss*ppi", false, true},
        {"mississippi", "m*iss*ppx", false, false},
        // '?' is one character, however many bytes.
        {"gr\xC3\xBC\xC3\x9F" "t", "gr??t", false, true},
        {"gr\xC3\xBC\xC3\x9F" "t", "gr???t", false, false},
        {"a\xFF" "b", "a?b", false, true},  // a byte that is no character counts as one
    };
    for (const auto& c : cases)
        EXPECT_EQ(pattern_matches(c.name, c.pattern, c.exact), c.matches) << c.name << " / " << c.pattern;
}

TEST(PatternFilter, PositivesThenNegatives) {
    struct {
        const char* text;
        const char* name;
        bool selected;
    } cases[] = {
        {"a*:b-ab*", "axe", true},
        {"a*:b-ab*", "abc", false},   // a positive pattern matches, a negative one too
        {"a*:b-ab*", "xbx", true},    // plain "b" anywhere in the name
        {"a*:b-ab*", "xyz", false},   // no positive pattern matches
        {"-slow", "passes", true},    // only negatives: every other case
        {"-slow", "slow_case", false},
        {"-", "anything", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_pattern_filter(c.text).selects(c.name, false), c.selected) << c.text << " / " << c.name;
}

}  // namespace
