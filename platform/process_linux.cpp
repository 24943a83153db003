/*
 * Resolves the /proc/self/exe link; a failure gives an empty path, not an exception.
 */
#include "platform/process.h"

namespace platform {

std::filesystem::path self_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

}  // namespace platform
