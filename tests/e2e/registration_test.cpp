// A suite whose cases register themselves across two files, run as a user
// would: listed by name, positions from the macro, attributes honoured, and
// a name registered twice refused before anything runs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/command.h"
#include "tests/support/reading.h"

namespace {

using support::contains;
using support::Command;
using support::CommandResult;

// The build has to define both macros, as it does SOURCE_DIR below. The first program holds ten
// cases with distinct names; the second registers adds_up in both source files and serves only the
// refusal test.
const std::string suite = REGISTERED_SUITE;
const std::string suite_twice = REGISTERED_SUITE_TWICE;
// Both paths are relative to SOURCE_DIR and are compared as plain text with the source_path the
// runner reports, so the spelling has to match exactly.
const std::string first_file = "tests/example/registered_suite.cpp";
const std::string second_file = "tests/example/registered_suite_more.cpp";

CommandResult run(const std::string& program, std::vector<std::string> args) {
    Command command(program);
    // Every run gets the same settings, so the exact comparisons of output below do not hang on
    // what these variables hold where the tests are started.
    command.env("TESTRUN_EXPERIMENTAL", "1").env("TESTRUN_TEST_THREADS", "1").env("TESTRUN_NOCAPTURE", "0");
    command.env("TESTRUN_BACKTRACE", "0").env("TESTRUN_SHUFFLE", "0");
    for (auto& a : args) command.arg(a);
    return std::get<CommandResult>(support::run(command));
}

// "FILE:LINE:COL" of the case's name where the source registers it.
std::string position_of(const std::string& file, const std::string& name) {
    std::ifstream in(std::string(SOURCE_DIR) + "/" + file);
    const std::string macro = "TESTRUN_CASE(" + name;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::size_t at = line.find(macro);
        if (at == std::string::npos) continue;
        // Rejects a longer name that merely begins with this one: in a search for adds_up,
        // "TESTRUN_CASE(adds_up_more)" has '_' here. If the match ends the line, the index equals
        // the line's size, where std::string yields a null character, and the line is skipped too.
        char after = line[at + macro.size()];
        if (after != ',' && after != ')') continue;
        // "TESTRUN_CASE(" has 13 characters and `at` counts from 0, while columns count from 1: a
        // macro at the start of a line puts its name in column 14.
        return file + ":" + std::to_string(number) + ":" + std::to_string(at + 14);
    }
    // A file that cannot be opened yields no lines and ends here as well. The text is no valid
    // position, so the comparison fails and shows it.
    return "(not in " + file + ")";
}

// The value of `key` in one JSON event line (numbers, or strings without
// escapes, which is all these names and paths need).
std::string field(const std::string& event, const std::string& key) {
    // The opening quote keeps a longer key that ends in the same letters from matching. The
    // spacing has to be what the runner writes, one space after the colon.
    const std::string marker = "\"" + key + "\": ";
    std::size_t at = event.find(marker);
    if (at == std::string::npos) return "(none)";
    at += marker.size();
    // For "name": "adds_up" the marker is 8 long, so `at` is 8, the closing quote is at 16, and 16
    // - 8 - 1 = 7 characters are taken.
    if (event[at] == '"') return event.substr(at + 1, event.find('"', at + 1) - at - 1);
    return event.substr(at, event.find_first_of(",}", at) - at);
}

std::vector<std::string> lines_with(const std::string& text, const std::string& marker) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (contains(line, marker)) out.push_back(line);
    return out;
}

TEST(Registration, ListedByName) {
    CommandResult r = run(suite, {"--list"});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_bytes;
    // The whole text is compared, which also checks the order: sorted by name across both files,
    // with ignored cases included.
    EXPECT_EQ(r.stdout_bytes,
              "adds_up: test\n"
              "between_the_others: test\n"
              "compares_any_printable: test\n"
              "counts_as_integration: test\n"
              "expects_any_failure: test\n"
              "expects_failure_with_text: test\n"
              "ignored_and_expected_to_fail: test\n"
              "ignored_without_reason: test\n"
              "throws_out_of_the_case: test\n"
              "zebra_comes_last: test\n"
              "\n"
              "10 tests, 0 benchmarks\n");
}

