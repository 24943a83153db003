/*
 * Builds IoError values from errno numbers or error codes and renders them as text for failure
 * messages.
 */
#include "tests/support/io_error.h"

#include <cstring>

#include "runner/text.h"

namespace support {

std::string debug_string(const IoError& error) {
    auto path = error.path.u8string();
    return "IoError { path: " + runner::quoted(std::string(path.begin(), path.end())) +
           ", message: " + runner::quoted(error.message) + " }";
}

IoError io_error(const std::filesystem::path& path, int error_number) {
    return IoError{path, std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")"};
}

IoError io_error(const std::filesystem::path& path, const std::error_code& code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return io_error(path, code.value());
    // Other categories number their errors in their own way, which strerror cannot name, so their
    // own message is used, without a number.
    return IoError{path, code.message()};
}

}  // namespace support
