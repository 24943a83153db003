// The report formats, one row each: the name `--format` takes, its line of
// help, and how its reporter is made on standard output, in list mode and
// in a report file. The parser's choices and the reports both read this one
// table, so a new format is a file of this folder and a row here.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace runner {

class Output;
class Reporter;
struct ReporterConfig;

// Declared by the options too (options.h), which name a format.
enum class Format { pretty, terse, json, junit };

// Makes a format's reporter, writing to `out`, which it does not own.
using MakeReporter = std::unique_ptr<Reporter> (*)(Output& out, const ReporterConfig& config);

struct FormatRow {
    Format format;
    std::string_view name;  // as --format takes it
    std::string_view help;  // its line of --format's help
    bool experimental;      // refused without the experimental switch
    // Standard output holds a document that a program reads: no colour,
    // and what a case writes outside the capture goes to standard error.
    bool machine_readable;
    // List mode prints this format's list.
    Format lists_as;
    MakeReporter on_console;
    // In a report file (the file dialect of ReporterConfig); null for a
    // format that no setting writes to a file.
    MakeReporter in_file;
};

// Defined by the formats' own files.
std::unique_ptr<Reporter> make_pretty_reporter(Output& out, const ReporterConfig& config);
std::unique_ptr<Reporter> make_terse_reporter(Output& out, const ReporterConfig& config);
std::unique_ptr<Reporter> make_json_reporter(Output& out, const ReporterConfig& config);
std::unique_ptr<Reporter> make_junit_reporter(Output& out, const ReporterConfig& config);
// The JUnit document of the report files, in the layout CI dashboards read:
// one suite named config.suite_name with its start time and host, every
// case with its real duration, failures with their message and type,
// ignored cases and cases not run as skipped. Lists nothing in list mode.
std::unique_ptr<Reporter> make_junit_file_reporter(Output& out, const ReporterConfig& config);

// In the order of the enumerators, which the help text lists.
inline constexpr std::array format_table{
    FormatRow{Format::pretty, "pretty", "Print verbose output;", false, false, Format::pretty, make_pretty_reporter,
              nullptr},
    FormatRow{Format::terse, "terse", "Display one character per test;", false, false, Format::terse,
              make_terse_reporter, nullptr},
    FormatRow{Format::json, "json", "Output a json document;", true, true, Format::json, make_json_reporter,
              make_json_reporter},
    FormatRow{Format::junit, "junit", "Output a JUnit document", true, true, Format::pretty, make_junit_reporter,
              make_junit_file_reporter},
};

constexpr bool rows_in_enumerator_order() {
    for (std::size_t i = 0; i < format_table.size(); ++i)
        if (static_cast<std::size_t>(format_table[i].format) != i) return false;
    return true;
}
static_assert(rows_in_enumerator_order(), "format_table lists the formats in the order of Format");
// The options' default format is Format{}.
static_assert(format_table.front().format == Format{} && format_table.front().name == "pretty");

constexpr const FormatRow& format_row(Format format) { return format_table[static_cast<std::size_t>(format)]; }

}  // namespace runner
