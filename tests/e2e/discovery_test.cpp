// Case discovery as CTest sees it: the tests that runner_discover_cases
// registered for the discovery suite (names a CTest file cannot carry as
// they are, an ignored case, a case with a time limit of its own), what each
// test runs, its properties, the listings the discovery reads, what the
// discovery script quotes and how it fails, and the labels of the
// integration suite's tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "handoff/json.h"
#include "runner/text.h"
#include "tests/support/command.h"
#include "tests/support/reading.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
namespace json = handoff::json;
using support::Command;
using support::CommandResult;
using support::contains;
using support::read_file;

const std::string suite = DISCOVERY_SUITE;
const std::string prefix = "discovery_suite.";

// Runs the command under a watchdog, so that a fault fails the test within
// a minute instead of hanging it.
CommandResult run_bounded(const Command& command, int seconds = 60) {
    Command bounded("/usr/bin/timeout");
    bounded.arg("-k").arg("5").arg(std::to_string(seconds)).arg(command.program().string());
    for (const std::string& arg : command.args()) bounded.arg(arg);
    for (const auto& [name, value] : command.env_overrides()) bounded.env(name, value);
    return std::get<CommandResult>(support::run(bounded));
}

CommandResult run_suite(std::vector<std::string> args) {
    Command command(suite);
    for (auto& arg : args) command.arg(std::move(arg));
    return run_bounded(command);
}

// Every case of the discovery suite, the form its test's name and command
// carry it in, and the form its report file is named in.
struct Expected {
    std::string name, test_form, file_form;
};

const std::vector<Expected> expected = {
    {"", "", ""},
    {" leading space", " leading space", "%20leading%20space"},
    {"\"quoted\"", "\"quoted\"", "%22quoted%22"},
    {"#hash", "#hash", "%23hash"},
    {"$dollar ${brace}", "$dollar ${brace}", "%24dollar%20%24%7Bbrace%7D"},
    {"--list", "--list", "--list"},
    {"100%", "100%25", "100%25"},
    {"[square]", "[square]", "%5Bsquare%5D"},
    {"a%3Bb", "a%253Bb", "a%253Bb"},
    {"a::b", "a::b", "a%3A%3Ab"},
    {"a;b", "a%3Bb", "a%3Bb"},
    {"a__b", "a__b", "a__b"},
    {"back\\slash", "back\\slash", "back%5Cslash"},
    {"bad\xFF" "byte", "bad%FFbyte", "bad%FFbyte"},
    {"close]==]bracket", "close]==]bracket", "close%5D%3D%3D%5Dbracket"},
    {"ignored_with_reason", "ignored_with_reason", "ignored_with_reason"},
    {"limited_to_40_s", "limited_to_40_s", "limited_to_40_s"},
    {"new\nline", "new%0Aline", "new%0Aline"},
    {"trailing space ", "trailing space ", "trailing%20space%20"},
};

// A test as CTest holds it: its command, and its properties as text (a
// list joined by ';', a number as CTest writes it).
struct RegisteredTest {
    std::vector<std::string> command;
    std::map<std::string, std::string> properties;
};

std::string text_of(const json::Value& value) {
    if (auto* text = value.as_string()) return *text;
    if (auto* number = value.as_number()) {
        std::ostringstream out;
        out << *number;
        return out.str();
    }
    std::string joined;
    if (auto* items = value.as_array())
        for (const json::Value& item : *items) joined += (joined.empty() ? "" : ";") + text_of(item);
    return joined;
}

