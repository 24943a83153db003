/*
 * Turns bytes that may not be UTF-8 into plain, quoted, JSON, HTML and XML text, and formats
 * numbers as decimals. Apart from the quoting, text is walked with utf8_sequence, whose result
 * tells both whether a sequence is well formed and how many bytes to step over, so the loops keep
 * advancing. Streaming writers gather their output in a Pieces, which must be finished at the end
 * or the last bytes never reach the sink. The forms that return a string either collect a
 * streaming writer's pieces or build the string directly. No state is kept between calls.
 */
#include "runner/text.h"

#include <charconv>
#include <cmath>

namespace runner {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or of its maximal ill-formed
// prefix (as a negative number), following the Unicode recommendation.
// `Text` is a string_view, or two of them read as one (Joined).
template <class Text>
int utf8_sequence(const Text& s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Reads without a bounds check, so `i` must be below the size. The result is then never 0.
    unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    int length;
    // The range allowed for the second byte, which some leads narrow: E0 needs at least A0 and F0
    // at least 90, to shut out overlong forms; ED stops at 9F to shut out surrogates, and F4 at 8F
    // to stay within U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only begin overlong forms, and 80 to BF only continue a sequence, so these
    // leads end at -1, as do F5 and above.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) { length = 3; low = 0xA0; }
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) { length = 3; high = 0x9F; }
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) { length = 4; low = 0x90; }
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) { length = 4; high = 0x8F; }
    else return -1;
    for (int k = 1; k < length; ++k) {
        // A cut or broken sequence costs one replacement for all the bytes accepted so far. In E2
        // 82 41 the third byte fails at k = 2, so -2 is returned and the caller goes on at 41.
        if (i + k >= s.size()) return -k;
        unsigned char c = byte(i + k);
        if (c < low || c > high) return -k;
        // Bytes after the second have the full continuation range whatever the lead.
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// Decodes the code point of a well-formed sequence.
template <class Text>
char32_t code_point(const Text& s, std::size_t i, int length) {
    auto b = [&](int k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    // The lead gives its low bits and each further byte six more: E2 82 AC becomes 0x2000 | 0x80 |
    // 0x2C, which is U+20AC. Nothing is checked here, so `length` must be a positive result of
    // utf8_sequence for the same `i`.
    switch (length) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// Two pieces of bytes read as one text, without joining them.
struct Joined {
    std::string_view first;
    std::string_view second;

    std::size_t size() const { return first.size() + second.size(); }
    char operator[](std::size_t i) const { return i < first.size() ? first[i] : second[i - first.size()]; }
};

// Gathers what a streaming writer produces and hands it to the sink in
// pieces of about `piece_size` bytes.
class Pieces {
public:
    static constexpr std::size_t piece_size = 64 * 1024;

    // Keeps a reference to the sink, which must outlive this object. The room beyond piece_size
    // lets a short put cross the threshold without growing the buffer.
    explicit Pieces(const TextSink& sink) : sink_(sink) { buffer_.reserve(piece_size + 64); }
    void put(std::string_view text) {
        buffer_ += text;
        if (buffer_.size() >= piece_size) hand_over();
    }
    void put(char c) {
        buffer_ += c;
        if (buffer_.size() >= piece_size) hand_over();
    }
    // The bytes of the sequence at `i`, one by one (they may lie in both
    // pieces of a Joined).
    template <class Text>
    void put_sequence(const Text& s, std::size_t i, int length) {
        // The buffer may be handed over between two bytes of one sequence, so a sink must not
        // expect each piece to be valid UTF-8 by itself.
        for (int k = 0; k < length; ++k) put(s[i + static_cast<std::size_t>(k)]);
    }
    // There is no destructor to do this: each writer calls it last. Empty output never calls the
    // sink.
    void finish() {
        if (!buffer_.empty()) hand_over();
    }

private:
    void hand_over() {
        // The sink sees the buffer itself, which is cleared and reused right after, so it must use
        // or copy the bytes during the call.
        sink_(buffer_);
        buffer_.clear();
    }

    const TextSink& sink_;
    std::string buffer_;
};

// Collects a streaming writer's pieces into one string.
template <class Write>
std::string collected(Write&& write) {
    std::string out;
    write([&out](std::string_view piece) { out += piece; });
    return out;
}

void append_hex(std::string& out, unsigned value, int min_digits) {
    // Sixteen characters are ample for an unsigned in hexadecimal. to_chars writes lower-case
    // digits and no terminator, hence the explicit end; 0x1F with min_digits 4 gives 001f.
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    for (int pad = min_digits - static_cast<int>(end - buffer); pad > 0; --pad) out += '0';
    out.append(buffer, end);
}

void append_debug_escape(std::string& out, unsigned value) {
    out += "\\u{";
    append_hex(out, value, 1);
    out += '}';
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    // Empty input is valid, as the loop never runs.
    for (std::size_t i = 0; i < bytes.size();) {
        int n = utf8_sequence(bytes, i);
        if (n <= 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
    int n = utf8_sequence(bytes, i);
    // Folds the negative lengths into 0, so a caller learns that the sequence is bad but not how
    // many bytes to skip.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first guess: a single bad byte grows to the three bytes of the replacement.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        int n = utf8_sequence(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append(replacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

void decode_utf8_lossy_to(std::string_view bytes, const TextSink& sink) {
    Pieces out(sink);
    // Valid runs go over as they are; only a bad sequence is replaced.
    std::size_t valid_from = 0, i = 0;
    while (i < bytes.size()) {
        int n = utf8_sequence(bytes, i);
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            // A long valid run is passed on in parts, cut between sequences, so the buffer does
            // not grow to the size of the whole input.
            if (i - valid_from >= Pieces::piece_size) {
                out.put(bytes.substr(valid_from, i - valid_from));
                valid_from = i;
            }
            continue;
        }
        // Flushes the valid run before the replacement to keep the order; the run is empty when
        // two bad sequences follow each other.
        out.put(bytes.substr(valid_from, i - valid_from));
        out.put(replacement);
        i += static_cast<std::size_t>(-n);
        valid_from = i;
    }
    out.put(bytes.substr(valid_from));
    out.finish();
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        // Unsigned, so that bytes from 0x80 up do not compare as below 0x20 where char is signed.
        // They are copied unchanged, valid UTF-8 or not.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) append_debug_escape(out, c);
            else out += ch;
        }
    }
    out += '"';
    return out;
}

void json_escape_to(std::string_view bytes, const TextSink& sink) {
    Pieces out(sink);
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Only well-formed UTF-8 may stand in a JSON text.
        int n = utf8_sequence(bytes, i);
        if (n <= 0) {
            out.put(replacement);
            i += static_cast<std::size_t>(-n);
            continue;
        }
        // Sequences of several bytes need no escape in JSON, so only single ASCII bytes reach the
        // switch.
        if (n > 1) {
            out.put(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(bytes[i++]);
        switch (c) {
        case '"': out.put("\\\""); break;
        case '\\': out.put("\\\\"); break;
        case 0x08: out.put("\\b"); break;
        case '\t': out.put("\\t"); break;
        case '\n': out.put("\\n"); break;
        case 0x0C: out.put("\\f"); break;
        case '\r': out.put("\\r"); break;
        default:
            if (c < 0x20 || c == 0x7F) {
                std::string escape = "\\u";
                append_hex(escape, c, 4);
                out.put(escape);
            } else {
                out.put(static_cast<char>(c));
            }
        }
    }
    out.finish();
}

std::string json_escape(std::string_view bytes) {
    return collected([&](const TextSink& sink) { json_escape_to(bytes, sink); });
}

std::string fixed_decimal(double value, int digits) {
    // The largest double has 309 digits before the point, which leaves room for about 200
    // decimals; a result that does not fit comes back as "0". Infinity and NaN are no error to
    // to_chars, so callers that need a number must test for them first.
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

std::string shortest_decimal(double seconds) {
    if (!std::isfinite(seconds)) return "0";
    char buffer[512];
    // Without a precision, to_chars writes the fewest digits that read back as the same double,
    // and the fixed format keeps an exponent out.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    std::string out(buffer, end);
    if (out == "-0") out = "0";
    return out;
}

std::string millisecond_decimal(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "0";
    std::string out = fixed_decimal(seconds, 3);
    while (out.back() == '0') out.pop_back();
    // The loop above stops at the point, so zeros of the whole part stay: 10.000 becomes "10." and
    // then "10", while 1.500 becomes "1.5".
    if (out.back() == '.') out.pop_back();
    return out;
}

std::string xml_visible_escape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        int n = utf8_sequence(utf8, i);
        if (n <= 0) {  // not expected after decoding; keep the document valid anyway
            out.append(replacement);
            i += static_cast<std::size_t>(n == 0 ? 1 : -n);
            continue;
        }
        char32_t cp = code_point(utf8, i, n);
        bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
        if (allowed) out.append(utf8.substr(i, static_cast<std::size_t>(n)));
        else append_debug_escape(out, static_cast<unsigned>(cp));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

void html_escape_to(std::string_view bytes, const TextSink& sink) {
    Pieces out(sink);
    std::size_t i = 0;
    while (i < bytes.size()) {
        int n = utf8_sequence(bytes, i);
        if (n <= 0) {
            out.put(replacement);
            i += static_cast<std::size_t>(-n);
            continue;
        }
        char32_t cp = code_point(bytes, i, n);
        switch (cp) {
        case '&': out.put("&amp;"); break;
        case '<': out.put("&lt;"); break;
        case '>': out.put("&gt;"); break;
        case '"': out.put("&quot;"); break;
        case '\'': out.put("&#39;"); break;
        default:
            // Besides the ASCII controls, this spells out 0x7F to 0x9F, which would be invisible
            // on a page; tab and line breaks stay as they are.
            if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F)) {
                std::string escape;
                append_debug_escape(escape, static_cast<unsigned>(cp));
                out.put(escape);
            } else {
                out.put(bytes.substr(i, static_cast<std::size_t>(n)));
            }
        }
        i += static_cast<std::size_t>(n);
    }
    out.finish();
}

std::string html_escape(std::string_view bytes) {
    return collected([&](const TextSink& sink) { html_escape_to(bytes, sink); });
}

std::string xml_attribute(std::string_view text) {
    std::string out;
    // Control characters are made visible first; the escapes this adds contain no markup
    // characters, so the second pass leaves them intact.
    for (char ch : xml_visible_escape(text)) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // An XML parser turns a raw newline in an attribute value into a space; the reference
        // survives.
        case '\n': out += "&#xA;"; break;
        default: out += ch;
        }
    }
    return out;
}

void xml_cdata_to(std::string_view first, std::string_view second, const TextSink& sink) {
    // Each line becomes a section of its own, joined by &#xA;. The first
    // and the last line always get a section, lines between only when they
    // are not empty. "]]>" and "<?" are split across two sections, and
    // characters that XML cannot carry are written visibly (as
    // xml_visible_escape does).
    const Joined text{first, second};
    Pieces out(sink);
    out.put("<![CDATA[");
    // Whether a section is open at this point of the output. For "a", two newlines and "b", the
    // first newline closes the section, the second finds none open, and "b" opens a new one, so
    // the empty line gets no section.
    bool open = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const int n = utf8_sequence(text, i);
        const char32_t cp = n > 0 ? code_point(text, i, n) : 0xFFFD;
        if (cp == '\n') {
            if (open) out.put("]]>");
            open = false;
            out.put("&#xA;");
            ++i;
            continue;
        }
        if (!open) {
            out.put("<![CDATA[");
            open = true;
        }
        // The terminator is broken up by ending the section after the two brackets and starting
        // another with the angle bracket, so a parser reads the same three characters back.
        if (cp == ']' && i + 2 < text.size() && text[i + 1] == ']' && text[i + 2] == '>') {
            out.put("]]]]><![CDATA[>");
            i += 3;
        } else if (cp == '<' && i + 1 < text.size() && text[i + 1] == '?') {
            out.put("<]]><![CDATA[?");
            i += 2;
        } else if (n <= 0) {
            out.put(replacement);
            i += static_cast<std::size_t>(-n);
        } else {
            const bool allowed = cp == 0x9 || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
            if (allowed) {
                out.put_sequence(text, i, n);
            } else {
                std::string escape;
                append_debug_escape(escape, static_cast<unsigned>(cp));
                out.put(escape);
            }
            i += static_cast<std::size_t>(n);
        }
    }
    // After a final newline no section is open, and an empty one is written for the last line.
    out.put(open ? "]]>" : "<![CDATA[]]>");
    out.finish();
}

