// A search for an ECMAScript regular expression that keeps the work for a
// text in two lists of states, not on the call stack: it needs the same
// stack for a text of a million characters as for one of ten, and time in
// proportion to the text's length times the pattern's size (no pattern
// makes it backtrack).
//
// It knows the part of the grammar that a finite automaton can match:
// characters and escapes (\d \w \s and their complements, \n \t \xHH ...),
// '.', bracketed classes, groups (capturing or not), '|', the quantifiers
// * + ? {n} {n,} {n,m} (greedy or lazy, which a yes-or-no search need not
// tell apart), and the assertions ^ $ \b \B (^ and $ at the text's ends
// only, as without the multiline option). Back-references and look-arounds
// need more than that.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace runner {

// A pattern compiled for search(): one instruction per step of the
// automaton.
class SearchPattern {
public:
    struct Instruction;
    ~SearchPattern();
    SearchPattern(SearchPattern&&) noexcept;
    SearchPattern& operator=(SearchPattern&&) noexcept;

    // Whether the pattern matches somewhere in `text`, bytes compared as
    // unsigned values.
    bool search(std::string_view text) const;

private:
    friend std::optional<SearchPattern> compile_search_pattern(std::string_view pattern);
    SearchPattern();
    std::vector<Instruction> program_;
};

// The compiled pattern, or nothing when the pattern uses what this search
// does not know (a back-reference, a look-around, a form it does not read)
// or is too large once its counted repeats are written out. Call it only
// with a pattern that std::regex accepts (ECMAScript): it does not say why
// a pattern is wrong.
std::optional<SearchPattern> compile_search_pattern(std::string_view pattern);

}  // namespace runner
