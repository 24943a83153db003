// Path equality by components, without touching the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace handoff {

enum class PathStyle { posix, windows };

enum class PrefixKind {
    verbatim,      // \\?\name
    verbatim_unc,  // \\?\UNC\server\share
    verbatim_disk, // \\?\C:
    device,        // \\.\name
    unc,           // \\server\share
    disk,          // C:
};

struct Component {
    enum class Kind { prefix, root, current, parent, normal };
    Kind kind;
    PrefixKind prefix_kind = PrefixKind::disk;  // meaningful for prefixes only
    // normal: the component's bytes; prefix: the first part (drive letter in
    // upper case, server or name); prefix_second: the share of a UNC prefix.
    std::string_view text = {};
    std::string_view prefix_second = {};
    char drive = 0;

    friend bool operator==(const Component& a, const Component& b);
};

// Splits a path into its prefix (Windows only), root and body components.
// Empty components and "." are dropped, except a leading "." of a path
// without a root and every "." after a long-path (\\?\) prefix; ".." is kept.
// The views point into `path`.
std::vector<Component> path_components(std::string_view path, PathStyle style);

// Whether two paths have equal component sequences. Identical texts are
// equal at once.
bool paths_equal(std::string_view a, std::string_view b, PathStyle style);

}  // namespace handoff
