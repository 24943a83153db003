// The registered options, in the order the help text lists them. Everything
// about an option is in its entry; the parser looks entries up by name at
// compile time (option_index), so a misspelt name does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "runner/settings.h"

namespace runner {

struct OptionSpec {
    enum class Kind { flag, value, repeatable_value };
    char short_name;  // 0 when the option has none
    std::string_view long_name;  // empty when the option has none
    std::string_view hint;
    Kind kind;
    std::string_view help;
    bool hidden = false;
    bool experimental = false;      // refused without the experimental switch
    std::string_view setting = {};  // the environment setting the option overrides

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

    // The name used in error messages: the long name when there is one.
    std::string_view display_name() const { return long_name.empty() ? std::string_view(&short_name, 1) : long_name; }
};

inline constexpr char experimental_letter = 'X';
inline constexpr std::string_view experimental_value = "experimental";

#define RUNNER_TIME_SETTINGS_TEXT                                                                  \
    "The warn and critical times come from the settings TESTRUN_TIME_UNIT, TESTRUN_TIME_INTEGRATION " \
    "and TESTRUN_TIME_DOCEXAMPLE, one for each kind of test case.\n"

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
        .overrides(setting::test_threads),
    OptionSpec{0, "skip", "FILTER", OptionSpec::Kind::repeatable_value,
               "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    OptionSpec{'q', "quiet", "", OptionSpec::Kind::flag,
               "Display one character per test instead of one line. Alias to --format=terse"},
    OptionSpec{0, "exact", "", OptionSpec::Kind::flag, "Exactly match filters rather than by substring"},
    OptionSpec{0, "color", "auto|always|never", OptionSpec::Kind::value,
               "Configure coloring of output:\n"
               "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
               "            always = always colorize output;\n"
               "            never  = never colorize output;"},
    OptionSpec{0, "format", "pretty|terse|json|junit", OptionSpec::Kind::value,
               "Configure formatting of output:\n"
               "            pretty = Print verbose output;\n"
               "            terse  = Display one character per test;\n"
               "            json   = Output a json document;\n"
               "            junit  = Output a JUnit document"},
    OptionSpec{0, "show-output", "", OptionSpec::Kind::flag, "Show captured stdout of successful tests"},
    OptionSpec{experimental_letter, "", "FEATURE", OptionSpec::Kind::value,
               "Enable experimental options:\n"
               "            experimental = Allow use of experimental features"},
    OptionSpec{0, "report-time", "", OptionSpec::Kind::flag,
               "Show execution time of each test.\n"
               "\n"
               "            " RUNNER_TIME_SETTINGS_TEXT
               "\n"
               "            Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
               "            Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
               "            is 0.5 seconds, and the critical time is 2 seconds.\n"
               "\n"
               "            Not available for --format=terse"}
        .only_experimental(),
    OptionSpec{0, "ensure-time", "", OptionSpec::Kind::flag,
               "Treat excess of the test execution time limit as error.\n"
               "\n"
               "            " RUNNER_TIME_SETTINGS_TEXT
               "\n"
               "            Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
               "\n"
               "            `CRITICAL_TIME` here means the limit that should not be exceeded by test."}
        .only_experimental(),
    OptionSpec{0, "shuffle", "", OptionSpec::Kind::flag, "Run tests in random order"}
        .only_experimental()
        .overrides(setting::shuffle),
    OptionSpec{0, "shuffle-seed", "SEED", OptionSpec::Kind::value,
               "Run tests in random order; seed the random number generator with SEED"}
        .only_experimental()
        .overrides(setting::shuffle_seed),
};

#undef RUNNER_TIME_SETTINGS_TEXT

// The table index of the option with this long name. Evaluated at compile
// time only: a name that no entry has does not compile.
consteval std::size_t option_index(std::string_view long_name) {
    for (std::size_t i = 0; i < option_table.size(); ++i)
        if (option_table[i].long_name == long_name) return i;
    throw "no option has this name";
}

// The same for an option known by its letter.
consteval std::size_t short_option_index(char letter) {
    for (std::size_t i = 0; i < option_table.size(); ++i)
        if (option_table[i].short_name == letter) return i;
    throw "no option has this letter";
}

}  // namespace runner
