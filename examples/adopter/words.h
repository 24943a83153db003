// The code under test: splitting a line into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The words of `line`, separated by runs of spaces and tabs, in order.
std::vector<std::string> split_words(std::string_view line);

// The longest word of `line` (the first of equal length). Throws
// std::invalid_argument when the line holds no word.
std::string longest_word(std::string_view line);
