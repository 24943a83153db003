/*
 * Splits a line by hopping from the start of each word to its end, and picks the longest word from
 * that result.
 */
#include "words.h"

#include <algorithm>
#include <stdexcept>

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        // npos is the largest size value, so min turns a missing blank after the last word into
        // the line's end.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.emplace_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

std::string longest_word(std::string_view line) {
    std::string longest;
    for (std::string& word : split_words(line)) {
        if (word.size() > longest.size()) longest = std::move(word);
    }
    if (longest.empty()) throw std::invalid_argument("no word in the line");
    return longest;
}
