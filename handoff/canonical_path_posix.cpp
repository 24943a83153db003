/*
 * Answers the path questions for POSIX: equality goes to paths_equal and resolution to realpath,
 * whose failures come back as nullopt.
 */
#include <cstdlib>
#include <memory>

#include "handoff/canonical_path.h"
#include "handoff/path_compare.h"

namespace handoff::detail {

bool native_paths_equal(const std::filesystem::path::string_type& a, const std::filesystem::path::string_type& b) {
    return paths_equal(a, b, PathStyle::posix);
}

bool is_valid_native_path(const std::filesystem::path::string_type& path) {
    return path.find('\0') == std::string::npos;
}

std::optional<std::filesystem::path::string_type> canonical_path(const std::filesystem::path& path) noexcept {
    try {
        // realpath with a null buffer allocates its result, so it is reentrant.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        // realpath gives null on failure, for instance when a component does not exist. Otherwise
        // the unique_ptr frees the buffer even if copying it throws.
        if (!resolved) return std::nullopt;
        return std::string(resolved.get());
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace handoff::detail
