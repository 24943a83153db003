/*
 * Splits a case's name into a JUnit class and name by the rule of its kind, and streams captured
 * output into an element piece by piece. The two functions share no state.
 */
#include "runner/report/junit_parts.h"

#include "runner/text.h"

namespace runner::junit {

namespace {

std::string trim(std::string_view s) {
    auto first = s.find_first_not_of(" \t\r\n");
    // For blank text `first` would be npos, and substr would throw.
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

}  // namespace

ClassAndName class_and_name(const TestCase& desc) {
    std::string_view name = desc.name;
    switch (desc.kind) {
    case CaseKind::integration:
        return {"integration", std::string(name)};
    case CaseKind::unit: {
        // The last separator counts: "a::b::c" gives class "a::b" and name "c".
        auto split = name.rfind("::");
        if (split == std::string_view::npos) return {"root", std::string(name)};
        return {std::string(name.substr(0, split)), std::string(name.substr(split + 2))};
    }
    case CaseKind::doc_example: {
        // The first separator counts here: "x - y - z" gives "x" and "y - z".
        auto split = name.find(" - ");
        if (split == std::string_view::npos) return {trim(name), ""};
        return {trim(name.substr(0, split)), trim(name.substr(split + 3))};
    }
    case CaseKind::unclassified:
        break;
    }
    return {"unknown", std::string(name)};
}

void write_system_out(Output& out, std::string_view first, std::string_view second) {
    out.write("<system-out>");
    xml_cdata_to(first, second, [&out](std::string_view piece) { out.write(piece); });
    out.write("</system-out>");
}

}  // namespace runner::junit
