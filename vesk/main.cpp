// vesk: a command-line messaging tool.
#include <string>
#include <vector>

#include "vesk/command_line.h"
#include "vesk/commands.h"
#include "vesk/handoff_check.h"
#include "vesk/raw_io.h"
#include "platform/environment.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::program_arguments(argc, argv);
    // erase needs an element to remove, so the list must still start with the program path here.
    // Parsing and the handoff both receive it without that path.
    args.erase(args.begin());  // the program path
    auto parsed = vesk::parse_command_line(args);
    if (auto* error = std::get_if<vesk::UsageError>(&parsed)) {
        vesk::err("vesk: " + error->message + "\n");
        return vesk::exit_usage;
    }
    const vesk::Command& command = std::get<vesk::Command>(parsed);
    // A returned status ends the run with that exit code; without one, the command runs in this
    // process.
    if (auto status = vesk::perform_handoff(vesk::vesk_name_of(command), args)) return *status;

    return std::visit(
        [](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // The last branch takes each remaining alternative, so a new command type lands in
            // run_poll unless it gets its own branch.
            if constexpr (std::is_same_v<C, vesk::HelpCommand>) return vesk::run_help();
            else if constexpr (std::is_same_v<C, vesk::WhoamiCommand>) return vesk::run_whoami();
            else if constexpr (std::is_same_v<C, vesk::ListCommand>) return vesk::run_list();
            else return vesk::run_poll(c);
        },
        command);
}
