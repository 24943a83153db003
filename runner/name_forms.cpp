#include "runner/name_forms.h"

#include "runner/text.h"

namespace runner {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

void append_percent(std::string& out, unsigned char byte) {
    out += '%';
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0xF];
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Copies well-formed UTF-8 beyond ASCII as it is and passes every other
// byte to `ascii`, which appends its form.
template <class AsciiForm>
std::string by_character(std::string_view bytes, AsciiForm ascii) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = byte < 0x80 ? 0 : utf8_sequence_length(bytes, i);
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            ascii(out, byte);
            ++i;
        }
    }
    return out;
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

std::string test_name_form(std::string_view name) {
    return by_character(name, [](std::string& out, unsigned char byte) {
        if (byte == '%' || byte == ';' || is_control(byte) || byte >= 0x80) append_percent(out, byte);
        else out += static_cast<char>(byte);
    });
}

std::optional<std::string> decode_test_name_form(std::string_view form) {
    std::string out;
    out.reserve(form.size());
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '%') {
            out += form[i];
            continue;
        }
        if (i + 2 >= form.size()) return std::nullopt;
        const int high = hex_value(form[i + 1]), low = hex_value(form[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string file_name_form(std::string_view name) {
    return by_character(name, [](std::string& out, unsigned char byte) {
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                          byte == '.' || byte == '_' || byte == '-';
        if (kept) out += static_cast<char>(byte);
        else append_percent(out, byte);
    });
}

std::string cmake_bracket(std::string_view text) {
    // The argument ends at the first "]" + equals + "]" after its start, and
    // the closing one follows the text directly: a text that ends in "]" and
    // some '=' could close early, so the search includes that "]".
    const std::string searched = std::string(text) + "]";
    std::string equals = "=";
    while (searched.find("]" + equals + "]") != std::string::npos) equals += '=';
    // A newline right after the opening bracket is not part of the argument.
    const std::string_view lead = text.starts_with('\n') || text.starts_with("\r\n") ? "\n" : "";
    return "[" + equals + "[" + std::string(lead) + std::string(text) + "]" + equals + "]";
}

std::string listing_escape(std::string_view text) {
    return by_character(text, [](std::string& out, unsigned char byte) {
        switch (byte) {
        case '\\': out += "\\\\"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        default: break;
        }
        if (!is_control(byte) && byte < 0x80) {
            out += static_cast<char>(byte);
            return;
        }
        static constexpr char lower[] = "0123456789abcdef";
        out += "\\x";
        out += lower[byte >> 4];
        out += lower[byte & 0xF];
    });
}

}  // namespace runner
