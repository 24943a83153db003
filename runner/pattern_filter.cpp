/*
 * Splits a filter text into include and exclude patterns and tests case names against them.
 * parse_pattern_filter cuts the text in two and tokenizes each half; selects then tries the
 * patterns through pattern_matches, which uses the glob matcher or a plain comparison depending on
 * whether the pattern holds a wildcard.
 */
#include "runner/pattern_filter.h"

#include <algorithm>

#include "runner/text.h"

namespace runner {

namespace {

// The patterns of one part of the filter.
std::vector<std::string> split_patterns(std::string_view part) {
    std::vector<std::string> patterns;
    std::string current;
    auto finish = [&] {
        if (!current.empty()) patterns.push_back(current);
        current.clear();
    };
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        // Colons pair up from the left: "a::b:c" gives "a::b" and "c", while "a:::b" gives "a::"
        // and "b".
        if (c == ':' && i + 1 < part.size() && part[i + 1] == ':') {
            current += "::";
            ++i;
        } else if (c == ':' || c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            finish();
        } else {
            current += c;
        }
    }
    finish();
    return patterns;
}

// One character of the name: a whole UTF-8 sequence, else one byte.
std::size_t character_length(std::string_view name, std::size_t i) {
    return std::max<std::size_t>(1, utf8_sequence_length(name, i));
}

// Whole-name glob match. A '*' is retried one character further on each
// mismatch after it; only the last '*' is ever retried, which is enough
// and keeps the match linear in practice.
bool glob_matches(std::string_view name, std::string_view pattern) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += character_length(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // Lets the last '*' take one more character and restarts the pattern just after it.
            // For "*ab" on "aab", the 'b' fails at the second 'a', so resume moves from 0 to 1 and
            // "ab" matches there.
            p = star + 1;
            resume += character_length(name, resume);
            n = resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

PatternFilter parse_pattern_filter(std::string_view text) {
    const std::size_t dash = text.find('-');
    PatternFilter filter;
    filter.text = std::string(text);
    // Without a '-', dash is npos and substr takes the whole text. A text such as "-slow" leaves
    // include empty, so every name that no exclude pattern matches is kept.
    filter.include = split_patterns(text.substr(0, dash));
    // Later dashes stay in the patterns: "a-b-c" excludes "b-c".
    if (dash != std::string_view::npos) filter.exclude = split_patterns(text.substr(dash + 1));
    return filter;
}

bool pattern_matches(std::string_view name, std::string_view pattern, bool exact) {
    if (pattern.find_first_of("*?") != std::string_view::npos) return glob_matches(name, pattern);
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool PatternFilter::selects(std::string_view name, bool exact) const {
    auto matches = [&](const std::string& pattern) { return pattern_matches(name, pattern, exact); };
    if (!include.empty() && std::none_of(include.begin(), include.end(), matches)) return false;
    // An exclude match drops a name even when an include pattern chose it.
    return std::none_of(exclude.begin(), exclude.end(), matches);
}

}  // namespace runner
