/*
 * Sends report text to file descriptors through one loop, write_all, which returns an errno value;
 * the writing methods of Output and LogFile turn a nonzero result into an OutputError with the
 * system's message and number.
 */
#include "runner/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace runner {

std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

int write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            // A signal interrupted the call before any byte went out, so the same text is tried
            // again.
            if (errno == EINTR) continue;
            return errno;
        }
        // Without this, a write that takes nothing would leave the text unchanged and the loop
        // would not end.
        if (n == 0) return EIO;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void Output::write(std::string_view text) {
    if (int error = write_all(fd_, text)) throw OutputError(os_error_text(error));
}

void Output::write_colored(std::string_view text, Color color) {
    if (!color_ || color == Color::none) return write(text);
    const char* code = color == Color::green ? "32" : color == Color::red ? "31" : color == Color::yellow ? "33" : "36";
    write("\x1b[" + std::string(code) + "m" + std::string(text) + "\x1b[0m");
}

LogFile::LogFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // Throwing here leaves the object unconstructed, so the destructor does not run on a negative
    // descriptor.
    if (fd_ < 0) throw OutputError(os_error_text(errno));
}

LogFile::~LogFile() { ::close(fd_); }

void LogFile::write(std::string_view text) {
    if (int error = write_all(fd_, text)) throw OutputError(os_error_text(error));
}

}  // namespace runner
