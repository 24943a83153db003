// What same-file comparison needs of the platform: path equality on native
// text by the platform's rules, and the canonical path of an existing file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace handoff::detail {

// The absolute path with every link resolved, in the form the file system
// keeps, as native bytes; absent when the path cannot be resolved.
std::optional<std::filesystem::path::string_type> canonical_path(const std::filesystem::path& path) noexcept;

// Whether two native path texts name the same path by those rules.
bool native_paths_equal(const std::filesystem::path::string_type& a, const std::filesystem::path::string_type& b);

// Whether the text can name a file on this platform at all (an embedded
// NUL, for one, cannot).
bool is_valid_native_path(const std::filesystem::path::string_type& path);

}  // namespace handoff::detail
