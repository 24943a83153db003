/*
 * Turns a JSON text into a value tree by recursive descent. parse hands the text to a fresh
 * Parser, whose parse_document skips whitespace, reads the root through parse_value and then
 * insists that only whitespace follows. The parse functions share one cursor that moves forward
 * only. On failure they store an error through fail and return false, which their callers pass
 * straight up, so the error reported is the first one met. Arrays and objects are built in locals
 * and moved into the caller's value once their closing bracket has been read.
 */
#include "handoff/json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace handoff::json {

// The result points into members_, so a later insert that makes the vector grow can leave it
// dangling.
const Value* Object::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &members_[it->second].value;
}

// The index stores positions rather than pointers, so it stays right when the vector reallocates.
// For {"a":1,"b":2,"a":3} the third call finds "a" at position 0 and overwrites it, leaving a=3,
// b=2.
void Object::insert(std::string key, Value value) {
    if (auto it = index_.find(key); it != index_.end()) {
        members_[it->second].value = std::move(value);
        return;
    }
    // The index takes its copy of the key, and the size as the new position, before the next line
    // moves the key away and makes the vector longer. Swapped, the two lines would index a
    // moved-from key one position too far.
    index_.emplace(key, members_.size());
    members_.push_back(Member{std::move(key), std::move(value)});
}

