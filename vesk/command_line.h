// The tool's command line.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk {

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;   // duplicate listener, failed hand-off, I/O error
inline constexpr int exit_deferred = 2;  // hand-off left to the wrapper
inline constexpr int exit_usage = 64;    // bad command line

struct HelpCommand {};
struct WhoamiCommand {};
struct ListCommand {};
struct PollCommand {
    std::string name;
    bool once = false;
    bool psyche = false;  // record the listener as a psyche listener
    unsigned pulse_interval_seconds = 30;
};

using Command = std::variant<HelpCommand, WhoamiCommand, ListCommand, PollCommand>;

struct UsageError {
    std::string message;
};

// `args` excludes the program path.
std::variant<Command, UsageError> parse_command_line(const std::vector<std::string>& args);

// A vesk name is one plain path component: letters, digits, '.', '_' and
// '-', at most 64 characters, not starting with '.' or '-'.
bool is_valid_vesk_name(const std::string& name);

// The vesk name a command acts for, if it has one.
std::optional<std::string> vesk_name_of(const Command& command);

}  // namespace vesk
