// The platform's canonical path of an existing file or directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace handoff::detail {

// The absolute path with every link resolved, in the form the file system
// keeps, as native bytes; absent when the path cannot be resolved.
std::optional<std::filesystem::path::string_type> canonical_path(const std::filesystem::path& path) noexcept;

}  // namespace handoff::detail