// The tests of `label` in the build, by name.
std::map<std::string, RegisteredTest> registered(const std::string& label) {
    CommandResult r = run_bounded(Command(CTEST_COMMAND)
                              .arg("--test-dir")
                              .arg(BUILD_DIR)
                              .arg("--show-only=json-v1")
                              .arg("-L")
                              .arg(label));
    EXPECT_EQ(r.exit_code, 0) << r.stderr_bytes;
    auto parsed = json::parse(r.stdout_bytes);
    std::map<std::string, RegisteredTest> tests;
    const json::Value* root = std::get_if<json::Value>(&parsed);
    const json::Object* object = root ? root->as_object() : nullptr;
    const json::Value* list = object ? object->find("tests") : nullptr;
    if (!list || !list->as_array()) {
        ADD_FAILURE() << "ctest listed no tests: " << r.stdout_bytes.substr(0, 2000);
        return tests;
    }
    for (const json::Value& test : *list->as_array()) {
        const json::Object& fields = *test.as_object();
        RegisteredTest entry;
        if (auto* command = fields.find("command"))
            for (const json::Value& word : *command->as_array()) entry.command.push_back(*word.as_string());
        if (auto* properties = fields.find("properties"))
            for (const json::Value& property : *properties->as_array())
                entry.properties[*property.as_object()->find("name")->as_string()] =
                    text_of(*property.as_object()->find("value"));
        tests[*fields.find("name")->as_string()] = std::move(entry);
    }
    return tests;
}

// Every case is a test named after it, in the form CTest can carry, and no
// other test is there; each runs exactly its case by name, after "--".
TEST(DiscoveredTests, EveryCaseUnderItsForm) {
    const auto tests = registered("discovered");
    std::set<std::string> names, wanted;
    for (const auto& [name, test] : tests) names.insert(name);
    for (const Expected& e : expected) wanted.insert(prefix + e.test_form);
    EXPECT_EQ(names, wanted);

    const std::string reports = std::string(TESTS_BINARY_DIR) + "/discovery-reports/";
    for (const Expected& e : expected) {
        auto found = tests.find(prefix + e.test_form);
        if (found == tests.end()) continue;
        const RegisteredTest& test = found->second;
        // Each test its own report file; "a::b" and "a__b" no longer share one.
        EXPECT_EQ(test.command, (std::vector<std::string>{suite, "--exact", "--testrun-discovered",
                                                          "--testrun-junit-file=" + reports + prefix + e.file_form + ".xml",
                                                          "--", e.test_form}))
            << e.test_form;
        EXPECT_EQ(test.properties.at("LABELS"), "discovered");
        EXPECT_EQ(test.properties.at("SKIP_RETURN_CODE"), "102");
        // A case's own time limit, and a little more, is its test's.
        if (e.name == "limited_to_40_s") {
            EXPECT_EQ(test.properties.at("TIMEOUT"), "45");
        } else {
            EXPECT_EQ(test.properties.count("TIMEOUT"), 0u) << e.test_form;
        }
    }
}

// The suite discovered a second time, after each build too, under another
// prefix and with its own report directory: every case is a test of each.
TEST(DiscoveredTests, ASecondCallUnderAnotherPrefix) {
    const auto tests = registered("second_listing");
    std::set<std::string> names, wanted;
    for (const auto& [name, test] : tests) names.insert(name);
    for (const Expected& e : expected) wanted.insert("discovery_again." + e.test_form);
    EXPECT_EQ(names, wanted);
    const std::string reports = std::string(TESTS_BINARY_DIR) + "/discovery-reports-again/";
    for (const Expected& e : expected) {
        auto found = tests.find("discovery_again." + e.test_form);
        if (found == tests.end()) continue;
        EXPECT_EQ(found->second.command.at(3), "--testrun-junit-file=" + reports + "discovery_again." + e.file_form + ".xml");
    }
}

// Run as CTest runs them, the tests pass by running their own case, once;
// the ignored case's test ends with the status CTest counts as skipped.
TEST(DiscoveredTests, EachRunsExactlyItsCase) {
    const auto tests = registered("discovered");
    for (const Expected& e : expected) {
        auto found = tests.find(prefix + e.test_form);
        if (found == tests.end()) {
            ADD_FAILURE() << "no test for " << e.test_form;
            continue;
        }
        const std::vector<std::string>& words = found->second.command;
        Command command(words.front());
        for (std::size_t i = 1; i < words.size(); ++i) command.arg(words[i]);
        CommandResult r = run_bounded(command);
        if (e.name == "ignored_with_reason") {
            EXPECT_EQ(r.exit_code, 102) << r.stdout_bytes << r.stderr_bytes;
            EXPECT_TRUE(contains(r.stdout_bytes, "test ignored_with_reason ... ignored, waits for its fixture\n"))
                << r.stdout_bytes;
            continue;
        }
        EXPECT_EQ(r.exit_code, 0) << e.test_form << "\n" << r.stdout_bytes << r.stderr_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "\ntest " + e.name + " ... ok\n")) << e.test_form << "\n" << r.stdout_bytes;
        EXPECT_TRUE(contains(r.stdout_bytes, "test result: ok. 1 passed; 0 failed; 0 ignored;"))
            << e.test_form << "\n" << r.stdout_bytes;
    }
}

