#include "runner/text.h"

#include <charconv>
#include <cmath>

namespace runner {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or of its maximal ill-formed
// prefix (as a negative number), following the Unicode recommendation.
int utf8_sequence(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF;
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
        if (i + k >= s.size()) return -k;
        unsigned char c = byte(i + k);
        if (c < low || c > high) return -k;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// Decodes the code point of a well-formed sequence.
char32_t code_point(std::string_view s, std::size_t i, int length) {
    auto b = [&](int k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (length) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

void append_hex(std::string& out, unsigned value, int min_digits) {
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

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
    int n = utf8_sequence(bytes, i);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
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

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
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

std::string json_escape(std::string_view bytes) {
    // Only well-formed UTF-8 may stand in a JSON text.
    const std::string text = decode_utf8_lossy(bytes);
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u";
                append_hex(out, c, 4);
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string fixed_decimal(double value, int digits) {
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

std::string shortest_decimal(double seconds) {
    if (!std::isfinite(seconds)) return "0";
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    std::string out(buffer, end);
    if (out == "-0") out = "0";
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

std::string xml_attribute(std::string_view text) {
    std::string out;
    for (char ch : xml_visible_escape(text)) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#xA;"; break;
        default: out += ch;
        }
    }
    return out;
}

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out += to;
    }
    out.append(text, start);
    return out;
}

}  // namespace

std::string xml_cdata(std::string_view text) {
    // Each line becomes a section of its own, joined by &#xA;. Empty sections
    // between two newlines are dropped as whole sections: removing the text
    // "<![CDATA[]]>" from the joined document instead would also eat a
    // literal "<![CDATA[" that ends a line of the output.
    const std::string body = xml_visible_escape(text);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t newline = body.find('\n', start);
        bool last = newline == std::string::npos;
        std::string line = body.substr(start, last ? std::string::npos : newline - start);
        if (start != 0) out += "&#xA;";
        if (!line.empty() || start == 0 || last) {
            line = replace_all(std::move(line), "]]>", "]]]]><![CDATA[>");
            line = replace_all(std::move(line), "<?", "<]]><![CDATA[?");
            out += "<![CDATA[" + line + "]]>";
        }
        if (last) return out;
        start = newline + 1;
    }
}

}  // namespace runner
