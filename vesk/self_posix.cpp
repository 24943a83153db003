/*
 * Supplies the executable's name and its path, which is empty when /proc/self/exe cannot be read.
 */
#include <system_error>

#include "vesk/environment.h"

namespace vesk {

const char* const exe_name = "vesk";

std::filesystem::path self_exe() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

}  // namespace vesk