// The listing of discovery's own, one line per case, fields by key.
std::vector<std::map<std::string, std::string>> listed_cases(const std::string& listing) {
    std::vector<std::map<std::string, std::string>> cases;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("case\t")) continue;
        std::map<std::string, std::string> fields;
        std::istringstream parts(line.substr(5));
        for (std::string field; std::getline(parts, field, '\t');) {
            auto equals = field.find('=');
            fields[field.substr(0, equals)] = field.substr(equals + 1);
        }
        cases.push_back(fields);
    }
    return cases;
}

// Versioned, whole (its last line counts its cases), needs no experimental
// switch, and no field holds a tab or a line break.
TEST(DiscoveryListing, OneLinePerCase) {
    CommandResult r = run_suite({"--testrun-list=cases-1"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_bytes;
    EXPECT_TRUE(r.stdout_bytes.starts_with("testrun-cases 1\n")) << r.stdout_bytes;
    EXPECT_TRUE(r.stdout_bytes.ends_with("\nend " + std::to_string(expected.size()) + "\n")) << r.stdout_bytes;
    const auto cases = listed_cases(r.stdout_bytes);
    ASSERT_EQ(cases.size(), expected.size());
    const std::vector<std::string> keys = {"name",       "ignored", "ignore_reason", "file",     "line",
                                           "kind",       "time_limit", "tags",       "serial", "exclusive"};
    for (const auto& fields : cases) {
        std::vector<std::string> got;
        for (const auto& [key, value] : fields) got.push_back(key);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), std::set<std::string>(keys.begin(), keys.end()));
        EXPECT_EQ(fields.at("file"), "tests/example/discovery_suite.cpp");
        EXPECT_EQ(fields.at("kind"), "unit");
    }
    std::map<std::string, std::map<std::string, std::string>> by_name;
    for (const auto& fields : cases) by_name[fields.at("name")] = fields;
    EXPECT_EQ(by_name.count("new\\nline"), 1u);      // escaped, on one line
    EXPECT_EQ(by_name.count("bad\\xffbyte"), 1u);    // bytes that are no text, as \xHH
    EXPECT_EQ(by_name.count("back\\\\slash"), 1u);
    EXPECT_EQ(by_name["ignored_with_reason"]["ignored"], "1");
    EXPECT_EQ(by_name["ignored_with_reason"]["ignore_reason"], "waits for its fixture");
    EXPECT_EQ(by_name["limited_to_40_s"]["time_limit"], "40");
    EXPECT_EQ(by_name["a;b"]["ignored"], "0");
    EXPECT_EQ(by_name["a;b"]["time_limit"], "0");
}

// Each test carries the source position of its case, as the listing gives
// it, in the CTest file that discovery wrote.
TEST(DiscoveryListing, SourcePositionOfEachTest) {
    const std::string cases_file = read_file(fs::path(TESTS_BINARY_DIR) / "discovery_suite_cases.cmake");
    ASSERT_FALSE(cases_file.empty());
    CommandResult r = run_suite({"--testrun-list=cases-1"});
    const auto cases = listed_cases(r.stdout_bytes);
    ASSERT_FALSE(cases.empty());
    for (const auto& fields : cases) {
        const std::string position = "DEF_SOURCE_LINE [=[tests/example/discovery_suite.cpp:" + fields.at("line") + "]=]";
        EXPECT_NE(fields.at("line"), "0");
        EXPECT_EQ(support::count_of(cases_file, position), 1u) << fields.at("name") << ": " << position;
    }
}

