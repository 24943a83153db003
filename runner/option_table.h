// The registered options, in the order the help text lists them. Everything
// about an option is in its entry: its grammar, how its value is read, the
// values it accepts and the setting it overrides. The parser looks entries up
// by name at compile time (option_index), so a misspelt name does not
// compile.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "runner/joined_text.h"
#include "runner/options.h"
#include "runner/report/formats.h"
#include "runner/settings.h"

namespace runner {

// One value that a choice option accepts.
struct Choice {
    std::string_view name;
    // The enumerator that the name stands for; an int, so that one table
    // holds the choices of every option.
    int value;
    std::string_view help;  // one line of the option's help text
    bool experimental = false;  // refused without the experimental switch
};

struct OptionSpec {
    enum class Kind { flag, value, repeatable_value };
    // How a value is read: as given, as an unsigned decimal number (a
    // leading "+" allowed), as such a number above 0, or as one of `choices`.
    enum class Syntax { text, number, positive_number, choice };
    char short_name;  // 0 when the option has none
    std::string_view long_name;  // empty when the option has none
    std::string_view hint;  // a choice option's hint is its choices (help.cpp)
    Kind kind;
    std::string_view help;
    bool hidden = false;
    bool experimental = false;      // refused without the experimental switch
    std::string_view setting = {};  // the environment setting the option overrides
    Syntax syntax = Syntax::text;
    std::span<const Choice> choices = {};
    // Stands before the last choice when an error message lists them all
    // (", or " in "auto, always, or never").
    std::string_view last_choice_separator = {};

    constexpr OptionSpec only_experimental() const {
        OptionSpec copy = *this;
        copy.experimental = true;
        return copy;
    }
    constexpr OptionSpec overrides(std::string_view name) const {
        OptionSpec copy = *this;
        copy.setting = name;
        return copy;
    }
    constexpr OptionSpec read_as(Syntax how) const {
        OptionSpec copy = *this;
        copy.syntax = how;
        return copy;
    }
    constexpr OptionSpec one_of(std::span<const Choice> values, std::string_view last_separator) const {
        OptionSpec copy = read_as(Syntax::choice);
        copy.choices = values;
        copy.last_choice_separator = last_separator;
        return copy;
    }

