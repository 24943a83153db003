// Console and file access without iostreams: the tool starts on every poll
// and hook of its host, and the iostream machinery costs start-up time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Writes the text whole to standard output or standard error.
void out(std::string_view text);
void err(std::string_view text);

// The whole file, or nullopt when it is missing, unreadable or larger than
// `max_bytes`.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

// Creates or truncates the file and writes the text; false on any error.
bool write_file(const std::filesystem::path& path, std::string_view text);

}  // namespace vesk