// A test that discovery registered fails when its case is gone instead of
// passing without running anything; a person's run of no case still passes.
TEST(DiscoveredTests, NothingSelectedFails) {
    struct {
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {{"--exact", "--testrun-discovered", "--", "no_such_case"},
         101,
         "error: no case matches \"no_such_case\": a test that case discovery registered must run its case (build "
         "again to discover the cases anew)\n"},
        {{"--exact", "--testrun-discovered", "--", "a%3Bc"},
         101,
         "error: no case matches \"a;c\": a test that case discovery registered must run its case (build again to "
         "discover the cases anew)\n"},
        // Messages are text, whatever bytes the name holds.
        {{"--exact", "--testrun-discovered", "--", "no%FFcase"},
         101,
         "error: no case matches \"no\xEF\xBF\xBD" "case\": a test that case discovery registered must run its case "
         "(build again to discover the cases anew)\n"},
        {{"--exact", "--testrun-discovered", "--", "a%3"},
         101,
         "error: the case name \"a%3\" after -- has a '%' that two hexadecimal digits do not follow\n"},
        {{"--exact", "no_such_case"}, 0, ""},
        {{"--exact", "--", "--list"}, 0, ""},
        // An ignored case runs with --include-ignored, and passes.
        {{"--exact", "--testrun-discovered", "--include-ignored", "--", "ignored_with_reason"}, 0, ""},
        // A person's run of an ignored case passes; a discovered test's is skipped.
        {{"--exact", "ignored_with_reason"}, 0, ""},
        {{"--exact", "--testrun-discovered", "--", "ignored_with_reason"}, 102, ""},
    };
    for (const auto& c : cases) {
        CommandResult r = run_suite(c.args);
        EXPECT_EQ(r.exit_code, c.status) << c.args.back() << "\n" << r.stdout_bytes << r.stderr_bytes;
        EXPECT_EQ(r.stderr_bytes, c.error) << c.args.back();
        if (c.status == 101) {
            EXPECT_EQ(r.stdout_bytes, "") << c.args.back();
        }
    }
}

