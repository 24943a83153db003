#include "tests/support/files.h"

#include "runner/text.h"

namespace support {

std::variant<std::filesystem::path, IoError> create_directories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return io_error(dir, ec);
    return dir;
}

std::optional<std::filesystem::path> file_name_of(const std::filesystem::path& path) {
    if (!path.has_filename()) return std::nullopt;
    return path.filename();
}

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
    if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
    return path.parent_path();
}

std::string utf8(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string lossy_text(const std::filesystem::path& path) { return runner::decode_utf8_lossy(utf8(path)); }

}  // namespace support
