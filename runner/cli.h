// The runner's command line: a pure function from (arguments, settings) to
// options, the help text, or one error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "runner/options.h"
#include "runner/settings.h"

namespace runner {

struct ParsedOptions {
    RunOptions options;
    // Printed on standard error before the run, without a newline.
    std::optional<std::string> warning;
};

// Help was requested; print `text` on standard output, exit 0.
struct HelpRequested {
    std::string text;
};

// Bad command line: print "error: " + message + newline, exit 101.
struct UsageError {
    std::string message;
};

// A malformed environment setting: print the message, exit 101.
struct SettingError {
    std::string message;
};

using CommandLine = std::variant<ParsedOptions, HelpRequested, UsageError, SettingError>;

// `args` holds the program path first. A command line that opens with the
// isolation mode's hand-off (runner/isolation.h) gives the options of the
// run's command line after it, with `isolated_case` set.
CommandLine parse_command_line(std::span<const std::string> args, const SettingGetter& settings);

// The full help text for a program invoked as `program`.
std::string help_text(std::string_view program);

}  // namespace runner