// Discovery says which cases its tests carry in another form, and refuses
// the case that cannot be a test at all, naming it.
TEST(DiscoveryListing, NotesAndRefusals) {
    CommandResult r = run_suite({"--testrun-list=ctest-1", "--testrun-test-prefix=p."});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stderr_bytes,
                         "note: the case \"a;b\" is the CTest test \"p.a%3Bb\", since CTest cannot carry some of its "
                         "characters\n"))
        << r.stderr_bytes;
    EXPECT_TRUE(contains(r.stderr_bytes, "note: the case \"new\\nline\" is the CTest test \"p.new%0Aline\""))
        << r.stderr_bytes;
    EXPECT_FALSE(contains(r.stderr_bytes, "\"a::b\"")) << r.stderr_bytes;
    // Notes are text, also for a name that is not: its test's form shows the bytes.
    EXPECT_TRUE(contains(r.stderr_bytes, "note: the case \"bad\xEF\xBF\xBD" "byte\" is the CTest test \"p.bad%FFbyte\""))
        << r.stderr_bytes;
    EXPECT_EQ(runner::decode_utf8_lossy(r.stderr_bytes), r.stderr_bytes);
    EXPECT_TRUE(r.stdout_bytes.starts_with("# testrun-ctest 1\n")) << r.stdout_bytes;

    r = run_suite({"--testrun-list=ctest-1"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_EQ(r.stderr_bytes,
              "error: the case with the empty name \"\" cannot be a CTest test of its own without a TEST_PREFIX\n");
}

// The listing goes into the file that --testrun-list-file names, replacing
// what it held, and nothing of it onto standard output; a file that cannot
// be written is said, and nothing is listed.
TEST(DiscoveryListing, IntoAFileOfItsOwn) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const fs::path file = dir.path() / "listing";
    std::ofstream(file) << "an older listing, longer than the new one will be, many times over\n"
                        << std::string(100000, 'x');
    CommandResult r = run_suite({"--testrun-list=cases-1", "--testrun-list-file=" + file.string(), "--exact", "a::b"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_bytes;
    EXPECT_EQ(r.stdout_bytes, "");
    const std::string listed = read_file(file);
    EXPECT_TRUE(listed.starts_with("testrun-cases 1\ncase\tname=a::b\t")) << listed;
    EXPECT_TRUE(listed.ends_with("\nend 1\n")) << listed;

    r = run_suite({"--testrun-list=cases-1", "--testrun-list-file=" + dir.path().string()});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_TRUE(r.stderr_bytes.starts_with("error: cannot write the listing file " + dir.path().string() + ": "))
        << r.stderr_bytes;
}

// CMake's messages as one line: it wraps them at white space.
std::string one_line(const std::string& message) {
    std::string line;
    for (char c : message) {
        const bool space = c == ' ' || c == '\n';
        if (!space) line += c;
        else if (!line.empty() && line.back() != ' ') line += ' ';
    }
    return line;
}

// The discovery script's own errors: a program that lists for too long, one
// that writes no listing where discovery asked for it (it prints something
// else on standard output), and one whose listing is cut short. None leaves
// a CTest file behind, nor a part of one, and each message shows what the
// program wrote.
TEST(DiscoveryScript, Errors) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const fs::path settings = dir.path() / "settings.cmake", cases_file = dir.path() / "cases.cmake";
    std::ofstream(settings) << "set(TEST_PREFIX \"\")\nset(TEST_EXTRA_ARGS \"\")\nset(TEST_PROPERTIES \"\")\n"
                               "set(XML_OUTPUT_DIR \"\")\nset(TEST_LAUNCHER \"\")\nset(DISCOVERY_TIMEOUT 1)\n";
    struct {
        const char* program;
        const char* message;
        const char* shown;  // what the message shows of the program's writing
    } cases[] = {
        {"slow_lister", "took longer than DISCOVERY_TIMEOUT (1 s)", ""},
        {"foreign_lister", "ended with status 0 and wrote no listing of its cases into",
         "On standard output it printed: { \"type\": \"suite\", \"event\": \"discovery\" }"},
        {"cut_lister", "did not list its cases in the form this runner_discover_cases reads",
         "Its listing starts: # testrun-ctest 1 add_test([==[adds_up]==] On standard output it printed: the "
         "program's own line"},
    };
    for (const auto& c : cases) {
        CommandResult r = run_bounded(Command(CMAKE_COMMAND)
                                  .arg("-D")
                                  .arg(std::string("TEST_EXECUTABLE=") + FAKE_TOOLS_DIR + "/" + c.program)
                                  .arg("-D")
                                  .arg("SETTINGS_FILE=" + settings.string())
                                  .arg("-D")
                                  .arg("CASES_FILE=" + cases_file.string())
                                  .arg("-P")
                                  .arg(ADD_CASES_SCRIPT),
                              30);
        EXPECT_NE(r.exit_code, 0) << c.program;
        EXPECT_NE(r.exit_code, 124) << c.program << ": the watchdog ended it";
        EXPECT_TRUE(contains(one_line(r.stderr_bytes), c.message)) << c.program << ": " << r.stderr_bytes;
        EXPECT_TRUE(contains(one_line(r.stderr_bytes), c.shown)) << c.program << ": " << r.stderr_bytes;
        EXPECT_FALSE(fs::exists(cases_file)) << c.program;
        EXPECT_EQ(support::entries_in(dir.path()), 1u) << c.program << ": more than the settings are left";
    }
}

// A main of its own that prints on standard output before it hands over to
// the runner (a line that looks like a listing's start included): the
// listing goes into a file of its own, so the cases are found all the same.
TEST(DiscoveryScript, AMainThatPrintsFirstIsDiscovered) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const fs::path settings = dir.path() / "settings.cmake", cases_file = dir.path() / "cases.cmake";
    std::ofstream(settings) << "set(TEST_PREFIX \"p.\")\nset(TEST_EXTRA_ARGS \"\")\nset(TEST_PROPERTIES \"\")\n"
                               "set(XML_OUTPUT_DIR \"\")\nset(TEST_LAUNCHER \"\")\nset(DISCOVERY_TIMEOUT 30)\n";
    CommandResult r = run_bounded(Command(CMAKE_COMMAND)
                                      .arg("-D")
                                      .arg(std::string("TEST_EXECUTABLE=") + TALKING_MAIN_SUITE)
                                      .arg("-D")
                                      .arg("SETTINGS_FILE=" + settings.string())
                                      .arg("-D")
                                      .arg("CASES_FILE=" + cases_file.string())
                                      .arg("-P")
                                      .arg(ADD_CASES_SCRIPT),
                                  60);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_bytes;
    const std::string cases = read_file(cases_file);
    EXPECT_TRUE(contains(cases, "add_test([=[p.adds_up]=] ")) << cases;
    EXPECT_TRUE(contains(cases, "add_test([=[p.concatenates]=] ")) << cases;
    EXPECT_FALSE(contains(cases, "setting up the suite's data")) << cases;
    EXPECT_EQ(support::entries_in(dir.path()), 2u) << "the listing's own file is left";
}

