// Whether two paths name the same file.
#pragma once

#include <filesystem>

namespace handoff {

// True when `a` and `b` are equal as paths (no file-system access), or when
// both exist and their canonical paths, with every link resolved, are equal.
// Every failure gives false. Prints nothing, changes nothing, keeps no state:
// safe to call from any number of threads.
bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

}  // namespace handoff
