/*
 * Wraps file-system steps so that failures come back as IoError values, and takes paths apart or
 * turns them into text for the fixtures. Writing, copying and existence checks go through the
 * platform layer, while directories are created with the standard library.
 */
#include "tests/support/files.h"

#include "platform/fs.h"
#include "runner/text.h"

namespace support {

std::variant<std::filesystem::path, IoError> create_directories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The bool result is no guide here: it is false for a directory that already exists, which is
    // no error.
    if (ec) return io_error(dir, ec);
    return dir;
}

Status write_file(const std::filesystem::path& file, std::string_view bytes) {
    if (int error = platform::write_file(file, bytes)) return io_error(file, error);
    return {};
}

std::variant<std::filesystem::path, IoError> copy_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
    platform::CopyError failed = platform::copy_file(from, to);
    // The flag decides which of the two paths the error names.
    if (failed.error) return io_error(failed.at_source ? from : to, failed.error);
    return to;
}

bool exists(const std::filesystem::path& path) { return platform::path_exists(path); }

std::optional<std::filesystem::path> file_name_of(const std::filesystem::path& path) {
    if (!path.has_filename()) return std::nullopt;
    return path.filename();
}

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
    // A root is its own parent, so without the second test a caller walking upwards from "/" would
    // never stop. A bare "a.txt" fails the first test.
    if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
    return path.parent_path();
}

std::string utf8(const std::filesystem::path& path) {
    // The element type is char8_t from C++20 on and char before, so the bytes are copied by
    // iterator, which works for both.
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string lossy_text(const std::filesystem::path& path) { return runner::decode_utf8_lossy(utf8(path)); }

}  // namespace support
