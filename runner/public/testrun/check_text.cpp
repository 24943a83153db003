#include "testrun/check_text.h"

#include <algorithm>
#include <regex>

#include "testrun/debug_form.h"
#include "runner/regular_expression.h"
#include "runner/text.h"

namespace runner {

namespace {

std::string both_sides(std::string_view left, std::string_view right) {
    return concat("\n  left: ", left, "\n right: ", right);
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Characters as a reader counts them: UTF-8 sequences count once.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

// The byte offset `count` characters before `at` (or 0), and after it (or
// the end).
std::size_t characters_back(std::string_view text, std::size_t at, std::size_t count) {
    while (at > 0 && count > 0) {
        --at;
        if (!is_continuation(text[at])) --count;
    }
    return at;
}
std::size_t characters_on(std::string_view text, std::size_t at, std::size_t count) {
    while (at < text.size() && count > 0) {
        ++at;
        while (at < text.size() && is_continuation(text[at])) ++at;
        --count;
    }
    return at;
}

// The longest text that std::regex searches: its search recurses for every
// character (a kilobyte and more with nested groups), and a case's thread has
// a stack of 2 MiB unless told otherwise.
constexpr std::size_t longest_text_for_std_regex = 256;

// How much of a long line is shown around the difference, in characters.
constexpr std::size_t shown_before = 30, shown_after = 40;

// The line from `from` to `to` (byte offsets) in its debug form, with "..."
// where it is cut.
std::string shown_line(std::string_view line, std::size_t from, std::size_t to) {
    return (from > 0 ? "..." : "") + quoted(line.substr(from, to - from)) + (to < line.size() ? "..." : "");
}

}  // namespace

std::string claim_message(const Claim& claim, std::optional<std::string> message) {
    std::string out = "assertion " + claim.claim + " failed";
    if (message) out += ": " + *message;
    return out + claim.details;
}

std::optional<Claim> text_relation(TextRelation relation, std::string_view text_source, std::string_view part_source,
                                   std::string_view text, std::string_view part) {
    std::string error;
    bool holds = false;
    std::string_view verb;
    switch (relation) {
    case TextRelation::contains:
        holds = text.find(part) != std::string_view::npos;
        verb = "contains";
        break;
    case TextRelation::starts_with:
        holds = text.starts_with(part);
        verb = "starts with";
        break;
    case TextRelation::ends_with:
        holds = text.ends_with(part);
        verb = "ends with";
        break;
    case TextRelation::matches:
        verb = "matches";
        try {
            // std::regex says why a pattern is wrong, but its search takes
            // stack for every character of the text: the search of our own
            // takes none, and std::regex searches only short texts, for the
            // patterns that need it.
            const std::regex pattern(part.begin(), part.end(), std::regex::ECMAScript);
            if (const std::optional<SearchPattern> search = compile_search_pattern(part))
                holds = search->search(text);
            else if (text.size() <= longest_text_for_std_regex)
                holds = std::regex_search(text.begin(), text.end(), pattern);
            else
                error = concat("\n error: the text is ", text.size(),
                               " bytes long; a pattern with a back-reference or a look-around is searched in at "
                               "most ",
                               longest_text_for_std_regex, " bytes");
        } catch (const std::regex_error& e) {
            error = concat("\n error: invalid regular expression: ", e.what());
        }
        break;
    }
    if (holds) return std::nullopt;
    return Claim{concat("`", text_source, "` ", verb, " `", part_source, "`"),
                 both_sides(quoted(text), quoted(part)) + error};
}

std::optional<Claim> text_difference(std::string_view left_source, std::string_view right_source,
                                     std::string_view left, std::string_view right) {
    if (left == right) return std::nullopt;
    auto [l, r] = std::mismatch(left.begin(), left.end(), right.begin(), right.end());
    std::size_t at = static_cast<std::size_t>(l - left.begin());
    // A character that differs in a later byte differs as a whole.
    while (at > 0 && at < left.size() && is_continuation(left[at])) --at;
    while (at > 0 && at == left.size() && at < right.size() && is_continuation(right[at])) --at;

    const std::string_view before = left.substr(0, at);
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const std::size_t line_number = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t column = characters(before.substr(line_start)) + 1;
    auto line_of = [line_start](std::string_view text) {
        std::string_view rest = text.substr(line_start);
        return rest.substr(0, rest.find('\n'));
    };
    const std::string_view left_line = line_of(left), right_line = line_of(right);
    const std::size_t in_line = at - line_start;
    const std::size_t from = characters_back(left_line, in_line, shown_before);
    const std::size_t caret = (from > 0 ? 3 : 0) + characters(quoted(left_line.substr(from, in_line - from))) - 1;
    auto shown = [&](std::string_view line) {
        return shown_line(line, from, characters_on(line, std::min(in_line, line.size()), shown_after));
    };
    constexpr std::string_view label_width = "             ";  // " right line: "
    return Claim{concat("`", left_source, " == ", right_source, "`"),
                 concat(both_sides(quoted(left), quoted(right)), "\n first difference at line ", line_number,
                        ", column ", column, ":\n  left line: ", shown(left_line), "\n right line: ", shown(right_line),
                        "\n", label_width, std::string(caret, ' '), "^")};
}

}  // namespace runner
