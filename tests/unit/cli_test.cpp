/*
 * Checks how a command line and a set of named settings together become run options, a request for
 * help, or an error. The tests hand their arguments to small helpers that parse them and pick one
 * alternative out of the returned variant, so an expectation compares plain options or plain
 * message text. Settings come from a map that the parser queries through a lookup function, which
 * lets a test tell an unset name from one set to an empty value. Many tests walk a local table of
 * rows and stream the row's input into the failure text. The only state they share is a constant
 * map that opens the experimental options; a test that needs more settings copies it first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "runner/cli.h"
#include "runner/report/formats.h"
#include "runner/errors.h"
#include "runner/isolation.h"
#include "runner/run_seed.h"

namespace {

using namespace runner;

using Settings = std::map<std::string, std::string>;

// The returned function holds a reference to the map, not a copy, so the map has to outlive every
// call of it. The helpers below keep to this by using the getter only inside one call to the
// parser.
SettingGetter getter(const Settings& settings) {
    return [&settings](std::string_view name) -> std::optional<std::string> {
        // The map compares plain strings and has no lookup by view, hence the temporary string.
        // Using find instead of the index operator keeps the map const and keeps an absent name
        // apart from an empty value: absent gives nullopt, and a name set to "" gives an engaged
        // empty string.
        auto it = settings.find(std::string(name));
        if (it == settings.end()) return std::nullopt;
        return it->second;
    };
}

// Takes the arguments by value because it changes them, so a caller's own list stays as it was.
// Without a second argument the parser sees every setting as unset, whatever the environment of
// the test process holds.
CommandLine parse(std::vector<std::string> args, const Settings& settings = {}) {
    // The parser expects the program's name as the first element, so the tests can leave it out:
    // {"--list"} becomes {"prog", "--list"}. Without this the first real argument would be taken
    // for the program.
    args.insert(args.begin(), "prog");
    return parse_command_line(args, getter(settings));
}

// Being set is enough for this setting, even to an empty value. It is only half of what the
// experimental options need; the command line must give -X experimental as well.
const Settings experimental{{"TESTRUN_EXPERIMENTAL", ""}};

// Gives back a marker text when the parse ended in anything but a usage error, so a comparison
// with an expected message fails with readable output. The marker does not tell success, help and
// a setting error apart.
std::string usage_error(std::vector<std::string> args, const Settings& settings = {}) {
    auto result = parse(std::move(args), settings);
    if (auto* e = std::get_if<UsageError>(&result)) return e->message;
    return "(no usage error)";
}

// The counterpart for errors that come from a setting's value instead of the command line. The
// marker text is also used as an expected value, where a malformed setting must go unnoticed.
std::string setting_error(std::vector<std::string> args, const Settings& settings) {
    auto result = parse(std::move(args), settings);
    if (auto* e = std::get_if<SettingError>(&result)) return e->message;
    return "(no setting error)";
}

// For command lines that must parse. Anything else records a failure and returns default options,
// so the caller goes on and its later expectations may fail as a consequence; the first failure is
// the one to read. ADD_FAILURE is used because the fatal form returns without a value and cannot
// stand in a function that returns one.
RunOptions options(std::vector<std::string> args, const Settings& settings = {}) {
    auto result = parse(std::move(args), settings);
    if (auto* p = std::get_if<ParsedOptions>(&result)) return p->options;
    ADD_FAILURE() << "command line did not parse";
    return {};
}

// Runs without settings, so the experimental refusals show. The rows also fix which check comes
// first: "--format xml" gets the list of formats, so an unknown value is noticed before the switch
// matters, while "--format json" is a known value and fails only for want of the switch. "-q" and
// "--quiet" count as one option given twice. The value 99999999999999999999 is above
// 18446744073709551615, the largest 64-bit number, and has its own wording, apart from that for
// bad digits.
TEST(CommandLine, Errors) {
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "Unrecognized option: 'bogus'"},
        {{"--help", "--bogus"}, "Unrecognized option: 'bogus'"},  // grammar errors beat help
        {{"-z"}, "Unrecognized option: 'z'"},
        {{"--exa"}, "Unrecognized option: 'exa'"},  // no abbreviations
        {{"--logfile"}, "Argument to option 'logfile' missing"},
        {{"-X"}, "Argument to option 'X' missing"},
        {{"--exact", "--exact"}, "Option 'exact' given more than once"},
        {{"-q", "--quiet"}, "Option 'quiet' given more than once"},
        {{"--exact=1"}, "Option 'exact' does not take an argument"},
        {{"--include-ignored", "--ignored"}, "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "-1"}, "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads="}, "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
        {{"--test-threads", "99999999999999999999"},
         "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
        {{"--color", "ALWAYS"}, "argument for --color must be auto, always, or never (was ALWAYS)"},
        {{"--format", "xml"}, "argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"--format", "json"}, "The \"json\" format is only accepted by an experimental build with -X experimental (set TESTRUN_EXPERIMENTAL=1 and pass -X experimental)"},
        {{"--format=junit"}, "The \"junit\" format is only accepted by an experimental build with -X experimental (set TESTRUN_EXPERIMENTAL=1 and pass -X experimental)"},
        {{"--fail-fast"}, "The \"fail-fast\" flag is only accepted by an experimental build with -X experimental (set TESTRUN_EXPERIMENTAL=1 and pass -X experimental)"},
        {{"--shuffle"}, "The \"shuffle\" flag is only accepted by an experimental build with -X experimental (set TESTRUN_EXPERIMENTAL=1 and pass -X experimental)"},
        // Without the switch the option is refused before its value is read.
        {{"--shuffle-seed", "abc"},
         "The \"shuffle-seed\" option is only accepted by an experimental build with -X experimental (set TESTRUN_EXPERIMENTAL=1 and pass -X experimental)"},
        {{"-X", "experimental"}, "the option `X` is only accepted by an experimental build (set TESTRUN_EXPERIMENTAL=1)"},
    };
    // The helper receives a copy of the arguments, so the row is still whole when the failure text
    // reads its first argument. Each row needs at least one argument for that.
    for (const auto& c : cases) EXPECT_EQ(usage_error(c.args), c.message) << c.args.front();
}

// Covers the two gates of the experimental options, the setting and the -X option, and what is
// checked once both are open.
TEST(CommandLine, ExperimentalSwitch) {
    // "-Xother" carries its value in the same argument. With the setting present the complaint is
    // about the feature's name; without it, -X itself would be refused.
    EXPECT_EQ(usage_error({"-Xother"}, experimental), "unknown experimental feature `other`: `-X` accepts only `experimental`");
    // With both gates open the value is read at last, so "abc" now gets the number error, where
    // the same option without the switch gets the refusal of the option.
    EXPECT_EQ(usage_error({"-X", "experimental", "--shuffle-seed", "abc"}, experimental),
              "argument for --shuffle-seed must be a number (error: invalid digit found in string)");
    // The flag checks run in the Algorithms' order: fail-fast before shuffle.
    EXPECT_EQ(usage_error({"--shuffle", "--fail-fast"}),
              "The \"fail-fast\" flag is only accepted by an experimental build with -X experimental (set TESTRUN_EXPERIMENTAL=1 and pass -X experimental)");
    // A leading plus is accepted in the number, so "+42" gives 42. All three experimental options
    // are given together to show that one switch opens them all.
    RunOptions o = options({"-Xexperimental", "--shuffle-seed", "+42", "--fail-fast", "--format", "junit"}, experimental);
    EXPECT_EQ(o.shuffle_seed, 42u);
    EXPECT_TRUE(o.fail_fast);
    EXPECT_EQ(o.format, Format::junit);
}

// Follows one line through the grammar. "a" and "b" become filters in their order although options
// stand between them, and --skip adds up over both of its spellings, giving x and y. After "--"
// everything is a filter, so "--list" and "-q" there leave the list mode off and the format at
// pretty.
TEST(CommandLine, Grammar) {
    RunOptions o = options({"a", "--skip", "x", "b", "--skip=y", "--exact", "--", "--list", "-q"});
    EXPECT_EQ(o.filters, (std::vector<std::string>{"a", "b", "--list", "-q"}));
    EXPECT_EQ(o.skip, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(o.exact);
    EXPECT_FALSE(o.list);
    EXPECT_EQ(o.format, Format::pretty);

    EXPECT_EQ(options({"-", ""}).filters, (std::vector<std::string>{"-", ""}));  // single characters are free
    EXPECT_EQ(options({"--logfile", "--list"}).logfile, "--list");              // a value takes the next argument
    EXPECT_EQ(options({"--test-threads", "+4"}).test_threads, 4u);
    // Short options can share one dash: "-qh" is -q followed by -h, and the second asks for help.
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"-qh"})));
    // Help is decided before values are checked, so the bad colour goes unreported. An unknown
    // option is a grammar error and still beats help, as the error table above shows.
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"--help", "--color=bad"})));
}

// -q only supplies a format when none is named. With "-q --format pretty" the named format stands
// and the result is pretty, not terse.
TEST(CommandLine, FormatAndQuiet) {
    EXPECT_EQ(options({"-q"}).format, Format::terse);
    EXPECT_EQ(options({"-q", "--format", "pretty"}).format, Format::pretty);
    EXPECT_EQ(options({"--format=terse"}).format, Format::terse);
}

// --bench by itself turns the ordinary tests off; naming --test beside it brings them back. The
// two ignored modes are separate values of one field, which is why their options exclude each
// other.
TEST(CommandLine, BenchAndIgnoredModes) {
    RunOptions bench = options({"--bench"});
    EXPECT_FALSE(bench.run_tests);
    EXPECT_TRUE(bench.run_benchmarks);
    EXPECT_TRUE(options({"--bench", "--test"}).run_tests);
    EXPECT_EQ(options({"--include-ignored"}).ignored, IgnoredMode::run_all);
    EXPECT_EQ(options({"--ignored"}).ignored, IgnoredMode::ignored_only);
}

// Only the exact text "0" leaves capturing on. "00" and "false" may read like a no but count as a
// yes, and so does an empty value, which differs from not being set.
TEST(CommandLine, NoCaptureSetting) {
    struct {
        std::optional<std::string> value;
        bool no_capture;
    } cases[] = {{std::nullopt, false}, {"0", false}, {"00", true}, {"false", true}, {"", true}};
    for (const auto& c : cases) {
        Settings s;
        // An empty optional leaves the name out of the map altogether. Storing "" instead would
        // test another case, the one that turns capturing off.
        if (c.value) s["TESTRUN_NOCAPTURE"] = *c.value;
        EXPECT_EQ(options({}, s).no_capture, c.no_capture) << c.value.value_or("(unset)");
    }
    EXPECT_TRUE(options({"--nocapture"}).no_capture);
}

// Starts from a copy of the shared map, because the test adds to it and changes it as it goes.
TEST(CommandLine, ShuffleSettingsNeedTheSwitch) {
    Settings s = experimental;
    s["TESTRUN_SHUFFLE"] = "1";
    s["TESTRUN_SHUFFLE_SEED"] = "7";
    // The experimental setting is there but -X is not. The shuffle settings are then passed over
    // without an error, unlike the --shuffle flag, which is refused in the same position.
    EXPECT_FALSE(options({}, s).shuffle);
    EXPECT_FALSE(options({}, s).shuffle_seed);
    RunOptions o = options({"-X", "experimental"}, s);
    EXPECT_TRUE(o.shuffle);
    EXPECT_EQ(o.shuffle_seed, 7u);
    EXPECT_EQ(options({"-X", "experimental", "--shuffle-seed", "9"}, s).shuffle_seed, 9u);  // the option wins
    // The map is looked up afresh in each parse, so this change takes effect in the next call. The
    // malformed seed is an error of the setting, not of the command line, hence the other helper.
    s["TESTRUN_SHUFFLE_SEED"] = "x";
    EXPECT_EQ(setting_error({"-X", "experimental"}, s), "TESTRUN_SHUFFLE_SEED is `x`, should be a number.");
}

// A threshold setting holds a warn and a critical number, and each kind of test has its own
// setting. "+10,20" gives a warn time of 10 and a critical time of 20 for integration tests and
// leaves the pair for unit tests alone.
TEST(CommandLine, TimeThresholdSettings) {
    Settings s = experimental;
    s["TESTRUN_TIME_INTEGRATION"] = "+10,20";
    RunOptions o = options({"-X", "experimental", "--ensure-time"}, s);
    // The expectations below reach through the optional, so the test has to stop here if it is
    // empty.
    ASSERT_TRUE(o.time);
    EXPECT_TRUE(o.time->critical_time_fails);
    EXPECT_EQ(o.time->integration.warn.count(), 10);
    EXPECT_EQ(o.time->integration.critical.count(), 20);
    EXPECT_EQ(o.time->unit.critical.count(), 100);  // default pair kept
    // The value is split at its first comma only: "1,2,3" becomes "1" and "2,3", and the second
    // part is the one reported. "500" has no comma and fails before either number is read. "9,5"
    // holds two good numbers, but 9 is above 5 and a warn time may not exceed the critical one.
    struct {
        const char* value;
        const char* message;
    } bad[] = {
        {"500", "Duration variable TESTRUN_TIME_UNIT expected to have 2 numbers separated by comma, but got 500"},
        {"a,5", "Duration value in variable TESTRUN_TIME_UNIT is expected to be a number, but got a"},
        {"1,2,3", "Duration value in variable TESTRUN_TIME_UNIT is expected to be a number, but got 2,3"},
        {"9,5", "Test execution warn time should be less or equal to the critical time"},
    };
    for (const auto& b : bad) {
        // Each row starts from a new copy, so the row's value is the only threshold setting in
        // force.
        Settings t = experimental;
        t["TESTRUN_TIME_UNIT"] = b.value;
        EXPECT_EQ(setting_error({"-X", "experimental", "--report-time"}, t), b.message) << b.value;
        EXPECT_EQ(setting_error({"-X", "experimental"}, t), "(no setting error)");  // read only with a time option
    }
}

// The build system's filter stands in for filters the command line does not
// give; its fail-fast switch turns fail fast on with "1" only, and needs no
// experimental switch.
TEST(CommandLine, BuildSystemSelection) {
    // The optional list keeps two outcomes apart: no build filter at all, and a build filter that
    // includes nothing by name. The row with "-slow" is the second kind, an engaged empty list
    // with one exclusion. In "a*:b-c*" the colon separates a* from b, and the dash starts the
    // exclusions with c*; in "a b" a space separates too. A --skip on the command line does not
    // count as a filter, so the build filter still applies beside it.
    struct {
        std::vector<std::string> args;
        Settings settings;
        std::vector<std::string> filters;
        std::optional<std::vector<std::string>> build_include;  // none: no build filter
        std::vector<std::string> build_exclude;
        bool fail_fast;
    } cases[] = {
        {{}, {}, {}, std::nullopt, {}, false},
        {{}, {{"TESTBRIDGE_TEST_ONLY", "abc"}}, {}, {{"abc"}}, {}, false},
        {{}, {{"TESTBRIDGE_TEST_ONLY", ""}}, {}, std::nullopt, {}, false},
        {{"x", "y"}, {{"TESTBRIDGE_TEST_ONLY", "abc"}}, {"x", "y"}, std::nullopt, {}, false},
        {{"--exact"}, {{"TESTBRIDGE_TEST_ONLY", "a b"}}, {}, {{"a", "b"}}, {}, false},
        {{"--skip", "abc"}, {{"TESTBRIDGE_TEST_ONLY", "abc"}}, {}, {{"abc"}}, {}, false},
        {{}, {{"TESTBRIDGE_TEST_ONLY", "a*:b-c*"}}, {}, {{"a*", "b"}}, {"c*"}, false},
        {{}, {{"TESTBRIDGE_TEST_ONLY", "-slow"}}, {}, {{}}, {"slow"}, false},
        {{}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}}, {}, std::nullopt, {}, true},
        {{}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}}, {}, std::nullopt, {}, false},
        {{}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "yes"}}, {}, std::nullopt, {}, false},
        {{"-X", "experimental", "--fail-fast"}, {{"TESTRUN_EXPERIMENTAL", ""}, {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}},
         {}, std::nullopt, {}, true},
    };
    for (const auto& c : cases) {
        // The last row sets the build system's switch to "0" and gives --fail-fast; the result is
        // on, so a "0" does not take back what the command line asked for.
        RunOptions o = options(c.args, c.settings);
        std::string why = c.args.empty() ? "(no arguments)" : c.args.front();
        EXPECT_EQ(o.filters, c.filters) << why;
        // Both sides are opened below, so they have to agree on being present first. A mismatch
        // ends the whole test, and the rows after it are not tried.
        ASSERT_EQ(o.build_filter.has_value(), c.build_include.has_value()) << why;
        if (o.build_filter) {
            EXPECT_EQ(o.build_filter->include, *c.build_include) << why;
            EXPECT_EQ(o.build_filter->exclude, c.build_exclude) << why;
        }
        EXPECT_EQ(o.fail_fast, c.fail_fast) << why;
    }
}

// A build system's filter that is not text is refused, not taken for no
// filter (which would run every case), also when the command line gives
// filters of its own.
TEST(CommandLine, BuildSystemFilterThatIsNotText) {
    // The byte FF can never occur in UTF-8. A hexadecimal escape takes in every hexadecimal digit
    // that follows it, so the colon after it also ends the escape; a letter from a to f in its
    // place would change the byte.
    const Settings bytes{{"TESTBRIDGE_TEST_ONLY", "pass\xff:x"}};
    // The message shows the bad byte as EF BF BD, the UTF-8 form of the replacement character
    // U+FFFD, so the message itself is valid text.
    EXPECT_EQ(setting_error({}, bytes), "TESTBRIDGE_TEST_ONLY is `pass\xEF\xBF\xBD:x`, should be UTF-8 text.");
    EXPECT_EQ(setting_error({"x"}, bytes), "TESTBRIDGE_TEST_ONLY is `pass\xEF\xBF\xBD:x`, should be UTF-8 text.");
}

// Case discovery's hidden options: a discovered test reads its case's name
// after "--" in the test-name form; the listing of discovery needs no
// experimental switch.
TEST(CommandLine, DiscoveryOptions) {
    // A percent sign and two hexadecimal digits stand for one byte: %3B is a semicolon and %25 is
    // the percent sign itself. So "a%3Bb" becomes "a;b" and "100%25" becomes "100%", while
    // "extra%3B", which comes before "--", keeps its letters.
    RunOptions o = options({"--exact", "--testrun-discovered", "extra%3B", "--", "a%3Bb", "--list", "100%25"});
    EXPECT_TRUE(o.discovered);
    EXPECT_TRUE(o.exact);
    EXPECT_FALSE(o.list);
    // Only the names after "--" are in the test-name form.
    EXPECT_EQ(o.filters, (std::vector<std::string>{"extra%3B", "a;b", "--list", "100%"}));
    // The decoding belongs to the discovered mode. Without that option the same argument after
    // "--" is an ordinary filter, taken letter for letter.
    EXPECT_FALSE(options({"--", "a%3Bb"}).discovered);
    EXPECT_EQ(options({"--", "a%3Bb"}).filters, std::vector<std::string>{"a%3Bb"});

    // Assigning replaces all the options, so nothing of the earlier parse carries over. A
    // discovery listing also switches the general list mode on, although --list is not given.
    o = options({"--testrun-list=cases-1"});
    ASSERT_TRUE(o.discovery_listing);
    EXPECT_EQ(o.discovery_listing->form, DiscoveryListing::Form::cases);
    EXPECT_TRUE(o.list);

    // The command's value contains spaces and a "--" of its own. As part of one argument they are
    // data: the value arrives unchanged and does not end the options.
    o = options({"--testrun-list", "ctest-1", "--testrun-test-prefix=p.", "--testrun-ctest-command=[=[exe]=] --",
                 "--testrun-ctest-properties=LABELS x", "--testrun-xml-output-dir=/r"});
    ASSERT_TRUE(o.discovery_listing);
    EXPECT_EQ(o.discovery_listing->form, DiscoveryListing::Form::ctest);
    EXPECT_EQ(o.discovery_listing->test_prefix, "p.");
    EXPECT_EQ(o.discovery_listing->command, "[=[exe]=] --");
    EXPECT_EQ(o.discovery_listing->properties, "LABELS x");
    EXPECT_EQ(o.discovery_listing->xml_output_dir, "/r");
    // Texts that were not given are empty strings, and the kind labels are off. The output file
    // and the XML directory are optionals instead, so for them absence is a state of its own.
    EXPECT_EQ(o.discovery_listing->test_suffix, "");
    EXPECT_EQ(o.discovery_listing->test_list, "");
    EXPECT_FALSE(o.discovery_listing->kind_labels);

    // The labels are kept as one string, the semicolon at the end included; parsing does not split
    // them.
    o = options({"--testrun-list=ctest-1", "--testrun-test-suffix=.s", "--testrun-test-list=t_TESTS",
                 "--testrun-ctest-labels=a;b;", "--testrun-kind-labels"});
    EXPECT_EQ(o.discovery_listing->test_suffix, ".s");
    EXPECT_EQ(o.discovery_listing->test_list, "t_TESTS");
    EXPECT_EQ(o.discovery_listing->labels, "a;b;");
    EXPECT_TRUE(o.discovery_listing->kind_labels);
    EXPECT_EQ(o.discovery_listing->file, std::nullopt);  // standard output
    // The file works with the cases-1 form too, while the prefix, suffix, command, list and
    // kind-label options are refused outside ctest-1.
    EXPECT_EQ(options({"--testrun-list=cases-1", "--testrun-list-file=l"}).discovery_listing->file, "l");
    // Discovery chose the cases: a discovered test runs its own whatever the
    // selection expression of the environment says; the listing applies it.
    EXPECT_FALSE(options({"--testrun-discovered", "--", "a"}, {{"TESTRUN_FILTER", "tag:x"}}).expression_filter);
    EXPECT_TRUE(options({"--testrun-list=ctest-1"}, {{"TESTRUN_FILTER", "tag:x"}}).expression_filter);
    // An empty directory is none.
    EXPECT_EQ(options({"--testrun-list=ctest-1", "--testrun-xml-output-dir="}).discovery_listing->xml_output_dir,
              std::nullopt);
}

// "a%3" ends after one digit and "%zz" has two characters that are no digits; both are refused
// instead of being kept as plain text. An empty list file is an error, although leaving the option
// out means standard output, so an empty path cannot send the listing there unnoticed.
TEST(CommandLine, DiscoveryOptionErrors) {
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--testrun-discovered", "--", "a%3"},
         "the case name \"a%3\" after -- has a '%' that two hexadecimal digits do not follow"},
        {{"--testrun-discovered", "--", "%zz"},
         "the case name \"%zz\" after -- has a '%' that two hexadecimal digits do not follow"},
        {{"--testrun-list=json"}, "argument for --testrun-list must be cases-1 or ctest-1 (was json)"},
        {{"--testrun-test-prefix=p"}, "--testrun-test-prefix is only read with --testrun-list=ctest-1"},
        {{"--testrun-list=cases-1", "--testrun-ctest-command=x"},
         "--testrun-ctest-command is only read with --testrun-list=ctest-1"},
        {{"--testrun-test-suffix=s"}, "--testrun-test-suffix is only read with --testrun-list=ctest-1"},
        {{"--testrun-list=cases-1", "--testrun-test-list=v"}, "--testrun-test-list is only read with --testrun-list=ctest-1"},
        {{"--testrun-kind-labels"}, "--testrun-kind-labels is only read with --testrun-list=ctest-1"},
        {{"--testrun-list-file=l"}, "--testrun-list-file is only read with --testrun-list"},
        {{"--testrun-list=ctest-1", "--testrun-list-file="}, "--testrun-list-file needs a path"},
        {{"--testrun-discovered", "--testrun-discovered"}, "Option 'testrun-discovered' given more than once"},
    };
    for (const auto& c : cases) EXPECT_EQ(usage_error(c.args), c.message) << c.args.front();
}

// Report files name the suite after our setting, else the build system's
// target, else the program's file name without ".exe".
TEST(CommandLine, SuiteName) {
    // Both kinds of slash separate directories, and ".exe" is removed in small and in capital
    // letters. A name that is nothing but ".exe" stays, since removing it would leave no name, and
    // a path that ends in a slash has no file name and gives "tests". "my.tests" keeps its ending.
    // In the last row both settings are empty, which counts as unset, so the program's name is
    // used.
    struct {
        std::string program;
        Settings settings;
        const char* name;
    } cases[] = {
        {"/build/tests/example_suite", {}, "example_suite"},
        {"example_suite", {}, "example_suite"},
        {"C:\\build\\tests\\example_suite.exe", {}, "example_suite"},
        {"build/SUITE.EXE", {}, "SUITE"},
        {"build/my.tests", {}, "my.tests"},
        {"/build/.exe", {}, ".exe"},
        {"/build/", {}, "tests"},
        {"/build/x", {{"TEST_TARGET", "//pkg:target"}}, "//pkg:target"},
        {"/build/x", {{"TEST_TARGET", "//pkg:target"}, {"TESTRUN_SUITE_NAME", "mine"}}, "mine"},
        {"/build/x", {{"TEST_TARGET", ""}, {"TESTRUN_SUITE_NAME", ""}}, "x"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{c.program};
        // Calls the parser directly, since the parse helper would put "prog" in front and the
        // row's program would become a filter.
        auto result = parse_command_line(args, getter(c.settings));
        // Reading the wrong alternative in the next line would throw, so the test stops here with
        // the program's name instead.
        ASSERT_TRUE(std::holds_alternative<ParsedOptions>(result)) << c.program;
        EXPECT_EQ(std::get<ParsedOptions>(result).options.suite_name, c.name) << c.program;
    }
}

// The option wins over the setting, which is read only without it. A
// malformed setting is kept for the run to refuse: a listing or the help
// must not fail on it.
TEST(CommandLine, ThreadCount) {
    // A row has a count, a refusal or neither, never both. With "--test-threads 3" and the setting
    // "x" there is no refusal, because the setting is not looked at once the option is given. The
    // accepted form is narrow: "+2" is 2, but a leading space, a zero, a minus sign or a number
    // beyond the type's range is refused, all with the same message.
    struct {
        std::vector<std::string> args;
        std::optional<std::string> setting;
        std::optional<std::size_t> threads;
        std::optional<std::string> refusal;
    } cases[] = {
        {{}, std::nullopt, std::nullopt, std::nullopt},
        {{"--test-threads", "3"}, std::nullopt, 3, std::nullopt},
        {{}, "5", 5, std::nullopt},
        {{}, "+2", 2, std::nullopt},
        {{"--test-threads=3"}, "7", 3, std::nullopt},
        {{"--test-threads", "3"}, "x", 3, std::nullopt},
        {{}, "0", std::nullopt, "TESTRUN_TEST_THREADS is `0`, should be a positive integer."},
        {{}, "x", std::nullopt, "TESTRUN_TEST_THREADS is `x`, should be a positive integer."},
        {{}, "", std::nullopt, "TESTRUN_TEST_THREADS is ``, should be a positive integer."},
        {{}, "-1", std::nullopt, "TESTRUN_TEST_THREADS is `-1`, should be a positive integer."},
        {{}, " 2", std::nullopt, "TESTRUN_TEST_THREADS is ` 2`, should be a positive integer."},
        {{}, "99999999999999999999", std::nullopt,
         "TESTRUN_TEST_THREADS is `99999999999999999999`, should be a positive integer."},
        {{"--list"}, "x", std::nullopt, "TESTRUN_TEST_THREADS is `x`, should be a positive integer."},
    };
    for (const auto& c : cases) {
        Settings s;
        if (c.setting) s["TESTRUN_TEST_THREADS"] = *c.setting;
        std::string why = (c.args.empty() ? "(no arguments)" : c.args.front()) + " / " + c.setting.value_or("(unset)");
        // Each row must parse, also those with a malformed setting; the refusal travels inside the
        // options instead of ending the parse.
        RunOptions o = options(c.args, s);
        EXPECT_EQ(o.test_threads, c.threads) << why;
        EXPECT_EQ(o.test_threads_refusal, c.refusal) << why;
    }
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"--help"}, {{"TESTRUN_TEST_THREADS", "x"}})));
}

// What a run makes of the parsed count: the refusal stops it, and without a
// count it takes the processors, at least one.
TEST(CommandLine, ThreadCountOfARun) {
    RunOptions given;
    given.test_threads = 3;
    EXPECT_EQ(thread_count(given), 3u);
    // The number of processors depends on the machine, so only the lower bound can be checked.
    EXPECT_GE(thread_count(RunOptions{}), 1u);
    RunOptions malformed = options({}, {{"TESTRUN_TEST_THREADS", "x"}});
    // The message matters as well as the type, so the exception is caught by hand. If nothing is
    // thrown, the line after the call records the failure; an exception of another type leaves the
    // test and GoogleTest reports it.
    try {
        thread_count(malformed);
        ADD_FAILURE() << "a malformed thread-count setting did not stop the run";
    } catch (const RunStop& e) {
        EXPECT_STREQ(e.what(), "TESTRUN_TEST_THREADS is `x`, should be a positive integer.");
    }
}

// A stack size that is not a decimal number leaves the default.
TEST(CommandLine, StackSizeSetting) {
    // No value is an error here; the fallback is 2 * 1024 * 1024 = 2097152 bytes. "0" is a number
    // and is kept as 0, not replaced by the default. 18446744073709551615 is 2^64 - 1 and just
    // fits; one more overflows and gives the default. The cast on that row lets the braces accept
    // the constant where std::size_t is narrower than 64 bits.
    struct {
        std::optional<std::string> value;
        std::size_t bytes;
    } cases[] = {
        {std::nullopt, 2 * 1024 * 1024},
        {"16777216", 16777216},
        {"+4096", 4096},
        {"0", 0},
        {"18446744073709551615", static_cast<std::size_t>(18446744073709551615u)},
        {"", 2 * 1024 * 1024},
        {"x", 2 * 1024 * 1024},
        {"-1", 2 * 1024 * 1024},
        {"4k", 2 * 1024 * 1024},
        {"18446744073709551616", 2 * 1024 * 1024},
    };
    for (const auto& c : cases) {
        Settings s;
        if (c.value) s["TESTRUN_MIN_STACK"] = *c.value;
        EXPECT_EQ(options({}, s).stack_bytes, c.bytes) << c.value.value_or("(unset)");
    }
}

// Any value but "0" switches backtraces on.
TEST(CommandLine, BacktraceSetting) {
    // The same reading as for the capture setting: unset and "0" are off, and the rest is on, the
    // empty value and "00" included. "full" has no meaning of its own in this field, which is a
    // plain yes or no.
    struct {
        std::optional<std::string> value;
        bool backtrace;
    } cases[] = {{std::nullopt, false}, {"0", false}, {"1", true}, {"", true}, {"full", true}, {"00", true}};
    for (const auto& c : cases) {
        Settings s;
        if (c.value) s["TESTRUN_BACKTRACE"] = *c.value;
        EXPECT_EQ(options({}, s).backtrace, c.backtrace) << c.value.value_or("(unset)");
    }
}

// Isolation, the fork server, the time limit and retries: each accepts only
// its range, and --force-run-in-process keeps the cases in the process.
TEST(CommandLine, IsolationSettings) {
    // A null error means that the row must parse. The rows sit on both sides of each limit: 1 and
    // 1000000000 seconds are accepted, 0 and 1000000001 are not; 0 and 1000 retries are accepted,
    // -1 and 1001 are not. The two switches take only "0" or "1", stricter than the capture and
    // backtrace settings. The fork server is on by default, so a row names it only to differ or to
    // spell the default out.
    struct {
        Settings settings;
        const char* error;
        bool isolate;
        std::optional<long long> timeout;
        unsigned retries;
        bool fork_server = true;
    } cases[] = {
        {{}, nullptr, false, std::nullopt, 0},
        {{{"TESTRUN_ISOLATE", "1"}}, nullptr, true, std::nullopt, 0},
        {{{"TESTRUN_ISOLATE", "0"}}, nullptr, false, std::nullopt, 0},
        {{{"TESTRUN_ISOLATE", "yes"}}, "TESTRUN_ISOLATE is `yes`, should be 0 or 1.", false, std::nullopt, 0},
        {{{"TESTRUN_FORK_SERVER", "0"}}, nullptr, false, std::nullopt, 0, false},
        {{{"TESTRUN_FORK_SERVER", "1"}}, nullptr, false, std::nullopt, 0, true},
        {{{"TESTRUN_FORK_SERVER", "off"}}, "TESTRUN_FORK_SERVER is `off`, should be 0 or 1.", false, std::nullopt, 0},
        {{{"TESTRUN_TIMEOUT", "1"}}, nullptr, false, 1, 0},
        {{{"TESTRUN_TIMEOUT", "1000000000"}}, nullptr, false, 1'000'000'000, 0},
        {{{"TESTRUN_TIMEOUT", "0"}}, "TESTRUN_TIMEOUT is `0`, should be a positive number of seconds.", false,
         std::nullopt, 0},
        {{{"TESTRUN_TIMEOUT", "1000000001"}}, "TESTRUN_TIMEOUT is `1000000001`, should be a positive number of seconds.",
         false, std::nullopt, 0},
        {{{"TESTRUN_TIMEOUT", "5s"}}, "TESTRUN_TIMEOUT is `5s`, should be a positive number of seconds.", false,
         std::nullopt, 0},
        {{{"TESTRUN_RETRIES", "0"}}, nullptr, false, std::nullopt, 0},
        {{{"TESTRUN_RETRIES", "1000"}}, nullptr, false, std::nullopt, 1000},
        {{{"TESTRUN_RETRIES", "1001"}}, "TESTRUN_RETRIES is `1001`, should be a number of retries from 0 to 1000.",
         false, std::nullopt, 0},
        {{{"TESTRUN_RETRIES", "-1"}}, "TESTRUN_RETRIES is `-1`, should be a number of retries from 0 to 1000.", false,
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        std::string why = c.settings.empty() ? "(no settings)" : c.settings.begin()->first + "=" + c.settings.begin()->second;
        // An error row has no options to compare, so its remaining fields are only there to fill
        // the row and are not read.
        if (c.error) {
            EXPECT_EQ(setting_error({}, c.settings), c.error) << why;
            continue;
        }
        RunOptions o = options({}, c.settings);
        EXPECT_EQ(o.isolate, c.isolate) << why;
        // The limit is a duration, and the row holds a plain number. Turning it into an optional
        // number first lets one comparison cover both the value and its absence.
        EXPECT_EQ(o.time_limit ? std::optional<long long>(o.time_limit->count()) : std::nullopt, c.timeout) << why;
        EXPECT_EQ(o.retries, c.retries) << why;
        EXPECT_EQ(o.fork_server, c.fork_server) << why;
    }
    Settings isolated = experimental;
    isolated["TESTRUN_ISOLATE"] = "1";
    // The setting asks for isolation and the option forbids it; the option wins. The option is
    // given together with the experimental switch, which is why the map started as a copy of the
    // experimental settings.
    EXPECT_FALSE(options({"-X", "experimental", "--force-run-in-process"}, isolated).isolate);
}

// The selection expression: parsed once, kept in the options; a syntax
// error names its column and points at it under the expression.
TEST(CommandLine, ExpressionFilterSetting) {
    // Unset and empty both mean that there is no expression, so an empty value is not reported as
    // a syntax error.
    EXPECT_FALSE(options({}).expression_filter);
    EXPECT_FALSE(options({}, {{"TESTRUN_FILTER", ""}}).expression_filter);
    RunOptions o = options({"--list"}, {{"TESTRUN_FILTER", "tag:slow and not name:x*"}});
    ASSERT_TRUE(o.expression_filter);
    EXPECT_EQ(o.expression_filter->text(), "tag:slow and not name:x*");
    // The expression is 23 characters long, so its end is column 24, counted from 1. The
    // expression is printed with an indent of two spaces, and the caret stands under the place
    // just after its last character.
    EXPECT_EQ(setting_error({}, {{"TESTRUN_FILTER", "tag:slow and (kind:unit"}}),
              "TESTRUN_FILTER: syntax error at column 24: expected \")\" or an operator (and, or), found the end of the "
              "expression\n  tag:slow and (kind:unit\n                         ^");
    // A tab before the error stays a tab under it, so the caret lines up.
    EXPECT_EQ(setting_error({}, {{"TESTRUN_FILTER", "\tfoo"}}),
              "TESTRUN_FILTER: syntax error at column 2: expected a term (name:GLOB, tag:GLOB, kind:KIND, not, or "
              "\"(\"), found \"foo\"\n  \tfoo\n  \t^");
}

// Repetitions: a number from 1, or until-failure; anything else is refused.
TEST(CommandLine, RepeatSetting) {
    // "until-failure" is stored with a count of 0 and its flag set, so a reader of the count has
    // to look at the flag first. "1" is a repetition request with a count of 1, which is not the
    // same as an empty value, where there is no request.
    struct {
        const char* value;
        std::optional<std::size_t> count;  // none: not repeated
        bool until_failure;
    } accepted[] = {
        {"", std::nullopt, false}, {"1", 1, false}, {"25", 25, false}, {"1000000", 1'000'000, false},
        {"until-failure", 0, true},
    };
    for (const auto& c : accepted) {
        RunOptions o = options({}, {{"TESTRUN_REPEAT", c.value}});
        EXPECT_EQ(o.repeat.has_value(), c.count.has_value()) << c.value;
        // A disagreement about being present is already recorded by the line above. This only
        // keeps the next two lines from opening an empty optional.
        if (!o.repeat || !c.count) continue;
        EXPECT_EQ(o.repeat->count, *c.count) << c.value;
        EXPECT_EQ(o.repeat->until_failure, c.until_failure) << c.value;
    }
    EXPECT_FALSE(options({}).repeat);
    // The values lie close to accepted ones: 1000001 is one above the limit, one spelling has an
    // underscore for the dash, and another ends in a space. Nothing is trimmed or rounded.
    for (const char* bad : {"0", "1000001", "-1", "x", "until_failure", "until-failure ", "2.5"})
        EXPECT_EQ(setting_error({}, {{"TESTRUN_REPEAT", bad}}),
                  "TESTRUN_REPEAT is `" + std::string(bad) +
                      "`, should be a number of repetitions from 1 to 1000000 or until-failure.")
            << bad;
}

// A child of the isolation mode finds its case at the head of its command
// line and parses the run's own arguments after it as the run did. The name
// is taken as it is, bytes and dashes included.
TEST(CommandLine, IsolatedCaseHandOff) {
    // Parses the same run arguments twice, once behind the hand-off and once alone, and compares
    // the results. That shows that the hand-off at the head does not disturb what follows it.
    const std::vector<std::string> run_args = {"--exact", "--test-threads", "3", "-X", "experimental", "--report-time",
                                               "a_filter"};
    // The name begins like the help option and holds bytes that are not UTF-8. If it were parsed
    // as an argument, the result would be help and no options. The seed is the largest 64-bit
    // number, so a narrower or signed type on the way would show.
    const IsolatedCaseRequest request{"--help \xFF\xFE name", "7", 4242, 18446744073709551615u};
    const RunOptions child = options(child_arguments(request, run_args), experimental);
    const RunOptions run = options(run_args, experimental);
    ASSERT_TRUE(child.isolated_case.has_value());
    EXPECT_EQ(child.isolated_case->name, request.name);
    EXPECT_EQ(child.isolated_case->report, request.report);
    EXPECT_EQ(child.isolated_case->parent, request.parent);
    EXPECT_EQ(child.isolated_case->seed, request.seed);
    // A hand-off without the seed gives the seed of a run that does not
    // shuffle.
    const RunOptions no_seed = options({"--testrun-isolated-case", "3", "1", "name", "--exact"});
    ASSERT_TRUE(no_seed.isolated_case.has_value());
    EXPECT_EQ(no_seed.isolated_case->seed, default_run_seed);
    EXPECT_TRUE(no_seed.exact);
    EXPECT_FALSE(run.isolated_case.has_value());
    EXPECT_EQ(child.filters, run.filters);
    EXPECT_TRUE(child.exact);
    EXPECT_EQ(child.test_threads, run.test_threads);
    EXPECT_TRUE(child.time.has_value());
    // npos means not found: the argument is for the program's own children, so the help must not
    // name it.
    EXPECT_EQ(help_text("prog").find(hand_off_argument), std::string::npos) << "a private argument in the help text";
}

TEST(CommandLine, IsolatedCaseHandOffErrors) {
    // The three parts after the option are needed, and the process id must be above 0. The option
    // is recognised only directly after the program's name; once it has been read, the rest is an
    // ordinary command line, in which a second hand-off or a stray seed is an unknown option.
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--testrun-isolated-case"}, "--testrun-isolated-case takes a report pipe, the run's process id and a test name"},
        {{"--testrun-isolated-case", "3", "1"},
         "--testrun-isolated-case takes a report pipe, the run's process id and a test name"},
        {{"--testrun-isolated-case", "3", "x", "name"},
         "--testrun-isolated-case: the run's process id is `x`, should be a positive number"},
        {{"--testrun-isolated-case", "3", "0", "name"},
         "--testrun-isolated-case: the run's process id is `0`, should be a positive number"},
        // The run's seed, when it follows the name, is a number.
        {{"--testrun-isolated-case", "3", "1", "name", "--testrun-run-seed=-5"},
         "--testrun-isolated-case: the run's seed is `-5`, should be a number"},
        // Only at the head, and only once.
        {{"--exact", "--testrun-isolated-case", "3", "1", "name"}, "Unrecognized option: 'testrun-isolated-case'"},
        {{"--testrun-isolated-case", "3", "1", "name", "--testrun-isolated-case", "3", "1", "name"},
         "Unrecognized option: 'testrun-isolated-case'"},
        {{"--exact", "--testrun-run-seed=5"}, "Unrecognized option: 'testrun-run-seed'"},
    };
    // Several rows start with the same argument, so the failure text gives their number of
    // arguments instead of the first one.
    for (const auto& c : cases) EXPECT_EQ(usage_error(c.args), c.message) << c.args.size() << " arguments";
}

// A child that the fork server forked gets its case and the run's seed from
// the launch's text: every name comes back as it went, spaces, digits, dashes
// and bytes that are not UTF-8 included, with the seed beside it.
TEST(CommandLine, ForkLaunchTextRoundTrip) {
    // "12 monkeys" and "7" look like a number at the head of the text and must not be mistaken for
    // the seed. The last name contains a zero byte, and its length is given because the string
    // would otherwise end at that byte.
    const std::string names[] = {"adds_up", "", " ", "12 monkeys", "7", "--help \xFF\xFE name", std::string("a\0b", 3)};
    for (const std::string& name : names) {
        for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{42}, std::uint64_t{18446744073709551615u}}) {
            // The report and the parent are not part of the text. They are passed in beside it and
            // must come back unchanged.
            const IsolatedCaseRequest request = read_fork_launch(fork_launch_text(name, seed), "9", 4242);
            EXPECT_EQ(request.name, name) << seed;
            EXPECT_EQ(request.seed, seed) << name;
            EXPECT_EQ(request.report, "9");
            EXPECT_EQ(request.parent, 4242u);
        }
    }
    // A text without the seed is the name whole, with the seed of a run
    // that does not shuffle.
    for (const std::string text : {"name", "x name", "-1 name"}) {
        // These texts contain a space, but what stands before it in "x name" and "-1 name" is not
        // accepted as a seed, so nothing is cut off the name.
        const IsolatedCaseRequest request = read_fork_launch(text, "9", 1);
        EXPECT_EQ(request.name, text);
        EXPECT_EQ(request.seed, default_run_seed) << text;
    }
}

TEST(CommandLine, ColorValues) {
    struct {
        std::vector<std::string> args;
        ColorMode color;
    } cases[] = {
        {{}, ColorMode::auto_detect},
        {{"--color", "auto"}, ColorMode::auto_detect},
        {{"--color", "always"}, ColorMode::always},
        {{"--color=never"}, ColorMode::never},
    };
    for (const auto& c : cases) EXPECT_EQ(options(c.args).color, c.color) << (c.args.empty() ? "(none)" : c.args.back());
    // The values are matched whole: a capital letter, a space at the end or a shortened word is
    // refused. An empty argument after --color is a value like any other and gives "(was )", not
    // the message about a missing argument.
    for (const char* bad : {"", "Auto", "auto ", "nev", "yes"})
        EXPECT_EQ(usage_error({"--color", bad}), "argument for --color must be auto, always, or never (was " + std::string(bad) + ")");
}

// json and junit need the experimental switch; an unknown value is refused
// with the full list, with or without the switch.
TEST(CommandLine, FormatValues) {
    // All rows are parsed with the experimental setting present, but pretty and terse leave out -X
    // and still work. The last row shows that a named format beats -q for the experimental formats
    // as well.
    struct {
        std::vector<std::string> args;
        Format format;
    } cases[] = {
        {{"--format", "pretty"}, Format::pretty},
        {{"--format", "terse"}, Format::terse},
        {{"-X", "experimental", "--format", "json"}, Format::json},
        {{"-X", "experimental", "--format", "junit"}, Format::junit},
        {{"-X", "experimental", "-q", "--format", "json"}, Format::json},
    };
    for (const auto& c : cases) EXPECT_EQ(options(c.args, experimental).format, c.format) << c.args.back();
    // The same message is expected with and without the switch, so an unknown value never leads to
    // advice about the switch. The "jsonl" value shows that a known name at the start is not
    // enough.
    for (const char* bad : {"", "Pretty", "xml", "jsonl"}) {
        std::string message = "argument for --format must be pretty, terse, json or junit (was " + std::string(bad) + ")";
        EXPECT_EQ(usage_error({"--format", bad}), message);
        EXPECT_EQ(usage_error({"-X", "experimental", "--format", bad}, experimental), message);
    }
}

// The warning comes beside the options, not in place of them: the parse succeeds. The reference
// points into the local result, which therefore has to stay alive while it is read.
TEST(CommandLine, LogfileWarning) {
    auto result = parse({"--logfile", "x.log"});
    const auto& parsed = std::get<ParsedOptions>(result);
    EXPECT_EQ(parsed.warning, "warning: `--logfile` is deprecated");
}

// A setting that selects or changes the run holds text: bytes that are not
// UTF-8 stop the program with the setting's name, never count as unset.
TEST(CommandLine, SettingsThatMustBeTextRefuseOtherBytes) {
    const char* names[] = {
        "TESTRUN_BACKTRACE", "TESTRUN_ISOLATE", "TESTRUN_FORK_SERVER", "TESTRUN_TIMEOUT",  "TESTRUN_RETRIES",
        "TESTRUN_TOTAL_SHARDS", "TESTRUN_SHARD_INDEX", "TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX",
        "TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "TESTRUN_FILTER", "TESTRUN_REPEAT", "TESTRUN_SLOWEST", "TESTRUN_STATUS",
    };
    // In the first value a good "1" stands before the bad byte; for several of these settings "1"
    // alone would be accepted, so the test shows that the readable part is not used. In the
    // second, C3 begins a two-byte character that never ends, and it is shown as one replacement
    // character.
    for (const char* name : names) {
        EXPECT_EQ(setting_error({}, {{name, "1\xFF"}}), std::string(name) + " is `1\xEF\xBF\xBD`, should be valid UTF-8 text.");
        // The same for a listing: it would take the same cases.
        EXPECT_EQ(setting_error({"--list"}, {{name, "\xC3"}}), std::string(name) + " is `\xEF\xBF\xBD`, should be valid UTF-8 text.");
    }
    // Text that is not ASCII is text.
    EXPECT_TRUE(options({}, {{"TESTRUN_BACKTRACE", "\xC3\xA9"}}).backtrace);
}

// The capture, thread-count, experimental, shuffle, time-threshold and
// stack settings count a value that is not UTF-8 as unset.
TEST(CommandLine, SomeSettingsCountOtherBytesAsUnset) {
    // Without the second byte this would be a valid "1" for the capture, thread-count and shuffle
    // settings, so a value cut at the bad byte would show as a change in the options.
    const std::string bad = "1\xFF";
    EXPECT_FALSE(options({}, {{"TESTRUN_NOCAPTURE", bad}}).no_capture);
    // There is neither a count nor a refusal, where the readable but malformed "x" gives a
    // refusal.
    RunOptions threads = options({}, {{"TESTRUN_TEST_THREADS", bad}});
    EXPECT_EQ(threads.test_threads, std::nullopt);
    EXPECT_EQ(threads.test_threads_refusal, std::nullopt);
    // The bytes make the experimental setting count as absent, so -X itself is refused as if the
    // setting had never been made.
    EXPECT_EQ(usage_error({"-X", "experimental"}, {{"TESTRUN_EXPERIMENTAL", bad}}),
              "the option `X` is only accepted by an experimental build (set TESTRUN_EXPERIMENTAL=1)");
    RunOptions shuffle =
        options({"-X", "experimental"}, {{"TESTRUN_EXPERIMENTAL", ""}, {"TESTRUN_SHUFFLE", bad}, {"TESTRUN_SHUFFLE_SEED", bad}});
    EXPECT_FALSE(shuffle.shuffle);
    EXPECT_EQ(shuffle.shuffle_seed, std::nullopt);
    // The value is dropped as a whole. Its first number is fine, but the pair keeps its defaults,
    // with 100 milliseconds as the critical time.
    RunOptions time = options({"-X", "experimental", "--report-time"},
                              {{"TESTRUN_EXPERIMENTAL", ""}, {"TESTRUN_TIME_UNIT", "1,\xFF"}});
    ASSERT_TRUE(time.time);
    EXPECT_EQ(time.time->unit.critical, std::chrono::milliseconds(100));
    EXPECT_EQ(options({}, {{"TESTRUN_MIN_STACK", "65536\xFF"}}).stack_bytes, default_stack_bytes);
}

// Report files, the premature-exit file and the shard status file are
// paths: bytes used as they are. Our JUnit setting wins over the build
// system's; an empty value asks for nothing.
TEST(CommandLine, FilesTheRunWritesAreReadAsBytes) {
    // The setting is kept beside the path, so that each request still knows which name asked for
    // it.
    struct Expected {
        Format format;
        std::string path;
        std::string setting;
    };
    // The order of the expected list counts: the JUnit report comes first and the JSON report
    // second. An empty TESTRUN_JUNIT_PATH does not switch the report off when XML_OUTPUT_FILE is
    // set; it only steps aside, and the build system's path is used.
    struct {
        Settings settings;
        std::vector<Expected> reports;
    } cases[] = {
        {{}, {}},
        {{{"TESTRUN_JUNIT_PATH", "r\xFF.xml"}}, {{Format::junit, "r\xFF.xml", "TESTRUN_JUNIT_PATH"}}},
        {{{"XML_OUTPUT_FILE", "x.xml"}}, {{Format::junit, "x.xml", "XML_OUTPUT_FILE"}}},
        {{{"XML_OUTPUT_FILE", "x.xml"}, {"TESTRUN_JUNIT_PATH", "r.xml"}}, {{Format::junit, "r.xml", "TESTRUN_JUNIT_PATH"}}},
        {{{"XML_OUTPUT_FILE", "x.xml"}, {"TESTRUN_JUNIT_PATH", ""}}, {{Format::junit, "x.xml", "XML_OUTPUT_FILE"}}},
        {{{"TESTRUN_JSON_PATH", "e\xC3.json"}, {"XML_OUTPUT_FILE", "x.xml"}},
         {{Format::junit, "x.xml", "XML_OUTPUT_FILE"}, {Format::json, "e\xC3.json", "TESTRUN_JSON_PATH"}}},
        {{{"TESTRUN_JSON_PATH", ""}}, {}},
    };
    for (const auto& c : cases) {
        RunOptions o = options({}, c.settings);
        // The loop indexes both lists by one count, so a difference in size has to end the test
        // before it.
        ASSERT_EQ(o.report_files.size(), c.reports.size()) << c.settings.size();
        for (std::size_t i = 0; i < c.reports.size(); ++i) {
            EXPECT_EQ(o.report_files[i].format, c.reports[i].format) << c.reports[i].path;
            EXPECT_EQ(o.report_files[i].path, c.reports[i].path);
            EXPECT_EQ(o.report_files[i].setting, c.reports[i].setting) << c.reports[i].path;
        }
    }
    // The views of the run come after the reports, each once, whatever else
    // is asked for; an empty value asks for nothing.
    using View = ReportFileRequest::View;
    struct Requested {
        View view;
        std::string path;
        std::string setting;
    };
    // Reports and views share one list. A plain report carries View::none, and the trace comes
    // before the HTML view when both are asked for.
    const std::pair<Settings, std::vector<Requested>> views[] = {
        {{{"TESTRUN_TRACE_PATH", "t\xFF.json"}}, {{View::trace, "t\xFF.json", "TESTRUN_TRACE_PATH"}}},
        {{{"TESTRUN_HTML_PATH", "r.html"}, {"TESTRUN_JUNIT_PATH", "r.xml"}},
         {{View::none, "r.xml", "TESTRUN_JUNIT_PATH"}, {View::html, "r.html", "TESTRUN_HTML_PATH"}}},
        {{{"TESTRUN_HTML_PATH", "r.html"}, {"TESTRUN_TRACE_PATH", "t.json"}},
         {{View::trace, "t.json", "TESTRUN_TRACE_PATH"}, {View::html, "r.html", "TESTRUN_HTML_PATH"}}},
        {{{"TESTRUN_HTML_PATH", ""}, {"TESTRUN_TRACE_PATH", ""}}, {}},
    };
    for (const auto& [settings, expected] : views) {
        RunOptions o = options({}, settings);
        ASSERT_EQ(o.report_files.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(o.report_files[i].view, expected[i].view) << expected[i].path;
            EXPECT_EQ(o.report_files[i].path, expected[i].path);
            EXPECT_EQ(o.report_files[i].setting, expected[i].setting);
        }
    }
    // The bytes come back unchanged, with no replacement character: a path altered for display
    // would name another file.
    RunOptions marked = options({}, {{"TEST_PREMATURE_EXIT_FILE", "gone\xFF"}, {"TEST_SHARD_STATUS_FILE", "shard\xFE"}});
    EXPECT_EQ(marked.premature_exit_file, "gone\xFF");
    EXPECT_EQ(marked.shard_status_file, "shard\xFE");
    RunOptions unmarked = options({}, {{"TEST_PREMATURE_EXIT_FILE", ""}, {"TEST_SHARD_STATUS_FILE", ""}});
    EXPECT_EQ(unmarked.premature_exit_file, std::nullopt);
    EXPECT_EQ(unmarked.shard_status_file, std::nullopt);
    // A name is shown as far as it is text.
    EXPECT_EQ(options({}, {{"TESTRUN_SUITE_NAME", "suite\xFF"}}).suite_name, "suite\xFF");
}

// The conventions against automatic colour reach the run through the
// options: a NO_COLOR that is not empty, whatever its bytes, and TERM=dumb.
TEST(CommandLine, ColorConventions) {
    // NO_COLOR needs a value that is not empty, where for the capture setting being set is enough.
    // TERM is compared whole, so "dumb " with a space at the end is not a dumb terminal.
    struct {
        Settings settings;
        bool no_color;
        bool dumb_terminal;
    } cases[] = {
        {{}, false, false},
        {{{"NO_COLOR", "1"}}, true, false},
        {{{"NO_COLOR", ""}}, false, false},
        {{{"NO_COLOR", "\xFF"}}, true, false},
        {{{"TERM", "dumb"}}, false, true},
        {{{"TERM", "xterm"}}, false, false},
        {{{"TERM", "dumb "}}, false, false},
    };
    for (const auto& c : cases) {
        RunOptions o = options({}, c.settings);
        EXPECT_EQ(o.no_color, c.no_color);
        EXPECT_EQ(o.dumb_terminal, c.dumb_terminal);
    }
}

// The slowest cases: a count of tests, 0 or empty asking for none; any
// other value is refused with one message that names the setting.
TEST(CommandLine, SlowestSetting) {
    // 0 is turned into no request, so the field never has to carry a count of zero from this
    // setting. A sign is accepted ("+12" is 12), while a space, a fraction or a number too large
    // for the type is refused, all with one message.
    EXPECT_EQ(options({}).slowest, std::nullopt);
    EXPECT_EQ(options({}, {{"TESTRUN_SLOWEST", "5"}}).slowest, 5u);
    EXPECT_EQ(options({}, {{"TESTRUN_SLOWEST", "+12"}}).slowest, 12u);
    EXPECT_EQ(options({}, {{"TESTRUN_SLOWEST", "0"}}).slowest, std::nullopt);
    EXPECT_EQ(options({}, {{"TESTRUN_SLOWEST", ""}}).slowest, std::nullopt);
    for (const char* bad : {"x", "-1", "3 ", "1.5", "99999999999999999999"})
        EXPECT_EQ(setting_error({}, {{"TESTRUN_SLOWEST", bad}}),
                  "TESTRUN_SLOWEST is `" + std::string(bad) + "`, should be a number of tests.");
}

// The live status line is wanted unless something says that no person
// watches the report as it comes: our setting, CTest's marks of its tests'
// environment, a dumb terminal, output that is not captured, or a format
// for programs. Whether standard output is a terminal the run finds out.
TEST(CommandLine, StatusLine) {
    // For the two CTest names it is enough to be set: the empty CTEST_INTERACTIVE_DEBUG_MODE turns
    // the line off just as "1" does. A terse report keeps the line, since it is still read by
    // people, while json and junit lose it.
    struct {
        std::vector<std::string> args;
        Settings settings;
        bool wanted;
    } cases[] = {
        {{}, {}, true},
        {{"-q"}, {}, true},
        {{}, {{"TESTRUN_STATUS", "1"}}, true},
        {{}, {{"TESTRUN_STATUS", "0"}}, false},
        {{}, {{"CTEST_INTERACTIVE_DEBUG_MODE", "1"}}, false},
        {{}, {{"CTEST_INTERACTIVE_DEBUG_MODE", ""}}, false},
        {{}, {{"DASHBOARD_TEST_FROM_CTEST", "3.25.1"}}, false},
        {{}, {{"TERM", "dumb"}}, false},
        {{"--no-capture"}, {}, false},
        {{}, {{"TESTRUN_NOCAPTURE", "1"}}, false},
        {{"-X", "experimental", "--format", "json"}, experimental, false},
        {{"-X", "experimental", "--format", "junit"}, experimental, false},
        {{"-X", "experimental", "--format", "terse"}, experimental, true},
        // Colour is another matter.
        {{"--color", "never"}, {{"NO_COLOR", "1"}}, true},
    };
    for (const auto& c : cases) {
        Settings settings = c.settings;
        // The experimental formats need the setting as well as the switch. The size check comes
        // first so that a row without arguments is not indexed, and emplace leaves a setting alone
        // that the row already has. It works on the copy made above, since the row is const.
        if (c.args.size() > 1 && c.args[0] == "-X") settings.emplace("TESTRUN_EXPERIMENTAL", "");
        EXPECT_EQ(options(c.args, settings).status_line, c.wanted) << (c.args.empty() ? "" : c.args.back()) << " "
                                                                   << (settings.empty() ? "" : settings.begin()->first);
    }
    // An empty value is refused here, although for the slowest-cases and repeat settings it stands
    // for no request.
    for (const char* bad : {"2", "yes", "", " 0"})
        EXPECT_EQ(setting_error({}, {{"TESTRUN_STATUS", bad}}), "TESTRUN_STATUS is `" + std::string(bad) + "`, should be 0 or 1.");
}

// Descriptions start at column 24, counted from 0, and are filled word by word. The first row for
// "auto" has 52 columns; adding " on" would make 55, above the limit of 54, so "on" opens the next
// row.
TEST(HelpText, RowLayout) {
    // The program is shown as it was given, with its directory, unlike in the suite name.
    const std::string help = help_text("/path/prog");
    EXPECT_TRUE(help.starts_with("Usage: /path/prog [OPTIONS] [FILTERS...]\n\nOptions:\n"));
    EXPECT_NE(help.find("\n    -h, --help          Display this message\n"), std::string::npos);
    // 26 columns: no padding, the description on the next row.
    EXPECT_NE(help.find("\n        --include-ignored \n                        Run ignored and not ignored tests\n"),
              std::string::npos);
    // The description holds a line break of its own: "experimental =" begins a new row although
    // the row above has room left.
    EXPECT_NE(help.find("\n    -X FEATURE          Enable experimental options:\n"
                        "                        experimental = Allow use of experimental features\n"),
              std::string::npos);
    // Words are packed into rows of at most 54 columns; runs of spaces collapse.
    EXPECT_NE(help.find("\n                        auto = colorize if stdout is a tty and tests are run\n"
                        "                        on serially (default);\n"),
              std::string::npos);
    // The search is for the word without an inner dash, so the spelling --no-capture would not
    // match it.
    EXPECT_EQ(help.find("nocapture "), std::string::npos);  // hidden
    EXPECT_NE(help.find("    -h, --help          Display this message\n"), std::string::npos);
    // The option table ends with two empty rows before the text about filters, so the three line
    // breaks in a row are part of the expected layout.
    EXPECT_NE(help.find("        --shuffle-seed SEED\n"
                        "                        Run tests in random order; seed the random number\n"
                        "                        generator with SEED\n\n\nThe FILTER string is tested"),
              std::string::npos);
    // Checks the very end, so text added after the last row, or a second line break there, fails
    // the test.
    EXPECT_TRUE(help.ends_with("                         with --ignored or --include-ignored runs it.\n"));
}

}  // namespace
