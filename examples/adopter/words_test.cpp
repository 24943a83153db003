// Cases for words.h. Each registers itself where it stands; the runner
// lists and runs them sorted by name, whatever the file or order.
#include <stdexcept>
#include <string>
#include <vector>

#include "testrun/check.h"
#include "testrun/registry.h"
#include "words.h"

TESTRUN_CASE(splits_on_runs_of_blanks) {
    CHECK_EQ(split_words("  one two\t\tthree "), (std::vector<std::string>{"one", "two", "three"}));
    CHECK_EQ(split_words(" \t ").size(), 0u, "a blank line has no words");
}

TESTRUN_CASE(finds_the_longest_word) {
    CHECK_EQ(longest_word("a tall giraffe"), "giraffe");
    CHECK_EQ(longest_word("ab cd"), "ab", "the first of equal length");
    CHECK_NO_THROW(longest_word("word"));
}

TESTRUN_CASE(refuses_a_line_without_words) { CHECK_THROWS_TYPE(longest_word("   "), std::invalid_argument); }

// Runs only with --ignored or --include-ignored; CTest reports it skipped.
TESTRUN_CASE(splits_on_punctuation, runner::ignore("punctuation is not a separator yet")) {
    CHECK_EQ(split_words("one,two").size(), 2u);
}
