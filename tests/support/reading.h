// What the runner's own tests read back from the programs they launch:
// whole files, directory listings, and plain substring counts over output.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// How many entries the directory holds (0 when it cannot be read).
std::size_t entries_in(const std::filesystem::path& dir);

// Plain, case-sensitive substring search.
inline bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// How many times `needle` occurs in `text`, overlapping occurrences included.
std::size_t count_of(std::string_view text, std::string_view needle);

}  // namespace support