std::string xml_cdata(std::string_view text) {
    return collected([&](const TextSink& sink) { xml_cdata_to(text, {}, sink); });
}

namespace {

// One writer for both ASCII forms; `attribute` adds what an attribute value
// must escape beyond character data.
template <class Text>
void xml_ascii_to(const Text& text, bool attribute, Pieces& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const int n = utf8_sequence(text, i);
        if (n <= 0) {
            out.put("&#xFFFD;");
            i += static_cast<std::size_t>(-n);
            continue;
        }
        const char32_t cp = code_point(text, i, n);
        i += static_cast<std::size_t>(n);
        std::string escape;
        switch (cp) {
        case '&': out.put("&amp;"); continue;
        case '<': out.put("&lt;"); continue;
        case '>': out.put("&gt;"); continue;
        // Parsers turn a raw carriage return into a newline, so it needs a reference in both
        // forms. Each `continue` in this switch goes on with the outer loop.
        case '\r': out.put("&#xD;"); continue;
        case '"': out.put(attribute ? "&quot;" : "\""); continue;
        case '\n': out.put(attribute ? "&#xA;" : "\n"); continue;
        case '\t': out.put(attribute ? "&#x9;" : "\t"); continue;
        default: break;
        }
        // XML 1.0 forbids these even as character references, so they are spelled out visibly. The
        // test must come before the next one, which would write a reference for 0xFFFE and 0xFFFF.
        if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF) {
            append_debug_escape(escape, static_cast<unsigned>(cp));
        } else if (cp >= 0x7F) {
            // Upper-case digits, as in the file's other references (&#xA;).
            std::string digits;
            append_hex(digits, static_cast<unsigned>(cp), 1);
            for (char& c : digits)
                if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');  // whatever the locale says
            // The reference names the code point, not its bytes: C3 A9 is decoded to 0xE9 and
            // written with the digits E9.
            escape = "&#x" + digits + ";";
        } else {
            out.put(static_cast<char>(cp));
            continue;
        }
        out.put(escape);
    }
}

}  // namespace

void xml_ascii_text_to(std::string_view first, std::string_view second, const TextSink& sink) {
    Pieces out(sink);
    xml_ascii_to(Joined{first, second}, false, out);
    out.finish();
}

std::string xml_ascii_text(std::string_view bytes) {
    return collected([&](const TextSink& sink) { xml_ascii_text_to(bytes, {}, sink); });
}

std::string xml_ascii_attribute(std::string_view bytes) {
    return collected([&](const TextSink& sink) {
        Pieces out(sink);
        // The writer leaves `out` unfinished, so the caller must finish it.
        xml_ascii_to(bytes, true, out);
        out.finish();
    });
}

}  // namespace runner
