/*
 * Builds the help text from the option table, so an option added there shows up without a change
 * here. Each visible option becomes one entry: its names and value hint on the left, its
 * description wrapped into a column on the right. The choices of an option feed both sides,
 * through value_hint and description. The fixed closing text follows the entries.
 */
#include <sstream>
#include <vector>

#include "runner/cli.h"
#include "runner/option_table.h"

namespace runner {

namespace {

// Descriptions start after 24 characters and take up to 54, so wrapped rows end by column 78.
constexpr std::size_t description_column = 24;
constexpr std::size_t description_width = 54;

// Packs the words of each line of `help` greedily into rows of at most 54
// columns; blank lines give no row.
std::vector<std::string> description_rows(std::string_view help) {
    std::vector<std::string> rows;
    std::istringstream lines{std::string(help)};
    for (std::string line; std::getline(lines, line);) {
        // Splitting on whitespace drops indentation and repeated spaces inside a help line.
        std::istringstream words(line);
        std::string row;
        for (std::string word; words >> word;) {
            if (row.empty()) {
                row = word;
            } else if (row.size() + 1 + word.size() <= description_width) {
                row += ' ';
                row += word;
            } else {
                rows.push_back(row);
                row = word;
            }
        }
        // The last row of a line is still pending here; a blank line left it empty and adds
        // nothing.
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// A choice option's hint lists its choices ("auto|always|never").
std::string value_hint(const OptionSpec& option) {
    if (option.choices.empty()) return std::string(option.hint);
    std::string hint;
    for (const Choice& choice : option.choices) {
        if (!hint.empty()) hint += '|';
        hint += choice.name;
    }
    return hint;
}

// A choice option's help has a line per choice after its own.
std::string description(const OptionSpec& option) {
    std::string text(option.help);
    for (const Choice& choice : option.choices) {
        // The line break keeps each choice on its own row, since description_rows never joins
        // words across lines.
        text += '\n';
        text += choice.name;
        text += " = ";
        text += choice.help;
    }
    return text;
}

std::string option_row(const OptionSpec& option) {
    std::string row = "    ";
    if (option.short_name) {
        row += '-';
        row += option.short_name;
        row += option.long_name.empty() ? " " : ", ";
    } else {
        // Four spaces take the place of "-x, ", so long names line up with or without a short one.
        row += "    ";
    }
    if (!option.long_name.empty()) {
        row += "--";
        row += option.long_name;
        row += ' ';
    }
    if (option.kind != OptionSpec::Kind::flag) row += value_hint(option);
    // A flag with -h and --help fills 15 characters and gets 9 spaces. A left side of 24 or more
    // has no room for a gap, so its description starts on the next line, at the same column.
    if (row.size() < description_column) row.append(description_column - row.size(), ' ');
    else row += "\n" + std::string(description_column, ' ');
    const std::string indent = "\n" + std::string(description_column, ' ');
    auto rows = description_rows(description(option));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The first row continues the line already padded above; only later rows need the break
        // and indent.
        if (i) row += indent;
        row += rows[i];
    }
    return row;
}

constexpr std::string_view closing_text =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `body`             - Marks a function as a test case: its entry in the case\n"
    "                         table names a function that takes no arguments.\n"
    "    `bench`            - Marks a function as a benchmark: it takes one argument,\n"
    "                         the benchmark driver.\n"
    "    `expected_failure` - The case passes only if its body fails (a failed check\n"
    "                         or a thrown exception). A text may be given, which must\n"
    "                         appear in the failure message.\n"
    "    `ignore`           - The runner skips the case during normal runs. Running\n"
    "                         with --ignored or --include-ignored runs it.\n";

}  // namespace

std::string help_text(std::string_view program) {
    std::string out = "Usage: " + std::string(program) + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    for (const OptionSpec& option : option_table) {
        if (option.hidden) continue;
        out += option_row(option);
        out += '\n';
    }
    // The last entry has ended its own line, so these give two blank lines.
    out += "\n\n";
    out += closing_text;
    return out;
}

}  // namespace runner