std::string debug_string(const ParseError& error) {
    std::string out = "Error(\"";
    for (char c : error.message) {
        // Quotes and backslashes get a backslash in front, so a"b is written as a\"b.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\", line: " + std::to_string(error.line) + ", column: " + std::to_string(error.column) + ")";
    return out;
}

namespace {

// Serves one parse: the cursor starts at zero and is not reset. The text is only viewed, so it
// must outlive the parser.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::variant<Value, ParseError> parse_document() {
        skip_whitespace();
        if (at_end()) return error_here("EOF while parsing a value");
        Value root;
        // error_ can be dereferenced here because each path that returns false has gone through
        // fail. A new failure path must do the same.
        if (!parse_value(root, 0)) return std::move(*error_);
        skip_whitespace();
        if (!at_end()) return error_here("trailing characters");
        return root;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

    // Must not be called at the end of the text. Code that sets pos_ directly bypasses the line
    // count, so it may only step over bytes that hold no line feed.
    void advance() {
        if (text_[pos_] == '\n') {
            ++line_;
            line_start_ = pos_ + 1;
        }
        ++pos_;
    }

    void skip_whitespace() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
    }

    // Errors point at the offending character; at the end of the text they
    // point at the last character read, as a reader that ran out of input would.
    ParseError error_here(std::string message) const {
        // Columns count bytes. For "[1x" the x sits at offset 2 and gives column 3; for "[1" the
        // cursor is at offset 2, past the end, and gives column 2, the last byte read.
        std::size_t column = at_end() ? pos_ - line_start_ : pos_ - line_start_ + 1;
        return ParseError{std::move(message), line_, column};
    }

    bool fail(std::string message) {
        error_ = error_here(std::move(message));
        return false;
    }

    // The cursor stops at the first byte that differs, so "nulx" fails at column 4. What follows a
    // complete word is left to the caller: "nullx" passes here and fails later at the x.
    bool expect_literal(std::string_view word) {
        for (char c : word) {
            if (at_end()) return fail("EOF while parsing a value");
            if (text_[pos_] != c) return fail("expected value");
            advance();
        }
        return true;
    }

    // Expects whitespace to be skipped already and chooses the kind of value from the first byte
    // alone. `depth` is the number of arrays and objects around this value.
    bool parse_value(Value& out, std::size_t depth) {
        if (at_end()) return fail("EOF while parsing a value");
        switch (peek()) {
        case 'n':
            if (!expect_literal("null")) return false;
            out = Value(Null{});
            return true;
        case 't':
            if (!expect_literal("true")) return false;
            out = Value(true);
            return true;
        case 'f':
            if (!expect_literal("false")) return false;
            out = Value(false);
            return true;
        case '"': {
            std::string s;
            if (!parse_string(s)) return false;
            out = Value(std::move(s));
            return true;
        }
        case '[':
            // A container at the root gets depth 1, so 127 nested levels pass and the 128th fails.
            // This bounds the recursion between the parse functions, whatever the input.
            return parse_array(out, depth + 1);
        case '{':
            return parse_object(out, depth + 1);
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
            return fail("expected value");
        }
    }

    bool parse_array(Value& out, std::size_t depth) {
        if (depth > max_depth) return fail("recursion limit exceeded");
        advance();  // '['
        Array items;
        skip_whitespace();
        // The empty array is handled before the loop, because the loop demands a value on each
        // round and would reject the bracket.
        if (!at_end() && peek() == ']') {
            advance();
            out = Value(std::move(items));
            return true;
        }
        for (;;) {
            skip_whitespace();
            Value item;
            if (!parse_value(item, depth)) return false;
            items.push_back(std::move(item));
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing a list");
            if (peek() == ',') {
                advance();
                skip_whitespace();
                // Checked here because the next round would otherwise report the bracket as a
                // missing value. If the text ends after the comma, parse_value reports that
                // instead.
                if (!at_end() && peek() == ']') return fail("trailing comma");
                continue;
            }
            if (peek() == ']') {
                advance();
                out = Value(std::move(items));
                return true;
            }
            return fail("expected `,` or `]`");
        }
    }

    bool parse_object(Value& out, std::size_t depth) {
        if (depth > max_depth) return fail("recursion limit exceeded");
        advance();  // '{'
        Object object;
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            advance();
            out = Value(std::move(object));
            return true;
        }
        for (;;) {
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != '"') return fail("key must be a string");
            std::string key;
            if (!parse_string(key)) return false;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != ':') return fail("expected `:`");
            advance();
            skip_whitespace();
            Value value;
            // The depth is passed on unchanged, since parse_value adds one only when it opens
            // another container.
            if (!parse_value(value, depth)) return false;
            object.insert(std::move(key), std::move(value));
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() == ',') {
                advance();
                skip_whitespace();
                if (!at_end() && peek() == '}') return fail("trailing comma");
                continue;
            }
            if (peek() == '}') {
                advance();
                out = Value(std::move(object));
                return true;
            }
            return fail("expected `,` or `}`");
        }
    }

    // Reads exactly four hex digits of either case. For 00e9 the value runs 0, 0, 14, 233. A bad
    // digit is not consumed, so the error points at it.
    bool parse_hex4(unsigned& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail("EOF while parsing a string");
            unsigned char c = peek();
            unsigned digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return fail("invalid escape");
            out = out * 16 + digit;
            advance();
        }
        return true;
    }

    // Expects a code point up to 0x10FFFF that is not a surrogate, which parse_escape ensures. For
    // example 0xE9 takes the two-byte form: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
    static void append_utf8(std::string& s, unsigned cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool parse_escape(std::string& s) {
        advance();  // '\\'
        if (at_end()) return fail("EOF while parsing a string");
        unsigned char c = peek();
        advance();
        switch (c) {
        case '"': s += '"'; return true;
        case '\\': s += '\\'; return true;
        case '/': s += '/'; return true;
        case 'b': s += '\b'; return true;
        case 'f': s += '\f'; return true;
        case 'n': s += '\n'; return true;
        case 'r': s += '\r'; return true;
        case 't': s += '\t'; return true;
        case 'u': break;
        default: return fail("invalid escape");
        }
        unsigned cp;
        if (!parse_hex4(cp)) return false;
        // A low surrogate is valid only as the second half of a pair, and that half is read
        // further down, so meeting one first is an error.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The bound is tested before the two bytes are read, as the text may end right after
            // the first half.
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                return fail("unexpected end of hex escape");
            advance();
            advance();
            unsigned low;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(s, cp);
        return true;
    }

    // Copies one UTF-8 encoded character, rejecting ill-formed sequences.
    bool copy_utf8_char(std::string& s) {
        unsigned char lead = peek();
        std::size_t length;
        unsigned min_cp;
        unsigned cp;
        // C0 and C1 could only start overlong forms and F5 upwards would exceed 0x10FFFF, so they
        // are refused along with stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1F; min_cp = 0x80; }
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; cp = lead & 0x0F; min_cp = 0x800; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; cp = lead & 0x07; min_cp = 0x10000; }
        else return fail("invalid unicode code point");
        if (text_.size() - pos_ < length) return fail("invalid unicode code point");
        for (std::size_t i = 1; i < length; ++i) {
            unsigned char next = static_cast<unsigned char>(text_[pos_ + i]);
            if ((next & 0xC0) != 0x80) return fail("invalid unicode code point");
            cp = (cp << 6) | (next & 0x3F);
        }
        // The lead byte alone does not rule out overlong forms: E0 80 80 decodes to 0, below the
        // minimum 0x800. Surrogates encoded as three bytes are refused here too.
        if (cp < min_cp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("invalid unicode code point");
        s.append(text_.substr(pos_, length));
        pos_ += length;
        return true;
    }

    bool parse_string(std::string& s) {
        advance();  // opening quote
        for (;;) {
            // Copy the longest run of plain ASCII at once.
            std::size_t run = pos_;
            while (run < text_.size()) {
                unsigned char c = static_cast<unsigned char>(text_[run]);
                // Stops at the bytes that need a decision: the closing quote, an escape, a control
                // character or the start of a multi-byte character.
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++run;
            }
            s.append(text_.substr(pos_, run - pos_));
            // Setting the cursor directly keeps the line count right, because a line feed is below
            // 0x20 and ends the run.
            pos_ = run;
            if (at_end()) return fail("EOF while parsing a string");
            unsigned char c = peek();
            if (c == '"') {
                advance();
                return true;
            }
            if (c == '\\') {
                if (!parse_escape(s)) return false;
            } else if (c < 0x20) {
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            } else if (!copy_utf8_char(s)) {
                return false;
            }
        }
    }

    bool parse_number(Value& out) {
        std::size_t start = pos_;
        auto digits = [&] {
            std::size_t n = 0;
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                advance();
                ++n;
            }
            return n;
        };
        if (peek() == '-') advance();
        if (at_end()) return fail("EOF while parsing a value");
        // A leading zero stands alone. In "01" the number ends after the 0, and the caller then
        // rejects the 1.
        if (peek() == '0') {
            advance();
        } else if (digits() == 0) {
            return fail("invalid number");
        }
        if (!at_end() && peek() == '.') {
            advance();
            if (digits() == 0) return fail(at_end() ? "EOF while parsing a value" : "invalid number");
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-')) advance();
            if (digits() == 0) return fail(at_end() ? "EOF while parsing a value" : "invalid number");
        }
        // strtod needs a terminated copy; the grammar above has already
        // limited the text to the JSON number syntax.
        std::string literal(text_.substr(start, pos_ - start));
        // strtod sets errno on a range error but does not clear it on success, so an old ERANGE
        // would otherwise be mistaken for a new one.
        errno = 0;
        double value = std::strtod(literal.c_str(), nullptr);
        // ERANGE is also reported for underflow, hence the second test: 1e400 becomes infinite and
        // fails, while 1e-400 is accepted as a value at or near zero.
        if (errno == ERANGE && std::isinf(value)) return fail("number out of range");
        out = Value(value);
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    // Offset of the first byte of the current line; columns are measured from it.
    std::size_t line_start_ = 0;
    std::optional<ParseError> error_;
};

}  // namespace

std::variant<Value, ParseError> parse(std::string_view text) { return Parser(text).parse_document(); }

}  // namespace handoff::json
