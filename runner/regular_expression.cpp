/*
 * Answers whether a pattern matches anywhere in a text, in one pass and without backtracking.
 * compile_search_pattern has the Parser turn the pattern into a tree of Nodes and the Emitter
 * flatten that tree into a list of instructions. SearchPattern::search then keeps the set of
 * instructions alive at a position and moves them forward together, one byte at a time. The
 * parsing methods share one cursor and one flag: once the flag drops, the whole pattern is given
 * up. Only a yes or no comes out, so groups capture nothing.
 */
#include "runner/regular_expression.h"

#include <bitset>
#include <cstddef>
#include <string>
#include <utility>

namespace runner {

using ByteSet = std::bitset<256>;

// One step of the program. Targets are indices into it, not pointers, so they stay right while the
// vector grows. A byte_in or an assertion names no target: it goes on at the instruction right
// after it.
struct SearchPattern::Instruction {
    enum class Op { byte_in, split, jump, at_begin, at_end, word_boundary, not_word_boundary, match };
    Op op;
    std::size_t next = 0;       // jump: where; split: the first way
    std::size_t alternate = 0;  // split: the second way
    ByteSet bytes;              // byte_in: the bytes that step on
};

namespace {

using Op = SearchPattern::Instruction::Op;

// Past these the pattern is left to std::regex: group nesting, which the
// parser below follows on the stack, and the size of the program once the
// counted repeats are written out.
constexpr int deepest_group = 200;
constexpr std::size_t largest_program = 20000;

// A piece of the parsed pattern; `kind` decides which fields count. A repeat has exactly one part
// and alone uses `min` and `max`; alternatives have at least two parts, of which the last may be
// empty text, as in "a|".
struct Node {
    enum class Kind { bytes, assertion, sequence, alternatives, repeat };
    Kind kind = Kind::sequence;  // of no parts: the empty text
    ByteSet bytes;
    Op assertion = Op::match;
    std::vector<Node> parts;
    std::size_t min = 0;
    std::optional<std::size_t> max;  // none: no upper bound
};

// ASCII only and independent of the locale. Both \w and the word boundaries rest on it, so the two
// agree on what a word is.
bool is_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

ByteSet byte_set(unsigned char c) {
    ByteSet set;
    set.set(c);
    return set;
}

// Both ends are included. The counter is wider than a byte because an unsigned char could never
// exceed `to` when that is 255, and the loop would not end.
ByteSet range_set(unsigned char from, unsigned char to) {
    ByteSet set;
    for (unsigned c = from; c <= to; ++c) set.set(c);
    return set;
}

ByteSet word_set() {
    ByteSet set;
    for (unsigned c = 0; c < 256; ++c)
        if (is_word_byte(static_cast<unsigned char>(c))) set.set(c);
    return set;
}

ByteSet space_set() {
    ByteSet set;
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) set.set(c);
    return set;
}

// Gives -1 for a character that is no hex digit; callers must test for it before using the value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the pattern into a tree; every form it does not know makes it give
// up (`known` false), and the caller then leaves the pattern to std::regex.
class Parser {
public:
    // Keeps a view, so the pattern's text must outlive the parser. The cursor is never rewound:
    // one parser serves one parse.
    explicit Parser(std::string_view pattern) : text_(pattern) {}

    // A stray ")" stops the outermost level early without dropping the flag, so the cursor must
    // also have reached the end: "a)b" stops at 1 of 3 and is refused.
    std::optional<Node> parse() {
        Node node = alternatives(0);
        if (!known_ || at_ != text_.size()) return std::nullopt;
        return node;
    }

private:
    bool more() const { return at_ < text_.size(); }
    // Does not check the end; call it only after more() has said yes.
    char peek() const { return text_[at_]; }
    // Returns false so that a bool method can refuse and return in one statement. Nothing sets the
    // flag back.
    bool unknown() {
        known_ = false;
        return false;
    }

    // A single branch is returned as it is, without a wrapping node. `depth` counts open groups
    // and is the same for each branch.
    Node alternatives(int depth) {
        Node first = sequence(depth);
        if (!more() || peek() != '|') return first;
        Node node;
        node.kind = Node::Kind::alternatives;
        node.parts.push_back(std::move(first));
        while (known_ && more() && peek() == '|') {
            ++at_;
            node.parts.push_back(sequence(depth));
        }
        return node;
    }

