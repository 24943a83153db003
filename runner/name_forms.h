// The forms a case name takes outside the runner: the name of a CTest test,
// the name of a report file, a CMake bracket argument, and a field of the
// discovery listing. Each form is injective, so two cases never share a
// test or a file, and the test form reads back exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runner {

// The name as a CTest test (and the argument that runs it) can carry it:
// every byte that is '%', ';', a control character (below 0x20, and 0x7F)
// or part of no well-formed UTF-8 sequence becomes %XX (upper-case hex);
// everything else stays, so most names keep their form.
std::string test_name_form(std::string_view name);

// The inverse of test_name_form: every %XX (either case) becomes its byte.
// Nullopt when a '%' is not followed by two hexadecimal digits.
std::optional<std::string> decode_test_name_form(std::string_view form);

// The name as a file name on any file system: ASCII letters, digits, '.',
// '_' and '-' stay, well-formed UTF-8 beyond ASCII stays, every other byte
// becomes %XX ("a::b" gives "a%3A%3Ab", "a%b" gives "a%25b").
std::string file_name_form(std::string_view name);

// The text as a CMake bracket argument, [=[text]=] with as many '=' as it
// takes for the text to end only where the argument ends.
std::string cmake_bracket(std::string_view text);

// The text as a field value of the discovery listing: '\\' as "\\\\", tab,
// newline and carriage return as "\\t", "\\n", "\\r", and every other
// control character or byte of no well-formed UTF-8 sequence as "\\xHH"
// (lower-case hex), so a field never holds a tab or a line break.
std::string listing_escape(std::string_view text);

}  // namespace runner
