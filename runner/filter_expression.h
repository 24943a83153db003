// The selection expression of TESTRUN_FILTER: name globs, tags and kinds
// combined with and, or, not and parentheses.
//
//     expression := disjunct ("or" disjunct)*
//     disjunct   := term ("and" term)*
//     term       := "not" term | "(" expression ")" | "name:" GLOB | "tag:" GLOB | "kind:" KIND
//
// `not` binds tightest, then `and`, then `or`. A GLOB runs to the next white
// space or parenthesis and matches the whole name (or one whole tag): `*` any
// run of bytes, `?` one byte, every other byte itself. KIND is unit,
// integration, doc_example or unclassified. Words are separated by white
// space; parentheses need none. Parentheses and nots nest at most
// deepest_filter_nesting deep: the parser and the evaluation follow them on
// the stack. Chains of and and or may be of any length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/case.h"

namespace runner {

// How deep parentheses and nots may nest in an expression.
inline constexpr std::size_t deepest_filter_nesting = 1000;

// Why an expression does not parse: the byte offset (0-based) where the
// parser stopped, and what it expected there.
struct FilterSyntaxError {
    std::size_t position;
    std::string message;
};

class FilterExpression;

// The expression that `text` writes, or where and why it does not parse.
std::variant<FilterExpression, FilterSyntaxError> parse_filter_expression(std::string_view text);

class FilterExpression {
public:
    // Whether the case's name, tags and kind satisfy the expression.
    bool selects(const TestCase& desc) const;
    // The expression as it was given.
    const std::string& text() const { return text_; }

    // One node of the parsed tree; operands are indices into nodes_.
    struct Node {
        enum class Kind { name, tag, kind, not_, and_, or_ };
        Kind kind;
        std::string pattern;  // name and tag: the glob
        CaseKind case_kind = CaseKind::unit;  // kind
        std::vector<std::size_t> operands = {};  // not: one; and, or: two or more, a chain in one node
    };

private:
    friend struct FilterParser;
    friend std::variant<FilterExpression, FilterSyntaxError> parse_filter_expression(std::string_view text);
    bool evaluate(std::size_t node, const TestCase& desc) const;

    std::string text_;
    std::vector<Node> nodes_;
    std::size_t root_ = 0;
};

// Whether `glob` (`*` and `?` as wildcards) matches the whole of `text`.
bool glob_matches_whole(std::string_view text, std::string_view glob);

}  // namespace runner
