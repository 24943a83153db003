// File-system steps, per platform, as error numbers instead of exceptions:
// what the runner's scratch directories, the test support code and vesk need
// beyond std::filesystem. Paths are native; errors are the system's numbers
// (errno values).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Creates or truncates the file and writes `bytes` whole; 0 or the error.
// The file is not inherited by launched programs.
int write_file(const std::filesystem::path& file, std::string_view bytes) noexcept;

// The whole file; nullopt when it is missing, unreadable or larger than
// `max_bytes`.
std::optional<std::string> read_file(const std::filesystem::path& file, std::size_t max_bytes);

// Copies the file's bytes and permissions, replacing an existing file. No
// program starts while the copy is open for writing (spawn_lock.h). Returns
// 0, or the error and whether it concerns the source.
struct CopyError {
    int error = 0;
    bool at_source = false;
};
CopyError copy_file(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Whether the path's metadata can be read, following links.
bool path_exists(const std::filesystem::path& path) noexcept;

// Whether the file exists and may be run.
bool is_executable_file(const std::filesystem::path& path) noexcept;

// The system's temporary directory as the platform reports it (POSIX:
// TMPDIR, TMP, TEMP, TEMPDIR, else /tmp).
std::filesystem::path temp_directory();

// Creates `path` exclusively, accessible to its owner only: 0 on success,
// otherwise the error (EEXIST when it exists).
int make_private_directory(const std::filesystem::path& path) noexcept;

}  // namespace platform
