// An operating-system error together with the path it concerns.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace support {

struct IoError {
    std::filesystem::path path;
    std::string message;  // e.g. "Permission denied (os error 13)"
};

// Debug form for failure messages: IoError { path: "...", message: "..." }
std::string debug_string(const IoError& error);

IoError io_error(const std::filesystem::path& path, int error_number);
IoError io_error(const std::filesystem::path& path, const std::error_code& code);

// A step that yields nothing on success.
using Status = std::variant<std::monostate, IoError>;

}  // namespace support