// What a newcomer's CMakeLists.txt may get wrong is said when it is
// configured, with what to do: a target that does not exist (yet) or is no
// executable is refused; an executable in a directory without testing gets a
// warning, since CTest would drop its tests without a word, unless testing
// is enabled later in that directory or turned off on purpose. One target
// discovered twice under two prefixes configures; under the same prefix and
// suffix again it is refused, since its tests would share their names.
TEST(DiscoveryFunction, SaysWhatTheProjectGetsWrong) {
    const std::string executable = "add_executable(exe IMPORTED)\n"
                                   "set_target_properties(exe PROPERTIES IMPORTED_LOCATION /bin/true)\n";
    const std::string call = "runner_discover_cases(exe DISCOVERY_MODE PRE_TEST)\n";
    struct {
        std::string body;
        bool configures;
        const char* message;  // in the output, or nullptr for no warning at all
    } cases[] = {
        {"runner_discover_cases(missing)\n", false,
         "runner_discover_cases: there is no target `missing`: call it after add_executable(missing ...)"},
        {"add_library(lib INTERFACE)\nrunner_discover_cases(lib)\n", false,
         "runner_discover_cases: `lib` is a target of type INTERFACE_LIBRARY, not an executable"},
        {executable + call, true, "runner_discover_cases(exe): testing is not enabled in"},
        {executable + call + "enable_testing()\n", true, nullptr},
        {"set(BUILD_TESTING OFF)\n" + executable + call, true, nullptr},
        {executable + "enable_testing()\nrunner_discover_cases(exe TEST_PREFIX a. DISCOVERY_MODE PRE_TEST)\n"
                      "runner_discover_cases(exe TEST_PREFIX b. DISCOVERY_MODE PRE_TEST)\n",
         true, nullptr},
        {executable + "enable_testing()\nrunner_discover_cases(exe TEST_PREFIX a. TEST_SUFFIX .s DISCOVERY_MODE PRE_TEST)\n"
                      "runner_discover_cases(exe TEST_PREFIX a. TEST_SUFFIX .s DISCOVERY_MODE PRE_TEST)\n",
         false,
         "runner_discover_cases(exe) is called again with the same TEST_PREFIX (`a.`) and TEST_SUFFIX (`.s`): its "
         "tests would have the names of the first call's"},
    };
    for (const auto& c : cases) {
        auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
        std::ofstream(dir.path() / "CMakeLists.txt")
            << "cmake_minimum_required(VERSION 3.21)\nproject(p NONE)\ninclude([==[" << RUNNER_DISCOVER_CASES_SCRIPT
            << "]==])\n" << c.body;
        CommandResult r = run_bounded(Command(CMAKE_COMMAND)
                                          .arg("-S")
                                          .arg(dir.path().string())
                                          .arg("-B")
                                          .arg((dir.path() / "build").string()));
        const std::string said = one_line(r.stdout_bytes + r.stderr_bytes);
        EXPECT_EQ(r.exit_code == 0, c.configures) << c.body << said;
        if (c.message)
            EXPECT_TRUE(contains(said, c.message)) << c.body << said;
        else
            EXPECT_FALSE(contains(said, "CMake Warning")) << c.body << said;
    }
}

