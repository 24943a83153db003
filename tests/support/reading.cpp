/*
 * Reads whole files, counts directory entries and counts substrings, with unreadable input giving
 * an empty or zero result.
 */
#include "tests/support/reading.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace support {

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t entries_in(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    if (ec) return 0;
    return static_cast<std::size_t>(std::distance(it, end));
}

std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    // Moving on by one character lets matches overlap: "aa" is found twice in "aaa". An empty
    // needle matches at every position and at the end, so "ab" gives 3.
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace support
