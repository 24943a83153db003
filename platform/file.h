// Descriptor-level output, per platform: the runner writes its reports
// unbuffered to descriptors and opens its log and report files itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int stdout_fd = 1;
inline constexpr int stderr_fd = 2;

// "Broken pipe (os error 32)"
std::string os_error_text(int error);

// Writes all of `text` to `fd`, retrying on interruption; returns 0 or the
// error number. Safe to call from a signal handler.
int write_all(int fd, std::string_view text) noexcept;

// Writes all of `text` to standard output (1) or standard error (2) as
// bytes, whatever mode the C runtime keeps them in; errors are dropped.
void write_standard_stream(int fd, std::string_view text) noexcept;

// Opens `path` for writing, created or truncated, not inherited by child
// processes. Returns the descriptor, or -1 with the error number in `error`.
int open_for_writing(const std::string& path, int& error) noexcept;

// Creates a new file in `directory` under a short name that cannot be
// guessed, exclusively: never through a name that exists, nor through a
// symbolic link planted there. Returns the descriptor (not inherited) and
// sets `path`; -1 with the error number in `error`.
int create_unique_file(const std::string& directory, std::string& path, int& error) noexcept;

// Opens an existing file for writing as it is, neither created nor
// truncated: for a target that is a pipe, a terminal or a device.
int open_existing_for_writing(const std::string& path, int& error) noexcept;

// Puts the file `from` in the place of `to` in one step, replacing it;
// returns 0 or the error number.
int replace_file(const std::string& from, const std::string& to) noexcept;

// Closes a descriptor this program opened (never retried).
void close_fd(int fd) noexcept;

// What tells one open file from another whatever its names: its device and
// file number (Windows: volume serial number and file index; for what has
// none, a pipe or a console, its handle).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file that `fd` leads to; nullopt when `fd` is not
// open. A descriptor that was closed and whose number was taken again
// gives another identity.
std::optional<FileIdentity> identity_of(int fd) noexcept;

// Whether the descriptor is a terminal.
bool is_terminal(int fd) noexcept;

// The width in columns of the terminal behind the descriptor; 0 when it is
// none or does not say.
int terminal_columns(int fd) noexcept;

// A standard descriptor (0, 1, 2) that was closed when the program started
// is taken by the next file the program opens, and a report would then be
// written into that file. This occupies each closed one with the null device
// and returns which of them were closed, as a bit set (1 << fd).
unsigned occupy_closed_standard_descriptors() noexcept;

}  // namespace platform
