#include "tests/support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runner/output.h"
#include "runner/text.h"

namespace support {

std::variant<std::filesystem::path, IoError> create_directories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return io_error(dir, ec);
    return dir;
}

Status write_file(const std::filesystem::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return io_error(file, errno);
    int error = runner::write_all(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error) return io_error(file, error);
    return {};
}

std::variant<std::filesystem::path, IoError> copy_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return io_error(to, ec);
    return to;
}

bool exists(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::filesystem::path> file_name_of(const std::filesystem::path& path) {
    if (!path.has_filename()) return std::nullopt;
    return path.filename();
}

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
    if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
    return path.parent_path();
}

std::string lossy_text(const std::filesystem::path& path) { return runner::decode_utf8_lossy(path.native()); }

}  // namespace support
