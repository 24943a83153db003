// Where the tool finds its files, and who it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"

namespace vesk {

// The variable's value, or nullopt when unset.
std::optional<std::string> env(const char* name);

// Whether the variable is set to exactly "1".
bool env_flag(const char* name);

// The user's home: HOME, or nullopt when unset or empty.
std::optional<std::filesystem::path> home_dir();

// QEL_HOME, else HOME/.qel.
std::optional<std::filesystem::path> qel_home();

// The absolute path of the running executable, and the executable's file
// name on this platform.
using platform::self_executable;
std::string exe_name();

inline constexpr const char* version = "0.1.0";

}  // namespace vesk
