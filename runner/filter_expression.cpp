/*
 * Turns filter text into a tree of nodes and tests cases against it. parse_filter_expression runs
 * a FilterParser, which reads the text from left to right and appends nodes straight into the
 * expression it was given. Operands are appended before the node that uses them, so the root comes
 * last and operand indices point backwards. selects then walks the tree down from the root, with
 * glob_matches_whole judging names and tags. A syntax error is thrown from wherever the parser
 * stands and reaches the caller as a value.
 */
#include "runner/filter_expression.h"

#include <optional>
#include <string>
#include <utility>

namespace runner {

bool glob_matches_whole(std::string_view text, std::string_view glob) {
    // Iterative matching with one backtrack point: linear in practice, and no
    // recursion however many stars a pattern holds.
    std::size_t t = 0, g = 0;
    // The latest star's place in the glob, and where the text left after its share begins. An
    // earlier star needs no second try, since the later one can take any bytes it would have given
    // up.
    std::optional<std::size_t> star, star_text;
    while (t < text.size()) {
        if (g < glob.size() && (glob[g] == '?' || glob[g] == text[t])) {
            ++t;
            ++g;
        } else if (g < glob.size() && glob[g] == '*') {
            star = g++;
            star_text = t;
        } else if (star) {
            // The star takes one more byte and the glob after it is tried again. For "abcbd"
            // against "a*bd", the b at 1 fits but c is no d; the star then takes b and c, and "bd"
            // fits from 3.
            g = *star + 1;
            t = ++*star_text;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    // With the text used up, whatever is left of the glob must be stars: empty text matches "" and
    // "**" but not "?".
    return g == glob.size();
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ends_word(char c) { return is_space(c) || c == '(' || c == ')'; }

std::optional<CaseKind> kind_named(std::string_view word) {
    if (word == "unit") return CaseKind::unit;
    if (word == "integration") return CaseKind::integration;
    if (word == "doc_example") return CaseKind::doc_example;
    if (word == "unclassified") return CaseKind::unclassified;
    return std::nullopt;
}

}  // namespace

// A recursive-descent parser over the text; each rule returns the index of
// the node it built. Errors are thrown as FilterSyntaxError and caught at the
// entry, so the rules stay short.
struct FilterParser {
    std::string_view text;
    std::size_t at = 0;
    FilterExpression& out;

    void skip_space() {
        while (at < text.size() && is_space(text[at])) ++at;
    }

    // The word at `at` (up to white space or a parenthesis), not consumed.
    std::string_view peek_word() {
        // This moves `at` itself to the word's first byte, so callers can consume the word by
        // adding its length to `at`.
        skip_space();
        std::size_t end = at;
        while (end < text.size() && !ends_word(text[end])) ++end;
        return text.substr(at, end - at);
    }

    [[noreturn]] void fail(std::string what) {
        // The offset reported is that of the offending word, not of the blanks before it: "name:a
        // name:b", with two spaces, is refused at 8.
        skip_space();
        std::string found = at >= text.size() ? std::string("the end of the expression")
                            : text[at] == '(' || text[at] == ')' ? "\"" + std::string(1, text[at]) + "\""
                                                                 : "\"" + std::string(peek_word()) + "\"";
        throw FilterSyntaxError{at, "expected " + what + ", found " + found};
    }

    std::size_t add(FilterExpression::Node node) {
        out.nodes_.push_back(std::move(node));
        // An index stays good when nodes_ grows and moves its nodes; a pointer would not.
        return out.nodes_.size() - 1;
    }

    // A chain of one operator as one node, so that its length costs no
    // stack when it is evaluated.
    std::size_t chain(FilterExpression::Node::Kind kind, std::string_view op, std::size_t (FilterParser::*operand)()) {
        std::vector<std::size_t> operands{(this->*operand)()};
        while (peek_word() == op) {
            at += op.size();
            operands.push_back((this->*operand)());
        }
        // A lone operand stands for itself, which is why an and or or node has at least two
        // operands.
        if (operands.size() == 1) return operands.front();
        FilterExpression::Node node{kind, {}};
        node.operands = std::move(operands);
        return add(std::move(node));
    }

    // Precedence comes from the nesting of these two rules. "name:a or name:b and name:c" stores
    // the names as nodes 0, 1 and 2, the and of {1, 2} as 3 and the or of {0, 3} as 4.
    std::size_t expression() { return chain(FilterExpression::Node::Kind::or_, "or", &FilterParser::disjunct); }
    std::size_t disjunct() { return chain(FilterExpression::Node::Kind::and_, "and", &FilterParser::term); }

    // How many parentheses and nots enclose the term being read.
    std::size_t depth = 0;

    // Enters one more parenthesis or not, at `at`; refused past the deepest.
    void nest() {
        // Tested before the parenthesis or not is consumed, so that the error points at the one
        // too many.
        if (depth == deepest_filter_nesting)
            fail("parentheses and nots nested at most " + std::to_string(deepest_filter_nesting) + " deep");
        ++depth;
    }

    std::size_t term() {
        static constexpr const char* a_term = "a term (name:GLOB, tag:GLOB, kind:KIND, not, or \"(\")";
        skip_space();
        if (at >= text.size()) fail(a_term);
        if (text[at] == '(') {
            nest();
            ++at;
            // Starts over at the loosest operator. The group is its inner node: parentheses leave
            // none of their own.
            std::size_t inner = expression();
            skip_space();
            if (at >= text.size() || text[at] != ')') fail("\")\" or an operator (and, or)");
            ++at;
            --depth;
            return inner;
        }
        std::string_view word = peek_word();
        if (word == "not") {
            nest();
            at += 3;
            FilterExpression::Node node{FilterExpression::Node::Kind::not_, {}};
            // Reads a single term, so "not name:a and name:b" negates only the first name.
            node.operands = {term()};
            --depth;
            return add(std::move(node));
        }
        const std::size_t start = at;
        for (auto [prefix, kind] : {std::pair{std::string_view("name:"), FilterExpression::Node::Kind::name},
                                    std::pair{std::string_view("tag:"), FilterExpression::Node::Kind::tag},
                                    std::pair{std::string_view("kind:"), FilterExpression::Node::Kind::kind}}) {
            if (!word.starts_with(prefix)) continue;
            // The value is all that follows the prefix, further colons and keywords included:
            // "tag:a:b" has the glob a:b, and "name:not" the glob not.
            std::string_view value = word.substr(prefix.size());
            // Stepping over the prefix first makes an error point at the value: "kind:x" is
            // refused at 5.
            at += prefix.size();
            if (value.empty()) fail(prefix == "kind:" ? "a kind (unit, integration, doc_example, unclassified)" : "a glob");
            FilterExpression::Node node{kind, std::string(value)};
            if (kind == FilterExpression::Node::Kind::kind) {
                auto named = kind_named(value);
                if (!named) fail("a kind (unit, integration, doc_example, unclassified)");
                node.case_kind = *named;
            }
            at += value.size();
            return add(std::move(node));
        }
        at = start;
        fail(a_term);
    }

    std::size_t parse() {
        std::size_t root = expression();
        skip_space();
        // Two terms with no operator between them, or a stray closing parenthesis, end up here.
        if (at < text.size()) fail("an operator (and, or) or the end of the expression");
        return root;
    }
};

std::variant<FilterExpression, FilterSyntaxError> parse_filter_expression(std::string_view text) {
    FilterExpression expression;
    expression.text_ = std::string(text);
    // The parser fills `expression` by reference; after an error the half-built tree is dropped
    // and only the error is returned.
    FilterParser parser{text, 0, expression};
    try {
        expression.root_ = parser.parse();
    } catch (const FilterSyntaxError& error) {
        return error;
    }
    return expression;
}

// Needs an expression that parsed, as root_ must be the index of a node.
bool FilterExpression::selects(const TestCase& desc) const { return evaluate(root_, desc); }

bool FilterExpression::evaluate(std::size_t index, const TestCase& desc) const {
    const Node& node = nodes_[index];
    switch (node.kind) {
    case Node::Kind::name: return glob_matches_whole(desc.name, node.pattern);
    case Node::Kind::tag:
        // One matching tag is enough. A case without tags fails even "tag:*", so "not tag:*"
        // selects it.
        for (std::string_view tag : tags_of(desc))
            if (glob_matches_whole(tag, node.pattern)) return true;
        return false;
    case Node::Kind::kind: return desc.kind == node.case_kind;
    case Node::Kind::not_: return !evaluate(node.operands.front(), desc);
    case Node::Kind::and_:
        for (std::size_t operand : node.operands)
            if (!evaluate(operand, desc)) return false;
        return true;
    case Node::Kind::or_:
        for (std::size_t operand : node.operands)
            if (evaluate(operand, desc)) return true;
        return false;
    }
    return false;
}

}  // namespace runner