    // Leaves "|" and ")" unread for the caller that knows what they close. A missing part means
    // the flag has already dropped, so breaking off loses no error.
    Node sequence(int depth) {
        Node node;
        node.kind = Node::Kind::sequence;
        while (known_ && more() && peek() != '|' && peek() != ')') {
            std::optional<Node> part = quantified(depth);
            if (!part) break;
            node.parts.push_back(std::move(*part));
        }
        return node;
    }

    // An atom with the quantifier behind it, if there is one. "*" leaves min 0 and no max, "+"
    // gives 1 and no max, "?" gives 0 to 1.
    std::optional<Node> quantified(int depth) {
        std::optional<Node> atom_node = atom(depth);
        if (!atom_node || !more()) return atom_node;
        std::size_t min = 0;
        std::optional<std::size_t> max;
        switch (peek()) {
        case '*': ++at_; break;
        case '+': ++at_; min = 1; break;
        case '?': ++at_; max = 1; break;
        case '{':
            if (!counted(min, max)) return std::nullopt;
            break;
        default: return atom_node;
        }
        // A repeated assertion means little and engines differ on it.
        if (atom_node->kind == Node::Kind::assertion || (max && *max < min)) {
            unknown();
            return std::nullopt;
        }
        if (more() && peek() == '?') ++at_;  // lazy: the same yes or no
        // A second quantifier is refused, so "a+?" passes and "a+?*" does not. Repeats can
        // therefore nest only through groups, whose depth is limited.
        if (more() && (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{')) {
            unknown();
            return std::nullopt;
        }
        Node node;
        node.kind = Node::Kind::repeat;
        node.min = min;
        node.max = max;
        node.parts.push_back(std::move(*atom_node));
        return node;
    }

    // "{n}", "{n,}" or "{n,m}".
    bool counted(std::size_t& min, std::optional<std::size_t>& max) {
        // The cursor is on the brace. "{3}" gives 3 and 3, "{3,}" gives 3 and no max, "{3,5}"
        // gives 3 and 5; "{,5}" is refused for want of a first number.
        ++at_;
        std::optional<std::size_t> first = number();
        if (!first) return unknown();
        min = *first;
        if (more() && peek() == ',') {
            ++at_;
            if (more() && peek() == '}') {
                max.reset();
            } else {
                max = number();
                if (!max) return unknown();
            }
        } else {
            max = min;
        }
        if (!more() || peek() != '}') return unknown();
        ++at_;
        return true;
    }

    std::optional<std::size_t> number() {
        std::size_t value = 0, digits = 0;
        while (more() && peek() >= '0' && peek() <= '9') {
            value = value * 10 + static_cast<std::size_t>(peek() - '0');
            // Checked after each digit, so `value` is at most 20000 before the next multiplication
            // and cannot overflow, however many digits follow.
            if (value > largest_program) return std::nullopt;
            ++at_;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        return value;
    }

    std::optional<Node> atom(int depth) {
        const char c = peek();
        Node node;
        switch (c) {
        case '(': {
            // The outermost level is 0, so 200 nested groups are read and the next one is refused.
            // This also bounds the Emitter's recursion over the tree.
            if (depth >= deepest_group) {
                unknown();
                return std::nullopt;
            }
            ++at_;
            if (more() && peek() == '?') {
                if (at_ + 1 < text_.size() && text_[at_ + 1] == ':') {
                    at_ += 2;
                } else {
                    unknown();  // a look-around
                    return std::nullopt;
                }
            }
            // The group's own node is what a quantifier behind the ")" repeats, so "(ab)+" repeats
            // both bytes.
            node = alternatives(depth + 1);
            if (!known_ || !more() || peek() != ')') {
                unknown();
                return std::nullopt;
            }
            ++at_;
            return node;
        }
        case '[': return bracket();
        case '.':
            ++at_;
            node.kind = Node::Kind::bytes;
            node.bytes = ~ByteSet();
            node.bytes.reset('\n');
            node.bytes.reset('\r');
            return node;
        case '^':
        case '$':
            ++at_;
            node.kind = Node::Kind::assertion;
            node.assertion = c == '^' ? Op::at_begin : Op::at_end;
            return node;
        case '\\': return escape();
        case '*':
        case '+':
        case '?':
        case '{':
        case '}':
        case ']':
        case ')':
            unknown();
            return std::nullopt;
        default:
            ++at_;
            node.kind = Node::Kind::bytes;
            // Text is matched by bytes: a UTF-8 character of several bytes becomes several nodes,
            // and a quantifier behind it repeats its last byte.
            node.bytes = byte_set(static_cast<unsigned char>(c));
            return node;
        }
    }

    // The byte of an escape that stands for one byte, after the backslash
    // (\n, \x41, \-, ...); none for any other escape.
    std::optional<unsigned char> escaped_byte() {
        const char c = peek();
        switch (c) {
        case 'n': ++at_; return '\n';
        case 'r': ++at_; return '\r';
        case 't': ++at_; return '\t';
        case 'f': ++at_; return '\f';
        case 'v': ++at_; return '\v';
        case '0':
            // A digit after \0 would make it an octal form, which is not read here.
            if (at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9') return std::nullopt;
            ++at_;
            return '\0';
        case 'x': {
            if (at_ + 2 >= text_.size()) return std::nullopt;
            const int high = hex_value(text_[at_ + 1]), low = hex_value(text_[at_ + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            at_ += 3;
            // For \x2d the digits are 2 and 13, giving 2 * 16 + 13 = 45, the byte of "-".
            return static_cast<unsigned char>(high * 16 + low);
        }
        case 'u': {
            if (at_ + 4 >= text_.size()) return std::nullopt;
            int value = 0;
            for (std::size_t i = 1; i <= 4; ++i) {
                const int digit = hex_value(text_[at_ + i]);
                if (digit < 0) return std::nullopt;
                value = value * 16 + digit;
            }
            if (value >= 0x80) return std::nullopt;  // more than one byte of UTF-8
            at_ += 5;
            return static_cast<unsigned char>(value);
        }
        default:
            // Only punctuation stands for itself; a letter or digit escape
            // this search does not know (\cX, which engines read
            // differently, among them) is left to std::regex.
            if (is_word_byte(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80)
                return std::nullopt;
            ++at_;
            return static_cast<unsigned char>(c);
        }
    }

    // \d \D \w \W \s \S, after the backslash.
    std::optional<ByteSet> class_escape() {
        ByteSet set;
        switch (peek()) {
        case 'd': case 'D': set = range_set('0', '9'); break;
        case 'w': case 'W': set = word_set(); break;
        case 's': case 'S': set = space_set(); break;
        default: return std::nullopt;
        }
        // Must be read before the cursor moves off the letter. The complement is over all 256
        // bytes, so \D, \W and \S also take each byte past ASCII.
        const bool complement = peek() == 'D' || peek() == 'W' || peek() == 'S';
        ++at_;
        return complement ? ~set : set;
    }

    std::optional<Node> escape() {
        ++at_;
        if (!more()) {
            unknown();
            return std::nullopt;
        }
        Node node;
        // Outside a bracket \b is a word boundary; bracket_member reads the same escape as a
        // backspace.
        if (peek() == 'b' || peek() == 'B') {
            node.kind = Node::Kind::assertion;
            node.assertion = peek() == 'b' ? Op::word_boundary : Op::not_word_boundary;
            ++at_;
            return node;
        }
        node.kind = Node::Kind::bytes;
        // Both readers leave the cursor in place when they give nothing, so the second sees the
        // same character as the first.
        if (std::optional<ByteSet> set = class_escape()) {
            node.bytes = *set;
            return node;
        }
        if (std::optional<unsigned char> byte = escaped_byte()) {
            node.bytes = byte_set(*byte);
            return node;
        }
        unknown();  // a back-reference, or a form not read here
        return std::nullopt;
    }

    // One member of a bracket: a byte (a set of one, `single` true) or a
    // class escape.
    std::optional<ByteSet> bracket_member(bool& single, unsigned char& byte) {
        // Gives none without dropping the flag; bracket() does that. `byte` means something only
        // when `single` comes back true, which is what lets the member be an end of a range.
        single = false;
        if (peek() == '[') return std::nullopt;  // [:alpha:] and its kin
        if (peek() != '\\') {
            single = true;
            byte = static_cast<unsigned char>(peek());
            ++at_;
            return byte_set(byte);
        }
        ++at_;
        if (!more()) return std::nullopt;
        if (std::optional<ByteSet> set = class_escape()) return set;
        if (peek() == 'b') {
            ++at_;
            single = true;
            byte = '\b';
            return byte_set(byte);
        }
        if (std::optional<unsigned char> escaped = escaped_byte()) {
            single = true;
            byte = *escaped;
            return byte_set(byte);
        }
        return std::nullopt;
    }

    std::optional<Node> bracket() {
        ++at_;
        const bool complement = more() && peek() == '^';
        if (complement) ++at_;
        // An empty bracket ("[]", "[^]") reads differently in each engine.
        if (!more() || peek() == ']') {
            unknown();
            return std::nullopt;
        }
        ByteSet set;
        while (more() && peek() != ']') {
            bool single = false;
            unsigned char from = 0;
            std::optional<ByteSet> member = bracket_member(single, from);
            if (!member) {
                unknown();
                return std::nullopt;
            }
            // A "-" right before the closing bracket is a plain byte: "[a-]" holds "a" and "-",
            // while "[a-c]" is a range.
            const bool range = at_ + 1 < text_.size() && peek() == '-' && text_[at_ + 1] != ']';
            // "[\w-z]" reads differently in each engine.
            if (range && !single) {
                unknown();
                return std::nullopt;
            }
            if (range) {
                ++at_;
                bool single_to = false;
                unsigned char to = 0;
                // A range of bytes past ASCII compares as signed in one
                // engine and unsigned in another.
                if (!bracket_member(single_to, to) || !single_to || from > to || from >= 0x80 || to >= 0x80) {
                    unknown();
                    return std::nullopt;
                }
                *member = range_set(from, to);
            }
            set |= *member;
        }
        if (!more()) {
            unknown();
            return std::nullopt;
        }
        ++at_;
        Node node;
        node.kind = Node::Kind::bytes;
        // A complemented bracket takes line ends too, unlike ".": "[^a]" matches a newline.
        node.bytes = complement ? ~set : set;
        return node;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool known_ = true;
};

// Writes the tree out as a program; false when it grows past the largest.
class Emitter {
public:
    explicit Emitter(std::vector<SearchPattern::Instruction>& program) : program_(program) {}

    // Appends the code for `node` so that a match of it runs on into whatever is appended next. On
    // false the program is left half written and must be dropped.
    bool emit(const Node& node) {
        switch (node.kind) {
        case Node::Kind::bytes: return push({Op::byte_in, 0, 0, node.bytes});
        case Node::Kind::assertion: return push({node.assertion, 0, 0, {}});
        case Node::Kind::sequence:
            for (const Node& part : node.parts)
                if (!emit(part)) return false;
            return true;
        case Node::Kind::alternatives: {
            // Each branch but the last is a split, its code and a jump past the end. "a|b|c" gives
            // 0 split(1, 3), 1 a, 2 jump 7, 3 split(4, 6), 4 b, 5 jump 7, 6 c. Targets ahead are
            // not known yet when their instruction is pushed, so they are filled in afterwards.
            std::vector<std::size_t> jumps_to_end;
            for (std::size_t i = 0; i + 1 < node.parts.size(); ++i) {
                const std::size_t split = program_.size();
                if (!push({Op::split, split + 1, 0, {}}) || !emit(node.parts[i])) return false;
                jumps_to_end.push_back(program_.size());
                if (!push({Op::jump, 0, 0, {}})) return false;
                program_[split].alternate = program_.size();
            }
            if (!emit(node.parts.back())) return false;
            for (std::size_t jump : jumps_to_end) program_[jump].next = program_.size();
            return true;
        }
        case Node::Kind::repeat: return repeat(node.parts.front(), node.min, node.max);
        }
        return false;
    }

private:
    bool push(SearchPattern::Instruction instruction) {
        if (program_.size() >= largest_program) return false;
        program_.push_back(std::move(instruction));
        return true;
    }

    bool repeat(const Node& part, std::size_t min, std::optional<std::size_t> max) {
        // The required copies are written out one after another, since the program has no counter.
        for (std::size_t i = 0; i < min; ++i)
            if (!emit(part)) return false;
        if (!max) {
            // An unbounded tail is a loop whose split either enters the part or leaves. "a+" gives
            // 0 a, 1 split(2, 4), 2 a, 3 jump 1.
            const std::size_t loop = program_.size();
            if (!push({Op::split, loop + 1, 0, {}}) || !emit(part) || !push({Op::jump, loop, 0, {}})) return false;
            program_[loop].alternate = program_.size();
            return true;
        }
        // Each optional copy sits behind a split that can skip all the remaining ones. "a{1,3}"
        // gives 0 a, 1 split(2, 5), 2 a, 3 split(4, 5), 4 a, with both skips leading to 5.
        std::vector<std::size_t> skips;
        for (std::size_t i = min; i < *max; ++i) {
            skips.push_back(program_.size());
            if (!push({Op::split, program_.size() + 1, 0, {}}) || !emit(part)) return false;
        }
        for (std::size_t skip : skips) program_[skip].alternate = program_.size();
        return true;
    }

    std::vector<SearchPattern::Instruction>& program_;
};

}  // namespace

// Defined here, where Instruction is complete: the vector of instructions cannot be created, moved
// or destroyed without its full type.
SearchPattern::SearchPattern() = default;
SearchPattern::~SearchPattern() = default;
SearchPattern::SearchPattern(SearchPattern&&) noexcept = default;
SearchPattern& SearchPattern::operator=(SearchPattern&&) noexcept = default;

std::optional<SearchPattern> compile_search_pattern(std::string_view pattern) {
    std::optional<Node> tree = Parser(pattern).parse();
    if (!tree) return std::nullopt;
    SearchPattern compiled;
    Emitter emitter(compiled.program_);
    // A program already at the limit is refused too, which leaves room for the final match. That
    // match also makes `pc + 1` a valid index after any byte or assertion.
    if (!emitter.emit(*tree) || compiled.program_.size() >= largest_program) return std::nullopt;
    compiled.program_.push_back({Op::match, 0, 0, {}});
    return compiled;
}

bool SearchPattern::search(std::string_view text) const {
    // The states alive before the byte at `at`; `seen[pc] == at + 1` when
    // pc is already among them, so a loop that matches nothing ends.
    std::vector<std::size_t> current, next, pending;
    // Positions are stored plus one, so the initial 0 means never visited and the marks need no
    // clearing between bytes.
    std::vector<std::size_t> seen(program_.size(), 0);
    auto word_at = [&](std::size_t at) {
        return at < text.size() && is_word_byte(static_cast<unsigned char>(text[at]));
    };
    // Adds `start` and every state it reaches without a byte; true when
    // one of them is the match.
    auto add = [&](std::vector<std::size_t>& list, std::size_t start, std::size_t at) {
        // An explicit stack instead of recursion, so a long chain of splits and jumps cannot
        // exhaust the call stack.
        pending.assign(1, start);
        while (!pending.empty()) {
            const std::size_t pc = pending.back();
            pending.pop_back();
            if (seen[pc] == at + 1) continue;
            seen[pc] = at + 1;
            const Instruction& step = program_[pc];
            bool holds = true;
            switch (step.op) {
            case Op::match: return true;
            case Op::byte_in: list.push_back(pc); continue;
            case Op::jump: pending.push_back(step.next); continue;
            case Op::split:
                pending.push_back(step.alternate);
                pending.push_back(step.next);
                continue;
            // There is no line mode: only the ends of the whole text count, not a newline inside
            // it.
            case Op::at_begin: holds = at == 0; break;
            case Op::at_end: holds = at == text.size(); break;
            // Both sides of the text count as no word. In "cat" the boundary holds at 0 and at 3,
            // not at 1 or 2; in empty text it never holds.
            case Op::word_boundary: holds = (at > 0 && word_at(at - 1)) != word_at(at); break;
            case Op::not_word_boundary: holds = (at > 0 && word_at(at - 1)) == word_at(at); break;
            }
            if (holds) pending.push_back(pc + 1);
        }
        return false;
    };
    // Runs once more than there are bytes, so that "$" and empty matches are tried at the end of
    // the text as well.
    for (std::size_t at = 0;; ++at) {
        // A match may start at every position.
        if (add(current, 0, at)) return true;
        if (at == text.size()) return false;
        const auto byte = static_cast<unsigned char>(text[at]);
        // After the swap below this holds the states of an earlier position, which must not
        // survive.
        next.clear();
        for (std::size_t pc : current)
            if (program_[pc].bytes.test(byte) && add(next, pc + 1, at + 1)) return true;
        std::swap(current, next);
    }
}

}  // namespace runner
