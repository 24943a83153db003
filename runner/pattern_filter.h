// The test filter that build systems hand a test program in its environment
// (TESTBRIDGE_TEST_ONLY), in the list form they write it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runner {

// "POSITIVE[-NEGATIVE]": the patterns before the first '-' select cases,
// the patterns after it drop them. Within each part, patterns are separated
// by ':', ',' or white space; "::" stays inside a pattern, since cases are
// often named "module::case". Empty patterns are dropped.
struct PatternFilter {
    std::string text;                  // as the build system wrote it
    std::vector<std::string> include;  // none: every case
    std::vector<std::string> exclude;

    // Whether the filter keeps the case named `name`; `exact` is that of
    // the command line and applies to plain patterns only.
    bool selects(std::string_view name, bool exact) const;
};

PatternFilter parse_pattern_filter(std::string_view text);

// A pattern with '*' (any run of characters) or '?' (one character) must
// match the whole name; a plain pattern matches anywhere in the name as a
// byte substring, or the whole name when `exact` is on.
bool pattern_matches(std::string_view name, std::string_view pattern, bool exact);

}  // namespace runner
