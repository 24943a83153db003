#include "handoff/same_file.h"

#include "handoff/canonical_path.h"

namespace handoff {

bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    try {
        // A path the platform cannot hold names no file, not even the same
        // one twice; the system calls would see only the part before a NUL.
        if (!detail::is_valid_native_path(a.native()) || !detail::is_valid_native_path(b.native())) return false;
        if (detail::native_paths_equal(a.native(), b.native())) return true;
        // Both are resolved before either answer is looked at.
        auto canonical_a = detail::canonical_path(a);
        auto canonical_b = detail::canonical_path(b);
        if (!canonical_a || !canonical_b) return false;
        return detail::native_paths_equal(*canonical_a, *canonical_b);
    } catch (...) {
        return false;
    }
}

}  // namespace handoff
