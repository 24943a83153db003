/*
 * Reads a variable with getenv, keeping empty apart from unset, and copies the arguments into
 * strings the caller owns.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace platform {

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace platform
