// The process's environment and arguments as UTF-8 text, per platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The variable's value; nullopt when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// The program's arguments, the program path first (on Windows read from the
// UTF-16 command line, since `argv` there is in the ANSI code page).
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace platform
