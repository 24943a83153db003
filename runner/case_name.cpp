/*
 * Builds names for generated cases from a base and a cleaned part, or the index when the part is
 * empty.
 */
#include "runner/case_name.h"

namespace runner {

namespace {

bool kept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

}  // namespace

std::string case_name_part(std::string_view text) {
    std::string part;
    part.reserve(text.size());
    bool gap = false;
    for (char c : text) {
        if (!kept(c)) {
            gap = true;
            continue;
        }
        // The '_' waits for the next kept byte, so a run at the end adds nothing: "(1, 2)" gives
        // "1_2".
        if (gap && !part.empty()) part += '_';
        gap = false;
        part += c;
    }
    return part;
}

std::string generated_case_name(std::string_view base, std::string_view part, std::size_t index) {
    std::string name(base);
    name += '/';
    if (part.empty()) name += std::to_string(index);
    else name += part;
    return name;
}

}  // namespace runner
