// What the tool needs of the operating system, one implementation per
// platform (system_posix.cpp, system_windows.cpp). Text is UTF-8 throughout;
// the Windows implementation converts at its calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk::sys {

// The command-line arguments after the program path.
std::vector<std::string> arguments(int argc, char** argv);

// The variable's value, or nullopt when unset.
std::optional<std::string> env(const char* name);

// Writes the text whole to standard output (1) or standard error (2).
void write_stream(int stream, std::string_view text);

// The whole file, or nullopt when it is missing, unreadable or larger than
// `max_bytes`.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

// Creates or truncates the file and writes the text; false on any error.
bool write_file(const std::filesystem::path& path, std::string_view text);

// The path as UTF-8 text, and the path that UTF-8 text names (on Windows a
// path made from a plain string would read it in the ANSI code page).
std::string utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

// The running process's id, and whether a process with this id exists.
std::int64_t process_id();
bool process_alive(std::int64_t pid);

// The absolute path of the running executable; the executable's file name
// on this platform.
std::filesystem::path self_exe();
extern const char* const exe_name;

// Whether the file exists and may be run.
bool is_executable_file(const std::filesystem::path& path);

// Runs `program` with `args` (after its own path) in place of this process,
// with `variable` set in its environment. On POSIX the program replaces this
// one and the call returns only an error text; on Windows it is launched
// with the same standard handles and waited for, and its exit code returned.
std::variant<int, std::string> run_in_place(const std::filesystem::path& program, const std::vector<std::string>& args,
                                            const std::pair<std::string, std::string>& variable);

// Calls `stop` on an interrupt or termination request.
void on_stop_request(void (*stop)(int));

}  // namespace vesk::sys
