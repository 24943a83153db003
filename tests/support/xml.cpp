/*
 * Parses an XML text into a tree of elements, or returns a message saying what is malformed. A
 * reader moves a single position forward through the text, and each of its functions starts where
 * the last one stopped. Elements are read by recursion, with their attributes, character data and
 * children gathered on the way. Errors are thrown from any depth and turned into the returned
 * string at the entry point.
 */
#include "tests/support/xml.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace support {

// Returns a copy of the value, so an attribute that is present but empty differs from one that is
// absent.
std::optional<std::string> XmlElement::attribute(std::string_view key) const {
    for (const auto& [name, value] : attributes)
        if (name == key) return value;
    return std::nullopt;
}

// Looks at direct children only and keeps their order. The pointers lead into `children`, so they
// last only while this element lives and that list is unchanged.
std::vector<const XmlElement*> XmlElement::all(std::string_view child) const {
    std::vector<const XmlElement*> found;
    for (const XmlElement& c : children)
        if (c.name == child) found.push_back(&c);
    return found;
}

namespace {

// Not derived from std::exception, so parse_xml can tell the reader's own errors from those of the
// standard library.
struct Malformed {
    std::string why;
};

// Holds a view of the text, not a copy, so the text must outlive the reader. `at_` never passes
// the end of the text, which `starts` relies on, as substr throws beyond it.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    XmlElement document() {
        skip_misc();
        if (!starts("<")) fail("no root element");
        XmlElement root = element();
        skip_misc();
        // Only space, comments and processing instructions may follow the root, so a second root
        // element is an error.
        if (at_ < text_.size()) fail("text after the root element");
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(at_), '\n');
        throw Malformed{"line " + std::to_string(line) + ": " + why};
    }

    bool starts(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

    // Moves past `end`, which must come.
    std::string_view until(std::string_view end, const char* what) {
        // On failure the position has not moved yet, so the line reported is where the
        // unterminated part begins, not the end of the text.
        const std::size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) fail(std::string("unterminated ") + what);
        std::string_view inside = text_.substr(at_, found - at_);
        at_ = found + end.size();
        return inside;
    }

    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }

    // Declarations, comments and space around the root.
    void skip_misc() {
        for (;;) {
            skip_space();
            // The comment test must come before the one for "<!", which would otherwise match
            // every comment and refuse it.
            if (starts("<?")) until("?>", "processing instruction");
            else if (starts("<!--")) until("-->", "comment");
            else if (starts("<!")) fail("a document type declaration");
            else return;
        }
    }

    static bool name_char(char c) {
        // Bytes from 0x80 up are accepted unchecked, so names in UTF-8 pass whole. The cast
        // matters because isalnum is undefined for negative values.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
               static_cast<unsigned char>(c) >= 0x80;
    }

    std::string name() {
        const std::size_t start = at_;
        while (at_ < text_.size() && name_char(text_[at_])) ++at_;
        if (at_ == start) fail("a name expected");
        return std::string(text_.substr(start, at_ - start));
    }

    static void append_utf8(std::string& out, std::uint32_t code) {
        // Each following byte carries 6 bits, and the first takes what is left. 0xE9 becomes C3
        // A9, and 0x20AC becomes E2 82 AC.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Character data up to the next '<' (or the closing quote), entities decoded.
    void data(std::string& out, char stop) {
        // Stops in front of the ending character without consuming it. The caller must check which
        // one it was, as the end of the text stops it too.
        while (at_ < text_.size() && text_[at_] != stop && text_[at_] != '<') {
            if (text_[at_] != '&') {
                out += text_[at_++];
                continue;
            }
            ++at_;
            // Takes the name without the "&" and ";", so "&#x41;" arrives as "#x41" and appends
            // "A". The hexadecimal test has to come before the decimal one, since both start with
            // "#".
            std::string_view entity = until(";", "entity");
            if (entity == "lt") out += '<';
            else if (entity == "gt") out += '>';
            else if (entity == "amp") out += '&';
            else if (entity == "quot") out += '"';
            else if (entity == "apos") out += '\'';
            else if (entity.starts_with("#x") && entity.size() > 2)
                append_utf8(out, static_cast<std::uint32_t>(std::stoul(std::string(entity.substr(2)), nullptr, 16)));
            else if (entity.starts_with("#") && entity.size() > 1)
                append_utf8(out, static_cast<std::uint32_t>(std::stoul(std::string(entity.substr(1)), nullptr, 10)));
            else fail("unknown entity &" + std::string(entity) + ";");
        }
    }

    // Expects the position on the "<" of an opening tag and leaves it just after the element's
    // end. Each level of nesting is one more level of recursion.
    XmlElement element() {
        ++at_;  // '<'
        XmlElement e;
        e.name = name();
        for (;;) {
            skip_space();
            if (starts("/>")) {
                at_ += 2;
                // A self-closing element returns here, with no text and no children.
                return e;
            }
            if (starts(">")) {
                ++at_;
                break;
            }
            std::string key = name();
            skip_space();
            if (!starts("=")) fail("attribute " + key + " without a value");
            ++at_;
            skip_space();
            if (!starts("\"") && !starts("'")) fail("attribute " + key + " not quoted");
            // Remembers which quote opened the value, so the other kind may stand inside it, as in
            // 'say "hi"'.
            const char quote = text_[at_++];
            std::string value;
            data(value, quote);
            if (at_ >= text_.size() || text_[at_] != quote) fail("'<' in the value of attribute " + key);
            ++at_;
            // Checked before the attribute is added, or it would find itself.
            if (e.attribute(key)) fail("attribute " + key + " given twice");
            e.attributes.emplace_back(std::move(key), std::move(value));
        }
        for (;;) {
            if (at_ >= text_.size()) fail("<" + e.name + "> is never closed");
            // The longer openings are tested first, because a plain "<" matches all of them and
            // would be read as a child element.
            if (starts("<![CDATA[")) {
                at_ += 9;
                // Text is taken as it stands, without decoding entities, and joined to the
                // character data around it. Pieces on both sides of a child are joined as well:
                // "a", a child, then "c" gives "ac".
                e.text += until("]]>", "CDATA section");
            } else if (starts("<!--")) {
                until("-->", "comment");
            } else if (starts("</")) {
                at_ += 2;
                std::string closing = name();
                skip_space();
                if (!starts(">")) fail("malformed closing tag </" + closing);
                ++at_;
                // A closing tag must match the innermost open element, so elements that overlap
                // are refused.
                if (closing != e.name) fail("</" + closing + "> closes <" + e.name + ">");
                return e;
            } else if (starts("<")) {
                e.children.push_back(element());
            } else {
                // Stops at the next "<" or at the end of the text; the top of the loop then
                // decides between markup and an element left open.
                data(e.text, '<');
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

// The string alternative is the error message. The tree owns copies of its names and values, so it
// may outlive `text`.
std::variant<XmlElement, std::string> parse_xml(std::string_view text) {
    try {
        return Reader(text).document();
    } catch (const Malformed& m) {
        return m.why;
    } catch (const std::exception&) {  // a character reference out of range
        // std::stoul throws when a reference has no digits it can read, as in "&#xZZ;", or a
        // number too large for its type. This message carries no line number.
        return std::string("a malformed character reference");
    }
}

}  // namespace support
