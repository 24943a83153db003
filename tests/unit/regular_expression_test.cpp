// The search behind CHECK_MATCHES: it finds what std::regex finds, and a
// text of any length costs it no stack.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "runner/check.h"
#include "runner/regular_expression.h"
#include "tests/support/in_case.h"

namespace {

using runner::compile_search_pattern;

struct Agreement {
    const char* pattern;
    std::vector<std::string> texts;
};

// Each pattern against texts that it matches and texts that it does not;
// std::regex (ECMAScript) is the judge.
const Agreement agreements[] = {
    {"abc", {"abc", "xxabcxx", "ab", "", "ABC"}},
    {"^abc$", {"abc", "abcd", "xabc", "abc\n"}},
    {"^$", {"", "a", "\n"}},
    {"a|bc|", {"", "x", "bc"}},
    {"^(a|bc)+$", {"abca", "bcbc", "", "ab", "abcb"}},
    {"^a*$", {"", "aaa", "aab"}},
    {"^a+?b$", {"ab", "aaab", "b"}},
    {"^ab?c$", {"ac", "abc", "abbc"}},
    {"^a{3}$", {"aa", "aaa", "aaaa"}},
    {"^a{2,}$", {"a", "aa", "aaaaaa"}},
    {"^a{2,4}$", {"a", "aa", "aaaa", "aaaaa"}},
    {"^a{10,12}$", {std::string(9, 'a'), std::string(10, 'a'), std::string(12, 'a'), std::string(13, 'a')}},
    {"^(ab){0,2}c$", {"c", "abc", "ababc", "abababc"}},
    {"^(?:x|y)z$", {"xz", "yz", "z"}},
    {"^(a*)*$", {"", "aaaa", "ab"}},
    {"^(a|)+b$", {"b", "aab", "aac"}},
    {"a.c", {"abc", "a\nc", "a\rc", "a c", "ac"}},
    {"^[a-c]+$", {"abcabc", "abd", ""}},
    {"^[^a-c]+$", {"xyz", "xaz", "\n"}},
    {"^[-a]+$", {"-a-", "b"}},
    {"^[a-]+$", {"a--", "b"}},
    {"^[\\d.]+$", {"1.5", "1,5"}},
    {"^[\\]\\\\]+$", {"]\\]", "a"}},
    {"[\\b]", {"\b", "b"}},
    {"^\\d+\\s\\w+\\.$", {"12 ab_9.", "12 ab", "x2 ab."}},
    {"^\\D\\S\\W$", {"a ,", "ab,", "1b,", "a b", "ab_"}},
    {"\\bword\\b", {"a word here", "swordfish", "word", "words"}},
    {"\\Bor\\B", {"word", "or", "orb"}},
    {"^\\x41\\u0042\\t\\n$", {"AB\t\n", "AB \n"}},
    {"^\\x4F\\x4f\\xaF\\xAf\\xA0\\u004F$", {"OO\xaf\xaf\xa0O", "OOxO", "O"}},
    {"^\\d$", {"0", "9", "/", ":", "a"}},
    {"^\\w$", {"0", "9", "a", "z", "A", "Z", "_", "/", ":", "@", "[", "`", "{", "-"}},
    {"^\\s$", {" ", "\t", "\n", "\v", "\f", "\r", "\x1f", "!", "\x85", "\xa0"}},
    {"^a\\*\\+\\?\\(\\)\\{\\}\\|\\^\\$\\/b$", {"a*+?(){}|^$/b", "ab"}},
    {"^(line [0-9]+ ok\n)*$", {"line 1 ok\nline 22 ok\n", "line 1 ok\nline x ok\n", "line 1 ok"}},
    {"é+", {"éé", "e"}},
    {"^\\0$", {std::string(1, '\0'), "0"}},
};

TEST(SearchPattern, FindsWhatStdRegexFinds) {
    for (const Agreement& row : agreements) {
        const std::optional<runner::SearchPattern> compiled = compile_search_pattern(row.pattern);
        ASSERT_TRUE(compiled.has_value()) << row.pattern;
        const std::regex judge(row.pattern, std::regex::ECMAScript);
        for (const std::string& text : row.texts)
            EXPECT_EQ(compiled->search(text), std::regex_search(text, judge))
                << "pattern " << row.pattern << ", text \"" << text << "\"";
    }
}

// Patterns that need more than an automaton, or that engines read
// differently, are left to std::regex (and so are a character past ASCII
// written as \u, which is more than one byte, and a backward range, which
// std::regex refuses before the search is asked).
TEST(SearchPattern, LeavesToStdRegexWhatItDoesNotKnow) {
    for (const char* pattern : {"(a)\\1", "a(?=b)", "a(?!b)", "[[:alpha:]]", "[]", "[^]", "a{2,1000000}",
                                "(((a{100}){100}){100})", "[\\w-z]", "\\cJ", "a\\01", "[z-a]", "\\u1041", "[\x80-\xff]"})
        EXPECT_FALSE(compile_search_pattern(pattern).has_value()) << pattern;
}

// Groups nest 200 deep in the search of our own (its parser follows them
// on the stack); deeper ones are left to std::regex.
TEST(SearchPattern, GroupsNestTwoHundredDeep) {
    auto nested = [](std::size_t depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); };
    const std::optional<runner::SearchPattern> deepest = compile_search_pattern(nested(200));
    ASSERT_TRUE(deepest.has_value());
    EXPECT_TRUE(deepest->search("xa"));
    EXPECT_FALSE(deepest->search("x"));
    EXPECT_FALSE(compile_search_pattern(nested(201)).has_value());
}

// Texts whose search takes std::regex past any thread's stack.
TEST(SearchPattern, LongTextsTakeNoStack) {
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + " ok\n";
    const std::string letters(200000, 'a');
    const auto ran = support::run_in_case([&] {
        CHECK_MATCHES(lines, "^(line [0-9]+ ok\n)*$");
        CHECK_MATCHES(letters, "^(a|b)*$");
        SOFT_CHECK_MATCHES(letters + "c", "^(a|b)*$");
    });
    EXPECT_FALSE(ran.stopped);
    ASSERT_EQ(ran.failures.size(), 1u);
    EXPECT_NE(ran.failures[0].text.find("assertion `letters + \"c\"` matches `\"^(a|b)*$\"` failed"),
              std::string::npos);
}

// A pattern left to std::regex is searched in a short text, and a long one
// fails the check with why.
TEST(SearchPattern, BackReferencesInShortTextsOnly) {
    const std::string short_text = "abab", long_text = std::string(300, 'a');
    const auto ran = support::run_in_case([&] {
        SOFT_CHECK_MATCHES(short_text, "^(ab)\\1$");
        SOFT_CHECK_MATCHES(short_text, "^(ab)\\1b$");
        SOFT_CHECK_MATCHES(long_text, "^(a)\\1*$");
    });
    ASSERT_EQ(ran.failures.size(), 2u);
    EXPECT_EQ(ran.failures[0].text.find("error:"), std::string::npos) << ran.failures[0].text;
    EXPECT_NE(ran.failures[1].text.find("\n error: the text is 300 bytes long; a pattern with a back-reference "
                                           "or a look-around is searched in at most 256 bytes"),
              std::string::npos)
        << ran.failures[1].text;
}

}  // namespace
