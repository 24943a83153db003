#include "handoff/same_file.h"

#include "handoff/canonical_path.h"
#include "handoff/path_compare.h"

namespace handoff {

namespace {

// Path equality works on bytes; on Windows the wide native text is compared
// as its UTF-8 form.
bool native_paths_equal(const std::filesystem::path::string_type& a, const std::filesystem::path::string_type& b) {
#ifdef _WIN32
    if (a == b) return true;
    auto narrow = [](const std::wstring& w) {
        auto u8 = std::filesystem::path(w).u8string();
        return std::string(u8.begin(), u8.end());
    };
    return paths_equal(narrow(a), narrow(b), native_path_style);
#else
    return paths_equal(a, b, native_path_style);
#endif
}

}  // namespace

bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    try {
        if (native_paths_equal(a.native(), b.native())) return true;
        // Both are resolved before either answer is looked at.
        auto canonical_a = detail::canonical_path(a);
        auto canonical_b = detail::canonical_path(b);
        if (!canonical_a || !canonical_b) return false;
        return native_paths_equal(*canonical_a, *canonical_b);
    } catch (...) {
        return false;
    }
}

}  // namespace handoff
