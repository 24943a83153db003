/*
 * Turns the argument list into one typed command or a usage error, without printing anything
 * itself. parse_command_line picks the command by the first argument and hands poll to parse_poll;
 * the other commands refuse extra arguments through a shared lambda. The name check serves both
 * parse_poll and run_list, so a listed name is also one that poll accepts.
 */
#include "vesk/command_line.h"

#include <charconv>

namespace vesk {

bool is_valid_vesk_name(const std::string& name) {
    // Refusing a leading dot shuts out "." and "..". As the loop below refuses slashes, a valid
    // name joined to the mailbox root stays exactly one level below it.
    if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> vesk_name_of(const Command& command) {
    if (auto* poll = std::get_if<PollCommand>(&command)) return poll->name;
    return std::nullopt;
}

namespace {

constexpr unsigned max_pulse_interval = 86400;

std::variant<Command, UsageError> parse_poll(const std::vector<std::string>& args) {
    if (args.size() < 3) return UsageError{"poll needs a vesk name and a mode: vesk poll NAME listen [OPTIONS]"};
    PollCommand poll;
    poll.name = args[1];
    if (!is_valid_vesk_name(poll.name))
        return UsageError{"invalid vesk name '" + poll.name +
                          "': use letters, digits, '.', '_' and '-', not starting with '.' or '-'"};
    if (args[2] != "listen") return UsageError{"unknown poll mode '" + args[2] + "': the only mode is 'listen'"};
    bool interval_seen = false;
    // The first three arguments are "poll", the name and the mode, so options start at index 3.
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--once") {
            poll.once = true;
        } else if (arg == "--psyche") {
            poll.psyche = true;
        } else if (arg == "--pulse-interval" || arg.starts_with("--pulse-interval=")) {
            if (interval_seen) return UsageError{"--pulse-interval given more than once"};
            interval_seen = true;
            std::string value;
            // The bare option is 16 characters long, so a longer arg has the "=" form and its
            // value starts at index 17: "--pulse-interval=5" gives "5". Otherwise the next
            // argument is the value, and ++i keeps the loop from reading it as an option.
            if (arg.size() > 16) value = arg.substr(17);
            else if (i + 1 < args.size()) value = args[++i];
            else return UsageError{"--pulse-interval needs a number of seconds"};
            unsigned seconds = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The test on end refuses "30s", where from_chars reads 30 and stops at the "s". A
            // minus sign or a number too large for unsigned shows up in ec, and
            // "--pulse-interval=" leaves an empty value.
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() || seconds == 0 ||
                seconds > max_pulse_interval)
                return UsageError{"--pulse-interval must be a whole number of seconds from 1 to 86400, got '" + value +
                                  "'"};
            poll.pulse_interval_seconds = seconds;
        } else {
            return UsageError{"unknown poll option '" + arg + "'"};
        }
    }
    return Command{poll};
}

}  // namespace

std::variant<Command, UsageError> parse_command_line(const std::vector<std::string>& args) {
    if (args.empty()) return UsageError{"no command given; run 'vesk --help' for usage"};
    const std::string& command = args[0];
    auto no_arguments = [&](Command c) -> std::variant<Command, UsageError> {
        if (args.size() > 1) return UsageError{"'" + command + "' takes no arguments"};
        return c;
    };
    if (command == "--help" || command == "-h" || command == "help") return no_arguments(HelpCommand{});
    if (command == "whoami") return no_arguments(WhoamiCommand{});
    if (command == "list") return no_arguments(ListCommand{});
    if (command == "poll") return parse_poll(args);
    return UsageError{"unknown command '" + command + "'; run 'vesk --help' for usage"};
}

}  // namespace vesk
