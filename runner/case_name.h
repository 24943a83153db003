// Names of generated cases (table rows, type lists): "BASE/PART", where the
// part comes from a row's name, its debug form or a type's name, made safe
// for filters, command lines, CTest and report file names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runner {

// The part of a generated name that `text` gives: letters, digits, '_', '.'
// and '-' are kept; every run of other bytes becomes one '_', except at the
// start and the end, where it is dropped. "(1, 2, 3)" gives "1_2_3",
// "\"hello world\"" gives "hello_world", "unsigned long" "unsigned_long".
// Empty when nothing is kept.
std::string case_name_part(std::string_view text);

// "BASE/PART" for the generated case at `index` of its registration; an
// empty part (nothing kept) is replaced by the index, so every case has a
// name.
std::string generated_case_name(std::string_view base, std::string_view part, std::size_t index);

}  // namespace runner
