/*
 * Wraps POSIX descriptor calls so that their failures come back as error numbers rather than
 * exceptions. The files it opens for a caller are close-on-exec, which keeps them out of programs
 * launched later. Interrupted calls are retried in write_all and open_existing_for_writing, and
 * the latter serves pending notices between its attempts.
 */
#include "platform/file.h"
#include "platform/signals.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace platform {

std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

int write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Zero bytes taken without an error could loop for ever, so it counts as a failure.
        if (n == 0) return EIO;
        // A write may take only part of the text, as a pipe can; the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void write_standard_stream(int fd, std::string_view text) noexcept { write_all(fd, text); }

int open_for_writing(const std::string& path, int& error) noexcept {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    error = fd < 0 ? errno : 0;
    return fd;
}

int create_unique_file(const std::string& directory, std::string& path, int& error) noexcept {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    try {
        std::random_device entropy;
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = ".testrun-";
            for (int i = 0; i < 8; ++i) name += alphabet[pick(entropy)];
            path = directory + "/" + name;
            // O_EXCL makes a taken name fail with EEXIST, the one error that earns another name;
            // after 100 taken names that error is reported.
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                error = 0;
                return fd;
            }
            if (errno != EEXIST) break;
        }
        error = errno;
    } catch (...) {
        error = ENOMEM;
    }
    return -1;
}

int open_existing_for_writing(const std::string& path, int& error) noexcept {
    int fd;
    // A FIFO waits for its reader; an interrupt request meanwhile must
    // still reach the run, whose thread this is.
    for (;;) {
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) break;
        try {
            serve_pending_notices();
        } catch (...) {
        }
    }
    error = fd < 0 ? errno : 0;
    return fd;
}

int replace_file(const std::string& from, const std::string& to) noexcept {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void close_fd(int fd) noexcept { ::close(fd); }

std::optional<FileIdentity> identity_of(int fd) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool is_terminal(int fd) noexcept { return ::isatty(fd) == 1; }

int terminal_columns(int fd) noexcept {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    // Still 0 when the terminal answers but has no size set.
    return size.ws_col;
}

unsigned occupy_closed_standard_descriptors() noexcept {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF means closed. Going upwards keeps the lower numbers occupied, so that the
        // open below lands on `fd`; with 0 and 2 closed the result is 1 | 4 = 5.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed |= 1u << fd;
        // open() takes the lowest free descriptor, which is this one.
        int taken = ::open("/dev/null", O_RDWR);
        if (taken >= 0 && taken != fd) ::close(taken);
    }
    return closed;
}

}  // namespace platform