// Every listed span is the name where the macro stands, in either file.
TEST(Registration, JsonListingCarriesPositions) {
    CommandResult r = run(suite, {"--list", "-X", "experimental", "--format", "json"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_bytes;
    const auto events = lines_with(r.stdout_bytes, "\"event\": \"discovered\"");
    ASSERT_EQ(events.size(), 10u) << r.stdout_bytes;
    std::set<std::string> files;
    for (const std::string& event : events) {
        const std::string name = field(event, "name");
        const std::string file = field(event, "source_path");
        files.insert(file);
        // The event's own path picks the file to search, so this alone would accept any file that
        // registers the name; the set compared after the loop pins down which files may appear.
        EXPECT_EQ(file + ":" + field(event, "start_line") + ":" + field(event, "start_col"), position_of(file, name));
        EXPECT_EQ(field(event, "end_line"), field(event, "start_line")) << name;
        // The end column is one past the name: adds_up starting at 14 ends at 21. A missing field
        // reads "(none)", on which std::stoul throws and the test fails.
        EXPECT_EQ(std::stoul(field(event, "end_col")), std::stoul(field(event, "start_col")) + name.size()) << name;
    }
    EXPECT_EQ(files, (std::set<std::string>{first_file, second_file}));
}

TEST(Registration, NameTwiceRefusedBeforeAnythingRuns) {
    // Positions are looked up in the source text, so moving a registration within its file does
    // not break this test. The one in the first file has to be named first.
    const std::string expected = "error: case 'adds_up' is registered twice: at " + position_of(first_file, "adds_up") +
                                 " and at " + position_of(second_file, "adds_up") + "\n";
    // A plain run, a listing, and a filter that leaves the repeated name out: the refusal does not
    // depend on what is selected.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--list"}, {"--exact", "zebra_comes_last"}}) {
        CommandResult r = run(suite_twice, args);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.stdout_bytes, "");
        EXPECT_EQ(r.stderr_bytes, expected);
    }
}

TEST(Registration, AttributesHonoured) {
    CommandResult r = run(suite, {"-X", "experimental", "--format", "json"});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes;
    std::map<std::string, std::string> results;
    // Keeps only events whose name directly follows the type. A case without a message reads
    // "(none)", as in "ok (none)".
    for (const std::string& event : lines_with(r.stdout_bytes, "\"type\": \"test\", \"name\""))
        results[field(event, "name")] = field(event, "event") + " " + field(event, "message");
    EXPECT_EQ(results, (std::map<std::string, std::string>{
                           {"adds_up", "ok (none)"},
                           {"between_the_others", "ok (none)"},
                           {"compares_any_printable", "ok (none)"},
                           {"counts_as_integration", "ok (none)"},
                           {"expects_any_failure", "ok (none)"},
                           {"expects_failure_with_text", "ok (none)"},
                           {"ignored_and_expected_to_fail", "ignored both at once"},
                           {"ignored_without_reason", "ignored (none)"},
                           {"throws_out_of_the_case", "ignored fails on purpose"},
                           {"zebra_comes_last", "ok (none)"},
                       }));

    // The kind decides the report's grouping.
    r = run(suite, {"-X", "experimental", "--format", "junit", "--exact", "counts_as_integration", "adds_up"});
    EXPECT_TRUE(contains(r.stdout_bytes, "<testcase classname=\"integration\" name=\"counts_as_integration\""))
        << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "<testcase classname=\"root\" name=\"adds_up\"")) << r.stdout_bytes;

    // Run anyway, an ignored case that expects to fail still does.
    r = run(suite, {"--ignored", "--exact", "ignored_and_expected_to_fail"});
    // The expected failure counts as a pass, hence 0; throws_out_of_the_case, run with the same
    // flags below, expects none and gives 101.
    EXPECT_EQ(r.exit_code, 0) << r.stdout_bytes;
    EXPECT_TRUE(contains(r.stdout_bytes, "test ignored_and_expected_to_fail - should panic ... ok")) << r.stdout_bytes;
}

// An exception that escapes a registered case is reported at the case.
TEST(Registration, EscapedExceptionNamesTheCase) {
    CommandResult r = run(suite, {"--ignored", "--exact", "throws_out_of_the_case"});
    EXPECT_EQ(r.exit_code, 101);
    // The position is that of the name in the registering macro, not of the throw; the exception's
    // text follows on its own line.
    EXPECT_TRUE(contains(r.stdout_bytes, "panicked at " + position_of(first_file, "throws_out_of_the_case") +
                                             ":\nescaped\n"))
        << r.stdout_bytes;
}

}  // namespace
