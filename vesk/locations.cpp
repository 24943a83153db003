/*
 * Resolves settings and directories from environment variables, on top of the platform layer. Each
 * lookup goes through env, so an unset variable surfaces as nullopt.
 */
#include "vesk/locations.h"

#include <cstdlib>
#include <system_error>

#include "platform/environment.h"
#include "platform/text.h"

namespace vesk {

std::optional<std::string> env(const char* name) { return platform::environment_variable(name); }

std::string exe_name() { return std::string("vesk") + platform::executable_suffix; }

bool env_flag(const char* name) { return env(name) == "1"; }

std::optional<std::filesystem::path> home_dir() {
    auto home = env("HOME");
    if (!home || home->empty()) return std::nullopt;
    return platform::path_from_utf8(*home);
}

std::optional<std::filesystem::path> qel_home() {
    // An empty QEL_HOME counts as unset; with HOME=/home/u the result is then /home/u/.qel.
    if (auto qel = env("QEL_HOME"); qel && !qel->empty()) return platform::path_from_utf8(*qel);
    if (auto home = home_dir()) return *home / ".qel";
    return std::nullopt;
}

}  // namespace vesk
