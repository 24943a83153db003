#include "runner/discovery_listing.h"

#include <algorithm>
#include <optional>

#include "runner/case_kind.h"
#include "runner/errors.h"
#include "runner/name_forms.h"
#include "runner/text.h"

namespace runner {

namespace {

// The case's tags with `separator` between them (tags hold no comma, ';'
// or white space).
std::string joined_tags(const TestCase& c, std::string_view separator) {
    std::string joined;
    for (std::string_view tag : tags_of(c)) {
        if (!joined.empty()) joined += separator;
        joined += tag;
    }
    return joined;
}

// One field of the listing "cases-1", in listing order. A field added later
// (tags, a serial group, an exclusive group) is one more row.
struct Field {
    std::string_view key;
    std::string (*value)(const TestCase&);
};

constexpr Field fields[] = {
    {"name", [](const TestCase& c) { return std::string(c.name); }},
    {"ignored", [](const TestCase& c) { return std::string(c.ignore ? "1" : "0"); }},
    {"ignore_reason", [](const TestCase& c) { return std::string(c.ignore_message.value_or("")); }},
    {"file", [](const TestCase& c) { return std::string(c.source_path); }},
    {"line", [](const TestCase& c) { return std::to_string(c.start_line); }},
    {"kind", [](const TestCase& c) { return std::string(case_kind_word(c.kind)); }},
    {"time_limit", [](const TestCase& c) { return std::to_string(c.time_limit_seconds); }},
    {"tags", [](const TestCase& c) { return joined_tags(c, ","); }},
    {"serial", [](const TestCase& c) { return std::string(c.serial ? "1" : "0"); }},
    {"exclusive", [](const TestCase& c) { return std::string(c.exclusive_group); }},
};

// One property that a case's CTest test gets from the case, its value as a
// CMake argument; nullopt leaves it unset. A property added later (LABELS
// from tags, RUN_SERIAL, RESOURCE_LOCK) is one more row.
struct Property {
    std::string_view name;
    std::optional<std::string> (*value)(const TestCase&);
};

constexpr Property properties[] = {
    {"SKIP_RETURN_CODE", [](const TestCase&) -> std::optional<std::string> { return std::to_string(discovered_skip_status); }},
    {"DEF_SOURCE_LINE",
     [](const TestCase& c) -> std::optional<std::string> {
         if (c.source_path.empty()) return std::nullopt;
         return cmake_bracket(std::string(c.source_path) + ":" + std::to_string(c.start_line));
     }},
    {"TIMEOUT",
     [](const TestCase& c) -> std::optional<std::string> {
         if (c.time_limit_seconds == 0) return std::nullopt;
         return std::to_string(ctest_timeout_for(c.time_limit_seconds));
     }},
    {"RUN_SERIAL",
     [](const TestCase& c) -> std::optional<std::string> {
         if (!c.serial) return std::nullopt;
         return std::string("TRUE");
     }},
    {"RESOURCE_LOCK",
     [](const TestCase& c) -> std::optional<std::string> {
         if (c.exclusive_group.empty()) return std::nullopt;
         // Quoted as every other value: a group is checked before the run,
         // yet a bracket is what keeps any text one argument.
         return cmake_bracket(c.exclusive_group);
     }},
};

// The test's LABELS: those that every test got, then the case's tags, then
// its kind as `kind:WORD` when asked for; none when the case adds nothing,
// so that the labels of every test stand as they were given. (Set after
// them, they replace them with the whole list.)
std::optional<std::string> labels_of(const DiscoveryListing& listing, const TestCase& c) {
    std::string own = joined_tags(c, ";");
    if (listing.kind_labels) own += (own.empty() ? "kind:" : ";kind:") + std::string(case_kind_word(c.kind));
    if (own.empty()) return std::nullopt;
    std::string labels = listing.labels;
    while (!labels.empty() && labels.back() == ';') labels.pop_back();
    return cmake_bracket(labels.empty() ? own : labels + ";" + own);
}

void write_cases(std::span<const TestCase> cases, Output& out) {
    out.write("testrun-cases 1\n");
    for (const TestCase& c : cases) {
        std::string line = "case";
        for (const Field& field : fields) {
            line += '\t';
            line += field.key;
            line += '=';
            line += listing_escape(field.value(c));
        }
        out.write(line + "\n");
    }
    out.write("end " + std::to_string(cases.size()) + "\n");
}

std::vector<std::string> write_ctest(const DiscoveryListing& listing, std::span<const TestCase> cases, Output& out) {
    if (listing.test_prefix.empty()) {
        auto unnamed = std::find_if(cases.begin(), cases.end(), [](const TestCase& c) { return c.name.empty(); });
        if (unnamed != cases.end())
            throw RunStop("error: the case with the empty name \"\" cannot be a CTest test of its own without a "
                          "TEST_PREFIX");
    }
    std::vector<std::string> notes;
    std::string test_names;  // for the test list, quoted
    out.write("# testrun-ctest 1\n");
    for (const TestCase& c : cases) {
        const std::string form = test_name_form(c.name);
        const std::string test_name = listing.test_prefix + form + listing.test_suffix;
        // The notes are text, whatever the names hold: the test's form shows
        // the bytes.
        if (form != c.name)
            notes.push_back("note: the case " + quoted(decode_utf8_lossy(c.name)) + " is the CTest test " +
                            quoted(decode_utf8_lossy(test_name)) +
                            ", since CTest cannot carry some of its characters");
        const std::string quoted_name = cmake_bracket(test_name);
        // The test's own JUnit file is an option of its command, before the
        // "--" that ends the options, so that the test makes its directory
        // when it runs and names XML_OUTPUT_DIR when it cannot.
        std::string command = listing.command;
        if (listing.xml_output_dir) {
            const std::size_t options_end = command.ends_with(" --") ? command.size() - 3 : command.size();
            command.insert(options_end, " " + cmake_bracket("--testrun-junit-file=" + *listing.xml_output_dir + "/" +
                                                            file_name_form(listing.test_prefix + std::string(c.name) +
                                                                           listing.test_suffix) +
                                                            ".xml"));
        }
        std::string lines = "add_test(" + quoted_name + " " + command + " " + cmake_bracket(form) + ")\n";
        lines += "set_tests_properties(" + quoted_name + " PROPERTIES";
        // The case's own properties come last: they win over those of every test.
        if (!listing.properties.empty()) lines += " " + listing.properties;
        for (const Property& property : properties) {
            if (auto value = property.value(c)) lines += " " + std::string(property.name) + " " + *value;
        }
        if (auto labels = labels_of(listing, c)) lines += " LABELS " + *labels;
        lines += ")\n";
        out.write(lines);
        if (!listing.test_list.empty()) test_names += " " + quoted_name;
    }
    if (!listing.test_list.empty()) out.write("set(" + listing.test_list + test_names + ")\n");
    out.write("# end " + std::to_string(cases.size()) + "\n");
    return notes;
}

}  // namespace

std::size_t ctest_timeout_for(std::size_t seconds) { return seconds + std::max<std::size_t>(5, seconds / 10); }

std::vector<std::string> write_discovery_listing(const DiscoveryListing& listing, std::span<const TestCase> cases,
                                                 Output& out) {
    std::vector<std::string> notes;
    if (listing.form == DiscoveryListing::Form::cases) write_cases(cases, out);
    else notes = write_ctest(listing, cases, out);
    out.flush();
    return notes;
}

}  // namespace runner