// A CMake function named `command` that appends each of its arguments to
// DIR/recorded, when it is called for the test "p]=a__b". (Each argument is
// read by its index: forwarding them as a list would split and join them.)
std::string recorder(const std::string& command, const std::string& dir) {
    return "function(" + command + ")\n"
           "  if(ARGV0 STREQUAL \"p]=a__b\")\n"
           "    math(EXPR last \"${ARGC} - 1\")\n"
           "    foreach(i RANGE ${last})\n"
           "      file(APPEND [==[" + dir + "/recorded]==] \"<${ARGV${i}}>\\n\")\n"
           "    endforeach()\n"
           "  endif()\n"
           "endfunction()\n";
}

// What runner_discover_cases is given reaches the CTest file exactly, even
// where a bracket argument could end early ("]=" and "]==" at a value's end)
// or lose a leading newline (the brackets of list elements balanced, as
// CMake lists need them): the settings it writes, the command and
// properties the script quotes, and the names the executable quotes. A
// script that stands in for CTest's add_test and set_tests_properties
// records each argument between < and >.
TEST(DiscoveryScript, QuotesWhatItIsGiven) {
    auto dir = std::get<support::ScratchDir>(support::ScratchDir::create());
    const std::string d = dir.path().string();
    const fs::path script = dir.path() / "script.cmake";
    std::ofstream(script) << "include([==[" << RUNNER_DISCOVER_CASES_SCRIPT << "]==])\n"
                          << "_runner_discover_write_settings([==[" << d << "/settings.cmake]==] \"p]=\" "
                          << "\"--show-output;[a]=;[b]==;\\nc\" \"LABELS;[l]==\" \"\" \"\" 30)\n"
                          << "set(TEST_EXECUTABLE [==[" << suite << "]==])\n"
                          << "set(SETTINGS_FILE [==[" << d << "/settings.cmake]==])\n"
                          << "set(CASES_FILE [==[" << d << "/cases.cmake]==])\n"
                          << "include([==[" << ADD_CASES_SCRIPT << "]==])\n"
                          << recorder("add_test", d) << recorder("set_tests_properties", d)
                          << "include([==[" << d << "/cases.cmake]==])\n";
    CommandResult r = run_bounded(Command(CMAKE_COMMAND).arg("-P").arg(script.string()));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_bytes;
    const std::string recorded = read_file(dir.path() / "recorded");
    const std::string command = "<p]=a__b>\n<" + suite +
                                ">\n<--exact>\n<--testrun-discovered>\n<--show-output>\n<[a]=>\n<[b]==>\n<\nc>\n<-->\n<a__b>\n";
    const std::string properties = "<p]=a__b>\n<PROPERTIES>\n<LABELS>\n<[l]==>\n<SKIP_RETURN_CODE>\n<102>\n"
                                   "<DEF_SOURCE_LINE>\n<tests/example/discovery_suite.cpp:";
    EXPECT_TRUE(recorded.starts_with(command + properties)) << recorded;
}

// `ctest -L integration` runs the integration cases, each a test of its own,
// and no other test.
TEST(Labels, IntegrationRunsTheCases) {
    CommandResult listing = run_bounded(Command(HANDOFF_INTEGRATION).arg("--list"));
    std::set<std::string> cases;
    std::istringstream lines(listing.stdout_bytes);
    for (std::string line; std::getline(lines, line);)
        if (line.ends_with(": test")) cases.insert(line.substr(0, line.size() - 6));
    ASSERT_FALSE(cases.empty()) << listing.stdout_bytes;

    std::set<std::string> tests;
    for (const auto& [name, test] : registered("integration")) tests.insert(name);
    EXPECT_EQ(tests, cases);
}

}  // namespace
