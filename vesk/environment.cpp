#include "vesk/environment.h"

#include <cstdlib>
#include <system_error>

namespace vesk {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool env_flag(const char* name) { return env(name) == "1"; }

std::optional<std::filesystem::path> home_dir() {
    auto home = env("HOME");
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home);
}

std::optional<std::filesystem::path> qel_home() {
    if (auto qel = env("QEL_HOME"); qel && !qel->empty()) return std::filesystem::path(*qel);
    if (auto home = home_dir()) return *home / ".qel";
    return std::nullopt;
}

}  // namespace vesk
