/*
 * Reads the settings that locate the user's home and the mailbox home; for both, an empty variable
 * counts as unset.
 */
#include "vesk/environment.h"

#include <cstdlib>
#include <system_error>

namespace vesk {

std::optional<std::string> env(const char* name) { return sys::env(name); }

// An unset variable compares unequal to "1", and so do "0" and "true".
bool env_flag(const char* name) { return env(name) == "1"; }

std::optional<std::filesystem::path> home_dir() {
    auto home = env("HOME");
    if (!home || home->empty()) return std::nullopt;
    return sys::path_from_utf8(*home);
}

std::optional<std::filesystem::path> qel_home() {
    if (auto qel = env("QEL_HOME"); qel && !qel->empty()) return sys::path_from_utf8(*qel);
    if (auto home = home_dir()) return *home / ".qel";
    return std::nullopt;
}

}  // namespace vesk
