// File-system steps of the fixtures, as results instead of exceptions.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "tests/support/io_error.h"

namespace support {

// Creates the directory and every missing ancestor; existing ones are fine.
// Yields the directory.
std::variant<std::filesystem::path, IoError> create_directories(const std::filesystem::path& dir);

// Creates or truncates the file and writes `bytes` whole.
Status write_file(const std::filesystem::path& file, std::string_view bytes);

// Copies the file's bytes and permissions, replacing an existing file.
// Yields the destination.
std::variant<std::filesystem::path, IoError> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the path's metadata can be read, following links.
bool exists(const std::filesystem::path& path);

// The last component, absent when the path has none (e.g. "/" or "dir/").
std::optional<std::filesystem::path> file_name_of(const std::filesystem::path& path);

// The parent directory, absent when the path has none.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

// The path as UTF-8 text, the form every text of the fixtures has (on
// POSIX its bytes as they are).
std::string utf8(const std::filesystem::path& path);

// The path as text; bytes that are not UTF-8 become U+FFFD.
std::string lossy_text(const std::filesystem::path& path);

}  // namespace support
