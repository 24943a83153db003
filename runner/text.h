// Text forms shared by every report: lossy UTF-8 decoding and the escaping
// rules of each output format. Every escape of the runner lives here, but
// for the forms a case name takes for CTest and file names (name_forms.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace runner {

// Receives a text in pieces, in order. The writers below hand over pieces of
// about 64 KiB, so that a large output is never held a second time whole.
using TextSink = std::function<void(std::string_view piece)>;

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
// The length of the well-formed UTF-8 sequence that starts at `i` (1 to 4),
// or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

// Valid UTF-8 is copied; each maximal ill-formed subsequence becomes one
// U+FFFD. Always advances, so any byte sequence decodes in linear time.
std::string decode_utf8_lossy(std::string_view bytes);
void decode_utf8_lossy_to(std::string_view bytes, const TextSink& sink);

// The text in double quotes; quotes, backslashes and control characters are
// escaped (\n, \r, \t, \", \\, otherwise \u{hex}).
std::string quoted(std::string_view text);

// A JSON string body (without the quotes) for any bytes: decoded as lossy
// UTF-8 first, then '"' and '\\' escaped, \b \t \n \f \r, other bytes below
// 0x20 and 0x7F as \u00xx; everything else unchanged. Every string of a
// JSON report goes through here, so no line can be invalid.
std::string json_escape(std::string_view bytes);
void json_escape_to(std::string_view bytes, const TextSink& sink);

// `value` with exactly `digits` decimals ("5.00"), whatever the C locale
// says about decimal points.
std::string fixed_decimal(double value, int digits);

// Seconds in the fewest decimal digits that read back as the same double,
// without exponent: 1 -> "1", 1.5 -> "1.5", 0 -> "0".
std::string shortest_decimal(double seconds);

// Seconds rounded to the millisecond, without trailing zeros: 0.3456 ->
// "0.346", 1.5 -> "1.5", 2 -> "2", 0.0004 -> "0". The form whose decimals
// the JUnit readers accept (at most three).
std::string millisecond_decimal(double seconds);

// XML 1.0 cannot carry most control characters (nor U+FFFE, U+FFFF), not even
// as character references. Each such character is written as the visible
// escape \u{hex} instead, so documents stay well-formed for any output.
std::string xml_visible_escape(std::string_view utf8);

// An attribute value: & < > " as entity references, newline as &#xA;.
std::string xml_attribute(std::string_view text);

// Text for an HTML page, as element content or attribute value: decoded as
// lossy UTF-8, & < > " ' as character references, and every control
// character but tab, newline and carriage return (which a page cannot show)
// as the visible escape \u{hex}.
std::string html_escape(std::string_view bytes);
void html_escape_to(std::string_view bytes, const TextSink& sink);

// Captured output as CDATA sections on one line: "]]>" and "<?" are split
// across sections, newlines become &#xA; between sections, empty sections
// are dropped, and the whole is enclosed in one more section.
std::string xml_cdata(std::string_view text);
// The same for the bytes of `first` followed by those of `second`, read as
// one text (an output with a part cut out of it), decoded as lossy UTF-8.
void xml_cdata_to(std::string_view first, std::string_view second, const TextSink& sink);

// XML character data in plain ASCII, for files that tools read without
// trusting the encoding declaration (some guess it from the bytes and take a
// lone U+FFFD for another code page): decoded as lossy UTF-8, & < > as
// entity references, carriage return and every character beyond ASCII as a
// character reference, and characters that XML cannot carry as the visible
// escape \u{hex}. The whole text stays one text node, newlines included, so
// that a reader that merges or rewrites the file keeps it as it was.
void xml_ascii_text_to(std::string_view first, std::string_view second, const TextSink& sink);
std::string xml_ascii_text(std::string_view bytes);
// The same for an attribute value: also '"' as &quot;, and newline and tab
// as character references, so that a reader does not fold them into spaces.
std::string xml_ascii_attribute(std::string_view bytes);

}  // namespace runner
