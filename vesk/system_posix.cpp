/*
 * Implements the system layer with POSIX calls. Stream and file output share write_all, which
 * copes with short and interrupted writes. Files are opened close-on-exec, so their descriptors do
 * not pass to the program that run_in_place puts in this one's place. Paths are held as plain
 * bytes and need no conversion to or from UTF-8.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vesk/system.h"

extern char** environ;

namespace vesk::sys {

namespace {

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // write may take only part of the text: if it takes 4 of 10 bytes, the next round sends
        // the other 6.
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

const char* const exe_name = "vesk";

// Needs argc of at least 1; with exactly 1 the range is empty.
std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

void write_stream(int stream, std::string_view text) { write_all(stream == 2 ? STDERR_FILENO : STDOUT_FILENO, text); }

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero means end of file; a negative count is an error, and the text read so far is
            // dropped.
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each chunk, so an oversized file stops the loop early; a file of exactly
        // max_bytes still passes.
        if (text.size() > max_bytes) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return text;
}

bool write_file(const std::filesystem::path& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = write_all(fd, text);
    // close comes first in the expression so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

std::string utf8(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::int64_t process_id() { return ::getpid(); }

bool process_alive(std::int64_t pid) {
    // Signal 0 delivers nothing and only tests for the process. EPERM means it exists but may not
    // be signalled. Zero and negative ids would address process groups, so they are ruled out
    // first.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::filesystem::path self_exe() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

bool is_executable_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::variant<int, std::string> run_in_place(const std::filesystem::path& program, const std::vector<std::string>& args,
                                            const std::pair<std::string, std::string>& variable) {
    const std::string prefix = variable.first + "=";
    std::vector<std::string> env_strings;
    // The prefix includes the equals sign: replacing A drops "A=1" but keeps "AB=1".
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env_strings.emplace_back(*e);
    env_strings.push_back(prefix + variable.second);
    std::vector<char*> envp;
    // These pointers reach into env_strings, which must not grow or change from here until execve.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = program.native();
    std::vector<std::string> storage = args;
    std::vector<char*> argv{path.data()};
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execve(path.c_str(), argv.data(), envp.data());
    // Reached only when execve failed, since success never returns.
    return std::string(std::strerror(errno));
}

void on_stop_request(void (*stop)(int)) {
    ::signal(SIGINT, stop);
    ::signal(SIGTERM, stop);
}

}  // namespace vesk::sys
