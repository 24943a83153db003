/*
 * Writes through a C stream and copies through the standard library, turning errno and error codes
 * into IoError. A copy runs entirely under the spawn lock.
 */
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "tests/support/files.h"
#include "tests/support/spawn_lock.h"

namespace support {

Status write_file(const std::filesystem::path& file, std::string_view bytes) {
    std::FILE* out = ::_wfopen(file.c_str(), L"wbN");  // N: not inherited by launched programs
    if (!out) return io_error(file, errno);
    std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), out);
    int error = written == bytes.size() ? 0 : errno;
    // The stream is buffered, so a failed write may show only when fclose flushes it. An earlier
    // error is kept.
    if (std::fclose(out) != 0 && error == 0) error = errno;
    if (error) return io_error(file, error);
    return {};
}

std::variant<std::filesystem::path, IoError> copy_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
    std::unique_lock no_launches(spawn_lock());
    std::error_code ec;
    // Without this option an existing destination would be an error.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return io_error(to, ec);
    return to;
}

bool exists(const std::filesystem::path& path) {
    std::error_code ec;
    // The overload with an error code does not throw; a failed query yields false.
    return std::filesystem::exists(path, ec);
}

}  // namespace support