    // The name used in error messages: the long name when there is one.
    std::string_view display_name() const { return long_name.empty() ? std::string_view(&short_name, 1) : long_name; }
};

inline constexpr char experimental_letter = 'X';
inline constexpr std::string_view experimental_value = "experimental";

inline constexpr std::array color_choices{
    Choice{"auto", static_cast<int>(ColorMode::auto_detect),
           "colorize if stdout is a tty and tests are run on serially (default);"},
    Choice{"always", static_cast<int>(ColorMode::always), "always colorize output;"},
    Choice{"never", static_cast<int>(ColorMode::never), "never colorize output;"},
};

// The reports' table of formats (report/formats.h), as choices.
inline constexpr auto format_choices = [] {
    std::array<Choice, format_table.size()> choices{};
    for (std::size_t i = 0; i < format_table.size(); ++i) {
        const FormatRow& row = format_table[i];
        choices[i] = Choice{row.name, static_cast<int>(row.format), row.help, row.experimental};
    }
    return choices;
}();

inline constexpr std::array discovery_listing_choices{
    Choice{"cases-1", static_cast<int>(DiscoveryListing::Form::cases), "one line per case, version 1"},
    Choice{"ctest-1", static_cast<int>(DiscoveryListing::Form::ctest), "the lines of a CTest file, version 1"},
};

namespace option_help {

constexpr std::array<std::string_view, 3> experimental_switch() {
    return {"Enable experimental options:\n            ", experimental_value, " = Allow use of experimental features"};
}

constexpr std::array<std::string_view, 7> time_settings() {
    return {"The warn and critical times come from the settings ",
            setting::time_unit,
            ", ",
            setting::time_integration,
            " and ",
            setting::time_doc_example,
            ", one for each kind of test case.\n"};
}

constexpr std::array<std::string_view, 3> report_time() {
    return {"Show execution time of each test.\n"
            "\n"
            "            ",
            joined_text<time_settings>,
            "\n"
            "            Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
            "            Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
            "            is 0.5 seconds, and the critical time is 2 seconds.\n"
            "\n"
            "            Not available for --format=terse"};
}

constexpr std::array<std::string_view, 3> ensure_time() {
    return {"Treat excess of the test execution time limit as error.\n"
            "\n"
            "            ",
            joined_text<time_settings>,
            "\n"
            "            Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
            "\n"
            "            `CRITICAL_TIME` here means the limit that should not be exceeded by test."};
}

}  // namespace option_help

inline constexpr std::array option_table{
    OptionSpec{0, "include-ignored", "", OptionSpec::Kind::flag, "Run ignored and not ignored tests"},
    OptionSpec{0, "ignored", "", OptionSpec::Kind::flag, "Run only ignored tests"},
    OptionSpec{0, "force-run-in-process", "", OptionSpec::Kind::flag,
               "Forces tests to run in-process when the build aborts instead of unwinding on failure"}
        .only_experimental(),
    OptionSpec{0, "exclude-should-panic", "", OptionSpec::Kind::flag, "Excludes tests marked as should_panic"}
        .only_experimental(),
    OptionSpec{0, "test", "", OptionSpec::Kind::flag, "Run tests and not benchmarks"},
    OptionSpec{0, "bench", "", OptionSpec::Kind::flag, "Run benchmarks instead of tests"},
    OptionSpec{0, "list", "", OptionSpec::Kind::flag, "List all tests and benchmarks"},
    OptionSpec{0, "fail-fast", "", OptionSpec::Kind::flag, "Don't start new tests after the first failure"}
        .only_experimental(),
    OptionSpec{'h', "help", "", OptionSpec::Kind::flag, "Display this message"},
    OptionSpec{0, "logfile", "PATH", OptionSpec::Kind::value, "Write logs to the specified file (deprecated)"},
    OptionSpec{0, "nocapture", "", OptionSpec::Kind::flag, "Deprecated, use `--no-capture`", true}
        .overrides(setting::no_capture),
    OptionSpec{0, "no-capture", "", OptionSpec::Kind::flag,
               "don't capture stdout/stderr of each task, allow printing directly"}
        .overrides(setting::no_capture),
    OptionSpec{0, "test-threads", "n_threads", OptionSpec::Kind::value,
               "Number of threads used for running tests in parallel"}
        .overrides(setting::test_threads)
        .read_as(OptionSpec::Syntax::positive_number),
    OptionSpec{0, "skip", "FILTER", OptionSpec::Kind::repeatable_value,
               "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    OptionSpec{'q', "quiet", "", OptionSpec::Kind::flag,
               "Display one character per test instead of one line. Alias to --format=terse"},
    OptionSpec{0, "exact", "", OptionSpec::Kind::flag, "Exactly match filters rather than by substring"},
    OptionSpec{0, "color", "", OptionSpec::Kind::value, "Configure coloring of output:"}.one_of(color_choices, ", or "),
    OptionSpec{0, "format", "", OptionSpec::Kind::value, "Configure formatting of output:"}.one_of(format_choices, " or "),
    OptionSpec{0, "show-output", "", OptionSpec::Kind::flag, "Show captured stdout of successful tests"},
    OptionSpec{experimental_letter, "", "FEATURE", OptionSpec::Kind::value,
               joined_text<option_help::experimental_switch>},
    OptionSpec{0, "report-time", "", OptionSpec::Kind::flag, joined_text<option_help::report_time>}
        .only_experimental(),
    OptionSpec{0, "ensure-time", "", OptionSpec::Kind::flag, joined_text<option_help::ensure_time>}
        .only_experimental(),
    OptionSpec{0, "shuffle", "", OptionSpec::Kind::flag, "Run tests in random order"}
        .only_experimental()
        .overrides(setting::shuffle),
    OptionSpec{0, "shuffle-seed", "SEED", OptionSpec::Kind::value,
               "Run tests in random order; seed the random number generator with SEED"}
        .only_experimental()
        .overrides(setting::shuffle_seed)
        .read_as(OptionSpec::Syntax::number),
    // Private to case discovery (cmake/RunnerAddCases.cmake), so not in the
    // help text: the test that it registers for a case, and its listing.
    OptionSpec{0, "testrun-discovered", "", OptionSpec::Kind::flag,
               "Run as a test that case discovery registered", true},
    OptionSpec{0, "testrun-list", "", OptionSpec::Kind::value, "List the cases for case discovery", true}
        .one_of(discovery_listing_choices, " or "),
    OptionSpec{0, "testrun-list-file", "PATH", OptionSpec::Kind::value,
               "With --testrun-list: the file that gets the listing instead of standard output", true},
    OptionSpec{0, "testrun-test-prefix", "PREFIX", OptionSpec::Kind::value,
               "With --testrun-list=ctest-1: the prefix of the test names", true},
    OptionSpec{0, "testrun-ctest-command", "ARGUMENTS", OptionSpec::Kind::value,
               "With --testrun-list=ctest-1: the quoted command before the case name", true},
    OptionSpec{0, "testrun-ctest-properties", "ARGUMENTS", OptionSpec::Kind::value,
               "With --testrun-list=ctest-1: the quoted properties of every test", true},
    OptionSpec{0, "testrun-xml-output-dir", "DIR", OptionSpec::Kind::value,
               "With --testrun-list=ctest-1: the directory of each test's JUnit file", true},
    OptionSpec{0, "testrun-test-suffix", "SUFFIX", OptionSpec::Kind::value,
               "With --testrun-list=ctest-1: the suffix of the test names", true},
    OptionSpec{0, "testrun-test-list", "VARIABLE", OptionSpec::Kind::value,
               "With --testrun-list=ctest-1: the variable that gets the test names", true},
    OptionSpec{0, "testrun-ctest-labels", "LIST", OptionSpec::Kind::value,
               "With --testrun-list=ctest-1: the labels of every test", true},
    OptionSpec{0, "testrun-kind-labels", "", OptionSpec::Kind::flag,
               "With --testrun-list=ctest-1: each case's kind is a label", true},
    OptionSpec{0, "testrun-junit-file", "FILE", OptionSpec::Kind::value,
               "With --testrun-discovered: the test's JUnit file under XML_OUTPUT_DIR", true},
};

// The table index of the option with this long name, if one has it. The
// empty name is no option's, though the entry without a long name has it.
constexpr std::optional<std::size_t> find_option(std::string_view long_name) {
    if (long_name.empty()) return std::nullopt;
    for (std::size_t i = 0; i < option_table.size(); ++i)
        if (option_table[i].long_name == long_name) return i;
    return std::nullopt;
}

// The same for an option known by its letter.
constexpr std::optional<std::size_t> find_option(char letter) {
    if (letter == 0) return std::nullopt;
    for (std::size_t i = 0; i < option_table.size(); ++i)
        if (option_table[i].short_name == letter) return i;
    return std::nullopt;
}

// find_option evaluated at compile time only: a name or letter that no entry
// has does not compile.
consteval std::size_t option_index(std::string_view long_name) {
    if (auto index = find_option(long_name)) return *index;
    throw "no option has this name";
}

consteval std::size_t short_option_index(char letter) {
    if (auto index = find_option(letter)) return *index;
    throw "no option has this letter";
}

}  // namespace runner
