/*
 * Compares paths as lists of components, working on their text alone. paths_equal first tries
 * plain equality, then runs both paths through path_components. That function takes a Windows
 * prefix off the front with parse_windows_prefix, adds a root where there is one and splits the
 * rest at separators. The resulting lists are compared element by element with the operator for
 * Component. Components only view the path text, so they must not outlive it.
 */
#include "handoff/path_compare.h"

#include <optional>

namespace handoff {

bool operator==(const Component& a, const Component& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Component::Kind::normal:
        return a.text == b.text;
    case Component::Kind::prefix:
        if (a.prefix_kind != b.prefix_kind) return false;
        // Drives compare by their upper-cased letter, so c: equals C:. The text is left out
        // because it keeps the original case.
        if (a.prefix_kind == PrefixKind::disk || a.prefix_kind == PrefixKind::verbatim_disk) return a.drive == b.drive;
        return a.text == b.text && a.prefix_second == b.prefix_second;
    default:
        return true;
    }
}

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

struct Prefix {
    Component component;
    std::size_t length;  // bytes of the path that the prefix spans
};

// Takes the text up to the next separator; `rest` starts after that separator.
std::string_view next_part(std::string_view text, bool verbatim, std::string_view& rest) {
    // After a long-path prefix a forward slash is an ordinary character, so only the backslash
    // separates.
    std::size_t end = verbatim ? text.find('\\') : text.find_first_of("\\/");
    if (end == std::string_view::npos) {
        // An empty view at the end of the text, not a default one, keeps the data pointer inside
        // the path. parse_windows_prefix subtracts such pointers to find lengths.
        rest = text.substr(text.size());
        return text;
    }
    rest = text.substr(end + 1);
    return text.substr(0, end);
}

std::optional<Prefix> parse_windows_prefix(std::string_view path) {
    auto is_sep = [](char c) { return c == '\\' || c == '/'; };
    Component c{Component::Kind::prefix};
    // Tested first, because this form also begins with two separators and would otherwise be read
    // as a server and share.
    if (path.starts_with("\\\\?\\")) {
        std::string_view body = path.substr(4), rest;
        if (body.starts_with("UNC\\")) {
            std::string_view after = body.substr(4);
            c.prefix_kind = PrefixKind::verbatim_unc;
            c.text = next_part(after, true, rest);
            c.prefix_second = next_part(rest, true, rest);
        } else {
            std::string_view name = next_part(body, true, rest);
            if (name.size() == 2 && is_letter(name[0]) && name[1] == ':') {
                c.prefix_kind = PrefixKind::verbatim_disk;
                c.drive = upper(name[0]);
            } else {
                c.prefix_kind = PrefixKind::verbatim;
            }
            c.text = name;
        }
        // The prefix ends where its last part ends; the separator after it is the root.
        std::size_t end = static_cast<std::size_t>((c.prefix_second.empty() ? c.text : c.prefix_second).data() - path.data()) +
                          (c.prefix_second.empty() ? c.text.size() : c.prefix_second.size());
        // For \\?\C:\a the name starts at offset 4 and is 2 long, so the length is 6 and the
        // backslash at offset 6 is left to become the root.
        return Prefix{c, end};
    }
    if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
        std::string_view body = path.substr(2), rest;
        if (body.size() >= 2 && body[0] == '.' && is_sep(body[1])) {
            c.prefix_kind = PrefixKind::device;
            c.text = next_part(body.substr(2), false, rest);
            return Prefix{c, static_cast<std::size_t>(c.text.data() - path.data()) + c.text.size()};
        }
        std::string_view server = next_part(body, false, rest);
        std::string_view share = next_part(rest, false, rest);
        // Without both parts there is no prefix: \\server then reads as a root followed by the
        // normal component "server".
        if (server.empty() || share.empty()) return std::nullopt;
        c.prefix_kind = PrefixKind::unc;
        c.text = server;
        c.prefix_second = share;
        return Prefix{c, static_cast<std::size_t>(share.data() - path.data()) + share.size()};
    }
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
        c.prefix_kind = PrefixKind::disk;
        c.drive = upper(path[0]);
        c.text = path.substr(0, 2);
        // Only the letter and colon belong to the prefix, which keeps C:a, without a root,
        // different from C:\a.
        return Prefix{c, 2};
    }
    return std::nullopt;
}

}  // namespace

std::vector<Component> path_components(std::string_view path, PathStyle style) {
    std::vector<Component> out;
    std::optional<Prefix> prefix;
    if (style == PathStyle::windows) prefix = parse_windows_prefix(path);
    bool verbatim = prefix && (prefix->component.prefix_kind == PrefixKind::verbatim ||
                               prefix->component.prefix_kind == PrefixKind::verbatim_unc ||
                               prefix->component.prefix_kind == PrefixKind::verbatim_disk);
    // Windows separates at both slashes, except after a long-path prefix.
    auto is_sep = [&](char c) {
        if (c == '\\') return style == PathStyle::windows;
        return c == '/' && !verbatim;
    };

    std::string_view body = path;
    if (prefix) {
        out.push_back(prefix->component);
        body = path.substr(prefix->length);
    }
    bool physical_root = !body.empty() && is_sep(body[0]);
    bool implied_root = prefix && (prefix->component.prefix_kind == PrefixKind::unc ||
                                   prefix->component.prefix_kind == PrefixKind::device);
    bool has_root = physical_root || implied_root;
    if (has_root) out.push_back(Component{Component::Kind::root});

    // A leading dot survives only without a root: ./a differs from a, while /./a equals /a.
    bool keep_leading_dot = !has_root && !body.empty() && body[0] == '.' && (body.size() == 1 || is_sep(body[1]));

    std::size_t start = 0;
    bool first = true;
    // Runs one step past the last byte so that the final part is handled without a separator after
    // it. For a//b/ the parts are a, empty, b, empty, and the empty ones are dropped.
    for (std::size_t i = 0; i <= body.size(); ++i) {
        if (i < body.size() && !is_sep(body[i])) continue;
        std::string_view part = body.substr(start, i - start);
        start = i + 1;
        bool leading = first;
        first = false;
        if (part.empty()) continue;
        if (part == ".") {
            if (verbatim || (leading && keep_leading_dot)) out.push_back(Component{Component::Kind::current});
            continue;
        }
        if (part == "..") {
            out.push_back(Component{Component::Kind::parent});
            continue;
        }
        Component normal{Component::Kind::normal};
        normal.text = part;
        out.push_back(normal);
    }
    return out;
}

bool paths_equal(std::string_view a, std::string_view b, PathStyle style) {
    if (a == b) return true;
    return path_components(a, style) == path_components(b, style);
}

}  // namespace handoff
